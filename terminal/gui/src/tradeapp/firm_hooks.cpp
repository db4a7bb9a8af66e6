// The application's side of the firm dialogs: the stores and wrappers they
// use, the switch of the firm texts under the order stores' locks, and the
// windows that RefreshViewsAfterFirmChange reaches.
#include <QComboBox>

#include "base/app_globals.h"
#include "base/ownorders/own_order_stores.h"
#include "base/trade/trade_doc.h"
#include "base/trade_transactions.h"
#include "controls/qor_combo_box.h"
#include "docking/dock_view.h"
#include "firm/diler_choice.h"
#include "firm/firm_views.h"
#include "firm/investor_filter.h"
#include "firm/session_dialogs.h"
#include "gui/combo_fillers.h"
#include "gui/deal_views.h"
#include "gui/money_view.h"
#include "gui/my_form_view.h"
#include "gui/pos_view.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"
#include "mainframe/frame_commands.h"
#include "mainframe/last_deal.h"
#include "mainframe/main_frame.h"
#include "tradeapp/app_commands.h"
#include "tradeapp/orders_log_app_doc.h"
#include "tradedcontracts/fut_common_app_doc.h"

namespace {

// Turns a pointer to a view into a refresh step, or into an empty one when there is no view or it
// is of another class. The step holds a QPointer, because the view may be destroyed between the
// collecting of the steps and their run; it then does nothing.
template <class View, class Ptr>
FirmChangeViews::Refresh ViewRefresh(const Ptr& pointer, void (View::*refresh)()) {
    auto* view = dynamic_cast<View*>(pointer.data());
    if (!view) return {};
    QPointer<View> guarded(view);
    return [guarded, refresh] {
        if (guarded) (guarded.data()->*refresh)();
    };
}

}  // namespace

// Fills two sets of callbacks, the sources of the firm choice and the refresh steps of the
// windows, hands them over and then registers the factories of the firm dialogs. Many callbacks
// capture the application itself, so it must outlive their use. Most look up their document or
// window when called, so these may appear or go after this method has run.
void CTradeApp::ConnectFirmDialogs() {
    CZvFutInfoDataStream* fut_info = m_fut_info.get();
    SetKwantStore(fut_info);
    SetInvestorDialogsStore(fut_info);
    // Looks the order stores up anew at each call, through the orders-log document. The result is
    // null while that document is absent, of another class or without stores, so each caller
    // checks it.
    const auto stores = [this]() -> COwnOrderStores* {
        auto* doc = dynamic_cast<COrdersLogAppDocument*>(m_orders_log_doc.get());
        IOwnOrdersStores* owner = doc ? doc->Document().Stores() : nullptr;
        return owner ? owner->Stores() : nullptr;
    };

    DilerChoiceSources sources;
    sources.fut_info = fut_info;
    sources.settings = &m_settings;
    // Without a transactions object the answer is false and nothing is sent; the next callback
    // keeps the same rule.
    sources.rf_operator_input = [this](const std::string& code, int32_t value) {
        return m_transactions && m_transactions->ExecFutChangeRFOperatorInput(code, value);
    };
    sources.bf_operator_input = [this](const std::string& firm, int32_t value) {
        return m_transactions && m_transactions->ExecFutChangeBFOperatorInput(firm, value);
    };
    sources.set_firm_codes = [this, stores](const std::string& own) {
        // The firm is the first four characters of the client's own code: "AB12345" gives the firm
        // "AB12", while the whole text stays the client code.
        const std::string firm = own.substr(0, 4);
        g_szOwnClientCode = own;
        // No merge of either order store runs across the change.
        if (COwnOrderStores* s = stores())
            s->SwitchFirm(g_szFirmCode, firm);
        else
            g_szFirmCode.Set(firm);
        // The transactions object and the frame's context are given the codes separately, so both
        // must follow the globals here or they would go on with the former firm.
        if (m_transactions) m_transactions->SetFirmCode(firm);
        if (g_pMainFrame) {
            g_pMainFrame->Context().firm_code = firm;
            g_pMainFrame->Context().client_code = own;
        }
    };
    sources.open_session_streams = [this] { return OpenSessionStreams(); };
    sources.update_traded_contracts = [this] {
        // Reads the global client code, so set_firm_codes has to run first for the document to get
        // the new one.
        if (m_common_doc) m_common_doc->OnFirmChanged(g_szOwnClientCode);
    };

    FirmChangeViews views;
    // As with the other view callbacks, the outer function finds the window at the time of the
    // call and returns the step to run later; an empty step means there is nothing to refresh.
    views.traded_contracts = [this]() -> FirmChangeViews::Refresh {
        auto* doc = dynamic_cast<CFutCommonAppDocument*>(m_common_doc.get());
        if (!doc || !doc->View()) return {};
        QPointer<CFutCommonView> view(doc->View());
        return [view] {
            if (view) view->OnUpdate();
        };
    };
    views.money = [] { return ViewRefresh<CMoney>(g_pMoneyView, &CMoney::RefreshView); };
    views.order_stores = [stores]() -> std::vector<FirmChangeViews::Refresh> {
        COwnOrderStores* s = stores();
        // Without an order book the multi-leg store is not asked either, and the list stays empty.
        if (!s || !s->OrderBook()) return {};
        auto book = s->OrderBook();
        // The steps are listed in the order they are meant to run: the filter is applied first and
        // the firm's orders are rebuilt after it, for the order book and then for the multi-leg
        // orders.
        std::vector<FirmChangeViews::Refresh> steps = {[book] { book->ApplyFilter(); },
                                                       [book] { book->RebuildFirmOrders(); }};
        // A terminal without multi-leg orders has no such store.
        if (auto multileg = s->MultilegOrders()) {
            steps.push_back([multileg] { multileg->ApplyFilter(); });
            steps.push_back([multileg] { multileg->RebuildFirmOrders(); });
        }
        return steps;
    };
    views.repo_deals = [] {
        return ViewRefresh<CRepoDealsView>(g_pRepoDealsView, &CRepoDealsView::RefreshView);
    };
    views.own_repo_deals = [] {
        return ViewRefresh<COwnRepoDealsView>(g_pOwnRepoDealsView, &COwnRepoDealsView::UpdateView);
    };
    views.shown_dialogs = [] {
        // Holds plain pointers to the dialogs that are visible at this moment, so the list is to
        // be used at once and not kept.
        std::vector<QObject*> shown;
        if (CMainFrame* frame = g_pMainFrame)
            for (const int command : {frame_cmd::kNoSystemRepoDeals, frame_cmd::kLimitClient,
                                      frame_cmd::kLimitFirm, frame_cmd::kNoSystemDeals})
                if (QDialog* d = frame->TradingWindow(command); d && d->isVisible())
                    shown.push_back(d);
        return shown;
    };
    views.positions = [] { return ViewRefresh<CPosView>(g_pPosView, &CPosView::RefreshView); };
    views.instrument_windows = [this] {
        // One step for each open instrument window. Each has its own guard, so a window closed
        // before its turn is passed over.
        std::vector<FirmChangeViews::Refresh> refreshes;
        if (!m_commands) return refreshes;
        for (const auto& [id, window] : m_commands->Windows()) {
            if (!window) continue;
            QPointer<CMyFormView> view(window);
            refreshes.push_back([view] {
                if (view) view->RefreshView();
            });
        }
        return refreshes;
    };
    views.trade_doc_positions = [this]() -> FirmChangeViews::Refresh {
        if (!m_trade_doc) return {};
        // The step keeps a plain pointer, so it must run while m_trade_doc still holds this
        // document.
        CTradeDoc* doc = m_trade_doc.get();
        return [doc] { doc->RebuildFilteredPositions(); };
    };
    views.deals = [] {
        return ViewRefresh<CDealFormView>(g_pDealFormView, &CDealFormView::RefreshView);
    };
    views.own_deals = [] {
        return ViewRefresh<COwnDealFormView>(g_pOwnDealFormView, &COwnDealFormView::UpdateView);
    };
    views.last_deal = []() -> FirmChangeViews::Refresh {
        CLastDeal* strip = g_pMainFrame ? g_pMainFrame->LastDealStrip() : nullptr;
        // A strip without the combo has no filter to refill and gives an empty step.
        if (!strip || !strip->VcbCombo()) return {};
        QPointer<CLastDeal> guarded(strip);
        return [guarded] {
            if (guarded) guarded->RefillFilter();
        };
    };
    // The variant may change both sets, so it has to run before they are moved away below.
    if (const FirmDialogsVariant& variant = VariantFirmDialogs()) variant(sources, views);
    SetDilerChoiceSources(std::move(sources));
    SetFirmChangeViews(std::move(views));

    // Both commands, the choice of the firm and its rights, open the same dialog class.
    const auto choice = [](QWidget* parent) -> QDialog* { return new CDilerChoice(parent); };
    RegisterFrameWindow(frame_cmd::kFirmChoice, choice);
    RegisterFrameWindow(frame_cmd::kFirmRights, choice);
    // A local copy lets the factory below capture the poster alone instead of the application.
    CQtUiPoster* poster = m_poster;
    RegisterFrameWindow(frame_cmd::kKwant, [poster](QWidget* parent) -> QDialog* {
        auto* dialog = new CKwant(nullptr, parent);
        // Session rows reach it while it exists.
        if (poster) {
            poster->Register(ui_target::kwant_dialog, dialog);
            // The poster is the context object of this connection, so Qt drops the connection if
            // the poster is destroyed before the dialog.
            QObject::connect(dialog, &QObject::destroyed, poster, [poster, dialog] {
                poster->Unregister(ui_target::kwant_dialog, dialog);
            });
        }
        return dialog;
    });
    RegisterFrameWindow(frame_cmd::kInvestorFilter, [](QWidget* parent) -> QDialog* {
        return new CChangeInvestorView(parent);
    });
    RegisterFrameWindow(frame_cmd::kInvestorChange,
                        [](QWidget* parent) -> QDialog* { return new CInvestorChange(parent); });
    // The hook is set only if the main frame exists by now, so this method must be called after
    // the frame is made.
    if (g_pMainFrame)
        g_pMainFrame->Context().refresh_firm_views = [] { RefreshViewsAfterFirmChange(); };
}
