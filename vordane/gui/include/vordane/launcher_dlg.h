// CLauncherDlg: the launcher's main window, a frameless resizable window
// that draws its own caption bar and lives in the tray. Through it the user
// chooses the data source, logs the router in and out, starts the two
// terminals, reads the trading system's messages and the event journal and
// changes the interface language. Every action asks the controller
// (ILauncherDlgController); the controller's state changes come back as
// queued UpdateRouterState calls on the GUI thread.
//
// It also takes the block a second launcher hands over (TakeHandOver): a
// block that arrives before the controller's Start has ended waits in a
// short queue, which is carried out once Start has succeeded and journaled
// and dropped when it failed.
//
// The messages store's listener runs on the router connection's thread and
// only posts OnMessagesChanged; the list reads the store under its lock.
// Questions and boxes go through settable functions (tests answer them).
#pragma once

#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "ext/ref_ptr.h"
#include "vordane/command_block.h"
#include "vordane/launcher_window.h"
#include "vordane/login_file.h"

class CCaptionStatic;
class QAction;
class CCloseButton;
class CFuturesButton;
class CLoginButton;
class CMinimizeButton;
class COptionsButton;
class CProfileEditor;
class CZvSysMessagesDataStream;
class ILauncherDlgController;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QTabBar;
class QTreeView;
struct SysMessageRecord;
struct ZvTIME;

class CLauncherMessagesModel;

class CLauncherDlg : public QWidget, public IHandOverTaker {
    Q_OBJECT
  public:
    static constexpr int kIDD = 102;
    static constexpr int kJournalLines = 5000;
    // The menu commands of the tray menu.
    static constexpr int kCmdLanguage = 32700;
    static constexpr int kCmdLanguageFirst = 32701;
    static constexpr int kCmdLanguageLast = 32732;
    static constexpr int kCmdStartFutures = 32777;
    static constexpr int kCmdStartOptions = 32778;
    static constexpr int kCmdExit = 32781;
    static constexpr uint32_t kLoggedInClass = 0x40000;
    static constexpr size_t kMaxQueuedHandOvers = 16;

    // Asks a Yes/No question (No the default): true for Yes.
    using AskFn = std::function<bool(QWidget* parent, const QString& text)>;
    // Shows a box with an OK button; `info` adds the information icon.
    using TellFn = std::function<void(QWidget* parent, const QString& text, bool info)>;

    // startInTray: the window stays hidden until the tray shows it (when
    // there is a tray).
    CLauncherDlg(ILauncherDlgController& controller, bool startInTray, QWidget* parent = nullptr);
    ~CLauncherDlg() override;

    void SetAsk(AskFn ask) { m_ask = std::move(ask); }
    void SetTell(TellFn tell) { m_tell = std::move(tell); }
    // How the profile editor runs (tests fill it and answer): true for OK.
    void SetProfileEditorRunner(std::function<bool(CProfileEditor&)> run) {
        m_runEditor = std::move(run);
    }
    // How a menu is shown (tests pick an action); null: none chosen.
    void SetMenuRunner(std::function<QAction*(QMenu&, const QPoint&)> run) {
        m_runMenu = std::move(run);
    }

    // A file that tests read: the window's state (state icon, log-in mode,
    // buttons, the messages' rows) rewritten at each change; empty: none.
    void SetStateReport(std::string path) { m_reportPath = std::move(path); }

    // The rest of the window's start-up, once the controller may start: the
    // controller's Start, the pending starts of the command line, the state,
    // the hidden start, the user name and the focus. Start's code.
    uint32_t InitDialog();

    // IHandOverTaker
    void TakeHandOver(const LauncherCommandBlock& block, CHandOverAck ack) override;

    void AddJournalLine(const QString& line);
    void UpdateRouterState();
    void OnLoginButton();
    void DoLogin();
    // The log-in of the launcher's log-in file: run once, as the log-in
    // button runs it with these texts, as soon as the router connection
    // exists and the window is in log-in mode (see UpdateRouterState).
    void SetPendingLogin(LauncherLogin login);
    void DoLogout();
    void OnMessagesChanged();
    void OnMessageDblClk(int row);
    void OnDataSourceChange(int index);
    void OnLanguage(int command);
    void OnCopyData(const LauncherCommandBlock& block);
    void ShowTrayMenu(const QPoint& at);
    // Shows the window from the tray (double click, balloon click).
    void ShowFromTray();
    // The minimise button and a minimise: to the tray when there is one.
    void HideToTray();
    void OnAbout();

    // What the messages list shows at `row`, `column` (tests).
    QString MessageText(int row, int column) const;
    static QString MomentText(const ZvTIME& moment, bool trailingBlank);

    // The controls (tests).
    QLineEdit* UserEdit() const { return m_user; }
    QLineEdit* PasswordEdit() const { return m_password; }
    CLoginButton* LoginButton() const { return m_login; }
    CFuturesButton* FuturesButton() const { return m_futures; }
    COptionsButton* OptionsButton() const { return m_options; }
    CCaptionStatic* Caption() const { return m_caption; }
    CCloseButton* CloseButton() const { return m_close; }
    CMinimizeButton* MinimizeButton() const { return m_minimize; }
    QComboBox* DataSourceCombo() const { return m_dataSource; }
    QLabel* StateIcon() const { return m_stateIcon; }
    uint32_t StateIconId() const { return m_stateIconId; }
    QTabBar* Tabs() const { return m_tabs; }
    QTreeView* MessagesList() const { return m_messages; }
    QListWidget* JournalList() const { return m_journal; }
    QLabel* Banner() const { return m_banner; }
    bool LoginMode() const { return m_loginMode; }
    bool Subscribed() const { return static_cast<bool>(m_store); }
    bool FuturesStartPending() const { return m_futuresStartPending; }
    bool OptionsStartPending() const { return m_optionsStartPending; }
    bool LogoutPending() const { return m_logoutPending; }

  signals:
    // The user confirmed the close: the program ends.
    void Closed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    struct Layout;
    void CreateControls();
    void RecordLayout();
    void SubscribeMessages();
    void UnsubscribeMessages();
    void OnMessageRecord(const SysMessageRecord& record);
    void Logout();
    void LoginWith(const std::string& user, std::string password);
    void RunPendingLogin();
    void SetStateIcon(uint32_t id);
    void OnTabChange(int tab);
    void RunHandOverQueue();
    bool Ask(const QString& text) { return m_ask(this, text); }
    void WriteStateReport() const;

    ILauncherDlgController& m_controller;
    bool m_startInTray;
    AskFn m_ask;
    TellFn m_tell;
    std::function<bool(CProfileEditor&)> m_runEditor;
    std::function<QAction*(QMenu&, const QPoint&)> m_runMenu;

    bool m_loginMode = true;
    LauncherLogin m_pendingLogin;
    bool m_hasPendingLogin = false;
    bool m_logoutPending = false;
    bool m_futuresStartPending = false;
    bool m_optionsStartPending = false;
    bool m_initDone = false;
    bool m_startFailed = false;
    int m_shownDataSource = -1;
    uint32_t m_stateIconId = 0;

    CCaptionStatic* m_caption = nullptr;
    CMinimizeButton* m_minimize = nullptr;
    CCloseButton* m_close = nullptr;
    QLabel* m_banner = nullptr;
    QComboBox* m_dataSource = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_stateIcon = nullptr;
    CLoginButton* m_login = nullptr;
    CFuturesButton* m_futures = nullptr;
    COptionsButton* m_options = nullptr;
    QTabBar* m_tabs = nullptr;
    QTreeView* m_messages = nullptr;
    CLauncherMessagesModel* m_model = nullptr;
    QListWidget* m_journal = nullptr;

    struct Layout {
        QSize window;
        int captionWidth = 0, tabsWidth = 0, bannerWidth = 0, comboWidth = 0, userWidth = 0,
            passwordWidth = 0;
        QSize messages, journal;
        int closeLeft = 0, minimizeLeft = 0, loginLeft = 0, futuresLeft = 0, optionsLeft = 0;
    } m_layout;
    bool m_layoutRecorded = false;

    ext::ref_ptr<CZvSysMessagesDataStream> m_store;
    std::deque<std::pair<LauncherCommandBlock, CHandOverAck>> m_queued;
    std::string m_reportPath;
};
