// The auto-hide bars on a real X server (no window manager): a bar on each
// side with upright and level titles and a slide-out held half-way out,
// kept as a screenshot for review and checked at the tabs' gradient ends on
// the screen; then a real click (xdotool) on a bar tab slides its pane out
// on its own timers.
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <filesystem>

#include "controls/core/sys_colors.h"
#include "controls/sys_color.h"
#include "docking/core/frame_layout.h"
#include "docking/generic_pane.h"
#include "docking/pane_caption.h"
#include "docking/slide_bar.h"
#include "frame_testing.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"

namespace Docking::test {
namespace {

constexpr int kTop = 0, kLeft = 2, kRight = 3;

QColor ToColor(COLORREF c) {
    return QColor(QorControls::GetRValue(c), QorControls::GetGValue(c), QorControls::GetBValue(c));
}

// Waits for `done` while the application runs its events.
template <class Done>
bool Eventually(Done&& done) {
    return QTest::qWaitFor(done, zvtest::kWaitScaled);
}

class AutoHideX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(zvtest::gui::OnX11());
        std::filesystem::create_directories(dir_.dir() / "ini");
        frame_ = std::make_unique<TestFrame>(dir_.Path("ini/Zezize.ap"));
        frame_->setGeometry(100, 100, 900, 700);
        ASSERT_TRUE(frame_->Create());
        ASSERT_TRUE(zvtest::gui::ShowAndWait(frame_.get()));
        struct Open {
            const char* key;
            const char* title;
            int side;
        };
        const Open views[] = {{"t", "Deals", kSideTop},      {"b", "Money", kSideBottom},
                              {"l", "Positions", kSideLeft}, {"r", "Deal form", kSideRight},
                              {"l2", "Indexes", kSideLeft},  {"c", "Centre", kSideLeft}};
        for (const Open& v : views) {
            frame_->Open(v.key, v.title, {10, 10, 210, 160});
            frame_->DockToTarget(CVirtualPane::FindFloatingRoot(LeafOfKey(*frame_, v.key)), nullptr,
                                 kZoneCenterSide | v.side, {150, 120});
        }
        for (const char* key : {"t", "b", "l", "r", "l2"}) frame_->FindPane(key)->TogglePin();
    }
    void TearDown() override {
        CAutoHidePane::HoldTimers(false);
        frame_.reset();
        ProcessDeletions();
    }
    CSlideBar* Bar(int index) { return dynamic_cast<CSlideBar*>(frame_->SlideBar(index)); }
    // A tab's rectangle in screen coordinates.
    Rect ScreenTab(int bar, const char* key) {
        const Rect r = Bar(bar)->TabRect(frame_->FindPane(key), 0);
        const QPoint tl = Bar(bar)->mapToGlobal(QPoint(r.left, r.top));
        return {tl.x(), tl.y(), tl.x() + r.Width(), tl.y() + r.Height()};
    }

    zvtest::ScratchDir dir_;
    std::unique_ptr<TestFrame> frame_;
};

TEST_F(AutoHideX11Test, BarsOnEverySideWithASlideOutHalfWayOut) {
    CAutoHidePane::HoldTimers(true);
    CSlideBar* left = Bar(kLeft);
    const Rect tab = left->TabRect(frame_->FindPane("l"), 0);
    zvtest::gui::Click(left, QPoint((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2));
    CAutoHidePane* so = left->SlideOut();
    ASSERT_NE(so, nullptr);
    for (int i = 0; i < 5; ++i) so->OnTimer(CAutoHidePane::kSlideOutTimer);
    ASSERT_EQ(so->width(), 100);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) w->repaint();
    QCoreApplication::processEvents();
    EXPECT_FALSE(zvtest::gui::SaveScreenShot("autohide_bars").empty());

    const QImage screen = frame_->screen()->grabWindow(0).toImage();
    auto at = [&](int x, int y) { return zvtest::gui::PixelAt(screen, x, y); };
    const PaneLook look = CurrentPaneLook();
    const QColor face = ToColor(look.pane_face), hot = ToColor(look.hot),
                 light = ToColor(QorControls::SysColor(QorControls::COLOR_BTNHIGHLIGHT));
    // A level tab on the top bar: face at its top row, highlight at its
    // bottom row.
    const Rect top = ScreenTab(kTop, "t");
    EXPECT_EQ(at(top.left + 2, top.top), face);
    EXPECT_EQ(at(top.left + 2, top.bottom - 1), light);
    // The shown pane's upright tab: highlight by the frame's edge, the hot
    // colour towards the slide-out.
    const Rect shown = ScreenTab(kLeft, "l");
    EXPECT_EQ(at(shown.left + 1, shown.top + 3), light);
    EXPECT_EQ(at(shown.right - 1, shown.top + 3), hot);
    // The other pane's tab on the same bar faces the frame's edge.
    const Rect other = ScreenTab(kLeft, "l2");
    EXPECT_EQ(at(other.left, other.top + 3), face);
    EXPECT_EQ(at(other.right - 1, other.top + 3), light);
}

TEST_F(AutoHideX11Test, ARealClickOnABarTabSlidesItsPaneOut) {
    const Rect tab = ScreenTab(kRight, "r");
    const QPoint p((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
    ASSERT_TRUE(Xdo({"mousemove", "--sync", std::to_string(p.x()), std::to_string(p.y())}));
    ASSERT_TRUE(Xdo({"click", "1"}));
    ASSERT_TRUE(Eventually([&] {
        CAutoHidePane* so = Bar(kRight)->SlideOut();
        return so && so->isVisible() && !so->IsSliding() && so->width() == 200;
    }));
    CAutoHidePane* so = Bar(kRight)->SlideOut();
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->ShownPane(), frame_->FindPane("r"));
    const int right_edge = Bar(kRight)->geometry().left();
    EXPECT_EQ(so->geometry().right() + 1, right_edge);
}

}  // namespace
}  // namespace Docking::test
