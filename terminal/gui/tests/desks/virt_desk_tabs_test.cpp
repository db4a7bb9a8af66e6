// The desk tabs offscreen on a stand-in main window: the strip in the
// status bar and in the top bar, its context menu opened by real right
// clicks, the name dialog, and the desks the commands leave current.
#include "gui/virt_desk_tabs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>

#include "desk_fixture.h"
#include "gui/tab_name_dlg.h"
#include "stand_in_main.h"
#include "zvtest/gui.h"

namespace {

using desktest::Desk;
using desktest::RecordingManager;

// Runs `act` on the first pop-up menu or modal dialog that shows, then
// closes a menu; counts the menus seen.
class PopupWatcher {
  public:
    // Polls every 10 ms instead of hooking the pop-up. A menu or modal dialog holds its caller in
    // a nested event loop, and the timer still fires there, so the test can answer something that
    // its own click or command is waiting on.
    explicit PopupWatcher(std::function<void(QWidget*)> act = {}) : act_(std::move(act)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* shown = QApplication::activePopupWidget();
            // A menu is a pop-up and not a modal widget, and a dialog is the reverse, so both have
            // to be asked for. A pop-up wins when both are present.
            if (!shown) shown = QApplication::activeModalWidget();
            if (!shown || !shown->isVisible()) return;
            // Counted on each tick that finds a visible menu. The close below happens in the same
            // tick, which is why one opening adds one.
            if (qobject_cast<QMenu*>(shown)) ++menus;
            // The callback may close the widget but must not delete it, since `shown` is used
            // again right after. It runs again on later ticks while something stays visible.
            if (act_) act_(shown);
            if (auto* menu = qobject_cast<QMenu*>(shown); menu && menu->isVisible()) menu->close();
        });
        timer_.start();
    }
    int menus = 0;

  private:
    // Declared before the timer so that it is destroyed after it: no tick can call a dead
    // callback.
    std::function<void(QWidget*)> act_;
    QTimer timer_;
};

// The action of command `id` in `menu` or its sub-menus.
QAction* Command(QMenu* menu, int id) {
    // Searches depth first and returns null when the id is nowhere in the menu.
    for (QAction* action : menu->actions()) {
        if (action->menu())
            if (QAction* inner = Command(action->menu(), id)) return inner;
        // An action without data reads as 0, so ids must be nonzero or a separator would match. An
        // action that only opens a sub-menu is never the answer.
        if (action->data().toInt() == id && !action->menu()) return action;
    }
    return nullptr;
}

class VirtDeskTabsTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(zvtest::gui::ShowAndWait(&main_)); }

    // Fetched anew on each use, because moving the strip can replace the object. A pointer kept
    // across a move command may dangle, hence the QPointer in the first test.
    CVirtDeskTab* Strip() const { return tabs_.GetTabControl(); }
    QStringList Texts() const {
        QStringList out;
        for (int i = 0; i < Strip()->count(); ++i) out << Strip()->tabText(i);
        return out;
    }
    // Builds a fresh menu per call, so the answer reflects the state at this moment. The id must
    // exist in the menu, as the result of the search is dereferenced unchecked.
    bool IsChecked(int id) {
        const std::unique_ptr<QMenu> menu = Strip()->MakeContextMenu();
        return Command(menu.get(), id)->isChecked();
    }
    bool IsEnabled(int id) {
        const std::unique_ptr<QMenu> menu = Strip()->MakeContextMenu();
        return Command(menu.get(), id)->isEnabled();
    }

    desktest::RussianTable texts_;
    CStandInMainFrame main_;
    RecordingManager manager_;
    // Declared last: it is built from the manager and the window's two bars, and so is destroyed
    // before them.
    CVirtDeskTabs tabs_{manager_, main_.statusBar(), main_.topBar};
};

TEST_F(VirtDeskTabsTest, TheStripMovesToTheTopWithTheStatusBarAndBackOnlyWhileItShows) {
    // With no desks at all the strip still shows one tab, the main one.
    manager_.SetDesks({});
    tabs_.CreateTabs();
    ASSERT_NE(Strip(), nullptr);
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("Главная вкладка")});
    EXPECT_EQ(Strip()->parentWidget(), main_.statusBar());
    EXPECT_EQ(Strip()->width(), 600);
    EXPECT_GE(main_.statusBar()->minimumHeight(), 22);
    EXPECT_TRUE(IsChecked(CVirtDeskTab::ID_TAB_BOTTOM));
    EXPECT_FALSE(IsChecked(CVirtDeskTab::ID_TAB_TOP));

    const QList<QAction*> bands = main_.topBar->actions();
    main_.statusBar()->hide();
    // The tabs are told of the change by this call, after the bar itself has been hidden.
    tabs_.OnStatusBarShown(false);
    QPointer<CVirtDeskTab> strip = Strip();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->parentWidget(), main_.topBar);
    EXPECT_EQ(main_.topBar->actions().size(), bands.size() + 1);
    EXPECT_EQ(main_.statusBar()->minimumHeight(), 0);
    EXPECT_TRUE(IsChecked(CVirtDeskTab::ID_TAB_TOP));
    EXPECT_FALSE(IsEnabled(CVirtDeskTab::ID_TAB_BOTTOM));

    main_.statusBar()->show();
    tabs_.OnStatusBarShown(true);
    // Showing the status bar again only makes the bottom command available. The strip stays the
    // same object at the top until that command is given.
    EXPECT_EQ(Strip(), strip.data());
    EXPECT_TRUE(IsEnabled(CVirtDeskTab::ID_TAB_BOTTOM));
    Strip()->OnCommand(CVirtDeskTab::ID_TAB_BOTTOM);
    // The old strip is released by deferred deletion, so those events are delivered by hand before
    // the pointer is expected to be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(strip.isNull());
    EXPECT_EQ(Strip()->parentWidget(), main_.statusBar());
    // The same list as before the move: the action that carried the strip in the top bar is gone
    // too.
    EXPECT_EQ(main_.topBar->actions(), bands);
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("Главная вкладка")});
}

TEST_F(VirtDeskTabsTest, RightClicksOpenTheMenuOnATabOnly) {
    manager_.SetDesks({Desk("A", 0), Desk("B", 1)});
    tabs_.CreateTabs();
    ASSERT_TRUE(zvtest::gui::ShowAndWait(Strip()));
    const QRect second = Strip()->tabRect(1);
    // Makes sure there is empty strip to the right of the last tab, so that the click 10 pixels
    // past it hits no tab.
    ASSERT_LT(second.right() + 20, Strip()->width());

    PopupWatcher watcher;
    zvtest::gui::Click(Strip(), QPoint(second.right() + 10, second.center().y()), Qt::RightButton);
    QApplication::processEvents();
    EXPECT_EQ(watcher.menus, 0);
    EXPECT_EQ(manager_.GetCurrentDeskIndex(), 0);

    // Drops what was recorded while the tabs were set up, leaving the one change from desk 0 to
    // desk 1 that the right click makes.
    manager_.changes.clear();
    zvtest::gui::Click(Strip(), second.center(), Qt::RightButton);
    EXPECT_EQ(watcher.menus, 1);
    EXPECT_EQ(manager_.GetCurrentDeskIndex(), 1);
    EXPECT_EQ(Strip()->currentIndex(), 1);
    EXPECT_EQ(manager_.changes, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}}));

    // A left click on a tab makes its desk current.
    zvtest::gui::Click(Strip(), Strip()->tabRect(0).center());
    EXPECT_EQ(manager_.GetCurrentDeskIndex(), 0);
}

TEST_F(VirtDeskTabsTest, CommandsKeepTheMovedDeskCurrentAndStopAt32) {
    // The numbers are deliberately out of step with the positions, so a mix-up of the two shows.
    manager_.SetDesks({Desk("A", 0), Desk("B", 5), Desk("C", 2)});
    tabs_.CreateTabs();
    manager_.changes.clear();

    Strip()->OnCommand(CVirtDeskTab::ID_TAB_MOVE_RIGHT);
    EXPECT_EQ(Texts(), (QStringList{"B", "A", "C"}));
    EXPECT_EQ(Strip()->currentIndex(), 1);
    EXPECT_EQ(manager_.GetCurrentDesk().name, "A");
    Strip()->OnCommand(CVirtDeskTab::ID_TAB_MOVE_LEFT);
    // The desk is already first here, so this second move changes nothing and records nothing: two
    // changes for three commands.
    Strip()->OnCommand(CVirtDeskTab::ID_TAB_MOVE_LEFT);
    EXPECT_EQ(Texts(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(Strip()->currentIndex(), 0);
    EXPECT_EQ(manager_.changes, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {1, 0}}));

    // Adding through the dialog: the proposed name, at most 250 characters.
    QString proposed;
    int max_length = 0;
    // Runs inside the dialog's own loop. Accepting the dialog is what lets the add command below
    // return. The watcher is declared after the locals it captures by reference, so it is gone
    // before them.
    PopupWatcher answer([&](QWidget* shown) {
        auto* dialog = qobject_cast<CVDTabNameDlg*>(shown);
        if (!dialog) return;
        proposed = dialog->NameEdit()->text();
        max_length = dialog->NameEdit()->maxLength();
        dialog->NameEdit()->setText(QStringLiteral("Опционы"));
        dialog->accept();
    });
    Strip()->OnCommand(CVirtDeskTab::ID_TAB_ADD);
    EXPECT_EQ(proposed, QStringLiteral("Новая вкладка 3"));
    EXPECT_EQ(max_length, 250);
    EXPECT_EQ(Texts(), (QStringList{"A", "B", "C", QStringLiteral("Опционы")}));
    EXPECT_EQ(Strip()->currentIndex(), 3);
    // One above the highest number in use, 5, and not the count of desks, which was 3.
    EXPECT_EQ(manager_.GetDesk(3).number, 6);

    EXPECT_TRUE(IsEnabled(CVirtDeskTab::ID_TAB_ADD));
    std::vector<CVirtDesk> full;
    for (int i = 0; i < CVirtDeskManager::kMaxDesks; ++i) full.push_back(Desk("D", i));
    manager_.SetDesks(full);
    tabs_.CreateTabs();
    EXPECT_FALSE(IsEnabled(CVirtDeskTab::ID_TAB_ADD));
}

}  // namespace
