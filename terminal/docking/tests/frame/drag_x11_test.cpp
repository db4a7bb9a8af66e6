// A docking drag on a real X server (no window manager) with real input
// through xdotool: a floating pane dragged by its caption onto the right
// arm of the centre cross docks at the inner edge of the right dock. On the
// way the markers, the preview and the picture are on the screen (kept as
// screenshots); the pixels show the window beneath outside a marker's shape
// and the hot colours on the hot arm.
#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "docking/core/dock_slider.h"
#include "docking/core/drag_geometry.h"
#include "docking/core/frame_layout.h"
#include "docking/core/tree_dump.h"
#include "docking/dock_markers.h"
#include "docking/drag_context.h"
#include "docking/generic_pane.h"
#include "frame_testing.h"
#include "zvtest/child_process.h"

namespace Docking::test {
namespace {

bool PointerTo(QPoint p) {
    return Xdo({"mousemove", "--sync", std::to_string(p.x()), std::to_string(p.y())});
}

QImage Screen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

class DragX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(zvtest::gui::OnX11());
        std::filesystem::create_directories(dir_.dir() / "ini");
        frame_ = std::make_unique<TestFrame>(dir_.Path("ini/Zezize.ap"));
        frame_->SetDragRunner(&RunDockingDrag);
        frame_->setGeometry(100, 100, 1000, 760);
        ASSERT_TRUE(frame_->Create());
        ASSERT_TRUE(zvtest::gui::ShowAndWait(frame_.get()));
    }
    void TearDown() override {
        frame_.reset();
        ProcessDeletions();
    }

    zvtest::ScratchDir dir_;
    std::unique_ptr<TestFrame> frame_;
};

TEST_F(DragX11Test, AFloatingPaneDroppedOnTheCentreCrossRightArmDocksAtTheInnerEdge) {
    TestFrame& f = *frame_;
    f.Open("a", "Caption a", {0, 0, 180, 200});
    f.DockToTarget(CVirtualPane::FindFloatingRoot(LeafOfKey(f, "a")), nullptr,
                   kZoneCenterSide | kSideRight, {180, 200});
    f.Open("b", "Caption b", {420, 200, 620, 340});
    CFloatingWnd* w = WindowOfKey(f, "b");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(w));
    ASSERT_EQ(f.GetBaseDock(3)->Children().size(), 2u);  // slider, a
    const QImage before = Screen();

    // The part inside the drag's loop: to the right arm, look, drop.
    bool in_drag = false;
    QPoint probe_outside, probe_hot;
    QImage during;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        CDragContext* d = CDragContext::Current();
        if (in_drag || !d) return;
        in_drag = true;
        watch.stop();
        CDockPointerWnd* cross = d->FrameMarker(4);
        CDockPointerWnd* left = d->FrameMarker(0);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return cross->isVisible() && left->isVisible(); }, 10000));
        const QPoint arm = cross->mapToGlobal(QPoint(67, 40));
        ASSERT_TRUE(PointerTo(arm - QPoint(20, 20)));
        ASSERT_TRUE(PointerTo(arm));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return cross->Hot() == kMarkerRight && d->Preview()->isVisible(); }, 10000));
        // The markers, the preview and the picture drawn.
        ASSERT_TRUE(QTest::qWaitFor([&] { return d->Snapshot()->isVisible(); }, 10000));
        QCoreApplication::processEvents();
        during = Screen();
        zvtest::gui::SaveScreenShot("drag_right_arm");
        probe_outside = left->mapToGlobal(QPoint(5, 5));  // in its box, outside its shape
        probe_hot = cross->mapToGlobal(QPoint(76, 40));   // the dark end of the hot face
        // The release reaches the loop once this returns.
        ASSERT_TRUE(Xdo({"mouseup", "1"}));
    });
    watch.start();

    const QPoint from = w->mapToGlobal(w->CaptionRect().center() - QPoint(30, 0));
    ASSERT_TRUE(PointerTo(from));
    ASSERT_TRUE(Xdo({"mousedown", "1"}));
    ASSERT_TRUE(PointerTo(from + QPoint(10, 10)));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return in_drag && CDragContext::Current() == nullptr; }, 20000));
    watch.stop();

    // The picture shows the window beneath outside the marker's shape and
    // the hot face's dark colour (0x5194FE: red 0xFE, green 0x94, blue 0x51).
    ASSERT_FALSE(during.isNull());
    EXPECT_EQ(during.pixelColor(probe_outside), before.pixelColor(probe_outside));
    const QColor hot = during.pixelColor(probe_hot);
    EXPECT_NEAR(hot.red(), 0xFE, 24) << hot.name().toStdString();
    EXPECT_NEAR(hot.green(), 0x94, 24) << hot.name().toStdString();
    EXPECT_NEAR(hot.blue(), 0x51, 24) << hot.name().toStdString();

    // Docked at the inner edge of the right dock: child 1, after its new
    // slider.
    CVirtualPane* dock = f.GetBaseDock(3);
    const std::string dump = DumpTree(dock);
    std::printf("%s", dump.c_str());
    ASSERT_EQ(dock->Children().size(), 4u) << dump;
    EXPECT_NE(dynamic_cast<CDockSlider*>(dock->Children()[0]), nullptr) << dump;
    EXPECT_EQ(dock->Children()[1], LeafOfKey(f, "b")) << dump;
    EXPECT_EQ(dock->Children()[3], LeafOfKey(f, "a")) << dump;
    EXPECT_EQ(WindowOfKey(f, "b"), nullptr);
}

}  // namespace
}  // namespace Docking::test
