// The flat buttons' pixels under the Windows default colours: a 75 x 23 push
// button in each row of its state table, the tick of check states 1 and 2,
// the radio circle.
#include <QPushButton>

#include "controls/core/flat_look.h"
#include "controls/core/messages.h"
#include "controls/qor_button.h"
#include "controls_test.h"

namespace QorControls::test {
namespace {

using zvtest::gui::MoveCursor;
using zvtest::gui::Press;

// Fixture for comparing painted pixels. Each test makes a button on host(), brings it into a state
// by cursor, press, focus or check, grabs it into an image and compares single pixels with the
// expected colours. Cursor and focus carry over from one button to the next, so they are reset
// before a button is made, and loops delete their button so that the next one can take its place.
class FlatButtonPixels : public ControlsTest {
  protected:
    CQorButton* Make(int kind, QPoint at = QPoint(20, 20)) {
        auto* b = new CQorButton(kind, QStringLiteral("OK"), host());
        b->setGeometry(at.x(), at.y(), 75, 23);
        b->show();
        return b;
    }
    // Screen coordinates, as moving the cursor needs them; Press and Release take the button's own
    // (37, 11).
    static QPoint Centre(QWidget* w) { return w->mapToGlobal(QPoint(37, 11)); }
};

TEST_F(FlatButtonPixels, PushButtonInEachRowOfTheStateTable) {
    struct Row {
        const char* state;
        COLORREF face, upper_left, lower_right;
    };
    // Pressing turns the frame's light round: the upper left becomes the shadow colour. Focused
    // and hot share a frame and differ only in the face, and a disabled button has one colour on
    // all sides.
    const Row rows[] = {
        {"disabled", kFace, kDisabled, kDisabled}, {"pressed and hot", kHotFace, kShadow, kPressed},
        {"focused", kFace, kHover, kShadow},       {"hot", kHotFace, kHover, kShadow},
        {"normal", kFace, kLight, kDisabled},
    };
    // A second widget to hold the focus, so that a button under test has it only in the "focused"
    // row.
    auto* other = new QPushButton(QStringLiteral("other"), host());
    other->setGeometry(200, 200, 75, 23);
    other->show();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        // The cursor may still be where the last row left it, and a new button appearing beneath
        // it could turn hot.
        CursorAway();
        other->setFocus();
        CQorButton* b = Make(BS_PUSHBUTTON);
        const std::string state = row.state;
        if (state == "disabled") b->setEnabled(false);
        if (state == "pressed and hot" || state == "hot") MoveCursor(Centre(b));
        if (state == "pressed and hot") Press(b, QPoint(37, 11));
        if (state == "focused") b->setFocus();
        const QImage image = b->grab().toImage();
        EXPECT_EQ(Pixel(image, 0, 0), kFace);  // corners are left out
        EXPECT_EQ(Pixel(image, 74, 22), kFace);
        EXPECT_EQ(Pixel(image, 3, 3), row.face);
        // Both ends of each edge beside the corners: the top and left edges take the upper left
        // colour, the right and bottom edges the lower right one. (73, 0) thus still belongs to
        // the upper left.
        EXPECT_EQ(Pixel(image, 1, 0), row.upper_left);
        EXPECT_EQ(Pixel(image, 0, 1), row.upper_left);
        EXPECT_EQ(Pixel(image, 73, 0), row.upper_left);
        EXPECT_EQ(Pixel(image, 0, 21), row.upper_left);
        EXPECT_EQ(Pixel(image, 74, 1), row.lower_right);
        EXPECT_EQ(Pixel(image, 1, 22), row.lower_right);
        EXPECT_EQ(Pixel(image, 73, 22), row.lower_right);
        // A pressed button holds the mouse grab, so it is released before it is deleted.
        if (b->IsPressed()) zvtest::gui::Release(b, QPoint(37, 11));
        delete b;
    }
}

TEST_F(FlatButtonPixels, TickOfCheckStatesOneAndTwo) {
    const std::vector<Point> outer = PolylinePixels(kTickOuter);
    const std::vector<Point> inner = PolylinePixels(kTickInner);
    // States 1 and 2 draw the same tick in different colours. The 0 for the unchecked case is
    // never compared, because a check of 0 selects the unmarked colour instead.
    const struct {
        int check;
        COLORREF mark;
    } cases[] = {{BST_CHECKED, kText}, {BST_INDETERMINATE, kDisabled}, {BST_UNCHECKED, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.check);
        CursorAway();
        CQorButton* b = Make(BS_AUTOCHECKBOX);
        b->SetCheck(c.check);
        const QImage image = b->grab().toImage();
        // The box is centred vertically and the tick's points count from its top left. With a box
        // of 12 pixels, (23 - 12) / 2 rounds down to 5.
        const int top = (23 - kBoxSize) / 2;
        EXPECT_EQ(Pixel(image, 0, top), kShadow);  // the box's frame
        EXPECT_EQ(Pixel(image, 11, top + 11), kShadow);
        EXPECT_EQ(Pixel(image, 1, top + 1), kWindow);  // its fill
        for (const std::vector<Point>* line : {&outer, &inner}) {
            for (const Point& p : *line) {
                // What lies under the tick when none is drawn: for a box of 12, x = 13 is the
                // button's face, x = 11 the frame and x = 5 the fill.
                const COLORREF unmarked = p.x >= kBoxSize       ? kFace
                                          : p.x == kBoxSize - 1 ? kShadow
                                                                : kWindow;
                EXPECT_EQ(Pixel(image, p.x, top + p.y), c.check ? c.mark : unmarked)
                    << p.x << "," << p.y;
            }
        }
        // The arm beyond the box, named: (12, 2) and (13, 1) of the box.
        EXPECT_EQ(Pixel(image, 13, top + 1), c.check ? c.mark : kFace);
        EXPECT_EQ(Pixel(image, 14, top + 0), kFace);  // the line's end point is not drawn
        delete b;
    }
}

TEST_F(FlatButtonPixels, RadioOutlineFacePixelsAndDot) {
    const std::vector<Point> outline = PolylinePixels(kRadioOutline);
    // Outline, face pixels and fill must be the same in both states; only the dot may differ.
    for (int check : {BST_UNCHECKED, BST_CHECKED}) {
        SCOPED_TRACE(check);
        CursorAway();
        CQorButton* b = Make(BS_AUTORADIOBUTTON);
        b->SetCheck(check);
        const QImage image = b->grab().toImage();
        const int top = (23 - kBoxSize) / 2;
        for (const Point& p : outline)
            EXPECT_EQ(Pixel(image, p.x, top + p.y), kShadow) << p.x << "," << p.y;
        for (const Point& p : kRadioFacePixels)
            EXPECT_EQ(Pixel(image, p.x, top + p.y), kFace) << p.x << "," << p.y;
        EXPECT_EQ(Pixel(image, 0, top), kFace);        // outside the circle
        EXPECT_EQ(Pixel(image, 2, top + 5), kWindow);  // inside, beside the dot
        // The dot's four pixels, columns and rows 5 and 6, are the middle of the 12 pixel box.
        for (const Point& p : {Point{5, 5}, Point{6, 6}, Point{5, 6}, Point{6, 5}})
            EXPECT_EQ(Pixel(image, p.x, top + p.y), check ? kText : kWindow) << p.x << "," << p.y;
        delete b;
    }
}

TEST_F(FlatButtonPixels, BoxColoursOfDisabledAndHotBoxes) {
    CursorAway();
    CQorButton* disabled = Make(BS_AUTOCHECKBOX);
    disabled->SetCheck(BST_CHECKED);
    disabled->setEnabled(false);
    const int top = (23 - kBoxSize) / 2;
    QImage image = disabled->grab().toImage();
    EXPECT_EQ(Pixel(image, 0, top), kShadow);
    // A disabled box is filled with the face colour instead of the window colour, and its tick has
    // the colour that an enabled box uses for state 2.
    EXPECT_EQ(Pixel(image, 1, top + 1), kFace);
    EXPECT_EQ(Pixel(image, 13, top + 1), kDisabled);

    // Placed at y = 60, clear of the first box, which still covers rows 20 to 42.
    CQorButton* hot = Make(BS_AUTOCHECKBOX, QPoint(20, 60));
    MoveCursor(Centre(hot));
    // The colours below hold only for a hot box, so the test stops here if the cursor has not made
    // it hot.
    ASSERT_TRUE(hot->IsHot());
    image = hot->grab().toImage();
    EXPECT_EQ(Pixel(image, 0, top), kAccent);
    EXPECT_EQ(Pixel(image, 1, top + 1), kHover);
}

}  // namespace
}  // namespace QorControls::test
