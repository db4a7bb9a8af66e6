#include "ext/streams/common_streams.h"

#include <algorithm>

#include "ext/log.h"
#include "ext/row_reader.h"
#include "ext/scoped_lock.h"
#include "zvsys/trace.h"

namespace ext {

template <class Record, class Owner, uint32_t RowSize>
traded_contracts_stream<Record, Owner, RowSize>::traded_contracts_stream(
    CZvMQConnection* connection, const char* stream)
    : CZvDataStreamBase(connection) {
    m_name = stream;
}

template <class Record, class Owner, uint32_t RowSize>
traded_contracts_stream<Record, Owner, RowSize>::~traded_contracts_stream() {
    scoped_lock wait_for_holders(GetLock());
}

template <class Record, class Owner, uint32_t RowSize>
void traded_contracts_stream<Record, Owner, RowSize>::OnData(ZvDBRecord* record, uint64_t index) {
    scoped_lock lock(GetLock());
    table_scheme table;
    if (table.Get(m_scheme, index) != 0) return;
    if (index != 0 || m_next_revisions.empty()) {
        ZV_TRACE(ZvLogErrorEx, kLogCategory, "Recieved unexpected table index : '%d'",
                 static_cast<int>(index));
        return;
    }
    CountRowFields(record);
    alignas(8) unsigned char buffer[RowSize];
    // An old revision is logged and filed as well.
    ReadRow(record, table.get(), buffer, RowSize, m_next_revisions[0], row_failure::raise);
    File(ref_ptr<Record>(new Record(buffer, static_cast<Owner*>(this))));
}

template <class Record, class Owner, uint32_t RowSize>
void traded_contracts_stream<Record, Owner, RowSize>::File(ref_ptr<Record> record) {
    const int64_t id = record->replID;
    const auto at = std::lower_bound(
        m_records.begin(), m_records.end(), id,
        [](const ref_ptr<Record>& r, int64_t replID) { return r->replID < replID; });
    const bool known = at != m_records.end() && (*at)->replID == id;
    if (record->replAct != 0) {
        if (known) m_records.erase(at);
        const auto entry = std::find_if(m_ids.begin(), m_ids.end(),
                                        [id](const auto& e) { return e.second->replID == id; });
        if (entry != m_ids.end()) m_ids.erase(entry);
        return;
    }
    if (known) {
        record->SetTrendFlags(**at);
        *at = record;
    } else {
        m_records.insert(at, record);
    }
    m_ids[record->isin_id] = std::move(record);
}

template <class Record, class Owner, uint32_t RowSize>
void traded_contracts_stream<Record, Owner, RowSize>::LifeNumChanged(uint32_t life_num) {
    scoped_lock lock(GetLock());
    m_records.clear();
    m_ids.clear();
    CZvDataStreamBase::LifeNumChanged(life_num);
}

template <class Record, class Owner, uint32_t RowSize>
void traded_contracts_stream<Record, Owner, RowSize>::ClearDeleted(uint32_t table,
                                                                   int64_t revision) {
    scoped_lock lock(GetLock());
    std::erase_if(m_records,
                  [revision](const ref_ptr<Record>& r) { return r->replRev < revision; });
    std::erase_if(m_ids, [revision](const auto& e) { return e.second->replRev < revision; });
    CZvDataStreamBase::ClearDeleted(table, revision);
}

template class traded_contracts_stream<CommonRecord, CZvFutCommonDataStream,
                                       schemes::fut_common::common::kRowSize>;
template class traded_contracts_stream<OptCommonRecord, CZvOptCommonDataStream,
                                       schemes::opt_common::common::kRowSize>;

}  // namespace ext

CZvFutCommonDataStream::CZvFutCommonDataStream(CZvMQConnection* connection)
    : traded_contracts_stream(connection, "VALMO_FUTCOMMON_REPL") {}

ZvErrCode CZvFutCommonDataStream::CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateFutCommonScheme(scheme);
}

CZvOptCommonDataStream::CZvOptCommonDataStream(CZvMQConnection* connection)
    : traded_contracts_stream(connection, "VALMO_OPTCOMMON_REPL") {}

ZvErrCode CZvOptCommonDataStream::CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateOptCommonScheme(nullptr, scheme);
}
