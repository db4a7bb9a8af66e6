// The application object's end: the launcher's exit event and the restart
// event, the restart through the launcher, ExitInstance, the exit watchdog
// and the message loop.
#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app_commands.h"
#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/protocol.h"
#include "base/stores/exinfo_store.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/heartbeat_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "base/stores/vm_store.h"
#include "base/terminal_names.h"
#include "base/trade/trade_doc.h"
#include "base/trade_transactions.h"
#include "contractspec/contract_dlg.h"
#include "controls/message_event.h"
#include "entry/input_claim_dlg.h"
#include "ext/environment.h"
#include "ext/mq_connection.h"
#include "gui/app_listeners.h"
#include "gui/deal_views.h"
#include "gui/trade_app.h"
#include "limits/limit_list_sources.h"
#include "limits/limit_set_sources.h"
#include "limits/limit_spot_sources.h"
#include "plat/process.h"
#include "prohibitions/prohibitions_dlg.h"
#include "stand_ins.h"
#include "transfers/return_money_sources.h"
#include "zvsys/log.h"
#include "zvsys/mqstat.h"

namespace {

// The application's thread messages arrive as these events.
class CThreadMessageEvent : public QEvent {
  public:
    // The function-local static registers the number on the first call and hands the same one back
    // afterwards, so the sender and CTradeApp::event() agree on the type.
    static QEvent::Type EventType() {
        static const int type = QEvent::registerEventType();
        return static_cast<QEvent::Type>(type);
    }
    explicit CThreadMessageEvent(uint32_t message) : QEvent(EventType()), m_message(message) {}
    uint32_t Message() const { return m_message; }

  private:
    uint32_t m_message;
};

// The close is queued: it runs from the message loop after the caller has returned, so both
// callers can still start the watchdog. Without a main frame nothing is posted.
void PostClose() {
    if (g_pMainFrame) QMetaObject::invokeMethod(g_pMainFrame, "close", Qt::QueuedConnection);
}

// The order entry dialogs stand apart from the frame and read the stores the
// exit takes down: each cancels and goes before them.
void CloseOrderEntryDialogs() {
    // The dialogs are gathered before any is closed, because closing one may delete it or another.
    // A QPointer then turns null, the close is skipped and the delete does nothing.
    std::vector<QPointer<CInputClaimDlg>> open;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<CInputClaimDlg*>(window)) open.emplace_back(dialog);
    for (const auto& dialog : open) {
        if (dialog) dialog->close();
        delete dialog.data();
    }
}

}  // namespace

// Qt takes ownership of the heap event and delivers it later in the application object's thread,
// where CTradeApp::event() passes it to OnThreadMessage. The application object must already
// exist.
void PostThreadMessageToApp(uint32_t message) {
    QCoreApplication::postEvent(QCoreApplication::instance(), new CThreadMessageEvent(message));
}

bool CTradeApp::event(QEvent* e) {
    if (e->type() == CThreadMessageEvent::EventType()) {
        OnThreadMessage(static_cast<CThreadMessageEvent*>(e)->Message());
        return true;
    }
    // The listeners' posts to the GUI thread.
    if (auto* message = QorControls::CMessageEvent::From(e)) {
        OnThreadMessage(message->Message());
        return true;
    }
    return QApplication::event(e);
}

// Serves both kinds of event that CTradeApp::event() unpacks. An unknown number is dropped here,
// yet event() still reports it as handled.
void CTradeApp::OnThreadMessage(uint32_t message) {
    switch (message) {
        case WM_APP_RESTART:
            Restart();
            break;
        case WM_APP_OPEN_UPDATE:
            OnOpenUpdateWindow();
            break;
        case WM_APP_REFRESH_COMMON:
            if (m_commands) m_commands->OnRefreshFutCommon();
            break;
        default:
            break;
    }
}

// The source hooks are emptied first, while the three connections still exist. Both OnExitEvent
// and ExitInstance come here; resetting a connection that is already gone does nothing.
void CTradeApp::DeleteConnections() {
    SetReturnMoneySources({});
    SetLimitListSources({});
    SetSpotLimitSources({});
    SetLimitDialogHooks({});
    m_base.reset();
    m_trade.reset();
    m_transaction.reset();
}

void CTradeApp::OnExitEvent() {
    // The event stays set: one signal is enough.
    m_exit_notifier->setEnabled(false);
    ProtocolMessageBox("VQNExitEvent signaled. Close application");
    // Without a visible frame there is no window whose closing would end the message loop, so the
    // connections are dropped right here instead of through ExitInstance.
    if (!g_pMainFrame || !g_pMainFrame->isVisible()) {
        ProtocolMessageBox("Закрываем соединения с роутером");
        DeleteConnections();
        ProtocolMessageBox("ExitProcess()");
        ExitProcessAfterLog(1);
    }
    // Set before the close is posted: Restart() refuses once the flag is up, so a restart message
    // that arrives during the exit can't launch another copy.
    g_bCloseRequested = true;
    ProtocolMessageBox("PostMessage(WM_CLOSE)");
    PostClose();
    StartExitWatchdog();
}

void CTradeApp::OnRestartEvent() {
    // Goes on only if the event was really consumed. The restart itself travels as a posted
    // message, so it runs from the message loop and not inside this handler.
    if (!m_restart_event.Consume()) return;
    ProtocolMessageBox("RestartAfterUpdateEvent signaled. Restart application");
    PostThreadMessageToApp(WM_APP_RESTART);
}

// The order matters: refuse if a close is under way, take the guard, start the new process, and
// only then close this one. A failure at any step is logged and leaves this instance running.
void CTradeApp::Restart() {
    ProtocolMessageBox("Restarting application.");
    if (g_bCloseRequested) {
        ProtocolMessageBox("Error : WM_CLOSE already sent.");
        return;
    }
    std::error_code ec;
    const std::string guard = CRestartGuard::DefaultPath(ec);
    if (guard.empty() || !m_restart_guard.Take(guard, ec)) {
        ProtocolMessageBox(ec.message());
        return;
    }
    // A missing NoLauncher entry counts as 0, which starts the launcher with the restart switch.
    // Any other value starts this same executable with no arguments.
    const bool no_launcher = CAppIni(g_strIniFile).Int("NoLauncher", 0) != 0;
    ProtocolMessageBox("::CreateProcess();");
    const int rc = no_launcher ? StartLauncher(plat::ExecutablePath(), {})
                               : StartLauncher(LauncherPath(), {Terminal().restart_switch});
    if (rc != 0) {
        ProtocolMessageBox("Cannot create new instance of program.");
        return;
    }
    // Raised only after the new process has started; a failed start leaves the flag down, so the
    // terminal isn't marked as closing.
    g_bCloseRequested = true;
    ProtocolMessageBox("Sending WM_CLOSE.");
    PostClose();
    StartExitWatchdog();
}

void CTradeApp::StartExitWatchdog() {
    // Made on first use and kept, so a second call starts the same object again. It is given
    // m_exiting, the flag ExitInstance raises as its first step.
    if (!m_watchdog)
        m_watchdog = std::make_unique<CExitWatchdog>(m_exiting, nullptr, m_watchdog_sleep);
    m_watchdog->Start();
}

// Runs while the main frame and its panes still exist, since Run() deletes the frame only after
// ExitInstance. Panes that hold a document pointer must therefore be detached before that document
// is reset.
void CTradeApp::DeleteDocuments() {
    DeleteUpdateDocument();
    m_common_doc.reset();
    // The deals and positions views outlive the documents: they let go of
    // the trade document before it goes (its end serves the GUI's events).
    DealViewsContext().trade_doc = nullptr;
    m_deal_doc.reset();
    m_trade_doc.reset();
    m_money_doc.reset();
    m_mm_doc.reset();
    m_index_doc.reset();
    // The own orders panes outlive the documents (the main frame goes last):
    // they let go of the orders-log document before it goes.
    ConnectOwnOrdersViews(nullptr);
    m_orders_log_doc.reset();
}

int CTradeApp::ExitInstance() {
    // Raised outside the try block and before any teardown, so it is set even if a later step
    // throws.
    m_exiting = true;
    int result = 0;
    try {
        if (m_exit_notifier) m_exit_notifier->setEnabled(false);
        if (m_restart_notifier) m_restart_notifier->setEnabled(false);
        // Detach from the stores; nothing waits for the closes here.
        if (m_listeners) {
            if (m_fut_info) m_fut_info->RemoveListener(m_listeners.get());
            if (m_heartbeat) m_heartbeat->RemoveListener(m_listeners.get());
            if (m_exinfo) m_exinfo->RemoveListenersBoundTo(m_listeners.get());
            if (m_opt_sess) m_opt_sess->RemoveListenersBoundTo(m_listeners.get());
        }
        if (m_commands) m_commands->DetachWindows();
        SetContractSources({});
        SetInstrumentSource({});
        SetProhibitionSources({});
        SetLimitSetSources({});
        // Each store is tested for null, so an exit also works when only some of them were made.
        // The store is asked to close and this object is taken off its listeners.
        if (m_fut_info) {
            m_fut_info->RequestClose();
            m_fut_info->RemoveListener(this);
        }
        if (m_heartbeat) {
            m_heartbeat->RequestClose();
            m_heartbeat->RemoveListener(this);
        }
        if (m_exinfo) {
            m_exinfo->RequestClose();
            m_exinfo->RemoveListenersBoundTo(this);
        }
        if (m_vm) m_vm->RequestClose();
        if (m_fut_sess) m_fut_sess->RequestClose();
        if (m_opt_sess) {
            m_opt_sess->RequestClose();
            m_opt_sess->RemoveListenersBoundTo(this);
        }
        for (CAppDocument* doc : {m_common_doc.get()})
            if (doc) doc->DetachStreams();
        if (m_trade_doc) m_trade_doc->CloseStreams();
        for (CAppDocument* doc :
             {m_money_doc.get(), m_mm_doc.get(), m_index_doc.get(), m_orders_log_doc.get()})
            if (doc) doc->DetachStreams();

        // Written before the documents and connections are taken down.
        WriteExitProtocol();
        // Documents go before connections: CFutCommonAppDocument, for one, passes a raw connection
        // pointer on to the document it owns.
        DeleteDocuments();

        ProtocolMessageBox("Закрываем соединения с роутером");
        DeleteConnections();
        ProtocolMessageBox("***** Конец работы *****");
        result = CWorkplaceApp::ExitInstance();
        if (m_stat_module) ZvMQStatUnregisterModule(static_cast<ZvMQStatModule*>(m_stat_module));
        m_stat_module = nullptr;
    } catch (...) {
        // An exception skips whatever teardown steps were left and gives 0; Run() still goes on to
        // delete the main frame.
        ProtocolMessageBox("CTradeApp::ExitInstance(). Exception");
        result = 0;
    }
    return result;
}

int CTradeApp::Run() {
    // A run test's user closing the window once the terminal runs.
    if (std::getenv("ZEZIZE_TEST_CLOSE_AFTER_START"))
        QTimer::singleShot(500, this, [] {
            // The frame is looked up when the timer fires, half a second later, as it may not
            // exist by then.
            if (g_pMainFrame) g_pMainFrame->close();
        });
    exec();
    // Teardown order after the loop ends: the entry dialogs while the stores are still up, then
    // ExitInstance, and the main frame last, because ExitInstance still detaches its panes.
    CloseOrderEntryDialogs();
    const int code = ExitInstance();
    delete g_pMainFrame;
    g_pMainFrame = nullptr;
    return code;
}
