// The column chooser offscreen: the check list's buttons and moves, its
// checks and message to the parent, the "Columns" dialog over a report
// list (applied without changes, a column unticked and ticked again, rows
// moved), and the list's column state read and set.
#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPushButton>
#include <QRegion>
#include <QSignalSpy>
#include <QTimer>
#include <functional>
#include <utility>

#include "base/column_layout.h"
#include "controls/flat_header_ctrl.h"
#include "controls/fonts.h"
#include "controls/gdi.h"
#include "controls/message_event.h"
#include "controls/ml_columns_dialog.h"
#include "controls/qor_chooser_list_ctrl.h"
#include "controls/window_properties.h"
#include "list/list_fixture.h"

namespace QorControls::test {
namespace {

// Fixture for three levels of test: a chooser alone, the dialog around it, and a report list whose
// columns the dialog changes. The helpers act through real mouse clicks and selection changes, so
// the tests see the same signals and repaints as a user would cause.
class ChooserTest : public ListTest {
  protected:
    // A chooser of rows "r0".."r<n-1>" (ids 10, 11, ...; every other one
    // ticked) in the host, 200 x 150.
    CQorChooserListCtrl* MakeChooser(int rows) {
        auto* c = new CQorChooserListCtrl(host());
        c->setGeometry(10, 10, 200, 150);
        for (int i = 0; i < rows; ++i) c->AddItem(10 + i, QStringLiteral("r%1").arg(i), i % 2 == 0);
        c->show();
        return c;
    }
    // The ids in row order, which is how the tests see a move. The -1 start values would show up
    // as wrong ids if GetItem succeeded without filling them in.
    static std::vector<int> Ids(const CQorChooserListCtrl* c) {
        std::vector<int> ids;
        for (int row = 0; row < c->GetCount(); ++row) {
            int kind = -1, id = -1, value = -1;
            EXPECT_TRUE(c->GetItem(row, &kind, &id, &value));
            EXPECT_EQ(kind, 0);
            ids.push_back(id);
        }
        return ids;
    }
    // The selection made `rows` in one change.
    static void Select(CQorChooserListCtrl* c, std::initializer_list<int> rows) {
        QItemSelection selection;
        for (int row : rows) {
            const QModelIndex index = c->List()->model()->index(row, 0);
            selection.select(index, index);
        }
        // One call replaces the old selection, so the buttons are not updated for states in
        // between, such as an empty selection.
        c->List()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    // Rows come in ascending order, whatever order they were selected in.
    static std::vector<int> Selected(const CQorChooserListCtrl* c) {
        std::vector<int> rows;
        for (int row = 0; row < c->GetCount(); ++row)
            if (c->List()->item(row)->isSelected()) rows.push_back(row);
        return rows;
    }
    static QPoint Centre(const Rect& r) { return ToQRect(r).center(); }
    // A click in row `row`'s check column.
    static void ClickCheck(CQorChooserListCtrl* c, int row) {
        // The item's rectangle is in viewport coordinates, so the click goes to the viewport and
        // not to the list. Half a row height from the left edge falls in the check column: 9
        // pixels for a row of 18.
        const QRect r = c->List()->visualItemRect(c->List()->item(row));
        QTest::mouseClick(c->List()->viewport(), Qt::LeftButton, {},
                          QPoint(r.left() + c->List()->ItemHeight() / 2, r.center().y()));
    }
    // Runs `act` on the modal dialog once it is shown, while `run` (which
    // opens it) runs; a dialog not shown within the deadline fails the test.
    template <typename Run>
    auto WithDialog(const std::function<void(CMLColumnsDialog*)>& act, Run run) {
        // The run call blocks in the dialog's own event loop, so code after it could not reach the
        // dialog. The timer fires inside that loop and acts from there.
        QTimer poll;
        QElapsedTimer since;
        since.start();
        bool acted = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The cast gives null both when no modal window is open and when the open one is of
            // another type.
            auto* d = qobject_cast<CMLColumnsDialog*>(QApplication::activeModalWidget());
            if (d && d->isVisible() && !acted) {
                // Set before the action, since a timeout during or after it must not act a second
                // time.
                acted = true;
                act(d);
            } else if (!d && since.elapsed() > 10000) {
                // This only ends the polling. The failure is reported by the check of acted once
                // run has returned.
                poll.stop();
            }
        });
        poll.start(10);
        auto result = run();
        EXPECT_TRUE(acted);
        return result;
    }

    CListViewCtrl* MakeColumns() {
        CListViewCtrl* list = MakeList();
        AddColumns(list, {"Code", "Price", "Volume", "Time"});
        // The widths are 40, 50, 60 and 70, all different; the 50 of "Price" is expected back
        // after that column was hidden.
        for (int i = 0; i < 4; ++i) list->setColumnWidth(i, 40 + 10 * i);
        AddRows(list, {{"a", "1", "2", "3"}});
        return list;
    }
};

TEST_F(ChooserTest, ButtonsFollowTheSelection) {
    CQorChooserListCtrl* c = MakeChooser(5);
    // Without a selection there is nothing to move, so both buttons are off.
    EXPECT_FALSE(c->IsUpEnabled());
    EXPECT_FALSE(c->IsDownEnabled());
    Select(c, {0});
    EXPECT_FALSE(c->IsUpEnabled());
    EXPECT_TRUE(c->IsDownEnabled());
    // A selection that holds the first and the last row is blocked both ways, though each row
    // alone could move one way.
    Select(c, {0, 4});
    EXPECT_FALSE(c->IsUpEnabled());
    EXPECT_FALSE(c->IsDownEnabled());
    Select(c, {2});
    EXPECT_TRUE(c->IsUpEnabled());
    EXPECT_TRUE(c->IsDownEnabled());
    // A click on a disabled button moves nothing.
    Select(c, {4});
    // Row 4 is the last one, so the down button is off when the click arrives.
    QTest::mouseClick(c, Qt::LeftButton, {}, Centre(c->Layout().down));
    EXPECT_EQ(Ids(c), (std::vector<int>{10, 11, 12, 13, 14}));
}

// The regions the control itself was painted in.
class PaintRegions : public QObject {
  public:
    // Installed on the control alone, so the paint events of its child list are not collected.
    explicit PaintRegions(QWidget* w) { w->installEventFilter(this); }
    // Hands over the region gathered so far and starts again from an empty one, so each call
    // covers the time since the last.
    QRegion Take() { return std::exchange(region_, QRegion()); }

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) region_ += static_cast<QPaintEvent*>(e)->region();
        // False lets the event go on to the control, which still paints itself.
        return false;
    }

  private:
    QRegion region_;
};

TEST_F(ChooserTest, OnlyAButtonWhoseStateChangedIsRepainted) {
    CQorChooserListCtrl* c = MakeChooser(5);
    Select(c, {2});
    PaintRegions regions(c);
    PaintWatch watch(c);
    // Takes the paints still due from showing and selecting; the Take after it drops their
    // regions, so that later checks see only the effect of their own selection.
    ASSERT_TRUE(watch.Painted());
    regions.Take();
    Select(c, {3});  // both stay enabled
    EXPECT_FALSE(watch.Painted());
    // From row 3 to row 0 the up button goes off while the down button stays on, so just one
    // rectangle may be painted.
    Select(c, {0});  // up disabled, down stays
    EXPECT_TRUE(watch.Painted());
    const QRegion painted = regions.Take();
    EXPECT_TRUE(painted.contains(ToQRect(c->Layout().up)));
    // Tested with intersects, because even a partial repaint of the down button would be too much.
    EXPECT_FALSE(painted.intersects(ToQRect(c->Layout().down)));
}

TEST_F(ChooserTest, PressesMoveTheSelectedRowsOnceEach) {
    CQorChooserListCtrl* c = MakeChooser(5);
    Select(c, {1, 2});
    // Held down: the block moves one step, keeping its order and selection.
    QTest::mousePress(c, Qt::LeftButton, {}, Centre(c->Layout().down));
    // Ids 11 and 12 go down one place as a block, and 13 comes to stand above them.
    EXPECT_EQ(Ids(c), (std::vector<int>{10, 13, 11, 12, 14}));
    EXPECT_EQ(Selected(c), (std::vector<int>{2, 3}));
    // Long enough to notice an auto-repeat, which this button must not have.
    QTest::qWait(300);  // no repeat while held
    EXPECT_EQ(Ids(c), (std::vector<int>{10, 13, 11, 12, 14}));
    QTest::mouseRelease(c, Qt::LeftButton, {}, Centre(c->Layout().down));
    EXPECT_TRUE(c->IsDownEnabled());

    // A double click (press, release, double click, release) is two steps.
    const QPoint up = Centre(c->Layout().up);
    QTest::mouseClick(c, Qt::LeftButton, {}, up);
    QTest::mouseDClick(c, Qt::LeftButton, {}, up);
    QTest::mouseRelease(c, Qt::LeftButton, {}, up);
    // The block starts at rows 2 and 3. The first step gives 10, 11, 12, 13, 14, the second 11,
    // 12, 10, 13, 14.
    EXPECT_EQ(Ids(c), (std::vector<int>{11, 12, 10, 13, 14}));
    EXPECT_EQ(Selected(c), (std::vector<int>{0, 1}));
    // The block has reached the top, and the button went off without a new selection being made.
    EXPECT_FALSE(c->IsUpEnabled());
}

TEST_F(ChooserTest, CheckColumnFlipsTheValueAndTellsTheParent) {
    CQorChooserListCtrl* c = MakeChooser(3);
    QSignalSpy toggled(c, &CQorChooserListCtrl::checkToggled);
    // The parent is told in two ways, by the signal and by a WM_USER message event to the host;
    // each is counted separately.
    zvtest::gui::EventCounter messages(host(), CMessageEvent::TypeOf(WM_USER));
    int value = -1;
    // Row 1 is odd and starts unticked, so the click must turn 0 into 1.
    ClickCheck(c, 1);
    // Null is accepted for the values that the caller does not want.
    ASSERT_TRUE(c->GetItem(1, nullptr, nullptr, &value));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_EQ(messages.Count(), 1);
    // A click on the text selects without flipping.
    const QRect r = c->List()->visualItemRect(c->List()->item(2));
    QTest::mouseClick(c->List()->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_TRUE(c->GetItem(2, nullptr, nullptr, &value));
    // Row 2 started ticked, so a 1 here means that the click left the value alone.
    EXPECT_EQ(value, 1);
    EXPECT_EQ(Selected(c), (std::vector<int>{2}));
    EXPECT_EQ(toggled.count(), 1);

    EXPECT_TRUE(c->SetItemValue(2, 0));
    ASSERT_TRUE(c->GetItem(2, nullptr, nullptr, &value));
    EXPECT_EQ(value, 0);
    // With three rows, 3 is the first row past the end. Rows outside the list are refused with
    // false, below zero as well.
    EXPECT_FALSE(c->SetItemValue(3, 1));
    EXPECT_FALSE(c->GetItem(-1, nullptr, nullptr, &value));
    // The check box is 12 pixels high, so a lower row could not hold it.
    EXPECT_GE(c->List()->ItemHeight(), 12);
}

TEST_F(ChooserTest, TheDialogsFrame) {
    CListViewCtrl* list = MakeColumns();
    CMLColumnsDialog d(list);
    EXPECT_EQ(d.windowTitle(), "Columns");
    // The mask leaves the window type alone and drops the hint flags, which may differ.
    EXPECT_EQ(d.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(d.isModal());
    // The expected size goes through the dialog's own conversion, so the test holds for other font
    // sizes too.
    EXPECT_EQ(d.size(), CMLColumnsDialog::DialogUnitsToPixels(169, 199));
    EXPECT_TRUE(d.ApplyButton()->isDefault());
    const QSize button = CMLColumnsDialog::DialogUnitsToPixels(50, 16);
    EXPECT_EQ(d.ApplyButton()->size(), button);
    // The conversion returns a size, so the position's x and y are read from its width and height.
    EXPECT_EQ(d.CancelButton()->geometry().topLeft(),
              QPoint(CMLColumnsDialog::DialogUnitsToPixels(112, 176).width(),
                     CMLColumnsDialog::DialogUnitsToPixels(112, 176).height()));
    const QRect chooser = d.Chooser()->geometry();
    EXPECT_EQ(chooser.left(), 10);
    // QRect::right() is the last column inside, so a margin of 10 means width - 11: at a width of
    // 300 the chooser ends at 289 and columns 290 to 299 are free.
    EXPECT_EQ(chooser.right(), d.width() - 11);
    // The + 1 turns the last row inside into the first one below, which leaves a gap of 10 pixels
    // above the buttons.
    EXPECT_EQ(chooser.bottom() + 1, d.CancelButton()->geometry().top() - 10);
    // No layout, or one shorter than asked: not shown.
    CColumnLayout two(2);
    // These calls return at once. A dialog that did open would block the test here, as nothing is
    // set up to close it.
    EXPECT_EQ(d.DoModal(nullptr, 0), QDialog::Rejected);
    EXPECT_EQ(d.DoModal(&two, 3), QDialog::Rejected);
}

TEST_F(ChooserTest, ApplyWithoutChangesTouchesNothing) {
    CListViewCtrl* list = MakeColumns();
    QSignalSpy moved(list->Header(), &QHeaderView::sectionMoved);
    QSignalSpy resized(list->Header(), &QHeaderView::sectionResized);

    CColumnLayout layout(4);
    ASSERT_TRUE(list->GetColumnState(layout, -1));
    CMLColumnsDialog d(list);
    const int result = WithDialog([](CMLColumnsDialog* dlg) { dlg->ApplyButton()->click(); },
                                  [&] { return d.DoModal(&layout, 4); });
    // The dialog's result says which button closed it, and Changed says whether anything differs.
    // ShowColumnsDialog below returns false for an accepted dialog without changes.
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_FALSE(d.Changed());

    EXPECT_FALSE(WithDialog([](CMLColumnsDialog* dlg) { dlg->ApplyButton()->click(); },
                            [&] { return list->ShowColumnsDialog(); }));
    // Even setting the same order or width again could send a signal, so none at all shows that
    // the header was left alone.
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(resized.count(), 0);
}

TEST_F(ChooserTest, UntickingHidesAColumnAndTickingRestoresIt) {
    CListViewCtrl* list = MakeColumns();
    // Builds an action that flips one row's check and applies. Used twice on the same row it first
    // unticks and then ticks, in spite of its name. The inner lambda copies row, because it is
    // called after the outer one has returned.
    auto untick = [this](int row) {
        return [this, row](CMLColumnsDialog* d) {
            ClickCheck(d->Chooser(), row);
            d->ApplyButton()->click();
        };
    };
    EXPECT_TRUE(WithDialog(untick(1), [&] { return list->ShowColumnsDialog(); }));
    EXPECT_FALSE(list->Header()->IsColumnShown(1));
    EXPECT_EQ(list->columnWidth(1), 0);
    CColumnLayout layout(4);
    ASSERT_TRUE(list->GetColumnState(layout));
    // The hidden column keeps its place and its title in the layout; only its visible field
    // changes.
    EXPECT_EQ(layout.items[1].visible, 0);
    EXPECT_EQ(layout.items[1].caption, "Price");

    EXPECT_TRUE(WithDialog(untick(1), [&] { return list->ShowColumnsDialog(); }));
    EXPECT_TRUE(list->Header()->IsColumnShown(1));
    // The width comes back as it was before hiding, 40 + 10 * 1, although the column's width was 0
    // in between.
    EXPECT_EQ(list->columnWidth(1), 50);

    // "Cancel" changes nothing.
    EXPECT_FALSE(WithDialog(
        [this](CMLColumnsDialog* d) {
            // The click changes the dialog's own list; the header is not touched until the changes
            // are applied.
            ClickCheck(d->Chooser(), 0);
            d->CancelButton()->click();
        },
        [&] { return list->ShowColumnsDialog(); }));
    EXPECT_TRUE(list->Header()->IsColumnShown(0));
}

TEST_F(ChooserTest, MovedRowsBecomeTheDisplayOrder) {
    CListViewCtrl* list = MakeColumns();
    EXPECT_TRUE(WithDialog(
        [](CMLColumnsDialog* d) {
            CQorChooserListCtrl* c = d->Chooser();
            Select(c, {0, 1});
            QTest::mouseClick(c, Qt::LeftButton, {}, Centre(c->Layout().down));
            // Two steps down: 0, 1, 2, 3 becomes 2, 0, 1, 3 and then 2, 3, 0, 1.
            QTest::mouseClick(c, Qt::LeftButton, {}, Centre(c->Layout().down));
            d->ApplyButton()->click();
        },
        [&] { return list->ShowColumnsDialog(); }));
    CColumnLayout layout(4);
    ASSERT_TRUE(list->GetColumnState(layout, 4));
    const std::vector<int> expected{2, 3, 0, 1};
    for (int j = 0; j < 4; ++j) {
        // The index is the display position and order holds the column shown there: items[0].order
        // is 2, which is "Volume".
        EXPECT_EQ(layout.items[static_cast<size_t>(j)].order, expected[static_cast<size_t>(j)]);
        EXPECT_EQ(layout.items[static_cast<size_t>(j)].visible, 1);
    }
    EXPECT_EQ(layout.items[0].caption, "Volume");
    EXPECT_EQ(list->Header()->GetOrderArray(), expected);
}

TEST_F(ChooserTest, ColumnStateSetAndRefused) {
    CListViewCtrl* list = MakeColumns();
    QSignalSpy moved(list->Header(), &QHeaderView::sectionMoved);
    CColumnLayout layout(5);
    // The count must fit both sides: five is too many for the four columns, and below three is too
    // many for a layout of two.
    EXPECT_FALSE(list->GetColumnState(layout, 5));  // more than the header has
    CColumnLayout shorter(2);
    EXPECT_FALSE(list->GetColumnState(shorter, 3));  // more than the layout holds

    layout.SetSize(5);
    // The first value is the column and the second its visibility: column 3 comes first, and
    // column 0 follows hidden.
    layout.items[0] = {3, 1, -1, ""};
    layout.items[1] = {0, 0, -1, ""};
    // The count is refused before anything is applied: column 0, which the layout would hide, is
    // still shown, and no section has moved.
    EXPECT_FALSE(list->SetColumnState(5, layout));
    EXPECT_TRUE(list->Header()->IsColumnShown(0));
    EXPECT_EQ(moved.count(), 0);

    // Down to four entries. The first two stay from above and the next two complete the order 3,
    // 0, 1, 2.
    layout.SetSize(4);
    layout.items[2] = {1, 1, -1, ""};
    layout.items[3] = {2, 1, -1, ""};
    EXPECT_TRUE(list->SetColumnOrderAndVisibility(layout));
    EXPECT_EQ(list->Header()->GetOrderArray(), (std::vector<int>{3, 0, 1, 2}));
    EXPECT_FALSE(list->Header()->IsColumnShown(0));

    // An order naming a column twice: the shown columns follow, the order not.
    layout.items[0] = {1, 1, -1, ""};
    layout.items[1] = {0, 1, -1, ""};
    // The order now reads 1, 0, 1, 2, with column 1 twice and column 3 missing. The result is
    // false, yet column 0 is shown again, so false does not mean that nothing was changed.
    EXPECT_FALSE(list->SetColumnOrderAndVisibility(layout));
    EXPECT_TRUE(list->Header()->IsColumnShown(0));
    EXPECT_EQ(list->Header()->GetOrderArray(), (std::vector<int>{3, 0, 1, 2}));

    // Titles are cut at 159 characters.
    list->InsertColumn(4, QString(200, QLatin1Char('T')));
    CColumnLayout five(5);
    ASSERT_TRUE(list->GetColumnState(five));
    int found = 0;
    // The new column's display position is not assumed; it is looked up by its index 4, and found
    // makes sure that it is there exactly once.
    for (int j = 0; j < 5; ++j)
        if (five.items[static_cast<size_t>(j)].order == 4) {
            EXPECT_EQ(five.items[static_cast<size_t>(j)].caption, std::string(159, 'T'));
            ++found;
        }
    EXPECT_EQ(found, 1);
}

TEST_F(ChooserTest, PaintsFrameButtonsChecksAndSelection) {
    CQorChooserListCtrl* c = MakeChooser(3);  // rows 0 and 2 ticked
    // The focus must be settled before painting, because the selection's colour depends on it. It
    // ends up on the inner list.
    Focus(c);
    EXPECT_TRUE(c->List()->hasFocus());
    Select(c, {0});
    const ChooserLayout& l = c->Layout();
    const QRect row0 = c->List()->visualItemRect(c->List()->item(0));
    const QRect row1 = c->List()->visualItemRect(c->List()->item(1));
    const int h = c->List()->ItemHeight();
    // The list's viewport lies at the list frame's inside.
    auto at = [&](const QRect& row, int x, int y) {
        // Row rectangles are in viewport coordinates, while the image shows the whole control, so
        // the list's own offset is added.
        return QPoint(l.list.left + row.left() + x, l.list.top + row.top() + y);
    };
    // The free space around a 12-pixel box, used across and down: a row of 18 gives (18 - 12) / 2
    // = 3.
    const int box = (h - 12) / 2;
    auto check = [&](const QImage& image) {
        const QPoint px_frame = at(row0, box, box);
        // The first + 1 steps over the box's frame; column 1, row 5 inside it is part of the tick.
        // Row 1 is unticked and shows the window colour at the same place.
        const QPoint tick0 = at(row0, box + 1 + 1, box + 1 + 5);
        const QPoint tick1 = at(row1, box + 1 + 1, box + 1 + 5);
        EXPECT_EQ(Pixel(image, px_frame.x(), px_frame.y()), SysColor(COLOR_BTNFACE));
        EXPECT_EQ(Pixel(image, tick0.x(), tick0.y()), SysColor(COLOR_BTNTEXT));
        EXPECT_EQ(Pixel(image, tick1.x(), tick1.y()), SysColor(COLOR_WINDOW));
    };

    QImage image = c->grab().toImage();
    check(image);
    EXPECT_EQ(Pixel(image, l.frame.left, 60), SysColor(COLOR_BTNSHADOW));
    // Up disabled (row 0 selected): dark edges, a grey triangle.
    EXPECT_EQ(Pixel(image, l.up.left + 1, l.up.top), kDisabled);
    EXPECT_EQ(Pixel(image, l.up.right - 1, l.up.top + 1), kDisabled);
    // Point 1 gives the middle column and point 0 the base row; one row up from there is inside
    // the triangle. For the down triangle it is one row down.
    const Point up_mid{l.up_triangle[1].x, l.up_triangle[0].y - 1};
    EXPECT_EQ(Pixel(image, up_mid.x, up_mid.y), SysColor(COLOR_GRAYTEXT));
    // Down enabled: light top-left, dark bottom-right, a black triangle.
    EXPECT_EQ(Pixel(image, l.down.left + 1, l.down.top), kLight);
    // The samples lie one pixel off the corners, where two edges meet and either colour could win.
    EXPECT_EQ(Pixel(image, l.down.left, l.down.top + 1), kLight);
    EXPECT_EQ(Pixel(image, l.down.right - 1, l.down.top + 1), kDisabled);
    EXPECT_EQ(Pixel(image, l.down.left + 1, l.down.bottom - 1), kDisabled);
    EXPECT_EQ(Pixel(image, l.down.left + 2, l.down.top + 2), kFace);
    const Point down_mid{l.down_triangle[1].x, l.down_triangle[0].y + 1};
    EXPECT_EQ(Pixel(image, down_mid.x, down_mid.y), SysColor(COLOR_WINDOWTEXT));
    // The selection in the caption colour while focused; below the rows the
    // window colour.
    const QPoint sel = at(row0, row0.width() - 3, row0.height() / 2);
    // Three pixels from the right end is well past the short caption, so the sample hits the plain
    // selection colour.
    EXPECT_EQ(Pixel(image, sel.x(), sel.y()), SysColor(COLOR_ACTIVECAPTION));
    EXPECT_EQ(Pixel(image, l.list.left + 50, l.list.bottom - 3), SysColor(COLOR_WINDOW));

    // Pressed: the pressed face and edges.
    QTest::mousePress(c, Qt::LeftButton, {}, Centre(l.down));
    image = c->grab().toImage();
    // The press has already moved the selected row down. The button is still held, so it is
    // painted with the pressed edges and face.
    EXPECT_EQ(Pixel(image, l.down.left + 1, l.down.top), kShadow);
    EXPECT_EQ(Pixel(image, l.down.right - 1, l.down.top + 1), kPressed);
    EXPECT_EQ(Pixel(image, l.down.left + 2, l.down.top + 2), kHotFace);
    QTest::mouseRelease(c, Qt::LeftButton, {}, Centre(l.down));

    FocusAway();
    image = c->grab().toImage();
    const QRect moved = c->List()->visualItemRect(c->List()->item(1));  // row 0 moved down
    const QPoint away = at(moved, moved.width() - 3, moved.height() / 2);
    // Without the focus the selection stays visible, but in the face colour.
    EXPECT_EQ(Pixel(image, away.x(), away.y()), SysColor(COLOR_BTNFACE));
}

TEST_F(ChooserTest, NewPropertySetsTakeTheSystemsMenuFont) {
    UseSystemPropertyDefaults();
    const CQorProperties p;
    // The source is shared by all property sets made later, so it is taken away again once p has
    // been built and keeps its values.
    SetPropertyDefaultsSource(nullptr);
    EXPECT_EQ(p.font.FaceName(), MenuFont().family().toStdString());
    EXPECT_EQ(p.clrGridZebraText, SysColor(COLOR_BTNTEXT));
    EXPECT_EQ(p.gridStyle, 4);
}

}  // namespace
}  // namespace QorControls::test
