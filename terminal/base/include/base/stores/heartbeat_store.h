// CZvHeartbeatDataStream: the exchange's server time from the online-only
// part of VALMO_DEALS_REPL (table heartbeat). It keeps nothing: each row is
// read, every heartbeat listener (newest first) is told with the address of
// the row's buffer, and the row is dropped. The application makes it first
// of all stores, on the "trade" connection, and derives the offset of the
// server clock in its listener.
//
// Locks: the stream's lock only; the listeners run on the connection's
// message thread under it and take no lock of a stream.
#pragma once

#include "ext/data_stream.h"
#include "ext/listener_list.h"
#include "ext/row_reader.h"
#include "ext/scoped_lock.h"

class CZvHeartbeatDataStream : public ext::CZvDataStreamBase {
  public:
    explicit CZvHeartbeatDataStream(CZvMQConnection* connection);
    ~CZvHeartbeatDataStream() override;

    ext::basic_string<char> GetName() override;
    uint32_t GetStreamType() override;
    ZvErrCode CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) override;
    void OnData(ZvDBRecord* record, uint64_t table) override;

    // A heartbeat listener: told with the address of each row's buffer (a
    // row of ext::schemes::heartbeat::heartbeat).
    template <class Owner>
    void AddListener(Owner* owner, void (Owner::*handler)(const void* row)) {
        ext::scoped_lock lock(GetLock());
        m_listeners.add(owner, handler);
    }
    // Every heartbeat listener bound to `owner`.
    void RemoveListener(const void* owner);

  private:
    ext::row_reader_cache m_reader;
    ext::listener_list<const void*> m_listeners;
};
