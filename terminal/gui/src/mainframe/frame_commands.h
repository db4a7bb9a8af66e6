// The main frame's commands: their ids, the main menu's structure (resource
// 100, texts from the current resource table) and the keyboard table, the
// keys the docked windows are known by, the process-wide pointers of the
// eight single views, and the factories that make the windows the frame
// opens (the views by class name through the docking views' registry, the
// trading windows and dialogs by command id here). GUI thread only.
#pragma once

#include <QDialog>
#include <QKeySequence>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenuBar;
class QWidget;
namespace Docking {
class CDockView;
}

namespace frame_cmd {
inline constexpr int kExit = 57665;
inline constexpr int kHelpIndex = 57666, kContextHelp = 57669, kDefaultHelp = 57670;
inline constexpr int kDelAll = 308, kDelBuy = 309, kDelSell = 310, kDelOutsideLimits = 311;
inline constexpr int kContract = 305, kKwant = 323, kPositions = 347, kOrdersLog = 346;
inline constexpr int kNoSystemDeals = 349, kNoSystemRepoDeals = 376;
inline constexpr int kOwnOrders = 339, kOwnMultilegOrders = 378;
inline constexpr int kFirmRights = 313, kInvestorChange = 405, kInvestorFilter = 322;
inline constexpr int kInvestorDefaults = 404;
inline constexpr int kLimitFirm = 326, kLimitClient = 328, kLimitFirmSpot = 359;
inline constexpr int kLimitClientSpot = 358;
inline constexpr int kFirmChoice = 312, kReturnMoney = 342;
inline constexpr int kNoSystemOrders = 350, kNoSystemMultilegOrders = 377;
inline constexpr int kProhibitions = 354, kRefresh = 345, kOptions = 338, kSaveConfig = 397;
inline constexpr int kPrepareProtocol = 422, kMailToSupport = 420, kDiagnosticUtility = 421;
inline constexpr int kLastDeal = 371;
}  // namespace frame_cmd

// The keys of the docked windows.
namespace view_keys {
inline constexpr char kOwnDeals[] = "OwnDealsViewKey";
inline constexpr char kOwnRepoDeals[] = "OwnRepoDealsViewKey";
inline constexpr char kDeals[] = "DealFormViewKey";
inline constexpr char kRepoDeals[] = "RepoDealsViewKey";
inline constexpr char kMoney[] = "MoneyViewKey";
inline constexpr char kPositions[] = "PosViewKey";
inline constexpr char kIndices[] = "IndexVqnViewKey";
inline constexpr char kUpdate[] = "UpdateViewKey";
inline constexpr char kFutCommon[] = "FutCommonViewKey";
inline constexpr char kMarketMaker[] = "FutMMViewKey";
inline constexpr char kOrdersLog[] = "FutOrdersLogViewKey";
inline constexpr char kOwnOrders[] = "FutOrdersViewKey";
inline constexpr char kMultilegOrders[] = "MultilegOrdersViewKey";
inline constexpr char kInstrument[] = "MyFormViewKey";
}  // namespace view_keys

// The single views, null while closed (the update view's own pointer is
// the update window's).
extern QPointer<Docking::CDockView> g_pOwnDealFormView;
extern QPointer<Docking::CDockView> g_pOwnRepoDealsView;
extern QPointer<Docking::CDockView> g_pDealFormView;
extern QPointer<Docking::CDockView> g_pRepoDealsView;
extern QPointer<Docking::CDockView> g_pMoneyView;
extern QPointer<Docking::CDockView> g_pPosView;
extern QPointer<Docking::CDockView> g_pIndexVqnView;

// The instrument code of an instruments-window key: the text between the
// first and the second "#" (empty when the key has fewer than two).
std::string InstrumentCodeOfKey(const std::string& key);

// One entry of the main menu: a pop-up with its items, a command, or a
// separator. Pop-up titles are the menu's items 0, 1, ... in the order the
// pop-ups open (depth first).
struct MenuEntry {
    enum Kind { popup, command, separator } kind;
    int id = 0;  // a command's id
    std::vector<MenuEntry> items;
};
const std::vector<MenuEntry>& MainMenuStructure();

// The keyboard table of the main frame: key and command.
struct Accelerator {
    QKeySequence key;
    int id;
};
const std::vector<Accelerator>& AcceleratorTable();

// A menu text of the resource table: the text before "\t" (the menu
// entry), and the part after it (the key shown beside the entry).
struct MenuText {
    QString text;
    QString shortcut;
};
MenuText SplitMenuText(const std::string& resource_text);

// Fills `bar` with the main menu: every pop-up and separator of the
// structure, and for each command the action `action` gives (a command it
// gives none for is left out). Empties the bar first, so it can run again.
void BuildMainMenu(QMenuBar* bar, const std::function<QAction*(int id)>& action);
// The same with another terminal's menu structure.
void BuildMainMenu(QMenuBar* bar, const std::vector<MenuEntry>& structure,
                   const std::function<QAction*(int id)>& action);

// The windows the frame's commands open, by command id: the modeless
// trading windows (349, 350, 376, 377, 326, 328, 358, 359) and the modal
// dialogs (305, 312, 313, 322, 323, 338, 342, 354, 404, 405). A command
// whose window is not registered does nothing.
using FrameWindowFactory = std::function<QDialog*(QWidget* parent)>;
void RegisterFrameWindow(int command, FrameWindowFactory factory);
// Drops every factory (tests).
void ClearFrameWindows();
QDialog* CreateFrameWindow(int command, QWidget* parent);

// A trading window that re-applies its display properties before it is
// shown again.
class IAdditionalProperties {
  public:
    virtual void GetAdditionalProperties() = 0;

  protected:
    ~IAdditionalProperties() = default;
};

// The trading-periods dialog while it is open (session changes reach it).
extern QPointer<QDialog> g_pKwantDlg;
