// The trade document's repo deals: the id-ordered lists of all and own
// deals, the non-system lists in the repo sort mode, and the notifications.
#include <algorithm>
#include <cinttypes>
#include <exception>

#include "base/protocol.h"
#include "base/trade/trade_doc.h"
#include "deal_order.h"
#include "ext/log.h"
#include "zvsys/trace.h"

namespace {

// Inserts at the deal's place in a list ordered by `less`; a deal with the
// same id at that place (a row sent again) is replaced, so a deal is listed
// once.
template <class Less>
void InsertDeal(CTradeDoc::repo_list& list, const CTradeDoc::repo_ref& deal, Less less) {
    // The list must already be ordered by the same `less`. With ids 10, 20, 30 under ById, a deal
    // 20 replaces the second entry and a deal 25 is inserted before 30.
    const auto at = std::lower_bound(list.begin(), list.end(), deal, less);
    if (at != list.end() && (*at)->id_deal == deal->id_deal && !less(deal, *at))
        *at = deal;
    else
        list.insert(at, deal);
}

// Lists ordered by id do not depend on the repo sort mode, so SetRepoDealSortMode leaves them
// alone.
bool ById(const CTradeDoc::repo_ref& a, const CTradeDoc::repo_ref& b) {
    return a->id_deal < b->id_deal;
}

template <class Pred>
void EraseIf(CTradeDoc::repo_list& list, Pred pred) {
    std::erase_if(list, pred);
}
template <class K, class V, class Pred>
void EraseIf(std::map<K, V>& map, Pred pred) {
    // A list that loses its last deal stays in the map as an empty list.
    for (auto& entry : map) EraseIf(entry.second, pred);
}

// Calls `f` for the deal's firms: the buyer's, then the seller's when
// different.
template <class F>
void ForFirms(const RepoDealRecord& d, F f) {
    if (!d.buyer_firm.empty()) f(d.buyer_firm);
    if (!d.seller_firm.empty() && d.seller_firm != d.buyer_firm) f(d.seller_firm);
}
template <class F>
void ForClients(const RepoDealRecord& d, F f) {
    // The same rule for clients: an empty one is skipped and equal ones are taken once, so no list
    // is filed under an empty client.
    if (!d.buyer_client.empty()) f(d.buyer_client);
    if (!d.seller_client.empty() && d.seller_client != d.buyer_client) f(d.seller_client);
}

}  // namespace

void CTradeDoc::OnNewRepoDealRecord(const void* row) {
    if (Closing()) return;
    try {
        CZvLockGuard lock(m_repo_lock);
        // No deletion mark is read from the row. Deals leave the lists through
        // OnRepoDealsClearDeleted and OnRepoDealsLifeNumChanged.
        AddRepoDeal(RepoDealRecord::FromMultilegDeal(row, m_settings.instruments));
    } catch (...) {
        ProtocolMessageBox("CTradeDoc::OnNewRepoDealRecord(). Exception");
    }
}

bool CTradeDoc::RepoLess(int32_t mode, const RepoDealRecord& a, const RepoDealRecord& b) {
    // The codes are passed as callables, so an instrument is looked up only if the comparison
    // calls for it. The order uses shown_isin_id, while the lists per instrument are filed by
    // isin_id.
    return trade_order::DealOrderLess(
        mode, a.id_deal, b.id_deal, [&] { return KeyOf(a.shown_isin_id).code; },
        [&] { return KeyOf(b.shown_isin_id).code; });
}

void CTradeDoc::AddRepoDeal(const repo_ref& deal) {
    if (deal->non_system) {
        InsertNonSystemRepoDeal(deal, m_repo_sort);
        // With this setting a non-system deal is kept in the non-system lists alone. With any
        // other value it goes on into the lists of all deals and, if own, of own deals.
        if (m_settings.ShowNoSystemDeals == 7) return;
    }
    InsertDeal(m_repo_all, deal, ById);
    InsertDeal(m_repo_by_isin[deal->isin_id], deal, ById);
    m_all_repo_changed = 1;
    if (!deal->IsOwn()) return;
    ForFirms(*deal, [&](const std::string& firm) {
        InsertDeal(m_repo_own_by_firm[firm], deal, ById);
        InsertDeal(m_repo_own_by_firm_isin[firm][deal->isin_id], deal, ById);
        // Each client is filed under each firm of the deal. Buyer A with client x and seller B
        // with client y give four entries: A/x, A/y, B/x and B/y.
        ForClients(*deal, [&](const std::string& client) {
            InsertDeal(m_repo_own_by_client[firm][client], deal, ById);
            InsertDeal(m_repo_own_by_firm_isin_client[firm][deal->isin_id][client], deal, ById);
        });
    });
    m_own_repo_changed = 1;
}

void CTradeDoc::InsertNonSystemRepoDeal(const repo_ref& deal, int32_t mode) {
    // A deal with neither firm is filed nowhere here, yet the changed flag below is still raised.
    if (!deal->buyer_firm.empty() || !deal->seller_firm.empty()) {
        // `mode` must be the order these lists already have, since InsertDeal searches them by it.
        const auto less = [&](const repo_ref& a, const repo_ref& b) {
            return RepoLess(mode, *a, *b);
        };
        ForFirms(*deal, [&](const std::string& firm) {
            InsertDeal(m_repo_ns_by_firm[firm], deal, less);
            InsertDeal(m_repo_ns_by_kind[firm][deal->kind_text], deal, less);
            ForClients(*deal, [&](const std::string& client) {
                InsertDeal(m_repo_ns_by_client[firm][client], deal, less);
                InsertDeal(m_repo_ns_by_kind_client[firm][deal->kind_text][client], deal, less);
            });
        });
        ZV_TRACE(ZvLogInfoEx, ext::kLogCategory, "NonsystemRepoDeals insert new deal %" PRId64,
                 deal->id_deal);
    }
    m_non_system_repo_changed = 1;
}

void CTradeDoc::SetRepoDealSortMode(int32_t mode) {
    // A mode outside 0 to 3 is ignored and the current one stays.
    if (mode < 0 || mode > 3) return;
    CZvLockGuard lock(m_repo_lock);
    // The mode is stored and the lists re-sorted under one lock. AddRepoDeal, run under the same
    // lock, therefore cannot insert by a mode the lists are not yet sorted in.
    m_repo_sort = mode;
    const auto less = [&](const repo_ref& a, const repo_ref& b) { return RepoLess(mode, *a, *b); };
    const auto sort = [&](repo_list& list) { std::stable_sort(list.begin(), list.end(), less); };
    for (auto& [firm, list] : m_repo_ns_by_firm) sort(list);
    for (auto& [firm, m] : m_repo_ns_by_client)
        for (auto& [client, list] : m) sort(list);
    for (auto& [firm, m] : m_repo_ns_by_kind)
        for (auto& [kind, list] : m) sort(list);
    for (auto& [firm, m] : m_repo_ns_by_kind_client)
        for (auto& [kind, c] : m)
            for (auto& [client, list] : c) sort(list);
    m_non_system_repo_changed = 1;
}

int32_t CTradeDoc::GetRepoDealSortMode() {
    CZvLockGuard lock(m_repo_lock);
    return m_repo_sort;
}

void CTradeDoc::OnRepoDealsLifeNumChanged(uint32_t /*life_num*/) {
    if (Closing()) return;
    CZvLockGuard lock(m_repo_lock);
    ZV_TRACE(ZvLogWarningEx, ext::kLogCategory, "OnRepoDealsLifeNumChanged()");
    // These are the containers that AddRepoDeal and InsertNonSystemRepoDeal fill. A container
    // added there has to be cleared here and purged in OnRepoDealsClearDeleted too.
    m_repo_all.clear();
    m_repo_by_isin.clear();
    m_repo_own_by_firm.clear();
    m_repo_own_by_firm_isin.clear();
    m_repo_own_by_client.clear();
    m_repo_own_by_firm_isin_client.clear();
    m_repo_ns_by_firm.clear();
    m_repo_ns_by_client.clear();
    m_repo_ns_by_kind.clear();
    m_repo_ns_by_kind_client.clear();
    m_non_system_repo_changed = 1;
}

void CTradeDoc::OnRepoDealsClearDeleted(uint32_t table, int64_t revision) {
    if (Closing()) return;
    CZvLockGuard lock(m_repo_lock);
    ZV_TRACE(ZvLogWarningEx, ext::kLogCategory, "OnRepoDealsClearDeleted(%d, %" PRId64 ")",
             static_cast<int>(table), revision);
    if (table != 0) return;
    // Strictly older deals go: with revision 50, a deal of 49 is erased and one of 50 stays.
    // Erasing keeps the order of the rest, so no list needs sorting afterwards.
    const auto old = [revision](const repo_ref& d) { return d->replRev < revision; };
    EraseIf(m_repo_all, old);
    EraseIf(m_repo_by_isin, old);
    EraseIf(m_repo_own_by_firm, old);
    for (auto& [firm, m] : m_repo_own_by_firm_isin) EraseIf(m, old);
    for (auto& [firm, m] : m_repo_own_by_client) EraseIf(m, old);
    for (auto& [firm, m] : m_repo_own_by_firm_isin_client)
        for (auto& [isin, c] : m) EraseIf(c, old);
    EraseIf(m_repo_ns_by_firm, old);
    for (auto& [firm, m] : m_repo_ns_by_client) EraseIf(m, old);
    for (auto& [firm, m] : m_repo_ns_by_kind) EraseIf(m, old);
    for (auto& [firm, m] : m_repo_ns_by_kind_client)
        for (auto& [kind, c] : m) EraseIf(c, old);
}

CTradeDoc::RepoChanges CTradeDoc::TakeRepoChanges() {
    // The three flags are read and reset under one lock, so a deal arriving meanwhile raises its
    // flag for the next call and is not lost.
    CZvLockGuard lock(m_repo_lock);
    RepoChanges c{m_all_repo_changed != 0, m_own_repo_changed != 0, m_non_system_repo_changed != 0};
    m_all_repo_changed = m_own_repo_changed = m_non_system_repo_changed = 0;
    return c;
}

void CTradeDoc::ClearNonSystemRepoChanged() {
    // Resets this flag alone; the other two still wait for TakeRepoChanges or their own clearing
    // method.
    CZvLockGuard lock(m_repo_lock);
    m_non_system_repo_changed = 0;
}

void CTradeDoc::ClearAllRepoChanged() {
    CZvLockGuard lock(m_repo_lock);
    m_all_repo_changed = 0;
}

void CTradeDoc::ClearOwnRepoChanged() {
    CZvLockGuard lock(m_repo_lock);
    m_own_repo_changed = 0;
}
