// The report list's columns and rows: column tables, hiding and showing,
// auto-sizing (also by a divider's double click), column layouts, the rows
// of the dialogs and the colour setters.
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QToolTip>
#include <stdexcept>

#include "base/column_layout.h"
#include "base/language_modules.h"
#include "controls/flat_header_ctrl.h"
#include "controls/list_models.h"
#include "list_fixture.h"

namespace QorControls::test {
namespace {

// Drives a list control through its public calls and reads the results back from the control, its
// model and its header. Each test builds its own list with MakeList and adds the columns before
// any rows. Expected widths are measured with the list's own font, so they don't depend on which
// font is installed. Steps within a test build on the state left by earlier ones, so their order
// matters. ColumnText collects one row across all columns, so that a row is compared as a whole.
QStringList ColumnText(CListViewCtrl* list, int row) {
    QStringList texts;
    for (int column = 0; column < list->GetColumnCount(); ++column)
        texts << list->GetItemText(row, column);
    return texts;
}

TEST_F(ListTest, ColumnsFromAColumnTable) {
    char a[] = "Price", b[] = "Time", tip[] = "When", end[] = "never read";
    // The count passed below is 3, yet only two columns result: the third entry's id of 0 stops
    // the reading before its title is used.
    const ListColumnDef table[] = {
        {a, LVCFMT_RIGHT, 101, LIST_TYPE_REAL, nullptr, 0},
        {b, LVCFMT_CENTER, 102, LIST_TYPE_TIME, tip, 103},
        {end, 0, 0, 0, nullptr, 0},
    };
    CListViewCtrl* list = MakeList();
    list->InsertColumns(table, 3);  // the table ends at its entry with id 0
    ASSERT_EQ(list->GetColumnCount(), 2);
    EXPECT_EQ(list->GetColumnTitle(1), "Time");
    EXPECT_EQ(list->ListModel()->ColumnFormat(0), LVCFMT_RIGHT);
    EXPECT_EQ(list->Header()->GetColumnType(0), LIST_TYPE_REAL);
    EXPECT_EQ(list->Header()->GetColumnType(1), LIST_TYPE_TIME);
    EXPECT_EQ(list->Header()->GetColumnTip(0), "");
    EXPECT_EQ(list->Header()->GetColumnTip(1), "When");
    // The tip shows while the process-wide switch is on.
    list->setColumnWidth(0, 80);
    list->setColumnWidth(1, 80);
    CFlatHeaderCtrl* header = list->Header();
    // Both columns are 80 wide, so 40 past the start of section 1 is its middle, well away from
    // either divider.
    const QPoint at(header->sectionViewportPosition(1) + 40, header->height() / 2);
    // The help event is sent directly rather than waited for by hovering. sendEvent returns after
    // the event is handled, so the tip can be read at once; no visible tip reads as an empty
    // string.
    const auto ask_tip = [&] {
        QHelpEvent help(QEvent::ToolTip, at, header->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(header->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(ask_tip(), "");
    CListViewCtrl::EnableHeaderToolTips(true);
    EXPECT_EQ(ask_tip(), "When");
    QToolTip::hideText();
    // The switch outlives this list, so it is put back to off; left on, it would carry over into
    // later tests of the same process.
    CListViewCtrl::EnableHeaderToolTips(false);
    list->ResetHeaderItemFlags();
    EXPECT_EQ(list->Header()->GetItemFlags(1), 2);
    // The per-column values follow a column inserted before them.
    list->InsertColumn(0, "Id");
    EXPECT_EQ(list->Header()->GetColumnTip(2), "When");
    EXPECT_EQ(list->Header()->GetColumnType(0), 1);
}

TEST_F(ListTest, HiddenColumnsKeepTheirWidth) {
    CListViewCtrl* list = MakeList();
    AddColumns(list, {"A", "Bee"}, 80);
    EXPECT_TRUE(list->ShowColumn(0, false));
    EXPECT_EQ(list->columnWidth(0), 0);
    EXPECT_FALSE(list->Header()->IsColumnShown(0));
    EXPECT_TRUE(list->ShowColumn(0, true));
    EXPECT_EQ(list->columnWidth(0), 80);
    EXPECT_TRUE(list->Header()->IsColumnShown(0));
    // A column hidden at width 0 comes back at its title's width.
    list->setColumnWidth(1, 0);
    list->ShowColumn(1, false);
    list->ShowColumn(1, true);
    // The bare title width is expected here, without the 10 pixels that auto-sizing adds.
    EXPECT_EQ(list->columnWidth(1), QFontMetrics(list->font()).horizontalAdvance("Bee"));
    // Only columns 0 and 1 exist, so index 2 is refused with false.
    EXPECT_FALSE(list->ShowColumn(2, false));
}

TEST_F(ListTest, AutoSizingFillsTheListWithTheLastColumn) {
    CListViewCtrl* list = MakeList();
    AddColumns(list, {"A", "B", "C"});
    // The longest text of column 0 is in row 0 and that of column 1 in row 1, so measuring just
    // one row would fail a check below.
    AddRows(list, {{"a long first text", "b", "c"}, {"x", "a longer second text", "y"}});
    const QFontMetrics fm(list->font());
    list->AutoSizeColumns(false);
    EXPECT_EQ(list->columnWidth(0), fm.horizontalAdvance("a long first text") + 10);
    EXPECT_EQ(list->columnWidth(1), fm.horizontalAdvance("a longer second text") + 10);
    EXPECT_EQ(list->columnWidth(0) + list->columnWidth(1) + list->columnWidth(2),
              list->viewport()->width() - 2);

    // A divider's double click sizes that column to the visible rows.
    list->setColumnWidth(0, 30);
    CFlatHeaderCtrl* header = list->Header();
    // The last pixel of section 0, at 30 - 1 = 29 when unscrolled, lies close enough to the edge
    // to count as its divider.
    const QPoint divider(header->sectionViewportPosition(0) + header->sectionSize(0) - 1,
                         header->height() / 2);
    zvtest::gui::DoubleClick(header->viewport(), divider);
    EXPECT_EQ(list->columnWidth(0), fm.horizontalAdvance("a long first text") + 10);
}

TEST_F(ListTest, ColumnLayoutsGiveWidthsOrAutoSize) {
    CListViewCtrl* list = MakeList();
    AddColumns(list, {"A", "B", "C"}, 33);
    AddRows(list, {{"first", "second", "third"}});
    const QFontMetrics fm(list->font());
    const int auto_a = fm.horizontalAdvance("first") + 10;

    CColumnLayout layout(3);
    for (int i = 0; i < 3; ++i) layout.items[static_cast<size_t>(i)].width = 100 + i;
    list->ApplyColumnLayout(layout, false);  // never applied: auto-sized
    EXPECT_EQ(layout.applied, 1);
    EXPECT_EQ(list->columnWidth(0), auto_a);

    // One width of each kind: 0 collapses the column but leaves it marked as shown, 120 is taken
    // as it is, and -1 keeps the current width, which is why column 2 is first set to 44.
    layout.items[0].width = 0;
    layout.items[1].width = 120;
    layout.items[2].width = -1;
    list->setColumnWidth(2, 44);
    list->ApplyColumnLayout(layout, false);
    EXPECT_EQ(list->columnWidth(0), 0);
    EXPECT_TRUE(list->Header()->IsColumnShown(0));
    EXPECT_EQ(list->columnWidth(1), 120);
    EXPECT_EQ(list->columnWidth(2), 44);

    // The widths become -2, -1 and 0. The layout already counts as applied, so auto-sizing here
    // comes from the widths alone.
    for (int i = 0; i < 3; ++i) layout.items[static_cast<size_t>(i)].width = i - 2;
    list->ApplyColumnLayout(layout, false);  // no width above 0: auto-sized
    EXPECT_EQ(list->columnWidth(0), auto_a);
}

TEST_F(ListTest, TheDialogsRowOperations) {
    CListViewCtrl* list = MakeList();
    AddColumns(list, {"A", "B", "C", "D"});
    // The first text is never shown, so four columns need five texts and three need four. One too
    // few throws, and the count check confirms that no row is left behind.
    EXPECT_THROW(list->SetRowTexts4(0, {"", "a", "b", "c"}), std::invalid_argument);
    EXPECT_THROW(list->AppendRowTexts3(0, {"", "a", "b"}), std::invalid_argument);
    EXPECT_EQ(list->GetItemCount(), 0);

    list->SetRowTexts4(0, {"unseen", "a", "b", "c", "d"});
    // Appending at 0 puts the new row in front, so the row of a, b, c, d moves to index 1; the
    // fourth column, given no text, stays empty.
    list->AppendRowTexts3(0, {"unseen", "x", "y", "z"});
    list->SetItemData(1, 77);
    list->SetRowTexts4(1, {"", "a2", "b2", "c2", "d2"});  // row 1 exists: rewritten
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(ColumnText(list, 0), QStringList({"x", "y", "z", ""}));
    EXPECT_EQ(ColumnText(list, 1), QStringList({"a2", "b2", "c2", "d2"}));
    // The value 77 was set before the rewrite, so this shows that rewriting replaces the texts and
    // keeps the row's data.
    EXPECT_EQ(list->GetItemData(1), 77u);
    EXPECT_EQ(list->GetItemImage(1), 0);
    list->AutoSizeThreeColumns();
    const QFontMetrics fm(list->font());
    EXPECT_EQ(list->columnWidth(1), fm.horizontalAdvance("b2") + 10);
    // The fourth column is outside the three that are sized and keeps the 60 pixels AddColumns
    // gave it.
    EXPECT_EQ(list->columnWidth(3), 60);
    list->DeleteAllRows();
    EXPECT_EQ(list->GetItemCount(), 0);
}

TEST_F(ListTest, ColourSettersAnswerTheOldValueAndRepaintOnChange) {
    CListViewCtrl* list = MakeList();
    AddColumns(list, {"A"});
    PaintWatch watch(list->viewport());
    // Settled: the list's own layout done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.Painted(); }, 10000));
    // Setting the colour already in use answers that same colour and causes no repaint.
    EXPECT_EQ(list->SetZebraColor(0xFFF0F0), 0xFFF0F0u);
    EXPECT_FALSE(watch.Painted());
    EXPECT_EQ(list->SetZebraColor(RGB(1, 2, 3)), 0xFFF0F0u);
    EXPECT_TRUE(watch.Painted());
    EXPECT_EQ(list->SetGridColor(RGB(9, 9, 9)), kFace);  // grid lines off: no repaint
    EXPECT_FALSE(watch.Painted());
    EXPECT_EQ(list->SetGridStyle(LIST_GRID_HORZ), 0);
    EXPECT_TRUE(watch.Painted());
    // The old value answered is RGB(9, 9, 9), so the colour set while the lines were off was
    // stored; with horizontal lines now on, a change repaints.
    EXPECT_EQ(list->SetGridColor(RGB(8, 8, 8)), RGB(9, 9, 9));
    EXPECT_TRUE(watch.Painted());
    EXPECT_FALSE(list->SetExtendGrid(true));
    EXPECT_TRUE(watch.Painted());
}

}  // namespace
}  // namespace QorControls::test
