/*
 * Starts the launcher in a fixed order and joins its other threads to the GUI event loop.
 * VordaneMain checks the log-in file, blocks the stop signals and sets the string tables before it
 * builds CLauncherApp; Run then enters the loop only if InitInstance returns true, and otherwise
 * returns m_exitCode. Controller reports and handed-over blocks cross to the GUI thread as queued
 * calls that carry their own copies. The window is the context object of most connections, so
 * destroying it cuts them off.
 */
#include "vordane/launcher_app.h"

#include <QCursor>
#include <QMessageBox>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/res_format.h"
#include "base/res_string.h"
#include "vordane_ru.h"
#include "zvsys/log.h"

// argc stays a reference all the way because QApplication keeps it for its whole life. m_app is
// initialised first and takes out the options Qt knows, so Arguments and the loop below see only
// the rest.
CLauncherApp::CLauncherApp(int& argc, char** argv)
    : m_app(argc, argv), m_controller(Arguments(argc, argv)) {
    QApplication::setApplicationName("Vordane");
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && std::strcmp(argv[i], "--tray") == 0) m_startInTray = true;
}

CLauncherApp::~CLauncherApp() {
    // No block may reach a window that is gone.
    if (m_server) m_server->Stop();
    m_server.reset();
    // Calls still queued to the window are dropped with it, and its child m_stopNotifier goes
    // while m_stopSignals still holds the descriptor.
    m_window.reset();
}

std::vector<std::string> CLauncherApp::Arguments(int argc, char** argv) {
    std::vector<std::string> args;
    // A null entry becomes an empty text, so positions still match argv: {"Vordane", null,
    // "--tray"} gives three texts, the second empty.
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    return args;
}

bool CLauncherApp::InitInstance(const LauncherInitOptions& options) {
    const LauncherInitResult init = m_controller.Init(options);
    if (init.kind == LauncherInitResult::kHandedOver) {
        m_exitCode = 0;
        return false;
    }
    if (init.kind == LauncherInitResult::kFatal) {
        // 0 means there is no text to show. The text goes to stderr first, as the box blocks until
        // it is closed.
        if (init.boxString != 0) {
            const QString text = QString::fromStdString(LoadResString(init.boxString));
            std::fprintf(stderr, "Vordane: %s\n", text.toUtf8().constData());
            QMessageBox::critical(nullptr, QStringLiteral("Vordane"), text);
        }
        m_exitCode = init.exitCode;
        return false;
    }
    m_controller.SelectInterfaceLanguage(&m_module);

    m_dlgController = std::make_unique<CLauncherDlgControllerOf>(m_controller);
    m_window = std::make_unique<CLauncherDlg>(*m_dlgController, m_startInTray);
    QObject::connect(m_window.get(), &CLauncherDlg::Closed, m_window.get(),
                     [] { QCoreApplication::exit(0); });
    if (!m_taker) m_taker = m_window.get();
    QObject* gui = m_window.get();
    m_server = std::make_unique<CHandOverServer>(
        m_controller.TakeHandOverListener(),
        [this, gui](const LauncherCommandBlock& block, CHandOverAck ack) {
            // The block is captured by copy because the reference may be gone when the call runs.
            // m_taker is read only at delivery, so a taker set later still counts; with none, the
            // acknowledgement is not fired here.
            QMetaObject::invokeMethod(
                gui,
                [this, block, ack]() mutable {
                    if (m_taker) m_taker->TakeHandOver(block, std::move(ack));
                },
                Qt::QueuedConnection);
        });
    std::error_code ec;
    // The event loop is not running yet, so a block that arrives now waits in the GUI thread's
    // queue.
    if (!m_server->Start(ec)) {
        ZvLogFatalEx("mqpm", "The launcher's hand-over socket cannot be served: %s",
                     ec.message().c_str());
        m_exitCode = CLauncherController::kFatalExitCode;
        return false;
    }
    m_stopSignals = plat::StopSignalFd::Create(ec);
    if (m_stopSignals.valid()) {
        m_stopNotifier = new QSocketNotifier(m_stopSignals.fd(), QSocketNotifier::Read, gui);
        QObject::connect(m_stopNotifier, &QSocketNotifier::activated, gui, [this] {
            std::error_code wait_ec;
            // The notifier fires for as long as the descriptor is readable. A result of 0 or less
            // leaves the loop running.
            const int signal = m_stopSignals.Wait(-1, 0, wait_ec);
            if (signal > 0) {
                ZvLogInfoEx("mqpm", "The launcher ends on signal %d", signal);
                QCoreApplication::exit(0);
            }
        });
    }

    m_notifier.window = m_window.get();
    m_controller.SetNotify(&m_notifier);
    m_tray = std::make_unique<CLauncherTrayIcon>();
    QObject::connect(m_tray.get(), &CLauncherTrayIcon::ShowRequested, gui,
                     [this] { m_window->ShowFromTray(); });
    QObject::connect(m_tray.get(), &CLauncherTrayIcon::MenuRequested, gui,
                     [this] { m_window->ShowTrayMenu(QCursor::pos()); });
    QObject::connect(m_tray.get(), &CLauncherTrayIcon::Reappeared, gui,
                     [this] { m_controller.AddTrayIcon(); });
    // The controller gets a bare pointer, so m_tray is declared before it and destroyed after it.
    // This has to precede InitDialog, whose Start adds the icon.
    m_controller.SetTray(m_tray.get());
    // Checked before InitDialog so that neither router nor monitor starts; false is returned even
    // after a successful installation.
    if (m_controller.InstallRequested()) {
        m_exitCode = m_controller.InstallPackage();
        return false;
    }
    if (const char* report = std::getenv("VORDANE_TEST_REPORT")) m_window->SetStateReport(report);
    if (m_hasLogin) {
        ZvLogInfoEx("mqpm", "The router is logged in from the file '%s' once connected",
                    m_loginPath.c_str());
        m_window->SetPendingLogin(std::move(m_login));
        m_hasLogin = false;
    }
    // The code itself is not passed on: an rc of 5 still ends the program with kFatalExitCode.
    if (const uint32_t rc = m_window->InitDialog(); rc != 0) {
        m_exitCode = CLauncherController::kFatalExitCode;
        return false;
    }
    return true;
}

// The text is converted on the calling thread, so the queued call owns it. The application object
// is the context because the QPointer may be read on the GUI thread only.
void CLauncherApp::Notifier::Journal(const std::string& line) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, text = QString::fromStdString(line)] {
            if (window) window->AddJournalLine(text);
        },
        Qt::QueuedConnection);
}

// No state travels with the call, so after two quick changes both calls may already find the newer
// state.
void CLauncherApp::Notifier::StateChanged() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this] {
            if (window) window->UpdateRouterState();
        },
        Qt::QueuedConnection);
}

// Captures only the number, so it needs neither window nor notifier. The program ends once the box
// is closed.
void CLauncherApp::Notifier::CloseLauncher(uint32_t boxString) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [boxString] {
            if (boxString != 0) {
                const QString text = QString::fromStdString(LoadResString(boxString));
                std::fprintf(stderr, "Vordane: %s\n", text.toUtf8().constData());
                QMessageBox::critical(nullptr, QStringLiteral("Vordane"), text);
            }
            // Not quit(): that would ask the window, which asks the user.
            QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
}

int CLauncherApp::Run() {
    if (!InitInstance()) return m_exitCode;
    return QApplication::exec();
}

int VordaneMain(int argc, char** argv) {
    // The log-in file is checked before anything starts: a file that does
    // not pass ends the launcher with 1, naming it.
    LauncherLogin login;
    std::string loginPath;
    const bool loginGiven = LoginFileArgument(CLauncherApp::Arguments(argc, argv), loginPath);
    if (loginGiven) {
        std::string why;
        // The option was given without a file name. No QApplication exists yet, so this goes to
        // stderr only.
        if (loginPath.empty()) {
            std::fprintf(stderr, "Vordane: %s needs a file\n", kLoginFileOption);
            return 1;
        }
        if (!ReadLoginFile(loginPath, login, why)) {
            std::fprintf(stderr, "Vordane: the log-in file \"%s\" is refused: %s\n",
                         loginPath.c_str(), why.c_str());
            return 1;
        }
    }
    std::error_code ec;
    // Before any thread: the stop signals are read from a descriptor.
    plat::BlockStopSignals(ec);
    // Set before the application is made, since InitInstance may need a box text before
    // SelectInterfaceLanguage has run.
    SetResourceModule(&VordaneRussianTable);
    SetBuiltinResourceModule(&VordaneRussianTable);
    CLauncherApp app(argc, argv);
    if (loginGiven) app.SetLogin(std::move(login), loginPath);
    return app.Run();
}
