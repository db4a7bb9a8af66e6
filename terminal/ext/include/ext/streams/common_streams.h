// The traded-contracts streams: the market data of every contract of the
// session, one record per row of table common, kept for the windows.
// CZvFutCommonDataStream reads VALMO_FUTCOMMON_REPL (scheme "FutCommon")
// into CommonRecord, CZvOptCommonDataStream reads VALMO_OPTCOMMON_REPL
// (scheme "OptCommon") into OptCommonRecord (ext/records/common_records.h);
// both ask for the stored rows, then the online ones (type 0x101).
//
// Containers, written on the connection's message thread and read by the
// windows, both under the stream's lock (a lock reader):
//   records  one record per replID, in ascending replID order;
//   id map   isin_id to the record last filed for it, in isin_id order.
// A live row replaces the record of its replID in place, with trend flags
// that follow the old record's, or is inserted in order; either way it
// becomes its isin_id's entry. While the stream holds the only references
// to the old record and the row keeps its isin_id, the row is copied into
// that record instead of a new one. A deleted row removes its replID's record and
// the first id-map entry, in isin_id order, that holds a record of that
// replID. A row of an old revision is logged and filed all the same. A row
// that cannot be read or converted is refused (ext::zv_error code 3, or
// std::invalid_argument for a date out of range) and changes nothing.
// A life-number change empties both containers; a clear-deleted of a
// revision keeps only the records of that revision or later. Either then
// tells the base's listeners.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "ext/data_stream.h"
#include "ext/records/common_records.h"
#include "ext/ref_ptr.h"
#include "ext/row_reader.h"
#include "ext/schemes/fut_common.h"
#include "ext/schemes/opt_common.h"

namespace ext {

template <class Record, class Owner, uint32_t RowSize>
class traded_contracts_stream : public CZvDataStreamBase {
  public:
    using record_list = std::vector<ref_ptr<Record>>;
    using id_map = std::map<int32_t, ref_ptr<Record>>;

    // Read with the stream's lock held.
    const record_list& GetRecords() const { return m_records; }
    const id_map& GetIdMap() const { return m_ids; }

    void OnData(ZvDBRecord* record, uint64_t table) override;
    void LifeNumChanged(uint32_t life_num) override;
    void ClearDeleted(uint32_t table, int64_t revision) override;

  protected:
    traded_contracts_stream(CZvMQConnection* connection, const char* stream);
    ~traded_contracts_stream() override;

  private:
    void File(ref_ptr<Record> record);
    bool FileInPlace(Record& read);
    // The look-up aids again from the containers, after an erasure.
    void Reindex();

    row_reader_cache m_reader;
    record_list m_records;
    id_map m_ids;
    // Look-up aids, kept with the containers: the replIDs of m_records in
    // its order, and each id-map entry by isin_id.
    std::vector<int64_t> m_replids;
    std::unordered_map<int32_t, typename id_map::iterator> m_id_entries;
};

}  // namespace ext

class CZvFutCommonDataStream
    : public ext::traded_contracts_stream<CommonRecord, CZvFutCommonDataStream,
                                          ext::schemes::fut_common::common::kRowSize> {
  public:
    explicit CZvFutCommonDataStream(CZvMQConnection* connection);
    ZvErrCode CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) override;

    // The market data of the instrument: a new reference to the record the
    // id map holds for `isin_id`, or to the stream's empty record (isin_id
    // 0) when it holds none. Takes the stream's lock only for the look-up;
    // any thread.
    ext::ref_ptr<CommonRecord> GetCommon(int32_t isin_id);

  private:
    ext::ref_ptr<CommonRecord> m_empty;
};

class CZvOptCommonDataStream
    : public ext::traded_contracts_stream<OptCommonRecord, CZvOptCommonDataStream,
                                          ext::schemes::opt_common::common::kRowSize> {
  public:
    explicit CZvOptCommonDataStream(CZvMQConnection* connection);
    ZvErrCode CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) override;
};
