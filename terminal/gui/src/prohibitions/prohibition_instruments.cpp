// The prohibitions dialogs' futures look-ups: the day's instruments store.
#include "base/stores/fut_sess_contents_store.h"
#include "gui/combo_fillers.h"
#include "prohibitions/prohibition_sources.h"

namespace {

// Answers code and id look-ups from the instruments store. A null store is allowed: look-ups then
// give an empty text or 0.
class CFuturesProhibitionInstruments final : public IProhibitionInstruments {
  public:
    explicit CFuturesProhibitionInstruments(ext::CZvFutSessContentsDataStream* store)
        : m_store(store) {}

    std::string ShortCode(int32_t isin_id) override {
        return m_store ? m_store->GetInstrument(isin_id)->short_isin : std::string();
    }
    std::string FullCode(int32_t isin_id) override {
        // Id 0 means no instrument and is answered without asking the store.
        if (isin_id == 0 || !m_store) return {};
        return m_store->GetInstrument(isin_id)->isin;
    }
    int32_t IdOfCode(const std::string& code) override {
        // The 0 returned here is the same "no instrument" id that FullCode turns into an empty
        // text.
        if (code.empty() || !m_store) return 0;
        return m_store->FindInstrumentByCode(code)->isin_id;
    }
    std::string ContractOfCode(const std::string& code) override {
        if (code.empty() || !m_store) return {};
        return m_store->FindInstrumentByCode(code)->code_vcb;
    }
    void FillContracts(QComboBox* combo, const std::string& selected,
                       const std::string& first_text) override {
        FillContractCombo(combo, m_store, combo_flags::kFirstItem, selected, first_text);
    }
    void FillInstruments(QComboBox* combo, int32_t selected, const std::string& first_text,
                         const std::string& contract) override {
        FillIsinCombo(combo, m_store, combo_flags::kFirstItem | combo_flags::kNoMultileg, selected,
                      first_text, contract);
    }
    futinfo::prohibition_less ByClient() const override {
        return &CZvFutInfoDataStream::CompareProhibitionsByClient;
    }
    futinfo::prohibition_less ByBaseAsset() const override {
        return &CZvFutInfoDataStream::CompareProhibitionsByBaseAsset;
    }

  private:
    // Borrowed, not owned: the store must outlive every shared pointer to this object.
    ext::CZvFutSessContentsDataStream* m_store;
};

}  // namespace

// Sharing covers the look-up object only and does not extend the store's life.
std::shared_ptr<IProhibitionInstruments> FuturesProhibitionInstruments(
    ext::CZvFutSessContentsDataStream* instruments) {
    return std::make_shared<CFuturesProhibitionInstruments>(instruments);
}

// A look-up supplied by the caller wins. Otherwise each call makes a new object, so two results
// for the same sources may be different pointers.
std::shared_ptr<IProhibitionInstruments> LookupOf(const ProhibitionSources& sources) {
    return sources.lookup ? sources.lookup : FuturesProhibitionInstruments(sources.instruments);
}
