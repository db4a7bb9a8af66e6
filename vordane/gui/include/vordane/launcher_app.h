// CLauncherApp: the launcher's application. It makes the Qt application and
// the controller (which parses the command line), and InitInstance brings
// the launcher up: the controller's Init (a fatal step shows its box and
// ends the program with 13; a hand-over to a running launcher ends it with
// 0), the interface language, the window and the hand-over server, whose
// blocks reach the hand-over taker on the GUI thread. A stop signal (SIGTERM,
// SIGINT, ...) ends the event loop. Once the window shows, the controller
// starts the router and its monitor (or installs the package the command
// line names, and the program ends); what its threads report reaches the
// GUI thread as queued calls: journal lines go to the window's list. The
// tray icon shows the window on a double click or a balloon click, opens
// the tray menu on a right click and is added again when the notification
// area comes back. "--tray" starts the launcher in the tray only.
// "--login-file <file>" (vordane/login_file.h) is checked by VordaneMain
// before the application is made; the window logs in from it once the
// router connection exists.
#pragma once

#include <QApplication>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "plat/stop_signals.h"
#include "vordane/hand_over.h"
#include "vordane/launcher_controller.h"
#include "vordane/launcher_dlg.h"
#include "vordane/launcher_dlg_controller.h"
#include "vordane/launcher_tray_icon.h"
#include "vordane/launcher_window.h"
#include "vordane/login_file.h"

class QSocketNotifier;

class CLauncherApp {
  public:
    CLauncherApp(int& argc, char** argv);
    ~CLauncherApp();

    // False when the program ends at once, with ExitCode().
    bool InitInstance(const LauncherInitOptions& options = {});
    int ExitCode() const { return m_exitCode; }
    // InitInstance, then the event loop; the program's exit code.
    int Run();

    CLauncherController& Controller() { return m_controller; }
    CLauncherDlg* Window() const { return m_window.get(); }
    // The log-in of a checked log-in file (`path` only for the log), handed
    // to the window in InitInstance.
    void SetLogin(LauncherLogin login, std::string path) {
        m_login = std::move(login);
        m_loginPath = std::move(path);
        m_hasLogin = true;
    }
    // argv as UTF-8 texts.
    static std::vector<std::string> Arguments(int argc, char** argv);
    // The taker of handed-over blocks (the window unless another is set).
    void SetHandOverTaker(IHandOverTaker* taker) { m_taker = taker; }

  private:
    // Brings the controller's reports to the GUI thread; made before the
    // controller, so that it outlives the controller's threads.
    class Notifier : public ILauncherNotify {
      public:
        void Journal(const std::string& line) override;
        void StateChanged() override;
        void CloseLauncher(uint32_t boxString) override;
        // Read and written on the GUI thread only.
        QPointer<CLauncherDlg> window;
    };

    QApplication m_app;
    Notifier m_notifier;
    // Made in InitInstance; outlives the controller, which removes the icon.
    std::unique_ptr<CLauncherTrayIcon> m_tray;
    CLauncherController m_controller;
    void* m_module = nullptr;
    std::unique_ptr<CLauncherDlgControllerOf> m_dlgController;
    std::unique_ptr<CLauncherDlg> m_window;
    bool m_startInTray = false;
    IHandOverTaker* m_taker = nullptr;
    std::unique_ptr<CHandOverServer> m_server;
    plat::StopSignalFd m_stopSignals;
    QSocketNotifier* m_stopNotifier = nullptr;
    int m_exitCode = 0;
    LauncherLogin m_login;
    std::string m_loginPath;
    bool m_hasLogin = false;
};

// The program's main.
int VordaneMain(int argc, char** argv);
