// The docking frame offscreen (top-levels are placed exactly) with stand-in
// views on a scratch layout file: views docked under keys and coming back
// where they were, in this run and the next; new keys floating at their
// rectangles; one tab undocked; the docking types; cascading and tiling;
// the minimum size; the drop targets; the focus watch.
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMdiArea>
#include <filesystem>
#include <fstream>

#include "docking/core/frame_layout.h"
#include "docking/core/tab_pane_node.h"
#include "docking/generic_pane.h"
#include "frame_testing.h"
#include "zvtest/deadline.h"

namespace Docking::test {
namespace {

class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Only the directory is made here. Unless a test writes the file itself, its first frame
        // starts without one.
        std::filesystem::create_directories(dir_.dir() / "ini");
        path_ = dir_.Path("ini/Zezize.ap");
    }
    void TearDown() override {
        // The hook is static and outlives any frame. One test installs a lambda that refers to its
        // own local frame, so a hook left in place would be called with a dangling reference by a
        // later test.
        CMDIDockFrame::SetWindowFromPoint({});
        ProcessDeletions();
    }
    std::unique_ptr<TestFrame> MakeFrame() {
        auto frame = std::make_unique<TestFrame>(path_);
        // The fixed 1000 x 700 window gives every test the same room to work in. It is set before
        // the frame is created and shown, so the first layout already has it.
        frame->setGeometry(100, 100, 1000, 700);
        // EXPECT rather than ASSERT, because a fatal assertion can only return from a function
        // without a result. The caller owns the frame, which is closed and destroyed when the
        // pointer leaves its scope.
        EXPECT_TRUE(frame->Create());
        EXPECT_TRUE(zvtest::gui::ShowAndWait(frame.get()));
        return frame;
    }
    // Docks a key's floating tree at a side of the centre area.
    static void DockSide(TestFrame& f, const std::string& key, int side) {
        // The move takes the whole floating tree that holds the key, so tabs merged into it
        // earlier come along. No target pane is passed, because the side belongs to the centre
        // area and not to a pane.
        f.DockToTarget(CVirtualPane::FindFloatingRoot(LeafOfKey(f, key)), nullptr,
                       kZoneCenterSide | side, {150, 120});
    }
    // Merges a key's floating tree into the pane of `into`.
    static void Merge(TestFrame& f, const std::string& key, const std::string& into) {
        // The pane of `into` must exist already, docked or floating. The tree of `key` gives up
        // its own window and becomes tabs there.
        f.DockToTarget(CVirtualPane::FindFloatingRoot(LeafOfKey(f, key)), f.FindPane(into),
                       kZoneInside, {});
    }
    // a, b, c as tabs of one pane in the left dock.
    static void LeftGroup(TestFrame& f) {
        f.Open("a", "A", {10, 10, 210, 110});
        f.Open("b", "B", {20, 20, 220, 120});
        f.Open("c", "C", {30, 30, 230, 130});
        // The order matters: "a" is docked first, so that the merges find its pane in the left
        // dock, and "b" comes before "c", which gives the tab order a, b, c that the tests
        // compare.
        DockSide(f, "a", kSideLeft);
        Merge(f, "b", "a");
        Merge(f, "c", "a");
    }

    zvtest::ScratchDir dir_;
    std::string path_;
};

TEST_F(FrameTest, AClosedKeyComesBackInItsPaneAndTabPosition) {
    auto f = MakeFrame();
    LeftGroup(*f);
    CTabPane* pane = f->FindPane("a");
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->Leaf()->IsInBaseDock());
    EXPECT_EQ(VisibleTabs(*f, "a"), (std::vector<std::string>{"a", "b", "c"}));

    f->CloseView("b");
    ProcessDeletions();
    EXPECT_EQ(f->closed, (std::vector<std::string>{"b"}));
    // The closed key still belongs to its pane as a hidden tab. FindPane counts it, VisibleTabs
    // does not, and this kept tab is what lets the key return to its place.
    EXPECT_EQ(f->FindPane("b"), pane);
    EXPECT_EQ(VisibleTabs(*f, "a"), (std::vector<std::string>{"a", "c"}));

    // The small rectangle must have no effect: it places a key no pane knows, while "b" goes back
    // to its hidden tab.
    StandInView* again = f->Open("b", "B2", {0, 0, 50, 50});
    EXPECT_EQ(f->FindPane("b"), pane);
    EXPECT_EQ(VisibleTabs(*f, "a"), (std::vector<std::string>{"a", "b", "c"}));
    // Selected() is an index into Tabs(). Opening again also selects the tab and replaces the
    // caption "B" with "B2".
    EXPECT_EQ(pane->Tabs()[pane->Selected()].key, "b");
    EXPECT_EQ(pane->Tabs()[1].caption, "B2");
    EXPECT_TRUE(GenericPaneOf(pane)->isAncestorOf(again));
    EXPECT_TRUE(again->isVisible());
    // A key no pane holds changes nothing.
    f->CloseView("none");
    f->ActivateView("none");
    EXPECT_EQ(f->FindPane("none"), nullptr);
}

TEST_F(FrameTest, TheNextRunRestoresDocksAndFloatingRectangles) {
    {
        // The inner block destroys the first frame before the second one reads the file, as
        // between two runs of the program.
        auto f = MakeFrame();
        LeftGroup(*f);
        f->Open("d", "D", {300, 300, 600, 500});
        f->SavePanes();
        f->SetLayoutSaved(true);
    }
    ASSERT_TRUE(std::filesystem::exists(path_));
    auto f = MakeFrame();
    EXPECT_TRUE(f->IsLayoutSaved());
    // The restored panes know their keys before any view is open; opening a view later fills the
    // tab that waits for it.
    std::vector<std::string> keys;
    f->CollectAllKeys(keys);
    EXPECT_THAT(keys, ::testing::UnorderedElementsAre("a", "b", "c", "d"));
    // This rectangle differs from the one "d" was saved with, so 300, 300, 600, 500 below can only
    // have come from the file.
    for (const char* key : {"a", "b", "c", "d"}) f->Open(key, key, {0, 0, 100, 100});
    EXPECT_EQ(VisibleTabs(*f, "a"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(LeafOfKey(*f, "a")->IsInBaseDock());
    // The style may carry other bits, so the side is masked out before it is compared.
    EXPECT_EQ(LeafOfKey(*f, "a")->GetBaseDockStyle() & kSideMask, kSideLeft);
    ASSERT_NE(WindowOfKey(*f, "d"), nullptr);
    EXPECT_EQ(GeometryOf(WindowOfKey(*f, "d")), (Rect{300, 300, 600, 500}));
}

TEST_F(FrameTest, AnUnreadableFileLeavesTheDocksEmpty) {
    // The text breaks off inside a tag, so it is not well-formed XML. MakeFrame still expects
    // Create to succeed with it.
    std::ofstream(path_) << "<Root><Panes version=\"256\"><BaseDock num=";
    auto f = MakeFrame();
    EXPECT_FALSE(f->IsLayoutSaved());
    std::vector<std::string> keys;
    f->CollectAllKeys(keys);
    EXPECT_TRUE(keys.empty());
    f->Open("x", "X", {120, 130, 420, 330});
    CFloatingWnd* w = WindowOfKey(*f, "x");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GeometryOf(w), (Rect{120, 130, 420, 330}));
    EXPECT_EQ(w->Title(), "X");
    EXPECT_EQ(f->GetCenterRect(),
              (Rect{0, 0, f->ClientArea()->width(), f->ClientArea()->height()}));
}

TEST_F(FrameTest, UndockTabFloatsOneTabAtItsRectangle) {
    auto f = MakeFrame();
    f->Open("a", "A", {10, 10, 210, 110});
    f->Open("b", "B", {50, 60, 250, 160});
    // After the merge "b" has no window of its own, but its tab keeps the rectangle it was opened
    // with. UndockTab floats it there again, at 50, 60, 250, 160.
    Merge(*f, "b", "a");
    ASSERT_EQ(f->FindPane("a"), f->FindPane("b"));
    EXPECT_FALSE(f->UndockTab("none"));
    EXPECT_TRUE(f->UndockTab("b"));
    EXPECT_NE(f->FindPane("a"), f->FindPane("b"));
    EXPECT_EQ(VisibleTabs(*f, "a"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(VisibleTabs(*f, "b"), (std::vector<std::string>{"b"}));
    ASSERT_NE(WindowOfKey(*f, "b"), nullptr);
    EXPECT_EQ(GeometryOf(WindowOfKey(*f, "b")), (Rect{50, 60, 250, 160}));
    EXPECT_NE(WindowOfKey(*f, "a"), WindowOfKey(*f, "b"));

    // The last tab of a docked pane: no empty pane stays behind.
    f->Open("c", "C", {70, 80, 270, 180});
    DockSide(*f, "c", kSideLeft);
    // The old pane may be gone after the undocking, so this pointer is only compared afterwards
    // and never followed.
    CTabPane* old = f->FindPane("c");
    EXPECT_TRUE(f->UndockTab("c"));
    EXPECT_NE(f->FindPane("c"), old);
    EXPECT_EQ(f->GetBaseDock(2)->CountShownContent(), 0);
    EXPECT_EQ(GeometryOf(WindowOfKey(*f, "c")), (Rect{70, 80, 270, 180}));
}

TEST_F(FrameTest, DockingTypesAreCheckedAndTypeZeroFloatsEveryView) {
    auto f = MakeFrame();
    struct Step {
        int type;
        int stored;
    };
    // The rows build on each other, since a refused type leaves the stored one alone: 1 is taken,
    // 3 leaves 1, 4 is taken, 5 and -1 leave 4, and 2 is taken. Reordering them changes the
    // expected values.
    for (const Step s : {Step{1, 1}, Step{3, 1}, Step{4, 4}, Step{5, 4}, Step{-1, 4}, Step{2, 2}}) {
        f->SetDockingType(s.type, false);
        EXPECT_EQ(f->GetDockingType(), s.stored) << s.type;
    }
    EXPECT_EQ(f->SetDockingType(3, true), 3);  // refused: answered unchanged
    EXPECT_EQ(f->GetDockingType(), 2);

    LeftGroup(*f);
    f->Open("d", "D", {400, 400, 600, 500});
    f->Open("e", "E", {420, 420, 620, 520});
    Merge(*f, "e", "d");
    // Five views sit in two panes at this point, a, b, c docked and d, e floating together. Type 0
    // must split both into five windows.
    EXPECT_EQ(f->SetDockingType(0, true), 0);
    std::vector<CFloatingWnd*> windows;
    for (const char* key : {"a", "b", "c", "d", "e"}) {
        EXPECT_EQ(VisibleTabs(*f, key), (std::vector<std::string>{key}));
        CFloatingWnd* w = WindowOfKey(*f, key);
        ASSERT_NE(w, nullptr) << key;
        EXPECT_TRUE(w->isVisible());
        // Each window is looked up among those of the earlier keys, so two views that still share
        // one window are found.
        EXPECT_EQ(std::count(windows.begin(), windows.end(), w), 0) << key;
        windows.push_back(w);
    }
    EXPECT_EQ(f->GetBaseDock(2)->CountShownContent(), 0);
}

TEST_F(FrameTest, CascadeAndTileTakeTheWindowsByTitle) {
    auto f = MakeFrame();
    f->CascadePanes();  // nothing to arrange
    f->TileVertically();
    f->Open("x", "X", {10, 10, 110, 110});
    f->TileHorizontally();
    // A single window has nothing to share the area with, so tiling gives it the whole centre.
    const Rect center = f->CenterScreenRect();
    EXPECT_EQ(GeometryOf(WindowOfKey(*f, "x")), center);

    // The titles run against the keys: by title the order is k2 (A), k3 (B), k1 (C), which neither
    // the keys nor the order of opening would give.
    f->Open("k1", "C", {10, 10, 110, 110});
    f->Open("k2", "A", {10, 10, 110, 110});
    f->Open("k3", "B", {10, 10, 110, 110});
    f->CloseView("x");  // a closed window takes no part
    f->CascadePanes();
    // Each window is moved right and down by one caption and border: k2 by 0, k3 by one step, k1
    // by two. Cascading only moves the windows, so their size stays 100 x 100.
    const int step = kSmallCaptionHeight + kSizingBorder;
    EXPECT_EQ(WindowOfKey(*f, "k2")->pos(), QPoint(center.left, center.top));
    EXPECT_EQ(WindowOfKey(*f, "k3")->pos(), QPoint(center.left + step, center.top + step));
    EXPECT_EQ(WindowOfKey(*f, "k1")->pos(), QPoint(center.left + 2 * step, center.top + 2 * step));
    EXPECT_EQ(WindowOfKey(*f, "k1")->size(), QSize(100, 100));

    f->TileVertically();
    // Three open windows make three columns of a third each, rounded down. "B" is second by title
    // and so takes the middle one, from w to 2 * w.
    const int w = center.Width() / 3;
    EXPECT_EQ(GeometryOf(WindowOfKey(*f, "k3")),
              (Rect{center.left + w, center.top, center.left + 2 * w, center.bottom}));
}

TEST_F(FrameTest, PanesOnFourSidesSetTheMinimumSizeAndLeaveTheCentreToTheMdiArea) {
    auto f = MakeFrame();
    // The index becomes part of the key: s0 is at the top, s1 at the bottom, s2 on the left and s3
    // on the right.
    const int sides[] = {kSideTop, kSideBottom, kSideLeft, kSideRight};
    for (int i = 0; i < 4; ++i) {
        const std::string key = "s" + std::to_string(i);
        f->Open(key, key, {0, 0, 150, 120});
        DockSide(*f, key, sides[i]);
    }
    // Each side adds its least pane size plus 4, which is what 4 * 2 + m.cx - 4 comes to. With a
    // least width of 30, the two sides would need 2 * 34 = 68.
    const Size m = GetMinPaneSize();
    // Each side: one pane and its slider.
    EXPECT_EQ(f->minimumSize(), QSize(2 * (4 * 2 + m.cx - 4), 2 * (4 * 2 + m.cy - 4)));
    const Rect center = f->GetCenterRect();
    EXPECT_EQ(GeometryOf(f->MdiArea()), center);
    EXPECT_FALSE(center.Empty());
    const QRect client = f->ClientArea()->rect();
    for (int i = 0; i < 4; ++i) {
        CGenericPane* pane = GenericPaneOf(f->FindPane("s" + std::to_string(i)));
        ASSERT_NE(pane, nullptr);
        EXPECT_TRUE(pane->isVisible());
        EXPECT_TRUE(client.contains(pane->geometry())) << i;
        EXPECT_FALSE(pane->geometry().intersects(f->MdiArea()->geometry())) << i;
    }
    // The left pane spans from the top dock to the bottom dock's sliders or
    // the whole height; the centre lies between the sliders.
    EXPECT_EQ(center.left, GenericPaneOf(f->FindPane("s2"))->geometry().right() + 1 + 4);
    // QRect::right() is the last column inside, so the left pane's edge needs + 1 before the
    // slider's 4 pixels. left() is already the edge and needs no such step.
    EXPECT_EQ(center.right, GenericPaneOf(f->FindPane("s3"))->geometry().left() - 4);

    // Resizing the window lays the docks out again.
    f->resize(900, 650);
    // The new size may arrive through the event loop. Without the wait, the pane could still be
    // measured in the old layout.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return f->ClientArea()->width() == 900; }));
    EXPECT_EQ(GenericPaneOf(f->FindPane("s3"))->geometry().right() + 1, 900);
}

TEST_F(FrameTest, DropTargetsArePaneEdgesAndTheCentreSides) {
    auto f = MakeFrame();
    f->Open("a", "A", {0, 0, 150, 120});
    DockSide(*f, "a", kSideLeft);
    // Replaces the lookup of the widget under a screen point by a search among this frame's
    // children. The frame itself is the answer where no child lies, so the result is never null.
    CMDIDockFrame::SetWindowFromPoint([&](QPoint g) -> QWidget* {
        QWidget* w = f->childAt(f->mapFromGlobal(g));
        return w ? w : f.get();
    });
    CGenericPane* pane = GenericPaneOf(f->FindPane("a"));
    const QPoint tl = pane->mapToGlobal(QPoint(0, 0));
    // Rect's right and bottom lie one past the last pixel, hence left plus width rather than
    // QRect::right().
    const Rect pr{tl.x(), tl.y(), tl.x() + pane->width(), tl.y() + pane->height()};
    Rect preview;
    CVirtualPane* node = nullptr;
    CTabPane* target = nullptr;
    // Three pixels from the left edge at half height means docking left of this pane. The preview
    // is then the pane's left half, and node and target name the pane that was hit.
    EXPECT_EQ(f->HitTestDockTarget({pr.left + 3, (pr.top + pr.bottom) / 2}, &preview, &node,
                                   &target, nullptr),
              kSideLeft);
    EXPECT_EQ(preview, SideHalfRect(pr, kSideLeft));
    EXPECT_EQ(target, f->FindPane("a"));
    EXPECT_EQ(node, LeafOfKey(*f, "a"));
    EXPECT_EQ(f->HitTestDockTarget({(pr.left + pr.right) / 2, (pr.top + pr.bottom) / 2}, &preview,
                                   &node, &target, nullptr),
              kZoneInside);
    EXPECT_EQ(preview, pr);

    const Rect c = f->CenterScreenRect();
    // One pixel inside the right edge, because c.right itself is already outside. The side of the
    // centre area comes combined with its own flag, and outputs that are not wanted may be null.
    EXPECT_EQ(f->HitTestDockTarget({c.right - 1, (c.top + c.bottom) / 2}, &preview, nullptr,
                                   nullptr, nullptr),
              kZoneCenterSide | kSideRight);
    EXPECT_EQ(preview, SideHalfRect(c, kSideRight));
    EXPECT_EQ(f->HitTestDockTarget({(c.left + c.right) / 2, (c.top + c.bottom) / 2}, &preview,
                                   nullptr, nullptr, nullptr),
              0);
    // A pane inside the excluded window passes the point on to the centre.
    EXPECT_EQ(f->HitTestDockTarget({pr.left + 3, (pr.top + pr.bottom) / 2}, &preview, nullptr,
                                   nullptr, f->ClientArea()),
              0);
}

TEST_F(FrameTest, TheFocusWatchTellsPanesWhenTheFocusEntersAndLeaves) {
    auto f = MakeFrame();
    StandInView* a = f->Open("a", "A", {0, 0, 150, 120});
    StandInView* b = f->Open("b", "B", {0, 0, 150, 120});
    DockSide(*f, "a", kSideLeft);
    DockSide(*f, "b", kSideRight);
    CTabPane* pa = f->FindPane("a");
    CTabPane* pb = f->FindPane("b");
    // The focus goes to the edit inside the view, not to the pane, so the watch has to find the
    // pane from a widget deeper down.
    a->edit->setFocus();
    ASSERT_TRUE(zvtest::WaitUntil([&] { return pa->IsActive(); }));
    EXPECT_FALSE(pb->IsActive());
    b->edit->setFocus();
    // Both conditions are waited for together, since one pane becoming active and the other
    // ceasing to be need not happen in the same step.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return pb->IsActive() && !pa->IsActive(); }));
    // The MDI area is no pane: the focus leaving for it clears the look.
    f->MdiArea()->setFocus();
    ASSERT_TRUE(zvtest::WaitUntil([&] { return !pb->IsActive(); }));
}

TEST_F(FrameTest, ClosingTheFrameWritesTheVariables) {
    { auto f = MakeFrame(); }
    std::ifstream in(path_);
    // The empty braces make the end-of-stream iterator, so the whole file is read. The frame is
    // already destroyed here and has written its part.
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("<Variables"), std::string::npos) << text;
    EXPECT_EQ(text.find("<Panes"), std::string::npos);  // panes only when saved
}

// A pane docked at a side comes out of the first start as wide (or high) as
// its caption and content need, however little the main window gave it; a
// wider one keeps its width, and none takes more than a third.
TEST_F(FrameTest, TheFirstStartGivesDockedPanesTheirLeastSize) {
    auto frame = MakeFrame();
    const auto dock = [&](Qt::DockWidgetArea area, const QString& title, QSize content) {
        auto* pane = new QDockWidget(title, frame.get());
        auto* label = new QLabel(QStringLiteral("x"));
        // The label's minimum size plays the content's need. The dock owns the label and the frame
        // owns the dock, so nothing is deleted by hand.
        label->setMinimumSize(content);
        pane->setWidget(label);
        frame->addDockWidget(area, pane);
        pane->show();
        return pane;
    };
    // The three panes differ in what decides their size: the long title on the right, the
    // 120-pixel content at the bottom, and on the left a title far wider than the limit allows.
    QDockWidget* right = dock(Qt::RightDockWidgetArea,
                              QStringLiteral("Обновление программы терминала"), {10, 10});
    QDockWidget* bottom = dock(Qt::BottomDockWidgetArea, QStringLiteral("B"), {10, 120});
    QDockWidget* huge = dock(Qt::LeftDockWidgetArea, QString(200, QLatin1Char('W')), {10, 10});
    frame->resizeDocks({right, huge}, {40, 40}, Qt::Horizontal);
    frame->resizeDocks({bottom}, {30}, Qt::Vertical);
    QApplication::processEvents();
    // Makes sure the pane really starts too narrow; otherwise the checks below would pass without
    // FitDockedPanes doing anything.
    ASSERT_LT(right->width(), CMDIDockFrame::DockedPaneMinimum(*right, Qt::Horizontal));

    frame->FitDockedPanes();
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        QApplication::processEvents();
        return right->width() >= CMDIDockFrame::DockedPaneMinimum(*right, Qt::Horizontal) &&
               bottom->height() >= 120;
    })) << right->width() << " " << bottom->height();
    EXPECT_GE(right->width(), right->fontMetrics().horizontalAdvance(right->windowTitle()));
    // A third of the frame with 8 pixels of tolerance: at a width of 1000 that is 333 + 8 = 341.
    // The check after it shows that the limit caps the growth from 40 but does not prevent it.
    EXPECT_LE(huge->width(), frame->width() / 3 + 8);
    EXPECT_GT(huge->width(), 40);
}

}  // namespace
}  // namespace Docking::test
