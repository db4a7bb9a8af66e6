// CTradeApp: the futures terminal's application object on a QApplication.
// It decides whether the terminal runs (the restart guard in the
// constructor, the launcher's hand-over), brings up the messaging
// environment and the three router connections, waits for the reference
// data, lets the user choose the session, makes the stores, the main frame
// and the documents, and takes it all down again in ExitInstance.
//
// The launcher's exit event and the restart event are watched by socket
// notifiers from the hand-over on, so the busy waits of the start-up see
// them too. Thread message 2849 (restart) is an event posted to the
// application. GUI thread, except the exit watchdog's checks.
#pragma once

#include <QApplication>
#include <QEvent>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/app_lifetime.h"
#include "base/base_bond_table.h"
#include "base/client_info.h"
#include "base/settings.h"
#include "base/workplace_app.h"
#include "ext/ref_ptr.h"

class QSocketNotifier;
class CZvEnvironment;
class CZvMQConnection;
class CZvFutInfoDataStream;
class CZvHeartbeatDataStream;
class CZvExInfoDataStream;
class CZvOptSessContentsDataStream;
class CZvVMDataStream;
class CTradeTransactions;
class CFutOrdersLogDoc;
class CTradeDoc;
class CMainFrame;
class CSessionDlg;
class CAppDocument;
class CUpdateDocument;
class CUpdateViewSink;
class CAppCommands;
class CAppListeners;
class CAppFrameDocuments;
class CAppSelections;
class CQtUiPoster;
class CNewMultiDocTemplate;
struct CTerminalDocuments;
enum class DocTemplate : size_t;
namespace ext {
class CZvDataStreamBase;
class CZvFutSessContentsDataStream;
}  // namespace ext

// The application's thread messages, as events posted to it.
inline constexpr uint32_t WM_APP_OPEN_UPDATE = 2848;
inline constexpr uint32_t WM_APP_RESTART = 2849;
inline constexpr uint32_t WM_APP_REFRESH_COMMON = 2850;

// Posts a thread message (2848 to 2850) to the application; any thread.
void PostThreadMessageToApp(uint32_t message);

// Set when WM_CLOSE was posted to the main frame for an exit or a restart.
extern bool g_bCloseRequested;
// The main frame while it exists.
extern CMainFrame* g_pMainFrame;
extern bool g_bLoadProtocol;
extern bool g_bQuickStart;
extern int32_t g_nFirmCount;
extern std::string g_szOwnClientCode;
// DealsQuickAutoSize and AutoEnter of the ini.
extern int32_t g_nDealsQuickAutoSize;
extern int32_t g_nAutoEnter;

// Qt's own texts (the standard dialogs and buttons) in the interface
// language: Russian (language 0, the built-in table) loads Qt's catalogue
// "qtbase_ru" from Qt's translations folder (`folder` empty) into the
// application; any other language keeps Qt's own English. A catalogue
// installed before is taken out first. Answers the catalogue's locale name
// ("ru"), empty when none is installed (English, or the catalogue is
// missing).
std::string InstallQtTranslations(int32_t language, const std::string& folder = {});

class CTradeApp : public QApplication, public CWorkplaceApp {
    Q_OBJECT

  public:
    // The waits' limits without a row, in ms.
    static constexpr int kOnlineWaitMs = 45000;
    static constexpr int kCloseWaitMs = 30000;
    // The pause before the loading window, cut short by the reference data.
    static constexpr int kLoadingWindowPauseMs = 2000;
    // How long the constructor waits for a restarting instance to end.
    static constexpr int kRestartGuardWaitMs = 120000;

    // Waits at the restart guard; throws ext::win32_exception when the
    // guard cannot be made. The terminal is the one SelectTerminal chose
    // (base/terminal_names.h); `documents` are its documents that differ
    // from the futures terminal's (null: the futures terminal's), kept by
    // the caller for the application's life.
    CTradeApp(int& argc, char** argv, const CTerminalDocuments* documents = nullptr);
    ~CTradeApp() override;

    static CTradeApp* Instance();
    // The days (365 or 366) of the year of the exchange's current date;
    // throws std::range_error when the clock gives no date.
    static int GetDaysInYear();

    bool InitInstance() override;
    int ExitInstance() override;
    // The message loop, then ExitInstance: the program's exit code.
    int Run();

    int StartUp();
    int OpenSessionStreams();
    bool WaitForStreamOnline(ext::CZvDataStreamBase* stream);
    bool WaitForStreamClosed(ext::CZvDataStreamBase* stream);
    void Restart();
    void StartExitWatchdog();

    bool Exiting() const { return m_exiting.load(); }
    const std::string& TradingCode() const { return m_trading_code; }
    bool ClientLogin() const { return m_client_login; }
    bool StreamsPending() const { return m_streams_pending; }
    CTradeAppSettings& Settings() { return m_settings; }
    // The "trade" connection and the options store (null before they exist).
    CZvMQConnection* TradeConnection() const { return m_trade.get(); }
    CZvOptSessContentsDataStream* OptSessContents() const { return m_opt_sess.get(); }
    CTradeTransactions* Transactions() { return m_transactions.get(); }
    CSessionDlg* SessionDlg() const { return m_session_dlg; }
    // The self-update's document (made at start-up, kept to the end).
    const std::shared_ptr<CUpdateDocument>& UpdateDocument() const { return m_update_doc; }
    // Thread message 2848: the main frame opens the update window.
    void OnOpenUpdateWindow();
    // The commands and instrument windows (once the main frame exists),
    // the stream listeners, and the posts to the windows.
    CAppCommands* Commands() const { return m_commands.get(); }
    CAppListeners* Listeners() const { return m_listeners.get(); }
    CQtUiPoster* Poster() const { return m_poster; }

    // For tests: the clock of the exit watchdog's checks (before it starts).
    void SetWatchdogSleep(CExitWatchdog::SleepFn sleep);

  protected:
    bool event(QEvent* e) override;
    bool FrameworkInitInstance() override { return true; }

  private:
    void AnswerDialogsForTests();
    void WatchExitEvent(int fd);
    void WatchRestartEvent();
    void OnExitEvent();
    void OnRestartEvent();
    void DeleteConnections();
    void AdvanceLoading();
    void DestroyLoading();
    int FailStart();
    void WriteExitProtocol();
    bool WaitForStream(ext::CZvDataStreamBase* stream, bool closed);
    // The eight templates, then one document through its template.
    void CreateDocTemplates();
    bool OpenNewDocument(DocTemplate which);
    void DeleteDocuments();
    void CreateUpdateDocument();
    void DeleteUpdateDocument();
    void OnThreadMessage(uint32_t message);
    void CreateCommands();
    // The main frame's hooks into the documents, stores and transactions.
    void ConnectFrame();
    // The own orders panes' registration over the orders-log document.
    void ConnectOwnOrdersViews(CFutOrdersLogDoc* document);
    void ConnectNoSystemDialogs();
    void ConnectInstrumentWindows();
    // The firm choice, the session dialogs, the client filter and list,
    // and the windows a change of firm refreshes (tradeapp/firm_hooks.cpp).
    void ConnectFirmDialogs();
    void ShowMainFrame();

    const CTerminalDocuments* m_variant = nullptr;
    std::atomic<bool> m_exiting{false};
    bool m_streams_pending = true;
    bool m_client_login = false;
    // The user's rights word of the user's properties (bit 0: market maker).
    uint32_t m_user_rights = 0;
    bool m_exit_written = false;
    std::string m_trading_code;
    int m_exit_fd = -1;
    CRestartEvent m_restart_event;
    CRestartGuard m_restart_guard;
    QSocketNotifier* m_exit_notifier = nullptr;
    QSocketNotifier* m_restart_notifier = nullptr;
    std::unique_ptr<CExitWatchdog> m_watchdog;
    CExitWatchdog::SleepFn m_watchdog_sleep;

    CTradeAppSettings m_settings;
    std::unique_ptr<CZvEnvironment> m_environment;
    std::unique_ptr<CZvMQConnection> m_base;
    std::unique_ptr<CZvMQConnection> m_trade;
    std::unique_ptr<CZvMQConnection> m_transaction;
    std::unique_ptr<CTradeTransactions> m_transactions;
    ClientIdentity m_identity;

    ext::ref_ptr<CZvHeartbeatDataStream> m_heartbeat;
    ext::ref_ptr<CZvFutInfoDataStream> m_fut_info;
    ext::ref_ptr<CZvExInfoDataStream> m_exinfo;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_fut_sess;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_opt_sess;
    ext::ref_ptr<CZvVMDataStream> m_vm;

    CSessionDlg* m_session_dlg = nullptr;
    CQtUiPoster* m_poster = nullptr;  // a child of the application
    std::unique_ptr<CAppListeners> m_listeners;
    std::unique_ptr<CAppCommands> m_commands;
    std::unique_ptr<CAppFrameDocuments> m_frame_docs;
    // The remembered choices and the shared client item sources.
    std::unique_ptr<CAppSelections> m_selections;
    CBaseBondTable m_base_bonds;
    // The document templates in the order of kDocTemplates.
    std::vector<std::unique_ptr<CNewMultiDocTemplate>> m_templates;
    std::unique_ptr<CTradeDoc> m_trade_doc;
    // The other documents, by their template's id: traded contracts (105),
    // deals (104), money (106), market maker (107), indices (110), orders
    // log (105); the update document (112).
    std::unique_ptr<CAppDocument> m_common_doc, m_deal_doc, m_money_doc, m_mm_doc, m_index_doc,
        m_orders_log_doc;
    std::shared_ptr<CUpdateDocument> m_update_doc;
    CUpdateViewSink* m_update_sink = nullptr;

    // The statistics module of the program.
    void* m_stat_module = nullptr;
    const void* m_stat_owner = nullptr;
    const char* m_stat_name = nullptr;
    char m_stat_version[255] = {};
    char m_stat_file[260] = {};
};
