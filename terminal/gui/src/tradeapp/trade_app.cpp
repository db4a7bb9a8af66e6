// The application object's start: the restart guard, InitInstance, StartUp
// and the session set-up, and the waits for streams.
#include "gui/trade_app.h"

#include <QAbstractButton>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app_commands.h"
#include "base/app_globals.h"
#include "base/base_bond_table.h"
#include "base/entry/multileg_entry.h"
#include "base/format_helpers.h"
#include "base/language_modules.h"
#include "base/order_send.h"
#include "base/ownorders/fut_order_book_store.h"
#include "base/ownorders/multileg_orders_store.h"
#include "base/ownorders/own_order_stores.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/selections/app_selections.h"
#include "base/stores/exinfo_store.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/heartbeat_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "base/stores/vm_store.h"
#include "base/system_report.h"
#include "base/terminal_names.h"
#include "base/trade/trade_doc.h"
#include "base/trade/ui_post.h"
#include "base/trade_transactions.h"
#include "base/update_document.h"
#include "contractspec/contract_dlg.h"
#include "controls/core/control_type.h"
#include "deals/deal_doc.h"
#include "doc_templates.h"
#include "ext/environment.h"
#include "ext/errors.h"
#include "ext/limit_transactions.h"
#include "ext/log.h"
#include "ext/mq_connection.h"
#include "ext/row.h"
#include "ext/session_ids.h"
#include "ext/stream_locker.h"
#include "ext/streams/common_streams.h"
#include "ext/user_props.h"
#include "gui/app_listeners.h"
#include "gui/busy_wait.h"
#include "gui/current_report.h"
#include "gui/deal_views.h"
#include "gui/loading_wnd.h"
#include "gui/my_form_view.h"
#include "gui/own_orders_view.h"
#include "gui/protocol_box.h"
#include "gui/qt_ui_poster.h"
#include "gui/recalc_cs_dlg.h"
#include "gui/window_helpers.h"
#include "investor_dlg.h"
#include "limits/limit_list_sources.h"
#include "limits/limit_set_sources.h"
#include "limits/limit_spot_sources.h"
#include "mainframe/frame_commands.h"
#include "mainframe/frame_placement.h"
#include "mm_app_doc.h"
#include "money/window_docs.h"
#include "offsystem/no_system_order.h"
#include "orders_log_app_doc.h"
#include "plat/clock.h"
#include "plat/process.h"
#include "prohibitions/prohibitions_dlg.h"
#include "selection_hooks.h"
#include "settings/options_connect.h"
#include "settings/options_page.h"
#include "settings/tables_page.h"
#include "stand_in_windows.h"
#include "stand_ins.h"
#include "tradedcontracts/fut_common_app_doc.h"
#include "transfers/return_money_dlg.h"
#include "zv_version.h"
#include "zvsys/log.h"
#include "zvsys/mqstat.h"

ZV_VERSION_RESOURCE(ZV_VERSION, "");

bool g_bCloseRequested = false;
// Null until StartUp has constructed the frame, and null again once ~CTradeApp has deleted it.
// Callbacks that may run outside that span test it first.
CMainFrame* g_pMainFrame = nullptr;
bool g_bLoadProtocol = false;
bool g_bQuickStart = false;
// The number of client rows in the reference data. Zero also serves as the switch for a user
// without clients: no extended information, no money document. OpenSessionStreams sets it back to
// zero when it ends in an exception.
int32_t g_nFirmCount = 0;
// Four characters of firm code followed by "000", or seven asterisks when the reference data holds
// no clients. StartUp sets it before the frame context copies it.
std::string g_szOwnClientCode;
// StartUp overwrites this and g_nAutoEnter from the ini file; the ini defaults there are the same
// 1, so the values agree before and after a start without those keys.
int32_t g_nDealsQuickAutoSize = 1;
int32_t g_nAutoEnter = 1;

namespace {

namespace t = ext::schemes::fut_info;

// Steps of the protocol written only with LoadProtocol.
void Detailed(const char* text) {
    if (g_bLoadProtocol) ProtocolMessageBox(text);
}

// Shows and writes a string of the resource module.
void ShowError(const std::string& text) {
    ProtocolMessageBox(1, text.c_str(), MB_OK | MB_ICONERROR);
}

// The line is cut at 511 characters by snprintf, so a long exception text is shortened and cannot
// overrun the buffer. The text goes in as an argument of "%s", which keeps per cent signs in it
// from being read as format.
void LogRuntimeError(const char* what, const std::exception& e) {
    char line[512];
    std::snprintf(line, sizeof line, "%s : '%s'", what, e.what());
    ZvLogErrorEx(ext::kLogCategory, "%s", line);
}

// Does nothing when called. Its address lies inside this binary, and InitInstance passes that
// address to have the module's version looked up.
void StatAnchor() {}

}  // namespace

// Prepares what has to be in place before InitInstance: the test answers, the protocol file names
// and the restart guard. The constructor waits up to kRestartGuardWaitMs for the guard to become
// free; if there is no guard path or the wait fails, it throws, so no application object comes
// into being.
CTradeApp::CTradeApp(int& argc, char** argv, const CTerminalDocuments* documents)
    : QApplication(argc, argv), m_variant(documents) {
    AnswerDialogsForTests();
    g_strProtocolFile = Terminal().protocol_file;
    g_strOldProtocolFile = Terminal().old_protocol_file;
    std::error_code ec;
    const std::string guard = CRestartGuard::DefaultPath(ec);
    if (guard.empty() ||
        CRestartGuard::WaitUntilFree(guard, std::chrono::milliseconds(kRestartGuardWaitMs), ec) < 0)
        throw ext::win32_exception(ec);
}

void CTradeApp::AnswerDialogsForTests() {
    // The run tests answer the program's boxes and dialogs through this:
    // "cancel" cancels them, "ok" takes their default; a list ("ok,cancel")
    // answers them in turn, its last answer every further one. Each is
    // named on standard error first.
    const char* answer = std::getenv("ZEZIZE_TEST_ANSWER");
    if (!answer) return;
    // Shared with the timer's lambda, which outlives this function; the copy it captures keeps the
    // list alive between ticks.
    auto answers = std::make_shared<std::vector<bool>>();  // true: cancel
    const std::string list = answer;
    // Cuts the list at its commas, up to 16 answers. For "ok,cancel" the first pass has at 0 and
    // end 2 and stores false, the second has at 3 and end 9 and stores true, then at is 10 and the
    // loop ends. The `<=` lets an empty string give one answer, "ok", so front() below has an
    // element to return. A word other than "cancel" counts as "ok".
    for (size_t at = 0; at <= list.size() && answers->size() < 16;) {
        const size_t end = std::min(list.find(',', at), list.size());
        answers->push_back(list.compare(at, end - at, "cancel") == 0);
        at = end + 1;
    }
    // The timer belongs to the application. A modal box runs its own event loop in which timers
    // still fire, so the answer can be given while the code that opened the box is blocked in
    // exec().
    auto* timer = new QTimer(this);
    timer->setInterval(50);
    connect(timer, &QTimer::timeout, this, [answers] {
        // An answer is used up only when a visible modal window is there to take it; the other
        // ticks leave the list as it is.
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        // The last answer is kept in the list and repeated. With "ok,cancel" the first box gets
        // ok, the second cancel, and the third cancel again.
        const bool cancel = answers->front();
        if (answers->size() > 1) answers->erase(answers->begin());
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            std::fprintf(stderr, "box: %s\n", box->text().toStdString().c_str());
            // The choice goes from the most to the least specific: the box's escape or default
            // button, then the first button with the matching role, then the first button of the
            // box. A box with no button stays open.
            QAbstractButton* button =
                cancel ? box->escapeButton() : static_cast<QAbstractButton*>(box->defaultButton());
            // Without one set, the button of the answer's role.
            const QMessageBox::ButtonRole role =
                cancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
            for (QAbstractButton* b : box->buttons())
                if (!button && box->buttonRole(b) == role) button = b;
            if (!button && !box->buttons().isEmpty()) button = box->buttons().front();
            if (button) button->click();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            std::fprintf(stderr, "dialog: %s\n", dialog->objectName().toStdString().c_str());
            cancel ? dialog->reject() : dialog->accept();
        }
    });
    timer->start();
}

// Deleting a null pointer does nothing, so this also serves a start that ended before the
// notifiers or the frame were made. The global is cleared because hooks and callbacks test it
// before they use the frame.
CTradeApp::~CTradeApp() {
    // The notifiers go before the descriptors they watch.
    delete m_exit_notifier;
    delete m_restart_notifier;
    delete g_pMainFrame;
    g_pMainFrame = nullptr;
}

// Null when there is no application object or when it is of another class; the cast tests the type
// at run time.
CTradeApp* CTradeApp::Instance() {
    return qobject_cast<CTradeApp*>(QCoreApplication::instance());
}

// The offset is subtracted from the local clock, so the year is taken from the server's time. Near
// New Year the two can lie in different years: with the local clock one hour ahead, 00:30 on 1
// January still counts as the old year. A result of 0 means that no date could be made, and it is
// thrown as an error so that callers do not divide by it.
int CTradeApp::GetDaysInYear() {
    const int days = multileg::DaysInYearOf(static_cast<int64_t>(std::time(nullptr)) -
                                            g_nServerTimeOffset.load());
    if (days == 0) throw std::range_error("CTradeApp::GetDaysInYear(): no date");
    return days;
}

void CTradeApp::SetWatchdogSleep(CExitWatchdog::SleepFn sleep) {
    m_watchdog_sleep = std::move(sleep);
}

// Runs the base class's start and then StartUp, and turns the result into the yes or no the caller
// wants: StartUp's 1 is success, its 0 and -8 are failures. A std::exception that leaves either of
// them ends here as an error box and false.
bool CTradeApp::InitInstance() {
    ZvMQStatModule* module = nullptr;
    ZvMQStatSetBinaryModuleVersion(reinterpret_cast<const void*>(&StatAnchor), &m_stat_owner,
                                   &m_stat_name, &module, m_stat_version, sizeof m_stat_version,
                                   m_stat_file, sizeof m_stat_file);
    m_stat_module = module;
    try {
        // Only a start that made the main frame and the documents runs: a given-up
        // wait (-8) ends it too.
        return CWorkplaceApp::InitInstance() && StartUp() > 0;
    } catch (const std::exception& e) {
        ProtocolMessageBox(1, LoadResString(Terminal().strings.start_failed).c_str(),
                           MB_OK | MB_ICONERROR);
        return false;
    }
}

void CTradeApp::AdvanceLoading() {
    if (g_pLoadingWnd) g_pLoadingWnd->Step();
}

// Clearing the pointer makes a later AdvanceLoading or a second call harmless, and lets
// WaitForStream run without the window.
void CTradeApp::DestroyLoading() {
    delete g_pLoadingWnd;
    g_pLoadingWnd = nullptr;
}

void CTradeApp::WriteExitProtocol() {
    // Once: a failed start writes it, and the exit that follows does not again.
    if (m_exit_written || !m_transactions) return;
    // The flag is set before the writing, so an exception out of the writing does not lead to a
    // second try at exit.
    m_exit_written = true;
    WriteProtocolOnExit(*m_transactions, m_identity, g_nInterfaceLanguage);
}

// The common end of a start that fails once the loading window may be up: it writes the exit
// protocol, marks the session streams as still to be made and removes the window. The 0 it returns
// is StartUp's failure value, so callers can return it directly; the wait for the reference data
// returns its own -8 instead.
int CTradeApp::FailStart() {
    WriteExitProtocol();
    m_streams_pending = true;
    DestroyLoading();
    return 0;
}

// The descriptor is remembered even when it is negative, but a notifier is made only for a usable
// one. The notifier is deleted in the destructor's body, while the descriptor is still there.
void CTradeApp::WatchExitEvent(int fd) {
    m_exit_fd = fd;
    if (fd < 0) return;
    m_exit_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_exit_notifier, &QSocketNotifier::activated, this, &CTradeApp::OnExitEvent);
}

// A failure here is written to the protocol and the start goes on; the terminal then runs without
// reacting to the restart event.
void CTradeApp::WatchRestartEvent() {
    std::error_code ec;
    const std::string path = CRestartEvent::DefaultPath(ec);
    if (path.empty() || !m_restart_event.Open(path, ec)) {
        ProtocolMessageBox("Cannot create RestartAfterUpdateEvent: " + ec.message());
        return;
    }
    m_restart_notifier = new QSocketNotifier(m_restart_event.fd(), QSocketNotifier::Read, this);
    connect(m_restart_notifier, &QSocketNotifier::activated, this, &CTradeApp::OnRestartEvent);
}

// Brings the terminal up in numbered steps and returns 1 on success, 0 on failure and -8 when the
// wait for the reference data is given up. The order carries the dependencies: settings and
// language before texts, environment before connections, connections before streams, reference
// data before the firm and session, the frame before the documents, and the documents before the
// commands that point at them.
int CTradeApp::StartUp() {
    // Restores the cursor on every way out of StartUp, including the early returns and exceptions.
    // The flag keeps a return before Begin() from popping an override cursor that was not set
    // here.
    struct WaitCursor {
        bool on = false;
        void Begin() {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            on = true;
        }
        ~WaitCursor() {
            if (on) QApplication::restoreOverrideCursor();
        }
    } cursor;

    // 1-6: the ini, the look, the language, the captions.
    InitGlobalSettings();
    const CAppIni ini(g_strIniFile);
    m_settings.OptionControlType = m_settings.OptionControlTypeToWrite =
        ini.Int("OptionControlType", 1);
    // Any value other than 0 becomes 1 for the controls, so a 2 in the ini works like 1. The
    // settings keep the number that was read.
    QorControls::CQorControl::SetControlType(m_settings.OptionControlType != 0 ? 1 : 0);
    g_nInterfaceLanguage = ini.Int("OptionInterfaceLanguage", DefaultInterfaceLanguage());
    m_settings.OptionInterfaceLanguage = g_nInterfaceLanguage;
    void* module = nullptr;
    // Without OptionInterfaceLanguage the locale's language is only a
    // preference: when no pack of it is installed the built-in language is
    // what the user gets, and there is nothing to report.
    if (!CLanguageModules::Instance().SelectLanguage(&module) && ini.Has("OptionInterfaceLanguage"))
        ProtocolMessageBox("Loading of language resource dll failed.");
    // Qt's standard dialogs and buttons follow the language made current.
    int32_t language = CLanguageModules::Instance().GetCurrentLanguage();
    // A negative number means that no language is current; the one asked for in the settings is
    // used instead.
    if (language < 0) language = g_nInterfaceLanguage;
    // InstallQtTranslations returns an empty string for languages other than 0 as well, since Qt's
    // own texts serve them. Hence the second test: an empty result is worth a message for language
    // 0 alone.
    if (InstallQtTranslations(language).empty() && language == 0)
        ProtocolMessageBox("Qt's translations for the interface language are missing.");
    const TerminalNames& names = Terminal();
    m_settings.terminal = names.kind;
    setApplicationDisplayName(QString::fromStdString(LoadResString(names.strings.title)));
    LoadGlobalCaptions();
    // The remembered choices and the shared item sources read the
    // reference data once it is there.
    m_selections = std::make_unique<CAppSelections>(m_fut_info);

    // 7: the launcher's hand-over.
    // The options terminal takes an empty value as "started without an
    // exit event"; the futures terminal as a missing one.
    const char* exit_event = std::getenv("VQNExitEvent");
    // There are three cases. A non-empty value is the launcher's event and is watched. An empty
    // value goes on without an event where the terminal's names allow that. A missing value, or an
    // empty one elsewhere, means the program was started without the launcher, which is then run
    // in its place.
    if (exit_event && *exit_event) {
        WatchExitEvent(TakeExitEvent(exit_event));
    } else if (exit_event && !names.empty_exit_event_starts_launcher) {
        // Started by hand on purpose: no launcher, no event.
    } else {
        ProtocolMessageBox(std::string("VQNExitEvent not set. Trying to run Vordane ") +
                           names.launcher_switch);
        // A result of 0 means that the launcher runs and this process should end, leaving the
        // start to it. With another result the terminal carries on by itself, without an exit
        // event to watch.
        if (StartLauncher(LauncherPath(), {names.launcher_switch}) == 0) {
            ProtocolMessageBox("Successfuly ran Vordane. Exit this instance.");
            ExitProcessAfterLog(0);
        }
        ProtocolMessageBox("Cannot create new instance of program. Continue with this instance.");
    }

    // 8-9: the restart event, the docking captions and the flags.
    WatchRestartEvent();
    // The three captions have consecutive string numbers: 1081, 1082 and 1083. They are loaded
    // after the language was chosen, so they come in that language.
    for (int i = 0; i < 3; ++i) g_strDockCaptions[i] = LoadResString(1081 + i);
    g_nDealsQuickAutoSize = m_settings.DealsQuickAutoSize = ini.Int("DealsQuickAutoSize", 1);
    g_nAutoEnter = m_settings.AutoEnter = ini.Int("AutoEnter", 1);

    // 10-11: the messaging environment.
    ProtocolMessageBox("***** Начало работы *****");
    g_bLoadProtocol = ini.Int("LoadProtocol", 0) != 0;
    Detailed("Начало CTradeApp::InitInstance()");
    ProtocolMessageBox("Инициализация Korvan");
    try {
        // The old environment is destroyed before the new one is built. With the assignment alone,
        // the new one would be constructed while the old one still existed.
        m_environment.reset();
        m_environment = std::make_unique<CZvEnvironment>(names.repl_settings);
    } catch (const std::exception& e) {
        LogRuntimeError("Runtime error", e);
        ShowError(LoadResString(names.strings.no_router));
        return 0;
    }
    m_settings.environment = m_environment.get();

    // 12: the connections, three attempts.
    bool connected = false;
    // The first attempt uses the plain application name, the second and third add suffix 1 and 2.
    // All three connections must come up in the same attempt. After an exception those already
    // made are dropped and the loop waits a second; the third failure is the one shown as an error
    // box, the earlier ones are written to the protocol.
    for (int attempt = 0; attempt < 3 && !connected; ++attempt) {
        if (attempt > 0) m_environment->SetAppNameSuffix(attempt);
        try {
            m_base.reset(CZvMQConnection::Create(m_environment.get(), "base"));
            m_trade.reset(CZvMQConnection::Create(m_environment.get(), "trade"));
            m_transaction.reset(CZvMQConnection::Create(m_environment.get(), "transaction"));
            connected = m_base && m_trade && m_transaction;
        } catch (const std::exception& e) {
            LogRuntimeError("Runtime error", e);
            const std::string text = LoadResString(names.strings.no_router);
            if (attempt == 2)
                ShowError(text);
            else
                ProtocolMessageBox(text);
            DeleteConnections();
            if (attempt < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        }
    }
    if (!connected) return 0;
    m_settings.base = m_base.get();
    m_settings.trade = m_trade.get();
    // The transactions send through the third connection and hold a raw pointer to it, so the
    // connection must live as long as they do. The wait callback runs the message pump, which lets
    // the windows go on working while a reply is awaited.
    m_transactions = std::make_unique<CTradeTransactions>(m_transaction.get());
    m_transactions->SetWaitCallback([] { WaitPump(); });

    // 13: the node name; the window classes are the frames' object names.
    m_settings.node_name = g_strNodeName = m_base->GetNodeName();

    // The listeners post to the windows through the poster; the GUI
    // thread's messages come to the application itself.
    if (!m_poster) {
        // A child of the application, so Qt deletes it along with the application; m_poster is a
        // plain pointer.
        m_poster = new CQtUiPoster(this);
        m_poster->Register(ui_target::gui_thread, this);
    }
    m_settings.poster = m_poster;
    // Made before the streams, because these get the listeners' address. The object must therefore
    // stay alive for as long as a stream may report to it.
    m_listeners = std::make_unique<CAppListeners>(m_poster);
    m_listeners->SetAutoRestart(ini.Int("AutoRestart", 1) != 0);

    // 14-15: the heartbeat and the reference data.
    try {
        m_heartbeat =
            ext::ref_ptr<CZvHeartbeatDataStream>(new CZvHeartbeatDataStream(m_trade.get()));
        // The listener is attached before the connection takes the stream, so that no row can
        // arrive while nobody listens. The reference data below keeps the same order.
        m_heartbeat->AddListener(m_listeners.get(), &CAppListeners::OnServerTime);
        m_trade->AddDataStream(m_heartbeat);
    } catch (const std::exception& e) {
        LogRuntimeError("Cannot create CZvHeartbeatDataStream. Runtime error", e);
        return 0;
    }
    try {
        m_fut_info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(m_base.get()));
        // The listeners get the store before they are attached to its session records, so a record
        // that comes in at once already finds it set.
        m_listeners->SetFutInfo(m_fut_info.get());
        m_fut_info->AddSessionListener(m_listeners.get(), &CAppListeners::OnSessionRecord);
        m_base->AddDataStream(m_fut_info);
    } catch (const std::exception& e) {
        LogRuntimeError("Cannot create CZvFutInfoDataStream. Runtime error", e);
        return 0;
    }

    // 16-17: the loading window and the wait for the reference data.
    Detailed("Выдача окна 'Идет загрузка ...'");
    if (!g_pLoadingWnd) {
        // The window comes after a pause of 2 s, which the reference data
        // may cut short: the start goes on as soon as it is there.
        const auto pause_end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kLoadingWindowPauseMs);
        // Ends at whichever comes first, the stream going online or the pause running out.
        // Messages are pumped meanwhile, so the application stays responsive before it has a
        // window.
        while (!m_fut_info->IsOnline() && std::chrono::steady_clock::now() < pause_end)
            PumpMessageOrSleep(Exiting());
        g_pLoadingWnd = new CLoadingWnd();
    }
    // From here to the end of StartUp the wait cursor is shown; the guard object declared at the
    // top takes it back.
    cursor.Begin();
    Detailed("Ожидаем закачку справочников из Korvan...");
    // Returns false when the user cancels the time-out box. FailStart does the tidying, and its 0
    // is dropped in favour of -8.
    if (!WaitForStreamOnline(m_fut_info.get())) {
        // Given up: the terminal has nothing to show, so the start fails.
        FailStart();
        return -8;
    }

    // 18: the user's firm.
    {
        // The reader holds the store's lock to the end of this block, which keeps the client list
        // unchanged between the count and the reading of its first row.
        ext::CZvDSLockReader<CZvFutInfoDataStream> reader(m_fut_info);
        g_nFirmCount = static_cast<int32_t>(reader->AllClients().size());
        if (g_nFirmCount > 0) {
            const std::string code =
                ext::ReadField((*reader->AllClients().begin())->data(), t::investr::client_code);
            // The first client's code gives the firm: its first four characters. A code "AB01123"
            // makes the own code "AB01000" and the firm code "AB01".
            g_szOwnClientCode = code.substr(0, 4) + "000";
            g_szFirmCode.Set(code.substr(0, 4));
        } else {
            // Without clients both codes are filled with asterisks of the usual lengths, seven and
            // four, so code that cuts or shows them still gets the length it expects.
            g_szOwnClientCode = "*******";
            g_szFirmCode.Set("****");
        }
    }
    // The firm code comes from the reference data, so the transactions, made earlier, learn it
    // here. This has to precede BuildClientInfo and OpenSessionStreams, which use them.
    m_transactions->SetFirmCode(g_szFirmCode.Get());
    m_settings.firm_count = g_nFirmCount;

    // 19-20: the client identification and the session.
    AdvanceLoading();
    // The callback moves the loading window on while the identification is gathered. A negative
    // result ends the start through FailStart.
    if (BuildClientInfo(
            *m_transactions, m_identity, SystemResolver(), [this] { AdvanceLoading(); },
            g_nInterfaceLanguage) < 0)
        return FailStart();
    AdvanceLoading();
    // Needs the transactions with their firm code and the reference data online. It may set
    // g_nFirmCount to 0, so tests of the count below have to come after it.
    if (OpenSessionStreams() < 0) return FailStart();

    // 21: the extended information of a user with clients (the options
    // terminal reads none).
    if (g_nFirmCount != 0 && names.extended_info) {
        // This stream is not waited for. Its listener announces the data when it is complete, and
        // readers must cope with an empty or missing store until then.
        try {
            m_exinfo = ext::ref_ptr<CZvExInfoDataStream>(new CZvExInfoDataStream(m_base.get()));
            m_exinfo->AddDataEndListener(m_listeners.get(), &CAppListeners::PostDataChanged);
            m_base->AddDataStream(m_exinfo);
        } catch (const std::exception& e) {
            LogRuntimeError("Cannot create CZvExInfoDataStream. Runtime error", e);
            return FailStart();
        }
    }

    // 22-23: the templates and the main frame.
    AdvanceLoading();
    Detailed("Регистрация классов");
    CreateDocTemplates();
    AdvanceLoading();
    Detailed("Create main MDI Frame window");
    {
        // The context is filled here and moved into the frame, so after the constructor call
        // `frame` is spent and changes have to go through g_pMainFrame->Context(), as ConnectFrame
        // does. The documents do not exist yet; hooks that need them look them up when they are
        // called.
        CMainFrameContext frame;
        frame.settings = &m_settings;
        frame.firm_count = g_nFirmCount;
        frame.firm_code = m_transactions ? m_transactions->GetFirmCode() : std::string();
        frame.login_code = m_trading_code;
        frame.client_login = m_client_login;
        frame.user_rights = m_user_rights;
        // The options store's underlyings, read and written with the
        // settings for as long as the store lives.
        static std::unique_ptr<COptStoreUnderlyings> underlyings;
        // The adapter is destroyed before the next one is made. It holds a raw pointer to the
        // options store and the frame holds a raw pointer to it, so it is kept in a static that
        // outlives this block.
        underlyings.reset();
        if (names.kind == ext::terminal_kind::options && m_opt_sess) {
            underlyings = std::make_unique<COptStoreUnderlyings>(m_opt_sess.get());
            frame.settings_options = underlyings.get();
        }
        frame.user_exchange_code = g_strUserCode;
        frame.user_name = g_strDealerName;
        // The two lambdas below capture this counted reference, not the member, so the store stays
        // alive as long as the frame keeps them. Each call takes the store's lock for the length
        // of the count.
        ext::ref_ptr<CZvFutInfoDataStream> info = m_fut_info;
        frame.dealer_rows = [info]() -> size_t {
            if (!info) return 0;
            ext::CZvDSLockReader<CZvFutInfoDataStream> reader(info);
            return reader->Firms().size();
        };
        frame.rf_rows = [info]() -> size_t {
            if (!info) return 0;
            ext::CZvDSLockReader<CZvFutInfoDataStream> reader(info);
            return reader->RFMap().size();
        };
        frame.client_code = g_szOwnClientCode;
        frame.transaction = m_transaction.get();
        // Static because the frame keeps its address. The document is looked up at each call,
        // since it is made after the frame; until then, or with a document of another class, the
        // count is that of no document.
        static COrdersLogCounter orders([this]() -> CFutOrdersLogDoc* {
            auto* doc = dynamic_cast<COrdersLogAppDocument*>(m_orders_log_doc.get());
            return doc != nullptr ? &doc->Document() : nullptr;
        });
        frame.orders = &orders;
        CAppListeners* listeners = m_listeners.get();
        // Takes a copy of the current session's row from the listeners and reads the state field
        // out of that, so the field is not read from a row that is being replaced.
        frame.session_state = [listeners]() -> int32_t {
            if (!listeners) return 0;
            const auto row = listeners->CurrentSession();
            return ext::ReadField(row.data(), ext::schemes::fut_info::session::state);
        };
        frame.start_exit_watchdog = [this] { StartExitWatchdog(); };
        if (names.base_bonds)
            frame.save_base_bonds = [this] { m_base_bonds.SaveToIni(g_strIniFile); };
        // The session's instruments, read when the frame saves.
        frame.instrument_id = [this](const std::string& code) -> int32_t {
            // Without the session's list nothing can be judged: kept.
            return m_fut_sess ? m_fut_sess->FindInstrumentByCode(code)->isin_id : -1;
        };
        frame.instrument_code = [this](int32_t isin_id) -> std::string {
            return m_fut_sess ? m_fut_sess->GetInstrument(isin_id)->short_isin : std::string();
        };
        frame.current_instrument = [] { return g_nCurrentIsinId; };
        // Hands the hooks the address of the choices inside m_selections, which therefore has to
        // be made before this and kept while the frame lives.
        ConnectComboSelections(frame, m_selections->selections);
        frame.names =
            names.kind == ext::terminal_kind::options ? kOptionFrameNames : kFutureFrameNames;
        // The global is assigned after the constructor has returned, so hooks called during
        // construction still see null.
        g_pMainFrame = new CMainFrame(std::move(frame));
        // Dialogs are placed inside it (the helper forgets it when it goes).
        SetMainFrameWindow(g_pMainFrame);
    }
    // On failure the frame object stays in the global, and the destructor deletes it.
    if (!g_pMainFrame->LoadFrame(CMainFrame::IDR_MAINFRAME)) {
        WriteExitProtocol();
        return 0;
    }
    AdvanceLoading();

    // 24-28: the documents, each through its template.
    Detailed("Создание документа по ЦБ");
    // First among the documents because the deal views, the commands and the current report take a
    // pointer to it. The factory empties m_trade_doc when it fails.
    if (!OpenNewDocument(DocTemplate::trade)) {
        // Nothing works without the trade document: the start fails.
        WriteExitProtocol();
        return 0;
    }
    Detailed("Открытие окна сделок");
    // The result is ignored: the terminal works without this document, and FrameDocument::deal
    // then reports it as missing. The same holds for the other documents whose result is not
    // tested below.
    OpenNewDocument(DocTemplate::deal);
    Detailed("Создание окна текущих инструментов");
    if (!OpenNewDocument(DocTemplate::fut_common)) {
        ProtocolMessageBox(names.kind == ext::terminal_kind::options
                               ? "Can't create OptCommon Document."
                               : "Can't create FutCommon Document.");
        WriteExitProtocol();
        return 0;
    }
    AdvanceLoading();
    // Money belongs to clients, so a user without them gets no money document. The readers of
    // m_money_doc have to allow for null.
    if (g_nFirmCount != 0) {
        Detailed("Создание окна Состояния счета");
        OpenNewDocument(DocTemplate::money);
        AdvanceLoading();
    }
    AdvanceLoading();
    Detailed("Создание документа для окна обязательств Маркет-Мейкера");
    OpenNewDocument(DocTemplate::market_maker);
    if (names.indices) {
        Detailed("Создание документа для окна Индексов");
        OpenNewDocument(DocTemplate::index_vqn);
    }
    Detailed("Создание документа для окна Лога заявок");
    OpenNewDocument(DocTemplate::orders_log);
    Detailed("Создание документа для окна обновления");
    OpenNewDocument(DocTemplate::update);

    // Comes after the last document because the command context copies raw document pointers. A
    // document made later would be missing from it.
    CreateCommands();

    // 30: the main window.
    AdvanceLoading();
    // The loading window goes before the main window is shown. Its pointer is then null, and later
    // waits simply show no stream name.
    DestroyLoading();
    ShowMainFrame();
    Detailed("Создание окна Последней сделки");
    g_pMainFrame->ToggleLastDeal();
    g_pMainFrame->OnLastDeal();
    Detailed("Восстановление открытых окон");
    // Restores the saved panes. This needs the pane openers that ConnectFrame installed and the
    // documents behind them, hence its place near the end.
    g_pMainFrame->OpenDeskViews();

    // 31.
    std::string report;
    ProtocolMessageBox(GetSystemInfoText(report));
    Detailed("Завершение CTradeApp::InitInstance()");
    return 1;
}

// Builds one template per entry of kDocTemplates, each with a factory that makes a document and
// stores it in its member. Nothing is opened here. The factories read the members when they run,
// so they see the session, stores and documents as they are at that time. A variant of the
// terminal can replace an entry's description and factory.
void CTradeApp::CreateDocTemplates() {
    // Indexed by DocTemplate, in step with kDocTemplates. The slots start as empty functions, so
    // an entry without an assignment below would have no factory.
    CNewMultiDocTemplate::Factory factories[kDocTemplates.size()];
    factories[size_t(DocTemplate::trade)] = [this](const CDocTemplateInfo&) {
        try {
            // The session number and login are copied into the shared settings just before the
            // document reads them. They are not known when the template is made in general, so
            // they belong in the factory.
            m_settings.fut_sess_id = g_nFutSessId;
            m_settings.client_login = m_client_login;
            m_settings.quick_start = g_bQuickStart;
            m_settings.instruments = m_fut_sess.get();
            // A variant's own maker takes precedence and gets both session stores; otherwise the
            // plain trade document is built from the settings alone.
            if (m_variant && m_variant->make_trade)
                m_trade_doc = m_variant->make_trade(
                    m_settings, CTerminalDocuments::Stores{m_opt_sess, m_fut_sess});
            else
                m_trade_doc = std::make_unique<CTradeDoc>(m_settings);
            // A document that cannot start is dropped, so a non-null m_trade_doc means one whose
            // OnNewDocument succeeded. The factory's result is taken from that pointer.
            if (!m_trade_doc->OnNewDocument()) m_trade_doc.reset();
        } catch (const std::exception&) {
            ProtocolMessageBox("CTradeApp::CreateTradeDocument(). Exception");
            m_trade_doc.reset();
        }
        return m_trade_doc != nullptr;
    };
    factories[size_t(DocTemplate::fut_common)] = [this](const CDocTemplateInfo& info) {
        try {
            m_settings.fut_sess_id = g_nFutSessId;
            // A document whose stream could not be made is kept all the
            // same: its pane shows only the totals row.
            m_common_doc = std::make_unique<CFutCommonAppDocument>(info, &m_settings, m_trade.get(),
                                                                   m_fut_sess.get());
            // The result is deliberately not used; an exception is what counts as failure here and
            // empties the member.
            m_common_doc->OnNewDocument();
            return true;
        } catch (const std::exception&) {
            ProtocolMessageBox("CTradeApp::CreateFutCommonDocument(). Exception");
            m_common_doc.reset();
            return false;
        }
    };
    factories[size_t(DocTemplate::deal)] = [this](const CDocTemplateInfo& info) {
        // The deals and positions views read the trade document and stores.
        CDealViewsContext& views = DealViewsContext();
        views.trade_doc = m_trade_doc.get();
        views.instruments = m_fut_sess;
        views.fut_info = m_fut_info;
        views.vm = m_vm;
        views.settings = &m_settings;
        views.poster = m_poster;
        views.selections = m_selections ? &m_selections->selections : nullptr;
        views.own_codes = m_selections ? &m_selections->own_codes_all : nullptr;
        views.show_contract = [](int32_t isin_id) {
            ShowContractSpecification(isin_id, g_pMainFrame);
        };
        return OpenDealDocument(info, m_deal_doc);
    };
    // Gathers the inputs of the money and index documents. Both factories hold a copy of this
    // lambda and call it on opening, so they get the connection, login and codes of that moment.
    const auto window_docs = [this] {
        CWindowDocInputs in;
        in.base = m_base.get();
        in.poster = m_poster;
        in.settings = &m_settings;
        in.fut_info = m_fut_info;
        in.client_login = m_client_login;
        in.user_code = m_trading_code;
        if (m_variant) {
            in.make_money_doc = m_variant->make_money_doc;
            in.money_form = m_variant->money_form;
        }
        return in;
    };
    factories[size_t(DocTemplate::money)] = [this, window_docs](const CDocTemplateInfo& info) {
        return OpenMoneyDocument(info, window_docs(), m_money_doc);
    };
    factories[size_t(DocTemplate::index_vqn)] = [this, window_docs](const CDocTemplateInfo& info) {
        return OpenIndexDocument(info, window_docs(), m_index_doc);
    };
    factories[size_t(DocTemplate::market_maker)] = [this](const CDocTemplateInfo& info) {
        CMarketMakerDocSettings settings;
        settings.connection = m_base.get();
        settings.fut_sess_id = g_nFutSessId;
        settings.opt_sess_id = g_nOptSessId;
        // The node is asked for at each call, because the layout belongs to the frame. Without a
        // frame the document gets null and has no saved columns to read.
        settings.grids = [] {
            return g_pMainFrame ? g_pMainFrame->GetSettingsNode("Grids") : nullptr;
        };
        settings.close_wait_ms = m_settings.close_wait_ms;
        CMMViewContext view;
        view.futures = m_fut_sess;
        view.options = m_opt_sess;
        view.re_ask_period = m_settings.re_ask_period;
        view.align_columns = m_settings.OptionNeedAlignColumns != 0;
        view.form = m_variant ? m_variant->mm_form : nullptr;
        // Building the document also makes it the one that panes created by class name read, since
        // its constructor fills the registered context.
        auto doc = std::make_unique<CMarketMakerAppDocument>(info, std::move(settings), view);
        // The document is held locally until it has started. On false the local pointer destroys
        // it, and its destructor takes it out of the registered context, so no pane is left
        // pointing at it.
        if (!doc->OnNewDocument()) return false;
        m_mm_doc = std::move(doc);
        return true;
    };
    factories[size_t(DocTemplate::orders_log)] = [this](const CDocTemplateInfo& info) {
        m_settings.fut_sess_id = g_nFutSessId;
        // The saved column layouts are read from the frame's layout file.
        if (g_pMainFrame != nullptr && g_pMainFrame->Document() != nullptr)
            m_settings.layout_document = &g_pMainFrame->Document()->Doc();
        CFutOrdersLogDoc::Settings settings;
        settings.app = &m_settings;
        // A maker, not the stores themselves: the document calls it when it wants its own-orders
        // stores, and it hands over the session's futures store as it is then.
        settings.make_stores = [this] { return MakeOwnOrderStores(m_fut_sess); };
        auto doc = std::make_unique<COrdersLogAppDocument>(info, std::move(settings));
        // Set before the document starts and before a pane can be opened, since the panes take the
        // format from here when their options carry none.
        doc->SetFormat(std::make_unique<COrdersLogFormat>(m_fut_sess, &m_settings));
        if (!doc->OnNewDocument()) return false;
        // Done after a successful start, because the views' context keeps the raw document
        // pointer. Moving the owning pointer on the next line does not change the document's
        // address.
        ConnectOwnOrdersViews(&doc->Document());
        m_orders_log_doc = std::move(doc);
        return true;
    };
    factories[size_t(DocTemplate::update)] = [this](const CDocTemplateInfo&) {
        CreateUpdateDocument();
        return m_update_doc != nullptr;
    };
    // A variant's own documents go into the slot of the futures one.
    std::unique_ptr<CAppDocument>* const owners[kDocTemplates.size()] = {
        nullptr,   &m_common_doc, &m_deal_doc,       &m_money_doc,
        &m_mm_doc, &m_index_doc,  &m_orders_log_doc, nullptr};
    // Starting from an empty list keeps position and DocTemplate value equal if this runs again;
    // appending to old entries would shift them.
    m_templates.clear();
    for (size_t i = 0; i < kDocTemplates.size(); ++i) {
        const auto which = static_cast<DocTemplate>(i);
        std::optional<CDocTemplateInfo> info = kDocTemplates[i];
        if (m_variant) {
            // May be empty when the variant has no such document. The template is then still added
            // with the default description, so that the positions of those after it stay right.
            info = m_variant->InfoOf(which);
            // A variant's maker is used only where the owners table has a slot. The first and last
            // entries have none: the trade document has make_trade for this, and the update
            // document keeps its built-in factory.
            const CTerminalDocuments::Make& make = m_variant->entries[i].make;
            if (make && owners[i]) {
                std::unique_ptr<CAppDocument>* owner = owners[i];
                // The maker is copied into the factory and the owner is the address of a member,
                // so the factory depends on the application object but not on this loop's locals.
                factories[i] = [make, owner](const CDocTemplateInfo& line) {
                    *owner = make(line);
                    return *owner != nullptr && (*owner)->OnNewDocument();
                };
            }
        }
        // A template the variant lacks stays in its place, with no factory.
        m_templates.push_back(std::make_unique<CNewMultiDocTemplate>(
            info.value_or(kDocTemplates[i]),
            info ? std::move(factories[i]) : CNewMultiDocTemplate::Factory()));
    }
}

// The own orders panes read the orders-log document's stores, the session's
// instruments and the user's remembered choices; deletes go through the
// application's transactions, the contract's card opens as the frame's.
void CTradeApp::ConnectOwnOrdersViews(CFutOrdersLogDoc* document) {
    // Static because the views are registered once with its address. A later call fills the same
    // object again, and the registered views then see the new document.
    static COwnOrdersContext context;
    context.document = document;
    context.instruments = m_fut_sess;
    context.selections = m_selections ? &m_selections->selections : nullptr;
    context.own_codes = m_selections ? &m_selections->own_codes_all : nullptr;
    context.settings = &m_settings;
    context.show_options = [](int group) { RunOptionsAtGroup(group); };
    context.show_contract = [](int32_t isin_id) {
        ShowContractSpecification(isin_id, g_pMainFrame);
    };
    // Without transactions the call is false and `deleted` stays as the caller set it.
    context.delete_order = [this](int64_t id_ord, int32_t& deleted) {
        return m_transactions && m_transactions->ExecFutDelOrder(id_ord, &deleted);
    };
    // New and changed orders open the order entry dialog over the
    // application's order entry context.
    static const bool registered = RegisterOwnOrdersViews(&context);
    (void)registered;
}

// The off-system order dialogs (commands 350 and 377) read the orders-log
// document's stores while it exists; their deletions go through the
// application's transactions. Made on first use, shown at once.
void CTradeApp::ConnectNoSystemDialogs() {
    CNoSystemContext context;
    context.settings = &m_settings;
    context.instruments = m_fut_sess;
    context.fut_info = m_fut_info.get();
    // Finds the document at each call, so the dialogs follow it as it comes and goes. Without one
    // they get a reader over no store, which they must test before reading.
    context.order_book = [this] {
        auto* doc = dynamic_cast<COrdersLogAppDocument*>(m_orders_log_doc.get());
        return doc ? doc->Document().GetOrderBookReader()
                   : ext::CZvDSLockReader<CZvFutOrderBookDataStream>({});
    };
    context.multileg_orders = [this] {
        auto* doc = dynamic_cast<COrdersLogAppDocument*>(m_orders_log_doc.get());
        return doc ? doc->Document().GetMultilegOrdersReader()
                   : ext::CZvDSLockReader<CZvMultilegOrdersDataStream>({});
    };
    context.delete_order = [this](int64_t id_ord, int32_t& remaining) {
        return m_transactions && m_transactions->ExecFutDelOrder(id_ord, &remaining);
    };
    SetNoSystemContext(context);
    RegisterNoSystemDialogs();
    // The frame took its context by move, so a hook added now has to go into the frame's own copy.
    // The flag the frame passes is ignored: the answer comes from the reference data.
    if (g_pMainFrame)
        g_pMainFrame->Context().firm_has_off_system_rights = [this](bool) {
            return FirmHasOffSystemRights(m_fut_info.get());
        };
}

// The instruments windows read the session's instruments, the orders-log
// document's own-orders stores and the user's remembered choices.
void CTradeApp::ConnectInstrumentWindows() {
    // Static because SetMyFormContext is given its address, which has to stay valid after this
    // function returns.
    static CMyFormContext context;
    context.settings = &m_settings;
    context.show_options = [](int group) { RunOptionsAtGroup(group); };
    context.instruments = m_fut_sess;
    context.selections = m_selections ? &m_selections->selections : nullptr;
    context.own_codes = m_selections ? &m_selections->own_codes_all : nullptr;
    // The common lookup for the two readers below, which hold copies of it. It gives null while
    // there is no orders-log document or when the variant put another class in its place.
    const auto document = [this]() -> CFutOrdersLogDoc* {
        auto* doc = dynamic_cast<COrdersLogAppDocument*>(m_orders_log_doc.get());
        return doc ? &doc->Document() : nullptr;
    };
    context.order_book = [document] {
        CFutOrdersLogDoc* doc = document();
        return doc ? doc->GetOrderBookReader()
                   : ext::CZvDSLockReader<CZvFutOrderBookDataStream>({});
    };
    context.multileg_orders = [document] {
        CFutOrdersLogDoc* doc = document();
        return doc ? doc->GetMultilegOrdersReader()
                   : ext::CZvDSLockReader<CZvMultilegOrdersDataStream>({});
    };
    context.delete_order = [this](int64_t id_ord, int32_t& deleted) {
        return m_transactions && m_transactions->ExecFutDelOrder(id_ord, &deleted);
    };
    // Gives the best sell price first and the best buy price second. An offer at 101.5 and a bid
    // at 101.0 come back as {101.5, 101.0}. No document, no stream or an unknown instrument gives
    // {0, 0}, which callers have to read as no price.
    context.best_prices = [this](int32_t isin_id) {
        auto* doc = dynamic_cast<CFutCommonAppDocument*>(m_common_doc.get());
        CZvFutCommonDataStream* stream = doc ? doc->Document().Stream() : nullptr;
        if (!stream) return std::pair<double, double>{};
        // The map belongs to a live stream, so the lock covers the search and the copying of both
        // prices; the pair returned is then independent of the stream.
        ext::scoped_lock lock(stream->GetLock());
        const auto it = stream->GetIdMap().find(isin_id);
        return it == stream->GetIdMap().end()
                   ? std::pair<double, double>{}
                   : std::pair<double, double>{it->second->best_sell, it->second->best_buy};
    };
    SetMyFormContext(&context);
}

// False for a value past the end of the list, which includes any value before CreateDocTemplates
// has run, and false when the template's factory reports failure.
bool CTradeApp::OpenNewDocument(DocTemplate which) {
    const size_t index = static_cast<size_t>(which);
    return index < m_templates.size() && m_templates[index]->OpenNewDocument();
}

// Lets the user choose a session, starts its streams and reads the user's properties. Returns 0 on
// success, -4 when no session was chosen, -8 when a stream could not be made or did not come up,
// -2 for missing or unfit user data or an empty contract table, and -1 for other exceptions. The
// streams build on each other: options take the futures store, and the variation margin takes the
// options store.
int CTradeApp::OpenSessionStreams() {
    try {
        // False when the streams are already there; the call then just reads the user's properties
        // and what depends on them again.
        if (m_streams_pending) {
            Detailed("Список сегодняшних Сессий\nПоток: VALMO_FUTINFO_REPL\nТаблица: session");
            g_bQuickStart = CAppIni(g_strIniFile).Int("OptionQuickStart", 0) != 0;
            {
                // The dialog lives in this block and others know it by address: m_session_dlg and
                // the poster's registration. Both are undone before the block ends.
                CSessionDlg dialog(m_fut_info, g_nAutoEnter != 0);
                m_session_dlg = &dialog;
                if (m_poster) m_poster->Register(ui_target::session_dialog, &dialog);
                const int chosen = dialog.DoModal();
                // Has to come before the dialog is destroyed and before the early return, or a
                // message posted to session_dialog would reach a window that is gone.
                if (m_poster) m_poster->Unregister(ui_target::session_dialog, &dialog);
                m_session_dlg = nullptr;
                if (!chosen) return -4;
                if (m_listeners) m_listeners->SetChosenByHand(g_bPastSessionChosen);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            DropQueuedKeys();
            AdvanceLoading();

            try {
                m_fut_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
                    new ext::CZvFutSessContentsDataStream(m_base.get()));
                // The filter goes in before the connection takes the stream, so the stream starts
                // out with the chosen session.
                m_fut_sess->SetSessionFilter(g_nFutSessId);
                m_base->AddDataStream(m_fut_sess);
                Detailed("Ждем получения таблицы fut_sess_contents");
                // The options store is built on this one, and instruments are looked up by id and
                // code soon after, so the start waits until the table is online.
                if (!WaitForStreamOnline(m_fut_sess.get())) return -8;
                Detailed("Таблица fut_sess_contents переведена в online режим");
                // The price formats and contract values asked by an
                // instrument's id or code read the session's instruments.
                const ext::ref_ptr<ext::CZvFutSessContentsDataStream> sess = m_fut_sess;
                // The lambdas capture a counted reference of their own. The global price functions
                // can therefore go on using this store even after m_fut_sess has been given
                // another one, until a new source is set.
                SetInstrumentSource(
                    {[sess](int32_t isin_id) { return sess->GetInstrument(isin_id); },
                     [sess](const std::string& code) { return sess->FindInstrumentByCode(code); }});
            } catch (const std::exception& e) {
                LogRuntimeError("Cannot create CZvFutSessContentsDataStream. Runtime error", e);
                return -8;
            }
            try {
                // Takes the futures store as a constructor argument, which is why it is made after
                // that store has gone online.
                m_opt_sess = ext::ref_ptr<CZvOptSessContentsDataStream>(
                    new CZvOptSessContentsDataStream(m_base.get(), m_fut_sess));
                m_opt_sess->SetSessionFilter(g_nOptSessId);
                if (m_listeners)
                    m_opt_sess->AddDataEndListener(m_listeners.get(),
                                                   &CAppListeners::OnOptContentsChanged);
                m_base->AddDataStream(m_opt_sess);
                Detailed("Ждем получения таблицы opt_sess_contents");
                if (!WaitForStreamOnline(m_opt_sess.get())) return -8;
                Detailed("Таблица opt_sess_contents переведена в online режим");
            } catch (const std::exception& e) {
                LogRuntimeError("Cannot create CZvOptSessContentsDataStream. Runtime error", e);
                return -8;
            }
            try {
                // Unlike the two stores before it, this stream is not waited for. Code that reads
                // m_vm must expect it to be empty for a while.
                m_vm = ext::ref_ptr<CZvVMDataStream>(new CZvVMDataStream(m_base.get(), m_opt_sess));
                m_vm->SetSessionFilters(g_nFutSessId, g_nOptSessId);
                m_base->AddDataStream(m_vm);
            } catch (const std::exception& e) {
                LogRuntimeError("Cannot create CZvVMDataStream. Runtime error", e);
                return -8;
            }
        }

        Detailed("Определение свойств Пользователя \nFutGetUserProp()\n");
        std::string code, field7, field8, field9;
        int32_t field5 = 0, field10 = 0;
        // Fills the user's code and rights by a transaction; on false nothing of it is taken over.
        if (!m_transactions->ExecFutGetUserProp(code, field5, field7, field8, field9, field10))
            return -2;
        m_trading_code = code;
        // Kept as unsigned because it is a set of bits: the current report tests the lowest one
        // for a market maker.
        m_user_rights = static_cast<uint32_t>(field5);
        // The last order was sent under the properties read before: the
        // repeat command has nothing to repeat now.
        g_LastOrderParams.direction = 0;
        if (m_variant && m_variant->forget_last_order) m_variant->forget_last_order();
        AdvanceLoading();

        // Checked before the code is cut: substr(4) below needs at least four characters and the
        // comparison expects exactly three after them.
        if (m_trading_code.size() != 7) {
            ShowError(LoadResStringWith(Terminal().strings.code_format, m_trading_code));
            return -2;
        }
        // The last three characters tell a client's login from the firm's own. "AB01000" ends in
        // "000" and gives false; "AB01123" gives true.
        m_client_login = m_trading_code.substr(4) != "000";

        // The flag carries the answer out of the inner block, so the store's lock is released
        // before the error box opens. Holding it while the box waits for the user would block the
        // stream.
        bool no_contracts;
        {
            ext::CZvDSLockReader<CZvFutInfoDataStream> reader(m_fut_info);
            no_contracts = reader->Contracts().size() == 0;
        }
        if (no_contracts) {
            ShowError(LoadResString(8280));
            ProtocolMessageBox("таблица fut_vcb потока VALMO_FUTINFO_REPL пуста\n");
            return -2;
        }

        AdvanceLoading();
        // The yields come from the reference data and the session's
        // instruments; the value functions read the application's table.
        if (Terminal().base_bonds) {
            // The table gets its stores before the saved values are loaded, since loading works on
            // the reference data.
            m_base_bonds.Attach(m_fut_info.get(), m_fut_sess.get());
            SetBaseBondTable(&m_base_bonds);
            m_base_bonds.LoadFromIni(*m_fut_info, g_strIniFile);
        }
        // The mark is cleared for a user with clients. For one without, it stays set, and a
        // further call goes through the session dialog and makes the streams again.
        if (g_nFirmCount != 0 && m_streams_pending) {
            AdvanceLoading();
            m_streams_pending = false;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        // Reached by a shortage of memory outside the three stream blocks; inside them it counts
        // as a std::exception and gives -8. Its handler stands before the catch-all so that it
        // gets its own text.
        ShowError(LoadResString(Terminal().strings.no_memory));
        g_nFirmCount = 0;
        return -1;
    } catch (...) {
        // Takes everything else that was thrown, including types not derived from std::exception.
        // The firm count is zeroed in both handlers, so later code treats the user as one without
        // clients.
        ShowError(LoadResString(Terminal().strings.start_error));
        g_nFirmCount = 0;
        return -1;
    }
}

bool CTradeApp::WaitForStreamOnline(ext::CZvDataStreamBase* stream) {
    return WaitForStream(stream, false);
}

bool CTradeApp::WaitForStreamClosed(ext::CZvDataStreamBase* stream) {
    return WaitForStream(stream, true);
}

// The common wait of the two functions above: polls the stream until it is online, or closed when
// `closed` is set. True means the state was reached, false that the user cancelled the time-out
// box. Messages are pumped between the polls, so windows stay alive and other handlers can run
// during the call; callers must be ready for that.
bool CTradeApp::WaitForStream(ext::CZvDataStreamBase* stream, bool closed) {
    // The run tests shorten both limits (100 ms to 10 minutes) to reach the
    // box in seconds.
    static const int test_limit = [] {
        // Read once per process. A number outside 100 to 600000 counts as not given: "50" yields 0
        // and the normal limits apply, "5000" yields 5000 for both kinds of wait.
        const char* text = std::getenv("ZEZIZE_TEST_STREAM_WAIT_MS");
        const int ms = text ? std::atoi(text) : 0;
        return ms >= 100 && ms <= 600000 ? ms : 0;
    }();
    const int limit = test_limit ? test_limit : closed ? kCloseWaitMs : kOnlineWaitMs;
    auto since = std::chrono::steady_clock::now();
    // The loading window names the stream while the wait lasts.
    struct WaitingFor {
        // Clears the name again on both ways out of the wait and on an exception. The window is
        // tested each time because it may not exist.
        explicit WaitingFor(const std::string& name) {
            if (g_pLoadingWnd) g_pLoadingWnd->SetWaitingFor(QString::fromStdString(name));
        }
        ~WaitingFor() {
            if (g_pLoadingWnd) g_pLoadingWnd->SetWaitingFor(QString());
        }
    } waiting(static_cast<std::string>(stream->GetName()));
    for (;;) {
        // Tested before the first pump, so a stream that is already in the wanted state returns at
        // once.
        if (closed ? stream->IsClosed() : stream->IsOnline()) return true;
        PumpMessageOrSleep(Exiting());
        // The time-out counts from the later of the wait's start and the
        // stream's last row.
        const double waited =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
                .count();
        // The smaller of the two times decides. With a limit of 5000 ms, a wait of 8000 ms goes on
        // if the last row came 1200 ms ago, as 1200 is within the limit. A stream silent for 9000
        // ms in a wait of 100 ms goes on too, as 100 is. The box comes when both exceed the limit.
        if (std::min(waited, stream->GetTimeSinceLastData()) <= limit) continue;
        const std::string text =
            LoadResStringWith(closed ? 7741 : 7740, static_cast<std::string>(stream->GetName()));
        QMessageBox box(QMessageBox::Critical, applicationDisplayName(),
                        QString::fromStdString(text), QMessageBox::Retry | QMessageBox::Cancel);
        if (box.exec() != QMessageBox::Retry) return false;
        // Retry gives the stream a full new limit: the elapsed time starts from zero again, which
        // keeps the smaller value within the limit even if no row has come.
        since = std::chrono::steady_clock::now();
    }
}

// Builds the command object from the finished documents and then joins the main frame to them. It
// needs the frame, the poster, the listeners and the selections, and it runs once the documents
// have been opened.
void CTradeApp::CreateCommands() {
    if (m_trade_doc) m_listeners->SetTradeDoc(m_trade_doc.get());
    // Filled with raw pointers to objects the application owns. A document that failed to open is
    // null here, and the commands keep what they were given.
    CAppContext context;
    context.settings = &m_settings;
    context.instruments = m_fut_sess.get();
    context.fut_info = m_fut_info.get();
    context.trade_doc = m_trade_doc.get();
    context.poster = m_poster;
    context.workplace = this;
    context.common_doc = m_common_doc.get();
    context.mm_doc = m_mm_doc.get();
    context.orders_log_doc = m_orders_log_doc.get();
    context.transactions = m_transactions.get();
    m_commands = std::make_unique<CAppCommands>(context);
    // A variant's commands take the place of the standard actions, not of m_commands: that object
    // is made either way, because ConnectFrame uses it for the instrument windows. The variant's
    // object becomes a child of the application, which then deletes it; with no such object the
    // standard actions are created on the frame.
    std::unique_ptr<QObject> variant_commands;
    if (m_variant && m_variant->make_commands)
        variant_commands =
            m_variant->make_commands(*this, CTerminalDocuments::Stores{m_opt_sess, m_fut_sess});
    if (variant_commands)
        variant_commands.release()->setParent(this);
    else
        m_commands->CreateActions(g_pMainFrame);
    ConnectInstrumentWindows();
    // The trade document's column sets go into the layout file at each save
    // while it exists.
    static CColumnKeeperFns trade_columns;
    // The keeper is static because the frame holds its address. The hooks test the document at
    // each call, so a save after the document has gone writes nothing for it.
    trade_columns.store = [this] {
        if (m_trade_doc) m_trade_doc->StoreFormViewColumnWidths();
    };
    trade_columns.write = [this](tinyxml2::XMLElement* grids) {
        if (m_trade_doc) m_trade_doc->SaveColumns(grids);
    };
    g_pMainFrame->SetColumnKeeper(ColumnOwner::trade_doc, &trade_columns);
    // From here messages posted to main_frame have a receiver.
    m_poster->Register(ui_target::main_frame, g_pMainFrame);
    ConnectFrame();
}

// Fills the frame's hooks: which documents exist, how panes open, how column sets are stored, and
// where the dialogs get their data. The hooks find the document when called and cast it to the
// standard class. A variant may have put another class into the slot; the cast then gives null,
// and the hook either turns to the CAppDocument virtuals or does nothing.
void CTradeApp::ConnectFrame() {
    m_frame_docs = std::make_unique<CAppFrameDocuments>();
    // Each entry asks the member at the time of the question, so a document that was not made or
    // has been deleted reads as missing.
    m_frame_docs->exists = {
        {FrameDocument::deal, [this] { return m_deal_doc != nullptr; }},
        {FrameDocument::money, [this] { return m_money_doc != nullptr; }},
        {FrameDocument::trade, [this] { return m_trade_doc != nullptr; }},
        {FrameDocument::indices, [this] { return m_index_doc != nullptr; }},
        {FrameDocument::update, [this] { return m_update_doc != nullptr; }},
        {FrameDocument::fut_common, [this] { return m_common_doc != nullptr; }},
        {FrameDocument::market_maker, [this] { return m_mm_doc != nullptr; }},
        {FrameDocument::orders_log, [this] { return m_orders_log_doc != nullptr; }},
    };
    m_frame_docs->panes[FramePane::fut_common] = [this] {
        auto* doc = dynamic_cast<CFutCommonAppDocument*>(m_common_doc.get());
        // A variant's document opens its own list through NewPane. The next line then leaves,
        // because `doc` is null in that case.
        if (!doc && m_common_doc && g_pMainFrame) m_common_doc->NewPane();
        if (!doc || !g_pMainFrame) return;
        CFutCommonView::Options options;
        options.need_align_columns = m_settings.OptionNeedAlignColumns != 0;
        options.tool_tips = m_settings.OptionToolTip != 0;
        options.re_ask_period = static_cast<int>(m_settings.re_ask_period);
        options.profit_digits = m_settings.nProfitDigit;
        options.instruments = m_fut_sess.get();
        // The period, and the show-all flag below, are passed as functions and read at each use.
        // The options above are values fixed at the moment the pane opens, which is why
        // update_traded_contracts has to hand changed ones over.
        options.period = [] { return g_bSessionSwitch.load(); };
        options.show_all = [this] { return m_settings.ShowAllInstruments != 0; };
        options.select_instrument = [this](const std::string& code) {
            if (m_fut_sess && m_commands)
                m_commands->SetCurrentIsin(m_fut_sess->FindInstrumentByCode(code)->isin_id);
        };
        options.contract_spec = [](int32_t isin_id) {
            ShowContractSpecification(isin_id, g_pMainFrame);
        };
        options.show_options = [](int group) { RunOptionsAtGroup(group); };
        options.node_name = m_settings.node_name;
        options.own_code = g_szOwnClientCode;
        doc->NewFutCommonView(*g_pMainFrame, options);
    };
    m_frame_docs->panes[FramePane::orders_log] = [this] {
        auto* doc = dynamic_cast<COrdersLogAppDocument*>(m_orders_log_doc.get());
        if (!doc || !g_pMainFrame) return;
        CFutOrdersLogView::Options options;
        options.need_align_columns = m_settings.OptionNeedAlignColumns != 0;
        options.tool_tips = m_settings.OptionToolTip != 0;
        options.re_ask_period = static_cast<int>(m_settings.re_ask_period);
        // The rate is copied when the pane is opened. The format is left unset, and
        // NewOrdersLogView then puts in the document's own.
        options.usd_rate = g_dUsdRate.load();
        doc->NewOrdersLogView(*g_pMainFrame, options);
    };
    m_frame_docs->panes[FramePane::own_orders] = [this] {
        auto* doc = dynamic_cast<COrdersLogAppDocument*>(m_orders_log_doc.get());
        if (doc && g_pMainFrame) doc->NewOrdersView(*g_pMainFrame);
    };
    m_frame_docs->panes[FramePane::multileg_orders] = [this] {
        auto* doc = dynamic_cast<COrdersLogAppDocument*>(m_orders_log_doc.get());
        if (doc && g_pMainFrame) doc->NewMultilegOrdersView(*g_pMainFrame);
    };
    // The orders-log document's column sets go into the layout file and
    // come back from it.
    static CColumnKeeperFns orders_log_columns;
    orders_log_columns.store = [this] {
        if (auto* doc = dynamic_cast<COrdersLogAppDocument*>(m_orders_log_doc.get()))
            doc->Panes().StoreViewsColumns();
    };
    orders_log_columns.write = [this](tinyxml2::XMLElement* grids) {
        if (auto* doc = dynamic_cast<COrdersLogAppDocument*>(m_orders_log_doc.get()))
            doc->Document().SaveColumns(grids);
    };
    orders_log_columns.read = [this](const tinyxml2::XMLElement* grids) {
        if (auto* doc = dynamic_cast<COrdersLogAppDocument*>(m_orders_log_doc.get()))
            doc->Document().RestoreColumns(grids);
    };
    g_pMainFrame->SetColumnKeeper(ColumnOwner::orders_log_doc, &orders_log_columns);
    // The market-maker panes open through their document, whose column sets
    // go into the layout file (it reads them back when it is made).
    m_frame_docs->panes[FramePane::market_maker] = [this] {
        auto* doc = dynamic_cast<CMarketMakerAppDocument*>(m_mm_doc.get());
        if (doc == nullptr || g_pMainFrame == nullptr) return;
        // The form comes from the terminal's variant and is null in the plain one, which opens the
        // futures pane. One frame command thus serves both kinds of pane.
        const CMMViewForm* form = doc->ViewContext().form;
        if (form != nullptr && form->opens_options_pane)
            doc->NewOptMMView(*g_pMainFrame);
        else
            doc->NewFutMMView(*g_pMainFrame);
    };
    static CColumnKeeperFns mm_columns;
    mm_columns.store = [this] {
        if (auto* doc = dynamic_cast<CMarketMakerAppDocument*>(m_mm_doc.get()))
            doc->Document().StoreViewsColumns();
    };
    mm_columns.write = [this](tinyxml2::XMLElement* grids) {
        if (auto* doc = dynamic_cast<CMarketMakerAppDocument*>(m_mm_doc.get()))
            doc->Document().SaveColumns(grids);
    };
    g_pMainFrame->SetColumnKeeper(ColumnOwner::market_maker_doc, &mm_columns);
    static CColumnKeeperFns fut_common_columns;
    fut_common_columns.store = [this] {
        // The widths live in the open pane, so with no pane there is nothing to store and the
        // settings keep the last ones. A variant's document is asked through the base class.
        if (auto* doc = dynamic_cast<CFutCommonAppDocument*>(m_common_doc.get())) {
            if (CFutCommonView* view = doc->View()) view->StoreColumnWidths();
        } else if (m_common_doc) {
            m_common_doc->StoreColumns();
        }
    };
    fut_common_columns.write = [this](tinyxml2::XMLElement* grids) {
        if (auto* doc = dynamic_cast<CFutCommonAppDocument*>(m_common_doc.get()))
            doc->Document().Settings().SaveColumns(grids);
        else if (m_common_doc)
            m_common_doc->SaveColumns(grids);
    };
    fut_common_columns.read = [this](const tinyxml2::XMLElement* grids) {
        if (auto* doc = dynamic_cast<CFutCommonAppDocument*>(m_common_doc.get()))
            doc->Document().Settings().RestoreColumns(grids);
        else if (m_common_doc)
            m_common_doc->RestoreColumns(grids);
    };
    g_pMainFrame->SetColumnKeeper(ColumnOwner::fut_common_doc, &fut_common_columns);
    ConnectWindowDocColumns(*g_pMainFrame);
    ConnectDealViewColumns(*g_pMainFrame);
    // A reference to the frame's own context, so the assignments below take effect in the live
    // frame.
    CMainFrameContext& frame = g_pMainFrame->Context();
    frame.documents = m_frame_docs.get();
    frame.active_orders = [this](const std::function<void(const FrameActiveOrder&)>& visit) {
        auto* doc = dynamic_cast<COrdersLogAppDocument*>(m_orders_log_doc.get());
        return doc != nullptr && doc->VisitActiveOrders(visit);
    };
    frame.save_filters = [this] {
        if (auto* doc = dynamic_cast<CFutCommonAppDocument*>(m_common_doc.get()))
            doc->Document().SaveFilters();
        else if (m_common_doc)
            m_common_doc->SaveFilters();
    };
    // The lambdas below hold this plain pointer, so m_commands must not be replaced or freed while
    // the frame can still call them.
    CAppCommands* commands = m_commands.get();
    // Another terminal's commands may have given the frame their own
    // instrument windows (the options terminal's are options).
    if (!frame.open_instrument_window)
        frame.open_instrument_window = [commands](const std::string& code) {
            commands->GetFutShareWindowByIsin(code);
        };
    if (!frame.close_instrument_window)
        frame.close_instrument_window = [this, commands](const std::string& code) {
            if (!m_fut_sess) return;
            const auto instrument = m_fut_sess->FindInstrumentByCode(code);
            if (!instrument) return;
            // Taken as a copy, so the map being searched is not the one that closing a window may
            // change.
            const auto windows = commands->Windows();
            if (const auto it = windows.find(instrument->isin_id); it != windows.end())
                it->second->deleteLater();
        };
    frame.instrument_limits = [this](int32_t isin_id, FrameInstrumentLimits& limits) {
        if (!m_fut_sess) return false;
        const auto instrument = m_fut_sess->GetInstrument(isin_id);
        // An id of 0 marks an instrument the store does not know, so it is refused like a null.
        // `limits` is left alone when the result is false. A closing quote of 100 with limits 110
        // and 90 is returned as {100, 110, 90}.
        if (!instrument || instrument->isin_id == 0) return false;
        limits = {instrument->last_cl_quote, instrument->limit_up, instrument->limit_down};
        return true;
    };
    frame.delete_order = [this](int64_t order_id) {
        return m_transactions && m_transactions->ExecFutDelOrder(order_id);
    };
    frame.reget_all_data = [this] {
        if (m_trade_doc) m_trade_doc->ReGetAllData();
    };
    // What a changed setting refreshes of the documents: the traded
    // contracts' pane takes the settings it was made with again.
    const auto update_traded_contracts = [this] {
        // Works on the open pane if there is one; without a pane the new settings are simply used
        // at its next opening. The lambda is copied into several hooks, so it must not rely on
        // locals of this function.
        auto* doc = dynamic_cast<CFutCommonAppDocument*>(m_common_doc.get());
        if (!doc) {
            // Another terminal's traded contracts keep their own lists.
            if (m_common_doc) m_common_doc->ApplyDisplaySettings(m_settings);
            return;
        }
        doc->UpdateAllViews();
        if (CFutCommonView* view = doc->View())
            view->SetDisplayOptions(m_settings.OptionNeedAlignColumns != 0,
                                    m_settings.OptionToolTip != 0, m_settings.nProfitDigit);
    };
    frame.update_traded_contracts = update_traded_contracts;
    // Refreshes the commands' windows first and the traded contracts after them, since the latter
    // are not covered by RefreshAllWindow.
    frame.refresh_all_windows = [commands, update_traded_contracts] {
        commands->RefreshAllWindow();
        update_traded_contracts();
    };
    frame.reinit_aggr_stream = [this] {
        // False tells the caller that there is no trade document and so no stream to start again.
        if (!m_trade_doc) return false;
        m_trade_doc->InitAggrStream();
        return true;
    };
    frame.document_tool_tips = [this, update_traded_contracts](bool enable) {
        // Takes the tips setting from m_settings, so m_settings should hold the new value before
        // this hook is called. The standard panes are then given `enable` directly.
        update_traded_contracts();
        if (auto* doc = dynamic_cast<CFutCommonAppDocument*>(m_common_doc.get()))
            doc->EnableToolTips(enable);
        if (auto* doc = dynamic_cast<CMarketMakerAppDocument*>(m_mm_doc.get()))
            doc->Document().SetViewsToolTips(enable);
        if (auto* doc = dynamic_cast<COrdersLogAppDocument*>(m_orders_log_doc.get()))
            doc->Panes().SetViewsToolTips(enable);
    };
    // The last-deal strip: the deal codes of the current firm, and its
    // choice remembered per firm.
    CComboSelections* selections = &m_selections->selections;
    // The two hooks hold the address of the choices inside m_selections, taken without a test for
    // null: m_selections must have been made, as StartUp does early on.
    frame.last_deal.load_selection = [selections](const std::string& key, const std::string& firm) {
        return selections->GetSelection(key, firm);
    };
    frame.last_deal.save_selection = [selections](const std::string& key, const std::string& firm,
                                                  const std::string& text) {
        selections->SetSelection(key, firm, text);
    };
    RegisterFrameWindow(frame_cmd::kInvestorDefaults,
                        [](QWidget* parent) { return new CInvestorDlg(parent); });
    // Raw pointers to the stores and the bond table go in, so these sources have to be set again
    // if a store is ever replaced. The last member is the callback that refreshes the instrument
    // windows.
    SetContractSources({m_fut_info.get(), m_fut_sess.get(), &m_base_bonds,
                        [commands] { commands->RefreshAllWindow(); }});
    // The instrument is read when the command runs, so the dialog shows the one current at that
    // moment.
    RegisterFrameWindow(frame_cmd::kContract,
                        [](QWidget* parent) { return new CContract(g_nCurrentIsinId, parent); });
    ProhibitionSources prohibitions{
        m_fut_info, m_fut_sess.get(), WrappersOf(m_transactions.get()), &m_settings, {}, {}};
    // A variant may take the standard sources and give back its own; without one they are passed
    // on unchanged. The set is moved through, so it is not to be used after this.
    if (const auto& variant = VariantProhibitionSources())
        prohibitions = variant(std::move(prohibitions));
    SetProhibitionSources(std::move(prohibitions));
    RegisterFrameWindow(frame_cmd::kProhibitions,
                        [](QWidget* parent) { return new CProhibitionsDlg(parent); });
    ConnectNoSystemDialogs();
    ConnectFirmDialogs();
    SetReturnMoneySources({m_base.get(), m_transaction.get(), m_fut_info.get(), &m_settings});
    // The money document is the money window's (found when a dialog is made).
    SetLimitSetSources({nullptr, m_fut_info, m_transaction.get(), nullptr, &m_settings, {}});
    RegisterFrameWindow(frame_cmd::kReturnMoney,
                        [](QWidget* parent) { return new CReturnMoney(parent); });
    // The current report (command 370): its sources made at each opening.
    RegisterFrameWindow(app_cmd::kReport, [this](QWidget* parent) -> QDialog* {
        // Keeps the report's source and options in one object, because the stores and sources
        // given to the report point into it.
        struct Kept {
            explicit Kept(CTradeDoc& doc) : source(doc) {}
            currentreport::CTradeDocReportSource source;
            currentreport::ReportListOptions options;
        };
        // The report's deals and positions come from the trade document, so without one no dialog
        // is made and the caller gets null.
        if (!m_trade_doc) return nullptr;
        // Shared so that the addresses taken from it stay valid after this function ends:
        // `sources.keep` holds it for as long as the report holds its sources.
        auto kept = std::make_shared<Kept>(*m_trade_doc);
        currentreport::ReportListOptions& options = kept->options;
        options.deals.firm_code = g_szFirmCode.Get();
        options.deals.profit_digits = m_settings.nProfitDigit;
        options.deals.full_isin = m_settings.OptionFullIsin != 0;
        ext::CZvFutSessContentsDataStream* instruments = m_fut_sess.get();
        options.deals.instrument = [instruments](int32_t id) {
            return instruments ? instruments->GetInstrument(id) : currentreport::instrument_ref();
        };
        options.deals.contract_value = [](const currentreport::instrument_ref& i, double p) {
            return CalcContractValue(i, p);
        };
        options.money_copeck = m_settings.OptionMoneyCopeck;
        options.client_user = m_client_login;
        options.user_client_code = m_trading_code;
        CurrentReportSources sources;
        auto* common = dynamic_cast<CFutCommonAppDocument*>(m_common_doc.get());
        auto* money = dynamic_cast<CMoneyAppDocument*>(m_money_doc.get());
        auto* mm = dynamic_cast<CMarketMakerAppDocument*>(m_mm_doc.get());
        // The documents may be missing or of a variant's class; null is passed for those, as it is
        // for the stores not made.
        sources.stores = currentreport::MakeReportStores(
            instruments, common ? common->Document().Stream() : nullptr, m_vm.get(),
            m_fut_info.get(), money ? &money->Document() : nullptr, &kept->options,
            mm ? &mm->Document() : nullptr);
        sources.deals = &kept->source;
        sources.positions = &kept->source;
        sources.options = options;
        sources.own_codes = DealViewsContext().own_codes;
        sources.selections = m_selections ? &m_selections->selections : nullptr;
        sources.firms = g_nFirmCount != 0;
        // Tests the lowest bit of the user's rights. Rights of 5, binary 101, give true; rights of
        // 4, binary 100, give false.
        sources.market_maker = (m_user_rights & 1u) != 0;
        sources.quick_start = g_bQuickStart;
        CTradeDoc* trade_doc = m_trade_doc.get();
        sources.deals_complete = [trade_doc] { return trade_doc->IsDealsFromScratchClosed(); };
        sources.tab_control = m_settings.OptionReportTabControl;
        sources.tool_tips = m_settings.OptionToolTip != 0;
        sources.refresh_ms = m_settings.re_ask_period;
        sources.ini_file = g_strIniFile;
        sources.status_text = [](const std::string& text) {
            if (g_pMainFrame) g_pMainFrame->SetPaneText(0, text);
        };
        sources.keep = kept;
        // Runs after the standard sources are complete, so what the variant changes in them is
        // what the report gets.
        if (m_variant && m_variant->report_form) {
            CTerminalDocuments::ReportStores variant;
            variant.options = m_opt_sess.get();
            variant.vm = m_vm.get();
            variant.market_maker = mm ? &mm->Document() : nullptr;
            variant.trade = trade_doc;
            variant.profit_digits = m_settings.nProfitDigit;
            variant.short_names = m_settings.OptionFullIsin != 0;
            m_variant->report_form(sources, variant);
        }
        return new CReport(std::move(sources), parent);
    });
    // The options terminal's central-strike recalculation (command 341), a
    // dialog without a parent window.
    if (Terminal().kind == ext::terminal_kind::options) {
        // The parent is ignored and null is passed on, which makes the dialog a window of its own.
        // The market-maker document is looked up at each opening and may be null.
        RegisterFrameWindow(app_cmd::kRecalcCS, [this](QWidget*) -> QDialog* {
            auto* mm = dynamic_cast<CMarketMakerAppDocument*>(m_mm_doc.get());
            RecalcCSSources recalc;
            recalc.document = mm ? &mm->Document() : nullptr;
            recalc.fut_info = m_fut_info.get();
            CZvMQConnection* connection = m_transaction.get();
            recalc.send = [connection](const std::string& firm, int32_t isin_id, int32_t& code,
                                       std::string& text) {
                // The missing connection is reported by the same exception type as a failed
                // transaction, so the dialog has one kind of error to handle.
                if (!connection) throw ext::ZvTransactionError(ext::kTxFailed, "no connection");
                OptRecalcCS(*connection, firm, isin_id, code, text);
            };
            recalc.refresh_ms = static_cast<int>(m_settings.re_ask_period);
            return new CRecalcCS(std::move(recalc), nullptr);
        });
    }
    {
        LimitListSources limits;
        limits.fut_info = m_fut_info.get();
        limits.settings = &m_settings;
        limits.poster = m_poster;
        limits.transaction = m_transaction.get();
        SetLimitListSources(limits);
        RegisterLimitListDialogs();
        ConnectLimitSetDialogs();
    }
    {
        // The brokerage firm's spot limits (command 359): the extra
        // reference data is made late, so it is asked for at every read.
        SpotLimitSources spot;
        spot.fut_info = m_fut_info;
        spot.ex_info = [this] { return m_exinfo; };
        spot.contents = m_fut_sess.get();
        spot.poster = m_poster;
        spot.transaction = m_transaction.get();
        // Only the options terminal replaces the default ids of this dialog.
        if (Terminal().kind == ext::terminal_kind::options) spot.ids = kOptionsSpotLimitIds;
        SetSpotLimitSources(spot);
        RegisterSpotLimitDialogs();
    }
    // The options dialog (command 338 and the views' "Настройки").
    ConnectOptionsDialog(*g_pMainFrame);
    // "Orders and deals over entire firm": the own-orders stores show the
    // firm's orders or only this terminal's node's, then the windows of the
    // firm are refreshed.
    OptionsContext().set_own_orders_scope = [this, commands](bool all_codes) {
        if (auto* doc = dynamic_cast<COrdersLogAppDocument*>(m_orders_log_doc.get()))
            if (IOwnOrdersStores* own = doc->Document().Stores())
                if (COwnOrderStores* stores = own->Stores()) {
                    // An empty name means no filter, so the firm's orders are shown; otherwise the
                    // stores are limited to this node's orders.
                    const std::string node = all_codes ? std::string() : m_settings.node_name;
                    // Each reader lives for its own `if` statement, so one store is unlocked
                    // before the next is locked, and neither is locked during the refresh of the
                    // windows below.
                    if (auto book = stores->GetOrderBookReader()) book->SetNodeFilter(node);
                    if (auto legs = stores->GetMultilegOrdersReader()) legs->SetNodeFilter(node);
                }
        commands->RefreshAllWindow();
    };
    // The digits of USD and yield values: the four deal views, the trade
    // document's views; the open contract windows.
    OptionsContext().refresh_deal_views = [this] {
        // The views are told by posted messages and not called, and a view that is not open is
        // passed over.
        if (!m_poster) return;
        for (const ui_target view : {ui_target::deals_view, ui_target::own_deals_view,
                                     ui_target::repo_deals_view, ui_target::own_repo_deals_view})
            if (m_poster->Exists(view)) m_poster->Post(view, kWmRefreshView, 0, 0);
    };
    OptionsContext().update_trade_views = [this] {
        if (m_trade_doc) m_trade_doc->UpdateAllViews(nullptr);
    };
    OptionsContext().apply_orders_log_properties = [this] {
        if (auto* doc = dynamic_cast<COrdersLogAppDocument*>(m_orders_log_doc.get()))
            doc->Panes().ApplyPropertiesToViews();
    };
    // The windows the Tables page refreshes after an Apply.
    TablesPageHooks().refresh = [this](TablesRefresh which) {
        // Used for the tables whose windows are known to the poster and not to a document. A
        // closed window is skipped; it takes the properties when it is next made.
        auto post = [this](ui_target view) {
            if (m_poster && m_poster->Exists(view)) m_poster->Post(view, kWmRefreshView, 0, 0);
        };
        // One case per table, with no default: a value not listed refreshes nothing. Documents are
        // cast as elsewhere, so a missing one is passed over.
        switch (which) {
            case TablesRefresh::OrdersLog:
                // Goes through the hook set above, so the dialog and this page share one way of
                // applying the orders-log properties. A cleared hook is allowed.
                if (OptionsContext().apply_orders_log_properties)
                    OptionsContext().apply_orders_log_properties();
                break;
            case TablesRefresh::TradeForms:
                if (m_trade_doc) m_trade_doc->UpdateAllViews(nullptr);
                break;
            case TablesRefresh::FutCommon:
                // With the standard document the open pane takes the properties and repaints
                // itself. Another class of document gets the request through the base class's
                // virtual.
                if (auto* doc = dynamic_cast<CFutCommonAppDocument*>(m_common_doc.get())) {
                    if (CFutCommonView* view = doc->View()) {
                        view->ApplyProperties();
                        view->update();
                    }
                } else if (m_common_doc) {
                    m_common_doc->ApplyViewProperties();
                }
                break;
            case TablesRefresh::Deals:
                if (auto* doc = dynamic_cast<CDealDoc*>(m_deal_doc.get()))
                    doc->ApplyPropertiesToViews();
                break;
            case TablesRefresh::RepoDeals:
                post(ui_target::repo_deals_view);
                break;
            case TablesRefresh::OwnRepoDeals:
                post(ui_target::own_repo_deals_view);
                break;
            case TablesRefresh::Positions:
                post(ui_target::positions_view);
                break;
            case TablesRefresh::Money:
                if (auto* doc = dynamic_cast<CMoneyAppDocument*>(m_money_doc.get()))
                    doc->Document().ApplyViewProperties();
                break;
            case TablesRefresh::Index:
                if (auto* doc = dynamic_cast<CIndexAppDocument*>(m_index_doc.get()))
                    doc->Document().ApplyPropertiesToViews();
                break;
            case TablesRefresh::MarketMaker:
                if (auto* doc = dynamic_cast<CMarketMakerAppDocument*>(m_mm_doc.get()))
                    doc->Document().ApplyPropertiesToViews();
                break;
            case TablesRefresh::Update:
                if (m_update_doc) m_update_doc->ApplyViewProperties();
                break;
        }
    };
    // Walks the windows open at the time of the call; entries whose window is null are skipped.
    OptionsContext().refresh_contract_windows = [commands] {
        for (const auto& [id, window] : commands->Windows())
            if (window) window->RefreshView();
    };
    // Plain pointers for the last-deal strip, set before StartUp switches the strip on. They stay
    // valid only while the application keeps these objects, so replacing one means setting it here
    // again.
    frame.last_deal.trade_doc = m_trade_doc.get();
    frame.last_deal.instruments = m_fut_sess.get();
    frame.last_deal.fut_info = m_fut_info.get();
    frame.last_deal.deal_codes = &m_selections->deal_codes;
}

// Reads the saved workplace first, because that fills `placement` with the window's position, and
// then shows the frame there. It needs m_commands, so CreateCommands must have run.
void CTradeApp::ShowMainFrame() {
    WindowPlacement placement;
    m_commands->RestoreWorkplace(placement, WorkplaceFilePath(Terminal().program));
    ShowPlaced(*g_pMainFrame, placement);
}
