// The data-bound combo box and its drop list over a sorted source of 1,000
// client codes: typing, keys, clicks, focus, resizing and painting, with
// input through the windows so the list's grab decides who gets each click.
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <vector>

#include "controls/core/messages.h"
#include "controls/message_event.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_combo_drop_list.h"
#include "controls_test.h"
#include "test_source.h"

namespace QorControls::test {
namespace {

using zvtest::gui::Click;
using zvtest::gui::KeyClick;
using zvtest::gui::KeyClicks;
using zvtest::gui::MoveMouse;
using zvtest::gui::Press;
using zvtest::gui::Release;

// Each test starts with a combo bound to source_, nothing selected, and a line edit that serves as
// another place for the focus and for clicks. Tests that need a different source or mode delete
// combo_ and call Make again.
class DataBind : public ControlsTest {
  protected:
    void SetUp() override {
        ControlsTest::SetUp();
        other_ = new QLineEdit(host());
        other_->setGeometry(200, 200, 80, 22);
        other_->show();
        combo_ = Make(&source_);
    }
    // The host belongs to the base class and is destroyed after this class's members, so a combo
    // left to its parent would outlive source_. A test that has already deleted its combo sets the
    // pointer to null, which makes the delete do nothing.
    void TearDown() override {
        delete combo_;  // before the sources go
        ControlsTest::TearDown();
    }

    // The caller stores the result in combo_, which List() and the other helpers read. Child mode
    // is set before show(), so the combo first appears with its final kind of list.
    CQorComboBoxDataBind* Make(CComboDataSource* source, bool child_mode = false) {
        auto* combo = new CQorComboBoxDataBind(host());
        combo->setGeometry(10, 10, 150, 22);
        combo->SetSource(source);
        combo->DropList()->SetChildMode(child_mode);
        // The lambda writes into the fixture, so the combo must not outlive it. Deleting the combo
        // ends the connection, and a second combo appends to the same changes_.
        QObject::connect(combo, &CQorComboBoxDataBind::SelChange,
                         [this](int i) { changes_.push_back(i); });
        combo->show();
        return combo;
    }
    CQorComboDropList* List() const { return combo_->DropList(); }
    // A point in row `k` of the shown rows, in the list's coordinates.
    QPoint Row(int k) const {
        // The border, one pixel more, k whole rows and half a row. With a border of 1 and rows of,
        // say, 14 pixels, row 3 gives y = 1 + 1 + 42 + 7 = 51.
        return QPoint(20, List()->Border() + 1 + k * List()->RowHeight() + List()->RowHeight() / 2);
    }
    void Focus() {
        combo_->setFocus();
        // The window system may hand over the focus late, so this waits for it. A failed assertion
        // leaves only this helper; the calling test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return combo_->hasFocus(); }, 5000));
    }
    bool Shown() const { return List()->isVisible(); }

    VectorSource source_{ClientCodes()};
    QLineEdit* other_ = nullptr;
    CQorComboBoxDataBind* combo_ = nullptr;
    // Each index the combo reported through SelChange, in order. Tests clear it after their
    // preparations, so that it holds just what the step under test caused.
    std::vector<int> changes_;
};

TEST_F(DataBind, TypingFindsTheFirstItemWithThePrefixByBisection) {
    Focus();
    source_.text_calls = 0;
    KeyClicks(combo_, QStringLiteral("AB"));
    // The letters of a code follow the digits of its index, A for 0: item 1 is AAB, 10 is ABA and
    // 990 is JJA.
    EXPECT_EQ(combo_->GetCurSourceIndex(), 10);  // "ABA Client 10", the first beginning "AB"
    EXPECT_EQ(combo_->currentText(), QStringLiteral("ABA Client 10"));
    EXPECT_EQ(combo_->GetSelectedText(), "ABA Client 10");
    EXPECT_EQ(List()->TypedText(), "AB");
    EXPECT_EQ(changes_.back(), 10);
    EXPECT_LT(source_.text_calls, 200);  // bisected, not scanned item by item

    // Backspace on one character empties the text and searches nothing.
    KeyClick(combo_, Qt::Key_Backspace);
    EXPECT_EQ(List()->TypedText(), "A");
    // Read between the two Backspaces, so only the second one is measured.
    const int searches = source_.Searches();
    KeyClick(combo_, Qt::Key_Backspace);
    EXPECT_EQ(List()->TypedText(), "");
    EXPECT_EQ(source_.Searches(), searches);
}

TEST_F(DataBind, AOneCharacterMissEmptiesTheTextAndKeepsTheSelection) {
    Focus();
    // An item in the middle, so that a selection wrongly cleared to -1 or moved to the first item
    // would show.
    ASSERT_EQ(combo_->SelectSourceItem(123), 123);
    // The codes run from A to J in each letter, so no item begins with Z.
    KeyClicks(combo_, QStringLiteral("Z"));
    EXPECT_EQ(List()->TypedText(), "");
    EXPECT_EQ(combo_->GetCurSourceIndex(), 123);
}

TEST_F(DataBind, TheTypedTextIsForgottenWhenTheTypingTimerFires) {
    Focus();
    KeyClicks(combo_, QStringLiteral("CB"));
    EXPECT_EQ(List()->TypedText(), "CB");
    EXPECT_TRUE(List()->IsTimerActive(CQorComboDropList::kTypingTimer));
    EXPECT_EQ(List()->TimerInterval(CQorComboDropList::kTypingTimer), 4000);
    // The timer message is sent directly, which spares the test the 4 second wait.
    SendMessage(List(), WM_TIMER, CQorComboDropList::kTypingTimer);
    EXPECT_EQ(List()->TypedText(), "");
    EXPECT_FALSE(List()->IsTimerActive(CQorComboDropList::kTypingTimer));
    KeyClicks(combo_, QStringLiteral("D"));  // a new text, not "CBD"
    // Item 300, DAA, is the first beginning with D. Had the old text been kept, "CBD" would have
    // led to item 213.
    EXPECT_EQ(combo_->GetCurSourceIndex(), 300);
}

TEST_F(DataBind, APeriodIsTyped) {
    VectorSource dotted({"A", "A.B", "AB"});
    delete combo_;
    combo_ = Make(&dotted);
    Focus();
    KeyClicks(combo_, QStringLiteral("A."));
    // "A" alone already matches the first item; the period narrows the search to the second.
    EXPECT_EQ(combo_->currentText(), QStringLiteral("A.B"));
    EXPECT_EQ(List()->TypedText(), "A.");

    // Three items: three rows and no scroll bar.
    KeyClick(combo_, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(Shown());
    // The 2 is the one-pixel border above and below the rows.
    EXPECT_EQ(List()->height(), 3 * List()->RowHeight() + 2);
    EXPECT_FALSE(List()->ScrollBar()->isVisible());
    // This source is local and is gone before TearDown runs, so the combo bound to it must be
    // deleted here.
    delete combo_;
    combo_ = nullptr;
}

TEST_F(DataBind, AltDownOpensTheListWithoutMovingTheSelection) {
    Focus();
    combo_->SelectSourceItem(500);
    changes_.clear();
    KeyClick(combo_, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(Shown());
    EXPECT_EQ(List()->CurrentIndex(), 500);
    EXPECT_EQ(combo_->GetCurSourceIndex(), 500);
    EXPECT_TRUE(changes_.empty());
    // Together with the next line: the selected item lies within the shown rows, so the list
    // opened scrolled to it.
    EXPECT_LE(List()->FirstShownItem(), 500);
    EXPECT_GT(List()->FirstShownItem() + List()->VisibleRows(), 500);
    EXPECT_TRUE(List()->ScrollBar()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), combo_);
    KeyClick(combo_, Qt::Key_Escape);  // closes the list, nothing more
    EXPECT_FALSE(Shown());
    EXPECT_EQ(combo_->GetCurSourceIndex(), 500);
    EXPECT_TRUE(changes_.empty());
}

TEST_F(DataBind, DownWithTheListClosedSelectsTheNextItemOnce) {
    Focus();
    combo_->SelectSourceItem(500);
    changes_.clear();
    KeyClick(combo_, Qt::Key_Down);
    EXPECT_FALSE(Shown());
    EXPECT_EQ(combo_->GetCurSourceIndex(), 501);
    // Comparing the whole vector also catches a second signal for the same step.
    EXPECT_EQ(changes_, std::vector<int>{501});
}

TEST_F(DataBind, PageKeysHomeAndEndStayWithinTheItems) {
    Focus();
    struct Case {
        int from;
        Qt::Key key;
        int expected;
    };
    // A page is 19 items, one less than the 20 rows shown: 500 + 19 = 519 and 500 - 19 = 481.
    // Moves past an end stop there, as 990 + 19 = 1009 becomes 999 and 5 - 19 becomes 0.
    const Case cases[] = {
        {500, Qt::Key_PageDown, 519}, {990, Qt::Key_PageDown, 999}, {500, Qt::Key_PageUp, 481},
        {5, Qt::Key_PageUp, 0},       {500, Qt::Key_Home, 0},       {500, Qt::Key_End, 999},
        {0, Qt::Key_Up, 0},           {999, Qt::Key_Down, 999},
    };
    for (const Case& c : cases) {
        combo_->hidePopup();  // the list starts again from the combo's selection
        combo_->SelectSourceItem(c.from);
        KeyClick(combo_, c.key);
        EXPECT_EQ(combo_->GetCurSourceIndex(), c.expected) << c.from << " key " << c.key;
    }
}

TEST_F(DataBind, APressTogglesTheListAndAClickOutsideClosesIt) {
    // The focus starts elsewhere, so the check after the click proves that the click brought it to
    // the combo.
    other_->setFocus();
    Click(combo_, QPoint(40, 11));
    ASSERT_TRUE(Shown());
    EXPECT_EQ(QApplication::focusWidget(), combo_);
    EXPECT_EQ(QWidget::mouseGrabber(), List());
    EXPECT_EQ(List()->CaptureCount(), 1);
    EXPECT_TRUE(List()->OpensDownward());
    // The combo is 22 high, so (0, 22) is the first line below it and the list joins it without a
    // gap.
    EXPECT_EQ(List()->geometry().topLeft(), combo_->mapToGlobal(QPoint(0, 22)));

    // The grab takes the next press on the combo: the list closes.
    Click(combo_, QPoint(40, 11));
    EXPECT_FALSE(Shown());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(List()->CaptureCount(), 0);
    EXPECT_EQ(QApplication::focusWidget(), combo_);

    // A click elsewhere in the window goes to the list too, and only closes it.
    Click(combo_, QPoint(40, 11));
    ASSERT_TRUE(Shown());
    Click(other_, QPoint(10, 10));
    EXPECT_FALSE(Shown());
    // The line edit under the cursor did not get the click; otherwise it would have taken the
    // focus.
    EXPECT_EQ(QApplication::focusWidget(), combo_);
    EXPECT_EQ(combo_->GetCurSourceIndex(), -1);
}

TEST_F(DataBind, AClickOnARowSelectsItAndClosesTheList) {
    Focus();
    combo_->SelectSourceItem(40);
    combo_->showPopup();
    ASSERT_TRUE(zvtest::gui::ShowAndWait(List()));
    // Taken before the mouse moves, as the expected indices below count from this row.
    const int first = List()->FirstShownItem();
    changes_.clear();
    // A move to where the last mouse event was is not delivered: come from
    // another row.
    MoveMouse(List(), Row(1));
    MoveMouse(List(), Row(3));
    EXPECT_EQ(List()->CurrentIndex(), first + 3);  // the highlight follows the mouse
    Click(List(), Row(3));
    EXPECT_FALSE(Shown());
    EXPECT_EQ(combo_->GetCurSourceIndex(), first + 3);
    // The list was cleared before the moves, so one entry means that moving the highlight reported
    // nothing and the click reported the item once.
    EXPECT_EQ(changes_, std::vector<int>{first + 3});
}

TEST_F(DataBind, TheScrollBarTakesItsClicksThroughTheGrab) {
    Focus();
    combo_->SelectSourceItem(40);
    combo_->showPopup();
    ASSERT_TRUE(zvtest::gui::ShowAndWait(List()));
    const QScrollBar* bar = List()->ScrollBar();
    ASSERT_TRUE(bar->isVisible());
    const int before = bar->value();
    changes_.clear();
    // The down arrow at the scroll bar's foot.
    const QRect at = bar->geometry();
    // The arrow button is taken to be as tall as the bar is wide, so half the width up from the
    // bottom is its middle.
    Click(List(), QPoint(at.center().x(), at.bottom() - at.width() / 2));
    EXPECT_EQ(bar->value(), before + 1);
    EXPECT_EQ(List()->FirstShownItem(), before + 1);
    EXPECT_TRUE(Shown());
    EXPECT_TRUE(changes_.empty());
    // The scroll bar handled the click, yet the grab is with the list again, so a later click
    // outside can still close it.
    EXPECT_EQ(QWidget::mouseGrabber(), List());
}

TEST_F(DataBind, FocusOpensWithDropOnFocusAndItsLossCloses) {
    // The option acts when the focus arrives, so the combo must not have it already.
    other_->setFocus();
    combo_->SetDropOnFocus(true);
    combo_->setFocus();
    EXPECT_TRUE(Shown());
    other_->setFocus();
    EXPECT_FALSE(Shown());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(DataBind, SelectionAndQueriesWithAndWithoutASource) {
    EXPECT_EQ(combo_->SelectSourceItem(5), 5);
    // The combo itself holds just the selected item, not the 1,000 of the source, and none when
    // nothing is selected.
    EXPECT_EQ(combo_->count(), 1);
    EXPECT_EQ(combo_->SelectSourceItem(-1), -1);
    EXPECT_EQ(combo_->count(), 0);
    EXPECT_EQ(combo_->GetCurSourceIndex(), -1);
    // One past the last index, 999: refused like any index out of range.
    EXPECT_EQ(combo_->SelectSourceItem(1000), -1);
    EXPECT_EQ(combo_->FindAndSelect(-1, "JJ"), 990);
    EXPECT_EQ(combo_->currentText(), QStringLiteral("JJA Client 990"));
    EXPECT_EQ(combo_->FindAndSelect(0, "Q"), -1);
    // The failed search for "Q" left the earlier selection in place.
    EXPECT_EQ(combo_->GetCurSourceIndex(), 990);
    EXPECT_EQ(combo_->FindExact(0, "AAB Client 1"), 1);
    EXPECT_EQ(combo_->DialogCall1(0, "A"), -1);  // the source's own answer

    combo_->SetSource(nullptr);
    EXPECT_EQ(combo_->GetItemCount(), 0);
    // Without a source the searches answer 0, which is not a match at item 0. FindAndSelect tells
    // the difference by returning -1.
    EXPECT_EQ(combo_->FindPrefix(0, "A"), 0);
    EXPECT_EQ(combo_->FindExact(0, "A"), 0);
    EXPECT_EQ(combo_->DialogCall2(0, "A"), 0);
    EXPECT_EQ(combo_->FindAndSelect(0, "A"), -1);  // nothing was selected
    Focus();
    KeyClicks(combo_, QStringLiteral("A"));  // typing is ignored
    EXPECT_EQ(List()->TypedText(), "");
}

TEST_F(DataBind, ResizingByTheBottomRightGripLeavesWholeRows) {
    Focus();
    combo_->showPopup();
    ASSERT_TRUE(zvtest::gui::ShowAndWait(List()));
    const QRect before = List()->geometry();
    const int rh = List()->RowHeight();
    // Two pixels in from both edges, which is within the grip at the corner.
    Press(List(), QPoint(before.width() - 2, before.height() - 2));
    EXPECT_TRUE(List()->IsResizing());
    MoveMouse(List(), QPoint(before.width() + 40, before.height() + 2 * rh + rh / 2));
    // The pointer's position sets the width, not the distance it moved: from width - 2 to width +
    // 40 is 42 pixels, but the list grows by 40.
    EXPECT_EQ(List()->width(), before.width() + 40);
    Release(List(), QPoint(before.width() + 40, before.height() + 2 * rh + rh / 2));
    EXPECT_FALSE(List()->IsResizing());
    EXPECT_TRUE(Shown());
    EXPECT_EQ(List()->geometry().top(), before.top());
    EXPECT_EQ((List()->height() - 2) % rh, 0);
    // The drag added about two and a half rows to the 20 shown; the release drops the half,
    // leaving 22.
    EXPECT_EQ(List()->VisibleRows(), 22);
    EXPECT_EQ(List()->height(), 22 * rh + 2);
}

TEST_F(DataBind, ThePaintedRowsCurrentItemAndTypingCaret) {
    Focus();
    KeyClicks(combo_, QStringLiteral("AB"));  // item 10, typed "AB"
    KeyClick(combo_, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(List()));
    // The rows below are located by item number, which holds only while the list starts at item 0.
    ASSERT_EQ(List()->FirstShownItem(), 0);
    const QImage image = List()->grab().toImage();
    const int rh = List()->RowHeight();
    // The samples lie just left of the scroll bar, far from the text at the row's left, so they
    // read the row's background.
    const int right = List()->ClientRect().right() - List()->ScrollBar()->width();
    const int row10 = 1 + 1 + 10 * rh;                  // border, then the row's top
    EXPECT_EQ(Pixel(image, 0, 0), RGB(100, 100, 100));  // the window frame (WINDOWFRAME)
    EXPECT_EQ(Pixel(image, right - 2, row10 + 1), kAccent);
    EXPECT_EQ(Pixel(image, right - 2, row10 + rh - 2), kAccent);
    EXPECT_EQ(Pixel(image, right - 2, row10 - rh + 1), kWindow);  // row 9
    // The caret follows the typed part of the text: border, one pixel of inset, then the width of
    // "AB" in the combo's font.
    const int caret = 1 + 1 + QFontMetrics(combo_->font()).horizontalAdvance(QStringLiteral("AB"));
    for (int x = caret; x < caret + 3; ++x) {
        EXPECT_EQ(Pixel(image, x, row10 + 1), RGB(128, 128, 128)) << x;
        EXPECT_EQ(Pixel(image, x, row10 + rh - 2), RGB(128, 128, 128)) << x;
    }
    // The caret is 3 pixels wide, so the fourth column is already free of it.
    EXPECT_NE(Pixel(image, caret + 3, row10 + rh / 2), RGB(128, 128, 128));
    EXPECT_NE(Pixel(image, caret + 1, row10 + rh - 1), RGB(128, 128, 128));  // rh - 2 high
}

TEST_F(DataBind, InChildModeTheListStaysInTheParent) {
    delete combo_;
    combo_ = Make(&source_, true);
    // Nothing opened the list: in child mode it is visible as soon as the combo is.
    ASSERT_TRUE(Shown());
    EXPECT_EQ(List()->parentWidget(), host());
    EXPECT_FALSE(List()->isWindow());
    EXPECT_EQ(List()->Border(), 2);
    // In the host's coordinates, as the list is its child: the combo's top 10 plus its height 22.
    EXPECT_EQ(List()->geometry().topLeft(), QPoint(10, 32));
    // Twenty rows and the two-pixel border above and below, 2 * 2 = 4.
    EXPECT_EQ(List()->height(), 20 * List()->RowHeight() + 4);
    combo_->hidePopup();
    // Here hidePopup() leaves the list visible, and the click on a row further down does not close
    // it either.
    EXPECT_TRUE(Shown());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    Click(List(), Row(2));  // a click gives the combo the focus and selects
    EXPECT_EQ(QApplication::focusWidget(), combo_);
    EXPECT_EQ(combo_->GetCurSourceIndex(), List()->FirstShownItem() + 2);
    EXPECT_TRUE(Shown());
}

}  // namespace
}  // namespace QorControls::test
