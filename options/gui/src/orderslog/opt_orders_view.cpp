/*
 * Runs the options pane of own orders on top of the futures one: it swaps the columns, the price
 * and dollar texts, the series list and the control ids, and leaves the rest to CFutOrdersView.
 * The pane reaches the program through a COwnOrdersContext of callbacks. ConnectOptOrdersViews()
 * fills that context, so that deleting, entering and showing a contract go to the options
 * versions, and then registers the pane's class with the docking code. An order entry is passed on
 * through the shared order memory, which is filled before the dialog is made.
 */
#include "vireza/opt_orders_view.h"

#include <algorithm>
#include <cstdio>

#include "base/app_globals.h"
#include "base/language_modules.h"
#include "base/settings.h"
#include "base/stores/opt_sess_contents_store.h"
#include "base/trade_transactions.h"
#include "contractspec/opt_contract_dlg.h"
#include "controls/list_view_ctrl.h"
#include "docking/dock_view.h"
#include "gui/busy_wait.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"
#include "vireza/opt_app_transactions.h"
#include "vireza/opt_combo_fillers.h"
#include "vireza/opt_order_entry.h"
#include "vireza/opt_orders_log_format.h"

namespace qc = QorControls;

namespace {

// Instrument, premium, amount, client, sell mark, USD, comment, expiry and
// the ninth entry, which has no text. The titles the futures pane has in the
// same words are its; the others are numbered after the tips (5060-5069).
ListColumnDef g_opt_orders_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 1811, 1, nullptr, 5060},
    {nullptr, qc::LVCFMT_RIGHT, 5070, 1, nullptr, 5061},
    {nullptr, qc::LVCFMT_RIGHT, 5071, 1, nullptr, 5062},
    {nullptr, qc::LVCFMT_CENTER, 5072, 1, nullptr, 5063},
    {nullptr, qc::LVCFMT_CENTER, 5073, 1, nullptr, 5064},
    {nullptr, qc::LVCFMT_RIGHT, 1816, 1, nullptr, 5065},
    {nullptr, qc::LVCFMT_LEFT, 2937, 1, nullptr, 5066},
    {nullptr, qc::LVCFMT_CENTER, 2938, 1, nullptr, 5069},
    {nullptr, qc::LVCFMT_CENTER, 0, 1, nullptr, 0},
    {nullptr, 0, 0, 0, nullptr, 0},
};

}  // namespace

COptOrdersView::COptOrdersView(const COwnOrdersContext* context, QWidget* parent,
                               CZvOptSessContentsDataStream* options)
    : CFutOrdersView(context, parent), m_options(options) {
    // The key and the columns are set in this constructor because the base constructor cannot
    // reach the overrides of this class.
    setObjectName(GetViewKey());
    SetColumns(CColumnLayout(kColumns));
}

// The base takes the layout first; the loop then corrects the stored copy. A column whose order is
// kHiddenColumn is forced invisible, even if the layout passed in marks it visible.
void COptOrdersView::SetColumns(const CColumnLayout& layout) {
    CFutOrdersView::SetColumns(layout);
    CColumnLayout& own = Layout();
    for (int32_t i = 0; i < own.count; ++i)
        if (own.items[i].order == kHiddenColumn) own.items[i].visible = 0;
}

const ListColumnDef* COptOrdersView::Columns() const {
    return g_opt_orders_columns;
}

std::string COptOrdersView::OrderText(const OwnOrderValues& order, int column) const {
    switch (column) {
        case 0:
        case 1:
        case 5: {
            if (!m_options) return {};
            const optstore::record_ref option = m_options->GetRecord(order.isin_id);
            if (column == 0) return vireza::OptOrderCode(*option, g_bFullIsin.load());
            char text[64];
            if (column == 1) {
                // The format comes from OptOrderPriceFormat(), which yields one "%.Nf" and so
                // matches the single double passed. With a roundto of 2, a price of 12345.5 prints
                // as "12345.50" before the triads are put in.
                std::snprintf(text, sizeof text, vireza::OptOrderPriceFormat(*option).c_str(),
                              order.price);
                return FormatTriads(text);
            }
            // The setting defaults to 3 digits and is held to 0 to 5, whatever was stored.
            const int digits = std::clamp(Setting(&CTradeAppSettings::nProfitDigit, 3), 0, 5);
            // The rate is loaded at each call, so the dollar text follows the current rate and not
            // the one at the time of the order.
            std::snprintf(text, sizeof text, "%.*f", digits,
                          vireza::OptOrderUsdValue(*option, order.price, g_dUsdRate.load()));
            return text;
        }
        default:
            return CFutOrdersView::OrderText(order, column);
    }
}

void COptOrdersView::FillIsinItems(QComboBox* combo, int32_t selected) const {
    vireza::FillIsinComboForContract(combo, m_options, IsinFlags(), selected);
}

bool COptOrdersView::DeleteOrderForChange(int64_t order_id, const std::string& text, bool confirm,
                                          int32_t& quantity) {
    // A refused or failed deletion leaves quantity as the caller had it. The amount is read
    // straight after the deletion it belongs to.
    if (!DeleteSelectedOrders(confirm, text, order_id)) return false;
    quantity = DeletedAmount();
    return true;
}

// Translates the futures pane's control ids into this pane's own, so code written for the base ids
// still finds the controls. Ids without a counterpart pass through unchanged.
int COptOrdersView::ControlId(int id) const {
    switch (id) {
        case CFutOrdersView::IDC_LIST:
            return IDC_LIST;
        case CFutOrdersView::IDC_ISIN:
            return IDC_ISIN;
        case CFutOrdersView::IDC_CLIENT:
            return IDC_CLIENT;
        case CFutOrdersView::IDC_EDIT:
            return IDC_EDIT;
        case CFutOrdersView::IDC_DELETE:
            return IDC_DELETE;
        case CFutOrdersView::IDC_ADD:
            return IDC_ADD;
        case CFutOrdersView::IDC_SORT:
            return IDC_SORT;
        default:
            return id;
    }
}

bool RegisterOptOrdersView(const COwnOrdersContext* context,
                           CZvOptSessContentsDataStream* options) {
    // The factory keeps both raw pointers and uses them whenever a pane is created, so the context
    // and the store must outlive the registration.
    return Docking::RegisterDockViewClass("COptOrdersView", [context, options](QWidget* parent) {
        return new COptOrdersView(context, parent, options);
    });
}

void ConnectOptOrdersViews(const OptOrdersViewsSources& sources) {
    // Static because the panes are given the address of this context and the callbacks outlive the
    // call. A second call refills the same object, so open panes see the new callbacks but keep
    // the store pointer they were built with.
    static COwnOrdersContext context;
    static CZvOptSessContentsDataStream* options = nullptr;
    options = sources.options;
    // Cleared first, so that a field not set below cannot keep a value from an earlier call.
    context = COwnOrdersContext{};
    context.document = sources.document;
    context.settings = sources.settings;
    context.selections = sources.selections;
    context.own_codes = sources.own_codes;
    context.open_dialogs = [](int dir) {
        const vireza::OptOrderMemory& memory = vireza::OrderMemory();
        return dir == 1 ? memory.open_buy : dir == 2 ? memory.open_sell : 0;
    };
    // Copied out of sources, which is a reference and may be gone by the time an order is deleted.
    auto transactions = sources.transactions;
    context.delete_order = [transactions](int64_t id_ord, int32_t& deleted) {
        // Asked for at each deletion, so the connection and firm code are the current ones. With
        // no transactions object the deletion fails and deleted is not written.
        CTradeTransactions* base = transactions ? transactions() : nullptr;
        if (!base) return false;
        vireza::COptTradeTransactions options_tx(base->GetConnection(), base->GetFirmCode());
        options_tx.SetWaitCallback([] { WaitPump(); });
        return options_tx.ExecOptDelOrder(id_ord, deleted);
    };
    context.open_order_entry = [](const OwnOrderEntry& entry, QWidget* opener) {
        vireza::OptOrderMemory& memory = vireza::OrderMemory();
        memory.side = entry.dir;
        memory.is_new = entry.add ? 1 : 0;
        memory.current_isin_id = entry.isin_id;
        // Adding and having an order are separate matters: an add that starts from an order of 5
        // at 120 gets premium 120 and quantity 5, yet is_new is 1 and the dialog receives -1 as
        // the order id. Without an order the premium is NoPremium() and the quantity 0.
        memory.premium = entry.has_order ? entry.price : vireza::NoPremium();
        memory.quantity = entry.has_order ? entry.amount : 0;
        memory.client_code = entry.client;
        memory.comment = entry.comment;
        memory.expiry = entry.expiry;
        auto* dialog = new vireza::CInputClaimDlg(entry.dir, entry.add ? 1 : 0, opener, 0,
                                                  entry.add ? -1 : entry.id_ord);
        dialog->show();
    };
    context.show_contract = [](int32_t isin_id) {
        vireza::ShowOptContractSpecification(isin_id, g_pMainFrame);
    };
    // Runs on the first call alone, after the context is filled. The factory reads the static
    // store pointer when a pane is created, so later panes get the latest store.
    static const bool registered = Docking::RegisterDockViewClass(
        "COptOrdersView",
        [](QWidget* parent) { return new COptOrdersView(&context, parent, options); });
    (void)registered;
}
