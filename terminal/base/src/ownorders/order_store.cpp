/*
 * Collects replicated order rows into sorted batches and merges them into the standing lists at
 * the end of each data portion. Between merges, new orders wait in the system or OTC batch and
 * changes of the rest wait in m_rests by order id. Merge joins batch and list in one pass, applies
 * the rests, keeps the indexes in step and derives the filtered and firm lists. Filter, firm and
 * sort changes rebuild the derived lists from the full ones. The row and merge steps rely on the
 * caller's lock, while the setters take it themselves and call each other under it, so the lock
 * must be re-entrant.
 */
#include "base/ownorders/order_store.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "base/app_globals.h"
#include "ext/errors.h"
#include "ext/log.h"
#include "ext/scoped_lock.h"
#include "zvsys/record.h"
#include "zvsys/trace.h"

namespace ownorders {

namespace {

constexpr uint32_t kReplRevField = 1;
constexpr uint32_t kIdOrdField = 3;
constexpr int32_t kOtcStatus = 0x4;

// The field's name in the error lines: "'<table>.<field>'".
[[noreturn]] void FailFieldRead(ZvErrCode rc, const char* table, const char* field) {
    ZV_TRACE(ZvLogErrorWithCodeEx, rc, ext::kLogCategory, "Couldn't get '%s.%s' value;", table,
             field);
    throw ext::zv_error(zverr::COMMON_INTERNAL_ERROR);
}

}  // namespace

// The result is a view into the caller's text and lives no longer than that text does.
std::string_view TrimTrailingBlanks(std::string_view text) {
    while (!text.empty()) {
        const char c = text.back();
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
        text.remove_suffix(1);
    }
    return text;
}

// The store keeps the address of the shared code and not its text, so a firm switch is seen at the
// next read. The code must outlive the store.
template <class Record>
order_store<Record>::order_store(CZvMQConnection* connection, const CSharedCode* firm)
    : CZvDataStreamBase(connection), m_firm(firm != nullptr ? firm : &g_szFirmCode) {}

template <class Record>
order_store<Record>::~order_store() {
    // Lets a thread that still holds the lock finish before the members are destroyed.
    ext::scoped_lock wait_for_holders(GetLock());
}

// Without a comparator the order id decides. Lists and batches must be sorted by the same rule, or
// the merge pass would interleave them wrongly.
template <class Record>
bool order_store<Record>::SystemLess(const Record& a, const Record& b) const {
    if (m_system_less == nullptr) return a.id_ord() < b.id_ord();
    return m_system_less(a.SortView(), b.SortView());
}

template <class Record>
bool order_store<Record>::OtcLess(const Record& a, const Record& b) const {
    if (m_otc_less == nullptr) return a.id_ord() < b.id_ord();
    return m_otc_less(a.SortView(), b.SortView());
}

// Reads at most 4 bytes, since a full code need not end in a zero. Callers take the copy once per
// pass, so one pass works with one firm.
template <class Record>
std::string order_store<Record>::CurrentFirm() const {
    const auto bytes = m_firm->Bytes();
    return std::string(bytes.data(), strnlen(bytes.data(), 4));
}

// An empty node lets every order through. Blanks are cut from the record's side alone, so m_node
// has to be given without trailing ones.
template <class Record>
bool order_store<Record>::PassesNode(const Record& record) const {
    return m_node.empty() || TrimTrailingBlanks(record.login_from()) == m_node;
}

template <class Record>
bool order_store<Record>::Matches(const Record& record, std::string_view firm) const {
    if (record.firm_code() != firm) return false;
    // Both 0 and -1 stand for any instrument.
    if (m_filter_isin != 0 && m_filter_isin != -1 && m_filter_isin != record.isin_id())
        return false;
    if (!m_filter_client.empty()) {
        // The filter is compared with the last three characters of the client code: "4100A12" is
        // matched as "A12", and a code of three or fewer characters as a whole.
        const std::string_view code = record.client_code();
        const std::string_view last = code.size() > 3 ? code.substr(code.size() - 3) : code;
        if (last != m_filter_client) return false;
    }
    return PassesNode(record);
}

// A firm sees an OTC order from either side: as its owner, or when the first four characters of
// broker_to name it.
template <class Record>
bool order_store<Record>::IsFirmOtc(const Record& record, std::string_view firm) {
    return record.firm_code() == firm || record.broker_to().substr(0, 4) == firm;
}

template <class Record>
bool order_store<Record>::MatchesFilter(const Record& record) {
    ext::scoped_lock lock(GetLock());
    return Matches(record, CurrentFirm());
}

// `again` is passed on to IndexPrice: false lets a price chosen earlier serve again, which a
// change of counted volume needs; true is for a full rebuild.
template <class Record>
index_key order_store<Record>::KeyOf(Record& record, bool again) {
    return index_key{record.firm_code(), record.isin_id(), record.client_key(),
                     IndexPrice(record, again), record.dir()};
}

// A batch takes a record after the last element that orders before it, a
// list after the last one it does not order before: among equal orders a
// batch keeps the later one first and a list keeps the order it is built
// in. Either way a record that goes last is only appended.
template <class Record>
void order_store<Record>::InsertSorted(record_list& list, const record_ref& record, bool otc,
                                       bool later_first) const {
    const auto less = [&](const record_ref& x, const record_ref& y) {
        return otc ? OtcLess(*x, *y) : SystemLess(*x, *y);
    };
    // Rows that already come in order end here, without a search or a shift of the elements
    // behind.
    const bool last =
        list.empty() || (later_first ? less(list.back(), record) : !less(record, list.back()));
    if (last) {
        list.push_back(record);
        return;
    }
    // For a 7 put into 5, 7, 7, 9 the lower bound gives position 1, before its equals, and the
    // upper bound position 3, behind them.
    list.insert(later_first ? std::lower_bound(list.begin(), list.end(), record, less)
                            : std::upper_bound(list.begin(), list.end(), record, less),
                record);
}

// Takes one row: action 1 brings a new order, 2 a new rest, and 0 removes the order. Changes are
// not applied to a record here, because the order may be in a standing list or still in the batch;
// they are stored by id for Merge.
template <class Record>
void order_store<Record>::OnOnlineRow(ZvDBRecord* record, uint64_t index) {
    NS_ZvSysScheme::ZvDBTableScheme* table = m_tables.Get(m_scheme, index);
    if (table == nullptr) return;
    // Orders come in table 0, and its revision counter must exist before the reference below is
    // taken.
    if (index != 0 || m_next_revisions.empty()) {
        stores::LogUnexpectedIndex(index);
        return;
    }
    int8_t action = 0;
    if (const ZvErrCode rc = ZvRecordGetFieldByIndexINT8(record, traits::kActionField, &action))
        FailFieldRead(rc, m_log_name, "action");
    int64_t& next_revision = m_next_revisions[0];
    if (action == 1) {
        record_ref order(new Record);
        ext::CountRowFields(record);
        if (m_reader.Read(record, m_scheme, table, index, order->row, Record::kRowSize,
                          next_revision, ext::row_failure::raise) != ext::row_read::accepted)
            return;
        AddOrder(order);
        return;
    }
    int64_t revision = 0;
    if (const ZvErrCode rc = ZvRecordGetFieldByIndexINT64(record, kReplRevField, &revision))
        FailFieldRead(rc, m_log_name, "replRev");
    // Rows already seen are dropped, while gaps are accepted: with 101 expected, 100 is refused,
    // and 105 is taken and makes 106 the next.
    if (revision < next_revision) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "Recieved record with old revision : '%I64d'",
                 revision);
        return;
    }
    next_revision = revision + 1;
    int64_t id = 0;
    if (const ZvErrCode rc = ZvRecordGetFieldByIndexINT64(record, kIdOrdField, &id))
        FailFieldRead(rc, m_log_name, "id_ord");
    if (action == 2) {
        int32_t rest = 0;
        if (const ZvErrCode rc =
                ZvRecordGetFieldByIndexINT32(record, traits::kAmountRestField, &rest))
            FailFieldRead(rc, m_log_name, "amount_rest");
        // A later change of the same order in this portion overwrites the earlier one, so Merge
        // applies the last rest.
        m_rests[id] = rest;
    } else if (action == 0) {
        // A removal is kept as a rest of zero, which Merge treats like a fully filled order.
        m_rests[id] = 0;
    }
}

// Expects the lock to be held. The order goes into one batch by its OTC status bit, at its sorted
// place, so Merge needs no sort of its own.
template <class Record>
void order_store<Record>::AddOrder(const record_ref& record) {
    if (record->action() != 1) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "Unexpected modification record in orders_log.");
        return;
    }
    record->FillFromRow();
    record->selected = 0;
    if (record->status() & kOtcStatus)
        InsertSorted(m_otc_batch, record, true, true);
    else
        InsertSorted(m_system_batch, record, false, true);
}

// Carries one system order into the next lists. The record's amount has to equal what the indexes
// count for it: a new order of 10 with a rest of 4 is added as 10, reduced by 6 and then stored as
// 4, so a later rest of 0 takes off exactly 4.
template <class Record>
void order_store<Record>::MergeOrder(record_ref& record, bool is_new, std::string_view firm) {
    Record& order = *record;
    const bool counted = PassesNode(order);
    // Orders from the standing list were counted when they came in or at the last index rebuild;
    // adding them again would double them.
    if (is_new && counted) {
        const index_key key = KeyOf(order, false);
        m_indexes.AddToCountIndex(key, order.amount());
        m_indexes.AddToVolumeIndex(key, order.amount());
    }
    if (const auto rest = m_rests.find(order.id_ord()); rest != m_rests.end()) {
        const int32_t r = rest->second;
        if (counted) {
            const index_key key = KeyOf(order, false);
            m_indexes.UpdateCountIndex(key, order.amount(), r);
            m_indexes.UpdateVolumeIndex(key, order.amount(), r);
        }
        // A finished order enters neither next list and so disappears with the old ones. The
        // indexes have already let it go above.
        if (r == 0) return;
        order.set_amount(r);
        order.set_amount_rest(r);
    }
    // The filtered list must take its reference first, because the move below leaves `record`
    // empty.
    if (Matches(order, firm)) InsertSorted(m_next_filtered, record, false, false);
    m_next_all.push_back(std::move(record));
}

// The same step for OTC orders, which the indexes do not count. A rest of zero drops the order
// here too.
template <class Record>
void order_store<Record>::MergeOtcOrder(record_ref& record, std::string_view firm) {
    Record& order = *record;
    if (const auto rest = m_rests.find(order.id_ord()); rest != m_rests.end()) {
        if (rest->second == 0) return;
        order.set_amount(rest->second);
        order.set_amount_rest(rest->second);
    }
    if (IsFirmOtc(order, firm)) InsertSorted(m_next_firm_otc, record, true, false);
    m_next_all_otc.push_back(std::move(record));
}

// Joins the sorted lists with the sorted batches and swaps the results in. During the pass,
// records are moved out of the old lists and leave empty references behind, so the caller must
// hold the lock to keep readers away.
template <class Record>
void order_store<Record>::Merge() {
    const auto start = std::chrono::steady_clock::now();
    const std::string firm = CurrentFirm();
    m_next_all.clear();
    m_next_filtered.clear();
    m_next_all_otc.clear();
    m_next_firm_otc.clear();
    m_next_all.reserve(m_all.size() + m_system_batch.size());
    m_next_all_otc.reserve(m_all_otc.size() + m_otc_batch.size());

    size_t old = 0, fresh = 0;
    // An old order goes first when it sorts strictly before the new one. On a tie the new one goes
    // first, which matches the batch, where the later of two equals also leads.
    while (old < m_all.size() || fresh < m_system_batch.size()) {
        if (fresh == m_system_batch.size() ||
            (old < m_all.size() && SystemLess(*m_all[old], *m_system_batch[fresh])))
            MergeOrder(m_all[old++], false, firm);
        else
            MergeOrder(m_system_batch[fresh++], true, firm);
    }
    old = fresh = 0;
    while (old < m_all_otc.size() || fresh < m_otc_batch.size()) {
        if (fresh == m_otc_batch.size() ||
            (old < m_all_otc.size() && OtcLess(*m_all_otc[old], *m_otc_batch[fresh])))
            MergeOtcOrder(m_all_otc[old++], firm);
        else
            MergeOtcOrder(m_otc_batch[fresh++], firm);
    }

    const size_t all_before = m_all.size(), otc_before = m_all_otc.size();
    const size_t system_new = m_system_batch.size(), otc_new = m_otc_batch.size();
    m_all.swap(m_next_all);
    m_filtered.swap(m_next_filtered);
    m_all_otc.swap(m_next_all_otc);
    m_firm_otc.swap(m_next_firm_otc);
    // The lists just replaced are never read again: let their records go now.
    m_next_all.clear();
    m_next_filtered.clear();
    m_next_all_otc.clear();
    m_next_firm_otc.clear();
    m_system_batch.clear();
    m_otc_batch.clear();
    // A rest whose order was in neither list nor batch has no effect and is dropped here.
    m_rests.clear();

    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const size_t n = system_new + otc_new;
    // With no new orders there is no time per order, and nothing to average.
    const double per_order = n != 0 ? ms / static_cast<double>(n) : 0.0;
    ZV_TRACE(ZvLogInfoEx, ext::kLogCategory,
             "Performance statistics; %s update; time %.3f msec:%.3f msec; orders %d:%d; OTC "
             "orders %d:%d)",
             m_log_name, ms, per_order, static_cast<int>(all_before),
             static_cast<int>(system_new), static_cast<int>(otc_before), static_cast<int>(otc_new));
    if (n != 0) {
        // The average is time per order, weighted by orders: 10 orders at 0.5 ms and then 10 more
        // in 15 ms give (5 + 15) / 20 = 1 ms.
        m_average_ms = (m_merged * m_average_ms + ms) / static_cast<double>(n + m_merged);
        m_merged += static_cast<int32_t>(n);
    }
}

// Rebuilds the filtered list from m_all, which is already in order, so each match is simply
// appended. The indexes stay as they are: they do not depend on the firm, instrument or client
// filter.
template <class Record>
void order_store<Record>::ApplyFilter() {
    ext::scoped_lock lock(GetLock());
    const std::string firm = CurrentFirm();
    m_next_filtered.clear();
    for (const record_ref& record : m_all)
        if (Matches(*record, firm)) InsertSorted(m_next_filtered, record, false, false);
    m_filtered.swap(m_next_filtered);
    m_next_filtered.clear();
}

// Serves both a new firm and a new OTC comparator. The waiting batch is sorted as well, because
// the next Merge compares it with the list under the current rule.
template <class Record>
void order_store<Record>::RebuildFirmOrders() {
    ext::scoped_lock lock(GetLock());
    const std::string firm = CurrentFirm();
    const auto less = [this](const record_ref& a, const record_ref& b) { return OtcLess(*a, *b); };
    std::stable_sort(m_all_otc.begin(), m_all_otc.end(), less);
    std::stable_sort(m_next_all_otc.begin(), m_next_all_otc.end(), less);
    std::stable_sort(m_otc_batch.begin(), m_otc_batch.end(), less);
    m_firm_otc.clear();
    m_next_firm_otc.clear();
    for (const record_ref& record : m_all_otc)
        if (IsFirmOtc(*record, firm)) InsertSorted(m_firm_otc, record, true, false);
}

// Counts the standing orders afresh with newly chosen prices. Their amounts already hold the
// rests, so adding is enough; orders still in the batch are counted when Merge takes them in.
template <class Record>
void order_store<Record>::RebuildIndexes() {
    ext::scoped_lock lock(GetLock());
    m_indexes.Clear();
    for (const record_ref& record : m_all) {
        if (!PassesNode(*record)) continue;
        const index_key key = KeyOf(*record, true);
        m_indexes.AddToCountIndex(key, record->amount());
        m_indexes.AddToVolumeIndex(key, record->amount());
    }
}

// Unlike the view filter, the node decides which orders are counted, so the indexes must be
// rebuilt along with the list. Otherwise a later rest would be taken off for orders that had not
// been added.
template <class Record>
void order_store<Record>::SetNodeFilter(const std::string& node) {
    ext::scoped_lock lock(GetLock());
    m_node = node;
    ApplyFilter();
    RebuildIndexes();
}

template <class Record>
void order_store<Record>::SetViewFilter(int32_t isin_id, const std::string& client) {
    ext::scoped_lock lock(GetLock());
    m_filter_isin = isin_id;
    m_filter_client = client;
    ApplyFilter();
}

// Both comparators are set before anything is sorted. The system list and its batch are sorted
// here, the filtered list follows from them, and the OTC lists are left to RebuildFirmOrders.
// Stable sorting keeps equal orders in their former sequence.
template <class Record>
void order_store<Record>::SetOrderListSort(OrderLess system, OrderLess otc) {
    ext::scoped_lock lock(GetLock());
    m_system_less = system;
    m_otc_less = otc;
    const auto less = [this](const record_ref& a, const record_ref& b) {
        return SystemLess(*a, *b);
    };
    std::stable_sort(m_all.begin(), m_all.end(), less);
    std::stable_sort(m_system_batch.begin(), m_system_batch.end(), less);
    ApplyFilter();
    RebuildFirmOrders();
}

// Does nothing when the comparator is the one in use, which spares a sort of the lists; otherwise
// the OTC rule is handed over unchanged.
template <class Record>
void order_store<Record>::SetViewOrderListSort(OrderLess system) {
    ext::scoped_lock lock(GetLock());
    if (system != m_system_less) SetOrderListSort(system, m_otc_less);
}

template <class Record>
void order_store<Record>::SetOtcOrderListSort(OrderLess otc) {
    ext::scoped_lock lock(GetLock());
    m_otc_less = otc;
    RebuildFirmOrders();
}

// Takes no lock of its own. Waiting batches and rests go too, or the next Merge would bring back
// orders from before the clearing.
template <class Record>
void order_store<Record>::ClearOrders() {
    for (record_list* list :
         {&m_system_batch, &m_otc_batch, &m_all, &m_next_all, &m_filtered, &m_next_filtered,
          &m_all_otc, &m_next_all_otc, &m_firm_otc, &m_next_firm_otc})
        list->clear();
    m_rests.clear();
    m_indexes.Clear();
}

template <class Record>
void order_store<Record>::LifeNumChanged(uint32_t /*life_num*/) {
    ext::scoped_lock lock(GetLock());
    ClearOrders();
}

// Orders stay in the lists here; they leave when Merge finds a zero rest or when the life number
// changes.
template <class Record>
void order_store<Record>::ClearDeleted(uint32_t /*table*/, int64_t /*revision*/) {
    ZV_TRACE(ZvLogInfoEx, ext::kLogCategory, "Do nothing on OnClearDeleted for orders_log.");
}

template <class Record>
void order_store<Record>::OnClose() {
    ZV_TRACE(ZvLogInfoEx, ext::kLogCategory,
             "Global performance statistics; %s update; time %.3f msec; orders %d)",
             m_log_name, m_average_ms, static_cast<int>(m_merged));
}

// The members are defined in this source file, so a store for another record type needs its own
// line here to link.
template class order_store<OwnOrderRecord>;
template class order_store<MultilegOrderRecord>;

}  // namespace ownorders
