// The in-house tree's model without a display: checks through clicks, the
// expand box and the text, inserts while redraw is off, inheritance of the
// enabled and shown flags, the arrow keys, the row metrics, the scroll bars'
// layout, scrolling and the selection's scrolling.
#include "controls/core/tree_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QorControls {
namespace {

// Ten pixels a character.
int Width(const std::string& text) {
    return static_cast<int>(text.size()) * 10;
}

// A series with two strikes: s1 holding o1 and o2, s2 holding o3; then a
// second series b. Everything expanded, laid out and painted in 400 x 300.
class TreeModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tree.SetCreated(true);
        a = tree.InsertItem("A", 1, nullptr);
        s1 = tree.InsertItem("s1", 0, a);
        o1 = tree.InsertItem("o1", 11, s1);
        o2 = tree.InsertItem("o2", 12, s1);
        s2 = tree.InsertItem("s2", 0, a);
        o3 = tree.InsertItem("o3", 13, s2);
        b = tree.InsertItem("B", 2, nullptr);
        for (auto* item : {a, s1, s2}) tree.Expand(item, true);
        Paint();
    }
    std::vector<TreeRow> Paint() {
        tree.Layout(400, 300, 17, 17);
        return tree.PaintRows(tree.DrawingArea());
    }
    static Point Centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    CQorTreeModel::ClickResult ClickCheck(CQorTreeItem* item) {
        return tree.OnItemClick(item, Centre(tree.CheckSquare(item->drawn)), false);
    }
    std::vector<int> Checks() {
        std::vector<int> out;
        for (auto* item : {a, s1, o1, o2, s2, o3, b}) out.push_back(item->checked);
        return out;
    }

    CQorTreeModel tree{Width};
    CQorTreeItem *a, *s1, *o1, *o2, *s2, *o3, *b;
};

TEST_F(TreeModelTest, CheckingALeafChecksEveryAncestorUncheckingLeavesThem) {
    EXPECT_EQ(ClickCheck(o1), CQorTreeModel::kChecked);
    EXPECT_EQ(Checks(), (std::vector<int>{1, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(tree.Root()->checked, 1);
    ClickCheck(o1);
    EXPECT_EQ(Checks(), (std::vector<int>{1, 1, 0, 0, 0, 0, 0}));
}

TEST_F(TreeModelTest, AParentsCheckSetsEveryDescendantShownOrNot) {
    tree.Expand(s2, false);
    tree.Expand(s1, false);
    Paint();
    ClickCheck(a);
    EXPECT_EQ(Checks(), (std::vector<int>{1, 1, 1, 1, 1, 1, 0}));
    ClickCheck(a);
    EXPECT_EQ(Checks(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));
    // SetCheck does not propagate.
    EXPECT_TRUE(tree.SetCheck(s1, true));
    EXPECT_FALSE(tree.SetCheck(s1, true));
    EXPECT_EQ(Checks(), (std::vector<int>{0, 1, 0, 0, 0, 0, 0}));
}

TEST_F(TreeModelTest, ExpandBoxTextAndDoubleClick) {
    const Rect sq = tree.ExpandSquare(s1->drawn);
    // A leaf's expand box does nothing.
    EXPECT_EQ(tree.OnItemClick(o1, Centre(tree.ExpandSquare(o1->drawn)), false),
              CQorTreeModel::kNothing);
    EXPECT_EQ(Checks(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));
    // The box is the square shrunk by 2 on each side.
    EXPECT_EQ(tree.OnItemClick(s1, {sq.left + 1, sq.top + 5}, false), CQorTreeModel::kNothing);
    EXPECT_EQ(s1->expanded, 1);
    EXPECT_EQ(tree.OnItemClick(s1, {sq.left + 2, sq.top + 5}, false), CQorTreeModel::kExpanded);
    EXPECT_EQ(s1->expanded, 0);
    EXPECT_EQ(o1->shown, 0);
    Paint();
    // A click on a parent's text selects it; a double click also toggles.
    const Point text = Centre(tree.TextRect(s1->drawn));
    EXPECT_EQ(tree.OnItemClick(s1, text, false), CQorTreeModel::kSelected);
    EXPECT_EQ(tree.Selected(), s1);
    EXPECT_EQ(s1->expanded, 0);
    tree.OnItemClick(s1, text, true);
    EXPECT_EQ(s1->expanded, 1);
    EXPECT_EQ(o1->shown, 1);
    EXPECT_EQ(tree.Selected(), s1);
    // A click outside every item finds none.
    EXPECT_EQ(tree.HitTest({399, 299}), nullptr);
    EXPECT_EQ(tree.HitTest(text), s1);
}

TEST_F(TreeModelTest, InsertsAndInheritance) {
    // New items are collapsed and unchecked; a disabled parent's child is
    // disabled; a collapsed parent's child is not shown.
    a->enabled = 0;
    CQorTreeItem* s3 = tree.InsertItem("s3", 0, a);
    CQorTreeItem* o4 = tree.InsertItem("o4", 0, s3);
    EXPECT_EQ(s3->enabled, 0);
    EXPECT_EQ(o4->enabled, 0);
    EXPECT_EQ(tree.InsertItem("C", 3, nullptr)->enabled, 1);
    EXPECT_EQ(s3->expanded, 0);
    EXPECT_EQ(s3->checked, 0);
    EXPECT_EQ(s3->shown, 1);
    EXPECT_EQ(o4->shown, 0);

    // While redraw is off an insert is not measured and shows only after
    // the next layout.
    Paint();
    const int rows = tree.ShownRows();
    tree.SetRedraw(false);
    CQorTreeItem* late = tree.InsertItem("late", 0, nullptr);
    EXPECT_EQ(late->width, 0);
    EXPECT_TRUE(tree.LayoutStale());
    tree.SetRedraw(true);
    const auto drawn = Paint();
    EXPECT_EQ(tree.ShownRows(), rows + 1);
    EXPECT_EQ(drawn.back().item, late);
    EXPECT_EQ(late->width, 2 * 12 + 4 + 2 + 40 + 4);
    // With redraw on it is measured at once.
    EXPECT_GT(tree.InsertItem("now", 0, nullptr)->width, 0);
    EXPECT_EQ(tree.ItemCount(), 12);
}

TEST_F(TreeModelTest, ArrowKeysSkipItemsInsideCollapsedParents) {
    tree.Expand(s1, false);
    Paint();
    EXPECT_TRUE(tree.Arrow(true));  // no selection: the first row
    EXPECT_EQ(tree.Selected(), a);
    const std::vector<CQorTreeItem*> down = {s1, s2, o3, b};
    for (CQorTreeItem* want : down) {
        EXPECT_TRUE(tree.Arrow(true));
        EXPECT_EQ(tree.Selected(), want);
    }
    EXPECT_FALSE(tree.Arrow(true));
    tree.Expand(a, false);
    Paint();
    EXPECT_TRUE(tree.Arrow(false));
    EXPECT_EQ(tree.Selected(), a);  // past everything inside A
    EXPECT_FALSE(tree.Arrow(false));
}

TEST(TreeMetrics, RowHeightAndIndentFromTheFont) {
    CQorTreeModel tree;
    EXPECT_EQ(tree.RowHeight(), 12);
    struct Case {
        int px, dpi, want;
    };
    for (const Case c : {Case{16, 96, 18}, Case{-16, 96, 18}, Case{13, 96, 15}, Case{11, 96, 12},
                         Case{25, 144, 19}}) {
        tree.SetMetricsFromFont(c.px, c.dpi);
        EXPECT_EQ(tree.RowHeight(), c.want) << c.px << "@" << c.dpi;
        EXPECT_EQ(tree.Indent(), c.want);
    }
}

// n top-level items whose texts are tw pixels wide, row height 18.
void Fill(CQorTreeModel& tree, int n, int tw) {
    tree.SetTextWidth([tw](const std::string&) { return tw; });
    tree.SetMetricsFromFont(16, 96);
    for (int i = 0; i < n; ++i) tree.InsertItem("i" + std::to_string(i), i, nullptr);
}

TEST(TreeLayout, ScrollBarsAppearAsTheContentNeeds) {
    // Content width = 2 x 18 + 4 + 2 + tw + 4 + 2 x 4 = 54 + tw; height =
    // n x 20 + 8.
    struct Case {
        int n, tw, w, h;
        bool v, hbar;
    };
    for (const Case c : {
             Case{5, 100, 200, 300, false, false},
             Case{5, 200, 200, 300, false, true},   // wide, short
             Case{13, 200, 200, 280, true, true},   // 268 fits, not with the bar
             Case{100, 100, 170, 300, true, true},  // 154 > 170 - 17
             Case{100, 99, 170, 300, true, false},  // 153 fits beside the bar
         }) {
        CQorTreeModel tree;
        Fill(tree, c.n, c.tw);
        tree.Layout(c.w, c.h, 17, 17);
        EXPECT_EQ(tree.VBar().shown, c.v) << c.n << " " << c.tw;
        EXPECT_EQ(tree.HBar().shown, c.hbar) << c.n << " " << c.tw;
        EXPECT_EQ(tree.DrawingArea(), (Rect{0, 0, c.w - (c.v ? 17 : 0), c.h - (c.hbar ? 17 : 0)}));
        if (c.hbar) {
            EXPECT_EQ(tree.HBar().max, 54 + c.tw - tree.DrawingArea().Width());
            EXPECT_TRUE(tree.ScrollH(TreeScroll::Thumb, 100000));
            EXPECT_EQ(tree.HBar().pos, tree.HBar().max);
        }
        // Laying out again with the bars now shown gives the same result.
        tree.Layout(tree.DrawingArea().Width(), tree.DrawingArea().Height(), 17, 17);
        EXPECT_EQ(tree.VBar().shown, c.v);
        EXPECT_EQ(tree.HBar().shown, c.hbar);
    }
}

TEST(TreeLayout, VerticalPageLinesWheelAndSelection) {
    CQorTreeModel tree;
    Fill(tree, 100, 50);
    std::vector<CQorTreeItem*> items;
    for (auto* i = tree.FirstItem(); i; i = tree.NextItem(i)) items.push_back(i);
    tree.Layout(400, 300, 17, 17);
    ASSERT_TRUE(tree.VBar().shown);
    EXPECT_EQ(tree.VBar().page, 14);  // (300 - 8) / 20
    EXPECT_EQ(tree.VBar().max, 86);

    EXPECT_FALSE(tree.ScrollV(TreeScroll::LineUp));
    EXPECT_TRUE(tree.ScrollV(TreeScroll::PageDown));
    EXPECT_EQ(tree.VBar().pos, 14);
    EXPECT_EQ(tree.TopItem(), items[14]);
    EXPECT_TRUE(tree.ScrollV(TreeScroll::Thumb, 1000));
    EXPECT_EQ(tree.VBar().pos, 86);
    EXPECT_FALSE(tree.ScrollV(TreeScroll::LineDown));
    EXPECT_FALSE(tree.ScrollV(TreeScroll::PageDown));
    EXPECT_TRUE(tree.Wheel(240));  // two rows up
    EXPECT_EQ(tree.VBar().pos, 84);
    EXPECT_TRUE(tree.Wheel(-120 * 50));
    EXPECT_EQ(tree.VBar().pos, 86);
    // The last page ends with the last row.
    auto rows = tree.PaintRows(tree.DrawingArea());
    EXPECT_EQ(rows.front().item, items[86]);
    EXPECT_EQ(rows.front().rect.top, 4);
    EXPECT_EQ(tree.LastDrawn(), items[99]);

    // A taller window pulls the position back.
    tree.Layout(400 - 17, 600, 17, 17);
    EXPECT_EQ(tree.VBar().page, 29);
    EXPECT_EQ(tree.VBar().pos, 71);

    // The selection scrolls: below the drawn rows it ends the page, above
    // them it starts it, inside them nothing moves.
    EXPECT_TRUE(tree.ScrollV(TreeScroll::Thumb, 0));
    tree.Layout(400 - 17, 300, 17, 17);
    rows = tree.PaintRows(tree.DrawingArea());
    EXPECT_EQ(tree.LastDrawn(), items[14]);
    EXPECT_FALSE(tree.SelectItem(items[10]));
    EXPECT_TRUE(tree.SelectItem(items[40]));
    EXPECT_EQ(tree.TopItem(), items[27]);
    EXPECT_EQ(tree.VBar().pos, 27);
    tree.PaintRows(tree.DrawingArea());
    EXPECT_TRUE(tree.SelectItem(items[5]));
    EXPECT_EQ(tree.TopItem(), items[5]);
    EXPECT_EQ(tree.VBar().pos, 5);
    EXPECT_EQ(tree.Selected(), items[5]);
}

TEST(TreeLayout, AnEmptyTreeDrawsNothing) {
    CQorTreeModel tree;
    tree.Layout(100, 100, 17, 17);
    EXPECT_TRUE(tree.PaintRows(tree.DrawingArea()).empty());
    EXPECT_EQ(tree.HitTest({10, 10}), nullptr);
    EXPECT_EQ(tree.OnItemClick(nullptr, {10, 10}, true), CQorTreeModel::kNothing);
    EXPECT_FALSE(tree.Arrow(true));
}

}  // namespace
}  // namespace QorControls
