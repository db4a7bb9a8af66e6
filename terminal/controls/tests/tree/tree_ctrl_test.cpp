// The in-house tree as a widget: its pixels (tick, grey text of a disabled
// item, the selected item's caption colours, expand boxes, frame), clicks
// and arrow keys through the event system, and the scroll bars it shows.
#include <QCoreApplication>
#include <QDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

#include "controls/fonts.h"
#include "controls/qor_tree_ctrl.h"
#include "controls_test.h"

namespace QorControls::test {
namespace {

class TreeCtrlTest : public ControlsTest {
  protected:
    void SetUp() override {
        ControlsTest::SetUp();
        QFont f = host()->font();
        f.setPixelSize(16);  // 12 points at 96 dpi: rows of 18
        host()->setFont(f);
        SetLogPixelsY(96);
    }
    void TearDown() override {
        SetLogPixelsY(0);
        ControlsTest::TearDown();
    }
    CQorTreeCtrl* MakeTree(QWidget* parent, QRect geometry) {
        auto* tree = new CQorTreeCtrl(parent);
        tree->setGeometry(geometry);
        tree->show();
        return tree;
    }
    static QImage Shot(CQorTreeCtrl* tree) {
        tree->viewport()->repaint();
        return tree->viewport()->grab().toImage();
    }
    static QPoint Centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    static bool Has(const QImage& image, const Rect& r, COLORREF c) {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (Pixel(image, x, y) == c) return true;
        return false;
    }
};

TEST_F(TreeCtrlTest, PaintsTicksGreyTextSelectionBoxesAndFrame) {
    CQorTreeCtrl* tree = MakeTree(host(), {0, 0, 300, 200});
    ASSERT_EQ(tree->Model().RowHeight(), 18);
    CQorTreeItem* a = tree->InsertItem("Series", 1, nullptr);
    CQorTreeItem* a1 = tree->InsertItem("Strike", 0, a);
    CQorTreeItem* b = tree->InsertItem("Other", 2, nullptr);
    b->enabled = 0;
    CQorTreeItem* b1 = tree->InsertItem("Inner", 0, b);
    tree->SetCheck(a, true);
    tree->SetCheck(a1, true);
    tree->Expand(a, true);
    Shot(tree);
    tree->SelectItem(a);
    const QImage image = Shot(tree);

    // The frame, no border of the window's own.
    EXPECT_EQ(Pixel(image, 0, 0), SysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(Pixel(image, 299, 199), SysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(b1->enabled, 0);

    // The tick of a checked item reaches past its box at the top right; an
    // unchecked item has none there.
    const Rect box = tree->Model().CheckBox(a->drawn);
    EXPECT_EQ(box.Width(), 12);
    EXPECT_EQ(Pixel(image, box.left, box.top), SysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(Pixel(image, box.right + 1, box.top + 1), SysColor(COLOR_BTNTEXT));
    EXPECT_EQ(Pixel(image, box.left + 4, box.top + 8), SysColor(COLOR_BTNTEXT));
    const Rect bbox = tree->Model().CheckBox(b->drawn);
    EXPECT_EQ(Pixel(image, bbox.right + 1, bbox.top + 1), SysColor(COLOR_WINDOW));
    EXPECT_EQ(Pixel(image, bbox.left + 4, bbox.top + 8), SysColor(COLOR_WINDOW));

    // A disabled item's text is grey; the selected one's stands on the
    // caption colour.
    const Rect btext = tree->Model().TextRect(b->drawn);
    EXPECT_TRUE(Has(image, btext, SysColor(COLOR_GRAYTEXT)));
    EXPECT_FALSE(Has(image, btext, SysColor(COLOR_WINDOWTEXT)));
    const Rect atext = tree->Model().TextRect(a->drawn);
    EXPECT_EQ(Pixel(image, atext.right - 2, atext.top + 1), SysColor(COLOR_ACTIVECAPTION));
    EXPECT_EQ(Pixel(image, atext.left, atext.bottom - 1), SysColor(COLOR_ACTIVECAPTION));
    EXPECT_TRUE(Has(image, atext, SysColor(COLOR_CAPTIONTEXT)));
    EXPECT_FALSE(Has(tree->viewport()->grab().toImage(), tree->Model().TextRect(a1->drawn),
                     SysColor(COLOR_ACTIVECAPTION)));

    // Expand boxes of side 13 (three quarters of 18, odd): a minus for the
    // expanded series, a plus for the collapsed one.
    const Rect sa = tree->Model().ExpandSquare(a->drawn);
    const Rect sb = tree->Model().ExpandSquare(b->drawn);
    EXPECT_EQ(Pixel(image, sa.left + 2, sa.top + 2), SysColor(COLOR_BTNSHADOW));  // corner
    EXPECT_EQ(Pixel(image, sa.left + 2 + 6, sa.top + 2 + 6), SysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(Pixel(image, sa.left + 2 + 6, sa.top + 2 + 4), SysColor(COLOR_WINDOW));
    EXPECT_EQ(Pixel(image, sb.left + 2 + 6, sb.top + 2 + 4), SysColor(COLOR_BTNSHADOW));
}

TEST_F(TreeCtrlTest, ClicksAndArrowKeysInADialog) {
    QDialog dialog(host());
    dialog.setFont(host()->font());
    dialog.setGeometry(150, 150, 320, 260);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setGeometry(200, 220, 80, 24);
    ok->setDefault(true);
    CQorTreeCtrl* tree = MakeTree(&dialog, {10, 10, 300, 200});
    CQorTreeItem* a = tree->InsertItem("A", 1, nullptr);
    CQorTreeItem* a1 = tree->InsertItem("a1", 0, a);
    CQorTreeItem* a2 = tree->InsertItem("a2", 0, a);
    tree->InsertItem("a21", 0, a2);
    CQorTreeItem* b = tree->InsertItem("B", 2, nullptr);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&dialog));
    Shot(tree);

    // The expand box opens A; a check in a leaf checks its parent.
    zvtest::gui::Click(tree->viewport(), Centre(tree->Model().ExpandSquare(a->drawn)));
    EXPECT_EQ(a->expanded, 1);
    Shot(tree);
    zvtest::gui::Click(tree->viewport(), Centre(tree->Model().CheckSquare(a1->drawn)));
    EXPECT_EQ(a1->checked, 1);
    EXPECT_EQ(a->checked, 1);
    EXPECT_EQ(a2->checked, 0);
    EXPECT_TRUE(tree->hasFocus());

    // The arrows stay in the tree and skip a2's collapsed child.
    zvtest::gui::Click(tree->viewport(), Centre(tree->Model().TextRect(a1->drawn)));
    EXPECT_EQ(tree->Model().Selected(), a1);
    zvtest::gui::KeyClick(tree, Qt::Key_Down);
    EXPECT_EQ(tree->Model().Selected(), a2);
    zvtest::gui::KeyClick(tree, Qt::Key_Down);
    EXPECT_EQ(tree->Model().Selected(), b);
    zvtest::gui::KeyClick(tree, Qt::Key_Right);
    zvtest::gui::KeyClick(tree, Qt::Key_Up);
    EXPECT_EQ(tree->Model().Selected(), a2);
    EXPECT_TRUE(tree->hasFocus());
    EXPECT_TRUE(dialog.isVisible());
    // Escape is still the dialog's.
    zvtest::gui::KeyClick(tree, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 10000));
}

TEST_F(TreeCtrlTest, ScrollBarsFollowTheContent) {
    CQorTreeCtrl* tree = MakeTree(host(), {0, 0, 300, 300});
    std::vector<CQorTreeItem*> items;
    for (int i = 0; i < 100; ++i)
        items.push_back(tree->InsertItem("item " + std::to_string(i), i, nullptr));
    Shot(tree);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->verticalScrollBar()->isVisible(); }, 10000));
    Shot(tree);
    const int extent = tree->width() - tree->viewport()->width();
    EXPECT_GT(extent, 0);
    EXPECT_FALSE(tree->horizontalScrollBar()->isVisible());
    EXPECT_EQ(tree->verticalScrollBar()->pageStep(), 14);
    EXPECT_EQ(tree->verticalScrollBar()->maximum(), 86);
    // The bar moves the rows; the arrow keys bring the selection back.
    tree->verticalScrollBar()->setValue(50);
    Shot(tree);
    EXPECT_EQ(tree->Model().TopItem(), items[50]);
    tree->SelectItem(items[70]);
    Shot(tree);
    EXPECT_EQ(tree->Model().TopItem(), items[57]);
    EXPECT_EQ(tree->verticalScrollBar()->value(), 57);
    // The wheel: a notch up is a row, and so are eight eighths of one.
    QWheelEvent notch(QPointF(50, 50), tree->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(tree->viewport(), &notch);
    EXPECT_EQ(tree->verticalScrollBar()->value(), 56);
    for (int i = 0; i < 8; ++i) {
        QWheelEvent part(QPointF(50, 50), tree->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                         QPoint(0, 15), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(tree->viewport(), &part);
    }
    EXPECT_EQ(tree->verticalScrollBar()->value(), 55);
    EXPECT_EQ(tree->Model().TopItem(), items[55]);
    // Redraw off: an insert waits for redraw on.
    tree->SetRedraw(false);
    tree->InsertItem("late", 100, nullptr);
    tree->SetRedraw(true);
    Shot(tree);
    EXPECT_EQ(tree->verticalScrollBar()->maximum(), 87);
}

}  // namespace
}  // namespace QorControls::test
