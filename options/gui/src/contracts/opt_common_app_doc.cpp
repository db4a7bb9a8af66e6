/*
 * Connects the options document to the application's windows: it creates the contracts list and
 * the option board, hands them the current settings and callbacks, restores what was saved for
 * their key and docks them in the main frame. NewPane and the first NewOptPaneView gather the
 * settings, then pass to a function that either creates the view or activates the existing one.
 * The views are held by QPointer, so a destroyed view reads as null and the next call makes a new
 * one. The destructor detaches both views while the document they point to still exists.
 */
#include "opt_common_app_doc.h"

#include "base/app_globals.h"
#include "base/settings.h"
#include "base/stores/opt_sess_contents_store.h"
#include "board/opt_pane_source.h"
#include "board/pane_view_filter_dlg.h"
#include "gui/app_listeners.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"
#include "settings/options_connect.h"

namespace {

// A function-local static is built on first use, so the opener can be set before any document
// exists.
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
    // Looks the opener up at the moment of the click, so lists that are already open follow a
    // later SetInstrumentOpener. While none is set the click does nothing.
    options.view.select_instrument = [](const std::string& code) {
        if (InstrumentOpener()) InstrumentOpener()(code);
    };
    // The card's sources are captured by value, so the callback holds its own copy after
    // ConnectCommands returns.
    options.view.contract_spec = [card](int32_t isin_id) {
        vireza::CContract dialog(isin_id, card, g_pMainFrame);
        dialog.DoModal();
    };
    options.view.show_options = [](int group) { RunOptionsAtGroup(group); };
}

COptCommonAppDocument* COptCommonAppDocument::s_current = nullptr;

COptCommonAppDocument::~COptCommonAppDocument() {
    // The constructor makes the newest document current, so an older one that goes later must not
    // clear its successor's entry.
    if (s_current == this) s_current = nullptr;
    // m_doc is destroyed only after this body. The list stores its column widths while detaching,
    // so it needs the document whole.
    if (m_view) m_view->DetachDocument();
    if (m_pane) m_pane->DetachDocument();
    // The board shares this source and may keep it beyond the document, whose raw pointer the
    // source was given. The cast is needed because any IBoardSource can be passed in; a null
    // pointer or another type is skipped.
    if (auto* source = dynamic_cast<COptPaneSource*>(m_pane_source.get())) source->Detach();
}

COptCommonAppDocument* COptCommonAppDocument::Current() {
    return s_current;
}

// Pushes to open views the settings that were copied into them at creation. The profit digits go
// only to the list, the full code switch only to the board.
void COptCommonAppDocument::ApplyDisplaySettings(const CTradeAppSettings& settings) {
    const bool align = settings.OptionNeedAlignColumns != 0;
    const bool tips = settings.OptionToolTip != 0;
    if (m_view) m_view->SetDisplayOptions(align, tips, settings.nProfitDigit);
    if (m_pane) {
        m_pane->SetFullIsin(settings.OptionFullIsin != 0);
        m_pane->SetDisplayOptions(align, tips);
    }
}

// False means there is no application or main frame. True is also the answer when an existing list
// was merely activated.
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
    // The session switch and the show-all setting are read at each call, unlike the fields above,
    // which are copied once.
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
    // The desk number is part of the key, so desk 2 gives a key ending in "#2". The saved filter
    // and columns are looked up under the same key.
    const std::string key =
        std::string(COptCommonView::GetViewKey()) + "#" + std::to_string(frame.CurrentDeskNumber());
    if (m_view) {
        frame.ActivateView(key);
    } else {
        // The frame is the Qt parent and owns the view; m_view only watches it. `options` matters
        // only on this path.
        auto* view = new COptCommonView(m_doc.get(), options, &frame);
        m_view = view;
        // KeepColumns and KeepFilter store under this key, so it is set before anything can be
        // kept.
        view->SetSettingsKey(key);
        view->setProperty("windowId", 59649);
        const auto& filters = m_doc->Settings().Filters();
        if (const auto it = filters.find(key); it != filters.end()) view->SetFilter(it->second);
        const auto& columns = m_doc->Settings().Columns();
        if (const auto it = columns.find(key); it != columns.end())
            view->SetColumnLayout(it->second);
        // Comes after the saved filter and columns, so that the initial update already works with
        // them.
        view->OnInitialUpdate();
        Docking::Rect rect{};
        view->GetInitialRect(rect);
        frame.Docking::CMDIDockFrame::AddView(key, view, view->GetCaption(), rect);
    }
    frame.SetPaneOnCurrentDesk(key, true);
}

void COptCommonAppDocument::NewOptPaneView(ext::ref_ptr<CZvOptSessContentsDataStream> options,
                                           ext::ref_ptr<ext::CZvFutSessContentsDataStream> futures,
                                           std::function<void(int32_t)> open_instrument) {
    CTradeApp* app = CTradeApp::Instance();
    if (!app || !g_pMainFrame) return;
    const CTradeAppSettings& settings = app->Settings();
    COptPaneView::Options view;
    view.need_align_columns = settings.OptionNeedAlignColumns != 0;
    view.tool_tips = settings.OptionToolTip != 0;
    view.full_isin = settings.OptionFullIsin != 0;
    view.volat_digits = settings.nVolatDigit;
    view.re_ask_period = static_cast<int>(settings.re_ask_period);
    view.period = [] { return g_bSessionSwitch.load(); };
    view.show_all = [] {
        CTradeApp* app = CTradeApp::Instance();
        return app && app->Settings().ShowAllInstruments != 0;
    };
    view.open_instrument = std::move(open_instrument);
    view.contract_spec = [](int32_t isin_id) {
        vireza::ShowOptContractSpecification(isin_id, g_pMainFrame);
    };
    view.show_options = [](int group) { RunOptionsAtGroup(group); };
    // The filter dialog's source and the board's source share one store, so `options` is copied
    // here and again below, while `futures` can be moved.
    view.listed = std::make_shared<CStoreListedOptions>(options);
    NewOptPaneView(*g_pMainFrame,
                   std::make_shared<COptPaneSource>(m_doc.get(), options, std::move(futures)),
                   std::move(view));
}

void COptCommonAppDocument::NewOptPaneView(CMainFrame& frame,
                                           std::shared_ptr<vireza::board::IBoardSource> source,
                                           COptPaneView::Options options) {
    const std::string key =
        std::string(COptPaneView::GetViewKey()) + "#" + std::to_string(frame.CurrentDeskNumber());
    if (m_pane) {
        // The board keeps the key of the desk it was made on. Made on desk 1 and asked for on desk
        // 3, it is still found under "#1", not under `key`. The new source and options are
        // dropped.
        frame.ActivateView(m_pane->GetInstanceKey());
    } else {
        // Copied before the move below, because the destructor needs the source to detach it.
        m_pane_source = source;
        auto* view =
            new COptPaneView(std::move(source), &m_doc->Settings(), std::move(options), &frame);
        m_pane = view;
        view->SetInstanceKey(key);
        view->setProperty("windowId", 59649);
        COptCommonSettings& saved = m_doc->Settings();
        if (const auto it = saved.Filters().find(key); it != saved.Filters().end()) {
            // The saved rows are turned into the board's entries, with visible as a byte of 1 or
            // 0. Without rows the filter stays empty, yet the saved show-new flag is still
            // applied.
            PaneViewFilter filter;
            if (it->second.rows)
                for (const auto& row : *it->second.rows)
                    filter.push_back({row.isin_id, static_cast<uint8_t>(row.visible ? 1 : 0)});
            view->SetFilter(std::move(filter), it->second.show_new ? 1 : 0);
        }
        if (const auto it = saved.Columns().find(key); it != saved.Columns().end())
            view->SetColumns(it->second);
        if (const auto it = saved.ExpandedSeries().find(key); it != saved.ExpandedSeries().end())
            view->SetExpandedSeries(it->second);
        view->OnInitialUpdate();
        Docking::Rect rect{};
        view->GetInitialRect(rect);
        frame.Docking::CMDIDockFrame::AddView(key, view, view->GetCaption(), rect);
    }
    // m_pane is set on both paths by now, and its own key is used for the reason given above.
    frame.SetPaneOnCurrentDesk(m_pane->GetInstanceKey(), true);
}
