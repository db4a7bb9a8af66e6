#include "opt_common_app_doc.h"

#include "base/app_globals.h"
#include "base/settings.h"
#include "base/stores/opt_sess_contents_store.h"
#include "gui/app_listeners.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"
#include "settings/options_connect.h"

namespace {

std::function<void(const std::string&)>& InstrumentOpener() {
    static std::function<void(const std::string&)> open;
    return open;
}

}  // namespace

void COptCommonAppDocument::SetInstrumentOpener(std::function<void(const std::string& code)> open) {
    InstrumentOpener() = std::move(open);
}

void COptCommonAppDocument::ConnectCommands(COptCommonView::OptOptions& options,
                                            vireza::OptContractSources card) {
    options.view.select_instrument = [](const std::string& code) {
        if (InstrumentOpener()) InstrumentOpener()(code);
    };
    options.view.contract_spec = [card](int32_t isin_id) {
        vireza::CContract dialog(isin_id, card, g_pMainFrame);
        dialog.DoModal();
    };
    options.view.show_options = [](int group) { RunOptionsAtGroup(group); };
}

bool COptCommonAppDocument::NewPane() {
    CTradeApp* app = CTradeApp::Instance();
    if (!app || !g_pMainFrame) return false;
    const CTradeAppSettings& settings = app->Settings();
    COptCommonView::OptOptions options;
    options.options = m_doc->Options();
    options.view.need_align_columns = settings.OptionNeedAlignColumns != 0;
    options.view.tool_tips = settings.OptionToolTip != 0;
    options.view.re_ask_period = static_cast<int>(settings.re_ask_period);
    options.view.profit_digits = settings.nProfitDigit;
    options.view.period = [] { return g_bSessionSwitch.load(); };
    options.view.show_all = [] {
        CTradeApp* app = CTradeApp::Instance();
        return app && app->Settings().ShowAllInstruments != 0;
    };
    ConnectCommands(options, {m_doc->Options(), settings.instruments});
    options.view.node_name = settings.node_name;
    options.view.own_code = g_szOwnClientCode;
    NewOptCommonView(*g_pMainFrame, options);
    return true;
}

void COptCommonAppDocument::NewOptCommonView(CMainFrame& frame,
                                             const COptCommonView::OptOptions& options) {
    const std::string key =
        std::string(COptCommonView::GetViewKey()) + "#" + std::to_string(frame.CurrentDeskNumber());
    if (m_view) {
        frame.ActivateView(key);
    } else {
        auto* view = new COptCommonView(m_doc.get(), options, &frame);
        m_view = view;
        view->SetSettingsKey(key);
        view->setProperty("windowId", 59649);
        const auto& filters = m_doc->Settings().Filters();
        if (const auto it = filters.find(key); it != filters.end()) view->SetFilter(it->second);
        const auto& columns = m_doc->Settings().Columns();
        if (const auto it = columns.find(key); it != columns.end())
            view->SetColumnLayout(it->second);
        view->OnInitialUpdate();
        Docking::Rect rect{};
        view->GetInitialRect(rect);
        frame.Docking::CMDIDockFrame::AddView(key, view, view->GetCaption(), rect);
    }
    frame.SetPaneOnCurrentDesk(key, true);
}
