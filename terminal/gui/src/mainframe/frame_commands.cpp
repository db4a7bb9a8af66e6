/*
 * Holds the main frame's menu and key tables and builds the menu bar from them. BuildMainMenu
 * walks a tree of entries: MakePopup makes a pop-up and AddEntries fills it, calling MakePopup
 * again for a nested one. One counter runs through the whole walk and gives each pop-up its title
 * in the resource. Command ids link the tables to the caller's actions and to the registered
 * window factories, which CreateFrameWindow looks up.
 */
#include "frame_commands.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <map>

#include "base/res_string.h"
#include "docking/dock_view.h"

// A QPointer turns null by itself when its view is destroyed, so closing a view needs no reset
// here.
QPointer<Docking::CDockView> g_pOwnDealFormView;
QPointer<Docking::CDockView> g_pOwnRepoDealsView;
QPointer<Docking::CDockView> g_pDealFormView;
QPointer<Docking::CDockView> g_pRepoDealsView;
QPointer<Docking::CDockView> g_pMoneyView;
QPointer<Docking::CDockView> g_pPosView;
QPointer<Docking::CDockView> g_pIndexVqnView;
QPointer<QDialog> g_pKwantDlg;

namespace {

constexpr int kMainMenu = 100;

MenuEntry Cmd(int id) {
    return {MenuEntry::command, id, {}};
}
MenuEntry Sep() {
    return {MenuEntry::separator, 0, {}};
}
MenuEntry Popup(std::vector<MenuEntry> items) {
    return {MenuEntry::popup, 0, std::move(items)};
}

// The map is a local static, made at the first call, so a factory can be registered during static
// initialisation in any source file.
std::map<int, FrameWindowFactory>& Factories() {
    static std::map<int, FrameWindowFactory> factories;
    return factories;
}

// Declared ahead because MakePopup and AddEntries call each other.
void AddEntries(QMenu* menu, const std::vector<MenuEntry>& items, int& next_popup,
                const std::function<QAction*(int)>& action);

QMenu* MakePopup(QWidget* parent, const MenuEntry& entry, int& next_popup,
                 const std::function<QAction*(int)>& action) {
    // The number is taken before the items are walked, so a pop-up comes before those inside it.
    // In the main menu the four top pop-ups are 0 to 3, the one nested in the fourth is 4, and the
    // last two are 5 and 6. Inserting a pop-up shifts the titles and object names of all that
    // follow.
    const int key = next_popup++;
    auto* menu = new QMenu(SplitMenuText(LoadResMenuText(kMainMenu, key)).text, parent);
    menu->setObjectName(QStringLiteral("popup_%1").arg(key));
    AddEntries(menu, entry.items, next_popup, action);
    return menu;
}

void AddEntries(QMenu* menu, const std::vector<MenuEntry>& items, int& next_popup,
                const std::function<QAction*(int)>& action) {
    for (const MenuEntry& item : items) {
        switch (item.kind) {
            case MenuEntry::separator:
                menu->addSeparator();
                break;
            case MenuEntry::popup:
                menu->addMenu(MakePopup(menu, item, next_popup, action));
                break;
            case MenuEntry::command:
                // An empty `action` function is allowed: the commands are then left out while
                // pop-ups and separators stay.
                if (QAction* a = action ? action(item.id) : nullptr) menu->addAction(a);
                break;
        }
    }
}

}  // namespace

// "Key#ABC#1" gives "ABC": the marks are at 3 and 7, so three characters are taken from 4.
// "Key##1" gives an empty code, the same as a key with too few marks.
std::string InstrumentCodeOfKey(const std::string& key) {
    const size_t first = key.find('#');
    if (first == std::string::npos) return {};
    const size_t second = key.find('#', first + 1);
    if (second == std::string::npos) return {};
    return key.substr(first + 1, second - first - 1);
}

const std::vector<MenuEntry>& MainMenuStructure() {
    using namespace frame_cmd;
    // Built at the first call and kept, so the returned reference stays valid. The order of the
    // entries is the order on screen, and the order of the pop-ups also picks their titles.
    static const std::vector<MenuEntry> menu = {
        Popup({Cmd(320), Cmd(319), Cmd(343), Cmd(307), Cmd(321), Sep(), Cmd(318), Sep(),
               Cmd(kDelSell), Cmd(kDelBuy), Cmd(kDelOutsideLimits), Cmd(kDelAll), Sep(),
               Cmd(kExit)}),
        Popup({Cmd(kContract), Cmd(kKwant), Sep(), Cmd(kPositions), Cmd(kOrdersLog),
               Cmd(kNoSystemDeals), Cmd(kNoSystemRepoDeals)}),
        Popup({Cmd(306), Cmd(353), Cmd(335), Cmd(317), Cmd(387), Cmd(388), Sep(), Cmd(kOwnOrders),
               Cmd(kOwnMultilegOrders), Sep(), Cmd(332), Cmd(348), Sep(), Cmd(356)}),
        Popup({Cmd(kFirmRights),
               Cmd(kInvestorChange),
               Sep(),
               Cmd(364),
               Cmd(370),
               Sep(),
               Cmd(kInvestorFilter),
               Cmd(kInvestorDefaults),
               Sep(),
               Popup({Cmd(kLimitFirm), Cmd(kLimitClient), Cmd(kLimitFirmSpot),
                      Cmd(kLimitClientSpot)}),
               Sep(),
               Cmd(kFirmChoice),
               Cmd(kReturnMoney),
               Cmd(kNoSystemOrders),
               Cmd(kNoSystemMultilegOrders),
               Cmd(kProhibitions),
               Sep(),
               Cmd(kRefresh),
               Cmd(kOptions),
               Cmd(kSaveConfig)}),
        Popup({Cmd(302), Cmd(303), Cmd(304)}),
        Popup({Cmd(kHelpIndex), Sep(), Cmd(kPrepareProtocol), Cmd(kMailToSupport),
               Cmd(kDiagnosticUtility), Sep(), Cmd(57664)}),
    };
    return menu;
}

const std::vector<Accelerator>& AcceleratorTable() {
    // Plain data: nothing is bound to a key here. The ids are those of the menu, so F5 and the
    // first pop-up's entry 343 mean the same command.
    static const std::vector<Accelerator> table = {
        {QKeySequence(Qt::CTRL | Qt::Key_1), 339},
        {QKeySequence(Qt::CTRL | Qt::Key_2), 378},
        {QKeySequence(Qt::CTRL | Qt::Key_3), 332},
        {QKeySequence(Qt::CTRL | Qt::Key_4), 348},
        {QKeySequence(Qt::Key_F2), 320},
        {QKeySequence(Qt::Key_F3), 321},
        {QKeySequence(Qt::Key_F4), 319},
        {QKeySequence(Qt::Key_F5), 343},
        {QKeySequence(Qt::Key_F8), 307},
        {QKeySequence(Qt::CTRL | Qt::Key_F8), 308},
        {QKeySequence(Qt::SHIFT | Qt::Key_F1), frame_cmd::kContextHelp},
        {QKeySequence(Qt::Key_F1), frame_cmd::kDefaultHelp},
        {QKeySequence(Qt::Key_F9), 306},
        {QKeySequence(Qt::Key_F10), 335},
        {QKeySequence(Qt::Key_F11), 353},
        {QKeySequence(Qt::Key_F12), 317},
    };
    return table;
}

// "Orders\tF9" splits into "Orders" and "F9". Only the first tab divides; without one the shortcut
// is empty.
MenuText SplitMenuText(const std::string& resource_text) {
    const QString text = QString::fromUtf8(resource_text);
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    if (tab < 0) return {text, {}};
    return {text.left(tab), text.mid(tab + 1)};
}

void BuildMainMenu(QMenuBar* bar, const std::function<QAction*(int id)>& action) {
    BuildMainMenu(bar, MainMenuStructure(), action);
}

void BuildMainMenu(QMenuBar* bar, const std::vector<MenuEntry>& structure,
                   const std::function<QAction*(int id)>& action) {
    if (!bar) return;
    // The pop-ups of the previous build go; the actions are the table's.
    const QList<QMenu*> old = bar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
    // The old pop-ups are listed before the bar is cleared and deleted after it. Only direct
    // children are listed, because a nested pop-up is owned by its parent and goes with it;
    // listing it too would delete it twice.
    bar->clear();
    qDeleteAll(old);
    // Starts at 0 for each build, so a rebuilt menu finds the same titles.
    int next_popup = 0;
    for (const MenuEntry& entry : structure)
        bar->addMenu(MakePopup(bar, entry, next_popup, action));
}

// A second registration for the same command replaces the first.
void RegisterFrameWindow(int command, FrameWindowFactory factory) {
    Factories()[command] = std::move(factory);
}

void ClearFrameWindows() {
    Factories().clear();
}

QDialog* CreateFrameWindow(int command, QWidget* parent) {
    const auto it = Factories().find(command);
    // An empty factory counts as none, since calling an empty std::function throws.
    if (it == Factories().end() || !it->second) return nullptr;
    return it->second(parent);
}
