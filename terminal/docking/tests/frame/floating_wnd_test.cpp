// Floating windows offscreen: caption drags as plain moves or docking
// drags by docking type and mode, the press that only focuses, the context
// menu's states and commands, closing and reopening, titles.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <filesystem>
#include <functional>

#include "docking/core/frame_layout.h"
#include "docking/generic_pane.h"
#include "frame_testing.h"
#include "zvtest/deadline.h"

namespace Docking::test {
namespace {

using zvtest::gui::MoveMouse;
using zvtest::gui::Press;
using zvtest::gui::Release;

// Each test gets a fresh frame on a layout file in its own scratch directory. No test here
// replaces the drag runner of TestFrame, so a docking drag is only noted in `drags` and answered
// with false: the window stays put and the test reads the request instead.
class FloatingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_.dir() / "ini");
        frame_ = std::make_unique<TestFrame>(dir_.Path("ini/Zezize.ap"));
        frame_->setGeometry(50, 50, 900, 700);
        ASSERT_TRUE(frame_->Create());
        ASSERT_TRUE(zvtest::gui::ShowAndWait(frame_.get()));
    }
    // The frame goes first and the deletions it posted run here, while the scratch directory with
    // its layout file still exists.
    void TearDown() override {
        frame_.reset();
        ProcessDeletions();
    }
    // The rectangle holds left, top, right and bottom in screen coordinates, so {200, 200, 400,
    // 350} opens a window 200 wide and 150 high.
    CFloatingWnd* OpenFloating(const std::string& key, const Rect& r) {
        frame_->Open(key, "Caption " + key, r);
        CFloatingWnd* w = WindowOfKey(*frame_, key);
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(zvtest::gui::ShowAndWait(w));
        return w;
    }
    // A caption drag by (dx, dy) in three steps; answers the window's
    // position afterwards (the window may be gone after a docking drag).
    void DragCaption(CFloatingWnd* w, QPoint delta) {
        // The start is kept in global coordinates because a plain drag moves the window under the
        // pointer. Each step maps it back to the window's position at that moment; a local point
        // computed once would drift with the window.
        const QPoint start = w->mapToGlobal(w->CaptionRect().center() - QPoint(20, 0));
        Press(w, w->mapFromGlobal(start));
        // Multiplying before dividing makes the last step land exactly on the full delta: (60, 30)
        // gives (20, 10), (40, 20), (60, 30).
        for (int i = 1; i <= 3; ++i) {
            QPointer<CFloatingWnd> alive(w);
            if (!alive) return;
            MoveMouse(w, w->mapFromGlobal(start + delta * i / 3));
        }
        if (QPointer<CFloatingWnd>(w)) Release(w, w->mapFromGlobal(start + delta));
    }
    // The tests fill this by position, so the order of the fields matters: {true, true, false,
    // true, true} reads as Floating checked and enabled, Dockable unchecked but enabled, Close
    // enabled.
    struct MenuState {
        bool floating_checked, floating_enabled, dockable_checked, dockable_enabled, close_enabled;
        friend bool operator==(const MenuState&, const MenuState&) = default;
    };
    // Actions are recognised by the command number in their data, not by text or position. The
    // state starts all false, so a command absent from the menu reads as unchecked and disabled.
    static MenuState Menu(CFloatingWnd* w) {
        MenuState s{};
        for (QAction* a : w->PrepareContextMenu()->actions()) {
            switch (a->data().toInt()) {
                case CFloatingWnd::kFloatingCmd:
                    s.floating_checked = a->isChecked();
                    s.floating_enabled = a->isEnabled();
                    break;
                case CFloatingWnd::kDockableCmd:
                    s.dockable_checked = a->isChecked();
                    s.dockable_enabled = a->isEnabled();
                    break;
                case CFloatingWnd::kCloseCmd:
                    s.close_enabled = a->isEnabled();
                    break;
            }
        }
        return s;
    }

    zvtest::ScratchDir dir_;
    std::unique_ptr<TestFrame> frame_;
};

// Switching docking off greys both mode commands but leaves Dockable checked, since the window's
// mode itself is unchanged. The drag then moves the window by (60, 30) and keeps its size: left
// 200 becomes 260, bottom 350 becomes 380.
TEST_F(FloatingTest, DockingOffMovesPlainlyAndGreysTheModes) {
    CFloatingWnd* w = OpenFloating("a", {200, 200, 400, 350});
    EXPECT_EQ(w->DockingMode(), CFloatingWnd::kDockable);
    EXPECT_EQ(Menu(w), (MenuState{false, true, true, true, true}));
    frame_->SetDockingType(0, false);
    EXPECT_EQ(Menu(w), (MenuState{false, false, true, false, true}));
    DragCaption(w, {60, 30});
    EXPECT_TRUE(frame_->drags.empty());
    EXPECT_EQ(GeometryOf(w), (Rect{260, 230, 460, 380}));
}

TEST_F(FloatingTest, FloatingOnlyMovesPlainlyUntilDockable) {
    CFloatingWnd* w = OpenFloating("a", {200, 200, 400, 350});
    w->OnCommand(CFloatingWnd::kFloatingCmd);
    EXPECT_EQ(w->DockingMode(), CFloatingWnd::kFloatingOnly);
    EXPECT_EQ(Menu(w), (MenuState{true, true, false, true, true}));
    DragCaption(w, {-40, 10});
    EXPECT_TRUE(frame_->drags.empty());
    EXPECT_EQ(GeometryOf(w), (Rect{160, 210, 360, 360}));

    // The mode can be switched back on the same window, and it is readable from the root pane of
    // its content as well as from the window.
    w->OnCommand(CFloatingWnd::kDockableCmd);
    EXPECT_EQ(w->GetContent()->GetDockingStyle(), CFloatingWnd::kDockable);
    DragCaption(w, {30, 30});
    // Three moves give one request, so the later moves of the same drag must not start another.
    ASSERT_EQ(frame_->drags.size(), 1u);
    EXPECT_EQ(frame_->drags[0].floating, w);
    // The request carries the rectangle from before this drag, which is where the plain move by
    // (-40, 10) had left the window.
    EXPECT_EQ(frame_->drags[0].rect, (Rect{160, 210, 360, 360}));
    // The drag left it where it was; its rectangle is recorded for the tab.
    EXPECT_EQ(GeometryOf(w), (Rect{160, 210, 360, 360}));
    Rect tab;
    ASSERT_TRUE(frame_->FindPane("a")->GetSelectedFloatingRect(tab));
    EXPECT_EQ(tab, (Rect{160, 210, 360, 360}));
    EXPECT_FALSE(w->IsDragArmed());
}

TEST_F(FloatingTest, APressAndReleaseOnTheCaptionOnlyFocuses) {
    CFloatingWnd* a = OpenFloating("a", {200, 200, 400, 350});
    CFloatingWnd* b = OpenFloating("b", {500, 200, 700, 350});
    // The other window is made active first, so that the later activation of `a` can only be
    // credited to the press on its caption.
    b->activateWindow();
    ASSERT_TRUE(zvtest::WaitUntil([&] { return b->isActiveWindow(); }));
    const QPoint at = a->CaptionRect().center() - QPoint(20, 0);
    // A press merely arms the drag; without a move in between, the release disarms it and neither
    // the runner nor the geometry is touched.
    Press(a, at);
    EXPECT_TRUE(a->IsDragArmed());
    Release(a, at);
    EXPECT_FALSE(a->IsDragArmed());
    EXPECT_TRUE(frame_->drags.empty());
    EXPECT_EQ(GeometryOf(a), (Rect{200, 200, 400, 350}));
    auto* view = dynamic_cast<StandInView*>(frame_->FindPane("a")->Tabs()[0].view);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return a->isActiveWindow(); }));
    // The focus has to land on a control inside the view: isAncestorOf is false for the view
    // itself.
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && view->isAncestorOf(focus);
    }));
    EXPECT_TRUE(frame_->FindPane("a")->IsActive());
}

TEST_F(FloatingTest, TheFocusComesBackToTheViewThatHadIt) {
    CFloatingWnd* a = OpenFloating("a", {200, 200, 400, 350});
    CFloatingWnd* other = OpenFloating("o", {500, 200, 700, 350});
    auto* view = dynamic_cast<StandInView*>(frame_->FindPane("a")->Tabs()[0].view);
    // The view's first edit is where a default focus could go, so only a second control can show
    // that the last focus was remembered.
    auto* edit2 = new QLineEdit(view);  // a second control inside the view
    edit2->setGeometry(5, 5, 60, 20);
    edit2->show();
    // Activated by its caption, the focus moves to the second control; then
    // the other window is activated the same way.
    auto caption_click = [](CFloatingWnd* w) {
        const QPoint at = w->CaptionRect().center() - QPoint(20, 0);
        Press(w, at);
        Release(w, at);
    };
    caption_click(a);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return a->isActiveWindow(); }));
    edit2->setFocus();
    ASSERT_TRUE(zvtest::WaitUntil([&] { return edit2->hasFocus(); }));
    caption_click(other);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return other->isActiveWindow(); }));
    // The window still names its last focused control while another window is active; this is what
    // the click back restores.
    EXPECT_EQ(a->FocusWnd(), edit2);
    // Back: the focus returns to where it was.
    caption_click(a);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return a->isActiveWindow() && edit2->hasFocus(); }));
    EXPECT_TRUE(frame_->FindPane("a")->IsActive());
}

TEST_F(FloatingTest, FloatingSplitsThreeViewsIntoWindowsOfTheirOwn) {
    CFloatingWnd* w = OpenFloating("a", {200, 200, 400, 350});
    frame_->Open("b", "Caption b", {300, 300, 500, 450});
    frame_->Open("c", "Caption c", {320, 320, 520, 470});
    // Docking inside the pane of `a` turns each leaf into a further tab there, so the windows of
    // `b` and `c` drop out of the collection and one is left.
    for (const char* key : {"b", "c"})
        frame_->DockToTarget(LeafOfKey(*frame_, key), frame_->FindPane("a"), kZoneInside, {});
    EXPECT_EQ(VisibleTabs(*frame_, "a"), (std::vector<std::string>{"a", "b", "c"}));
    std::vector<CFloatingWnd*> windows;
    frame_->CollectFloatingWindows(windows);
    EXPECT_EQ(windows.size(), 1u);

    w->OnCommand(CFloatingWnd::kFloatingCmd);
    // Emptied before each collection, so that the count speaks for this call alone.
    windows.clear();
    frame_->CollectFloatingWindows(windows);
    EXPECT_EQ(windows.size(), 3u);
    for (const char* key : {"a", "b", "c"}) EXPECT_EQ(VisibleTabs(*frame_, key).size(), 1u) << key;
    // `c` was docked last and is therefore the selected tab; it keeps the existing window while
    // `a` and `b` get new ones.
    EXPECT_EQ(WindowOfKey(*frame_, "c"), w);  // the selected view stays
    // Again: the mode is floating only already, nothing happens.
    w->OnCommand(CFloatingWnd::kFloatingCmd);
    windows.clear();
    frame_->CollectFloatingWindows(windows);
    EXPECT_EQ(windows.size(), 3u);
}

TEST_F(FloatingTest, ClosedWindowsComeBackWithTheirTreeAtTheOldRectangle) {
    // A tree of two panes side by side.
    CFloatingWnd* w = OpenFloating("a", {200, 200, 500, 400});
    frame_->Open("b", "Caption b", {0, 0, 100, 100});
    frame_->DockToTarget(LeafOfKey(*frame_, "b"), frame_->FindPane("a"), kSideRight, {100, 100});
    ASSERT_EQ(WindowOfKey(*frame_, "b"), w);
    EXPECT_EQ(w->Title(), "");  // two panes: no title
    // Kept over both rounds to prove that closing hides the tree and reopening shows the very same
    // one, not a rebuilt copy.
    CVirtualPane* root = w->GetContent();
    // Qt takes position and size here, whereas Rect holds edges: 220 + 320 and 210 + 220 give the
    // {220, 210, 540, 430} expected below.
    w->setGeometry(220, 210, 320, 220);  // the user moved and sized it

    struct Way {
        const char* name;
        std::function<void(CFloatingWnd*)> close;
    };
    const Way ways[] = {
        {"close box", [](CFloatingWnd* w) { zvtest::gui::Click(w, w->CloseBoxRect().center()); }},
        {"Close command", [](CFloatingWnd* w) { w->OnCommand(CFloatingWnd::kCloseCmd); }},
    };
    // The second round depends on the first having brought both panes back into a window, since it
    // closes that window again.
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        CFloatingWnd* now = WindowOfKey(*frame_, "a");
        ASSERT_NE(now, nullptr);
        way.close(now);
        ProcessDeletions();
        EXPECT_EQ(WindowOfKey(*frame_, "a"), nullptr);
        // Without a window the tree still belongs to the frame, which is how a later Open finds
        // its old place.
        EXPECT_TRUE(frame_->IsFloatingTree(root));
        // Both views must be reported closed, in whatever order; the list is then cleared so the
        // next round can't pass on old entries.
        EXPECT_THAT(frame_->closed, ::testing::IsSupersetOf({"a", "b"}));
        frame_->closed.clear();
        // The small rectangle passed here must lose against the one the window had when it was
        // closed.
        frame_->Open("b", "Caption b", {0, 0, 10, 10});
        CFloatingWnd* again = WindowOfKey(*frame_, "b");
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(GeometryOf(again), (Rect{220, 210, 540, 430}));
        EXPECT_EQ(again->GetContent(), root);
        EXPECT_EQ(again->Title(), "Caption b");  // one pane shown
        // The second pane joins the window that is already up; with two panes shown the title goes
        // empty again.
        frame_->Open("a", "Caption a", {0, 0, 10, 10});
        EXPECT_EQ(WindowOfKey(*frame_, "a"), again);
        EXPECT_EQ(again->Title(), "");
        EXPECT_EQ(root->CountShownPanes(), 2);
    }
}

// The title follows the selected tab, not the number of views: two tabs in one pane still give a
// title, unlike two panes side by side. Docking `b` selects it, and SelectTab changes the title
// back at once.
TEST_F(FloatingTest, AWindowWithOnePaneHasItsCaptionAsTitle) {
    CFloatingWnd* w = OpenFloating("a", {200, 200, 400, 350});
    EXPECT_EQ(w->Title(), "Caption a");
    frame_->Open("b", "Caption b", {0, 0, 10, 10});
    frame_->DockToTarget(LeafOfKey(*frame_, "b"), frame_->FindPane("a"), kZoneInside, {});
    // One pane with two tabs: the selected tab's caption.
    EXPECT_EQ(w->Title(), "Caption b");
    frame_->FindPane("a")->SelectTab("a");
    EXPECT_EQ(w->Title(), "Caption a");
}

}  // namespace
}  // namespace Docking::test
