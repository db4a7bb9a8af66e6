// The report list's behaviour: sorting by real header clicks, the clipboard
// on Ctrl+C and Ctrl+Insert, and owner data (count changes, refreshes that
// read only the visible rows).
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <algorithm>

#include "controls/flat_header_ctrl.h"
#include "list_fixture.h"

namespace QorControls::test {
namespace {

// Drives the report list with real clicks and keys and checks the outcome through its texts, its
// model's signals and the reads its owner receives. Lists with rows of their own sort themselves
// on a header click, while owner data lists pass the request on and keep their rows in place. The
// refresh tests rest on counting: the owner logs the row of each cell it is asked for, so clearing
// that log before a call shows how many cells the call compared and painted. Pending paintings
// have to be flushed before the log is cleared, or their reads would be counted too.
void ClickHeader(CListViewCtrl* list, int column) {
    CFlatHeaderCtrl* header = list->Header();
    // The position is the one on screen, after moved sections and scrolling. The middle of the
    // section keeps the click off the edges, where a press would start a resize.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    // The header is a scroll area, so its mouse events arrive at the viewport.
    zvtest::gui::Click(header->viewport(), at);
}

QStringList ColumnTexts(CListViewCtrl* list, int column) {
    QStringList texts;
    for (int row = 0; row < list->GetItemCount(); ++row) texts << list->GetItemText(row, column);
    return texts;
}

TEST_F(ListTest, HeaderClicksSortTheRowsByTheColumnType) {
    CListViewCtrl* list = MakeList();
    AddColumns(list, {"N", "T"});
    // As text "100" would come before "9"; the integer type gives 9, 9, 10, 100.
    list->Header()->SetColumnType(0, LIST_TYPE_INTEGER);
    AddRows(list, {{"10", "b"}, {"9", "a"}, {"100", "c"}, {"9", "d"}});
    // Selects the row "9", "a", which the first sort moves from row 1 to row 0.
    list->selectionModel()->select(list->model()->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    CFlatHeaderCtrl* header = list->Header();

    ClickHeader(list, 0);
    EXPECT_EQ(ColumnTexts(list, 1),
              QStringList({"a", "d", "b", "c"}));  // equal 9s keep their order
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // The selection follows its row.
    EXPECT_TRUE(list->selectionModel()->isRowSelected(0, QModelIndex()));

    ClickHeader(list, 0);
    // Descending is not the ascending order reversed: the two equal 9s still stand as "a" before
    // "d".
    EXPECT_EQ(ColumnTexts(list, 1), QStringList({"c", "b", "a", "d"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    ClickHeader(list, 1);  // another column: still descending
    EXPECT_EQ(ColumnTexts(list, 1), QStringList({"d", "c", "b", "a"}));
    EXPECT_EQ(list->GetSortColumn(), 1);
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // With bit 0x8000 a click neither sorts nor moves the arrow.
    list->SetGridStyle(LIST_STYLE_NO_SORT);
    ClickHeader(list, 0);
    EXPECT_EQ(ColumnTexts(list, 1), QStringList({"d", "c", "b", "a"}));
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // The same bit stops a sort asked for from code, which then returns 0.
    EXPECT_EQ(list->Sort(), 0);
}

TEST_F(ListTest, AnOwnerDataListOnlyAsksItsOwnerToSort) {
    TableOwner owner(3);
    CListViewCtrl* list = MakeList(&owner);
    AddColumns(list, {"N", "T"});
    list->SetItemCount(3);
    QSignalSpy requests(list, &CListViewCtrl::sortRequested);
    QSignalSpy layout(list->model(), &QAbstractItemModel::layoutChanged);
    ClickHeader(list, 1);
    ClickHeader(list, 1);
    ASSERT_EQ(requests.count(), 2);
    // The arguments are the column and whether the order is ascending. The first click asks for
    // ascending, the second on the same column for descending.
    EXPECT_EQ(requests[0], (QList<QVariant>{1, true}));
    EXPECT_EQ(requests[1], (QList<QVariant>{1, false}));
    // The list must not reorder anything itself: row 0 still shows the owner's row 0, and only the
    // arrow in the header moves.
    EXPECT_EQ(layout.count(), 0);
    EXPECT_EQ(list->GetItemText(0, 1), "0:1");
    EXPECT_EQ(list->Header()->sortIndicatorSection(), 1);

    list->SetGridStyle(LIST_STYLE_NO_SORT);
    ClickHeader(list, 0);
    EXPECT_EQ(requests.count(), 2);
}

// The clipboard is filled with a marker first. Both shortcuts are expected to give the same text,
// so without it a key that copied nothing would pass on what the previous one had left.
QString CopiedText(CListViewCtrl* list, Qt::Key key) {
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    zvtest::gui::KeyClick(list, key, Qt::ControlModifier);
    return QGuiApplication::clipboard()->text();
}

TEST_F(ListTest, CtrlCCopiesTheShownColumnsInDisplayOrder) {
    struct Case {
        const char* name;
        bool rows;
        int hide;   // a column to hide, or -1
        bool move;  // T moved before N
        // A line of captions, then one line for each row, with tabs between the cells and no line
        // break at the end.
        QString text;
    };
    const Case cases[] = {
        {"the table", true, -1, false, "N\tT\n1\tx\n2\ty"},
        {"an empty list", false, -1, false, "N\tT"},
        {"a column not shown", true, 1, false, "N\n1\n2"},
        {"a moved column", true, -1, true, "T\tN\nx\t1\ny\t2"},
        {"the first column not shown", true, 0, false, "T\nx\ny"},
        {"the first shown column moved", true, 0, true, "T\nx\ny"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CListViewCtrl* list = MakeList();
        AddColumns(list, {"N", "T"});
        if (c.rows) AddRows(list, {{"1", "x"}, {"2", "y"}});
        if (c.hide >= 0) list->ShowColumn(c.hide, false);
        // moveSection takes positions on screen, so this puts the second section in front of the
        // first.
        if (c.move) list->Header()->moveSection(1, 0);
        Focus(list);
        EXPECT_EQ(CopiedText(list, Qt::Key_C), c.text);
        EXPECT_EQ(CopiedText(list, Qt::Key_Insert), c.text);
        // Each case starts with a fresh list, so no hidden or moved column carries over into the
        // next.
        delete list;
    }
}

TEST_F(ListTest, CopyReadsOwnerDataThroughTheOwner) {
    TableOwner owner(2, {{"1", "x"}, {"2", "y"}});
    CListViewCtrl* list = MakeList(&owner);
    AddColumns(list, {"N", "T"});
    // The row count is not set here: Refresh takes it from the owner.
    list->Refresh();
    Focus(list);
    EXPECT_EQ(CopiedText(list, Qt::Key_C), "N\tT\n1\tx\n2\ty");
}

TEST_F(ListTest, TheSameCountTwiceChangesNothing) {
    TableOwner owner(5);
    CListViewCtrl* list = MakeList(&owner);
    AddColumns(list, {"N", "T"});
    EXPECT_TRUE(list->SetItemCount(5));
    QAbstractItemModel* model = list->model();
    // Together these five signals cover rows added, removed, replaced, changed or reordered, so a
    // sum of zero means that the model announced none of these.
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy layout(model, &QAbstractItemModel::layoutChanged);
    EXPECT_FALSE(list->SetItemCount(5));
    EXPECT_EQ(inserted.count() + removed.count() + reset.count() + changed.count() + layout.count(),
              0);
    EXPECT_TRUE(list->SetItemCount(8));
    ASSERT_EQ(inserted.count(), 1);
    // The signal carries the first and last new row: going from 5 to 8 adds rows 5 to 7. Going
    // down to 2 afterwards removes rows 2 to 7.
    EXPECT_EQ(inserted[0][1].toInt(), 5);
    EXPECT_EQ(inserted[0][2].toInt(), 7);
    EXPECT_TRUE(list->SetItemCount(2));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 2);
    EXPECT_EQ(removed[0][2].toInt(), 7);

    // Rows replaced: every row new, the columns as they were.
    list->Header()->moveSection(1, 0);
    list->ShowColumn(0, false);
    list->ResetItemCount(4);
    EXPECT_EQ(list->GetItemCount(), 4);
    EXPECT_EQ(list->Header()->GetOrderArray(), (std::vector<int>{1, 0}));
    EXPECT_FALSE(list->Header()->IsColumnShown(0));
    // The rows are replaced without a model reset, to which a header view would respond by setting
    // up its sections anew.
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(ListTest, RefreshReadsOnlyTheVisibleRows) {
    TableOwner owner(1000);
    CListViewCtrl* list = MakeList(&owner);
    AddColumns(list, {"A", "B", "C"});
    list->Refresh();
    EXPECT_EQ(list->GetItemCount(), 1000);
    // Row 500 at the top once the list has laid its rows out.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Repeated until it takes effect, because the position cannot be reached before the
            // rows are laid out.
            list->scrollTo(list->model()->index(500, 0), QAbstractItemView::PositionAtTop);
            return list->GetTopIndex() == 500;
        },
        10000));
    // Paints at once, so that reads caused by the scrolling are over before the log is cleared.
    list->repaint();
    const int top = list->GetTopIndex();
    // Taken at the last pixel of the viewport, so a row only partly visible at the bottom counts
    // as visible.
    const int bottom = list->rowAt(list->viewport()->height() - 1);
    ASSERT_EQ(top, 500);
    ASSERT_GT(bottom, top);

    owner.Asked().clear();
    owner.SetRows(1005);
    list->Refresh();
    EXPECT_EQ(list->GetItemCount(), 1005);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !owner.Asked().empty(); }, 10000));
    const auto [low, high] = std::minmax_element(owner.Asked().begin(), owner.Asked().end());
    EXPECT_EQ(*low, top);
    EXPECT_EQ(*high, bottom);
    // Every visible cell once.
    EXPECT_EQ(owner.Asked().size(), static_cast<size_t>((bottom - top + 1) * 3));
}

TEST_F(ListTest, UpdateChangedRowsRepaintsOnlyTheRowsWhoseTextsChanged) {
    TableOwner owner(50);
    CListViewCtrl* list = MakeList(&owner);
    AddColumns(list, {"A", "B", "C"});
    list->Refresh();
    // Counts the cells read from one row since the log was last cleared.
    const auto asked = [&](int row) {
        return std::count(owner.Asked().begin(), owner.Asked().end(), row);
    };
    // The first call repaints every visible row: none was kept yet.
    list->repaint();
    owner.Asked().clear();
    list->UpdateChangedRows();
    // Three reads to compare the row and three to paint it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked(0) == 3 + 3; }, 10000));
    const int bottom = list->rowAt(list->viewport()->height() - 1);
    ASSERT_GT(bottom, 3);

    // Row 2 changes in its first column: read once to compare, then painted
    // (3 cells); every other row is only compared.
    owner.Asked().clear();
    owner.SetText(2, 0, "new");
    list->UpdateChangedRows();
    // The comparison stops at the first cell that differs. Here that is column 0, so one read is
    // enough before the three for painting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked(2) == 1 + 3; }, 10000));
    for (int row = 0; row <= bottom; ++row)
        if (row != 2) EXPECT_EQ(asked(row), 3) << "row " << row;

    // What was painted is what the owner has: the next call repaints nothing
    // but a row changed again.
    owner.Asked().clear();
    owner.SetText(bottom, 2, "last");
    list->UpdateChangedRows();
    // The change is in the last column, so all three cells are read before the difference shows,
    // and then three more to paint.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked(bottom) == 3 + 3; }, 10000));
    // Row 2 is among these rows: its new text was kept when it was painted, so it now compares as
    // equal.
    for (int row = 0; row < bottom; ++row) EXPECT_EQ(asked(row), 3) << "row " << row;
}

// With a cell colour hook a row whose colours changed is repainted though
// its texts did not.
TEST_F(ListTest, UpdateChangedRowsRepaintsARowWhoseHookColoursChanged) {
    TableOwner owner(20);
    CListViewCtrl* list = MakeList(&owner);
    AddColumns(list, {"A", "B"});
    list->Refresh();
    COLORREF back = RGB(0, 0, 255);
    // The hook refers to the variable and does not copy it, so assigning another colour below
    // changes the cell without setting the hook again. It colours only row 3, column 1 and leaves
    // the other cells alone by returning false.
    list->SetCellColorHook([&](int row, int column, COLORREF& text, COLORREF& b) {
        if (row != 3 || column != 1) return false;
        text = 0;
        b = back;
        return true;
    });
    const auto asked = [&](int row) {
        return std::count(owner.Asked().begin(), owner.Asked().end(), row);
    };
    list->repaint();
    owner.Asked().clear();
    list->UpdateChangedRows();  // nothing kept yet: every row painted
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked(0) == 2 + 2; }, 10000));
    owner.Asked().clear();
    list->UpdateChangedRows();  // nothing changed: only compared
    // Gives a repaint that was queued by mistake the chance to run and show up in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(asked(3), 2);
    back = RGB(0, 255, 0);
    owner.Asked().clear();
    list->UpdateChangedRows();
    // The texts are equal, so both cells are read for the comparison; the two further reads come
    // from the painting that the new colour causes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked(3) == 2 + 2; }, 10000));
    EXPECT_EQ(asked(4), 2);
    EXPECT_EQ(CellPixel(Shot(list), list, 3, 1), RGB(0, 255, 0));
}

}  // namespace
}  // namespace QorControls::test
