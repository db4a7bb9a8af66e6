/*
 * Keeps the latest volatility row of each instrument from a replicated table and passes rows on to
 * listeners. OnData decodes an incoming row, files it and then notifies; GetVolat reads what was
 * filed. Two maps under the stream's lock have to change together: one finds a record by isin_id,
 * the other finds the instruments filed under a replID, by which delete rows are matched.
 */
#include "vireza/volat_stream.h"

#include <iterator>

#include "ext/log.h"
#include "vireza/volatility.h"
#include "zvsys/trace.h"

namespace {

using Table = vireza::schemes::volatility::volat;

}  // namespace

VolatRecord::VolatRecord(const void* row)
    : replID(ext::ReadField(row, Table::replID)),
      replRev(ext::ReadField(row, Table::replRev)),
      replAct(ext::ReadField(row, Table::replAct)),
      isin_id(ext::ReadField(row, Table::isin_id)),
      sess_id(ext::ReadField(row, Table::sess_id)),
      volat(ext::ReadField(row, Table::volat_)),
      theor_price(ext::ReadField(row, Table::theor_price)),
      theor_price_limit(ext::ReadField(row, Table::theor_price_limit)) {}

CZvVolatDataStream::CZvVolatDataStream(CZvMQConnection* connection)
    : CZvDataStreamBase(connection), m_empty(ext::make_ref<VolatRecord>()) {
    m_name = "VALMO_VOLAT_REPL";
}

CZvVolatDataStream::~CZvVolatDataStream() {
    {
        ext::scoped_lock lock(GetLock());
        m_listeners.remove(this);
    }
    RemoveListenersBoundTo(this);
    // Waits for a thread still inside the lock to leave before the members are destroyed.
    ext::scoped_lock wait_for_holders(GetLock());
}

ZvErrCode CZvVolatDataStream::CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateVolatilityScheme(scheme);
}

void CZvVolatDataStream::RemoveRecordListener(const void* owner) {
    ext::scoped_lock lock(GetLock());
    m_listeners.remove(owner);
}

ext::ref_ptr<VolatRecord> CZvVolatDataStream::GetVolat(int32_t isin_id) {
    ext::scoped_lock lock(GetLock());
    const auto it = m_map.find(isin_id);
    // A miss gives the shared blank record, so callers get no null but must not write to the
    // result.
    return it != m_map.end() ? it->second : m_empty;
}

void CZvVolatDataStream::OnData(ZvDBRecord* record, uint64_t index) {
    ext::scoped_lock lock(GetLock());
    ext::table_scheme table;
    if (table.Get(m_scheme, index) != 0) return;
    // Only table 0 is accepted, and the emptiness test keeps the later use of m_next_revisions[0]
    // valid.
    if (index != 0 || m_next_revisions.empty()) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "Recieved unexpected table index : '%d'",
                 static_cast<int>(index));
        return;
    }
    ext::CountRowFields(record);
    alignas(8) unsigned char buffer[Table::kRowSize];
    // An old revision is logged and filed as well.
    m_reader.Read(record, m_scheme, table.get(), 0, buffer, Table::kRowSize, m_next_revisions[0],
                  ext::row_failure::raise);
    const ext::ref_ptr<VolatRecord> read = ext::make_ref<VolatRecord>(buffer);
    // Filing comes first, so the maps already hold the new state when a listener runs. Once
    // removal is requested, rows are still filed but no longer announced.
    File(read);
    const int32_t state = GetState();
    if (state != kRemoveRequested && state != kRemoved) m_listeners.notify(read);
}

// A nonzero replAct deletes. If instrument 7 arrives under replID 40 and then under 41, Unindex
// drops 40, so a late delete of 40 finds nothing and the newer row stays.
void CZvVolatDataStream::File(const ext::ref_ptr<VolatRecord>& record) {
    if (record->replAct == 0) {
        ext::ref_ptr<VolatRecord>& entry = m_map[record->isin_id];
        if (entry) Unindex(*entry);
        entry = record;
        m_by_replid[record->replID].insert(record->isin_id);
        return;
    }
    const auto found = m_by_replid.find(record->replID);
    if (found == m_by_replid.end()) return;
    // The set is not empty here, since emptied sets are removed at once. The id is copied because
    // the next erase destroys the element.
    const int32_t isin_id = *found->second.begin();
    found->second.erase(found->second.begin());
    if (found->second.empty()) m_by_replid.erase(found);
    m_map.erase(isin_id);
}

void CZvVolatDataStream::Unindex(const VolatRecord& record) {
    const auto found = m_by_replid.find(record.replID);
    if (found == m_by_replid.end()) return;
    found->second.erase(record.isin_id);
    if (found->second.empty()) m_by_replid.erase(found);
}

void CZvVolatDataStream::LifeNumChanged(uint32_t life_num) {
    ext::scoped_lock lock(GetLock());
    m_map.clear();
    m_by_replid.clear();
    CZvDataStreamBase::LifeNumChanged(life_num);
}

void CZvVolatDataStream::ClearDeleted(uint32_t table, int64_t revision) {
    ext::scoped_lock lock(GetLock());
    for (auto it = m_map.begin(); it != m_map.end();) {
        // Only strictly older rows go: with revision 100, 99 is removed and 100 stays. Unindex
        // runs before the erase because it reads the record that the erase may free.
        if (it->second->replRev < revision) {
            Unindex(*it->second);
            it = m_map.erase(it);
        } else {
            ++it;
        }
    }
    CZvDataStreamBase::ClearDeleted(table, revision);
}
