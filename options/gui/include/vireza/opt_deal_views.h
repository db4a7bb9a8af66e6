// The options terminal's deals windows and last-deal strip: the futures
// terminal's all-deals view, own-deals view and strip shown over the
// options of the day's options store. The instrument column and the strip's
// line carry the series' full or short code (the full-names switch), prices
// take the series' own decimals, the "USD" column is the premium's money
// value for one contract divided by the dollar rate (0 while the rate is 0),
// the own-deals view has its own eight column titles and tips, and the
// strip filters by the session's option contracts (combo 391) and client
// codes (combo 436). The contract card is the context's hook (nothing
// opens until the options card exists). GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/stores/opt_sess_contents_store.h"
#include "gui/deal_views.h"
#include "vireza/opt_instruments.h"

struct CLastDealContext;

namespace vireza {

class COptDealForms {
  public:
    static constexpr int kContractCombo = 391, kClientCombo = 436;

    struct Sources {
        ext::ref_ptr<CZvOptSessContentsDataStream> options;
        // The full-names switch (null: g_bFullIsin).
        std::function<bool()> full_names;
        // The online dollar rate (null: g_dUsdRate).
        std::function<double()> usd_rate;
    };
    explicit COptDealForms(Sources sources);
    ~COptDealForms();
    COptDealForms(const COptDealForms&) = delete;
    COptDealForms& operator=(const COptDealForms&) = delete;

    // The deals views' form; the caller points the views' context at it
    // while this object lives.
    const CDealViewsForm& Views() const { return m_views; }
    // The strip's form put into the frame's strip context.
    void ApplyTo(CLastDealContext& strip) const;

    // The series record of an id: the store's empty record for one it does
    // not know.
    ext::ref_ptr<FutSessContentsRecord> Series(int32_t isin_id) const;
    bool FullNames() const;

  private:
    Sources m_sources;
    std::unique_ptr<COptInstrumentLookup> m_lookup;
    CDealViewsForm m_views;
};

// The options deals views and strip in the running application: the form
// made over `options` for the program's life, the deals views' context and
// the main frame's strip context pointed at it, the contract card a no-op.
// A null store takes the form away from the deals views again.
void UseOptDealForms(ext::ref_ptr<CZvOptSessContentsDataStream> options);

}  // namespace vireza
