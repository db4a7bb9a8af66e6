// ext::CZvDataStreamBase: the base of every replication data stream a
// terminal or the launcher keeps in memory, as its connection's service
// pass drives it.
//
// A stream is registered with one CZvMQConnection (AddDataStream), whose
// message thread acts on the state word at each service pass:
//   0 new               Create          (sets 1, or 7 on failure; stays 0
//                                        when it should be tried again)
//   1 created,
//   2 reopen requested  Open            (3 when it reports success)
//   5 close requested   Close           (6, still registered)
//   7 close and remove  Close, listeners bound to the connection removed,
//                       dropped from the connection (8)
//   3 open, 4 closed on complete, 6 closed, 8 removed: nothing.
// Create, Open and Close run on that thread with the connection's lock and
// the stream's lock held; they log what fails rather than throw.
//
// The stream's lock is re-entrant and guards the state word, the records
// of the subclass and the listener lists; lock order: a connection's lock
// before a stream's, never the other way. The state word may be read
// without the lock (owners poll it while waiting for 8).
#pragma once

#include <atomic>
#include <cstdint>

#include "ext/listener_list.h"
#include "ext/string.h"
#include "zvsys/lock.h"

class CZvMQConnection;

namespace ext {

class CZvDataStreamBase {
  public:
    enum State : int32_t {
        kNew = 0,
        kCreated = 1,
        kReopenRequested = 2,
        kOpened = 3,
        kClosedOnComplete = 4,
        kCloseRequested = 5,
        kClosed = 6,
        kRemoveRequested = 7,
        kRemoved = 8,
    };

    explicit CZvDataStreamBase(CZvMQConnection* connection);
    // Waits for any thread inside the stream's lock.
    virtual ~CZvDataStreamBase();
    CZvDataStreamBase(const CZvDataStreamBase&) = delete;
    CZvDataStreamBase& operator=(const CZvDataStreamBase&) = delete;

    // The name used in log lines.
    virtual basic_string<char> GetName();
    virtual void Create() = 0;
    // True when the stream counts as opened.
    virtual bool Open() = 0;
    virtual void Close() = 0;

    void SetState(int32_t state);
    int32_t GetState() const { return m_state.load(std::memory_order_acquire); }
    bool IsClosed() const { return GetState() == kRemoved; }
    bool IsCloseRequested() const { return GetState() == kRemoveRequested; }
    bool IsClosedOnComplete() const { return GetState() == kClosedOnComplete; }
    // 7 unless the state is 7 or 8 already.
    void RequestClose();
    // 5 unless the state is 5, 6, 7 or 8 already.
    void RequestReopen();

    CZvLock* GetLock() { return &m_lock; }
    CZvMQConnection* GetConnection() const { return m_connection; }

    // Listeners, told newest first, with the stream's lock held.
    template <class Owner>
    void AddLifeNumListener(Owner* owner, void (Owner::*handler)(uint32_t)) {
        m_life_num_listeners.add(owner, handler);
    }
    template <class Owner>
    void AddClearDeletedListener(Owner* owner, void (Owner::*handler)(uint32_t, int64_t)) {
        m_clear_deleted_listeners.add(owner, handler);
    }
    template <class Owner>
    void AddDataBeginListener(Owner* owner, void (Owner::*handler)()) {
        m_data_begin_listeners.add(owner, handler);
    }
    template <class Owner>
    void AddDataEndListener(Owner* owner, void (Owner::*handler)()) {
        m_data_end_listeners.add(owner, handler);
    }
    void RemoveLifeNumListener(const void* owner) { m_life_num_listeners.remove(owner); }
    void RemoveClearDeletedListener(const void* owner) { m_clear_deleted_listeners.remove(owner); }
    void RemoveDataBeginListener(const void* owner) { m_data_begin_listeners.remove(owner); }
    void RemoveDataEndListener(const void* owner) { m_data_end_listeners.remove(owner); }
    // Every listener of the four lists bound to `owner`.
    void RemoveListenersBoundTo(const void* owner);

    void NotifyLifeNumChanged(uint32_t life_num) { m_life_num_listeners.notify(life_num); }
    void NotifyClearDeleted(uint32_t table, int64_t revision) {
        m_clear_deleted_listeners.notify(table, revision);
    }
    void NotifyDataBegin() { m_data_begin_listeners.notify(); }
    void NotifyDataEnd() { m_data_end_listeners.notify(); }

  protected:
    basic_string<char> m_name;

  private:
    CZvMQConnection* m_connection;
    std::atomic<int32_t> m_state{kNew};
    CZvLock m_lock;
    listener_list<uint32_t> m_life_num_listeners;
    listener_list<uint32_t, int64_t> m_clear_deleted_listeners;
    listener_list<> m_data_begin_listeners;
    listener_list<> m_data_end_listeners;
};

}  // namespace ext
