// The slider windows offscreen, driven through their top-level QWindow:
// a drag moves both neighbours, losing the grab applies the move so far, the
// dots and the face are painted, and the plain splitter reports its move to
// its parent as message 0x593.
#include "docking/slider_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <memory>

#include "controls/core/sys_colors.h"
#include "controls/message_event.h"
#include "controls/sys_color.h"
#include "dock_testing.h"
#include "docking/dock_host.h"
#include "zvtest/gui.h"

namespace Docking::test {
namespace {

using QorControls::COLORREF;
using QorControls::RGB;
using zvtest::gui::MoveMouse;
using zvtest::gui::Press;
using zvtest::gui::Release;

// The headless frame with real slider windows in a real host.
class QtSliderFrame : public CHeadlessFrame {
  public:
    explicit QtSliderFrame(CDockHostWidget* host) : host_(host) {}
    // The panes go here, while this class's overrides still answer; once this destructor has
    // finished, virtual calls reach only the base class.
    ~QtSliderFrame() override { DestroyAllPanes(); }
    std::unique_ptr<ISliderWindow> NewSliderWindow(CDockSlider& slider) override {
        return NewQtSliderWindow(slider);
    }
    IDockHost* GetHost() override { return host_; }

  private:
    // Not owned: the host has to outlive the frame.
    CDockHostWidget* host_;
};

// Converts to the type SysColor returns, so painted pixels and system colours compare with a plain
// ==.
COLORREF Pixel(const QImage& image, int x, int y) {
    return QorControls::FromQColor(image.pixelColor(x, y));
}

class SliderWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        host_.setGeometry(100, 100, 400, 300);
        ASSERT_TRUE(zvtest::gui::ShowAndWait(&host_));
        frame_.SetCenterRect({0, 0, 800, 600});
        root_ = BuildTree(frame_, "C(a b)", &host_);
        // The slider takes 4 of the 400 pixels and the two equal shares split the other 396, so
        // each pane starts 198 wide with the slider at x 198.
        root_->MoveTo({0, 0, 400, 300}, true);
        root_->GetMinSize();
        const auto sliders = host_.findChildren<CDockSliderWnd*>();
        ASSERT_EQ(sliders.size(), 1);
        slider_ = sliders[0];
    }
    void TearDown() override {
        // The caller owns a tree from BuildTree. It goes here, before the members frame_ and host_
        // that its nodes were built with are destroyed.
        root_->DestroyChildren();
        delete root_;
    }
    Rect RectOf(const char* key) { return root_->FindPane(key)->GetRect(); }
    int Width(const char* key) { return RectOf(key).Width(); }

    // Declared before the frame, which takes its address; members die in reverse order, so the
    // frame goes first.
    CDockHostWidget host_;
    QtSliderFrame frame_{&host_};
    CVirtualPane* root_ = nullptr;
    CDockSliderWnd* slider_ = nullptr;
};

TEST_F(SliderWindow, ADragOfThirtyPixelsMovesBothNeighboursAndTheShares) {
    EXPECT_EQ(slider_->geometry(), QRect(198, 0, 4, 300));
    EXPECT_EQ(slider_->cursor().shape(), Qt::SizeHorCursor);
    // The grab point lies 2 pixels inside the slider and the drag counts from there: ending at 32
    // is a move of 30.
    Press(slider_, QPoint(2, 150));
    EXPECT_TRUE(slider_->IsDragging());
    EXPECT_EQ(QWidget::mouseGrabber(), slider_);
    MoveMouse(slider_, QPoint(17, 150));
    MoveMouse(slider_, QPoint(32, 150));
    // The tracking bar follows the pointer, the neighbours wait for the end.
    auto bars = QApplication::topLevelWidgets();
    // The bar is a top-level window of its own, not a child of the host, so it is looked for in
    // the application's list.
    CTrackingBar* bar = nullptr;
    for (QWidget* w : bars)
        if (auto* b = dynamic_cast<CTrackingBar*>(w); b && b->isVisible()) bar = b;
    ASSERT_TRUE(bar);
    // At 30 and not 32, because the bar keeps the grab offset of 2. The slider can serve as the
    // origin since it has not moved yet.
    EXPECT_EQ(bar->geometry(), QRect(slider_->mapToGlobal(QPoint(30, 0)), QSize(4, 300)));
    EXPECT_TRUE(bar->windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_EQ(Width("a"), 198);

    Release(slider_, QPoint(32, 150));
    EXPECT_FALSE(slider_->IsDragging());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_FALSE(bar->isVisible());
    // 198 + 30 = 228 for a; b keeps the rest of the 396 pixels, 168.
    EXPECT_EQ(Width("a"), 228);
    EXPECT_EQ(Width("b"), 168);
    EXPECT_EQ(slider_->geometry(), QRect(228, 0, 4, 300));
    const auto* a = dynamic_cast<CVirtualPane*>(root_->Children()[0]);
    // The share is taken of the 396 pixels the panes divide, not of the full 400.
    EXPECT_DOUBLE_EQ(a->GetPercent(), 228.0 / 396);
    EXPECT_THAT(CheckTree(root_), ::testing::IsEmpty());
}

TEST_F(SliderWindow, ADragStopsAtTheNeighboursMinimumSize) {
    Press(slider_, QPoint(1, 10));
    // This asks for 301 pixels to the left, more than a has. The move is cut where a is 50 wide,
    // and b gets 396 - 50 = 346.
    MoveMouse(slider_, QPoint(-300, 10));
    Release(slider_, QPoint(-300, 10));
    EXPECT_EQ(Width("a"), 50);
    EXPECT_EQ(Width("b"), 346);
}

TEST_F(SliderWindow, LosingTheGrabMidDragAppliesTheMoveSoFar) {
    Press(slider_, QPoint(2, 150));
    // From 2 to -18 is 20 to the left, hence 198 - 20 = 178 below.
    MoveMouse(slider_, QPoint(-18, 150));
    // Another window takes the activation: the drag ends where it was.
    QWidget other;
    other.setGeometry(900, 700, 100, 100);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&other));
    EXPECT_FALSE(slider_->IsDragging());
    EXPECT_EQ(Width("a"), 178);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    // Hiding the slider mid-drag ends it as well.
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&host_));
    slider_ = host_.findChildren<CDockSliderWnd*>()[0];
    Press(slider_, QPoint(2, 150));
    // Ten to the right, counted from the 178 the first drag left: 188.
    MoveMouse(slider_, QPoint(12, 150));
    // hide() delivers its event before it returns, so the end of the drag can be checked at once.
    slider_->hide();
    EXPECT_FALSE(slider_->IsDragging());
    EXPECT_EQ(Width("a"), 188);
}

TEST(SliderPaint, TheFaceCarriesItsRowOfRaisedDots) {
    CDockHostWidget host;
    host.setGeometry(100, 100, 500, 100);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&host));
    const COLORREF face = QorControls::SysColor(QorControls::COLOR_BTNFACE);
    const COLORREF light = QorControls::SysColor(QorControls::COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = QorControls::SysColor(QorControls::COLOR_BTNSHADOW);
    for (int length : {3, 18, 400}) {
        SCOPED_TRACE(length);
        CSimpleSlider slider(kRows, &host, nullptr);
        slider.MoveTo({10, 10, 10 + length, 15}, true);
        slider.show();
        const QImage image = slider.grab().toImage();
        int highlights = 0;
        for (int x = 0; x < length; ++x) {
            // A dot is a light pixel in row 1 with a shadow pixel one to the right and one down,
            // which makes it look raised. The rest of row 1 must be plain face.
            const COLORREF at = Pixel(image, x, 1);
            if (at == light) {
                ++highlights;
                EXPECT_EQ(Pixel(image, x + 1, 2), shadow);
            } else {
                EXPECT_EQ(at, face) << x;
            }
        }
        // A bar shorter than 18 pixels has room for one dot; at exactly 18, and still at 400,
        // there are five.
        EXPECT_EQ(highlights, length < 18 ? 1 : 5);
        EXPECT_EQ(Pixel(image, 0, 4), face);
    }
}

// A parent that keeps the moves its splitter reports.
class MoveReceiver : public QWidget {
  public:
    using QWidget::QWidget;
    std::vector<intptr_t> moves;

  protected:
    bool event(QEvent* e) override {
        if (auto* m = QorControls::CMessageEvent::From(e);
            m && m->Message() == kSliderMovedMessage) {
            // The move is signed but travels in wParam; the cast brings back negative values such
            // as -30.
            moves.push_back(static_cast<intptr_t>(m->wParam));
            return true;
        }
        return QWidget::event(e);
    }
};

TEST(SimpleSlider, ReportsItsMoveWithinTheDockAreaToItsParent) {
    CDockHostWidget host;
    host.setGeometry(100, 100, 600, 400);
    QtSliderFrame frame(&host);
    frame.SetDockAreaRect({0, 0, 400, 300});
    auto* receiver = new MoveReceiver(&host);
    receiver->setGeometry(50, 50, 300, 200);
    auto* slider = new CSimpleSlider(kColumns, receiver, &frame);
    EXPECT_EQ(slider->GetThickness(), (Size{5, 5}));
    slider->MoveTo({100, 0, 105, 200}, true);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&host));
    int lowest = 0, highest = 0;
    // In the host the slider starts at 50 + 100 = 150, so the dock area from 0 to 400 becomes 0 -
    // 150 and 400 - 150.
    slider->GetDragLimits(lowest, highest);
    EXPECT_EQ(lowest, -150);  // the dock area's left edge, in the slider's coordinates
    EXPECT_EQ(highest, 250);

    Press(slider, QPoint(2, 100));
    // Asks for 402 to the left; the limit of -150 cuts it to 150, reported as a positive number.
    MoveMouse(slider, QPoint(-400, 100));
    Release(slider, QPoint(-400, 100));
    // The button is up, so this only brings the pointer back. If it were reported, the list below
    // would hold a third entry.
    MoveMouse(slider, QPoint(2, 100));
    Press(slider, QPoint(2, 100));
    MoveMouse(slider, QPoint(32, 100));
    Release(slider, QPoint(32, 100));
    // Held at the dock area's edge; then 30 to the right (negative).
    EXPECT_THAT(receiver->moves, ::testing::ElementsAre(150, -30));
    EXPECT_EQ(slider->geometry(), QRect(100, 0, 5, 200));  // the parent moves it, not itself
}

}  // namespace
}  // namespace Docking::test
