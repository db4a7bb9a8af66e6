// The volatility stream: VALMO_VOLAT_REPL (scheme "Volatility", table
// volat), read from the stored rows on (type 0x101), which gives per
// option and session the exchange's volatility, theoretical price and its
// limit. The option board only shows them.
//
// The stream keeps, under its lock, one record per isin_id: the last live
// row of the option. A deleted row (replAct not 0) removes the entry that
// holds its replID (found through an index by replID; where two options'
// entries hold one replID, the one of the lower isin_id goes, as a walk of
// the map in isin_id order would find it). Every row that was read, live or
// deleted, known or not, then goes to the record listeners unless the
// stream's removal is asked for or done (state 7 or 8); they run on the
// connection's message thread with the lock held. A row of an old revision
// is logged and filed all the same; the next revision is not lowered. A row
// that cannot be read is refused (ext::zv_error, code 3): nothing of it is
// filed or told. A life-number change empties the map; a clear-deleted of
// revision R keeps the records of revision R or later. Either then does the
// base's work.
//
// Records are shared by counting: a reader may keep one after the stream
// has replaced or removed it.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "ext/data_stream.h"
#include "ext/listener_list.h"
#include "ext/ref_ptr.h"
#include "ext/row_reader.h"
#include "ext/scoped_lock.h"

// One row of volat.
struct VolatRecord {
    VolatRecord() = default;
    // From a row buffer of volat (vireza/volatility.h).
    explicit VolatRecord(const void* row);

    int64_t replID = 0, replRev = 0, replAct = 0;
    int32_t isin_id = 0, sess_id = 0;
    double volat = 0, theor_price = 0, theor_price_limit = 0;
};

class CZvVolatDataStream : public ext::CZvDataStreamBase {
  public:
    using volat_map = std::map<int32_t, ext::ref_ptr<VolatRecord>>;

    explicit CZvVolatDataStream(CZvMQConnection* connection);
    // Drops its own listener registrations, waits for a row being handled.
    ~CZvVolatDataStream() override;

    ZvErrCode CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) override;
    void LifeNumChanged(uint32_t life_num) override;
    void ClearDeleted(uint32_t table, int64_t revision) override;
    void OnData(ZvDBRecord* record, uint64_t table) override;

    // Read with the stream's lock held (a lock reader).
    const volat_map& GetVolatMap() const { return m_map; }
    // The record of `isin_id`, or the stream's record of zeros; takes the
    // lock for the look-up only.
    ext::ref_ptr<VolatRecord> GetVolat(int32_t isin_id);

    template <class Owner>
    void AddRecordListener(Owner* owner, void (Owner::*handler)(const ext::ref_ptr<VolatRecord>&)) {
        ext::scoped_lock lock(GetLock());
        m_listeners.add(owner, handler);
    }
    void RemoveRecordListener(const void* owner);

  private:
    void File(const ext::ref_ptr<VolatRecord>& record);
    void Unindex(const VolatRecord& record);

    ext::row_reader_cache m_reader;
    volat_map m_map;
    // replID to the isin_ids whose entries hold a record of it.
    std::map<int64_t, std::set<int32_t>> m_by_replid;
    const ext::ref_ptr<VolatRecord> m_empty;
    ext::listener_list<const ext::ref_ptr<VolatRecord>&> m_listeners;
};
