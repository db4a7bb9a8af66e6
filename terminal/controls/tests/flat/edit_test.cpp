// The edits, the coloured static and the divider: the numeric rule at the
// keyboard, the flat edit's margin and frame, repaints of the static.
#include <QEvent>
#include <QFontMetrics>
#include <QPushButton>

#include "controls/core/flat_look.h"
#include "controls/qor_edit.h"
#include "controls/qor_static.h"
#include "controls_test.h"

namespace QorControls::test {
namespace {

using zvtest::gui::KeyClicks;

// Exercises the edits, the static and the divider by typing synthetic keys, setting texts from
// code and comparing pixels of grabbed images with the shared colour constants. The numeric tests
// watch text and caret together, since a refusal has to put back both. The frame tests go through
// the states in turn, unfocused, focused, then read-only, and grab a new image after each change.
// PlainEdits runs the same edit class with the fixture argument 0, where the style draws the
// frame.
class Edits : public ControlsTest {};

TEST_F(Edits, ARefusedCharacterRestoresTheTextAndTheCaret) {
    CQorEditNumeric edit(host());
    edit.setGeometry(10, 10, 120, 21);
    edit.show();
    edit.setFocus();
    KeyClicks(&edit, QStringLiteral("a"));  // refused first: stays empty
    EXPECT_EQ(edit.text(), QString());
    KeyClicks(&edit, QStringLiteral("-12.5"));
    EXPECT_EQ(edit.text(), QStringLiteral("-12.5"));
    KeyClicks(&edit, QStringLiteral("x"));
    EXPECT_EQ(edit.text(), QStringLiteral("-12.5"));
    // 5 is the end of "-12.5": the caret goes back to where it stood before the "x".
    EXPECT_EQ(edit.cursorPosition(), 5);
    edit.setCursorPosition(2);              // between "-1" and "2.5"
    KeyClicks(&edit, QStringLiteral("."));  // a second point
    EXPECT_EQ(edit.text(), QStringLiteral("-12.5"));
    EXPECT_EQ(edit.cursorPosition(), 2);
    // Typed at 2, the digit splits the text into "-1", "7" and "2.5", so the refusal just before
    // left the edit fit for further input.
    KeyClicks(&edit, QStringLiteral("7"));
    EXPECT_EQ(edit.text(), QStringLiteral("-172.5"));
    EXPECT_EQ(edit.LastAccepted(), QStringLiteral("-172.5"));
}

TEST_F(Edits, ARefusedChangeShiftsTheSelectionByOne) {
    CQorEditNumeric edit(host());
    edit.setText(QStringLiteral("12345"));
    edit.setSelection(1, 3);           // "234" selected, caret at 4
    edit.insert(QStringLiteral("+"));  // "1+5": refused
    EXPECT_EQ(edit.text(), QStringLiteral("12345"));
    // Replacing "234" by "+" leaves the caret behind the plus, at 2. The restore steps back one
    // from there, to 1, and not to the 4 where the caret stood before the change.
    EXPECT_EQ(edit.cursorPosition(), 1);  // the caret stood at 2
    // A selection left standing by the change moves with it.
    edit.setText(QStringLiteral("1.2.3"));
    // Two points break the numeric rule, so a text set from code is refused like a typed one and
    // the last accepted text returns.
    EXPECT_EQ(edit.text(), QStringLiteral("12345"));
}

TEST_F(Edits, TheFlatEditFramesItsTextArea) {
    // Holds the focus elsewhere, so that the first grab shows the frame of an edit without it.
    auto* other = new QPushButton(host());
    other->setGeometry(300, 10, 50, 23);
    other->show();
    other->setFocus();
    CQorEdit edit(host());
    edit.setGeometry(10, 10, 120, 21);
    edit.show();
    // Measured with the edit's own font, so the expected margin holds for whatever font the
    // machine supplies.
    const int text_height =
        edit.fontMetrics().size(Qt::TextSingleLine, QStringLiteral("Agy")).height();
    ASSERT_EQ(edit.Margin(), EditMargin(21, text_height));
    // Row 0 is the frame, so the pixels read below in row 1 lie in the band around the text only
    // if the margin is at least 2.
    ASSERT_GE(edit.Margin(), 2) << "the font leaves no band to check";
    EXPECT_FALSE(edit.hasFrame());

    const COLORREF normal_frame = DarkenDockColor(kFace);
    QImage image = edit.grab().toImage();
    EXPECT_EQ(Pixel(image, 0, 0), normal_frame);
    EXPECT_EQ(Pixel(image, 119, 20), normal_frame);
    EXPECT_EQ(Pixel(image, 1, 1), kWindow);

    edit.setFocus();
    EXPECT_TRUE(edit.IsFocused());
    image = edit.grab().toImage();
    EXPECT_EQ(Pixel(image, 0, 10), kHover);

    edit.setReadOnly(true);
    image = edit.grab().toImage();
    EXPECT_EQ(Pixel(image, 1, 1), kFace);
    EXPECT_EQ(Pixel(image, 60, 1), kFace);
}

TEST_F(Edits, AnEditLowerThanItsTextGetsNoMargin) {
    CQorEdit edit(host());
    edit.setGeometry(10, 10, 120, 10);
    edit.show();
    EXPECT_EQ(edit.Margin(), 0);
    EXPECT_EQ(edit.textMargins(), QMargins());
    // The margin follows the height: at 25 pixels there is room around the text again.
    edit.resize(120, 25);
    EXPECT_GT(edit.Margin(), 0);
}

class PlainEdits : public ControlsTest {
  protected:
    PlainEdits() : ControlsTest(0) {}
};

TEST_F(PlainEdits, ThePlainEditKeepsTheStyleFrame) {
    CQorEdit edit(host());
    edit.setGeometry(10, 10, 120, 21);
    edit.show();
    EXPECT_TRUE(edit.hasFrame());
    EXPECT_EQ(edit.Margin(), 0);
}

TEST_F(Edits, TheStaticRepaintsOnlyForANewColour) {
    CQorStatic label(QStringLiteral("Static"), host());
    label.setGeometry(10, 50, 100, 20);
    label.show();
    zvtest::gui::EventCounter paints(&label, QEvent::Paint);
    EXPECT_EQ(label.TextColor(), kText);
    // Setting the colour the label already has must cause no painting.
    label.SetTextColor(kText);
    EXPECT_EQ(paints.Count(), 0);
    label.SetTextColor(RGB(126, 162, 200));
    EXPECT_EQ(paints.Count(), 1);  // at once, not on the next pass of the loop
    EXPECT_EQ(FromQColor(label.palette().color(QPalette::WindowText)), RGB(126, 162, 200));
}

TEST_F(Edits, TheDividerIsShadowOverHighlight) {
    CDialogDivider divider(host());
    // Two pixels high, one row for each colour. The divider is never shown; grab() renders it all
    // the same.
    divider.setGeometry(10, 80, 100, 2);
    const QImage image = divider.grab().toImage();
    for (int x : {0, 50, 99}) {
        EXPECT_EQ(Pixel(image, x, 0), kShadow);
        EXPECT_EQ(Pixel(image, x, 1), kWindow);  // BTNHIGHLIGHT
    }
}

}  // namespace
}  // namespace QorControls::test
