// Docking drags offscreen on a frame with stand-in views: the marker mode
// (markers, preview, picture, drops on the pane cross and the frame
// markers, Escape and the right button), the outline mode of the other
// docking types, a torn-off tab, and a drag that finds the mouse taken.
// Input goes to the frame's window through QTest's QWindow overloads from
// inside the drag's loop; the widget under a point is found by geometry.
#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "dock_testing.h"
#include "docking/core/drag_geometry.h"
#include "docking/core/frame_layout.h"
#include "docking/core/tree_dump.h"
#include "docking/dock_markers.h"
#include "docking/drag_context.h"
#include "docking/generic_pane.h"
#include "frame_testing.h"
#include "zvtest/deadline.h"

namespace Docking::test {
namespace {

// The widget under a global point among the shown top-levels: marker
// windows (inside their shape) first, then floating windows, then the
// rest; windows that take no input are looked through.
QWidget* WidgetUnder(QPoint g) {
    // The windows are ranked instead of taken in stacking order: 2 for a marker, 1 for a floating
    // window, 0 for the rest. Starting at -1 lets a plain frame window win when nothing above it
    // holds the point.
    QWidget* best = nullptr;
    int best_rank = -1;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || top->testAttribute(Qt::WA_TransparentForMouseEvents) ||
            (top->windowFlags() & Qt::WindowTransparentForInput) || !top->geometry().contains(g))
            continue;
        int rank = 0;
        if (auto* marker = dynamic_cast<CDockPointerWnd*>(top)) {
            // HitTest takes screen coordinates and answers 0 between the arms. Such a marker is
            // passed over, so the window beneath it can still be found.
            if (marker->HitTest({g.x(), g.y()}) == 0) continue;  // outside its shape
            rank = 2;
        } else if (dynamic_cast<CFloatingWnd*>(top)) {
            rank = 1;
        }
        // Strictly greater: of two windows with the same rank, the one listed first by Qt stays,
        // whichever is on top. Tests that overlap two floating windows cannot rely on the upper
        // one being found.
        if (rank > best_rank) {
            best = top;
            best_rank = rank;
        }
    }
    if (!best) return nullptr;
    // childAt() gives null where the point lies on no child widget; the top-level itself is then
    // the answer.
    QWidget* child = best->childAt(best->mapFromGlobal(g));
    return child ? child : best;
}

QPoint Centre(const Rect& r) {
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// The right and bottom are one past the last pixel (left plus width, top plus height), so Width()
// style arithmetic and comparisons with other Rect values need no correction by one.
Rect ScreenRectOf(const QWidget* w) {
    const QPoint tl = w->mapToGlobal(QPoint(0, 0));
    return {tl.x(), tl.y(), tl.x() + w->width(), tl.y() + w->height()};
}

// Every marker, preview, picture and outline window still shown.
int DragWindowsShown() {
    // Hidden windows are not counted, so a drag may keep its windows alive as long as none is on
    // the screen. The tests expect 0 once a drag has ended.
    int n = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() &&
            (dynamic_cast<CDockPointerWnd*>(top) || dynamic_cast<CDockTranspWnd*>(top) ||
             top->objectName() == QLatin1String("DragOutline")))
            ++n;
    return n;
}

// The layout nodes of a base dock, outer edge first.
std::vector<CVirtualPane*> NodesOutward(CMDIDockFrame& f, int side) {
    CVirtualPane* dock = f.GetBaseDockOfSide(side);
    std::vector<CVirtualPane*> nodes;
    // Children that are not CVirtualPane nodes fail the cast and hidden nodes are skipped, so the
    // size of the result is the number of visible nodes and not of the dock's children.
    for (CDockWndBase* child : dock->Children())
        if (auto* node = dynamic_cast<CVirtualPane*>(child); node && node->IsVisible())
            nodes.push_back(node);
    // A reversed dock holds its children from the inner edge outwards. Turning the list round
    // makes front() the outermost node and back() the innermost on every side.
    if (dock->IsReversedDock()) std::reverse(nodes.begin(), nodes.end());
    return nodes;
}

// Every tree as text without the node ids (a new run numbers anew).
std::string DumpAll(CMDIDockFrame& f) {
    // The base docks come first in index order, then the floating trees in the order the frame
    // holds them. Two dumps are therefore equal only if the floating trees are also in the same
    // order.
    std::string all;
    for (int i = 0; i < 4; ++i) all += DumpTree(f.GetBaseDock(i));
    for (CVirtualPane* tree : f.Trees()->FloatingTrees()) all += DumpTree(tree);
    std::string out;
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        // The last line may lack its line break; it then ends with the text.
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(at, end - at);
        // A line is indentation, a kind, an id and the rest. In "  kind 12 more" the space at 6
        // ends the kind and the one at 9 ends the id, so "  kind more" is kept. With nothing after
        // the id, the line is cut after the kind.
        const size_t kind = line.find_first_not_of(' ');
        const size_t id = line.find(' ', kind);
        const size_t rest = line.find(' ', id + 1);
        out += line.substr(0, id) + (rest == std::string::npos ? "" : line.substr(rest)) + "\n";
        at = end + 1;
    }
    return out;
}

// Fixture for drags on a real frame. A test places views by key, then runs a script of input from
// inside the drag's own loop and checks the trees afterwards. The frames of one test share one
// layout file, so a later frame starts from what an earlier one saved.
class DragTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_.dir() / "ini");
        path_ = dir_.Path("ini/Zezize.ap");
        // The hook is static, shared by all frames, so it has to be cleared again in TearDown or
        // it would stay in force for later tests in the process.
        CMDIDockFrame::SetWindowFromPoint(&WidgetUnder);
    }
    void TearDown() override {
        CMDIDockFrame::SetWindowFromPoint({});
        // The frames are locals of the test bodies and are already destroyed here; this handles
        // the deletions they left pending.
        ProcessDeletions();
    }
    // Type 2 drags with markers, types 1 and 4 with the outline. The fixed geometry gives the
    // tests' global coordinates a known place on the frame. The checks are EXPECTs because a
    // function that returns a value cannot use ASSERT.
    std::unique_ptr<TestFrame> MakeFrame(int docking_type = 2) {
        auto frame = std::make_unique<TestFrame>(path_);
        frame->SetDragRunner(&RunDockingDrag);
        frame->setGeometry(100, 100, 1000, 700);
        EXPECT_TRUE(frame->Create());
        frame->SetDockingType(docking_type, false);
        EXPECT_TRUE(zvtest::gui::ShowAndWait(frame.get()));
        return frame;
    }
    // Looked up from the leaf on each call, since docking a tree gives its leaf another root; a
    // root kept from before a drop may no longer be the right one.
    static CVirtualPane* RootOf(TestFrame& f, const std::string& key) {
        return CVirtualPane::FindFloatingRoot(LeafOfKey(f, key));
    }
    // Docks without a target pane, at the inner edge beside the centre. The view must still be
    // floating, as its floating root is what gets docked.
    static void DockSide(TestFrame& f, const std::string& key, int side) {
        f.DockToTarget(RootOf(f, key), nullptr, kZoneCenterSide | side, {150, 120});
    }
    // Input at a global point, through the frame's window. A move to where
    // the pointer already is would be no move: it comes from one pixel off.
    static void MoveTo(TestFrame& f, QPoint g) {
        zvtest::gui::MoveMouse(&f, f.mapFromGlobal(g) + QPoint(1, 1));
        zvtest::gui::MoveMouse(&f, f.mapFromGlobal(g));
    }
    static void ReleaseAt(TestFrame& f, QPoint g) { zvtest::gui::Release(&f, f.mapFromGlobal(g)); }
    // Runs `script` inside the drag's loop; answers the drag's result.
    static bool Drag(const std::function<bool()>& start, const std::function<void()>& script) {
        // The script has to be queued before start(), which does not return until the drag is
        // over; the timer fires once the drag's loop handles events. The script must also end the
        // drag, by a release, Escape, a right press or a mouse grab, or start() would go on
        // waiting.
        QTimer::singleShot(0, script);
        return start();
    }
    static bool DragWindow(TestFrame& f, const std::string& key, QPoint from,
                           const std::function<void()>& script) {
        CFloatingWnd* w = WindowOfKey(f, key);
        EXPECT_NE(w, nullptr);
        // The window pressed on is the active one, as for the user.
        w->activateWindow();
        // Activation arrives through events, so they are processed while waiting. The drag starts
        // only when both the window and the application are active.
        EXPECT_TRUE(zvtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            return QApplication::activeWindow() == w &&
                   QGuiApplication::applicationState() == Qt::ApplicationActive;
        }));
        return Drag(
            [&] {
                return f.TrackFloatingDrag({from.x(), from.y()}, GeometryOf(w), w);
            },
            script);
    }
    // With `tab` true the selected tab alone is dragged, otherwise the whole pane. The floating
    // rectangle is read from the leaf beforehand, while the pane is still in place.
    static bool DragPane(TestFrame& f, const std::string& key, bool tab,
                         const std::function<void()>& script) {
        CTabPane* pane = f.FindPane(key);
        const Rect r = pane->GetWindowScreenRect();
        const QPoint from(r.left + 30, r.top + 8);  // on the caption strip
        Rect floating;
        pane->Leaf()->GetFloatingRect(floating);
        return Drag(
            [&] {
                return f.TrackPaneDrag({from.x(), from.y()}, floating, pane, tab);
            },
            script);
    }
    // After a drop: the trees hold, and the layout saved and read by a new
    // frame is the same.
    void ExpectSoundAndKept(std::unique_ptr<TestFrame>& f) {
        // Takes the owner by reference because it replaces the frame: afterwards `f` is a new one
        // of docking type 2, whatever the old type was, and pointers to the old frame's panes or
        // windows are dangling.
        std::vector<CVirtualPane*> docks;
        for (int i = 0; i < 4; ++i) docks.push_back(f->GetBaseDock(i));
        EXPECT_THAT(CheckTrees(docks, f->Trees()->FloatingTrees()), ::testing::IsEmpty());
        EXPECT_EQ(DragWindowsShown(), 0);
        const std::string before = DumpAll(*f);
        // The keys are gathered while the old frame exists; the new one needs them to open the
        // same views.
        std::vector<std::string> keys;
        f->CollectVisibleKeys(keys);
        f->SavePanes();
        f->SetLayoutSaved(true);
        // The old frame is destroyed before the new one is made, since both work on the file at
        // path_.
        f.reset();
        ProcessDeletions();
        f = MakeFrame();
        // Every view gets the same small rectangle, so a matching dump shows that the placing came
        // from the saved layout and not from this call.
        for (const std::string& key : keys) f->Open(key, "Caption " + key, {0, 0, 100, 100});
        EXPECT_EQ(DumpAll(*f), before);
    }
    // A floating tree for `key` at `rect`.
    static void Float(TestFrame& f, const std::string& key, const Rect& rect) {
        f.Open(key, "Caption " + key, rect);
    }

    zvtest::ScratchDir dir_;
    std::string path_;
};

// With markers the pane is torn off as the drag starts, so Escape leaves it floating under the
// pointer. With the outline nothing moves before the drop, so Escape leaves it docked.
TEST_F(DragTest, EscapeLeavesADockedPaneFloatingWithMarkersAndDockedWithTheOutline) {
    for (int type : {2, 1}) {
        SCOPED_TRACE(type);
        // Without this the second round would start from the layout saved at the end of the first.
        std::filesystem::remove(path_);
        auto f = MakeFrame(type);
        Float(*f, "a", {0, 0, 150, 120});
        DockSide(*f, "a", kSideLeft);
        const QPoint to = Centre(f->CenterScreenRect());
        int mode = 0;
        const bool dropped = DragPane(*f, "a", false, [&] {
            // The context is fetched inside the script, while the drag runs. The mode is copied
            // out so that it can be checked after the drag has ended.
            CDragContext* d = CDragContext::Current();
            ASSERT_NE(d, nullptr);
            mode = d->DragMode();
            MoveTo(*f, to);
            // The snapshot is the picture that follows the pointer in marker mode.
            if (type == 2) {
                EXPECT_TRUE(d->Snapshot()->geometry().contains(to));
            }
            zvtest::gui::KeyClick(f.get(), Qt::Key_Escape);
        });
        EXPECT_FALSE(dropped);
        CVirtualPane* leaf = LeafOfKey(*f, "a");
        if (type == 2) {
            EXPECT_EQ(mode, CDragContext::kMarkers);
            EXPECT_TRUE(f->IsFloatingTree(leaf));
            CFloatingWnd* w = WindowOfKey(*f, "a");
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(w->geometry().contains(to));
        } else {
            EXPECT_EQ(mode, CDragContext::kOutline);
            EXPECT_TRUE(leaf->IsInBaseDock());
        }
        ExpectSoundAndKept(f);
    }
}

TEST_F(DragTest, ADropOnThePaneCrossCentreMovesEveryDraggedViewIntoThePane) {
    auto f = MakeFrame();
    Float(*f, "a", {0, 0, 150, 120});
    DockSide(*f, "a", kSideLeft);
    Float(*f, "b", {600, 300, 800, 450});
    Float(*f, "c", {620, 320, 820, 470});
    // Puts "c" into the pane of "b" first, so the window dragged below carries two views and the
    // drop has to move both.
    f->DockToTarget(RootOf(*f, "c"), f->FindPane("b"), kZoneInside, {});
    ASSERT_EQ(VisibleTabs(*f, "b"), (std::vector<std::string>{"b", "c"}));
    CGenericPane* target = GenericPaneOf(f->FindPane("a"));
    const Rect tr = ScreenRectOf(target);
    const bool dropped = DragWindow(*f, "b", {610, 305}, [&] {
        CDragContext* d = CDragContext::Current();
        // The cross comes up for the pane under the pointer, so the pointer goes over the pane
        // first and then onto a button of the cross.
        MoveTo(*f, Centre(tr));
        CDockPointerWnd* cross = d->PaneCross();
        ASSERT_TRUE(cross->isVisible());
        EXPECT_EQ(GeometryOf(cross), PlaceMarkers(tr, kMarkerAll));
        EXPECT_TRUE(cross->IsLayered());
        // 200/255 is about 0.784; the tolerance takes up the rounding of the stored opacity.
        EXPECT_NEAR(cross->windowOpacity(), 200 / 255.0, 0.01);
        const QPoint on = cross->mapToGlobal(QPoint(33, 36));  // not the pane's middle
        MoveTo(*f, on);
        EXPECT_EQ(cross->Hot(), kMarkerCentre);
        // The preview: the pane's rectangle shaped as a page with a tab.
        ASSERT_TRUE(d->Preview()->isVisible());
        EXPECT_EQ(GeometryOf(d->Preview()), tr);
        EXPECT_FALSE(d->Preview()->mask().isEmpty());
        ReleaseAt(*f, on);
    });
    EXPECT_TRUE(dropped);
    // The dragged views are added behind the one already there and keep their own order.
    EXPECT_EQ(VisibleTabs(*f, "a"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(LeafOfKey(*f, "b")->IsInBaseDock());
    ExpectSoundAndKept(f);
}

// Both cases hit the same point of a left arm and both markers report kMarkerLeft. What separates
// the inner from the outer edge is the marker window's tag.
TEST_F(DragTest, TheCentreCrossDocksAtTheInnerEdgeAndTheEdgeMarkerAtTheOuter) {
    struct Case {
        const char* name;
        int marker;  // index into the frame markers
        QPoint at;   // in the marker window
        bool inner;
    } cases[] = {{"centre cross, left arm", 4, {12, 40}, true},
                 {"left edge marker", 0, {12, 40}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path_);
        auto f = MakeFrame();
        Float(*f, "a", {0, 0, 150, 120});
        DockSide(*f, "a", kSideLeft);
        Float(*f, "b", {600, 300, 780, 420});
        const bool dropped = DragWindow(*f, "b", {610, 305}, [&] {
            CDragContext* d = CDragContext::Current();
            CDockPointerWnd* marker = d->FrameMarker(c.marker);
            ASSERT_TRUE(marker->isVisible());
            const QPoint on = marker->mapToGlobal(c.at);
            MoveTo(*f, on);
            EXPECT_EQ(marker->Hot(), kMarkerLeft);
            ASSERT_TRUE(d->Preview()->isVisible());
            // The zone is the window's tag joined with the side of the hot arm. The expected
            // rectangle is computed from the same zone, so preview and zone cannot drift apart
            // unnoticed.
            EXPECT_EQ(GeometryOf(d->Preview()),
                      FramePreviewRect(marker->GetTag() | kSideLeft, GeometryOf(d->Floating()),
                                       f->CenterScreenRect(), ScreenRectOf(f->ClientArea())));
            // An empty mask means a plain rectangle, unlike the page with a tab shown for a drop
            // into a pane.
            EXPECT_TRUE(d->Preview()->mask().isEmpty());
            ReleaseAt(*f, on);
        });
        EXPECT_TRUE(dropped);
        const std::vector<CVirtualPane*> nodes = NodesOutward(*f, kSideLeft);
        ASSERT_EQ(nodes.size(), 2u);
        // The list runs from the outside in: the inner drop must be last, the outer one first,
        // with "a" as the other node.
        EXPECT_EQ(c.inner ? nodes.back() : nodes.front(), LeafOfKey(*f, "b"));
        ExpectSoundAndKept(f);
    }
}

TEST_F(DragTest, BetweenTheArmsNoPreviewShowsAndTheDropLeavesTheWindowFloating) {
    auto f = MakeFrame();
    Float(*f, "a", {0, 0, 150, 120});
    DockSide(*f, "a", kSideLeft);
    Float(*f, "b", {600, 300, 780, 420});
    const Rect tr = ScreenRectOf(GenericPaneOf(f->FindPane("a")));
    QPoint gap;
    const bool dropped = DragWindow(*f, "b", {610, 305}, [&] {
        CDragContext* d = CDragContext::Current();
        MoveTo(*f, Centre(tr));
        CDockPointerWnd* cross = d->PaneCross();
        // The preview has to be up before the gap is tried, or finding it hidden there would prove
        // nothing.
        MoveTo(*f, cross->mapToGlobal(QPoint(12, 40)));  // an arm first
        EXPECT_TRUE(d->Preview()->isVisible());
        // (26, 26) lies inside the cross's window but outside its shape, in the corner between the
        // upper and the left arm.
        gap = cross->mapToGlobal(QPoint(26, 26));
        MoveTo(*f, gap);
        EXPECT_FALSE(d->Preview()->isVisible());
        EXPECT_EQ(cross->Hot(), 0);
        ReleaseAt(*f, gap);
    });
    EXPECT_TRUE(dropped);  // released, onto no arrow
    EXPECT_TRUE(f->IsFloatingTree(RootOf(*f, "b")));
    CFloatingWnd* w = WindowOfKey(*f, "b");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->geometry().contains(gap));
    EXPECT_EQ(VisibleTabs(*f, "a"), (std::vector<std::string>{"a"}));
    ExpectSoundAndKept(f);
}

TEST_F(DragTest, TheDraggedTreesOwnPanesNeverGetTheCross) {
    auto f = MakeFrame();
    Float(*f, "a", {0, 0, 150, 120});
    DockSide(*f, "a", kSideLeft);
    Float(*f, "b", {500, 300, 700, 450});
    // Both rectangles are measured before the drag, while the window of "b" still stands at its
    // starting place.
    const Rect own = ScreenRectOf(GenericPaneOf(f->FindPane("b")));
    const Rect other = ScreenRectOf(GenericPaneOf(f->FindPane("a")));
    DragWindow(*f, "b", {510, 305}, [&] {
        CDragContext* d = CDragContext::Current();
        // The picture hides nothing from the drop test: over the window's
        // own pane there is no cross.
        MoveTo(*f, Centre(own));
        EXPECT_FALSE(d->PaneCross()->isVisible());
        MoveTo(*f, Centre(other));
        EXPECT_TRUE(d->PaneCross()->isVisible());
        // Coming back from a pane that had the cross checks that it is taken down again, not
        // merely never shown.
        MoveTo(*f, Centre(own) + QPoint(1, 1));
        EXPECT_FALSE(d->PaneCross()->isVisible());
        zvtest::gui::KeyClick(f.get(), Qt::Key_Escape);
    });
    EXPECT_TRUE(f->IsFloatingTree(RootOf(*f, "b")));
}

TEST_F(DragTest, ATornOffTabStartsWithThePointerInTheMiddleOfItsCaption) {
    auto f = MakeFrame();
    Float(*f, "a", {0, 0, 150, 120});
    DockSide(*f, "a", kSideLeft);
    Float(*f, "b", {600, 300, 780, 420});
    f->DockToTarget(RootOf(*f, "b"), f->FindPane("a"), kZoneInside, {});
    ASSERT_EQ(VisibleTabs(*f, "a"), (std::vector<std::string>{"a", "b"}));
    CTabPane* pane = f->FindPane("a");
    // The tab docked last is the selected one, so a tab drag on this pane tears off "b".
    ASSERT_EQ(pane->GetSelectedKey(), "b");
    const Rect r = pane->GetWindowScreenRect();
    const QPoint from(r.left + 30, r.top + 8);
    QRect caption;
    DragPane(*f, "a", true, [&] {
        CDragContext* d = CDragContext::Current();
        CFloatingWnd* w = d->Floating();
        ASSERT_NE(w, nullptr);
        // During the drag the picture stands for the window, so the caption is placed by the
        // picture's position and not by the window's.
        const QRect c = w->CaptionRect().translated(d->Snapshot()->pos());
        caption = c;
        EXPECT_TRUE(c.contains(from));
        // The press was 8 pixels below the pane's top, but the new window is set so that the
        // pointer is half a caption height down.
        EXPECT_EQ(from.y() - c.top(), kSmallCaptionHeight / 2);
        zvtest::gui::KeyClick(f.get(), Qt::Key_Escape);
    });
    EXPECT_EQ(VisibleTabs(*f, "a"), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(f->IsFloatingTree(RootOf(*f, "b")));
    CFloatingWnd* w = WindowOfKey(*f, "b");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    // The pointer never moved, so after Escape the real window must have its caption exactly where
    // the picture showed it.
    EXPECT_EQ(w->CaptionRect().translated(w->pos()), caption);
    ExpectSoundAndKept(f);
}

TEST_F(DragTest, DockingTypesOneAndFourDragWithTheOutline) {
    for (int type : {1, 4}) {
        SCOPED_TRACE(type);
        std::filesystem::remove(path_);
        auto f = MakeFrame(type);
        Float(*f, "b", {600, 300, 780, 420});
        const Rect before = GeometryOf(WindowOfKey(*f, "b"));
        // Near the middle, well away from the centre's edges, where an outline drop would dock
        // instead.
        const QPoint to = Centre(f->CenterScreenRect()) + QPoint(-30, 20);
        const bool dropped = DragWindow(*f, "b", {610, 305}, [&] {
            CDragContext* d = CDragContext::Current();
            EXPECT_EQ(d->DragMode(), CDragContext::kOutline);
            MoveTo(*f, to);
            // Outline mode makes no pane cross at all, and the dragged window stays where it is,
            // visible, until the drop.
            EXPECT_EQ(d->PaneCross(), nullptr);
            EXPECT_TRUE(d->OutlineShown());
            EXPECT_TRUE(WindowOfKey(*f, "b")->isVisible());
            ReleaseAt(*f, to);
        });
        EXPECT_TRUE(dropped);
        // Dropped on no target: the window moves to the outline.
        CFloatingWnd* w = WindowOfKey(*f, "b");
        EXPECT_EQ(GeometryOf(w).Width(), before.Width());
        EXPECT_TRUE(w->geometry().contains(to))
            << w->geometry().x() << "," << w->geometry().y() << " " << to.x() << "," << to.y();
        ExpectSoundAndKept(f);
    }
}

TEST_F(DragTest, OutlineDropsDockAtACentreEdgeAndFloatATornOffTab) {
    auto f = MakeFrame(1);
    Float(*f, "a", {0, 0, 150, 120});
    DockSide(*f, "a", kSideLeft);
    Float(*f, "b", {600, 300, 780, 420});
    f->DockToTarget(RootOf(*f, "b"), f->FindPane("a"), kZoneInside, {});
    Float(*f, "c", {600, 300, 780, 420});
    const Rect centre = f->CenterScreenRect();
    // Three pixels inside the left edge: close enough to count as that edge, yet still within the
    // centre.
    const QPoint edge(centre.left + 3, (centre.top + centre.bottom) / 2);
    EXPECT_TRUE(DragWindow(*f, "c", {610, 305}, [&] {
        MoveTo(*f, edge);
        // Over the centre's left edge the outline is the half a drop takes.
        EXPECT_EQ(CDragContext::Current()->OutlineRect(), SideHalfRect(centre, kSideLeft));
        ReleaseAt(*f, edge);
    }));
    // Only "c" joined as a new node; "b" shares the pane of "a" as a tab, so there are two nodes
    // and not three.
    const std::vector<CVirtualPane*> nodes = NodesOutward(*f, kSideLeft);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes.back(), LeafOfKey(*f, "c"));

    // The selected tab (b) dragged alone and dropped on no target floats.
    const QPoint away = Centre(f->CenterScreenRect()) + QPoint(40, 30);
    // The target point was measured after "c" had docked and made the centre smaller.
    EXPECT_TRUE(DragPane(*f, "a", true, [&] {
        MoveTo(*f, away);
        ReleaseAt(*f, away);
    }));
    EXPECT_EQ(VisibleTabs(*f, "a"), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(f->IsFloatingTree(RootOf(*f, "b")));
    ASSERT_NE(WindowOfKey(*f, "b"), nullptr);
    EXPECT_TRUE(WindowOfKey(*f, "b")->geometry().contains(away));
    ExpectSoundAndKept(f);
}

TEST_F(DragTest, OtherKeysAreDroppedAndARightClickCancels) {
    auto f = MakeFrame();
    Float(*f, "b", {600, 300, 780, 420});
    QPoint on;
    const bool dropped = DragWindow(*f, "b", {610, 305}, [&] {
        CDragContext* d = CDragContext::Current();
        CDockPointerWnd* marker = d->FrameMarker(0);
        on = marker->mapToGlobal(QPoint(12, 40));
        MoveTo(*f, on);
        EXPECT_EQ(marker->Hot(), kMarkerLeft);
        // Neither key may end the drag or reach the frame: the marker and the preview must still
        // be up afterwards.
        zvtest::gui::KeyClick(f.get(), Qt::Key_Return);
        zvtest::gui::KeyClick(f.get(), Qt::Key_A);
        EXPECT_TRUE(marker->isVisible());
        EXPECT_TRUE(d->Preview()->isVisible());
        // The press alone cancels, even over a hot arm where a left release would have docked the
        // window.
        zvtest::gui::Press(f.get(), f->mapFromGlobal(on), Qt::RightButton);
    });
    // The matching release comes after the loop has ended, so that no button stays down for later
    // input.
    zvtest::gui::Release(f.get(), f->mapFromGlobal(on), Qt::RightButton);
    EXPECT_FALSE(dropped);
    EXPECT_TRUE(f->IsFloatingTree(RootOf(*f, "b")));
    EXPECT_TRUE(WindowOfKey(*f, "b")->isVisible());
    EXPECT_TRUE(NodesOutward(*f, kSideLeft).empty());
    EXPECT_EQ(DragWindowsShown(), 0);
}

TEST_F(DragTest, AMouseTakenBeforeTheLoopEndsTheDragWithNothingLeftUp) {
    auto f = MakeFrame();
    Float(*f, "b", {600, 300, 780, 420});
    // Declared after the frame, so it is destroyed before its parent, which would otherwise try to
    // delete an object on the stack. As a Qt::Tool window it is a top-level of its own.
    QWidget holder(f.get(), Qt::Tool);
    holder.setGeometry(100, 100, 50, 50);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&holder));
    // Qt lets only a visible widget grab the mouse, hence the wait for the window above.
    holder.grabMouse();
    CFloatingWnd* w = WindowOfKey(*f, "b");
    // Called without a script: no input will come to end a loop, so the drag must notice by itself
    // that it did not get the mouse.
    const bool dropped = f->TrackFloatingDrag({610, 305}, GeometryOf(w), w);
    holder.releaseMouse();
    EXPECT_FALSE(dropped);
    EXPECT_EQ(DragWindowsShown(), 0);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(f->IsFloatingTree(RootOf(*f, "b")));
}

TEST_F(DragTest, ADragEndsWhenAnotherWidgetTakesTheMouse) {
    auto f = MakeFrame(1);
    Float(*f, "b", {600, 300, 780, 420});
    QWidget holder(f.get(), Qt::Tool);
    holder.setGeometry(100, 100, 50, 50);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&holder));
    const Rect before = GeometryOf(WindowOfKey(*f, "b"));
    const bool dropped = DragWindow(*f, "b", {610, 305}, [&] {
        MoveTo(*f, QPoint(500, 500));
        EXPECT_TRUE(CDragContext::Current()->OutlineShown());
        // No release or key follows; losing the mouse is what ends the loop here.
        holder.grabMouse();
    });
    holder.releaseMouse();
    EXPECT_FALSE(dropped);
    EXPECT_EQ(DragWindowsShown(), 0);
    // An outline drag moves the window only on a drop, so a drag broken off must leave its
    // geometry untouched.
    EXPECT_EQ(GeometryOf(WindowOfKey(*f, "b")), before);
}

// The marker windows alone: placement, shape, translucency, the hot button
// (repainted only on a change), the hover that clears, a press that drags.
TEST_F(DragTest, MarkerWindowsLightTheirButtonsAndMove) {
    CDockPointerWnd cross(0);
    ASSERT_TRUE(cross.CreateMarkers({200, 200, 300, 300}, nullptr, kMarkerAll, true));
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&cross));
    // The cross is 79 pixels square and centred: (100 - 79) / 2 is 10 in whole pixels, so it runs
    // from 210 to 289.
    EXPECT_EQ(GeometryOf(&cross), (Rect{210, 210, 289, 289}));
    EXPECT_EQ(cross.mask().boundingRect(), QRect(0, 0, 79, 79));
    EXPECT_FALSE(cross.mask().contains(QPoint(26, 26)));
    EXPECT_NEAR(cross.windowOpacity(), 200 / 255.0, 0.01);
    // HitTest wants screen points, so the window's origin of 210 is added to the point within the
    // cross.
    EXPECT_EQ(cross.HitTest({210 + 67, 210 + 40}), kMarkerRight);
    EXPECT_EQ(cross.HitTest({210 + 26, 210 + 26}), 0);

    CDockPointerWnd edge(0x600);
    ASSERT_TRUE(edge.CreateMarkers({0, 0, 400, 300}, nullptr, kMarkerLeft, false));
    EXPECT_EQ(edge.GetTag(), 0x600);
    // With the left arm alone the shape is x 0 to 23 and y 29 to 49, the same place that arm has
    // in the full cross.
    EXPECT_EQ(edge.mask().boundingRect(), QRect(0, 29, 24, 21));
    EXPECT_DOUBLE_EQ(edge.windowOpacity(), 1.0);

    // The counts are compared with no events processed in between, so SetHot has to repaint at
    // once; setting the same button again must not paint.
    const int paints = cross.PaintCount();
    cross.SetHot(kMarkerTop);
    EXPECT_EQ(cross.PaintCount(), paints + 1);
    cross.SetHot(kMarkerTop);
    EXPECT_EQ(cross.PaintCount(), paints + 1);
    cross.SetHot(0);

    // Hovering: the button under the pointer lights, and the timer clears
    // it once the pointer has left every button.
    zvtest::gui::MoveMouse(&cross, QPoint(5, 5));
    zvtest::gui::MoveMouse(&cross, QPoint(67, 40));
    EXPECT_EQ(cross.Hot(), kMarkerRight);
    EXPECT_TRUE(cross.IsHoverTimerRunning());
    // Here the cursor itself is moved, in screen coordinates, without a mouse event to the window:
    // the timer's handler has to find out where the pointer is. It is called directly so that the
    // test need not wait for the timer.
    zvtest::gui::MoveCursor(QPoint(210 + 66, 210 + 41));
    cross.OnHoverTimer();  // still over the button
    EXPECT_EQ(cross.Hot(), kMarkerRight);
    zvtest::gui::MoveCursor(QPoint(600, 600));
    cross.OnHoverTimer();
    EXPECT_EQ(cross.Hot(), 0);

    // A press drags the marker window itself.
    zvtest::gui::Press(&cross, QPoint(40, 40));
    // The pointer goes from (40, 40) to (60, 50), so the window moves by (20, 10), from (210, 210)
    // to (230, 220).
    zvtest::gui::MoveMouse(&cross, QPoint(60, 50));
    // The window has followed the pointer, so the pointer is again over the point first gripped,
    // (40, 40) in the window.
    zvtest::gui::Release(&cross, QPoint(40, 40));
    EXPECT_EQ(cross.pos(), QPoint(230, 220));
}

}  // namespace
}  // namespace Docking::test
