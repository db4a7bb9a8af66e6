/*
 * Carries out the application's commands and keeps one window per instrument. CreateActions turns
 * the command table into actions that lead to OnCommand, which runs a handler here, opens a view
 * of the main frame or passes the id on to the frame. Instrument windows are found or made in
 * GetFutShareWindow, which the order commands, SetCurrentIsin and the order-entry dialogs' context
 * all reach, and are kept in a map by isin_id. The buy, sell, cancel and amend commands act on the
 * shared g_nCurrentIsinId. DetachWindows ends the use of the documents by the instrument windows
 * and by this object.
 */
#include "app_commands.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/app_globals.h"
#include "base/order_send.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/terminal_names.h"
#include "base/trade/trade_doc.h"
#include "base/trade/ui_post.h"
#include "base/trade_transactions.h"
#include "base/workplace_app.h"
#include "controls/message_event.h"
#include "ext/records/fut_sess_contents_record.h"
#include "gui/about_dialog.h"
#include "gui/app_listeners.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "investor_dlg.h"
#include "mainframe/frame_commands.h"
#include "plat/process.h"
#include "stand_in_windows.h"
#include "stand_ins.h"

// Zero until an instrument is chosen, and again when RestoreWorkplace fails with an exception.
// Cloning the last order changes it for a moment and then puts it back.
int32_t g_nCurrentIsinId = 0;

namespace {

// The deals views' message: the current instrument changed (wParam isin_id).
constexpr uint32_t kWmSynchronizeDeal = 1029;

// The order-entry dialogs' captions (strings 1440 and 1441).
std::string OrderCaption(int index) {
    // The global caption wins when it has been loaded; the resource string stands in while it is
    // empty.
    const std::string& loaded = g_strGlobalCaptions[index];
    return loaded.empty() ? LoadResString(kGlobalCaptionIds[index]) : loaded;
}

// Returns what Spawn returns; OnScreenSaver takes zero as started and any other value as a
// failure. The child object belongs to the caller and is used again for the next start.
int StartProgram(const std::string& path, const std::vector<std::string>& args,
                 plat::ChildProcess& child) {
    // The previous one is reaped when it has ended, else left to run on.
    if (child.Running() && !child.Wait(0, nullptr)) child.Detach();
    plat::SpawnOptions options;
    // By convention the first argument is the program itself, so the screen saver gets its path
    // followed by "activate".
    options.argv.push_back(path);
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = plat::CurrentEnvironment();
    options.close_others = true;
    return child.Spawn(path, options);
}

// An empty key leaves the command without a shortcut.
struct CommandDef {
    int id;
    QKeySequence key;
    const char* text;  // when the resource table has no text
};

// The message map: ids, keys of accelerator table 100, menu texts; then the
// main frame's own commands, which it runs.
const CommandDef kCommands[] = {
    {app_cmd::kAbout, {}, "&About"},
    {app_cmd::kCascade, {}, "&Cascade"},
    {app_cmd::kTileHorz, {}, "Tile &Horizontally"},
    {app_cmd::kTileVert, {}, "Tile &Vertically"},
    {app_cmd::kDeals, QKeySequence(Qt::Key_F9), "Deals"},
    {app_cmd::kOwnDeals, QKeySequence(Qt::Key_F11), "Own deals"},
    {app_cmd::kRepoDeals, {}, "Multi-leg deals"},
    {app_cmd::kOwnRepoDeals, {}, "Own multi-leg deals"},
    {app_cmd::kFutCommon, QKeySequence(Qt::Key_F12), "Traded contracts"},
    {app_cmd::kMoney, QKeySequence(Qt::Key_F10), "Account state"},
    {app_cmd::kMarketMaker, QKeySequence(Qt::CTRL | Qt::Key_3), "Market maker's obligations"},
    {app_cmd::kIndices, QKeySequence(Qt::CTRL | Qt::Key_4), "Indices"},
    {app_cmd::kInputBuy, QKeySequence(Qt::Key_F4), "New &Buy order ..."},
    {app_cmd::kInputSell, QKeySequence(Qt::Key_F2), "New &Sell order ..."},
    {app_cmd::kDeleteClaim, QKeySequence(Qt::Key_F8), "Cancel order"},
    {app_cmd::kUpdateClaim, QKeySequence(Qt::Key_F5), "Amend order"},
    {app_cmd::kInputLast, QKeySequence(Qt::Key_F3), "Clone last order ..."},
    {app_cmd::kInputAll, {}, "Enter ALL ready orders"},
    {app_cmd::kScreenSaver, {}, "Launch screen saver"},
    {app_cmd::kReport, {}, "Current report ..."},
    {app_cmd::kUpdateWindow, {}, "Software update"},
    {frame_cmd::kDelSell, {}, "Cancel all sell orders"},
    {frame_cmd::kDelBuy, {}, "Cancel all buy orders"},
    {frame_cmd::kDelOutsideLimits, {}, "Cancel all orders outside the limits"},
    {frame_cmd::kDelAll, QKeySequence(Qt::CTRL | Qt::Key_F8), "Cancel ALL active orders"},
    {frame_cmd::kExit, {}, "E&xit"},
    {frame_cmd::kContract, {}, "Contract specifications ..."},
    {frame_cmd::kKwant, {}, "Trading periods ..."},
    {frame_cmd::kPositions, {}, "Positions ..."},
    {frame_cmd::kOrdersLog, {}, "Orders log ..."},
    {frame_cmd::kNoSystemDeals, {}, "Off-system deals ..."},
    {frame_cmd::kNoSystemRepoDeals, {}, "Off-system multi-leg deals ..."},
    {frame_cmd::kOwnOrders, QKeySequence(Qt::CTRL | Qt::Key_1), "Own orders"},
    {frame_cmd::kOwnMultilegOrders, QKeySequence(Qt::CTRL | Qt::Key_2), "Own multi-leg orders"},
    {frame_cmd::kFirmRights, {}, "Firm's rights ..."},
    {frame_cmd::kInvestorChange, {}, "Clients ..."},
    {frame_cmd::kInvestorFilter, {}, "Client list filter ..."},
    {frame_cmd::kInvestorDefaults, {}, "Order entry defaults ..."},
    {frame_cmd::kLimitFirm, {}, "Brokerage firm limits ..."},
    {frame_cmd::kLimitClient, {}, "Client limits ..."},
    {frame_cmd::kLimitFirmSpot, {}, "Firm spot limits ..."},
    {frame_cmd::kLimitClientSpot, {}, "Client spot limits ..."},
    {frame_cmd::kFirmChoice, {}, "Choose firm ..."},
    {frame_cmd::kReturnMoney, {}, "Money transfer orders ..."},
    {frame_cmd::kNoSystemOrders, {}, "Off-system orders ..."},
    {frame_cmd::kNoSystemMultilegOrders, {}, "Off-system multi-leg orders ..."},
    {frame_cmd::kProhibitions, {}, "Prohibitions ..."},
    {frame_cmd::kRefresh, {}, "Refresh"},
    {frame_cmd::kOptions, {}, "Options ..."},
    {frame_cmd::kSaveConfig, {}, "Save the configuration"},
    {frame_cmd::kHelpIndex, {}, "Help contents"},
    {frame_cmd::kContextHelp, QKeySequence(Qt::SHIFT | Qt::Key_F1), "Help"},
    {frame_cmd::kDefaultHelp, QKeySequence(Qt::Key_F1), "Help"},
    {frame_cmd::kPrepareProtocol, {}, "Prepare the log for sending"},
    {frame_cmd::kMailToSupport, {}, "Mail to support"},
    {frame_cmd::kDiagnosticUtility, {}, "Diagnostic utility"},
    {frame_cmd::kLastDeal, {}, "Last deal"},
};

}  // namespace

// Makes one action per definition and returns them by id. The actions are children of `owner`,
// which deletes them, so the map holds plain pointers that are good only as long as the owner
// lives. If an id came twice, both actions would exist but the map would keep the later one.
std::map<int, QAction*> MakeCommandActions(QWidget* owner, QObject* receiver,
                                           const std::vector<CommandActionDef>& commands,
                                           const std::function<void(int id)>& run) {
    std::map<int, QAction*> actions;
    for (const CommandActionDef& def : commands) {
        auto* action = new QAction(def.text, owner);
        if (!def.key.isEmpty()) {
            action->setShortcut(def.key);
            // The shortcut then works in whichever window of the application is active, such as a
            // floating instrument window, and not just in the owner's.
            action->setShortcutContext(Qt::ApplicationShortcut);
        }
        action->setData(def.id);
        // Copied so that the lambda does not refer to `def`: CreateActions passes a local list
        // that is gone by the time an action fires.
        const int id = def.id;
        // With `receiver` as the connection's context, Qt drops the connection when the receiver
        // is destroyed, and `run` is not called after that.
        QObject::connect(action, &QAction::triggered, receiver, [run, id] { run(id); });
        // Adding the action to the widget makes its shortcut live even if no menu ever shows it.
        owner->addAction(action);
        actions[id] = action;
    }
    return actions;
}

// Builds the text shown in the menu. The text "Deals" with the shortcut "F9" gives "Deals", a tab
// and "F9"; Qt shows the part after the tab in the shortcut column. That part is display only: the
// key that works is the one set on the action in MakeCommandActions.
QString MenuCommandText(uint32_t menu, int id, const char* fallback) {
    const MenuText item = SplitMenuText(LoadResMenuText(menu, static_cast<uint32_t>(id)));
    const QString text = item.text.trimmed();
    // A resource item with no text, or with blanks only, falls back to the command table's own
    // text, read as UTF-8.
    if (text.isEmpty()) return QString::fromUtf8(fallback);
    const QString key = item.shortcut.trimmed();
    return key.isEmpty() ? text : text + QLatin1Char('\t') + key;
}

// Besides storing the context, the constructor publishes the order-entry hooks. They capture
// `this` and plain pointers from the context, so they may be used only while those objects live.
CAppCommands::CAppCommands(const CAppContext& context, QObject* parent)
    : QObject(parent), m_ctx(context) {
    // Each start goes through m_screen_saver, so that the next start and the destructor can see
    // whether the previous program still runs.
    m_starter = [this](const std::string& path, const std::vector<std::string>& args) {
        return StartProgram(path, args, m_screen_saver);
    };
    // What the order entry dialogs read: the settings, the stores and the
    // instrument windows.
    OrderEntryContext entry = GetOrderEntryContext();
    // The present context is read first and only some fields are replaced; whatever else was set
    // in it stays.
    entry.settings = m_ctx.settings;
    entry.instruments = m_ctx.instruments;
    entry.fut_info = m_ctx.fut_info;
    // This does more than look up: a window that is not open yet is made and shown.
    entry.instrument_window = [this](int32_t isin_id) -> QWidget* {
        return GetFutShareWindowById(isin_id);
    };
    if (CTradeDoc* doc = m_ctx.trade_doc)
        entry.book_levels = [doc](int32_t isin_id, bool sell_levels) {
            // The levels are copied out while the reader is held, so the result stays valid after
            // the reader has been released. Without a reader the list is empty.
            std::vector<AggrLevel> levels;
            if (auto reader = doc->GetAggrReader()) {
                const AggrBook& book = reader->GetBook(isin_id);
                // The book files the sells (direction 2) in the list it
                // names bids and the buys in offers.
                levels = sell_levels ? book.bids : book.offers;
            }
            return levels;
        };
    if (CTradeTransactions* transactions = m_ctx.transactions)
        entry.add_order = [transactions](const LastOrderParams& order) {
            return transactions->AddOrder(order);
        };
    SetOrderEntryContext(entry);
}

CAppCommands::~CAppCommands() {
    // The hooks hold `this`, so they are withdrawn before the members they use go away.
    SetOrderEntryContext({});
    // A screen saver still starting runs on by itself.
    if (m_screen_saver.Running() && !m_screen_saver.Wait(0, nullptr)) m_screen_saver.Detach();
}

// Call it with the widget that is to own the actions. Only when that widget is the main frame is
// the menu bar connected to them.
void CAppCommands::CreateActions(QWidget* owner) {
    std::vector<CommandActionDef> commands;
    for (const CommandDef& def : kCommands)
        commands.push_back(
            {def.id, def.key, MenuCommandText(CMainFrame::IDR_MAINFRAME, def.id, def.text)});
    m_actions = MakeCommandActions(owner, this, commands, [this](int id) { OnCommand(id); });
    // The frame's menu bar shows the table's actions.
    if (auto* frame = qobject_cast<CMainFrame*>(owner))
        frame->SetCommandActions([this](int id) { return Action(id); });
}

QAction* CAppCommands::Action(int id) const {
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

// Returns whether the command was dealt with. The handlers in the switch come first, then the
// table of views, and an id found in neither goes to the frame.
bool CAppCommands::OnCommand(int id) {
    CMainFrame* frame = g_pMainFrame;
    switch (id) {
        case app_cmd::kAbout:
            RunAboutDialog();
            return true;
        case app_cmd::kCascade:
            OnWindowCascade();
            return true;
        case app_cmd::kTileHorz:
            OnWindowTileHorz();
            return true;
        case app_cmd::kTileVert:
            OnWindowTileVert();
            return true;
        case app_cmd::kInputBuy:
            OnFutInputBuyClaim();
            return true;
        case app_cmd::kInputSell:
            OnFutInputSellClaim();
            return true;
        case app_cmd::kDeleteClaim:
            OnFutDeleteClaim();
            return true;
        case app_cmd::kUpdateClaim:
            OnFutUpdateClaim();
            return true;
        case app_cmd::kInputLast:
            OnFutInputLastClaim();
            return true;
        case app_cmd::kInputAll:
            OnInputAllClaim();
            return true;
        case app_cmd::kScreenSaver:
            OnScreenSaver();
            return true;
        case app_cmd::kReport:
            OnCurrentReport();
            return true;
        case app_cmd::kOptReport:
            // In a terminal of another kind the command is not run here; it goes on past the
            // switch and the views to the frame, which may decline it. The same holds for
            // kRecalcCS.
            if (Terminal().kind != ext::terminal_kind::options) break;
            OnCurrentReport();
            return true;
        case app_cmd::kRecalcCS:
            if (Terminal().kind != ext::terminal_kind::options) break;
            OnRecalcCS();
            return true;
        default:
            break;
    }
    const std::map<int, void (CMainFrame::*)()> views = {
        {app_cmd::kDeals, &CMainFrame::OpenDealsView},
        {app_cmd::kOwnDeals, &CMainFrame::OpenOwnDealsView},
        {app_cmd::kRepoDeals, &CMainFrame::OpenRepoDealsView},
        {app_cmd::kOwnRepoDeals, &CMainFrame::OpenOwnRepoDealsView},
        {app_cmd::kMoney, &CMainFrame::OpenMoneyView},
        {app_cmd::kFutCommon, &CMainFrame::OpenFutCommonView},
        {app_cmd::kMarketMaker, &CMainFrame::OpenMarketMakerView},
        {app_cmd::kIndices, &CMainFrame::OpenIndicesView},
        {app_cmd::kUpdateWindow, &CMainFrame::OpenUpdateView},
    };
    const auto it = views.find(id);
    // Without a frame, an id that is unknown here comes back as not handled.
    if (it == views.end()) return frame && frame->OnFrameCommand(id);
    // A view command counts as handled even when there is no frame to open the view in.
    if (frame) (frame->*(it->second))();
    return true;
}

void CAppCommands::OnWindowCascade() {
    WaitCursor cursor;
    if (g_pMainFrame) g_pMainFrame->CascadePanes();
}

void CAppCommands::OnWindowTileHorz() {
    WaitCursor cursor;
    if (g_pMainFrame) g_pMainFrame->TileHorizontally();
}

void CAppCommands::OnWindowTileVert() {
    WaitCursor cursor;
    if (g_pMainFrame) g_pMainFrame->TileVertically();
}

// The result is a counted reference: a caller that passes the plain pointer on must keep it for
// the length of the call. It is empty without an instrument store.
ext::ref_ptr<FutSessContentsRecord> CAppCommands::Instrument(int32_t isin_id) {
    if (!m_ctx.instruments) return {};
    return m_ctx.instruments->GetInstrument(isin_id);
}

// The text goes to the status bar, so the user is not stopped by a message box; the beep depends
// on the user's option.
void CAppCommands::ShowStatusError(uint32_t string_id) {
    if (m_ctx.settings && m_ctx.settings->OptionBeepAnyError) QApplication::beep();
    if (g_pMainFrame) g_pMainFrame->SetStatusText(LoadResString(string_id));
}

// Opens an order-entry dialog for the current instrument. Direction 1 is a buy and 2 a sell, as in
// the stored placements.
void CAppCommands::InputClaim(int32_t direction) {
    const bool many = m_ctx.settings && m_ctx.settings->OptionManyInput;
    // Unless the option allows many, one open dialog per direction is the limit; an open buy
    // dialog does not block a new sell dialog.
    if (!many && OrderDialogCounter(direction) > 0) {
        ShowStatusError(1050);
        return;
    }
    const auto instrument = Instrument(g_nCurrentIsinId);
    // With no current instrument the flags are 0: the dialog still opens, with the ordinary
    // default client code and as a single-leg order.
    const uint32_t signs = instrument ? instrument->signs : 0;
    // Bit 0x04 chooses the default client code and bit 0x100 marks a multi-leg instrument. Flags
    // of 0x104 therefore take the first code and open a multi-leg dialog. The globals are set
    // before the dialog is constructed.
    g_strOrderClientCode = (signs & 0x04) ? CInvestorDlg::GetDefaultVqnStandardInvestorCode()
                                          : CInvestorDlg::GetDefaultInvestorCode();
    g_nOrderTypePreset = 0;
    // Made on the heap because show() returns at once and the dialog outlives this call.
    auto* dialog = new CInputClaimDlg(direction, 1, nullptr, 0, (signs & 0x100) != 0, -1);
    dialog->show();
}

// Opens a dialog filled from the last order. Unlike InputClaim it does not check how many dialogs
// are open.
void CAppCommands::OnFutInputLastClaim() {
    // A copy, so that the values used below stay the same if the global changes while the dialog
    // is being made.
    const LastOrderParams last = g_LastOrderParams;
    // Direction 0 means that there is no order to clone.
    if (last.direction == 0) {
        ShowStatusError(1055);
        return;
    }
    const int32_t previous = g_nCurrentIsinId;
    try {
        RestoreLastOrder(last);
        // The dialog is made with the order's instrument as the current one, which may differ from
        // the one the user is working with.
        g_nCurrentIsinId = last.isin_id;
        CMyFormView* parent = GetFutShareWindowById(last.isin_id);
        const bool multileg = g_LastOrder.multileg != 0;
        auto* dialog = new CInputClaimDlg(last.direction, 1, parent, 0, multileg, -1);
        dialog->show();
    } catch (...) {
        ProtocolMessageBox("CTradeApp::OnFutInputLastClaim(). Exception");
    }
    // Placed after the catch so that the user's instrument comes back on failure too.
    g_nCurrentIsinId = previous;
}

void CAppCommands::SendToCurrentWindow(uint32_t command, const char* what) {
    try {
        // If the instrument's window is not open, it is opened first and then gets the command.
        // With no current instrument, or one that may not have a window, nothing is sent.
        if (CMyFormView* view = GetFutShareWindowById(g_nCurrentIsinId))
            QorControls::SendMessage(view, WM_COMMAND, command, 0);
    } catch (...) {
        ProtocolMessageBox(what);
    }
}

void CAppCommands::OnFutDeleteClaim() {
    SendToCurrentWindow(CMyFormView::kCancelOrder, "CTradeApp::OnFutDeleteClaim(). Exception");
}

void CAppCommands::OnFutUpdateClaim() {
    SendToCurrentWindow(CMyFormView::kAmendOrder, "CTradeApp::OnFutUpdateClaim(). Exception");
}

// Presses the Enter button of each open order-entry dialog that it recognises by type and by
// caption.
void CAppCommands::OnInputAllClaim() {
    WaitCursor cursor;
    try {
        const QString buy = QString::fromStdString(OrderCaption(10));
        const QString sell = QString::fromStdString(OrderCaption(11));
        // Only this program's own order-entry dialogs are pressed: another
        // window whose caption merely looks like one is left alone.
        std::vector<QPointer<CInputClaimDlg>> ready;
        int seen = 0;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // The limit counts top-level windows of every kind, not just order-entry dialogs;
            // those beyond it are not looked at.
            if (++seen > kMaxTopLevels) break;
            auto* dialog = qobject_cast<CInputClaimDlg*>(window);
            if (!dialog) continue;
            // Only the first 255 characters of the title are compared.
            const QString caption = dialog->windowTitle().left(255);
            // QString::contains is true for an empty string, so without the emptiness checks a
            // missing caption would match every order-entry dialog.
            if ((!buy.isEmpty() && caption.contains(buy)) ||
                (!sell.isEmpty() && caption.contains(sell)))
                ready.emplace_back(dialog);
        }
        // A press may close its dialog, so the list is made first.
        for (const auto& dialog : ready)
            if (dialog)
                QorControls::SendMessage(dialog, WM_COMMAND, CInputClaimDlg::kEnterButton, 0);
    } catch (...) {
        ProtocolMessageBox("CTradeApp::OnInputAllClaim(). CException");
    }
}

void CAppCommands::OnScreenSaver() {
    try {
        // A missing starter is reported in the same way as a program that could not be started.
        const int rc = m_starter ? m_starter(kScreenSaverPath, {"activate"}) : ENOSYS;
        // Only a failure to start shows up here; how the program ends later is not looked at.
        if (rc != 0) {
            const std::string text = LoadResString(2021) + "xdg-screensaver";
            ProtocolMessageBox(1, text.c_str(), MB_OK | MB_ICONERROR);
        }
    } catch (...) {
        ProtocolMessageBox("CTradeApp::OnScreenSaver(). Exception");
    }
}

void CAppCommands::OnCurrentReport() {
    try {
        // The dialog has the frame as its parent but is deleted here as soon as exec() returns.
        // The options terminal's report command comes here too and opens the same window id.
        std::unique_ptr<QDialog> report(CreateFrameWindow(app_cmd::kReport, g_pMainFrame));
        if (report) report->exec();
    } catch (...) {
        ProtocolMessageBox("CTradeApp::OnCurrentReport(). Exception");
    }
}

void CAppCommands::OnRecalcCS() {
    try {
        // Modal like the report, but made without a parent window.
        std::unique_ptr<QDialog> dialog(CreateFrameWindow(app_cmd::kRecalcCS, nullptr));
        if (dialog) dialog->exec();
    } catch (...) {
        ProtocolMessageBox("CTradeApp::OnRecalcCS(). Exception");
    }
}

void CAppCommands::OnRefreshFutCommon() {
    if (m_ctx.common_doc) m_ctx.common_doc->UpdateAllViews();
}

// The code "ABC" on desk 2 gives "MyFormViewKey#ABC#2". The same instrument has a different key on
// each desk, and OpenInstrumentWindow relies on that when it closes windows.
std::string CAppCommands::ViewKey(const std::string& code, int32_t desk_number) {
    char key[128];
    // snprintf keeps at most 127 characters and always ends the text with a zero.
    std::snprintf(key, sizeof key, "MyFormViewKey#%s#%d", code.c_str(), desk_number);
    return key;
}

// The map may still hold entries whose window has been closed; they are left out here and removed
// only when a window for that instrument is asked for again.
std::map<int32_t, CMyFormView*> CAppCommands::Windows() const {
    std::map<int32_t, CMyFormView*> living;
    for (const auto& [id, view] : m_windows)
        if (view) living.emplace(id, view.data());
    return living;
}

// Brings the instrument's window to the front on the current desk, making it if there is none.
// Null means that the instrument is missing or may not have a window now, that there is no frame,
// or that an exception was caught, so callers must check the result.
CMyFormView* CAppCommands::GetFutShareWindow(const FutSessContentsRecord* instrument) {
    try {
        if (!instrument) return nullptr;
        const uint32_t signs = instrument->signs;
        if (!(signs & 0x10)) return nullptr;
        // The running session decides which flag is needed besides 0x10. Flags of 0x50 pass while
        // g_bSessionSwitch is false, since 0x40 is set, and are refused while it is true, since
        // 0x01 is not.
        if (!(signs & (g_bSessionSwitch.load() ? 0x01u : 0x40u))) return nullptr;
        CMainFrame* frame = g_pMainFrame;
        if (!frame) return nullptr;

        const int32_t id = instrument->isin_id;
        if (const auto it = m_windows.find(id); it != m_windows.end()) {
            if (CMyFormView* view = it->second.data()) {
                // The key given when the window was made is used, with the desk number of that
                // time. A key built for today's desk could differ and would not name this pane.
                const std::string key = view->GetViewKey();
                frame->ActivateView(key);
                frame->SetPaneOnCurrentDesk(key);
                return view;
            }
            // Its window was closed: a new one is made.
            m_windows.erase(it);
        }

        SetIsinToOpen(id);
        auto* view = new CMyFormView(id);
        view->setParent(frame);
        view->setProperty("windowId", kViewId);
        // Entered before the document is attached and the first update runs, so that a request for
        // the same instrument made from there finds this view instead of making a second one.
        m_windows[id] = view;
        // Without a trade document the window is still made, but it has no document and no stored
        // sort order or columns.
        if (m_ctx.trade_doc) view->AttachDocument(m_ctx.trade_doc);

        const std::string key = ViewKey(instrument->short_isin, frame->CurrentDeskNumber());
        view->SetViewKey(key);
        if (m_ctx.trade_doc) {
            // A sort order of 0 means that none is stored, and the view keeps its own.
            if (const int32_t sort = m_ctx.trade_doc->GetViewSort(key)) view->SetSortOrder(sort);
            if (const auto* columns = m_ctx.trade_doc->GetViewColumns(key))
                view->SetColumns(columns->first, columns->second);
        }
        // Sent after the key, the sort order and the columns are in place, so that the first
        // update already works with them.
        QorControls::SendMessage(view, WM_INITIALUPDATE, 0, 0);

        // At the left edge of the free area, its bottom on the area's bottom.
        const QRect area = frame->GetFreeClientRect();
        // The free area is in the frame's coordinates, while the geometry below is worked out in
        // screen coordinates.
        const QPoint top_left = frame->mapToGlobal(area.topLeft());
        const QPoint bottom_right = frame->mapToGlobal(area.bottomRight());
        int width = 0, height = 0;
        CalcMyFormWindowSize(width, height);
        // With the area's bottom at 900 and a height of 300, the window's top is at 600.
        view->setGeometry(top_left.x(), bottom_right.y() - height, width, height);

        frame->AddView(key, view, instrument->short_isin);
        frame->SetPaneOnCurrentDesk(key);
        return view;
    } catch (...) {
        ProtocolMessageBox("CTradeApp::GetFutShareWindow(). Exception");
        return nullptr;
    }
}

// The local reference keeps the record alive while the window is made from the plain pointer. An
// unknown id gives null.
CMyFormView* CAppCommands::GetFutShareWindowById(int32_t isin_id) {
    const auto instrument = Instrument(isin_id);
    return GetFutShareWindow(instrument.get());
}

CMyFormView* CAppCommands::GetFutShareWindowByIsin(const std::string& code) {
    if (!m_ctx.instruments) return nullptr;
    const auto instrument = m_ctx.instruments->FindInstrumentByCode(code);
    return GetFutShareWindow(instrument.get());
}

void CAppCommands::SetCurrentIsin(int32_t isin_id) {
    try {
        // The instrument becomes current before its window is looked for, and stays so even if no
        // window may be opened for it.
        g_nCurrentIsinId = isin_id;
        const auto instrument = Instrument(isin_id);
        GetFutShareWindow(instrument.get());
        if (m_ctx.settings && m_ctx.settings->OptionSynchronizeDeal && m_ctx.poster) {
            const bool multileg = instrument && (instrument->signs & 0x100) != 0;
            // A multi-leg instrument is announced to the multi-leg deals view; any other,
            // including an unknown one, goes to the ordinary deals view.
            const ui_target view = multileg ? ui_target::repo_deals_view : ui_target::deals_view;
            if (m_ctx.poster->Exists(view))
                m_ctx.poster->Post(view, kWmSynchronizeDeal, static_cast<uint32_t>(isin_id), 0);
        }
    } catch (...) {
        ProtocolMessageBox("CTradeApp::SetCurrentIsin(). Exception");
    }
}

// Makes the instrument current and, with the one-window option on, closes the other instruments'
// windows that were made on this desk.
void CAppCommands::OpenInstrumentWindow(const FutSessContentsRecord* instrument) {
    if (!instrument) return;
    WaitCursor cursor;
    SetCurrentIsin(instrument->isin_id);
    CMainFrame* frame = g_pMainFrame;
    if (!frame || !m_ctx.settings || !m_ctx.settings->OptionOneIsinWindow) return;
    const int32_t desk = frame->CurrentDeskNumber();
    // The keys are collected first, so that the window map is not being walked while the frame
    // closes views.
    std::vector<std::string> keys;
    for (const auto& [id, view] : m_windows) {
        if (id == instrument->isin_id || !view) continue;
        // The key needs the instrument's short code, so a window whose instrument is no longer in
        // the store is left open.
        const auto other = Instrument(id);
        if (other) keys.push_back(ViewKey(other->short_isin, desk));
    }
    // Only the windows made on this desk carry its number in their key.
    for (const std::string& key : keys) frame->CloseView(key);
}

void CAppCommands::OpenInstrumentWindowByCode(const std::string& code) {
    if (!m_ctx.instruments) return;
    const auto instrument = m_ctx.instruments->FindInstrumentByCode(code);
    // A record with the id 0 is ignored, since 0 stands for no current instrument.
    if (instrument && instrument->isin_id != 0) OpenInstrumentWindow(instrument.get());
}

void CAppCommands::RestoreWorkplace(WindowPlacement& out, const std::string& path) {
    // A length of 0 tells the caller that there is no saved main window position; it stays 0
    // unless one is found below.
    out.length = 0;
    try {
        if (!m_ctx.workplace || !m_ctx.workplace->OpenWorkplace(path)) return;
        const CWorkplaceDoc* doc = m_ctx.workplace->GetWorkplaceDoc();
        if (!doc) return;
        if (const auto* main = doc->LookupAs<CFrameProp>(g_strMainWindowPosition))
            out = main->ToPlacement();
        // Placements 1 and 2 belong to the buy and sell dialogs; one that is not in the workplace
        // is left as it was.
        if (const auto* buy = doc->LookupAs<CFrameProp>("BuySellPlacement"))
            CInputClaimDlg::Placement(1) = buy->ToPlacement();
        if (const auto* sell = doc->LookupAs<CFrameProp>("ClaimSellPlacement"))
            CInputClaimDlg::Placement(2) = sell->ToPlacement();
        if (const auto* share = doc->LookupAs<CCurrentShare>("CurrentShare")) {
            if (m_ctx.instruments)
                g_nCurrentIsinId = m_ctx.instruments->FindInstrumentByCode(share->code)->isin_id;
        }
    } catch (...) {
        // The current instrument and the main window position are reset, but dialog placements
        // restored before the exception are kept.
        g_nCurrentIsinId = 0;
        out.length = 0;
        ProtocolMessageBox("CTradeApp::RestoreWorkplace(). Exception");
    }
}

// The documents update their views directly, while the two deals views get a posted message and
// refresh later. Documents that do not exist are skipped.
void CAppCommands::RefreshAllWindow() {
    try {
        if (m_ctx.trade_doc) m_ctx.trade_doc->UpdateAllViews(nullptr);
        for (CAppDocument* doc : {m_ctx.common_doc, m_ctx.mm_doc, m_ctx.orders_log_doc})
            if (doc) doc->UpdateAllViews();
        if (m_ctx.poster) {
            for (const ui_target view : {ui_target::deals_view, ui_target::own_deals_view})
                if (m_ctx.poster->Exists(view)) m_ctx.poster->Post(view, kWmRefreshView, 0, 0);
        }
    } catch (...) {
        ProtocolMessageBox("CTradeApp::RefreshAllWindow(). Exception");
    }
}

// The order matters: the windows let go of the trade document first, then the other registered
// users, and only then are the pointers here cleared. Closed windows are skipped.
void CAppCommands::DetachWindows() {
    for (const auto& [id, view] : m_windows)
        if (view) view->AttachDocument(nullptr);
    for (const auto& detach : m_also_detach)
        if (detach) detach();
    // With the pointers null, a window made later gets no document, and RefreshAllWindow passes
    // the documents over.
    m_ctx.trade_doc = nullptr;
    m_ctx.common_doc = m_ctx.mm_doc = m_ctx.orders_log_doc = nullptr;
}
