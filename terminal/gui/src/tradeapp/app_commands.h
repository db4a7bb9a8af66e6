// The application's commands and its instrument windows, on the GUI thread:
// the menu and keyboard commands as QActions under their command ids, the
// order-entry commands, the window map with one instrument window per
// instrument (keyed "MyFormViewKey#<code>#<desk number>"), the current
// instrument, the start-up state read from the workplace file and the
// refresh of all windows.
//
// What it works with comes in a context whose pointers outlive it; the main
// frame is g_pMainFrame, and a command that needs it does nothing while it
// is missing. Every handler catches its own exceptions and writes them to
// the protocol.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/workplace_records.h"
#include "ext/ref_ptr.h"
#include "plat/spawn.h"

class QAction;
class QWidget;
class CMyFormView;
class CTradeDoc;
class CWorkplaceApp;
class CZvFutInfoDataStream;
class CAppDocument;
class IUiPoster;
struct CTradeAppSettings;
struct FutSessContentsRecord;
namespace ext {
class CZvFutSessContentsDataStream;
}  // namespace ext

// The current instrument (GUI thread).
extern int32_t g_nCurrentIsinId;

// Command ids of the application's message map.
namespace app_cmd {
inline constexpr int kAbout = 57664;
inline constexpr int kCascade = 302, kTileHorz = 303, kTileVert = 304;
inline constexpr int kDeals = 306, kOwnDeals = 353, kRepoDeals = 387, kOwnRepoDeals = 388;
inline constexpr int kFutCommon = 317, kMoney = 335, kMarketMaker = 332, kIndices = 348;
inline constexpr int kInputBuy = 319, kInputSell = 320, kDeleteClaim = 307, kUpdateClaim = 343;
inline constexpr int kInputLast = 321, kInputAll = 318, kScreenSaver = 364, kReport = 370;
inline constexpr int kUpdateWindow = 356;
// The options terminal's current report and market-maker obligations'
// central-strike recalculation.
inline constexpr int kOptReport = 1710, kRecalcCS = 341;
}  // namespace app_cmd

// One command of a message map: its id, its key (working from every window
// of the program, as the main frame's accelerators do from its dialogs) and
// its menu text.
struct CommandActionDef {
    int id;
    QKeySequence key;
    QString text;
};
// An action on `owner` for each command, its id as the action's data, that
// runs `run` with the id while `receiver` lives; the actions by id.
std::map<int, QAction*> MakeCommandActions(QWidget* owner, QObject* receiver,
                                           const std::vector<CommandActionDef>& commands,
                                           const std::function<void(int id)>& run);
// A command's text in menu `menu` of the resource table (the part after
// "\t" shown as its key), else `fallback`.
QString MenuCommandText(uint32_t menu, int id, const char* fallback);

class CTradeTransactions;

struct CAppContext {
    CTradeAppSettings* settings = nullptr;
    ext::CZvFutSessContentsDataStream* instruments = nullptr;
    CZvFutInfoDataStream* fut_info = nullptr;
    CTradeDoc* trade_doc = nullptr;
    IUiPoster* poster = nullptr;
    CWorkplaceApp* workplace = nullptr;
    // The traded-contracts, market-maker and orders-log documents (may be
    // null).
    CAppDocument* common_doc = nullptr;
    CAppDocument* mm_doc = nullptr;
    CAppDocument* orders_log_doc = nullptr;
    // What the order entry sends its orders with (null: none sent).
    CTradeTransactions* transactions = nullptr;
};

class CAppCommands : public QObject {
    Q_OBJECT

  public:
    // The window id of docked views.
    static constexpr int kViewId = 59649;
    // "Enter ALL ready orders" looks at no more top-level windows than this.
    static constexpr int kMaxTopLevels = 500;
    static constexpr char kScreenSaverPath[] = "/usr/bin/xdg-screensaver";

    // Starts a program by absolute path: 0 or an errno value.
    using ProcessStarter =
        std::function<int(const std::string& path, const std::vector<std::string>& args)>;

    explicit CAppCommands(const CAppContext& context, QObject* parent = nullptr);
    ~CAppCommands() override;

    // The commands as actions of `owner` (the main frame), with their
    // keys; the action of a command id, or null.
    void CreateActions(QWidget* owner);
    QAction* Action(int id) const;
    // Runs a command of the message map; false for an id it does not have.
    bool OnCommand(int id);

    // The commands.
    void OnWindowCascade();
    void OnWindowTileHorz();
    void OnWindowTileVert();
    void OnFutInputBuyClaim() { InputClaim(1); }
    void OnFutInputSellClaim() { InputClaim(2); }
    void OnFutInputLastClaim();
    void OnFutDeleteClaim();
    void OnFutUpdateClaim();
    void OnInputAllClaim();
    void OnScreenSaver();
    void OnCurrentReport();
    // The recalculation dialog, modal and without a parent.
    void OnRecalcCS();
    // Thread message 2850: the traded-contracts views show the instruments
    // of the new period.
    void OnRefreshFutCommon();

    // Instrument windows.
    CMyFormView* GetFutShareWindow(const FutSessContentsRecord* instrument);
    CMyFormView* GetFutShareWindowById(int32_t isin_id);
    CMyFormView* GetFutShareWindowByIsin(const std::string& code);
    void SetCurrentIsin(int32_t isin_id);
    void OpenInstrumentWindow(const FutSessContentsRecord* instrument);
    void OpenInstrumentWindowByCode(const std::string& code);
    // The window key of an instrument code on the current desk.
    static std::string ViewKey(const std::string& code, int32_t desk_number);
    // The living windows by isin_id.
    std::map<int32_t, CMyFormView*> Windows() const;

    // Reads the workplace file: the main window's placement into `out`
    // (length 0 when there is none), the order-entry placements and the
    // current instrument.
    void RestoreWorkplace(WindowPlacement& out, const std::string& path);
    void RefreshAllWindow();
    // The windows leave the documents (before those go at exit), then the
    // windows another terminal's commands keep (`detach` of AlsoDetach).
    void DetachWindows();
    void AlsoDetach(std::function<void()> detach) { m_also_detach.push_back(std::move(detach)); }

    // The documents and stores the commands were made over.
    const CAppContext& Context() const { return m_ctx; }

    // For tests: what starts the screen saver.
    void SetProcessStarter(ProcessStarter starter) { m_starter = std::move(starter); }

  private:
    void InputClaim(int32_t direction);
    void SendToCurrentWindow(uint32_t command, const char* what);
    // Beeps (OptionBeepAnyError) and shows the string in the status bar.
    void ShowStatusError(uint32_t string_id);
    ext::ref_ptr<FutSessContentsRecord> Instrument(int32_t isin_id);

    CAppContext m_ctx;
    std::map<int32_t, QPointer<CMyFormView>> m_windows;
    std::map<int, QAction*> m_actions;
    std::vector<std::function<void()>> m_also_detach;
    ProcessStarter m_starter;
    plat::ChildProcess m_screen_saver;
};
