/*
 * Fits the shared off-system order and deal dialogs to options by overriding their columns,
 * instrument texts and order entry defaults. The overrides look a series up in the store held by
 * one file-wide context, which has to be set before the dialogs can show such texts. The main
 * frame creates the dialogs through the factories registered here. For an order entry, the prefill
 * methods write the options order memory first, and ShowOrderEntry() then opens the window that
 * goes with those values.
 */
#include "offsystem/opt_no_system.h"

#include <exception>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/language_modules.h"
#include "base/protocol.h"
#include "base/stores/opt_sess_contents_store.h"
#include "controls/list_view_ctrl.h"
#include "entry/opt_input_claim_dlg.h"
#include "tradeapp/app_commands.h"
#include "tradeapp/investor_dlg.h"
#include "vireza/opt_order_entry.h"
#include "vireza/opt_report.h"

namespace vireza {
namespace {

namespace qc = QorControls;

// Shared by both dialogs. Until SetOptNoSystemContext() runs, the store is null and the rate
// callback empty, so names and prices come out empty and dollar values are worked out with nothing
// to go on.
OptNoSystemContext g_context;

// Headings 62892-62903 (2892 on in the manual) with tips 4040-4051.
ListColumnDef g_order_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 62892, 1, nullptr, 4040},
    {nullptr, qc::LVCFMT_RIGHT, 62893, 1, nullptr, 4041},
    {nullptr, qc::LVCFMT_RIGHT, 62894, 1, nullptr, 4042},
    {nullptr, qc::LVCFMT_CENTER, 62895, 1, nullptr, 4043},
    {nullptr, qc::LVCFMT_CENTER, 62896, 1, nullptr, 4044},
    {nullptr, qc::LVCFMT_LEFT, 62897, 1, nullptr, 4045},
    {nullptr, qc::LVCFMT_LEFT, 62898, 1, nullptr, 4046},
    {nullptr, qc::LVCFMT_RIGHT, 62899, 1, nullptr, 4047},
    {nullptr, qc::LVCFMT_LEFT, 62900, 1, nullptr, 4048},
    {nullptr, qc::LVCFMT_CENTER, 62903, 1, nullptr, 4051},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// The 13 rows before the zero row must agree with COptNoSystemDeal::kColumns, as the 10 rows of
// g_order_columns must with COptNoSystemOrder::kColumns. Titles and tips both jump by five before
// the last column.
ListColumnDef g_deal_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 2860, 1, nullptr, 4060},
    {nullptr, qc::LVCFMT_RIGHT, 2861, 1, nullptr, 4061},
    {nullptr, qc::LVCFMT_RIGHT, 2862, 1, nullptr, 4062},
    {nullptr, qc::LVCFMT_CENTER, 2863, 1, nullptr, 4063},
    {nullptr, qc::LVCFMT_CENTER, 2864, 1, nullptr, 4064},
    {nullptr, qc::LVCFMT_LEFT, 2865, 1, nullptr, 4065},
    {nullptr, qc::LVCFMT_LEFT, 2866, 1, nullptr, 4066},
    {nullptr, qc::LVCFMT_CENTER, 2867, 1, nullptr, 4067},
    {nullptr, qc::LVCFMT_RIGHT, 2868, 1, nullptr, 4068},
    {nullptr, qc::LVCFMT_RIGHT, 2869, 1, nullptr, 4069},
    {nullptr, qc::LVCFMT_LEFT, 2870, 1, nullptr, 4070},
    {nullptr, qc::LVCFMT_LEFT, 2871, 1, nullptr, 4071},
    {nullptr, qc::LVCFMT_CENTER, 2876, 1, nullptr, 4076},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// Gives an empty reference when there is no store; callers test the result before they use it.
optstore::record_ref Series(int32_t isin_id) {
    if (g_context.options == nullptr) return {};
    return g_context.options->GetRecord(isin_id);
}

// Strips spaces but not tabs or line ends. For "  AB1 " first is 2 and last is 4, so three
// characters from position 2 are kept; a text of spaces alone returns early, before the length is
// worked out from npos.
std::string Trim(std::string text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

}  // namespace

void SetOptNoSystemContext(const OptNoSystemContext& context) {
    // The struct is copied but the store behind its pointer is not, so the store has to stay alive
    // as long as the dialogs may ask for texts.
    g_context = context;
}

void RegisterOptNoSystemDialogs() {
    RegisterFrameWindow(frame_cmd::kNoSystemOrders, [](QWidget* parent) -> QDialog* {
        auto* dialog = new COptNoSystemOrder(parent);
        // Called once the object is complete, when the overrides of this class are in force;
        // during a base constructor they would not be.
        dialog->OnInitDialog();
        dialog->show();
        return dialog;
    });
    RegisterFrameWindow(frame_cmd::kNoSystemDeals, [](QWidget* parent) -> QDialog* {
        auto* dialog = new COptNoSystemDeal(parent);
        // A deal dialog that fails to initialise is deleted here, since its parent would otherwise
        // keep it, and the frame gets null in place of a window.
        if (!dialog->OnInitDialog()) {
            delete dialog;
            return nullptr;
        }
        dialog->show();
        return dialog;
    });
}

template <class Dialog>
std::string OptSeriesTexts<Dialog>::InstrumentName(int32_t isin_id) const {
    const optstore::record_ref series = Series(isin_id);
    if (!series) return {};
    // The setting is read at each call, so a switch between full and short codes shows the next
    // time the text is asked for.
    return g_bFullIsin.load() ? series->isin : series->short_isin;
}

// The series' premium format, divided into triads as the dialogs show
// their prices.
template <class Dialog>
std::string OptSeriesTexts<Dialog>::PriceText(int32_t isin_id, double price) const {
    const optstore::record_ref series = Series(isin_id);
    if (!series) return {};
    std::string text = series->FormatPrice(price);
    // Works on the text in place, so it has to follow the formatting.
    DivideOnTriads(text);
    return text;
}

template <class Dialog>
std::string OptSeriesTexts<Dialog>::ValueText(int32_t isin_id, double price) const {
    const optstore::record_ref series = Series(isin_id);
    // Unlike the name and the price, the value of an unknown series is a formatted zero and not an
    // empty text.
    if (!series) return MoneyText(0);
    return MoneyText(OptUsdValue(*series, price, g_context.usd_rate ? g_context.usd_rate() : 0));
}

// The member templates are defined in this file and call its local Series(), so the header alone
// cannot produce them for other files. A further base dialog needs its own line here, after the
// definitions.
template class OptSeriesTexts<CNoSystemOrder>;
template class OptSeriesTexts<CNoSystemDeal>;

// --- the orders -----------------------------------------------------------

COptNoSystemOrder::COptNoSystemOrder(QWidget* parent) : OptSeriesTexts(parent) {}

const ListColumnDef* COptNoSystemOrder::Columns() const {
    return g_order_columns;
}

std::string COptNoSystemOrder::InstrumentTitle(int32_t isin_id) const {
    const optstore::record_ref series = Series(isin_id);
    return series ? series->name : std::string();
}

// Takes back the 1 that PrefillFromOrder() sets.
void COptNoSystemOrder::ClearOrderPreset() {
    OrderMemory().order_type = 0;
}

// Sets just the premium and the firm code; quantity, client, comment and expiry stay as the memory
// last had them.
void COptNoSystemOrder::PrefillNewOrder() {
    OptOrderMemory& memory = OrderMemory();
    memory.premium = NoPremium();
    memory.firm_code = g_strUserCode;
}

bool COptNoSystemOrder::PrefillFromOrder(const NegotiatedOrderValues& order, bool own, int mode) {
    // Mode 0 changes an existing order, so another firm's order is refused. Any other mode passes
    // and may take such an order as its pattern.
    if (mode == 0 && !own) {
        ShowError(IDS_NOT_OWN_EDIT);
        return false;
    }
    OptOrderMemory& memory = OrderMemory();
    memory.premium = order.price;
    memory.quantity = order.amount;
    memory.order_type = 1;
    // An own order keeps its client and its broker_to_vqn. Another firm's order takes the default
    // investor code instead, and its broker_from_vqn becomes the firm code.
    memory.client_code = Trim(own ? order.client : CInvestorDlg::GetDefaultInvestorCode());
    memory.firm_code = Trim(own ? order.broker_to_vqn : order.broker_from_vqn);
    memory.comment = Trim(order.comment);
    // A year below 1971 counts as no expiry. Otherwise 5 March 2030 becomes "20300305", with month
    // and day padded to two digits.
    memory.expiry = order.exp_year >= 1971 ? NoSystemPrintf("%.4d%.2d%.2d", order.exp_year,
                                                            order.exp_month, order.exp_day)
                                           : std::string();
    return true;
}

void COptNoSystemOrder::ShowOrderEntry(int32_t direction, int mode, int32_t /*isin_id*/) {
    OptOrderMemory& memory = OrderMemory();
    // The memory must be complete before either branch opens the entry, which relies on the
    // defaults being there.
    memory.is_new = mode;
    memory.current_isin_id = g_nCurrentIsinId;
    if (g_context.open_order_entry)
        g_context.open_order_entry(direction, mode, this);
    else
        (new CInputClaimDlg(direction, mode, this, 1, -1))->show();
}

// --- the deals ------------------------------------------------------------

COptNoSystemDeal::COptNoSystemDeal(QWidget* parent) : OptSeriesTexts(parent) {}

const ListColumnDef* COptNoSystemDeal::Columns() const {
    return g_deal_columns;
}

}  // namespace vireza
