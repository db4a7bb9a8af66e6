// The trade document's positions: filing by replID, the instrument sum
// rows, the position side of the totals, the sort modes and the filter.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/trade/trade_doc.h"
#include "ext/log.h"
#include "ext/records/fut_sess_contents_record.h"
#include "ext/row.h"
#include "zvsys/trace.h"

namespace {

// Adds one position's quantities to a sum (sign 1) or takes them out (sign -1); the sum's firm and
// isin_id are untouched. Replacing a position of 5 by one of 8 takes a call of each kind, so a sum
// of 12 goes to 7 and then to 15.
void AddSums(PositionRecord& sum, const PositionRecord& p, int sign) {
    sum.open_qty += sign * p.open_qty;
    sum.buys_qty += sign * p.buys_qty;
    sum.sells_qty += sign * p.sells_qty;
    sum.pos += sign * p.pos;
    sum.short_qty += sign * p.short_qty;
    sum.long_qty += sign * p.long_qty;
    sum.net_volume_rur += sign * p.net_volume_rur;
}

}  // namespace

// --- order ----------------------------------------------------------------

CTradeDoc::pos_key CTradeDoc::PosKeyOf(const PositionRecord& p) {
    pinned_key pinned = PinnedKeyOf(p.isin_id);
    pos_key key;
    key.code = std::move(pinned.key.code);
    // The key borrows the client string, so it must not outlive the record it was taken from.
    // SortPositions keeps a pos_ref beside each key, which holds the record alive.
    key.client = &p.client;
    // Only the third order compares d_pg, so it is filled in for mode 2 alone. The test reads
    // m_pos_sort and not an argument, so m_pos_sort must already hold the mode the keys will be
    // compared in.
    if (m_pos_sort == 2) key.d_pg = pinned.d_pg;
    return key;
}

// Mode 0 orders by client, then code; mode 1 by code, then client; any other value by d_pg, code
// and client.
bool CTradeDoc::PosLess(int32_t mode, const pos_key& a, const pos_key& b) {
    switch (mode) {
        case 0: {
            // strcoll follows the process locale, so a list sorted under one locale may be out of
            // order under another. The other modes compare clients by plain string order.
            const int c = std::strcoll(a.client->c_str(), b.client->c_str());
            if (c != 0) return c < 0;
            return a.code < b.code;
        }
        case 1:
            if (a.code != b.code) return a.code < b.code;
            return *a.client < *b.client;
        default:
            if (a.d_pg != b.d_pg) return a.d_pg < b.d_pg;
            if (a.code != b.code) return a.code < b.code;
            return *a.client < *b.client;
    }
}

void CTradeDoc::SortPositions(pos_list& list, int32_t mode) {
    // The keys are taken once per entry, not per comparison.
    std::vector<std::pair<pos_key, pos_ref>> keyed;
    keyed.reserve(list.size());
    for (const auto& p : list) keyed.emplace_back(PosKeyOf(*p), p);
    // The sort is stable, so entries with equal keys keep their relative order.
    std::stable_sort(keyed.begin(), keyed.end(), [mode](const auto& a, const auto& b) {
        return PosLess(mode, a.first, b.first);
    });
    for (size_t i = 0; i < list.size(); ++i) list[i] = keyed[i].second;
}

namespace {

// Where a position goes in a list ordered by `less`: the first entry not
// ordered before it. Among the entries of the same place, an entry with the
// position's replID is returned (found true) so that it is replaced.
template <class KeyOf, class Less>
size_t FindPlace(const CTradeDoc::pos_list& list, const PositionRecord& p, KeyOf key_of, Less less,
                 bool* found) {
    // The binary search holds only if the list is already ordered by `less`. With keys A, B, B, C
    // and a position of key B it stops at index 1, and the loop then looks at 1 and 2. If neither
    // has the replID, 1 is returned and the new entry goes in front of its equals.
    const auto key = key_of(p);
    const auto it = std::partition_point(list.begin(), list.end(),
                                         [&](const auto& e) { return less(key_of(*e), key); });
    *found = false;
    for (auto i = it; i != list.end() && !less(key, key_of(**i)); ++i) {
        if ((*i)->replID == p.replID) {
            *found = true;
            return static_cast<size_t>(i - list.begin());
        }
    }
    return static_cast<size_t>(it - list.begin());
}

}  // namespace

// --- filing ---------------------------------------------------------------

void CTradeDoc::OnNewPosRecord(const void* row) {
    if (Closing()) return;
    try {
        CZvLockGuard lock(m_pos_lock);
        const pos_ref position = PositionRecord::FromPosition(row);
        // A nonzero replAct makes the row a deletion; zero files it as a new or changed position.
        const int64_t act = ext::ReadField(row, ext::repl_fields::replAct);
        AddPosition(position, act != 0);
    } catch (...) {
        ProtocolMessageBox("CTradeDoc::OnNewPosRecord(). Exception");
    }
}

void CTradeDoc::AddPosition(const pos_ref& position, bool deleted) {
    if (deleted) {
        // The row supplies just the firm and the replID. The quantities subtracted from the totals
        // and sums are those of the stored record.
        auto f = m_pos_by_firm.find(position->firm);
        if (f != m_pos_by_firm.end()) {
            pos_list& list = f->second;
            for (size_t i = 0; i < list.size();) {
                // After a removal the next entry has moved into index i, so i advances only when
                // nothing was removed.
                if (list[i]->replID == position->replID)
                    RemovePosition(list, i);
                else
                    ++i;
            }
        }
        // RemovePosition leaves the filtered list alone, so the position is taken out of it here.
        std::erase_if(m_pos_filtered,
                      [&](const pos_ref& p) { return p->replID == position->replID; });
    } else {
        InsertPosition(position, m_pos_sort);
    }
    m_pos_changed = 1;
}

// Removes list[index] (a list of positions by firm) from the totals and the
// other containers, then from the list.
void CTradeDoc::RemovePosition(pos_list& list, size_t index) {
    // The copied reference keeps the record alive while the lists let go of it.
    const pos_ref old = list[index];
    {
        // m_totals_lock is taken with m_pos_lock already held, as in InsertPosition and
        // OnPosLifeNumChanged. Taking the two in the opposite order elsewhere could deadlock.
        CZvLockGuard totals(m_totals_lock);
        const isin_key key = KeyOf(old->isin_id);
        DealTotals& t = m_totals[old->firm][key];
        // These totals add up over the firm's clients, so only this position's share leaves.
        // Positions 5 and -3 give 2 and 8; removing -3 gives 5 and 5. The client's own totals hold
        // a single position and go to zero.
        t.position -= old->pos;
        t.abs_position -= std::abs(old->pos);
        DealTotals& c = m_client_totals[old->firm][key][old->client];
        c.position = 0;
        c.abs_position = 0;
    }
    SubtractPosition(*old);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
}

// `mode` must be the order that the firm's list, its sum rows and the filtered list already have,
// or the searches would return wrong places. AddPosition passes m_pos_sort for this.
void CTradeDoc::InsertPosition(const pos_ref& position, int32_t mode) {
    const PositionRecord& p = *position;
    const auto key_of = [this](const PositionRecord& r) { return PosKeyOf(r); };
    const auto less = [mode](const pos_key& a, const pos_key& b) { return PosLess(mode, a, b); };
    // The copies of step 2 stay in mode 1 whatever sort is chosen. ResortPositions can therefore
    // skip them, and SubtractPosition can search the firm's copy by code.
    const auto isin_less = [](const pos_key& a, const pos_key& b) { return PosLess(1, a, b); };

    // 1. positions by firm, with the totals.
    pos_ref old;
    {
        pos_list& list = m_pos_by_firm[p.firm];
        bool found = false;
        const size_t at = FindPlace(list, p, key_of, less, &found);
        CZvLockGuard totals(m_totals_lock);
        const isin_key key = KeyOf(p.isin_id);
        DealTotals& t = m_totals[p.firm][key];
        DealTotals& c = m_client_totals[p.firm][key][p.client];
        if (found) {
            old = list[at];
            // Only the difference is added: replacing -3 by 4 moves position by 7 and abs_position
            // by 1. The new value is widened to 64 bits before the subtraction.
            t.position += static_cast<int64_t>(p.pos) - old->pos;
            t.abs_position += static_cast<int64_t>(std::abs(p.pos)) - std::abs(old->pos);
            list[at] = position;
        } else {
            t.position += p.pos;
            t.abs_position += std::abs(p.pos);
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), position);
        }
        // The client's totals are set, not added to, so the same line serves a new and a replaced
        // position.
        c.position = p.pos;
        c.abs_position = std::abs(p.pos);
    }
    // 2. the instrument-ordered copies.
    for (pos_list* list : {&m_pos_by_firm_isin[p.firm], &m_pos_by_client[p.firm][p.client]}) {
        bool found = false;
        const size_t at = FindPlace(*list, p, key_of, isin_less, &found);
        if (found)
            (*list)[at] = position;
        else
            list->insert(list->begin() + static_cast<std::ptrdiff_t>(at), position);
    }
    // 3. the firm's sum row of the instrument.
    pos_list& sums = m_pos_sums[p.firm];
    // The sum rows are ordered by the sort mode and not by isin_id, so the search is linear.
    const auto sum = std::find_if(sums.begin(), sums.end(),
                                  [&](const pos_ref& s) { return s->isin_id == p.isin_id; });
    if (sum == sums.end()) {
        pos_ref row(new PositionRecord);
        row->firm = p.firm;
        row->isin_id = p.isin_id;
        AddSums(*row, p, 1);
        const pos_key key = PosKeyOf(*row);
        const auto at = std::partition_point(sums.begin(), sums.end(), [&](const pos_ref& s) {
            return PosLess(mode, PosKeyOf(*s), key);
        });
        sums.insert(at, row);
    } else {
        // `old` is null for a position not filed before; then there is nothing to take out.
        if (old) AddSums(**sum, *old, -1);
        AddSums(**sum, p, 1);
    }
    // 4. the filtered positions.
    if (HasPositionFilterLocked() && PassesPositionFilter(p)) {
        bool found = false;
        const size_t at = FindPlace(m_pos_filtered, p, key_of, less, &found);
        if (found)
            m_pos_filtered[at] = position;
        else
            m_pos_filtered.insert(m_pos_filtered.begin() + static_cast<std::ptrdiff_t>(at),
                                  position);
    }
}

void CTradeDoc::SubtractPosition(const PositionRecord& p) {
    const auto same = [&](const pos_ref& e) { return e->replID == p.replID; };
    // The position must leave these copies first: the check at the end looks for other positions
    // of the instrument in the firm's copy and would otherwise find this one.
    for (pos_list* list : {&m_pos_by_firm_isin[p.firm], &m_pos_by_client[p.firm][p.client]}) {
        const auto it = std::find_if(list->begin(), list->end(), same);
        if (it != list->end()) list->erase(it);
    }
    pos_list& sums = m_pos_sums[p.firm];
    const auto sum = std::find_if(sums.begin(), sums.end(),
                                  [&](const pos_ref& s) { return s->isin_id == p.isin_id; });
    if (sum == sums.end()) return;
    AddSums(**sum, p, -1);
    // The sum row goes with the firm's last position in the instrument (and
    // only then: sums that cancel out while positions remain keep the row,
    // which later rows update).
    const pos_list& left = m_pos_by_firm_isin[p.firm];
    const std::string code = KeyOf(p.isin_id).code;
    // The search by code alone works because mode 1 orders by code first. The loop compares
    // isin_id as well, so a different instrument with an equal code does not keep the row.
    auto it = std::partition_point(left.begin(), left.end(),
                                   [&](const pos_ref& e) { return KeyOf(e->isin_id).code < code; });
    for (; it != left.end() && KeyOf((*it)->isin_id).code == code; ++it)
        if ((*it)->isin_id == p.isin_id) return;
    sums.erase(sum);
}

void CTradeDoc::OnPosLifeNumChanged(uint32_t /*life_num*/) {
    if (Closing()) return;
    CZvLockGuard lock(m_pos_lock);
    ZV_TRACE(ZvLogWarningEx, ext::kLogCategory, "OnPosLifeNumChanged()");
    m_pos_by_firm.clear();
    m_pos_sums.clear();
    m_pos_filtered.clear();
    m_pos_by_firm_isin.clear();
    m_pos_by_client.clear();
    {
        CZvLockGuard totals(m_totals_lock);
        // Only the two position fields are zeroed. The entries stay, with whatever else they hold.
        for (auto& firm : m_totals)
            for (auto& isin : firm.second) isin.second.position = isin.second.abs_position = 0;
        for (auto& firm : m_client_totals)
            for (auto& isin : firm.second)
                for (auto& client : isin.second)
                    client.second.position = client.second.abs_position = 0;
    }
    m_pos_changed = 1;
}

void CTradeDoc::OnPosClearDeleted(uint32_t table, int64_t revision) {
    if (Closing()) return;
    CZvLockGuard lock(m_pos_lock);
    ZV_TRACE(ZvLogWarningEx, ext::kLogCategory, "OnPosClearDeleted(%d, %" PRId64 ")",
             static_cast<int>(table), revision);
    if (table != 0) return;
    for (auto& firm : m_pos_by_firm) {
        pos_list& list = firm.second;
        for (size_t i = 0; i < list.size();) {
            // The bound is strict: with revision 100 a record of 99 is removed and one of 100
            // stays.
            if (list[i]->replRev < revision)
                RemovePosition(list, i);
            else
                ++i;
        }
    }
    std::erase_if(m_pos_filtered, [&](const pos_ref& p) { return p->replRev < revision; });
    m_pos_changed = 1;
}

// --- sort and filter --------------------------------------------------------

void CTradeDoc::ResortPositions() {
    const int32_t setting = m_settings.pos_sort;
    // Any setting other than 0 and 1 becomes mode 2, so both 5 and -1 do.
    const int32_t mode = setting == 0 || setting == 1 ? setting : 2;
    CZvLockGuard lock(m_pos_lock);
    // Must precede the sorting, since PosKeyOf reads m_pos_sort to decide whether to fill in d_pg.
    m_pos_sort = mode;
    for (auto& firm : m_pos_by_firm) SortPositions(firm.second, mode);
    for (auto& firm : m_pos_sums) SortPositions(firm.second, mode);
    SortPositions(m_pos_filtered, mode);
    m_pos_changed = 1;
}

int32_t CTradeDoc::GetPositionSortMode() {
    CZvLockGuard lock(m_pos_lock);
    return m_pos_sort;
}

bool CTradeDoc::PassesPositionFilter(const PositionRecord& p) {
    if (p.firm != g_szFirmCode.Get()) return false;
    if (!m_pos_isin_filter.empty()) {
        const auto instrument = Instrument(p.isin_id);
        // The name stays empty for an unknown instrument and so cannot equal the filter, which is
        // not empty here: the position is rejected.
        std::string name;
        if (instrument)
            name = g_bFullIsin.load(std::memory_order_relaxed) ? instrument->isin
                                                               : instrument->short_isin;
        if (name != m_pos_isin_filter) return false;
    }
    return m_pos_client_filter.empty() || p.client == m_pos_client_filter;
}

bool CTradeDoc::HasPositionFilter() {
    CZvLockGuard lock(m_pos_lock);
    return HasPositionFilterLocked();
}

void CTradeDoc::RebuildFilteredPositionsLocked() {
    m_pos_filtered.clear();
    // The firm's list is already in the sort mode, so copying in its order leaves the filtered
    // list sorted as well. The caller holds m_pos_lock.
    const auto f = m_pos_by_firm.find(g_szFirmCode.Get());
    if (f != m_pos_by_firm.end())
        for (const auto& p : f->second)
            if (PassesPositionFilter(*p)) m_pos_filtered.push_back(p);
    m_pos_changed = 1;
}

void CTradeDoc::RebuildFilteredPositions() {
    CZvLockGuard lock(m_pos_lock);
    RebuildFilteredPositionsLocked();
}

void CTradeDoc::SetPositionInstrumentFilter(const std::string& text) {
    // The text and the list change under one lock, so a reader holding it cannot meet the new
    // filter with the old list.
    CZvLockGuard lock(m_pos_lock);
    m_pos_isin_filter = text;
    RebuildFilteredPositionsLocked();
}

void CTradeDoc::SetPositionClientFilter(const std::string& text) {
    CZvLockGuard lock(m_pos_lock);
    m_pos_client_filter = text;
    RebuildFilteredPositionsLocked();
}

// Returns a reference to the live list and takes no lock, so m_pos_lock must be held for as long
// as the result is read. An active filter overrides the grouping: the filtered positions are
// returned even when sum rows are asked for.
const CTradeDoc::pos_list& CTradeDoc::GetViewPositions(int32_t grouping) const {
    static const pos_list none;
    if (HasPositionFilterLocked()) return m_pos_filtered;
    const pos_map& map = grouping == 1 ? m_pos_sums : m_pos_by_firm;
    const auto found = map.find(g_szFirmCode.Get());
    return found != map.end() ? found->second : none;
}

void CTradeDoc::SetPositionsChanged() {
    CZvLockGuard lock(m_pos_lock);
    m_pos_changed = 1;
}

bool CTradeDoc::TakePositionsChanged() {
    CZvLockGuard lock(m_pos_lock);
    // Reading and resetting under one lock loses no change made in between. Several changes since
    // the last call give a single true.
    const bool changed = m_pos_changed != 0;
    m_pos_changed = 0;
    return changed;
}
