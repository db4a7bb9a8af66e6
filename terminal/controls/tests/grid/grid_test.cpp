// The value grid offscreen: what SetValues repaints, the rows' heights from
// the font, and the pixels of the caption row.
#include <QPaintEvent>

#include "base/language_modules.h"
#include "controls/core/color.h"
#include "controls/core/sys_colors.h"
#include "controls/fonts.h"
#include "controls/mfv_grid.h"
#include "controls_test.h"

namespace QorControls::test {
namespace {

// The rectangles of the paint events a widget receives.
class PaintRecorder : public QObject {
  public:
    // The recorder sees the widget's events from here on, before the widget does. Paintings made
    // earlier are not in the list.
    explicit PaintRecorder(QWidget* w) { w->installEventFilter(this); }
    // Returning false lets every event go on to the widget, so recording does not stop the
    // painting.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(e)->rect());
        return false;
    }
    std::vector<QRect> rects;
};

// The cast only fits the literal to the struct's non-const title pointer; the text itself must
// never be written to.
ListColumnDef Column(const char* title) {
    return ListColumnDef{const_cast<char*>(title), 2, 0, 0, nullptr, 0};
}

class GridTest : public ControlsTest {
  protected:
    // Font, headers and values are set before the grid is shown, and its first painting is waited
    // for, so that the tests count only the repaints they cause themselves.
    void SetUp() override {
        ControlsTest::SetUp();
        grid_ = new CMFVGrid(host());
        grid_->setGeometry(10, 10, 300, 60);
        QFont font = host()->font();
        font.setPixelSize(16);
        grid_->SetFont(&font, false);
        grid_->SetHeaders(columns_, 3);
        // The entry at index 0 belongs to no column: index 1 is shown under "Bid", index 2 under
        // "Ask" and index 3 under "Last price".
        grid_->SetValues({"", "1", "2", "3"}, 3);
        grid_->show();
        PaintWatch settle(grid_);
        ASSERT_TRUE(settle.Painted());
    }

    const ListColumnDef columns_[3] = {Column("Bid"), Column("Ask"), Column("Last price")};
    CMFVGrid* grid_ = nullptr;
};

TEST_F(GridTest, SetValuesRepaintsNothingTheValueRowOrTheWholeGrid) {
    PaintRecorder paints(grid_);
    PaintWatch watch(grid_);
    grid_->SetValues({"", "1", "2", "3"}, 3);
    EXPECT_FALSE(watch.Painted());
    EXPECT_TRUE(paints.rects.empty());

    grid_->SetValues({"", "4", "2", "3"}, 3);  // as narrow as "Bid"
    // No events are processed between the call and this check, so the value row must have been
    // repainted inside SetValues.
    ASSERT_EQ(paints.rects.size(), 1u);
    EXPECT_EQ(paints.rects[0], grid_->ValueRowRect());
    EXPECT_EQ(paints.rects[0].top(), grid_->Model().RowAt(0).height);
    EXPECT_FALSE(watch.Painted());

    paints.rects.clear();
    const int before = grid_->Model().Widths()[1];
    grid_->SetValues({"", "4", "123456789012", "3"}, 3);  // wider than "Ask"
    EXPECT_GT(grid_->Model().Widths()[1], before);
    EXPECT_TRUE(watch.Painted());
    ASSERT_FALSE(paints.rects.empty());
    // A wider column moves the cells beside it, so the last painting has to cover the whole grid
    // and not just the value row.
    EXPECT_EQ(paints.rects.back(), grid_->rect());
}

TEST_F(GridTest, RowsFollowTheFontAndTheCaptionRowIsFramed) {
    QFont font = grid_->font();
    font.setPixelSize(16);
    const int height = QFontMetrics(font).height();
    // The font height is turned into points and then multiplied by 1.5, dropping the fraction. A
    // height of 19 at 96 dpi gives 14 points and a row of 21 pixels.
    const int row = static_cast<int>(1.5 * MulDiv(height, 72, LogPixelsY()));
    EXPECT_EQ(grid_->Model().RowAt(1).height, row);
    EXPECT_EQ(grid_->Model().RowAt(0).height, row + 2);

    const QImage image = grid_->grab().toImage();
    const int h0 = row + 2;
    EXPECT_EQ(Pixel(image, 150, 0), SysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(Pixel(image, 150, h0 - 1), kShadow);
    // The divider after the first caption, from 3 below the top to 3 above
    // the bottom; none after the last, which reaches the right edge.
    const int x = grid_->Model().Widths()[0];
    EXPECT_EQ(Pixel(image, x, 3), kShadow);
    // With h0 = 23 the divider runs from row 3 to row 19, and row 20 has the face colour again.
    EXPECT_EQ(Pixel(image, x, h0 - 4), kShadow);
    EXPECT_EQ(Pixel(image, x, 2), kFace);
    EXPECT_EQ(Pixel(image, x, h0 - 3), kFace);
    EXPECT_EQ(Pixel(image, 299, h0 / 2), kFace);
    const auto rects = grid_->Model().CellRects(1, grid_->width());
    ASSERT_EQ(rects.size(), 3u);
    // The last cell is stretched to the grid's width; right is exclusive, so it is 300 and not
    // 299.
    EXPECT_EQ(rects.back().right, 300);
    // The value texts are drawn in black, centred in their cells.
    bool text = false;
    // Where the glyphs fall depends on the font, so the whole cell is searched for one pixel of
    // pure black.
    for (int px = rects[2].left; px < rects[2].right; ++px)
        for (int py = rects[2].top; py < rects[2].bottom; ++py)
            text = text || Pixel(image, px, py) == RGB(0, 0, 0);
    EXPECT_TRUE(text);
}

TEST_F(GridTest, ValuesBeforeTheWindowExistsWaitForItsFirstPainting) {
    CMFVGrid grid;
    grid.SetValues({"", "a", "b"}, 5);
    // The caption row and the value row exist even before there are headers, though without
    // columns.
    EXPECT_EQ(grid.Model().RowCount(), 2u);
    EXPECT_EQ(grid.Model().ColumnCount(), 0u);
    grid.SetHeaders(columns_, 3);
    grid.SetValues({"", "a", "bbbbbbbbbbbbbbbbbbbb"}, 5);
    EXPECT_TRUE(grid.Model().layout_dirty);
    EXPECT_EQ(grid.Model().RowAt(1).cells[2].text, "");
    grid.resize(200, 50);
    // The grid is never shown: grab() is its first painting, and that does the pending layout.
    grid.grab();
    EXPECT_FALSE(grid.Model().layout_dirty);
    // The long text at index 2 widens column 1, while column 0 holds only "Bid" and "a".
    EXPECT_GT(grid.Model().Widths()[1], grid.Model().Widths()[0]);
}

}  // namespace
}  // namespace QorControls::test
