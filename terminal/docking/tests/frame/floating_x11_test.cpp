// The floating window and the drop-target look-up on a real X server (no
// window manager) with real input through xdotool: a caption drag of a
// plain window moves it with the pointer, one of a dockable window starts
// the docking drag, and the widget under a point is found through the
// stacking of the top-level windows.
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTest>
#include <filesystem>

#include "docking/core/frame_layout.h"
#include "docking/generic_pane.h"
#include "frame_testing.h"
#include "zvtest/child_process.h"

namespace Docking::test {
namespace {

// What the application last saw of the mouse.
class MouseSeen : public QObject {
  public:
    // Installed on the application, the filter sees the mouse events of every widget, so the
    // application object must exist before this one and outlive it.
    MouseSeen() { qApp->installEventFilter(this); }
    ~MouseSeen() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        const QEvent::Type t = e->type();
        if (t == QEvent::MouseMove || t == QEvent::MouseButtonPress ||
            t == QEvent::MouseButtonRelease) {
            // One click may pass here more than once on its way from the native window to the
            // widget. The count therefore only tells that something new arrived, not how many
            // clicks there were.
            last_type = t;
            last_at = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
            ++count;
        }
        // False lets the event go on to its receiver; the filter only watches.
        return false;
    }
    QEvent::Type last_type = QEvent::None;
    QPoint last_at;
    int count = 0;
};

// Input comes from a separate process and arrives through the X server, so each helper waits until
// the application has seen its effect before the next step is sent.
class FloatingX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(zvtest::gui::OnX11());
        std::filesystem::create_directories(dir_.dir() / "ini");
        frame_ = std::make_unique<TestFrame>(dir_.Path("ini/Zezize.ap"));
        frame_->setGeometry(100, 100, 900, 700);
        ASSERT_TRUE(frame_->Create());
        ASSERT_TRUE(zvtest::gui::ShowAndWait(frame_.get()));
    }
    void TearDown() override {
        frame_.reset();
        ProcessDeletions();
    }
    // Succeeds once the application saw the pointer at `p`. If no such event came within ten
    // seconds, the cursor's actual position decides, which covers a move that produces no event
    // for this application.
    bool MoveTo(QPoint p) {
        if (!Xdo({"mousemove", "--sync", std::to_string(p.x()), std::to_string(p.y())}))
            return false;
        return QTest::qWaitFor([&] { return seen_.last_at == p; }, 10000) || QCursor::pos() == p;
    }
    bool Button(bool down) {
        // Taken before the input is sent: the last type alone could still be that of an earlier
        // press or release.
        const int before = seen_.count;
        if (!Xdo({down ? "mousedown" : "mouseup", "1"})) return false;
        const QEvent::Type type = down ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease;
        return QTest::qWaitFor([&] { return seen_.count > before && seen_.last_type == type; },
                               10000);
    }
    // The path is fixed in global coordinates before the window starts to move; (120, 80) becomes
    // eight steps of (15, 10). A failed ASSERT leaves only this helper, and the calling test goes
    // on to its own checks.
    void DragCaption(CFloatingWnd* w, QPoint delta) {
        const QPoint from = w->mapToGlobal(w->CaptionRect().center() - QPoint(30, 0));
        ASSERT_TRUE(MoveTo(from));
        ASSERT_TRUE(Button(true));
        for (int i = 1; i <= 8; ++i) ASSERT_TRUE(MoveTo(from + delta * i / 8));
        ASSERT_TRUE(Button(false));
    }
    // The result may be null after a failed look-up, so callers assert it before use.
    CFloatingWnd* OpenFloating(const std::string& key, const Rect& r) {
        frame_->Open(key, "Caption " + key, r);
        CFloatingWnd* w = WindowOfKey(*frame_, key);
        EXPECT_NE(w, nullptr);
        if (w) {
            EXPECT_TRUE(zvtest::gui::ShowAndWait(w));
        }
        return w;
    }

    MouseSeen seen_;
    zvtest::ScratchDir dir_;
    std::unique_ptr<TestFrame> frame_;
};

TEST_F(FloatingX11Test, APlainCaptionDragMovesTheWindowWithThePointer) {
    CFloatingWnd* w = OpenFloating("a", {300, 300, 560, 480});
    ASSERT_NE(w, nullptr);
    // A new window is dockable, and its drag would go to the runner; floating only makes it a
    // plain move.
    w->OnCommand(CFloatingWnd::kFloatingCmd);
    DragCaption(w, {120, 80});
    // The move is complete at 300 + 120 and 300 + 80. It is waited for because the window's
    // position may settle after the release was seen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->pos() == QPoint(420, 380); }, 10000))
        << w->pos().x() << "," << w->pos().y();
    EXPECT_TRUE(frame_->drags.empty());
    EXPECT_EQ(w->size(), QSize(260, 180));
}

// The mode is left as it was on opening, so the eight moves produce a single request with the
// window's starting rectangle. The recording runner moves nothing.
TEST_F(FloatingX11Test, ADockableCaptionDragRunsTheDockingDrag) {
    CFloatingWnd* w = OpenFloating("a", {300, 300, 560, 480});
    ASSERT_NE(w, nullptr);
    DragCaption(w, {40, 30});
    ASSERT_EQ(frame_->drags.size(), 1u);
    EXPECT_EQ(frame_->drags[0].floating, w);
    EXPECT_EQ(frame_->drags[0].rect, (Rect{300, 300, 560, 480}));
    EXPECT_EQ(w->pos(), QPoint(300, 300));  // no drop yet: it stays
}

TEST_F(FloatingX11Test, TheWidgetUnderAPointFollowsTheStacking) {
    frame_->Open("d", "D", {0, 0, 250, 200});
    // Without a target pane the leaf goes to the left side of the centre area, which gives the
    // test a docked pane inside the frame's own window.
    frame_->DockToTarget(LeafOfKey(*frame_, "d"), nullptr, kZoneCenterSide | kSideLeft, {250, 200});
    CGenericPane* docked = GenericPaneOf(frame_->FindPane("d"));
    ASSERT_NE(docked, nullptr);
    const QPoint dtl = docked->mapToGlobal(QPoint(0, 0));
    // A floating window over the docked pane's lower part.
    CFloatingWnd* w =
        OpenFloating("f", {dtl.x() + 40, dtl.y() + 300, dtl.x() + 240, dtl.y() + 450});
    ASSERT_NE(w, nullptr);
    // Both top-level windows cover this spot, so the floating one must be on top for the first
    // look-up to mean anything.
    w->raise();
    CGenericPane* floating = GenericPaneOf(frame_->FindPane("f"));
    const QPoint ftl = floating->mapToGlobal(QPoint(0, 0));
    const QPoint in_floating = ftl + QPoint(floating->width() / 2, floating->height() / 2);
    // Stacking and mapping happen in the X server; the look-up is only meaningful once it finds a
    // widget at this point.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return CMDIDockFrame::WindowFromPoint(in_floating) != nullptr; }, 10000));

    CTabPane* target = nullptr;
    Rect preview;
    EXPECT_EQ(frame_->HitTestDockTarget({in_floating.x(), in_floating.y()}, &preview, nullptr,
                                        &target, nullptr),
              kZoneInside);
    EXPECT_EQ(target, frame_->FindPane("f"));
    // 60 below the docked pane's top is well above the floating window, which starts 300 below it,
    // so here the same look-up must answer the docked pane.
    const QPoint in_docked = dtl + QPoint(docked->width() / 2, 60);
    EXPECT_EQ(frame_->HitTestDockTarget({in_docked.x(), in_docked.y()}, &preview, nullptr, &target,
                                        nullptr),
              kZoneInside);
    EXPECT_EQ(target, frame_->FindPane("d"));
    // The dragged window itself is passed over: the centre area is tested.
    EXPECT_EQ(frame_->HitTestDockTarget({in_floating.x(), in_floating.y()}, &preview, nullptr,
                                        nullptr, w),
              0);
}

}  // namespace
}  // namespace Docking::test
