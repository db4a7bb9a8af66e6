/*
 * Connects the deals views and the main frame's last deal strip to the options store. The
 * constructor fills the callbacks of the views and ApplyTo those of the strip; given a deal, they
 * find its option through Series, which gives an empty record instead of null. UseOptDealForms
 * owns the single live form: a store builds it and hooks it in, a null store takes its hooks out
 * and destroys it. Many callbacks hold a plain pointer to the form, so they must be gone before it
 * is.
 */
#include "vireza/opt_deal_views.h"

#include <QComboBox>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/app_globals.h"
#include "base/language_modules.h"
#include "base/res_string.h"
#include "base/trade/deal_record.h"
#include "contractspec/opt_contract_dlg.h"
#include "controls/list_view_ctrl.h"
#include "ext/row.h"
#include "ext/scoped_lock.h"
#include "gui/ansi_text.h"
#include "gui/trade_app.h"
#include "mainframe/last_deal.h"
#include "mainframe/main_frame.h"
#include "vireza/opt_deal_texts.h"

namespace qc = QorControls;

namespace vireza {

namespace {

// The own deals view's columns: instrument, premium, quantity, seller's and
// buyer's client codes, time, premium in dollars, deal type.
ListColumnDef g_opt_own_deal_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 1811, 1, nullptr, 5050},
    {nullptr, qc::LVCFMT_RIGHT, 5070, 1, nullptr, 5051},
    {nullptr, qc::LVCFMT_RIGHT, 5071, 1, nullptr, 5052},
    {nullptr, qc::LVCFMT_CENTER, 2613, 1, nullptr, 5053},
    {nullptr, qc::LVCFMT_CENTER, 2614, 1, nullptr, 5054},
    {nullptr, qc::LVCFMT_LEFT, 2615, 1, nullptr, 5055},
    {nullptr, qc::LVCFMT_RIGHT, 2618, 1, nullptr, 5056},
    {nullptr, qc::LVCFMT_CENTER, 1798, 1, nullptr, 5057},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// The first item of the instruments combo (" Все инструменты") and of the
// contracts combo (" Все контракты").
constexpr uint32_t kAllInstruments = 1431, kAllContracts = 1430;

}  // namespace

// m_lookup is built from m_sources, because the parameter has already been moved from. This needs
// m_sources to be declared before m_lookup in the class.
COptDealForms::COptDealForms(Sources sources)
    : m_sources(std::move(sources)),
      m_lookup(std::make_unique<COptInstrumentLookup>(m_sources.options)) {
    // The column table is static, so it is registered once per process, however many forms are
    // made.
    static const bool registered =
        CLanguageModules::Instance().RegisterColumnTable(g_opt_own_deal_columns);
    (void)registered;
    m_views.own_columns = g_opt_own_deal_columns;
    m_views.name = [this](int32_t isin_id) {
        return OptDealSeriesCode(*Series(isin_id), FullNames());
    };
    m_views.price = [this](const DealRecord& deal) {
        return OptDealPriceText(*Series(deal.isin_id), deal.price);
    };
    m_views.value = [this](const DealRecord& deal) {
        // The rate is read at each call, so a new one counts from the next drawing on. The form
        // made by UseOptDealForms has no rate hook and takes the global rate.
        const double rate = m_sources.usd_rate ? m_sources.usd_rate() : g_dUsdRate.load();
        return OptDealUsdValue(*Series(deal.isin_id), deal.price, rate);
    };
    m_views.fill_isin = [this](QComboBox* combo, int32_t selected) {
        combo->clear();
        combo->addItem(FromAnsi(LoadResString(kAllInstruments)), -1);
        // For -1 the first item is chosen at once. For another id the index stays -1 until its
        // item is added, and an id that is not in the list ends at the first item as well.
        int index = selected == -1 ? 0 : -1;
        std::vector<std::pair<std::string, int32_t>> shown;
        if (CZvOptSessContentsDataStream* store = m_sources.options.get()) {
            const bool full = FullNames();
            ext::scoped_lock lock(store->GetLock());
            for (const auto& option : store->Options())
                if (option && option->isin_id != 0)
                    shown.emplace_back(full ? option->isin : option->short_isin, option->isin_id);
        }
        std::stable_sort(shown.begin(), shown.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [code, id] : shown) {
            combo->addItem(FromAnsi(code), id);
            if (index < 0 && id == selected) index = combo->count() - 1;
        }
        combo->setCurrentIndex(index < 0 ? 0 : index);
    };
}

COptDealForms::~COptDealForms() = default;

// Replaces a null look-up result with an empty record, so the callbacks can dereference it without
// a test, for example for a deal in an option that has left the session.
ext::ref_ptr<FutSessContentsRecord> COptDealForms::Series(int32_t isin_id) const {
    ext::ref_ptr<FutSessContentsRecord> series = m_lookup->GetInstrument(isin_id);
    if (!series) series = ext::ref_ptr<FutSessContentsRecord>(new FutSessContentsRecord(nullptr));
    return series;
}

bool COptDealForms::FullNames() const {
    return m_sources.full_names ? m_sources.full_names() : g_bFullIsin.load();
}

// The two filter hooks keep their own reference to the store. `line` and `instruments` point into
// this form and have to be reset before it is destroyed.
void COptDealForms::ApplyTo(CLastDealContext& strip) const {
    strip.instruments = m_lookup.get();
    strip.client_combo_id = kClientCombo;
    strip.filter_combo_id = kContractCombo;
    ext::ref_ptr<CZvOptSessContentsDataStream> options = m_sources.options;
    strip.fill_filter = [options](QComboBox* combo) {
        namespace t = ext::schemes::opt_sess_contents;
        combo->clear();
        combo->addItem(FromAnsi(LoadResString(kAllContracts)));
        std::vector<std::string> codes;
        if (options) {
            ext::scoped_lock lock(options->GetLock());
            for (const auto& row : options->Contracts())
                codes.push_back(ext::ReadField(row->data(), t::opt_vcb::code_vcb));
        }
        // std::unique removes equal neighbours only, so the codes are sorted first.
        std::sort(codes.begin(), codes.end());
        codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
        for (const std::string& code : codes)
            if (!code.empty()) combo->addItem(FromAnsi(code));
    };
    // Gives back the text if it is a contract's code, else an empty string, which means no filter.
    // The combo's first item takes the second way, as its text is no code.
    strip.filter_code = [options](const std::string& text) {
        // The combo's own items are codes; anything else typed filters
        // nothing.
        if (!options || text.empty()) return std::string();
        namespace t = ext::schemes::opt_sess_contents;
        ext::scoped_lock lock(options->GetLock());
        for (const auto& row : options->Contracts())
            if (ext::ReadField(row->data(), t::opt_vcb::code_vcb) == text) return text;
        return std::string();
    };
    strip.line = [this](const DealRecord& deal) {
        return OptLastDealLine(deal, *Series(deal.isin_id), FullNames());
    };
    strip.place = [](int saved_left, const QRect& work) {
        return OptLastDealLeft(saved_left, work.left(), work.width());
    };
}

void UseOptDealForms(ext::ref_ptr<CZvOptSessContentsDataStream> options) {
    static std::unique_ptr<COptDealForms> forms;
    CDealViewsContext& views = DealViewsContext();
    if (!options) {
        views.form = nullptr;
        if (g_pMainFrame) {
            // The strip's hooks would outlive the form.
            CLastDealContext& strip = g_pMainFrame->Context().last_deal;
            // A default context supplies the combo ids that the strip had before ApplyTo changed
            // them.
            const CLastDealContext futures;
            strip.client_combo_id = futures.client_combo_id;
            strip.filter_combo_id = futures.filter_combo_id;
            strip.fill_filter = nullptr;
            strip.filter_code = nullptr;
            strip.line = nullptr;
            strip.place = nullptr;
            strip.instruments = nullptr;
        }
        // Comes last: the views and the strip no longer point to the form here.
        forms.reset();
        return;
    }
    // The two empty hooks leave the dollar rate and the choice of full names to the globals.
    forms = std::make_unique<COptDealForms>(COptDealForms::Sources{std::move(options), {}, {}});
    views.form = &forms->Views();
    views.show_contract = [](int32_t isin_id) {
        ShowOptContractSpecification(isin_id, g_pMainFrame);
    };
    if (g_pMainFrame) forms->ApplyTo(g_pMainFrame->Context().last_deal);
}

}  // namespace vireza
