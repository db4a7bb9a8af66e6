/*
 * Keeps the current rows of two replicated streams in memory, findable by replID and by isin_id.
 * OnData turns a raw row into a Record, tries FileInPlace first and otherwise hands a new Record
 * to File. m_replids mirrors m_records position by position, and m_id_entries leads from an
 * isin_id to its element of m_ids, so each pair has to change together. File, FileInPlace and
 * Reindex take no lock themselves and rely on the caller holding GetLock().
 */
#include "ext/streams/common_streams.h"

#include <algorithm>
#include <mutex>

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
    // Destruction waits here for a thread still inside a locked section. The lock is released
    // again before the members are destroyed.
    scoped_lock wait_for_holders(GetLock());
}

template <class Record, class Owner, uint32_t RowSize>
void traded_contracts_stream<Record, Owner, RowSize>::OnData(ZvDBRecord* record, uint64_t index) {
    scoped_lock lock(GetLock());
    table_scheme table;
    if (table.Get(m_scheme, index) != 0) return;
    // The empty check keeps m_next_revisions[0] below within bounds, so a row that arrives before
    // any revision is set up is logged and skipped too.
    if (index != 0 || m_next_revisions.empty()) {
        ZV_TRACE(ZvLogErrorEx, kLogCategory, "Recieved unexpected table index : '%d'",
                 static_cast<int>(index));
        return;
    }
    CountRowFields(record);
    alignas(8) unsigned char buffer[RowSize];
    // An old revision is logged and filed as well.
    m_reader.Read(record, m_scheme, table.get(), 0, buffer, RowSize, m_next_revisions[0],
                  row_failure::raise);
    // The cast is valid only because Owner derives from this very instantiation.
    Record read(buffer, static_cast<Owner*>(this));
    if (read.replAct == 0 && FileInPlace(read)) return;
    File(ref_ptr<Record>(new Record(read)));
}

// A live row of a replID the stream holds, of the same isin_id, whose
// record is its isin_id's entry and held by no one outside the stream, is
// copied into that record: nobody sees it change (readers hold the lock or
// a reference of their own), and the containers stay as File would leave
// them.
template <class Record, class Owner, uint32_t RowSize>
bool traded_contracts_stream<Record, Owner, RowSize>::FileInPlace(Record& read) {
    // The offset found in the sorted m_replids is also the offset in m_records: with replIDs 3, 7,
    // 9, a row with replID 7 gives offset 1 and so m_records[1].
    const auto key = std::lower_bound(m_replids.begin(), m_replids.end(), read.replID);
    if (key == m_replids.end() || *key != read.replID) return false;
    const ref_ptr<Record>& current = m_records[static_cast<size_t>(key - m_replids.begin())];
    if (current->isin_id != read.isin_id) return false;
    const auto entry = m_id_entries.find(read.isin_id);
    // The two references are those in m_records and m_ids. A third belongs to an outside holder,
    // such as a caller of GetCommon, so File then stores a new object and the holder's row stays
    // as it was.
    if (entry == m_id_entries.end() || !(entry->second->second == current) ||
        !current.held_only_by(2))
        return false;
    // This has to precede the copy, which overwrites the previous row that the flags are set from.
    read.SetTrendFlags(*current);
    *current = read;
    return true;
}

template <class Record, class Owner, uint32_t RowSize>
void traded_contracts_stream<Record, Owner, RowSize>::File(ref_ptr<Record> record) {
    const int64_t id = record->replID;
    const auto key = std::lower_bound(m_replids.begin(), m_replids.end(), id);
    const auto at = m_records.begin() + (key - m_replids.begin());
    const bool known = key != m_replids.end() && *key == id;
    if (record->replAct != 0) {
        if (known) {
            m_records.erase(at);
            m_replids.erase(key);
        }
        // The search goes by replID, not isin_id, because a later row may have taken over the
        // entry. If replID 5 and then 9 arrived for one isin_id, deleting 5 finds no entry here
        // and the isin_id keeps row 9.
        const auto entry = std::find_if(m_ids.begin(), m_ids.end(),
                                        [id](const auto& e) { return e.second->replID == id; });
        if (entry != m_ids.end()) {
            m_id_entries.erase(entry->first);
            m_ids.erase(entry);
        }
        return;
    }
    if (known) {
        record->SetTrendFlags(**at);
        *at = record;
    } else {
        // The new replID goes in at its sorted position, for example 8 into 3, 7, 9 at offset 2,
        // and the record at the same offset. If the second insert throws, the first is undone so
        // the two stay aligned.
        const auto placed = m_replids.insert(key, id);
        try {
            m_records.insert(at, record);
        } catch (...) {
            m_replids.erase(placed);
            throw;
        }
    }
    const int32_t isin_id = record->isin_id;
    if (const auto entry = m_id_entries.find(isin_id); entry != m_id_entries.end()) {
        entry->second->second = std::move(record);
        return;
    }
    const auto [entry, added] = m_ids.insert_or_assign(isin_id, std::move(record));
    try {
        m_id_entries.emplace(isin_id, entry);
    } catch (...) {
        // Without its m_id_entries counterpart the new element would never be updated through the
        // index, so it is taken out again.
        if (added) m_ids.erase(entry);
        throw;
    }
}

// Rebuilds both lookup indexes from m_records and m_ids. It copies the replIDs in the order found,
// so m_records must already be sorted by replID for the binary searches to work; erasing rows
// preserves that order.
template <class Record, class Owner, uint32_t RowSize>
void traded_contracts_stream<Record, Owner, RowSize>::Reindex() {
    m_replids.clear();
    m_id_entries.clear();
    m_replids.reserve(m_records.size());
    for (const ref_ptr<Record>& r : m_records) m_replids.push_back(r->replID);
    for (auto e = m_ids.begin(); e != m_ids.end(); ++e) m_id_entries.emplace(e->first, e);
}

template <class Record, class Owner, uint32_t RowSize>
void traded_contracts_stream<Record, Owner, RowSize>::LifeNumChanged(uint32_t life_num) {
    scoped_lock lock(GetLock());
    m_records.clear();
    m_ids.clear();
    m_replids.clear();
    m_id_entries.clear();
    CZvDataStreamBase::LifeNumChanged(life_num);
}

template <class Record, class Owner, uint32_t RowSize>
void traded_contracts_stream<Record, Owner, RowSize>::ClearDeleted(uint32_t table,
                                                                   int64_t revision) {
    scoped_lock lock(GetLock());
    // Rows whose replRev equals the given revision stay; only smaller ones go.
    std::erase_if(m_records,
                  [revision](const ref_ptr<Record>& r) { return r->replRev < revision; });
    std::erase_if(m_ids, [revision](const auto& e) { return e.second->replRev < revision; });
    // The erasures above leave m_replids out of step and m_id_entries with iterators to erased
    // elements, so this must run before the lock is released.
    Reindex();
    CZvDataStreamBase::ClearDeleted(table, revision);
}

// The member definitions are visible only in this source file, so another Record and Owner pair
// needs its own instantiation here.
template class traded_contracts_stream<CommonRecord, CZvFutCommonDataStream,
                                       schemes::fut_common::common::kRowSize>;
template class traded_contracts_stream<OptCommonRecord, CZvOptCommonDataStream,
                                       schemes::opt_common::common::kRowSize>;

}  // namespace ext

CZvFutCommonDataStream::CZvFutCommonDataStream(CZvMQConnection* connection)
    : traded_contracts_stream(connection, "VALMO_FUTCOMMON_REPL"),
      m_empty(ext::make_ref<CommonRecord>(this)) {}

// Returns the shared m_empty record for an unknown isin_id, never a null pointer. The returned
// reference keeps the row alive after the lock is released.
ext::ref_ptr<CommonRecord> CZvFutCommonDataStream::GetCommon(int32_t isin_id) {
    std::lock_guard<CZvLock> hold(*GetLock());
    const auto& ids = GetIdMap();
    const auto it = ids.find(isin_id);
    return it != ids.end() && it->second ? it->second : m_empty;
}

ZvErrCode CZvFutCommonDataStream::CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateFutCommonScheme(scheme);
}

CZvOptCommonDataStream::CZvOptCommonDataStream(CZvMQConnection* connection)
    : traded_contracts_stream(connection, "VALMO_OPTCOMMON_REPL") {}

ZvErrCode CZvOptCommonDataStream::CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateOptCommonScheme(nullptr, scheme);
}
