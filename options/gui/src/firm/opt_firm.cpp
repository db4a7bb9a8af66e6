/*
 * Turns the shared firm-choice sources and refresh views into the options terminal's by replacing
 * some of their texts and callbacks; fields not assigned here keep the caller's values. The
 * callbacks hold copies of the window lookups and ask for documents and windows when they run. The
 * refreshes they return hold windows by QPointer, so one closed in between is skipped.
 */
#include "firm/opt_firm.h"

#include <QDialog>
#include <QPointer>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "contracts/opt_common_app_doc.h"
#include "firm/diler_choice.h"
#include "firm/firm_views.h"
#include "gui/my_form_view.h"
#include "gui/trade_app.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"
#include "vireza/order_entry_registry.h"

namespace vireza {

void RefreshContractCaptions(COptCommonAppDocument& document, const std::string& own_code) {
    if (COptCommonView* list = document.View()) list->SetOwnCode(own_code);
    if (COptPaneView* board = document.PaneView()) board->RefreshCaption();
}

void UseOptFirmForm(DilerChoiceSources& sources, FirmChangeViews& views, OptFirmWindows windows) {
    sources.select_error_text = kOptFirmChoiceError;
    sources.set_flag_text = kOptSetOperatorFlag;
    const auto contracts = windows.contracts;
    // The order-entry dialogs are told first, then the captions change. An exception is reported
    // here and doesn't reach the caller.
    sources.update_traded_contracts = [contracts] {
        try {
            COrderEntryRegistry::SendToAll(kWmFirmChanged);
            if (COptCommonAppDocument* doc = contracts ? contracts() : nullptr)
                RefreshContractCaptions(*doc, g_szOwnClientCode);
        } catch (...) {
            ProtocolMessageBox("CDilerChoice::OnOK(). Exception");
        }
    };

    views.traded_contracts = [contracts]() -> FirmChangeViews::Refresh {
        COptCommonAppDocument* doc = contracts ? contracts() : nullptr;
        // An empty Refresh is returned when neither window exists, so there is nothing to call.
        if (!doc || (!doc->View() && !doc->PaneView())) return {};
        QPointer<COptCommonView> list(doc->View());
        QPointer<COptPaneView> board(doc->PaneView());
        return [list, board] {
            if (list) list->OnUpdate();
            if (board) board->OnUpdate();
        };
    };
    // Emptied explicitly, or the caller's repo refreshes would stay in place.
    views.repo_deals = {};
    views.own_repo_deals = {};
    views.shown_dialogs = [] {
        std::vector<QObject*> shown;
        if (CMainFrame* frame = g_pMainFrame)
            for (const int command : {frame_cmd::kNoSystemOrders, frame_cmd::kNoSystemDeals})
                if (QDialog* d = frame->TradingWindow(command); d && d->isVisible())
                    shown.push_back(d);
        return shown;
    };
    const auto instruments = windows.instrument_windows;
    views.instrument_windows = [instruments] {
        std::vector<FirmChangeViews::Refresh> refreshes;
        if (!instruments) return refreshes;
        for (QWidget* window : instruments()) {
            QPointer<::CMyFormView> view(dynamic_cast<::CMyFormView*>(window));
            // Null here means a window of another class; the test inside the lambda is for one
            // destroyed later.
            if (!view) continue;
            refreshes.push_back([view] {
                if (view) view->RefreshView();
            });
        }
        return refreshes;
    };
}

}  // namespace vireza
