// The trade document's deals: filing, the history hand-over, the readers,
// the non-system lists, the totals and the last deal.
#include <algorithm>
#include <cinttypes>
#include <exception>
#include <tuple>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/trade/trade_doc.h"
#include "deal_order.h"
#include "ext/errors.h"
#include "ext/log.h"
#include "ext/records/fut_sess_contents_record.h"
#include "zvsys/trace.h"

namespace {

// Only the ASCII letters change, so the result does not depend on the locale and bytes of other
// alphabets stay as they are.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

template <class Pred>
void EraseIf(CTradeDoc::deal_list& list, Pred pred) {
    // The deals that stay keep their relative order, so a sorted list is still sorted afterwards.
    list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

// Every list of a map of lists, or of maps of them.
template <class K, class V, class Pred>
void EraseIf(std::map<K, V>& map, Pred pred) {
    for (auto& entry : map) EraseIf(entry.second, pred);
}

constexpr uint32_t kDropped = UINT32_MAX;

// Drops the deals `pred` names from a part's list of every deal; returns
// each old position's new one (kDropped for a dropped deal).
template <class Pred>
std::vector<uint32_t> Compact(CTradeDoc::deal_list& deals, Pred pred) {
    // With five deals of which the second and the fourth are dropped, the result is 0, kDropped,
    // 1, kDropped, 2. Each list of positions into these deals must be renumbered from it before
    // its next use, or it would name other deals.
    std::vector<uint32_t> moved(deals.size(), kDropped);
    uint32_t kept = 0;
    for (size_t i = 0; i < deals.size(); ++i) {
        if (pred(deals[i])) continue;
        moved[i] = kept;
        // Until the first dropped deal both positions are equal; the test avoids moving a deal
        // onto itself.
        if (kept != i) deals[kept] = std::move(deals[i]);
        ++kept;
    }
    deals.resize(kept);
    return moved;
}

// A list of positions after Compact, and every list of a map of them.
void Renumber(std::vector<uint32_t>& list, const std::vector<uint32_t>& moved) {
    // The list is rewritten in place. That works because the write position never passes the one
    // being read.
    size_t kept = 0;
    for (const uint32_t at : list)
        if (moved[at] != kDropped) list[kept++] = moved[at];
    list.resize(kept);
}
template <class K, class V>
void Renumber(std::map<K, V>& map, const std::vector<uint32_t>& moved) {
    // A list that becomes empty stays in its map. The filing caches keep pointers to these lists,
    // and erasing an entry would leave such a pointer dangling.
    for (auto& entry : map) Renumber(entry.second, moved);
}

// The result depends on the order of the calls, so a firm and a client that change places
// generally give different seeds.
void Mix(size_t& seed, size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

// --- instruments --------------------------------------------------------

ext::ref_ptr<FutSessContentsRecord> CTradeDoc::Instrument(int32_t isin_id) {
    if (m_settings.instruments == nullptr) return {};
    return m_settings.instruments->GetInstrument(isin_id);
}

// An instrument's key is fixed at its first use, since the per-instrument maps are ordered by it
// and a changed code would split one instrument's deals over two entries. An unknown instrument
// gets its number as text, so id 1234 has the code "1234", and keeps that even if the instrument
// becomes known later.
CTradeDoc::pinned_key CTradeDoc::PinnedKeyOf(int32_t isin_id) {
    {
        std::lock_guard<std::mutex> guard(m_keys_guard);
        const auto it = m_isin_keys.find(isin_id);
        if (it != m_isin_keys.end()) return it->second;
    }
    // The guard is released during the instrument lookup, so two threads may prepare a key for the
    // same id at once.
    pinned_key pinned{isin_key{std::to_string(isin_id), isin_id}, 0};
    const auto instrument = Instrument(isin_id);
    if (instrument && instrument->isin_id != 0) {
        pinned.key.code = Lower(instrument->short_isin);
        pinned.d_pg = instrument->d_pg;
    }
    std::lock_guard<std::mutex> guard(m_keys_guard);
    // If another thread was first, try_emplace keeps its entry and returns it, so both callers get
    // the same key.
    return m_isin_keys.try_emplace(isin_id, std::move(pinned)).first->second;
}

// --- listeners ----------------------------------------------------------

void CTradeDoc::OnOwnDealRow(const void* row, bool online, const char* failure) {
    if (Closing()) return;
    // An exception ends here with a message box showing the caller's text and does not reach
    // whoever delivered the row.
    try {
        CZvLockGuard lock(m_deals_lock);
        const deal_ref deal = DealRecord::FromUserDeal(row, m_all_code, m_login);
        const auto instrument = Instrument(deal->isin_id);
        if (!instrument || instrument->isin_id == 0) {
            ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "isin not found  : %d", deal->isin_id);
            return;
        }
        // Once the history stream is marked closed, its late rows are ignored, because the online
        // stream has taken over. Online rows are passed on in either state.
        if (online || m_own_scratch_closed == 0) AddDealLocked(deal, online);
    } catch (...) {
        ProtocolMessageBox(failure);
    }
}

void CTradeDoc::OnAllDealRow(const void* row, bool online, const char* failure) {
    if (Closing()) return;
    try {
        CZvLockGuard lock(m_deals_lock);
        const deal_ref deal = DealRecord::FromDeal(row);
        const auto instrument = Instrument(deal->isin_id);
        // A deal of an unknown instrument is dropped here without a trace, whereas the own-deal
        // path logs it.
        if (!instrument || instrument->isin_id == 0) return;
        if (online || m_all_scratch_closed == 0) AddDealLocked(deal, online);
    } catch (...) {
        ProtocolMessageBox(failure);
    }
}

void CTradeDoc::OnNewDealFromScratch(const void* row) {
    OnOwnDealRow(row, false, "CTradeDoc::OnNewDealFromScratch(). Exception");
}
void CTradeDoc::OnNewDealFromEntry(const void* row) {
    OnOwnDealRow(row, true, "CTradeDoc::OnNewDealFromEntry(). Exception");
}
void CTradeDoc::OnNewAllDealFromScratch(const void* row) {
    OnAllDealRow(row, false, "CTradeDoc::OnNewAllDealFromScratch(). Exception");
}
void CTradeDoc::OnNewAllDealFromEntry(const void* row) {
    OnAllDealRow(row, true, "CTradeDoc::OnNewAllDealFromEntry(). Exception");
}

void CTradeDoc::OnDealsLifeNumChanged(uint32_t /*life_num*/) {
    if (Closing()) return;
    CZvLockGuard lock(m_deals_lock);
    ZV_TRACE(ZvLogWarningEx, ext::kLogCategory, "OnDealsLifeNumChanged()");
    // A part is replaced as a whole because its filing caches point into its own maps; clearing
    // the maps alone would leave those pointers dangling.
    for (int p = 0; p < 2; ++p) m_own[p] = own_part{};
    m_ns_by_firm.clear();
    m_ns_by_client.clear();
    // The hand-over ids belong to the dropped deals. Left in place, they could make a new deal
    // with an old number look as if it were filed already.
    m_own_hand_over = hand_over{};
    // In this variant a new life of the own deals also empties the lists of all deals, together
    // with their hand-over state.
    if (m_variant.own_life_clears_all) {
        for (int p = 0; p < 2; ++p) m_all[p] = all_part{};
        m_all_hand_over = hand_over{};
    }
    if (m_variant.life_tells_deal_windows) {
        m_own_deals_changed = 1;
        if (m_variant.own_life_clears_all) m_all_deals_changed = 1;
    }
    m_non_system_deals_changed = 1;
}

void CTradeDoc::OnAllDealsLifeNumChanged(uint32_t /*life_num*/) {
    if (Closing()) return;
    CZvLockGuard lock(m_deals_lock);
    ZV_TRACE(ZvLogWarningEx, ext::kLogCategory, "OnAllDealsLifeNumChanged()");
    for (int p = 0; p < 2; ++p) m_all[p] = all_part{};
    m_all_hand_over = hand_over{};
    if (m_variant.life_tells_deal_windows) m_all_deals_changed = 1;
}

void CTradeDoc::OnDealsClearDeleted(uint32_t table, int64_t revision) {
    if (Closing()) return;
    CZvLockGuard lock(m_deals_lock);
    ZV_TRACE(ZvLogWarningEx, ext::kLogCategory, "OnDealsClearDeleted(%d, %" PRId64 ")",
             static_cast<int>(table), revision);
    if (table != 0) return;
    // A deal at the given revision stays: for revision 100, a deal with 99 goes and one with 100
    // is kept.
    const auto old = [revision](const deal_ref& d) { return d->replRev < revision; };
    for (own_part& p : m_own) {
        // The deals are compacted first, and then each index of the part is renumbered from the
        // same result. An index added to the part must be renumbered here too.
        const std::vector<uint32_t> moved = Compact(p.own, old);
        Renumber(p.by_firm, moved);
        Renumber(p.by_firm_isin, moved);
        Renumber(p.by_client, moved);
        Renumber(p.by_client_isin, moved);
    }
    // The non-system lists hold references to the deals and not positions, so they are filtered by
    // themselves and need no renumbering.
    EraseIf(m_ns_by_firm, old);
    EraseIf(m_ns_by_client, old);
    m_own_deals_changed = m_non_system_deals_changed = 1;
}

void CTradeDoc::OnAllDealsClearDeleted(uint32_t table, int64_t revision) {
    if (Closing()) return;
    CZvLockGuard lock(m_deals_lock);
    ZV_TRACE(ZvLogWarningEx, ext::kLogCategory, "OnAllDealsClearDeleted(%d, %" PRId64 ")",
             static_cast<int>(table), revision);
    if (table != 0) return;
    const auto old = [revision](const deal_ref& d) { return d->replRev < revision; };
    // The system list is an index into the full list like the two per-instrument maps, so it is
    // renumbered and not filtered.
    for (all_part& p : m_all) {
        const std::vector<uint32_t> moved = Compact(p.full, old);
        Renumber(p.system, moved);
        Renumber(p.system_by_isin, moved);
        Renumber(p.full_by_isin, moved);
    }
    m_all_deals_changed = 1;
}

// --- filing -------------------------------------------------------------

void CTradeDoc::AddDeal(const deal_ref& deal, bool online) {
    CZvLockGuard lock(m_deals_lock);
    AddDealLocked(deal, online);
}

// The caller must hold m_deals_lock. Part 0 holds the deals from the history and part 1 those from
// the online stream; the same deal may come from both, and the first half of this method keeps it
// from being filed twice. What passes goes to its part, to the non-system lists if it belongs
// there, to the totals, and to the last deal if the filters allow it.
void CTradeDoc::AddDealLocked(const deal_ref& deal, bool online) {
    const bool own = deal->IsOwn();
    const int64_t id = deal->id_deal;
    hand_over& hand = own ? m_own_hand_over : m_all_hand_over;
    const deal_list& history = own ? m_own[0].own : m_all[0].full;
    const deal_list& live = own ? m_own[1].own : m_all[1].full;
    if ((own ? m_own_scratch_closed : m_all_scratch_closed) == 0) {
        // The overlap: the online stream's first deal from the history, or
        // a deal of the history from the online stream. The history may have
        // run ahead of the online stream by more than one deal (both bring a
        // new batch, the history's first): its deals past this one come
        // online again and are not filed twice.
        const bool overlap = (!live.empty() && live.front()->id_deal == id) ||
                             (!history.empty() && history.back()->id_deal == id) ||
                             (online && hand.history_ids.count(id) != 0);
        if (overlap) {
            // Suppose the history has filed deals 1 to 5 and the online stream starts with 3.
            // Deals 5 and 4 go into the ahead set and the history is closed. When 4 and 5 then
            // come online, each is erased from the set and skipped, and 6 is the first one filed.
            // When a history deal is the one that matches, nothing lies ahead and the set is not
            // touched.
            if (online)
                for (auto it = history.rbegin(); it != history.rend() && (*it)->id_deal != id; ++it)
                    hand.ahead.insert((*it)->id_deal);
            hand.history_ids.clear();
            if (own) {
                ZV_TRACE(ZvLogWarningEx, ext::kLogCategory,
                         "Deal with id %" PRId64
                         " already loaded, stop loading deals from scratch.",
                         id);
                CloseDealsFromScratchStream();
            } else {
                ZV_TRACE(ZvLogWarningEx, ext::kLogCategory,
                         "AllDeal with id %" PRId64
                         " already loaded, stop loading deals from scratch.",
                         id);
                CloseAllDealsFromScratchStream();
            }
            // The overlapping deal is in one of the two parts already, so it is not filed again.
            return;
        }
        // Only history ids are collected. An online deal is looked up among them, which finds the
        // overlap even when the history has gone past it.
        if (!online) hand.history_ids.insert(id);
    } else if (online && !hand.ahead.empty() && hand.ahead.erase(id) != 0) {
        return;  // filed from the history already
    }

    if (deal->non_system) {
        InsertNonSystemDeal(deal, m_deal_sort);
        m_non_system_deals_changed = 1;
    }
    if (!own) {
        all_part& part = m_all[online ? 1 : 0];
        // The indexes hold positions in this list, so the push comes first and the deal's position
        // is the last one. Nothing may reorder the list afterwards without renumbering the
        // indexes.
        part.full.push_back(deal);
        FileAllDeal(part, *deal, static_cast<uint32_t>(part.full.size() - 1));
        m_all_deals_changed = 1;
    } else {
        own_part& part = m_own[online ? 1 : 0];
        part.own.push_back(deal);
        sides_lists& filed = FileOwnDeal(part, *deal, static_cast<uint32_t>(part.own.size() - 1));
        m_own_deals_changed = 1;
        // Only deals without a kind code count in the totals; one marked "N", for example, is
        // listed but adds nothing to quantities or averages.
        if (deal->kind.empty()) AddDealToTotals(*deal, filed);
    }
    // The deals are taken in the order of filing, so the latest one that passes the filters
    // becomes the last deal.
    if (PassesDealFilter(*deal)) {
        m_last_deal = deal;
        m_last_deal_changed = 1;
    }
}

size_t CTradeDoc::filing_hash::operator()(const filing_probe& k) const noexcept {
    size_t seed = std::hash<std::string_view>{}(k.firm);
    Mix(seed, std::hash<std::string_view>{}(k.client));
    // The cast keeps a negative id from filling the upper half of the value with sign bits.
    Mix(seed, static_cast<uint32_t>(k.isin_id));
    return seed;
}

// The two lists of an instrument are looked up once and their addresses kept in the part's filing
// map. This relies on std::map, whose entries stay where they are when others are added. The first
// pointer is the list of system deals and the second the list with non-system deals included.
void CTradeDoc::FileAllDeal(all_part& part, const DealRecord& deal, uint32_t at) {
    auto lists = part.filing.find(deal.isin_id);
    if (lists == part.filing.end()) {
        const isin_key key = KeyOf(deal.isin_id);
        lists = part.filing
                    .emplace(deal.isin_id,
                             std::make_pair(&part.system_by_isin[key], &part.full_by_isin[key]))
                    .first;
    }
    if (!deal.non_system) {
        part.system.push_back(at);
        lists->second.first->push_back(at);
    }
    lists->second.second->push_back(at);
}

// The probe refers to the deal's texts without copying them, so it must not outlive the deal. Its
// hash is worked out here once and is copied into the stored key.
CTradeDoc::sides_probe CTradeDoc::SidesOf(const DealRecord& deal) {
    sides_probe p{deal.buyer_firm, deal.buyer_client, deal.seller_firm, deal.seller_client,
                  deal.isin_id, 0};
    // FNV-1a over each text and its length, then the instrument.
    uint64_t h = 14695981039346656037u;
    const auto add = [&h](uint64_t byte) { h = (h ^ byte) * 1099511628211u; };
    for (const std::string_view text :
         {p.buyer_firm, p.buyer_client, p.seller_firm, p.seller_client}) {
        for (const char c : text) add(static_cast<unsigned char>(c));
        // The length marks where a text ends: without it, "ab" and "c" would feed the same bytes
        // as "a" and "bc". Adding 0x100 puts the mark above the values a character can have.
        add(0x100 + text.size());
    }
    add(static_cast<uint32_t>(p.isin_id));
    // The upper bits are folded into the lower ones, so that a table which uses only the low bits
    // still profits from the whole hash.
    p.hash = static_cast<size_t>(h ^ (h >> 29));
    return p;
}

// The lists a deal belongs in depend only on its two firms, two clients and instrument. Their
// addresses are therefore collected once for each such combination, and a later deal of the same
// sides takes one lookup and a few pushes. The returned reference holds only until a later call,
// which may empty the cache.
CTradeDoc::sides_lists& CTradeDoc::FileOwnDeal(own_part& part, const DealRecord& deal,
                                               uint32_t at) {
    const sides_probe sides = SidesOf(deal);
    auto found = part.sides.find(sides);
    if (found == part.sides.end()) {
        // Under each firm of the deal: the firm's lists and those of each
        // client of the deal.
        sides_lists made;
        const auto file = [&](const std::string& firm, const std::string& client) {
            // An empty client stands for the firm's own lists. Each call adds two list addresses,
            // one for all instruments and one for this instrument.
            auto lists = part.filing.find(filing_probe{firm, client, deal.isin_id});
            if (lists == part.filing.end()) {
                const isin_key key = KeyOf(deal.isin_id);
                const filing_lists fresh =
                    client.empty()
                        ? filing_lists{&part.by_firm[firm], &part.by_firm_isin[firm][key]}
                        : filing_lists{&part.by_client[firm][client],
                                       &part.by_client_isin[firm][client][key]};
                lists = part.filing.emplace(filing_key{firm, client, deal.isin_id}, fresh).first;
            }
            made.lists[made.count++] = lists->second.all;
            made.lists[made.count++] = lists->second.by_isin;
        };
        // A deal between client x of firm A and client y of firm B is filed under A, A with x and
        // A with y, and likewise under B. That makes six calls and twelve lists, the largest
        // number possible. If both firms are A, three calls and six lists remain.
        const auto file_firm = [&](const std::string& firm) {
            file(firm, std::string());
            if (!deal.buyer_client.empty()) file(firm, deal.buyer_client);
            // The comparison keeps a deal from entering the same lists twice when one client is on
            // both sides; the firms are compared below for the same reason.
            if (!deal.seller_client.empty() && deal.seller_client != deal.buyer_client)
                file(firm, deal.seller_client);
        };
        if (!deal.buyer_firm.empty()) file_firm(deal.buyer_firm);
        if (!deal.seller_firm.empty() && deal.seller_firm != deal.buyer_firm)
            file_firm(deal.seller_firm);
        // The whole cache is dropped when it is full. No deal is lost, since it holds only
        // addresses, and the filing map finds the lists again for the next deal of the same sides.
        if (part.sides.size() >= kSidesKept) part.sides.clear();
        found = part.sides
                    .emplace(sides_key{deal.buyer_firm, deal.buyer_client, deal.seller_firm,
                                       deal.seller_client, deal.isin_id, sides.hash},
                             made)
                    .first;
    }
    for (uint8_t i = 0; i < found->second.count; ++i) found->second.lists[i]->push_back(at);
    return found->second;
}

void CTradeDoc::AddDealToTotals(const DealRecord& deal, sides_lists& filed) {
    // This lock is taken while AddDealLocked runs under m_deals_lock. Code that needs both must
    // take them in that order, or two threads could block each other.
    CZvLockGuard lock(m_totals_lock);
    // The cached record addresses are used only while their generation equals the current one. If
    // it differs, they are looked up again before anything is written through them.
    if (filed.totals_generation != m_totals_generation) {
        // The firm's and the client's records of the instrument.
        const auto totals = [&](const std::string& firm, const std::string& client) {
            auto at = m_totals_filing.find(filing_probe{firm, client, deal.isin_id});
            if (at == m_totals_filing.end()) {
                const isin_key key = KeyOf(deal.isin_id);
                at = m_totals_filing
                         .emplace(filing_key{firm, client, deal.isin_id},
                                  std::make_pair(&m_totals[firm][key],
                                                 &m_client_totals[firm][key][client]))
                         .first;
            }
            return at->second;
        };
        sides_totals made;
        // A side counts only if both its firm and its client are known; otherwise its pointers
        // stay null and it is passed over below. Slot 0 is the firm's record and slot 1 the
        // client's, so each counted side is added twice, once at each level.
        if (!deal.buyer_firm.empty() && !deal.buyer_client.empty())
            std::tie(made.bought[0], made.bought[1]) = totals(deal.buyer_firm, deal.buyer_client);
        if (!deal.seller_firm.empty() && !deal.seller_client.empty())
            std::tie(made.sold[0], made.sold[1]) = totals(deal.seller_firm, deal.seller_client);
        filed.totals = made;
        filed.totals_generation = m_totals_generation;
    }
    // An average over no quantity (a zero amount into an empty record)
    // keeps the average it had.
    const auto add = [&](DealTotals& t, int64_t DealTotals::*qty, double DealTotals::*avg) {
        // The average is weighted by quantity: after 10 bought at 100, a deal of 30 at 104 gives
        // (30 * 104 + 10 * 100) / 40 = 103. The old quantity is needed for this, so it is replaced
        // only after the average.
        const int64_t total = t.*qty + deal.amount;
        if (total != 0)
            t.*avg = (deal.amount * deal.price + static_cast<double>(t.*qty) * t.*avg) /
                     static_cast<double>(total);
        t.*qty = total;
    };
    const sides_totals& t = filed.totals;
    if (t.bought[0] != nullptr) {
        add(*t.bought[0], &DealTotals::bought, &DealTotals::avg_buy);
        add(*t.bought[1], &DealTotals::bought, &DealTotals::avg_buy);
    }
    if (t.sold[0] != nullptr) {
        add(*t.sold[0], &DealTotals::sold, &DealTotals::avg_sell);
        add(*t.sold[1], &DealTotals::sold, &DealTotals::avg_sell);
    }
}

CTradeDoc::DealTotals CTradeDoc::GetDealTotals(const std::string& firm, int32_t isin,
                                               const std::string& client) {
    const isin_key key = KeyOf(isin);
    CZvLockGuard lock(m_totals_lock);
    if (client.empty()) {
        // The lookups use find, so asking for an unknown firm, instrument or client gives empty
        // totals and adds no entry to the maps.
        const auto f = m_totals.find(firm);
        if (f == m_totals.end()) return {};
        const auto i = f->second.find(key);
        return i == f->second.end() ? DealTotals{} : i->second;
    }
    const auto f = m_client_totals.find(firm);
    if (f == m_client_totals.end()) return {};
    const auto i = f->second.find(key);
    if (i == f->second.end()) return {};
    const auto c = i->second.find(client);
    return c == i->second.end() ? DealTotals{} : c->second;
}

// --- non-system deals ---------------------------------------------------

bool CTradeDoc::NonSystemLess(int32_t mode, const DealRecord& a, const DealRecord& b) {
    return trade_order::DealOrderLess(
        mode, a.id_deal, b.id_deal, [&] { return KeyOf(a.isin_id).code; },
        [&] { return KeyOf(b.isin_id).code; });
}

// The lists must be sorted by the given mode already, since the place is found by binary search. A
// deal without a firm on either side is not listed.
void CTradeDoc::InsertNonSystemDeal(const deal_ref& deal, int32_t mode) {
    if (!deal->non_system || (deal->buyer_firm.empty() && deal->seller_firm.empty())) return;
    const auto less = [&](const deal_ref& a, const deal_ref& b) {
        return NonSystemLess(mode, *a, *b);
    };
    const auto insert = [&](deal_list& list) {
        list.insert(std::lower_bound(list.begin(), list.end(), deal, less), deal);
    };
    const auto file = [&](const std::string& firm) {
        deal_list& list = m_ns_by_firm[firm];
        const auto at = std::lower_bound(list.begin(), list.end(), deal, less);
        // A deal with the same number and instrument code compares as equal and so stands exactly
        // at the found place. The client lists need no such test, as they are filled only after
        // the firm's list took the deal.
        if (at != list.end() && (*at)->id_deal == deal->id_deal) return false;
        list.insert(at, deal);
        if (!deal->buyer_client.empty()) insert(m_ns_by_client[firm][deal->buyer_client]);
        if (!deal->seller_client.empty() && deal->seller_client != deal->buyer_client)
            insert(m_ns_by_client[firm][deal->seller_client]);
        return true;
    };
    // A deal the buyer's firm has already is left out altogether: the seller's firm is not tried
    // and no change is reported.
    if (!deal->buyer_firm.empty() && !file(deal->buyer_firm)) return;
    if (!deal->seller_firm.empty() && deal->seller_firm != deal->buyer_firm)
        file(deal->seller_firm);
    m_non_system_deals_changed = 1;
}

void CTradeDoc::SetDealSortMode(int32_t mode) {
    if (mode < 0 || mode > 3) return;
    // The mode and the lists change under one lock, so a deal filed by AddDealLocked meets lists
    // sorted by the mode it uses.
    CZvLockGuard lock(m_deals_lock);
    m_deal_sort = mode;
    // Each deal's code is read once, so the order stays consistent.
    const auto sort = [&](deal_list& list) {
        std::vector<std::pair<std::string, deal_ref>> keyed;
        keyed.reserve(list.size());
        for (const deal_ref& d : list) keyed.emplace_back(KeyOf(d->isin_id).code, d);
        // These comparisons must give the same order as DealOrderLess. If they differed, the
        // binary search in InsertNonSystemDeal would run over a list in another order and could
        // miss duplicates or misplace deals.
        std::stable_sort(keyed.begin(), keyed.end(), [mode](const auto& a, const auto& b) {
            const DealRecord& x = *a.second;
            const DealRecord& y = *b.second;
            switch (mode) {
                case 0:
                    return x.id_deal != y.id_deal ? x.id_deal < y.id_deal : a.first < b.first;
                case 1:
                    return x.id_deal != y.id_deal ? x.id_deal > y.id_deal : a.first < b.first;
                case 2:
                    return a.first != b.first ? a.first < b.first : x.id_deal < y.id_deal;
                default:
                    return a.first != b.first ? a.first < b.first : x.id_deal > y.id_deal;
            }
        });
        for (size_t i = 0; i < list.size(); ++i) list[i] = std::move(keyed[i].second);
    };
    for (auto& [firm, list] : m_ns_by_firm) sort(list);
    for (auto& [firm, clients] : m_ns_by_client)
        for (auto& [client, list] : clients) sort(list);
    m_non_system_deals_changed = 1;
}

int32_t CTradeDoc::GetDealSortMode() {
    CZvLockGuard lock(m_deals_lock);
    return m_deal_sort;
}

// --- the last deal ------------------------------------------------------

bool CTradeDoc::PassesDealFilter(const DealRecord& deal) {
    if (!m_last_deal_isin_filter.empty()) {
        const auto instrument = Instrument(deal.isin_id);
        if (!instrument || instrument->code_vcb != m_last_deal_isin_filter) return false;
    }
    if (!m_last_deal_investor_filter.empty()) {
        const std::string& f = m_last_deal_investor_filter;
        return deal.buyer_client == f || deal.seller_client == f || (f == "%%%" && deal.IsOwn());
    }
    return true;
}

// The search goes backwards through the system deals of the online part and stops at the first
// that passes. If none does, the last deal is null until a newly filed one passes the filters. The
// change is flagged in both cases, so a reader also learns that the deal is gone.
void CTradeDoc::FindLastDeal() {
    const all_part& online = m_all[1];
    m_last_deal.reset();
    for (auto it = online.system.rbegin(); it != online.system.rend(); ++it)
        if (PassesDealFilter(*online.full[*it])) {
            m_last_deal = online.full[*it];
            break;
        }
    m_last_deal_changed = 1;
}

void CTradeDoc::SetLastDealFilterVCBCode(const std::string& code) {
    try {
        // The filter and the search share one lock, so no deal can be filed between them and then
        // be overwritten by an older one.
        CZvLockGuard lock(m_deals_lock);
        m_last_deal_isin_filter = code;
        FindLastDeal();
    } catch (...) {
        ProtocolMessageBox("CTradeDoc::SetLastDealFilterVCBCode(). Exception");
    }
}

void CTradeDoc::SetLastDealFilterInvestorCode(const std::string& code) {
    try {
        CZvLockGuard lock(m_deals_lock);
        m_last_deal_investor_filter = code;
        FindLastDeal();
    } catch (...) {
        ProtocolMessageBox("CTradeDoc::SetLastDealFilterInvestorCode(). Exception");
    }
}

CTradeDoc::deal_ref CTradeDoc::GetLastDeal() {
    CZvLockGuard lock(m_deals_lock);
    return m_last_deal;
}

CTradeDoc::DealChanges CTradeDoc::TakeDealChanges() {
    CZvLockGuard lock(m_deals_lock);
    // The flags are read and reset under one lock. A change that comes later sets its flag again
    // and is seen by the next call, so none is lost in between.
    DealChanges c{m_all_deals_changed != 0, m_own_deals_changed != 0,
                  m_non_system_deals_changed != 0, m_last_deal_changed != 0};
    m_all_deals_changed = m_own_deals_changed = m_non_system_deals_changed = m_last_deal_changed =
        0;
    return c;
}

void CTradeDoc::ClearLastDealChanged() {
    CZvLockGuard lock(m_deals_lock);
    m_last_deal_changed = 0;
}

void CTradeDoc::ClearAllDealsChanged() {
    CZvLockGuard lock(m_deals_lock);
    m_all_deals_changed = 0;
}

void CTradeDoc::ClearOwnDealsChanged() {
    CZvLockGuard lock(m_deals_lock);
    m_own_deals_changed = 0;
}

void CTradeDoc::ClearNonSystemDealsChanged() {
    CZvLockGuard lock(m_deals_lock);
    m_non_system_deals_changed = 0;
}

// --- readers ------------------------------------------------------------

CTradeDoc::deal_view CTradeDoc::DealLists(all_part& part, int32_t isin, bool with_non_system) {
    // An instrument of -1 asks for all of them. A null index stands for the whole list of deals,
    // as no choice of positions is needed then.
    if (isin == -1) return {&part.full, with_non_system ? nullptr : &part.system};
    // The subscript adds an empty list for an instrument not seen yet, so there is a list to point
    // to. Reading can therefore change the maps, and both this and the use of the returned view
    // need m_deals_lock.
    return {&part.full, &(with_non_system ? part.full_by_isin : part.system_by_isin)[KeyOf(isin)]};
}

CTradeDoc::deal_view CTradeDoc::OwnLists(own_part& part, const std::string& firm, int32_t isin,
                                         const std::string& client) {
    if (client.empty())
        return {&part.own,
                isin == -1 ? &part.by_firm[firm] : &part.by_firm_isin[firm][KeyOf(isin)]};
    return {&part.own, isin == -1 ? &part.by_client[firm][client]
                                  : &part.by_client_isin[firm][client][KeyOf(isin)]};
}

CTradeDoc::isin_index& CTradeDoc::OwnIsinMap(own_part& part, const std::string& firm,
                                             const std::string& client) {
    return client.empty() ? part.by_firm_isin[firm] : part.by_client_isin[firm][client];
}

// The two views are treated as one sequence with the history first. With 3 history and 2 online
// deals, ascending index 3 is the first online deal and descending index 0 becomes 4, the last
// one. Descending index 5 becomes -1, which gives null, as does any other index out of range.
CTradeDoc::deal_ref CTradeDoc::AtIndex(deal_view scratch, deal_view online, int64_t index,
                                       bool ascending) {
    const int64_t count = static_cast<int64_t>(scratch.size() + online.size());
    if (!ascending) index = count - 1 - index;
    if (index < 0 || index >= count) return {};
    const int64_t first = static_cast<int64_t>(scratch.size());
    return index < first ? scratch[static_cast<size_t>(index)]
                         : online[static_cast<size_t>(index - first)];
}

size_t CTradeDoc::GetDealsCount(int32_t isin, bool with_non_system) {
    CZvLockGuard lock(m_deals_lock);
    return DealLists(m_all[0], isin, with_non_system).size() +
           DealLists(m_all[1], isin, with_non_system).size();
}

size_t CTradeDoc::GetDealsCountByCode(int32_t isin, const std::string& client) {
    // The firm code is fetched before the lock is taken, so m_deals_lock is not held during that
    // call.
    const std::string firm = g_szFirmCode.Get();
    CZvLockGuard lock(m_deals_lock);
    return OwnLists(m_own[0], firm, isin, client).size() +
           OwnLists(m_own[1], firm, isin, client).size();
}

CTradeDoc::deal_ref CTradeDoc::GetDeal(int64_t index, int32_t isin, bool with_non_system,
                                       bool ascending) {
    CZvLockGuard lock(m_deals_lock);
    return AtIndex(DealLists(m_all[0], isin, with_non_system),
                   DealLists(m_all[1], isin, with_non_system), index, ascending);
}

CTradeDoc::deal_ref CTradeDoc::GetDealByCode(int64_t index, int32_t isin, const std::string& client,
                                             bool ascending) {
    const std::string firm = g_szFirmCode.Get();
    CZvLockGuard lock(m_deals_lock);
    return AtIndex(OwnLists(m_own[0], firm, isin, client), OwnLists(m_own[1], firm, isin, client),
                   index, ascending);
}

// Merges the per-instrument lists of both parts in the order of their keys. The direction turns
// only the order inside a list; the instruments go upwards in either case. With an output list
// each deal is appended and the index is ignored; without one the deal at the index is returned,
// or null past the end.
CTradeDoc::deal_ref CTradeDoc::Walk(const deal_list& scratch_deals, isin_index& scratch,
                                    const deal_list& online_deals, isin_index& online,
                                    bool ascending, int64_t index, deal_list* out) {
    auto s = scratch.begin();
    auto o = online.begin();
    while (s != scratch.end() || o != online.end()) {
        const index_list* list;
        const deal_list* deals;
        const auto take_scratch = [&] {
            list = &(s++)->second;
            deals = &scratch_deals;
        };
        const auto take_online = [&] {
            list = &(o++)->second;
            deals = &online_deals;
        };
        // One iterator advances in each round. For an instrument found in both maps, the list not
        // taken now has the smaller key in the next round and follows directly.
        if (o == online.end() || (s != scratch.end() && s->first < o->first)) {
            take_scratch();
        } else if (s == scratch.end() || o->first < s->first) {
            take_online();
        } else if (ascending) {
            take_online();
        } else {
            take_scratch();
        }
        const int64_t size = static_cast<int64_t>(list->size());
        if (out != nullptr) {
            if (ascending)
                for (const uint32_t at : *list) out->push_back((*deals)[at]);
            else
                for (auto at = list->rbegin(); at != list->rend(); ++at)
                    out->push_back((*deals)[*at]);
        } else if (index < size) {
            // The index is counted down by the size of each list passed: index 5 over lists of 3
            // and 4 deals becomes 2 in the second list, its third deal when ascending. When
            // descending, 4 - 1 - 2 = 1 picks the third from the end.
            return (*deals)[(*list)[static_cast<size_t>(ascending ? index : size - 1 - index)]];
        } else {
            index -= size;
        }
    }
    return {};
}

CTradeDoc::deal_ref CTradeDoc::GetSessionDeal(int64_t index, bool with_non_system, bool ascending) {
    // Walk has no test for a negative index: it would count as smaller than the size of the first
    // list and read outside it. It has to be refused here.
    if (index < 0) return {};
    CZvLockGuard lock(m_deals_lock);
    auto& scratch = with_non_system ? m_all[0].full_by_isin : m_all[0].system_by_isin;
    auto& online = with_non_system ? m_all[1].full_by_isin : m_all[1].system_by_isin;
    return Walk(m_all[0].full, scratch, m_all[1].full, online, ascending, index, nullptr);
}

CTradeDoc::deal_ref CTradeDoc::GetSessionDealByCode(int64_t index, const std::string& client,
                                                    bool ascending) {
    if (index < 0) return {};
    const std::string firm = g_szFirmCode.Get();
    CZvLockGuard lock(m_deals_lock);
    return Walk(m_own[0].own, OwnIsinMap(m_own[0], firm, client), m_own[1].own,
                OwnIsinMap(m_own[1], firm, client), ascending, index, nullptr);
}

// The deals are appended and whatever the output holds already is kept. All are copied under one
// lock, so the result is one consistent state, which repeated calls of GetSessionDeal can't
// promise while deals arrive.
void CTradeDoc::CopySessionDeals(deal_list& out, bool with_non_system, bool ascending) {
    CZvLockGuard lock(m_deals_lock);
    auto& scratch = with_non_system ? m_all[0].full_by_isin : m_all[0].system_by_isin;
    auto& online = with_non_system ? m_all[1].full_by_isin : m_all[1].system_by_isin;
    Walk(m_all[0].full, scratch, m_all[1].full, online, ascending, 0, &out);
}

void CTradeDoc::CopyDealsByCode(deal_list& out, const std::string& client, bool ascending) {
    const std::string firm = g_szFirmCode.Get();
    CZvLockGuard lock(m_deals_lock);
    // An empty client takes the lists of the whole firm. A firm or client without deals gets an
    // empty map, so nothing is appended.
    Walk(m_own[0].own, OwnIsinMap(m_own[0], firm, client), m_own[1].own,
         OwnIsinMap(m_own[1], firm, client), ascending, 0, &out);
}
