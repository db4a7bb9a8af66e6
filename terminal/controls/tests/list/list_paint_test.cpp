// The report list's pixels under the Windows default colours: zebra by row
// and by shown column, the selection by focus, a right-aligned first
// column, grid lines, the empty part below the rows and an owner-data
// row's picture, and a cell's own colours from the hook.
#include <QHeaderView>

#include "controls/flat_header_ctrl.h"
#include "list_fixture.h"

namespace QorControls::test {
namespace {

constexpr COLORREF kZebra = RGB(240, 240, 255);  // the default zebra colour 0xFFF0F0
constexpr COLORREF kRed = RGB(255, 0, 0);

TEST_F(ListTest, RowZebraPaintsOddRows) {
    CListViewCtrl* list = MakeList();
    AddColumns(list, {"A", "B"});
    AddRows(list, {{}, {}, {}, {}});
    FocusAway();
    list->SetGridStyle(LIST_ZEBRA_ROWS);
    const QImage image = Shot(list);
    for (int column : {0, 1}) {
        EXPECT_EQ(CellPixel(image, list, 0, column), kWindow);
        EXPECT_EQ(CellPixel(image, list, 1, column), kZebra);
        EXPECT_EQ(CellPixel(image, list, 2, column), kWindow);
        EXPECT_EQ(CellPixel(image, list, 3, column), kZebra);
    }
}

TEST_F(ListTest, ColumnZebraCountsShownColumnsAfterAHideAndAMove) {
    CListViewCtrl* list = MakeList();
    AddColumns(list, {"A", "B", "C", "D"});
    AddRows(list, {{}, {}});
    FocusAway();
    list->SetGridStyle(LIST_ZEBRA_COLUMNS);
    QImage image = Shot(list);  // A B C D: B and D striped
    EXPECT_EQ(CellPixel(image, list, 0, 0), kWindow);
    EXPECT_EQ(CellPixel(image, list, 0, 1), kZebra);
    EXPECT_EQ(CellPixel(image, list, 1, 3), kZebra);

    // B hidden: A C D, so C is striped.
    ASSERT_TRUE(list->ShowColumn(1, false));
    image = Shot(list);
    EXPECT_EQ(CellPixel(image, list, 0, 2), kZebra);
    EXPECT_EQ(CellPixel(image, list, 0, 3), kWindow);
    // D moved to the front: D A C, so only A is striped.
    list->Header()->moveSection(3, 0);
    image = Shot(list);
    EXPECT_EQ(CellPixel(image, list, 0, 3), kWindow);
    EXPECT_EQ(CellPixel(image, list, 0, 0), kZebra);
    EXPECT_EQ(CellPixel(image, list, 1, 0), kZebra);
    EXPECT_EQ(CellPixel(image, list, 0, 2), kWindow);
}

TEST_F(ListTest, ASelectedRowByFocusAndShowSelectionAlways) {
    CListViewCtrl* list = MakeList();
    AddColumns(list, {"A", "B"});
    AddRows(list, {{}, {}, {}});
    list->selectionModel()->select(list->model()->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    FocusAway();
    EXPECT_EQ(CellPixel(Shot(list), list, 1, 1), kWindow);  // drawn like any row
    list->SetShowSelectionAlways(true);
    EXPECT_EQ(CellPixel(Shot(list), list, 1, 1), kFace);
    EXPECT_EQ(CellPixel(Shot(list), list, 2, 1), kWindow);
    Focus(list);
    const QImage image = Shot(list);
    EXPECT_EQ(CellPixel(image, list, 1, 0), kAccent);
    EXPECT_EQ(CellPixel(image, list, 1, 1), kAccent);
    // The current row is the focus row while the list has the focus.
    list->setCurrentIndex(list->model()->index(2, 0));
    list->selectionModel()->clearSelection();
    EXPECT_EQ(CellPixel(Shot(list), list, 2, 1), kAccent);
    EXPECT_EQ(CellPixel(Shot(list), list, 1, 1), kWindow);
    FocusAway();
    EXPECT_EQ(CellPixel(Shot(list), list, 2, 1), kWindow);
}

// The dark pixels of a cell's text: the leftmost and rightmost columns.
std::pair<int, int> InkSpan(const QImage& image, const QRect& cell) {
    int first = -1;
    int last = -1;
    for (int x = cell.left(); x <= cell.right(); ++x)
        for (int y = cell.top() + 1; y < cell.bottom(); ++y)
            if (image.pixelColor(x, y).lightness() < 128) {
                if (first < 0) first = x;
                last = x;
            }
    return {first, last};
}

TEST_F(ListTest, AFirstColumnKeepsItsRightAlignment) {
    CListViewCtrl* list = MakeList();
    list->InsertColumn(0, "N", LVCFMT_RIGHT, 120);
    list->InsertColumn(1, "T", LVCFMT_LEFT, 120);
    AddRows(list, {{"8", "x"}});
    // Rebuilt as owners do it: a dummy first column, the real one deleted
    // and inserted again behind it, the dummy deleted.
    list->InsertDummyColumn();
    ASSERT_TRUE(list->DeleteFirstColumn());
    FocusAway();
    const QImage image = Shot(list);
    const QRect n = Cell(list, 0, 0);
    const auto [first, last] = InkSpan(image, n);
    ASSERT_GE(first, 0);
    EXPECT_GT(first, n.center().x());
    EXPECT_LE(last, n.right() - 3);
    EXPECT_GE(last, n.right() - 6);
    const QRect t = Cell(list, 0, 1);
    const auto [t_first, t_last] = InkSpan(image, t);
    EXPECT_GE(t_first, t.left() + 3);
    EXPECT_LT(t_last, t.center().x());
}

TEST_F(ListTest, GridLinesAtTheBottomAndLeftOfEveryCell) {
    CListViewCtrl* list = MakeList();
    AddColumns(list, {"A", "B"});
    AddRows(list, {{}, {}, {}});
    FocusAway();
    list->SetGridStyle(LIST_GRID_HORZ | LIST_GRID_VERT);
    list->SetGridColor(kRed);
    const QImage image = Shot(list);
    const QRect r = Cell(list, 1, 1);
    EXPECT_EQ(Pixel(image, r.left(), r.center().y()), kRed);
    EXPECT_EQ(Pixel(image, r.center().x(), r.bottom()), kRed);
    EXPECT_EQ(Pixel(image, r.center().x(), r.top()), kWindow);  // row 0's line is above
    EXPECT_EQ(Pixel(image, r.center().x(), r.center().y()), kWindow);
    EXPECT_EQ(Pixel(image, r.right(), r.center().y()), kWindow);
    EXPECT_EQ(Pixel(image, 0, Cell(list, 0, 0).center().y()), kRed);
}

TEST_F(ListTest, BelowTheLastRowExtendGridContinuesStripesAndLines) {
    CListViewCtrl* list = MakeList();
    AddColumns(list, {"A", "B", "C"});
    AddRows(list, {{}, {}, {}});
    FocusAway();
    list->SetGridStyle(LIST_GRID_HORZ | LIST_GRID_VERT | LIST_ZEBRA_ROWS);
    list->SetGridColor(kRed);
    const int h = kRowHeight;
    const int right = 3 * 60;
    QImage image = Shot(list);
    for (int y : {3 * h + 5, 4 * h - 1, 5 * h + 5})
        for (int x : {1, 60, 100, right + 20})
            EXPECT_EQ(Pixel(image, x, y), kWindow) << x << ',' << y;
    EXPECT_EQ(Pixel(image, right + 20, h + 5), kWindow);  // beside row 1

    list->SetExtendGrid(true);
    image = Shot(list);
    EXPECT_EQ(Pixel(image, 100, 3 * h + 5), kZebra);  // row 3's place
    EXPECT_EQ(Pixel(image, 100, 4 * h + 5), kWindow);
    EXPECT_EQ(Pixel(image, right + 20, 5 * h + 5), kZebra);
    EXPECT_EQ(Pixel(image, right + 20, h + 5), kZebra);  // beside row 1
    EXPECT_EQ(Pixel(image, 100, 4 * h - 1), kRed);
    EXPECT_EQ(Pixel(image, right + 20, 6 * h - 1), kRed);
    EXPECT_EQ(Pixel(image, 60, 5 * h + 5), kRed);
    EXPECT_EQ(Pixel(image, 120, 5 * h + 5), kRed);

    list->SetGridStyle(LIST_ZEBRA_COLUMNS);
    image = Shot(list);
    EXPECT_EQ(Pixel(image, 30, 5 * h), kWindow);
    EXPECT_EQ(Pixel(image, 90, 5 * h), kZebra);
    EXPECT_EQ(Pixel(image, right + 20, 5 * h), kWindow);
}

TEST_F(ListTest, ADisabledListPaintsInTheButtonFace) {
    CListViewCtrl* list = MakeList();
    AddColumns(list, {"A"});
    AddRows(list, {{}, {}});
    list->SetGridStyle(LIST_ZEBRA_ROWS);
    list->setEnabled(false);
    const QImage image = Shot(list);
    EXPECT_EQ(CellPixel(image, list, 1, 0), kFace);
    EXPECT_EQ(Pixel(image, 200, 5 * kRowHeight), kFace);
}

// An owner's rows with a picture each: the picture the owner names is drawn
// at the start of column 0, none for -1 or an index past the image list.
class PictureOwner : public TableOwner {
  public:
    explicit PictureOwner(std::vector<int> images)
        : TableOwner(static_cast<int>(images.size())), images_(std::move(images)) {}
    std::string CellText(int, int) const override { return {}; }
    int ItemImage(int row) const override { return images_.at(static_cast<size_t>(row)); }

  private:
    std::vector<int> images_;
};

TEST_F(ListTest, AnOwnerDataRowShowsThePictureItsOwnerNames) {
    PictureOwner owner({1, -1, 0, 5});
    CListViewCtrl* list = MakeList(&owner);
    AddColumns(list, {"A", "B"});
    QPixmap blue(10, 11), red(10, 11);
    blue.fill(QColor(0, 0, 255));
    red.fill(QColor(255, 0, 0));
    list->SetImageList({blue, red});
    list->SetItemCount(owner.ItemCount());
    FocusAway();
    const QImage image = Shot(list);
    const auto picture = [&](int row) {
        const QRect r = Cell(list, row, 0);
        return Pixel(image, r.left() + 8, r.center().y());
    };
    EXPECT_EQ(picture(0), kRed);
    EXPECT_EQ(picture(1), kWindow);
    EXPECT_EQ(picture(2), RGB(0, 0, 255));
    EXPECT_EQ(picture(3), kWindow);
    EXPECT_EQ(list->GetItemImage(0), 1);
    EXPECT_EQ(list->GetItemImage(4), -1);  // past the rows: the owner is not asked
}

// A hook that gives cell (1, 1) red on green: drawn over the zebra and the
// selection shown always, but not over the focused selection nor a disabled
// list; other cells keep the list's colours.
TEST_F(ListTest, TheCellColourHookPaintsItsCellsBetweenTheSelectionRules) {
    constexpr COLORREF kGreen = RGB(0, 160, 0);
    TableOwner owner(3);
    CListViewCtrl* list = MakeList(&owner);
    AddColumns(list, {"A", "B"});
    list->Refresh();
    FocusAway();
    list->SetGridStyle(LIST_ZEBRA_ROWS);
    EXPECT_EQ(CellPixel(Shot(list), list, 1, 1), kZebra);  // no hook: as before
    int asked = 0;
    list->SetCellColorHook([&](int row, int column, COLORREF& text, COLORREF& back) {
        ++asked;
        if (row != 1 || column != 1) return false;
        text = kRed;
        back = kGreen;
        return true;
    });
    QImage image = Shot(list);
    EXPECT_GT(asked, 0);
    EXPECT_EQ(CellPixel(image, list, 1, 1), kGreen);
    EXPECT_EQ(CellPixel(image, list, 1, 0), kZebra);
    EXPECT_EQ(CellPixel(image, list, 0, 1), kWindow);
    list->SetShowSelectionAlways(true);
    list->selectionModel()->select(list->model()->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    image = Shot(list);
    EXPECT_EQ(CellPixel(image, list, 1, 1), kGreen);
    EXPECT_EQ(CellPixel(image, list, 1, 0), kFace);
    Focus(list);
    EXPECT_EQ(CellPixel(Shot(list), list, 1, 1), kAccent);
    FocusAway();
    list->setEnabled(false);
    EXPECT_EQ(CellPixel(Shot(list), list, 1, 1), kFace);
    list->setEnabled(true);
    list->SetCellColorHook({});
    EXPECT_EQ(CellPixel(Shot(list), list, 1, 1), kFace);  // the selection again
}

}  // namespace
}  // namespace QorControls::test
