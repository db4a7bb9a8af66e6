/*
 * Turns the shared main frame into the options terminal's, with its own commands, menu, tool bar,
 * first windows and order entry. MakeVirezaFrame builds the command context and creates
 * CVirezaFrame, which sets itself as the main frame's variant; it then fills the global contexts
 * and hooks for positions, order entry, firm choice and other dialogs. A command from the frame's
 * own table goes to OnCommand first and on to the main frame when that returns false. The main
 * frame must exist beforehand, and the stores must outlive the hooks, since several closures hold
 * bare pointers to them.
 */
#include "vireza_frame.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <cstdio>
#include <exception>
#include <map>

#include "../entry/opt_input_claim_dlg.h"
#include "../instruments/opt_form_view.h"
#include "app_commands.h"
#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/settings_io.h"
#include "base/stores/fut_info_store.h"
#include "contracts/opt_common_app_doc.h"
#include "contractspec/contract_dlg.h"
#include "contractspec/opt_contract_dlg.h"
#include "controls/qor_tool_bar.h"
#include "entry/input_claim_dlg.h"
#include "ext/errors.h"
#include "ext/row.h"
#include "ext/scoped_lock.h"
#include "firm/diler_choice.h"
#include "firm/firm_views.h"
#include "firm/opt_firm.h"
#include "gui/app_listeners.h"
#include "gui/busy_wait.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"
#include "ini/ini_file.h"
#include "ini/ini_text.h"
#include "mainframe/frame_commands.h"
#include "mainframe/menu_shape.h"
#include "offsystem/opt_no_system.h"
#include "positions/opt_pos_view.h"
#include "prohibitions/opt_prohibitions.h"
#include "settings/options_connect.h"
#include "settings/options_dialog.h"
#include "vireza/opt_deal_views.h"
#include "vireza/opt_frame.h"
#include "vireza/opt_tables_page.h"
#include "vireza/opt_transactions.h"

namespace {

namespace fr = vireza::frame;

// The order-entry defaults of the current firm; the positions window.
constexpr int kOrderEntryDefaults = 385;
// The options dialog (the futures frame's 338).
constexpr int kOptionsDialog = 1715;
// Saving the current configuration (the futures frame's 397; its 377 is
// the off-system multileg orders window, which this terminal has not).
constexpr int kSaveConfig = 377;
constexpr int kPositions = 328;
// The orders log and the window of all own orders (Ctrl+1).
constexpr int kOrdersLog = 345;
constexpr int kOwnOrders = 337;
// The futures frame's dialogs under the options menu's ids: the contract
// card of the current option, the firm choice and the firm's rights, the
// trading periods, the client filter, the client list, the prohibitions.
constexpr int kContractCard = 322, kFirmChoice = 324, kFirmRights = 325, kKwant = 329;
constexpr int kInvestorFilter = 335, kInvestorChange = 386, kProhibitions = 346;

// One row of kFrameCommands. The constructor turns it into an action definition, with the text
// resolved by OptMenuText; an empty key means no shortcut.
struct FrameCommandDef {
    int id;
    QKeySequence key;
    const char* text;  // when the resource table has no text
};

// The frame's own commands in the options menu: delete-all, re-query, and
// those the options terminal shares with the futures frame (exit, help,
// the support package, the mail to support, the diagnostic program).
const FrameCommandDef kFrameCommands[] = {
    {fr::kDelSell, {}, "Cancel all &Sell orders"},
    {fr::kDelBuy, {}, "Cancel all &Buy orders"},
    {fr::kDelAll, QKeySequence(Qt::CTRL | Qt::Key_F8), "Cancel ALL active orders"},
    {fr::kRequery, {}, "Re&query all data ..."},
    {kOrderEntryDefaults, {}, "Order entry defaults ..."},
    {kOptionsDialog, {}, "&Options ..."},
    {kSaveConfig, {}, "Save current configuration"},
    {kPositions, {}, "&Positions ..."},
    {kOrdersLog, {}, "Orders &log ..."},
    {kOwnOrders, QKeySequence(Qt::CTRL | Qt::Key_1), "All own &orders window"},
    {kContractCard, {}, "Contract &specifications ..."},
    {kFirmChoice, {}, "&Firm choice ..."},
    {kFirmRights, {}, "&Firm's rights ..."},
    {kKwant, {}, "&Trading periods ..."},
    {kInvestorFilter, {}, "Client list fi&lter ..."},
    {kInvestorChange, {}, "C&lient list ..."},
    {kProhibitions, {}, "&Prohibitions ..."},
    {fr::kNoSystemDeals, {}, "Off-system deals"},
    {fr::kNoSystemOrders, {}, "Off-system orders"},
    {frame_cmd::kExit, {}, "E&xit"},
    {frame_cmd::kHelpIndex, {}, "&Help"},
    {frame_cmd::kPrepareProtocol, {}, "Prepare the protocol"},
    {frame_cmd::kMailToSupport, {}, "Mail to support"},
    {frame_cmd::kDiagnosticUtility, {}, "Diagnostic utility"},
};

MenuEntry Cmd(int id) {
    return {MenuEntry::command, id, {}};
}
MenuEntry Sep() {
    return {MenuEntry::separator, 0, {}};
}
// The entry carries no title and its id stays 0. An empty item list is allowed: HideEmptyPopups
// hides the resulting pop-up.
MenuEntry Popup(std::vector<MenuEntry> items) {
    return {MenuEntry::popup, 0, std::move(items)};
}

// Hides the pop-ups left without a command; true when one of `actions` is
// a visible command or pop-up.
bool HideEmptyPopups(const QList<QAction*>& actions) {
    bool any = false;
    for (QAction* action : actions) {
        if (QMenu* popup = action->menu()) {
            // The recursion settles a nested pop-up before its parent counts it. A pop-up with
            // nothing but separators gives false and is hidden, while one visible command deep
            // inside keeps all the pop-ups above it visible.
            const bool keep = HideEmptyPopups(popup->actions());
            action->setVisible(keep);
            any = any || keep;
        } else if (!action->isSeparator() && action->isVisible()) {
            any = true;
        }
    }
    return any;
}

}  // namespace

CVirezaFrame::CVirezaFrame(CMainFrame& frame, COptAppContext context)
    : QObject(nullptr), m_frame(frame) {
    // OrderEntryCommand is only the default: a caller that has filled the field keeps its own
    // handler.
    if (!context.order_entry) context.order_entry = OrderEntryCommand;
    // OnCommand calls whatever these two members hold at that moment. With an empty one the
    // command does nothing but still counts as handled.
    delete_all = [this](int command) { return DeleteAll(command); };
    requery = [this] { return Requery(); };
    // The context is moved away here, so nothing below may read it.
    m_commands = std::make_unique<COptAppCommands>(std::move(context));
    m_commands->ConnectFrameInstruments(frame.Context());
    frame.Context().variant = this;
    frame.ReSetButtons(true);
    std::vector<CommandActionDef> commands;
    for (const FrameCommandDef& def : kFrameCommands)
        commands.push_back({def.id, def.key, OptMenuText(def.id, def.text)});
    // Exit, help and the support commands have no case in OnCommand, so they take the second way,
    // to the main frame.
    m_frame_actions = MakeCommandActions(&frame, this, commands, [this](int id) {
        if (!OnCommand(m_frame, id)) m_frame.OnFrameCommand(id);
    });
    // The command table's actions; the menu and the tool bar are built again
    // with the options terminal's structure, table and rules.
    m_commands->CreateActions(&frame);
    // Comes after both sets of actions are made, because Action looks them up in m_commands and
    // m_frame_actions.
    frame.SetCommandActions([this](int id) { return Action(id); });
}

CVirezaFrame::~CVirezaFrame() {
    // The order entry's context points into this frame and its commands.
    vireza::SetOptEntryContext({});
}

QAction* CVirezaFrame::Action(int id) const {
    // The command table wins when both sets know an id; an id known to neither gives null.
    if (QAction* action = m_commands->Action(id)) return action;
    const auto it = m_frame_actions.find(id);
    return it == m_frame_actions.end() ? nullptr : it->second;
}

std::vector<uint32_t> CVirezaFrame::ToolBarButtons(uint32_t user_rights) const {
    return fr::ToolBarButtons(user_rights);
}

const std::vector<MenuEntry>& CVirezaFrame::MenuStructure() const {
    using namespace opt_cmd;
    // Built once, on the first call, and shared by reference afterwards. The order of the pop-ups
    // is binding: one inserted in between would shift the titles of those after it.
    static const std::vector<MenuEntry> menu = {
        Popup({Cmd(kInputSell), Cmd(kInputBuy), Cmd(kUpdateClaim), Cmd(kDeleteClaim),
               Cmd(kInputLast), Cmd(kInputAll), Sep(), Cmd(fr::kDelSell), Cmd(fr::kDelBuy),
               Cmd(fr::kDelAll), Sep(), Cmd(frame_cmd::kExit)}),
        Popup({Cmd(kDeals), Cmd(kOwnDeals), Cmd(kMoney), Cmd(kOptCommon), Cmd(kPositions),
               Cmd(kOptionBoard), Cmd(kContractCard), Sep(), Cmd(kOrdersLog), Cmd(kOwnOrders),
               Sep(), Cmd(kMarketMaker)}),
        Popup({Cmd(kUpdateWindow), Cmd(kReport), Cmd(kScreenSaver)}),
        // The pop-ups' titles are the menu table's by position: the service
        // pop-up holds the (here empty, so hidden) limits pop-up.
        Popup({Cmd(fr::kRequery), Popup({}), Sep(), Cmd(kFirmChoice), Cmd(kFirmRights), Cmd(kKwant),
               Cmd(kInvestorFilter), Cmd(kInvestorChange), Cmd(kProhibitions), Sep(),
               Cmd(kExpRules), Cmd(kExpPrices), Sep(), Cmd(kOrderEntryDefaults),
               Cmd(kOptionsDialog), Cmd(kSaveConfig)}),
        Popup({Cmd(kCascade), Cmd(kTileHorz), Cmd(kTileVert)}),
        Popup({Cmd(frame_cmd::kHelpIndex), Sep(), Cmd(frame_cmd::kPrepareProtocol),
               Cmd(frame_cmd::kMailToSupport), Cmd(frame_cmd::kDiagnosticUtility), Sep(),
               Cmd(kAbout)}),
    };
    return menu;
}

// A picture belongs to a command by its place in the list, so leaving out or moving one entry
// gives wrong pictures to the entries behind it. The eighth entry, 337, is kOwnOrders.
const std::vector<int>* CVirezaFrame::MenuIconCommands() const {
    // The bitmap's pictures in order: sell, buy, change, delete, deals,
    // account, instruments, own orders, positions, report, the two tilings,
    // cascade, the options dialog.
    static const std::vector<int> icons = {
        opt_cmd::kInputSell, opt_cmd::kInputBuy, opt_cmd::kUpdateClaim, opt_cmd::kDeleteClaim,
        opt_cmd::kDeals,     opt_cmd::kMoney,    opt_cmd::kOptCommon,   337,
        kPositions,          opt_cmd::kReport,   opt_cmd::kTileHorz,    opt_cmd::kTileVert,
        opt_cmd::kCascade,   kOptionsDialog};
    return &icons;
}

// Collects what is known of the user, lets ResetMenuPlan decide what to take away, then applies
// that plan to the menu and the tool bar. The decision and its carrying out stay apart: rules on
// rights belong in the plan, not here.
void CVirezaFrame::ShapeMenu(CMainFrame& frame, QMenuBar* bar) {
    const CMainFrameContext& ctx = frame.Context();
    fr::MenuUser user;
    user.firm_count = ctx.firm_count;
    user.user_flags = ctx.user_rights;
    user.client_login = ctx.client_login;
    user.user_text = ctx.user_exchange_code;
    // The row counters are optional; a missing one counts as 0 rows.
    user.dealer_rows = ctx.dealer_rows ? ctx.dealer_rows() : 0;
    user.rf_rows = ctx.rf_rows ? ctx.rf_rows() : 0;
    const fr::MenuPlan plan = fr::ResetMenuPlan(user);
    try {
        // The look-up comes first because the plan may name commands that this menu does not hold.
        // An exception ends the menu part with a message, but the tool bar is still shaped below.
        for (int id : plan.removed)
            if (FindMenuCommand(bar, id)) RemoveMenuCommand(bar, id);
        if (plan.remove_order_popup_separators) RemoveFirstPopupSeparators(bar);
    } catch (const std::exception&) {
        ProtocolMessageBox("CMainFrame::ResetMenu(). SAVE_REMOVE_MENU(). CException");
    }
    // These buttons are named by command id and need the tool bar to turn the id into an index.
    // The hidden_positions further down are indexes already.
    if (auto* bar_ctl = frame.ToolBar()) {
        for (int id : plan.hidden_buttons)
            frame.HideToolButton(bar_ctl->CommandToIndex(static_cast<uint32_t>(id)));
    }
    for (int index : plan.hidden_positions) frame.HideToolButton(index);
    // Has to come last: the removals above can leave a pop-up with no command, and it would
    // otherwise stay in the bar with nothing to choose.
    HideEmptyPopups(bar->actions());
}

// The result tells whether the id was taken here, not whether the work succeeded. DeleteAll and
// Requery return a bool of their own, which is dropped. False leaves the id to the caller, which
// hands it to the main frame.
bool CVirezaFrame::OnCommand(CMainFrame&, int id) {
    switch (id) {
        case fr::kDelSell:
        case fr::kDelBuy:
        case fr::kDelAll:
            if (delete_all) delete_all(id);
            return true;
        case fr::kRequery:
            if (requery) requery();
            return true;
        case kOrderEntryDefaults:
            vireza::OnOptInvestorDefaults(&m_frame);
            return true;
        case kOptionsDialog:
            RunOptions();
            return true;
        case kSaveConfig:
            m_frame.OnSaveConfig();
            return true;
        case kPositions:
            m_frame.OpenPosView();
            return true;
        case kContractCard:
            // The option card (every window's contract command opens it).
            ShowContractSpecification(g_nCurrentIsinId, &m_frame);
            return true;
        case kFirmChoice:
        case kFirmRights:
        case kKwant:
        case kInvestorFilter:
        case kInvestorChange:
        case kProhibitions: {
            // Only the ids differ between the two frames, so each is translated and RunModalDialog
            // gets the futures one. The map must have a pair for each case label above, since at()
            // throws on an id it does not hold.
            static const std::map<int, int> futures_ids = {
                {kFirmChoice, frame_cmd::kFirmChoice},
                {kFirmRights, frame_cmd::kFirmRights},
                {kKwant, frame_cmd::kKwant},
                {kInvestorFilter, frame_cmd::kInvestorFilter},
                {kInvestorChange, frame_cmd::kInvestorChange},
                {kProhibitions, frame_cmd::kProhibitions}};
            m_frame.RunModalDialog(futures_ids.at(id));
            return true;
        }
        case kOrdersLog:
            // The futures frame's 345 refreshes its windows.
            m_frame.OnOrdersLog();
            return true;
        case kOwnOrders:
            m_frame.OnOwnOrders();
            return true;
        case fr::kNoSystemOrders:
        case fr::kNoSystemDeals:
            // The frame's off-system windows are the options dialogs (the
            // futures ones are registered after this frame is made).
            vireza::RegisterOptNoSystemDialogs();
            m_frame.OnFrameCommand(id == fr::kNoSystemOrders ? frame_cmd::kNoSystemOrders
                                                             : frame_cmd::kNoSystemDeals);
            return true;
        case opt_cmd::kInputAll:
        case opt_cmd::kOptionBoard:
        case opt_cmd::kMarketMaker:
            // The futures frame's 305, 340 and 347 are other commands (or
            // none): the windows' keys reach these through the frame.
            return m_commands->OnCommand(id);
        default:
            return false;
    }
}

// Returns true whatever the key is, even when ViewByKey finds no view for it and nothing is
// opened.
bool CVirezaFrame::OpenView(CMainFrame& frame, const std::string& key) {
    OpenOptView(frame, fr::ViewByKey(key));
    return true;
}

bool CVirezaFrame::OnFirstStart(CMainFrame& frame) {
    // The views are opened in the order of the list, without an instrument; of the cases in
    // OpenOptView only order_book reads one.
    for (const fr::View view : fr::FirstStartViews()) OpenOptView(frame, {view, {}});
    return true;
}

// Common end of OpenView and OnFirstStart. The option board and the market maker go through the
// options commands, the order book through the context's opener, and the other views through the
// main frame's own methods.
void CVirezaFrame::OpenOptView(CMainFrame& frame, const fr::ViewOfKey& view) {
    switch (view.view) {
        case fr::View::own_deals:
            frame.OpenOwnDealsView();
            break;
        case fr::View::deals:
            frame.OpenDealsView();
            break;
        case fr::View::money:
            frame.OpenMoneyView();
            break;
        case fr::View::positions:
            frame.OpenPosView();
            break;
        case fr::View::update:
            frame.OpenUpdateView();
            break;
        case fr::View::traded_contracts:
            // The name is the futures frame's; VirezaDocuments fills the fut_common entry with the
            // options contracts document.
            frame.OpenFutCommonView();
            break;
        case fr::View::option_board:
            m_commands->OnCommand(opt_cmd::kOptionBoard);
            break;
        case fr::View::market_maker:
            m_commands->ShowMarketMakerView();
            break;
        case fr::View::orders_log:
            frame.OnOrdersLog();
            break;
        case fr::View::own_orders:
            frame.OnOwnOrders();
            break;
        case fr::View::order_book:
            // The opener is optional. Without it an order book key is passed over silently.
            if (frame.Context().open_instrument_window)
                frame.Context().open_instrument_window(view.instrument);
            break;
        case fr::View::none:
            break;
    }
}

void CVirezaFrame::RunOptions() {
    // The pages of the options form, with the firms as they are now.
    COptionsContext context = OptionsContext();
    context.form = OptionsForm::options;
    context.firm_count = g_nFirmCount;
    COptionsDialog dialog(context, &m_frame);
    // The result of exec is not looked at: the settings are read back below however the dialog was
    // closed.
    dialog.exec();
    // The order entry keeps its own copy of the section's keys: it takes
    // what the dialog applied.
    try {
        // The settings travel as ini text because ReadOptEntrySettings parses that form, the same
        // as at start-up. If writing or parsing throws, m_entry_settings keeps its former values.
        NS_ZvSysIni::IniText text;
        m_frame.TerminalSettings().WriteToIniText(text);
        m_entry_settings = vireza::ReadOptEntrySettings(text.Serialize());
    } catch (const std::exception&) {
        ProtocolMessageBox("CMainFrame::OnOptions(). CException");
    }
}

// Gathers the context afresh on each call, so a firm or login changed since the last deletion is
// taken into account. Which orders the command covers is left to DeleteAllActiveOrders.
bool CVirezaFrame::DeleteAll(int command) {
    const CMainFrameContext& ctx = m_frame.Context();
    fr::DelAllContext context;
    context.settings = &m_frame.Settings();
    context.firm_code = ctx.firm_code;
    context.login_code = ctx.login_code;
    context.client_login = ctx.client_login;
    context.send = fr::ConnectionDelAllSender(ctx.transaction);
    context.wait = [] { WaitPump(); };
    context.wait_cursor = [this](bool on) {
        if (on)
            m_frame.BeginWaitCursor();
        else
            m_frame.EndWaitCursor();
    };
    return fr::DeleteAllActiveOrders(command, context);
}

// The two callbacks are taken from the main frame's context at the time of the call, so they may
// be set after this object is made.
bool CVirezaFrame::Requery() {
    const CMainFrameContext& ctx = m_frame.Context();
    return fr::RequeryAllData(m_frame.Settings(), ctx.reget_all_data, ctx.refresh_firm_views,
                              [this](bool on) {
                                  if (on)
                                      m_frame.BeginWaitCursor();
                                  else
                                      m_frame.EndWaitCursor();
                              });
}

// Commands 300 to 302: a buy or sell order of the current option, or the
// last order again.
void OrderEntryCommand(int id) {
    try {
        // Repeating the last order does not depend on the current option, so it leaves before the
        // order memory is touched.
        if (id == opt_cmd::kInputLast) {
            vireza::OnOptInputLastClaim();
            return;
        }
        // A zero id means there is no current option and must not wipe the remembered one. With
        // 1234 current the memory becomes 1234; if the current id then drops to 0, the memory
        // still holds 1234.
        if (const int32_t current = g_nCurrentIsinId; current != 0)
            vireza::OrderMemory().current_isin_id = current;
        // The side is 2 for a sell and 1 for a buy. An id other than kInputSell that gets this far
        // counts as a buy.
        vireza::OnOptInputClaim(id == opt_cmd::kInputSell ? 2 : 1);
    } catch (const std::exception&) {
        ProtocolMessageBox("CTradeApp::OnOptInputClaim(). CException");
    }
}

namespace {

// The order-entry settings of the options terminal's ini file.
vireza::OptEntrySettings ReadEntrySettings() {
    // A file without text and a failed read both end in default settings, but only the failure
    // shows a message.
    try {
        NS_ZvSysIni::IniFile file(CTerminalSettings::IniFileOf(ext::terminal_kind::options));
        if (const auto text = file.Read()) return vireza::ReadOptEntrySettings(text->Serialize());
    } catch (const std::exception&) {
        ProtocolMessageBox("CMainFrame::ReadFromIniFile(). CException");
    }
    return {};
}

}  // namespace

// Gives back a function, not a date: the session is read on each call, so the date follows a
// change of session. The listeners are held by bare pointer and must outlive the function; with
// null it returns an empty text.
std::function<std::string()> SessionTradingDate(const CAppListeners* listeners) {
    return [listeners]() -> std::string {
        if (!listeners) return {};
        const CAppListeners::session_row row = listeners->CurrentSession();
        const ZvTIME begin = ext::ReadField(row.data(), futinfo::t::session::begin);
        // A begin time that is not filled in, such as one with year 0, gives an empty text instead
        // of a meaningless date.
        if (begin.year < 1900 || begin.month < 1 || begin.month > 12 || begin.day < 1 ||
            begin.day > 31)
            return {};
        // Month 3 and day 5 print as 03 and 05. With a four-digit year that makes ten characters
        // and the terminator, which fits the 16 bytes.
        char text[16];
        std::snprintf(text, sizeof text, "%04d.%02d.%02d", begin.year, begin.month, begin.day);
        return text;
    };
}

// Fills one OptEntryContext from the frame, the stores and the globals, and installs it in the
// last step. A source that is absent, be it the firms' store, the book levels or the connection,
// leaves its field unset.
void ConnectOptOrderEntry(CVirezaFrame& frame, CZvOptSessContentsDataStream* options,
                          const vireza::OptEntrySettings& settings,
                          std::function<std::string()> trading_date) {
    // The copy into the frame comes first because the context keeps a pointer to it. Pointing at
    // the parameter would not do: MakeVirezaFrame passes a temporary.
    frame.EntrySettings() = settings;
    // The futures commands' context holds the firms' store and the trade
    // document's books (the options document's, in this terminal).
    const OrderEntryContext& base = GetOrderEntryContext();
    vireza::OptEntryContext context;
    context.settings = &frame.EntrySettings();
    context.options = options;
    if (CZvFutInfoDataStream* info = base.fut_info)
        context.firms = [info] {
            std::vector<std::pair<std::string, std::string>> firms;
            // The lock covers the whole walk over the firm map. Code and name are copied into
            // strings, so the result stays usable after the lock is released. Entries with a null
            // row are skipped.
            ext::scoped_lock lock(info->GetLock());
            for (const auto& [code, firm] : info->FirmMap()) {
                if (!firm) continue;
                firms.emplace_back(
                    std::string(ext::ReadField(firm->data(), futinfo::t::diler::client_code)),
                    std::string(ext::ReadField(firm->data(), futinfo::t::diler::name)));
            }
            return firms;
        };
    // The look-up function is copied here, so replacing it later in the base context does not
    // reach the order entry. Its levels become pairs of price and volume, in the same order.
    if (auto levels = base.book_levels)
        context.book_levels = [levels](int32_t isin_id, bool sell_levels) {
            std::vector<std::pair<double, int64_t>> out;
            for (const AggrLevel& level : levels(isin_id, sell_levels))
                out.emplace_back(level.price, level.volume);
            return out;
        };
    // The connection is taken as it is now. If there is none at this point, add_order stays unset,
    // and a connection made later is not picked up by itself.
    if (g_pMainFrame && g_pMainFrame->Context().transaction)
        context.add_order = vireza::MakeOptAddOrderSender(g_pMainFrame->Context().transaction);
    COptAppCommands* commands = &frame.Commands();
    context.instrument_window = [commands](int32_t isin_id) {
        return commands->GetOptShareWindowById(isin_id);
    };
    // Both globals are read when the order entry asks, so a changed name style or dollar rate
    // counts without connecting again.
    context.short_names = [] { return !g_bFullIsin.load(); };
    context.usd_rate = [] { return g_dUsdRate.load(); };
    context.trading_date = std::move(trading_date);
    vireza::SetOptEntryContext(context);
}

void ConnectOptPositions(const CTerminalDocuments::Stores& stores, CZvMQConnection* transaction) {
    vireza::OptPosContext& context = vireza::PosContext();
    // Starting from a fresh context drops what an earlier connection left, including fields that
    // are not set below.
    context = vireza::OptPosContext{};
    context.options = stores.options;
    context.futures = stores.futures;
    context.change_expiration = [transaction](const vireza::ExpirationRequest& r, int32_t& code,
                                              std::string& text) {
        // Throws instead of returning, so that a request without a connection cannot pass for a
        // completed one.
        if (!transaction) throw ext::ZvTransactionError(ext::kTxSystemError, "no connection");
        // A local variable: anything written back to it is dropped, and only code and text reach
        // the caller.
        int32_t in_out = 0;
        vireza::OptChangeExpiration(*transaction, r.firm_code, r.action, in_out, r.client_code,
                                    r.isin, r.amount, code, text, [] { WaitPump(); });
    };
}

// Without a main frame it returns null and installs no hooks. Otherwise the order counts: context
// first, then the frame built from it, then the connections that need the finished frame.
std::unique_ptr<QObject> MakeVirezaFrame(CTradeApp& app, const CTerminalDocuments::Stores& stores) {
    if (!g_pMainFrame) return nullptr;
    COptAppContext context;
    context.base = app.Commands();
    context.settings = &app.Settings();
    context.options = stores.options.get();
    context.poster = app.Poster();
    context.restart = [] { PostThreadMessageToApp(WM_APP_RESTART); };
    // The option board, whose double click opens an option's window.
    auto commands = std::make_shared<QPointer<COptAppCommands>>();
    // The commands object is created only together with the frame, so the closures share a
    // QPointer that is still empty here and is filled once the frame exists. While it is empty,
    // and again after the commands object is gone, a double click does nothing. The document is
    // looked up at the time of the call, not captured.
    context.option_board = [stores, commands] {
        COptCommonAppDocument* doc = COptCommonAppDocument::Current();
        if (!doc) return;
        doc->NewOptPaneView(stores.options, stores.futures, [commands](int32_t isin_id) {
            if (*commands) (*commands)->GetOptShareWindowByIsinId(isin_id);
        });
    };
    // This closure holds a bare pointer, unlike the board's, which has its own copy of stores.
    CZvOptSessContentsDataStream* options = stores.options.get();
    context.make_window = [options](const OptSessContentsRecord& option, const std::string& key) {
        return vireza::MakeOptFormWindow(option, key, options);
    };
    // The context is moved into the frame, so its fields must be filled before this line.
    auto frame = std::make_unique<CVirezaFrame>(*g_pMainFrame, std::move(context));
    ConnectOptPositions(stores, g_pMainFrame->Context().transaction);
    *commands = &frame->Commands();
    // A double click in the option contracts list opens the option's window.
    COptCommonAppDocument::SetInstrumentOpener([commands](const std::string& code) {
        if (*commands) (*commands)->GetOptShareWindowByCode(code);
    });
    ConnectOptOrderEntry(*frame, stores.options.get(), ReadEntrySettings(),
                         SessionTradingDate(app.Listeners()));
    // Every window's contract card is the option card.
    VariantContractCard() = [](int32_t isin_id, QWidget* parent) {
        vireza::ShowOptContractSpecification(isin_id, parent);
    };
    // The options dialog's Tables page is the options terminal's.
    VariantTablesPage() = [](const COptionsContext& context) { return MakeOptTablesPage(context); };
    vireza::UseOptDealForms(stores.options);
    // The firm choice in its options form, over this program's windows.
    VariantFirmDialogs() = [commands](DilerChoiceSources& sources, FirmChangeViews& views) {
        // Both members are functions, so the firm choice gets the document and windows open when
        // it asks, not those open now. Once the commands object is gone, the window list is empty.
        vireza::OptFirmWindows windows;
        windows.contracts = [] { return COptCommonAppDocument::Current(); };
        windows.instrument_windows = [commands] {
            std::vector<QWidget*> open;
            if (*commands)
                for (const auto& [id, view] : (*commands)->Windows()) open.push_back(view);
            return open;
        };
        vireza::UseOptFirmForm(sources, views, std::move(windows));
    };
    // The prohibitions dialogs list and set options by the options store.
    VariantProhibitionSources() = [options = stores.options](ProhibitionSources sources) {
        // The closure keeps its own copy of stores.options, while the sources receive only a bare
        // pointer taken from it.
        return vireza::OptProhibitionSources(std::move(sources), options.get());
    };
    vireza::OptNoSystemContext no_system;
    // A bare pointer again: the store must stay alive as long as this context is in use.
    no_system.options = stores.options.get();
    no_system.usd_rate = [] { return g_dUsdRate.load(); };
    vireza::SetOptNoSystemContext(no_system);
    // The caller becomes the owner, seeing a plain QObject. The hooks set above are global and are
    // not undone with the frame, which is why those using its commands test the QPointer first.
    return frame;
}
