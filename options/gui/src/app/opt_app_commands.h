// The options terminal's application commands: its message map (command
// ids of its main menu) as QActions in the futures terminal's way, the
// current instrument, the option instrument windows with the one-window
// rule, and the commands that reach the current instrument's window or
// every order-entry dialog of this program (vireza/order_entry_registry.h).
// The handlers the options terminal shares with the futures terminal
// (arranging windows, screen saver, current report, refresh of the traded
// contracts) are the futures commands object's. GUI thread; every handler
// catches its own exceptions and writes them to the protocol.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "base/stores/opt_sess_contents_store.h"

class QAction;
class QWidget;
class CAppCommands;
class IUiPoster;
struct CMainFrameContext;
struct CTradeAppSettings;

// Command ids of the options terminal's main menu.
namespace opt_cmd {
inline constexpr int kInputBuy = 300, kInputSell = 301, kInputLast = 302;
inline constexpr int kDeleteClaim = 303, kUpdateClaim = 304, kInputAll = 305;
inline constexpr int kDeals = 306, kMoney = 307, kOptCommon = 308;
inline constexpr int kCascade = 309, kTileHorz = 310, kTileVert = 311;
inline constexpr int kMarketMaker = 340, kOwnDeals = 344, kOptionBoard = 347;
inline constexpr int kUpdateWindow = 352, kScreenSaver = 1704, kReport = 1710;
// The firm's option expiration rules and exercise prices.
inline constexpr int kExpRules = 353, kExpPrices = 354;
inline constexpr int kAbout = 57664;
// The options main menu's texts in the resource table (its own menu: the
// futures menu's ids are mostly other commands).
inline constexpr uint32_t kMainMenu = 60100;
}  // namespace opt_cmd

// A command's text in the options main menu, a key after a tab; `fallback`
// when the table has none.
QString OptMenuText(int id, const char* fallback);

// The commands the instrument window and the order-entry dialog answer.
inline constexpr uint32_t kOptWindowDeleteClaim = 418;
inline constexpr uint32_t kOptWindowUpdateClaim = 421;
inline constexpr uint32_t kOrderEntryEnter = 443;
// The deals view's message: the current instrument changed (wParam isin_id).
inline constexpr uint32_t kOptSynchronizeDeal = 1029;

struct COptAppContext {
    // The futures commands whose handlers are shared (may be null).
    CAppCommands* base = nullptr;
    CTradeAppSettings* settings = nullptr;
    CZvOptSessContentsDataStream* options = nullptr;
    IUiPoster* poster = nullptr;
    // Makes the instrument window of an option under the window key and
    // shows it in the main frame; null when it cannot.
    std::function<QWidget*(const OptSessContentsRecord& option, const std::string& key)>
        make_window;
    // The buy, sell and repeat commands (300 to 302) of the order entry.
    std::function<void(int id)> order_entry;
    // The main frame's option board (command 347).
    std::function<void()> option_board;
    // Thread message 2849: the application's restart.
    std::function<void()> restart;
};

class COptAppCommands : public QObject {
  public:
    static constexpr int kMaxTopLevels = 500;

    explicit COptAppCommands(COptAppContext context, QObject* parent = nullptr);
    ~COptAppCommands() override;

    // The commands as actions of `owner` (the main frame) with their keys;
    // the action of a command id, or null.
    void CreateActions(QWidget* owner);
    QAction* Action(int id) const;
    // Runs a command of the message map; false for an id it does not have.
    bool OnCommand(int id);
    // Thread messages 2849 (restart) and 2850 (the traded contracts views
    // show the new period); false for another message.
    bool OnThreadMessage(uint32_t message);

    void OnOptDeleteClaim();
    void OnOptUpdateClaim();
    // Command 305: each order-entry dialog of this program enters its
    // order.
    void OnInputAllClaim();

    // Command 340: for a market maker (user flags 2) the market-maker
    // document's options pane of the current desk, brought forward or made.
    void ShowMarketMakerView();

    // The current instrument: its window found or made, and the deals view
    // told with OptionSynchronizeDeal.
    void SetCurrentIsin(int32_t isin_id);
    // Makes the option current; with OptionOneIsinWindow closes the other
    // instrument windows of the current desk. An option the session does
    // not list (the store's empty record) changes nothing.
    void OpenOptShareWindow(optstore::record_ref option);
    void GetOptShareWindowByCode(const std::string& code);
    void GetOptShareWindowByIsinId(int32_t isin_id);
    // The window of the option, found or made; null when none can be (the
    // store's empty record has none).
    QWidget* GetOptShareWindow(const OptSessContentsRecord* option);
    QWidget* GetOptShareWindowById(int32_t isin_id);
    // The option of a code (the short code first, then the full one), or
    // the store's empty record.
    optstore::record_ref FindOptionByCode(const std::string& code);
    // The instrument windows leave the trade document (the application's
    // exit, before the document goes; the futures commands call it).
    void DetachWindows();
    // The living instrument windows by isin_id.
    std::map<int32_t, QWidget*> Windows() const;
    // The main frame's instrument windows are options: the id of a window
    // key's code (0 when the session holds no such option, so a save drops
    // its windows), the code of an id, and a window opened or closed by
    // code. Without an options store the frame keeps its own look-ups.
    void ConnectFrameInstruments(CMainFrameContext& frame);

  private:
    void SendToCurrentWindow(uint32_t command, const char* what);
    optstore::record_ref Option(int32_t isin_id);

    COptAppContext m_ctx;
    std::map<int32_t, QPointer<QWidget>> m_windows;
    std::map<int, QAction*> m_actions;
};
