// What the controls' gui tests share: a shown host window away from the
// screen's corner, pixel reads as COLORREF and the Windows default colours
// the tests compare with (zvtest_gui runs every test under them).
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>

#include "controls/core/color.h"
#include "controls/core/control_type.h"
#include "controls/sys_color.h"
#include "zvtest/gui.h"

namespace QorControls::test {

// The flat look's colours under the Windows default colours.
constexpr COLORREF kFace = RGB(240, 240, 240);      // BTNFACE
constexpr COLORREF kWindow = RGB(255, 255, 255);    // WINDOW
constexpr COLORREF kText = RGB(0, 0, 0);            // BTNTEXT
constexpr COLORREF kShadow = RGB(160, 160, 160);    // BTNSHADOW
constexpr COLORREF kAccent = RGB(0, 120, 215);      // HIGHLIGHT, MENUHILIGHT
constexpr COLORREF kLight = RGB(247, 247, 247);     // LightenColor(120, BTNFACE)
constexpr COLORREF kDisabled = RGB(127, 127, 127);  // ShadowColor(BTNFACE)
constexpr COLORREF kHotFace = RGB(255, 255, 255);   // BTNFACE + 30
constexpr COLORREF kHover = RGB(179, 215, 244);     // QorBlendColor(WINDOW, HIGHLIGHT)
constexpr COLORREF kPressed = RGB(77, 161, 228);    // QorBlendColor(HIGHLIGHT, WINDOW)

inline COLORREF Pixel(const QImage& image, int x, int y) {
    return FromQColor(image.pixelColor(x, y));
}

// Tells whether a widget had a painting pending: a 1 x 1 sibling at the
// window's corner is repainted, which flushes every pending painting of the
// window, the widget's among them.
class PaintWatch {
  public:
    explicit PaintWatch(QWidget* widget)
        : paints_(widget, QEvent::Paint), probe_(widget->window()) {
        probe_.setGeometry(0, 0, 1, 1);
        probe_.show();
    }
    bool Painted() {
        const int before = paints_.Count();
        const int probe_before = probe_paints_.Count();
        probe_.update();
        EXPECT_TRUE(QTest::qWaitFor([&] { return probe_paints_.Count() > probe_before; }, 10000));
        return paints_.Count() > before;
    }

  private:
    zvtest::gui::EventCounter paints_;
    QWidget probe_;
    zvtest::gui::EventCounter probe_paints_{&probe_, QEvent::Paint};
};

// A test with the given look and a shown top-level host at (100, 100).
class ControlsTest : public ::testing::Test {
  protected:
    explicit ControlsTest(int control_type = 1) : control_type_(control_type) {}

    void SetUp() override {
        CQorControl::SetControlType(control_type_);
        host_.setGeometry(100, 100, 400, 300);
        ASSERT_TRUE(zvtest::gui::ShowAndWait(&host_));
    }
    void TearDown() override { CQorControl::SetControlType(0); }

    QWidget* host() { return &host_; }
    // The cursor far from every window of the test.
    static void CursorAway() { zvtest::gui::MoveCursor(QPoint(1500, 1100)); }

  private:
    int control_type_;
    QWidget host_;
};

}  // namespace QorControls::test
