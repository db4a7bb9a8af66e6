/*
 * Turns the options menu's command ids into work. CreateActions builds the actions from one table,
 * and their triggers meet in OnCommand, which passes shared commands to the futures commands
 * object, pane commands to the main frame and the rest to handlers here. Instrument windows are
 * kept by isin_id in m_windows as weak pointers, so a window destroyed elsewhere leaves a null
 * entry that readers skip. SetCurrentIsin, the cancel and amend commands and the frame's open and
 * close callbacks work through that same map. CreateActions has to run before Action can find
 * anything.
 */
#include "opt_app_commands.h"

#include <QAction>
#include <QKeySequence>
#include <vector>

#include "app_commands.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/trade/ui_post.h"
#include "controls/message_event.h"
#include "expiration/exp_dialogs.h"
#include "ext/records/opt_sess_contents_records.h"
#include "ext/scoped_lock.h"
#include "ext/stream_locker.h"
#include "gui/about_dialog.h"
#include "gui/my_form_view.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"
#include "vireza/opt_frame.h"
#include "vireza/order_entry_registry.h"

namespace {

// A new row also needs its case in OnCommand, or triggering its action does nothing.
struct CommandDef {
    int id;
    QKeySequence key;
    const char* text;  // when the resource table has no text
};

// The message map: ids, keys, menu texts.
const CommandDef kCommands[] = {
    {opt_cmd::kInputBuy, QKeySequence(Qt::Key_F4), "New &Buy order ..."},
    {opt_cmd::kInputSell, QKeySequence(Qt::Key_F2), "New &Sell order ..."},
    {opt_cmd::kInputLast, QKeySequence(Qt::Key_F3), "Clone last order ..."},
    {opt_cmd::kDeleteClaim, QKeySequence(Qt::Key_F8), "Cancel order"},
    {opt_cmd::kUpdateClaim, QKeySequence(Qt::Key_F5), "Amend order"},
    {opt_cmd::kInputAll, {}, "Enter ALL ready orders"},
    {opt_cmd::kDeals, QKeySequence(Qt::Key_F9), "Deals"},
    {opt_cmd::kOwnDeals, QKeySequence(Qt::Key_F11), "Own deals"},
    {opt_cmd::kMoney, QKeySequence(Qt::Key_F10), "Account state"},
    {opt_cmd::kOptCommon, QKeySequence(Qt::Key_F12), "All instruments"},
    {opt_cmd::kMarketMaker, QKeySequence(Qt::CTRL | Qt::Key_3), "Market maker's obligations"},
    {opt_cmd::kOptionBoard, {}, "Option board"},
    {opt_cmd::kUpdateWindow, {}, "Software update"},
    {opt_cmd::kScreenSaver, {}, "Launch screen saver"},
    {opt_cmd::kReport, {}, "Current report ..."},
    {opt_cmd::kCascade, {}, "&Cascade"},
    {opt_cmd::kTileHorz, {}, "Tile &Horizontally"},
    {opt_cmd::kTileVert, {}, "Tile &Vertically"},
    {opt_cmd::kAbout, {}, "&About"},
    {opt_cmd::kExpRules, {}, "Option &expiration rules ..."},
    {opt_cmd::kExpPrices, {}, "Option e&xercise prices ..."},
};

}  // namespace

QString OptMenuText(int id, const char* fallback) {
    return MenuCommandText(opt_cmd::kMainMenu, id, fallback);
}

COptAppCommands::COptAppCommands(COptAppContext context, QObject* parent)
    : QObject(parent), m_ctx(std::move(context)) {
    // If the futures commands call this after the object is gone, the QPointer reads null and the
    // call does nothing. Without a base no callback is registered.
    if (m_ctx.base) {
        QPointer<COptAppCommands> self(this);
        m_ctx.base->AlsoDetach([self] {
            if (self) self->DetachWindows();
        });
    }
}

// A null entry, or a window that is not a CMyFormView, fails the cast and is passed over. The
// entries stay in the map.
void COptAppCommands::DetachWindows() {
    for (const auto& [id, view] : m_windows)
        if (auto* form = dynamic_cast<CMyFormView*>(view.data())) form->AttachDocument(nullptr);
}

COptAppCommands::~COptAppCommands() = default;

void COptAppCommands::CreateActions(QWidget* owner) {
    std::vector<CommandActionDef> commands;
    for (const CommandDef& def : kCommands)
        commands.push_back({def.id, def.key, OptMenuText(def.id, def.text)});
    m_actions = MakeCommandActions(owner, this, commands, [this](int id) { OnCommand(id); });
    // The frame receives a lookup, not a copy, so it sees m_actions as it stands when it asks.
    if (auto* frame = qobject_cast<CMainFrame*>(owner))
        frame->SetCommandActions([this](int id) { return Action(id); });
}

QAction* COptAppCommands::Action(int id) const {
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

// True means the id belongs to the message map, not that anything was done: 347 without a frame
// still returns true and has no effect, while 999 returns false.
bool COptAppCommands::OnCommand(int id) {
    CMainFrame* frame = g_pMainFrame;
    CAppCommands* base = m_ctx.base;
    switch (id) {
        case opt_cmd::kInputBuy:
        case opt_cmd::kInputSell:
        case opt_cmd::kInputLast:
            if (m_ctx.order_entry) m_ctx.order_entry(id);
            return true;
        case opt_cmd::kDeleteClaim:
            OnOptDeleteClaim();
            return true;
        case opt_cmd::kUpdateClaim:
            OnOptUpdateClaim();
            return true;
        case opt_cmd::kInputAll:
            OnInputAllClaim();
            return true;
        case opt_cmd::kCascade:
            if (base) base->OnWindowCascade();
            return true;
        case opt_cmd::kTileHorz:
            if (base) base->OnWindowTileHorz();
            return true;
        case opt_cmd::kTileVert:
            if (base) base->OnWindowTileVert();
            return true;
        case opt_cmd::kScreenSaver:
            if (base) base->OnScreenSaver();
            return true;
        case opt_cmd::kReport:
            if (base) base->OnCurrentReport();
            return true;
        case opt_cmd::kAbout:
            RunAboutDialog();
            return true;
        case opt_cmd::kDeals:
            if (frame) frame->OpenDealsView();
            return true;
        case opt_cmd::kOwnDeals:
            if (frame) frame->OpenOwnDealsView();
            return true;
        case opt_cmd::kMoney:
            if (frame) frame->OpenMoneyView();
            return true;
        case opt_cmd::kOptCommon:
            if (frame) frame->OpenFutCommonView();
            return true;
        case opt_cmd::kMarketMaker:
            ShowMarketMakerView();
            return true;
        case opt_cmd::kUpdateWindow:
            if (frame) frame->OpenUpdateView();
            return true;
        case opt_cmd::kOptionBoard:
            if (frame && m_ctx.option_board) m_ctx.option_board();
            return true;
        case opt_cmd::kExpRules: {
            vireza::CExpRulesDlg dialog(frame);
            dialog.DoModal();
            return true;
        }
        case opt_cmd::kExpPrices: {
            vireza::CExpPricesDlg dialog(frame);
            dialog.DoModal();
            return true;
        }
        default:
            return false;
    }
}

bool COptAppCommands::OnThreadMessage(uint32_t message) {
    switch (message) {
        case WM_APP_RESTART:
            if (m_ctx.restart) m_ctx.restart();
            return true;
        case WM_APP_REFRESH_COMMON:
            if (m_ctx.base) m_ctx.base->OnRefreshFutCommon();
            return true;
        default:
            return false;
    }
}

// Two kinds of nothing can come back: a null ref when there is no store, and the store's empty
// record with isin_id 0. The window methods test for both before using an option.
optstore::record_ref COptAppCommands::Option(int32_t isin_id) {
    if (!m_ctx.options) return {};
    return m_ctx.options->GetRecord(isin_id);
}

optstore::record_ref COptAppCommands::FindOptionByCode(const std::string& code) {
    if (!m_ctx.options) return {};
    {
        // One lock covers both lookups. A code that is the short code of one option and the full
        // code of another gives the first option, and a null record under the short code does not
        // end the search.
        ext::scoped_lock lock(m_ctx.options->GetLock());
        for (const optstore::code_map* map :
             {&m_ctx.options->ShortCodeMap(), &m_ctx.options->CodeMap()}) {
            const auto it = map->find(code);
            if (it != map->end() && it->second) return it->second;
        }
    }
    // The store's empty record (no option has id 0).
    return m_ctx.options->GetRecord(0);
}

// The lookup finds or makes the window, so a cancel or amend can bring up the current option's
// window before the command reaches it. With a current id of 0 there is no window and nothing is
// sent. The text in `what` goes to the protocol on an exception.
void COptAppCommands::SendToCurrentWindow(uint32_t command, const char* what) {
    try {
        if (QWidget* view = GetOptShareWindowById(g_nCurrentIsinId))
            QorControls::SendMessage(view, WM_COMMAND, command, 0);
    } catch (...) {
        ProtocolMessageBox(what);
    }
}

void COptAppCommands::OnOptDeleteClaim() {
    SendToCurrentWindow(kOptWindowDeleteClaim, "CTradeApp::OnOptDeleteClaim(). Exception");
}

void COptAppCommands::OnOptUpdateClaim() {
    SendToCurrentWindow(kOptWindowUpdateClaim, "CTradeApp::OnOptUpdateClaim(). Exception");
}

void COptAppCommands::OnInputAllClaim() {
    WaitCursor cursor;
    try {
        // Only this program's own order-entry dialogs: the registry's.
        int seen = 0;
        COrderEntryRegistry::ForEach([&seen](QWidget* dialog) {
            // The count rises before the test, so dialogs 1 to 500 get the command and a 501st
            // would not. The return ends this visit, not the walk.
            if (++seen > kMaxTopLevels) return;
            QorControls::SendMessage(dialog, WM_COMMAND, kOrderEntryEnter, 0);
        });
    } catch (...) {
        ProtocolMessageBox("CTradeApp::OnInputAllClaim(). CException");
    }
}

// A snapshot of raw pointers: unlike the map's own entries they do not turn null when a window is
// destroyed, so the result should not be stored.
std::map<int32_t, QWidget*> COptAppCommands::Windows() const {
    std::map<int32_t, QWidget*> living;
    for (const auto& [id, view] : m_windows)
        if (view) living.emplace(id, view.data());
    return living;
}

QWidget* COptAppCommands::GetOptShareWindow(const OptSessContentsRecord* option) {
    try {
        // The store's empty record (no option has id 0) has no window.
        if (!option || option->isin_id == 0) return nullptr;
        CMainFrame* frame = g_pMainFrame;
        if (!frame) return nullptr;
        const int32_t id = option->isin_id;
        // A living window is activated under a key made from its short code and the desk current
        // now, then reused. A null pointer means the window was destroyed: its entry is erased and
        // a new window is made below.
        if (const auto it = m_windows.find(id); it != m_windows.end()) {
            if (QWidget* view = it->second.data()) {
                const std::string key =
                    CAppCommands::ViewKey(option->short_isin, frame->CurrentDeskNumber());
                frame->ActivateView(key);
                return view;
            }
            m_windows.erase(it);
        }
        if (!m_ctx.make_window) return nullptr;
        const std::string key =
            CAppCommands::ViewKey(option->short_isin, frame->CurrentDeskNumber());
        QWidget* view = m_ctx.make_window(*option, key);
        // A failed make leaves no entry, so the next call tries again.
        if (view) m_windows[id] = view;
        return view;
    } catch (...) {
        ProtocolMessageBox("CTradeApp::GetOptShareWindow(). Exception");
        return nullptr;
    }
}

QWidget* COptAppCommands::GetOptShareWindowById(int32_t isin_id) {
    const auto option = Option(isin_id);
    return GetOptShareWindow(option.get());
}

void COptAppCommands::SetCurrentIsin(int32_t isin_id) {
    try {
        // Set before the window is made, so code run by make_window already sees the new current
        // option. The id is stored even when no such option exists; OpenOptShareWindow turns those
        // away before calling here.
        g_nCurrentIsinId = isin_id;
        const auto option = Option(isin_id);
        GetOptShareWindow(option.get());
        if (m_ctx.settings && m_ctx.settings->OptionSynchronizeDeal && m_ctx.poster &&
            m_ctx.poster->Exists(ui_target::deals_view))
            m_ctx.poster->Post(ui_target::deals_view, kOptSynchronizeDeal,
                               static_cast<uint32_t>(isin_id), 0);
    } catch (...) {
        ProtocolMessageBox("CTradeApp::SetCurrentIsin(). Exception");
    }
}

void COptAppCommands::OpenOptShareWindow(optstore::record_ref option) {
    WaitCursor cursor;
    try {
        // An option the session does not list (a saved desk's expired
        // option) opens nothing and leaves the current option as it is.
        if (!option || option->isin_id == 0) return;
        // The option's own window comes first and the others close after it. If options 10 and 12
        // have windows and 11 is opened, the loop below skips 11 and collects the keys of 10 and
        // 12.
        SetCurrentIsin(option->isin_id);
        CMainFrame* frame = g_pMainFrame;
        if (!frame || !m_ctx.settings || !m_ctx.settings->OptionOneIsinWindow || !m_ctx.options)
            return;
        const int32_t desk = frame->CurrentDeskNumber();
        // Keys are gathered first and used later, so closing a view cannot disturb the walk over
        // m_windows.
        std::vector<std::string> keys;
        {
            ext::scoped_lock lock(m_ctx.options->GetLock());
            const optstore::id_map& ids = m_ctx.options->IdMap();
            for (const auto& [id, view] : m_windows) {
                if (id == option->isin_id || !view) continue;
                const auto it = ids.find(id);
                const std::string code =
                    it != ids.end() && it->second ? it->second->short_isin : std::string();
                keys.push_back(CAppCommands::ViewKey(code, desk));
            }
        }
        // The windows are closed with the store's lock released.
        for (const std::string& key : keys) frame->CloseView(key);
    } catch (...) {
        // The holder goes with the frame of this call.
    }
}

void COptAppCommands::ShowMarketMakerView() {
    try {
        CMainFrame* frame = g_pMainFrame;
        if (!frame) return;
        // The whole value is compared, not a single bit, so flags of 3 would not pass. Without the
        // market maker's document the command does nothing and reports nothing.
        const CMainFrameContext& ctx = frame->Context();
        // This terminal's market maker has the user flags' value 2 (the
        // futures frame looks at another bit).
        if (ctx.user_rights != vireza::frame::kMarketMakerFlags || !ctx.documents ||
            !ctx.documents->HasDocument(FrameDocument::market_maker))
            return;
        // The document finds the options pane of the current desk, or makes it.
        ctx.documents->NewPane(FramePane::market_maker);
    } catch (...) {
        ProtocolMessageBox("CMainFrame::ShowMarketMakerView(). CException");
    }
}

void COptAppCommands::ConnectFrameInstruments(CMainFrameContext& frame) {
    CZvOptSessContentsDataStream* options = m_ctx.options;
    if (!options) return;
    QPointer<COptAppCommands> self(this);
    // A code that is not found gives the store's empty record and so 0, while -1 is left for the
    // case where this object is gone. FindOptionByCode takes its store path here, because the
    // store was tested above and m_ctx.options does not change after construction.
    frame.instrument_id = [self](const std::string& code) -> int32_t {
        // Without the commands nothing can be judged: kept.
        return self ? self->FindOptionByCode(code)->isin_id : -1;
    };
    // Captures the store itself, so it works without the commands object but needs the store to
    // outlive the frame's use of it. The code is copied into a string before the record ref goes.
    frame.instrument_code = [options](int32_t isin_id) {
        return std::string(options->GetRecord(isin_id)->short_isin);
    };
    frame.open_instrument_window = [self](const std::string& code) {
        if (self) self->GetOptShareWindowByCode(code);
    };
    frame.close_instrument_window = [self](const std::string& code) {
        if (!self) return;
        // A code that is not found gives isin_id 0 and closes nothing. deleteLater puts the
        // deletion off to the event loop, so a call coming from the window's own code can finish
        // first; the entry in m_windows then turns null by itself.
        const auto option = self->FindOptionByCode(code);
        const auto windows = self->Windows();
        if (const auto it = windows.find(option->isin_id);
            option->isin_id != 0 && it != windows.end())
            it->second->deleteLater();
    };
}

// Unlike GetOptShareWindow, this also makes the option current and applies the one-window rule.
void COptAppCommands::GetOptShareWindowByCode(const std::string& code) {
    OpenOptShareWindow(FindOptionByCode(code));
}

void COptAppCommands::GetOptShareWindowByIsinId(int32_t isin_id) {
    OpenOptShareWindow(Option(isin_id));
}
