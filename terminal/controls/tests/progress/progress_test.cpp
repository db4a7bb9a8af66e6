// The progress bar offscreen: the filled part and the background, the
// gradient over the whole bar, its animation step, the solid band of a low
// depth, the equal range ends, and what repaints.
#include <QTest>
#include <cstdlib>
#include <vector>

#include "controls/core/gradient.h"
#include "controls/qor_progress_ctrl.h"
#include "controls/screen.h"
#include "controls_test.h"

namespace QorControls::test {
namespace {

// The animation step on demand.
class TestProgress : public CQorProgressCtrl {
  public:
    using CQorProgressCtrl::CQorProgressCtrl;
    using CQorProgressCtrl::OnAnimationTimer;
};

class Progress : public ControlsTest {
  protected:
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 18;

    TestProgress* Make(int value) {
        auto* bar = new TestProgress(host());
        bar->setGeometry(20, 20, kWidth, kHeight);
        bar->setValue(value);
        bar->show();
        return bar;
    }
    // One row of the bar as drawn now; every column of the bar is one
    // colour, so a row is the whole picture.
    static std::vector<COLORREF> Row(QWidget* bar) {
        const QImage image = bar->grab().toImage();
        std::vector<COLORREF> row;
        for (int x = 0; x < image.width(); ++x) {
            row.push_back(Pixel(image, x, kHeight / 2));
            EXPECT_EQ(Pixel(image, x, 0), row.back()) << x;
            EXPECT_EQ(Pixel(image, x, kHeight - 1), row.back()) << x;
        }
        return row;
    }
};

bool Near(COLORREF a, COLORREF b, int within) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= within &&
           std::abs(GetGValue(a) - GetGValue(b)) <= within &&
           std::abs(GetBValue(a) - GetBValue(b)) <= within;
}

TEST_F(Progress, EmptyFullAndMovingOn) {
    const COLORREF caption = SysColor(COLOR_ACTIVECAPTION);
    TestProgress* bar = Make(0);
    for (COLORREF c : Row(bar)) ASSERT_EQ(c, kWindow);

    bar->setValue(100);
    const std::vector<COLORREF> full = Row(bar);
    ASSERT_EQ(full.size(), size_t{kWidth});
    EXPECT_EQ(full[0], caption);
    EXPECT_EQ(full[kWidth / 2], kWindow);
    EXPECT_TRUE(Near(full[kWidth - 1], caption, 3)) << std::hex << full[kWidth - 1];
    // The pixels are the gradient's runs, one fill each.
    std::vector<CGradElement> runs;
    bar->BuildRuns(runs, kWidth, 0, -1, CGradient::kNoMaximum);
    size_t x = 0;
    for (const CGradElement& run : runs)
        for (int i = 0; i < run.length; ++i, ++x) ASSERT_EQ(full[x], run.color) << x;

    // Three steps of the animation: every pixel is the one three to its
    // left before, round the bar's end.
    for (int i = 0; i < 3; ++i) bar->OnAnimationTimer();
    const std::vector<COLORREF> moved = Row(bar);
    for (int p = 0; p < kWidth; ++p)
        ASSERT_EQ(moved[static_cast<size_t>(p)],
                  full[static_cast<size_t>((p - 3 + kWidth) % kWidth)])
            << p;

    // The timer itself moves it on.
    EXPECT_FALSE(bar->IsAnimating());
    bar->StartAnimation();
    EXPECT_TRUE(bar->IsAnimating());
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->AnimationOffset() >= 3 + 2; }, 10000));
}

TEST_F(Progress, BelowEightBitsTheFilledPartIsOneBand) {
    SetScreenBitsPerPixel(4);
    TestProgress* bar = Make(50);
    bar->OnAnimationTimer();
    const std::vector<COLORREF> row = Row(bar);
    SetScreenBitsPerPixel(0);
    for (int x = 0; x < kWidth; ++x)
        EXPECT_EQ(row[static_cast<size_t>(x)],
                  x < kWidth / 2 ? SysColor(COLOR_ACTIVECAPTION) : kWindow)
            << x;
}

TEST_F(Progress, RangesWithEqualEndsAndPositionsOutsideFillNothingMore) {
    TestProgress* bar = Make(0);
    for (auto [lower, upper] : {std::pair{5, 5}, std::pair{0, 0}}) {
        bar->setRange(lower, upper);
        bar->setValue(lower);
        for (COLORREF c : Row(bar)) ASSERT_EQ(c, kWindow) << lower;
    }
    // Qt's "no position" (reset: the minimum less one) fills nothing.
    bar->setRange(0, 100);
    bar->reset();
    for (COLORREF c : Row(bar)) ASSERT_EQ(c, kWindow);
}

TEST_F(Progress, WhatRepaints) {
    TestProgress* bar = Make(0);
    bar->setRange(0, 10000);
    PaintWatch watch(bar);
    watch.Painted();

    // A step of one pixel, less than the style would repaint for.
    bar->setValue(50);
    EXPECT_TRUE(watch.Painted());
    // Colours are only stored: the next painting shows the background.
    bar->SetBkColor(RGB(200, 0, 0));
    bar->SetBarColors(RGB(1, 2, 3), RGB(4, 5, 6));
    EXPECT_FALSE(watch.Painted());
    EXPECT_EQ(bar->BarColor(), RGB(1, 2, 3));
    EXPECT_EQ(bar->SecondColor(), RGB(4, 5, 6));
    const std::vector<COLORREF> row = Row(bar);
    EXPECT_EQ(row[0], SysColor(COLOR_ACTIVECAPTION));
    EXPECT_EQ(row[kWidth - 1], RGB(200, 0, 0));
}

TEST_F(Progress, ThePlainLookIsTheStylesBar) {
    CQorControl::SetControlType(0);
    TestProgress* bar = Make(100);
    const QImage image = bar->grab().toImage();
    CQorControl::SetControlType(1);
    // Not the flat gradient, whose middle is the window colour.
    EXPECT_NE(Pixel(image, kWidth / 2, kHeight / 2), kWindow);
    EXPECT_EQ(bar->value(), 100);
    EXPECT_FALSE(bar->isTextVisible());
}

}  // namespace
}  // namespace QorControls::test
