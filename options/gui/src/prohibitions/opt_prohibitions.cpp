/*
 * Answers the prohibitions dialogs' questions about instruments from one options store and
 * supplies the two sort orders for their rows. OptProhibitionSources puts a
 * COptionProhibitionInstruments into the sources it is given. The object reads the store through
 * its own pointer, while the orders, plain functions that carry no state, go through g_sort_store,
 * which the object's constructor sets. Neither pointer owns the store, so it must outlive both the
 * object and any sorting done with the orders. In the look-ups by id and by code, 0 and the empty
 * string stand for no instrument.
 */
#include "prohibitions/opt_prohibitions.h"

#include <QComboBox>
#include <QString>
#include <algorithm>
#include <atomic>
#include <set>
#include <utility>
#include <vector>

#include "base/app_globals.h"
#include "base/stores/opt_sess_contents_store.h"
#include "ext/row.h"
#include "ext/scoped_lock.h"

namespace vireza {

namespace {

namespace t = futinfo::t;

// The store the two orders read (the orders are plain functions, as the
// reference-data store keeps them): the one of the last look-ups made.
std::atomic<CZvOptSessContentsDataStream*> g_sort_store{nullptr};

// A null store or id 0 ends here with an empty string, before GetRecord. In the orders such a row
// comes ahead of rows that have a code, since an empty string compares less than a non-empty one.
std::string OptionShortCode(CZvOptSessContentsDataStream* store, int32_t isin_id) {
    if (!store || isin_id == 0) return {};
    return store->GetRecord(isin_id)->short_isin;
}

std::string SortCode(const futinfo::row<t::prohibition>& r) {
    return OptionShortCode(g_sort_store.load(), ext::ReadField(r.data(), t::prohibition::isin_id));
}
// Takes up to three characters after the first four: "ABCD123" gives "123" and "ABCD1" gives "1".
// The length test is needed because substr throws when the start lies past the end; a code of four
// characters or fewer gives an empty string.
std::string ClientPart(const futinfo::row<t::prohibition>& r) {
    const std::string code = ext::ReadField(r.data(), t::prohibition::client_code);
    return code.size() > 4 ? code.substr(4, 3) : std::string();
}
std::string Asset(const futinfo::row<t::prohibition>& r) {
    return ext::ReadField(r.data(), t::prohibition::code_vcb);
}
int64_t Group(const futinfo::row<t::prohibition>& r) {
    return ext::ReadField(r.data(), t::prohibition::group_mask);
}

// Compares client part, asset, short code and group mask in turn, going on only when the earlier
// keys tie, so the store is consulted just for rows of the same client and asset. Rows equal in
// all four give false both ways, as a sort's strict ordering requires.
bool ByClientOrder(const futinfo::prohibition_ref& a, const futinfo::prohibition_ref& b) {
    if (const int c = ClientPart(*a).compare(ClientPart(*b)); c != 0) return c < 0;
    if (const int c = Asset(*a).compare(Asset(*b)); c != 0) return c < 0;
    if (const int c = SortCode(*a).compare(SortCode(*b)); c != 0) return c < 0;
    return Group(*a) < Group(*b);
}

// The same four keys with the client part moved behind the asset and short code: "RI" with client
// "002" comes before "Si" with client "001", where ByClientOrder puts them the other way round.
bool ByAssetOrder(const futinfo::prohibition_ref& a, const futinfo::prohibition_ref& b) {
    if (const int c = Asset(*a).compare(Asset(*b)); c != 0) return c < 0;
    if (const int c = SortCode(*a).compare(SortCode(*b)); c != 0) return c < 0;
    if (const int c = ClientPart(*a).compare(ClientPart(*b)); c != 0) return c < 0;
    return Group(*a) < Group(*b);
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

class COptionProhibitionInstruments final : public IProhibitionInstruments {
  public:
    // Besides keeping the pointer, construction redirects both orders to this store, so they
    // follow the newest object made.
    explicit COptionProhibitionInstruments(CZvOptSessContentsDataStream* store) : m_store(store) {
        g_sort_store.store(store);
    }

    std::string ShortCode(int32_t isin_id) override { return OptionShortCode(m_store, isin_id); }
    std::string FullCode(int32_t isin_id) override {
        if (!m_store || isin_id == 0) return {};
        return m_store->GetRecord(isin_id)->isin;
    }
    // An unknown or empty code gives 0, an id that ShortCode and FullCode turn back into an empty
    // string.
    int32_t IdOfCode(const std::string& code) override {
        const optstore::record_ref option = Find(code);
        return option ? option->isin_id : 0;
    }
    std::string ContractOfCode(const std::string& code) override {
        const optstore::record_ref option = Find(code);
        return option ? option->code_vcb : std::string();
    }
    void FillContracts(QComboBox* combo, const std::string& selected,
                       const std::string& first_text) override {
        combo->clear();
        combo->addItem(Text(first_text), QString());
        // The set drops repeats, as several series can share one contract code, and yields the
        // codes sorted. It is filled under the lock, and the combo is touched only after the lock
        // is released.
        std::set<std::string> codes;
        if (m_store) {
            ext::scoped_lock lock(m_store->GetLock());
            for (const OptSeriesRecord& s : m_store->Series()) codes.insert(s.code_vcb);
        }
        int index = 0;
        for (const std::string& code : codes) {
            // Before the item is added, count() is the position it will get: the first code lands
            // at 1, after the first_text item. A selected code that is not found leaves index at
            // 0, the first_text item.
            if (code == selected) index = combo->count();
            combo->addItem(Text(code), Text(code));
        }
        combo->setCurrentIndex(index);
    }
    void FillInstruments(QComboBox* combo, int32_t selected, const std::string& first_text,
                         const std::string& contract) override {
        combo->clear();
        combo->addItem(Text(first_text), -1);
        std::vector<std::pair<std::string, int32_t>> shown;
        if (m_store) {
            // Read once, so that a change of the flag during the fill cannot mix full and short
            // codes in one list.
            const bool full = g_bFullIsin.load();
            ext::scoped_lock lock(m_store->GetLock());
            for (const auto& option : m_store->Options()) {
                // An empty contract means no filter. Null entries are skipped before anything is
                // read from them.
                if (!option || (!contract.empty() && option->code_vcb != contract)) continue;
                shown.emplace_back(full ? option->isin : option->short_isin, option->isin_id);
            }
        }
        // Sorts by the code that is displayed; options with equal codes stay in the order the
        // store gave them.
        std::stable_sort(shown.begin(), shown.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        int index = 0;
        for (const auto& [code, id] : shown) {
            // The index == 0 test keeps the first match. An instrument filtered out by the
            // contract is never met here, so the combo falls back to its first item.
            if (index == 0 && id == selected) index = combo->count();
            combo->addItem(Text(code), id);
        }
        combo->setCurrentIndex(index);
    }
    futinfo::prohibition_less ByClient() const override { return &ByClientOrder; }
    futinfo::prohibition_less ByBaseAsset() const override { return &ByAssetOrder; }

  private:
    // The lock is held across both map searches and until the returned reference has been built. A
    // code found with a null record counts as a miss, and the search goes on to the next map.
    optstore::record_ref Find(const std::string& code) const {
        if (!m_store || code.empty()) return {};
        ext::scoped_lock lock(m_store->GetLock());
        for (const optstore::code_map* map : {&m_store->ShortCodeMap(), &m_store->CodeMap()}) {
            const auto it = map->find(code);
            if (it != map->end() && it->second) return it->second;
        }
        return {};
    }

    CZvOptSessContentsDataStream* m_store;
};

}  // namespace

std::shared_ptr<IProhibitionInstruments> OptionProhibitionInstruments(
    CZvOptSessContentsDataStream* options) {
    return std::make_shared<COptionProhibitionInstruments>(options);
}

// Takes the sources by value and replaces only the look-up and two form ids; whatever else the
// caller filled in passes through unchanged.
ProhibitionSources OptProhibitionSources(ProhibitionSources sources,
                                         CZvOptSessContentsDataStream* options) {
    sources.lookup = OptionProhibitionInstruments(options);
    sources.form.list = kOptProhibitionList;
    sources.form.client = kOptProhibitionClient;
    return sources;
}

}  // namespace vireza
