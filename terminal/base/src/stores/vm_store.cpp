/*
 * Keeps futures and options rows per firm, together with an index by client and running totals of
 * vm and vm_real. OnData passes each row to File, which takes the old version of the row out of
 * the index and totals before adding the new one, so totals are adjusted and not recomputed. The
 * lists hold the amounts that were last counted, which is why lists, indexes and totals must
 * change together under the stream's lock.
 */
#include "base/stores/vm_store.h"

#include <string>

#include "base/stores/store_rows.h"
#include "ext/schemes/vm.h"
#include "ext/scoped_lock.h"

namespace {

namespace t = ext::schemes::vm;

constexpr char kStreamName[] = "VALMO_VM_REPL";

// The total of `key` in `map`, made from the record when missing and `make`
// is set (the client kept when `keep_client` is); nullptr otherwise.
template <class Map, class Key>
VmRecord* TotalOf(Map& map, const Key& key, const VmRecord& record, bool make,
                  bool keep_client = false) {
    const auto found = map.find(key);
    if (found != map.end()) return &found->second;
    if (!make) return nullptr;
    VmRecord total = record;
    // The amounts start at zero because Count adds the record right after; keeping the copied ones
    // would count the first record twice. The other fields stay as a description of the total.
    total.replID = total.replRev = total.replAct = 0;
    total.vm = total.vm_real = 0;
    if (!keep_client) total.clientCode.clear();
    return &map.emplace(key, std::move(total)).first->second;
}

}  // namespace

CZvVMDataStream::CZvVMDataStream(CZvMQConnection* connection,
                                 ext::ref_ptr<CZvOptSessContentsDataStream> options)
    : CZvDataStreamBase(connection), m_options_store(std::move(options)) {
    m_name = kStreamName;
}

CZvVMDataStream::~CZvVMDataStream() {
    RemoveListenersBoundTo(this);
    ext::scoped_lock wait_for_holders(GetLock());
}

void CZvVMDataStream::SetSessionFilters(int32_t futures_sess_id, int32_t options_sess_id) {
    ext::scoped_lock lock(GetLock());
    m_filtered_tables = {t::fut_vm::kIndex, t::opt_vm::kIndex};
    // Each filter applies to the table at the same position in m_filtered_tables, so futures and
    // options can follow different sessions.
    m_filters = {stores::SessionFilter(futures_sess_id), stores::SessionFilter(options_sess_id)};
}

ZvErrCode CZvVMDataStream::CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateVMScheme(scheme);
}

void CZvVMDataStream::OnData(ZvDBRecord* record, uint64_t index) {
    ext::scoped_lock lock(GetLock());
    ext::table_scheme table;
    if (table.Get(m_scheme, index) != 0) return;
    if (index >= m_next_revisions.size() || index > t::opt_vm::kIndex) {
        stores::LogUnexpectedIndex(index);
        return;
    }
    // The two tables share their layout.
    const auto row = stores::ReadStoreRow<t::fut_vm>(m_reader, record, m_scheme, table.get(),
                                                     m_next_revisions[index]);
    // Both tables are read through the fut_vm layout, so from here on this flag alone says which
    // set of maps the row belongs to.
    File(vmstore::record_ref(new VmRecord(row->data())), index == t::opt_vm::kIndex);
}

int32_t CZvVMDataStream::UnderlyingOf(int32_t isin_id) {
    // GetRecord takes the options store's lock while this stream's lock is held; taking the two in
    // the opposite order elsewhere could deadlock.
    return m_options_store ? m_options_store->GetRecord(isin_id)->fut_isin_id : 0;
}

// Adds a record to its totals with sign 1 and takes it out with -1. Taking out does not create a
// missing total, and a total that reaches zero stays in its map.
void CZvVMDataStream::Count(const VmRecord& record, bool option, int sign) {
    const bool make = sign > 0;
    const auto add = [sign, &record](VmRecord* total) {
        if (total == nullptr) return;
        total->vm += sign * record.vm;
        total->vm_real += sign * record.vm_real;
    };
    const std::string& firm = record.firmCode;
    if (!option) {
        add(TotalOf(m_fut_totals[firm], record.isin_id, record, make));
        return;
    }
    const int32_t underlying = UnderlyingOf(record.isin_id);
    // An option counts in three totals: by option, by underlying, and by underlying and client.
    // The last one keeps the client code, since it covers a single client.
    add(TotalOf(m_opt_totals[firm], record.isin_id, record, make));
    add(TotalOf(m_opt_by_underlying[firm], underlying, record, make));
    add(TotalOf(m_opt_by_underlying_client[firm][underlying], record.clientCode, record, make,
                true));
}

void CZvVMDataStream::LeaveOtherFirms(const VmRecord& record, bool option) {
    for (auto& [firm, list] : option ? m_options : m_futures) {
        if (firm == record.firmCode) continue;
        const vmstore::record_ref* known = list.find(record);
        if (known == nullptr) continue;
        // This holds a reference of its own, because the upsert below may replace the element that
        // known points to.
        const vmstore::record_ref old = *known;
        auto& entries = (option ? m_opt_by_client : m_fut_by_client)[firm][old->isin_id];
        // The entry is erased if it still refers to this very record; another row may have taken
        // the same instrument and client since.
        if (const auto at = entries.find(old->clientCode);
            at != entries.end() && at->second.get() == old.get())
            entries.erase(at);
        Count(*old, option, -1);
        // The deletion mark goes on a copy, so whoever still holds the old record sees it
        // unchanged.
        vmstore::record_ref gone(new VmRecord(*old));
        gone->replAct = 1;
        list.upsert(gone);
        return;  // a replID is filed under one firm at a time
    }
}

void CZvVMDataStream::File(const vmstore::record_ref& record, bool option) {
    // A row that moved to another firm leaves the old firm's list, entries
    // and totals first.
    LeaveOtherFirms(*record, option);
    vmstore::vm_list& list = (option ? m_options : m_futures)[record->firmCode];
    auto& by_client = (option ? m_opt_by_client : m_fut_by_client)[record->firmCode];
    const vmstore::record_ref* known = list.find(*record);
    if (record->replAct != 0) {
        if (known == nullptr) return;  // an unknown row: nothing to take away
        const vmstore::record_ref old = *known;
        by_client[old->isin_id].erase(old->clientCode);
        // The amounts taken away are those of the stored row, the ones that were counted, not
        // those of the deletion row.
        Count(*old, option, -1);
        list.upsert(record);
        return;
    }
    if (known != nullptr) {
        const vmstore::record_ref old = *known;
        // A row that moved to another instrument or client leaves its old entry.
        auto& entries = by_client[old->isin_id];
        if (const auto at = entries.find(old->clientCode);
            at != entries.end() && at->second.get() == old.get())
            entries.erase(at);
        // The old amounts go out before the new ones come in: a firm total of 120 with a row
        // changing from 30 to 50 becomes 90 and then 140.
        Count(*old, option, -1);
    }
    by_client[record->isin_id].insert_or_assign(record->clientCode, record);
    Count(*record, option, 1);
    // The list is updated last, as it supplied the old version above; the next change of this row
    // will subtract what is stored here.
    list.upsert(record);
}

void CZvVMDataStream::LifeNumChanged(uint32_t life_num) {
    ext::scoped_lock lock(GetLock());
    // Rows and everything derived from them are cleared together, since totals left over from
    // dropped rows could no longer be taken back.
    m_futures.clear();
    m_fut_totals.clear();
    m_fut_by_client.clear();
    m_options.clear();
    m_opt_by_underlying.clear();
    m_opt_by_underlying_client.clear();
    m_opt_totals.clear();
    m_opt_by_client.clear();
    CZvDataStreamBase::LifeNumChanged(life_num);
}

void CZvVMDataStream::ClearDeleted(uint32_t table, int64_t revision) {
    ext::scoped_lock lock(GetLock());
    if (table == t::fut_vm::kIndex || table == t::opt_vm::kIndex) {
        const bool option = table == t::opt_vm::kIndex;
        auto& by_client = option ? m_opt_by_client : m_fut_by_client;
        for (auto& entry : option ? m_options : m_futures) {
            auto& firm_by_client = by_client[entry.first];
            // The callback undoes for a row what File did: its client entry and its share of the
            // totals.
            entry.second.erase_below(revision, [&](const VmRecord& old) {
                firm_by_client[old.isin_id].erase(old.clientCode);
                Count(old, option, -1);
            });
        }
    } else {
        stores::LogUnexpectedIndex(table);
    }
    CZvDataStreamBase::ClearDeleted(table, revision);
}
