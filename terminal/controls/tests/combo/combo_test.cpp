// The flat combo box: its frame, drop button and arrow in each state, the
// hover step, the drop list at the screen's edge and direct keys.
#include <QAbstractItemView>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "controls/core/flat_look.h"
#include "controls/qor_combo_box.h"
#include "controls_test.h"

namespace QorControls::test {
namespace {

using zvtest::gui::KeyClick;
using zvtest::gui::KeyPress;
using zvtest::gui::KeyRelease;
using zvtest::gui::MoveCursor;

// The hover step on demand, and the keys the combo itself received.
class TestCombo : public CQorComboBox {
  public:
    using CQorComboBox::CQorComboBox;
    using CQorComboBox::OnHoverTimer;
    // The codes are kept in the order of arrival, so a test can compare the whole sequence and
    // notice a missing or repeated key as well as a wrong one.
    std::vector<int> keys;

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Recorded before the base class acts, so a key counts as received even when the combo
        // then does nothing with it.
        keys.push_back(e->key());
        CQorComboBox::keyPressEvent(e);
    }
};

class Combo : public ControlsTest {
  protected:
    // The parent owns the combo. The size is fixed at 80 x 22 because the tests sample absolute
    // pixels: (79, 21) is the last one. The explicit show() matters because a child added to a
    // window already on screen stays hidden without it.
    TestCombo* Make(QWidget* parent, QPoint at = QPoint(10, 10)) {
        auto* c = new TestCombo(parent);
        c->addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
        c->setGeometry(at.x(), at.y(), 80, 22);
        c->show();
        return c;
    }
};

TEST_F(Combo, FrameButtonAndArrowInEachState) {
    // Fusion's drop button is 19 wide: the button box is x 59-78, the arrow
    // (69, 9) (75, 9) (72, 12).
    struct Case {
        const char* state;
        // Expected colours from the outside in: the border line, the line just within it, the
        // button's background and the triangle.
        COLORREF outer, inner, box, arrow;
    };
    // In the normal state outer and inner are both the window colour, so no frame stands out.
    // Dropping the list turns the arrow white, since the box behind it is darker then.
    const Case cases[] = {
        {"normal", kWindow, kWindow, kFace, kText},
        {"focused", kAccent, kWindow, kHover, kText},
        {"dropped", kAccent, kWindow, kPressed, kWindow},
        {"disabled", kShadow, kFace, kFace, kShadow},
    };
    auto* other = new QLineEdit(host());
    other->setGeometry(200, 200, 80, 22);
    other->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        CursorAway();
        // The focus is parked on another widget before each case, as a focused combo is drawn with
        // the accent frame and would spoil the normal case.
        other->setFocus();
        TestCombo* combo = Make(host());
        // The sample points below are fixed numbers that fit a button of this width, so with
        // another width the test stops here instead of reporting many wrong pixels.
        ASSERT_EQ(combo->ThumbWidth(), 19);
        // A std::string makes the comparisons below compare the text; two char pointers would be
        // compared by address.
        const std::string state = c.state;
        if (state == "focused") combo->setFocus();
        if (state == "dropped") combo->showPopup();
        if (state == "disabled") combo->setEnabled(false);
        const QImage image = combo->grab().toImage();
        EXPECT_EQ(Pixel(image, 0, 0), c.outer);
        EXPECT_EQ(Pixel(image, 79, 21), c.outer);
        EXPECT_EQ(Pixel(image, 1, 1), c.inner);
        EXPECT_EQ(Pixel(image, 40, 20), c.inner);
        EXPECT_EQ(Pixel(image, 62, 4), c.box);
        EXPECT_EQ(Pixel(image, 72, 13), c.box);  // below the arrow's tip
        // The triangle's three corners and one point inside it, so both its extent and its filling
        // are checked.
        for (const QPoint& p : {QPoint(69, 9), QPoint(75, 9), QPoint(72, 12), QPoint(72, 10)})
            EXPECT_EQ(Pixel(image, p.x(), p.y()), c.arrow) << p.x() << "," << p.y();
        // Here the accent colour also runs down the button's left side, at x 58, one pixel before
        // the box begins.
        if (state == "focused" || state == "dropped") {
            EXPECT_EQ(Pixel(image, 58, 5), kAccent);  // the frame around the button
        }
        // Each case puts its combo at the same place, so the popup is closed and the combo deleted
        // before the next one is made.
        combo->hidePopup();
        delete combo;
    }
}

// Either the cursor or the focus is enough to keep the combo hot. The test takes them away one
// after the other, and the look goes back only when both are gone.
TEST_F(Combo, AFocusedComboStaysHotWithTheCursorOutside) {
    auto* other = new QLineEdit(host());
    other->setGeometry(200, 200, 80, 22);
    other->show();
    TestCombo* combo = Make(host());
    MoveCursor(combo->mapToGlobal(QPoint(40, 11)));
    EXPECT_TRUE(combo->IsHotDrawn());
    combo->setFocus();
    CursorAway();
    // The step is called by hand, so nothing depends on the timer's pace. The second call shows
    // that the hot state lasts beyond a single step.
    combo->OnHoverTimer();
    combo->OnHoverTimer();
    EXPECT_TRUE(combo->IsHotDrawn());
    EXPECT_EQ(Pixel(combo->grab().toImage(), 0, 0), kAccent);

    other->setFocus();  // focus gone, cursor outside: back to state 1
    combo->OnHoverTimer();
    EXPECT_FALSE(combo->IsHotDrawn());
    EXPECT_EQ(Pixel(combo->grab().toImage(), 0, 0), kWindow);
}

// Unlike the test before, this one leaves the step to the combo's own timer and runs the event
// loop until the look changes, for at most 5 seconds.
TEST_F(Combo, HoverEndsOnTheTimerOnceTheCursorLeaves) {
    TestCombo* combo = Make(host());
    MoveCursor(combo->mapToGlobal(QPoint(40, 11)));
    EXPECT_TRUE(combo->IsHotDrawn());
    EXPECT_EQ(Pixel(combo->grab().toImage(), 62, 4), kHover);
    CursorAway();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !combo->IsHotDrawn(); }, 5000));
    EXPECT_EQ(Pixel(combo->grab().toImage(), 62, 4), kFace);
}

TEST_F(Combo, ADropListPassingTheScreensRightEdgeEndsAtIt) {
    QWidget edge;
    edge.setGeometry(1450, 100, 140, 60);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&edge));
    TestCombo* combo = Make(&edge, QPoint(40, 10));
    // The combo starts at x 1450 + 40 = 1490, so a list 300 wide and aligned with it would reach x
    // 1789.
    combo->view()->setMinimumWidth(300);
    combo->showPopup();
    const QWidget* list = combo->view()->window();
    ASSERT_TRUE(list->isVisible());
    EXPECT_TRUE(combo->IsDroppedDown());
    // QRect::right() is the last column inside the rectangle, so 1599 is the last one of a screen
    // 1600 wide. The list has to move left, and the next check shows that it was not just cut
    // narrower.
    EXPECT_EQ(list->geometry().right(), 1599);
    EXPECT_GE(list->width(), 300);
    combo->hidePopup();
    EXPECT_FALSE(combo->IsDroppedDown());
}

TEST_F(Combo, DirectKeysKeepTabAndEnterInTheCombo) {
    QDialog dialog;
    dialog.setGeometry(100, 400, 300, 100);
    TestCombo* combo = Make(&dialog);
    auto* next = new QLineEdit(&dialog);
    next->setGeometry(100, 10, 80, 22);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setGeometry(200, 10, 60, 23);
    ok->setDefault(true);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&dialog));

    combo->SetDirectKeys(true);
    combo->setFocus();
    KeyClick(combo, Qt::Key_Tab);
    KeyClick(combo, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), combo);
    EXPECT_EQ(accepted.count(), 0);
    // Qt normally uses Tab to move the focus before keyPressEvent sees it, so finding it here
    // shows that the combo took it as a plain key.
    EXPECT_EQ(combo->keys, (std::vector<int>{Qt::Key_Tab, Qt::Key_Return}));

    // Press and release are sent apart because the flag holds only between them; a full click
    // would leave nothing to observe.
    KeyPress(combo, Qt::Key_Delete);
    EXPECT_TRUE(combo->DeletingKeyDown());
    KeyRelease(combo, Qt::Key_Delete);
    EXPECT_FALSE(combo->DeletingKeyDown());

    combo->SetDirectKeys(false);  // the dialog's navigation again
    // The line edit was created right after the combo, which makes it the next stop in Qt's
    // default tab order.
    KeyClick(combo, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next);
}

}  // namespace
}  // namespace QorControls::test
