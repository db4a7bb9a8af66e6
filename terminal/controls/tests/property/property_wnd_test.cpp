// The property window offscreen: its pages in a tree under the root, the
// shown page by the tree's selection, the plain look without pages, the
// splitter's limits, the selection of a page's item and the focus given
// back to the page that had it.
#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>

#include "base/res_string.h"
#include "controls/core/sys_colors.h"
#include "controls/fonts.h"
#include "controls/gdi.h"
#include "controls/qor_property_list_ctrl.h"
#include "controls/qor_property_wnd.h"
#include "controls_test.h"
#include "property_fixture.h"

namespace QorControls::test {
namespace {

using zvtest::gui::Click;
using zvtest::gui::MoveMouse;
using zvtest::gui::Press;
using zvtest::gui::Release;

constexpr int32_t kFirst = 1;
// The window's own constant, because CollapseTablesPage and ExpandTablesCategory take no page id
// and the tests expect them to act on this page. kFirst has to differ from it, since AddPage
// refuses an id already in use.
constexpr int32_t kTables = CQorPropertyWnd::kTablesPage;

// Holds two pages and the window that shows them. The pages belong to the fixture and are
// destroyed after TearDown has deleted the window, so they outlive it in each test.
class PropertyWnd : public ControlsTest {
  protected:
    void SetUp() override {
        ControlsTest::SetUp();
        // Set before any control is made: the tree's starting width is worked out from this dpi,
        // and the pixel positions in the tests hold for 96 only.
        SetLogPixelsY(96);
        first = std::make_unique<TestContainer>(nullptr);
        tables = std::make_unique<TestContainer>(nullptr);
        // The root's text comes from this table, so it is set before a test makes the window.
        SetResourceModule(&table_);
    }
    void TearDown() override {
        // The window goes first, while the string table and the dpi are still in place. After a
        // test that deleted it itself the pointer is null and this does nothing.
        delete wnd;
        SetResourceModule(nullptr);
        SetLogPixelsY(0);
        ControlsTest::TearDown();
    }
    // A window of 400 x 250 with the pages `add` adds, shown.
    void Make(bool with_pages) {
        // The pages are added before show, as AddPage answers false once the window is created.
        // The helper returns void because ASSERT_TRUE requires it.
        wnd = new CQorPropertyWnd(host());
        if (with_pages) {
            EXPECT_TRUE(wnd->AddPage(kFirst, first.get(), "General"));
            EXPECT_TRUE(wnd->AddPage(kTables, tables.get(), "Tables"));
        }
        wnd->setGeometry(0, 0, 400, 250);
        wnd->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return wnd->isVisible() && wnd->IsCreated(); }, 10000));
    }
    // The point is in the coordinates of the tree's viewport, so clicks on it are sent to the
    // viewport and not to the tree.
    QPoint ItemCenter(QTreeWidgetItem* item) const {
        return wnd->Tree()->visualItemRect(item).center();
    }

    std::unique_ptr<TestContainer> first;
    std::unique_ptr<TestContainer> tables;
    CQorPropertyWnd* wnd = nullptr;

  private:
    // One string, id 2248, seven characters long. The table points into this array, so both live
    // as long as the fixture.
    const ZvLangString strings_[1] = {{2248, 7, "Options"}};
    const ZvLangResourceTable table_{ZV_LANG_TABLE_VERSION, 1, strings_, 0, nullptr, 0, nullptr, 0,
                                     nullptr, 0, nullptr};
};

TEST_F(PropertyWnd, PagesUnderTheRootAndTheShownPage) {
    wnd = new CQorPropertyWnd(host());
    ASSERT_TRUE(wnd->AddPage(kFirst, first.get(), "General"));
    ASSERT_TRUE(wnd->AddPage(kTables, tables.get(), "Tables"));
    TestContainer again(nullptr);
    EXPECT_FALSE(wnd->AddPage(kFirst, &again, "Again"));  // the id is taken
    wnd->setGeometry(0, 0, 400, 250);
    wnd->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wnd->IsCreated(); }, 10000));
    // Id 7 is free, so only the window being created already can cause this refusal.
    EXPECT_FALSE(wnd->AddPage(7, &again, "Late"));  // made already

    QTreeWidget* tree = wnd->Tree();
    EXPECT_EQ(tree->property("controlId").toInt(), CQorPropertyWnd::kTreeId);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("Options"));
    EXPECT_TRUE(root->isExpanded());
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("General"));
    EXPECT_EQ(root->child(1)->text(0), QStringLiteral("Tables"));
    // Neither refused call has made the window the parent of this page.
    EXPECT_EQ(again.parentWidget(), nullptr);

    // The first page shown, its item current; the pages right of the band.
    EXPECT_EQ(tree->currentItem(), root->child(0));
    EXPECT_EQ(wnd->ShownPage(), first.get());
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(tables->isVisible());
    EXPECT_EQ(first->property("controlId").toInt(), CQorPropertyWnd::kPageId);
    // 96 x 124 / 72 is 165.33, cut to 165. The tree lies inside a frame of one pixel, so it is 163
    // wide. The band takes x 165 to 167, and the pages start at 168 with 400 - 168 = 232 pixels.
    // The hidden page is laid out as well.
    EXPECT_EQ(wnd->TreeWidth(), 165);  // 96 x 124 / 72
    EXPECT_EQ(tree->geometry(), QRect(1, 1, 163, 248));
    EXPECT_EQ(first->geometry(), QRect(168, 0, 232, 250));
    EXPECT_EQ(tables->geometry(), QRect(168, 0, 232, 250));
    const QImage image = wnd->grab().toImage();
    EXPECT_EQ(Pixel(image, 0, 100), SysColor(COLOR_GRAYTEXT));
    EXPECT_EQ(Pixel(image, 164, 100), SysColor(COLOR_GRAYTEXT));
    EXPECT_EQ(Pixel(image, 166, 100), kFace);  // the band

    // The root has no page: clicking it keeps the shown page.
    Click(tree->viewport(), ItemCenter(root));
    // Waiting for the root to become current shows that the click has arrived; without it the
    // unchanged page below would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->currentItem() == root; }, 10000));
    EXPECT_EQ(wnd->ShownPage(), first.get());
    EXPECT_TRUE(first->isVisible());
    Click(tree->viewport(), ItemCenter(root->child(1)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return wnd->ShownPage() == tables.get(); }, 10000));
    EXPECT_TRUE(tables->isVisible());
    EXPECT_FALSE(first->isVisible());

    // The pages stay the caller's when the window goes.
    delete wnd;
    // Cleared so that TearDown does not delete the window a second time.
    wnd = nullptr;
    EXPECT_EQ(first->parentWidget(), nullptr);
    EXPECT_EQ(tables->parentWidget(), nullptr);
    EXPECT_FALSE(first->isVisible());
}

TEST_F(PropertyWnd, WithoutPagesThePageAreaIsPlain) {
    Make(false);
    EXPECT_EQ(wnd->Tree()->topLevelItemCount(), 1);
    EXPECT_TRUE(wnd->Tree()->selectedItems().isEmpty());
    EXPECT_EQ(wnd->ShownPage(), nullptr);
    const QImage image = wnd->grab().toImage();
    const COLORREF gray = SysColor(COLOR_GRAYTEXT);
    EXPECT_EQ(Pixel(image, 166, 100), kFace);  // the band
    EXPECT_EQ(Pixel(image, 168, 100), gray);   // the page area's frame
    EXPECT_EQ(Pixel(image, 399, 100), gray);
    EXPECT_EQ(Pixel(image, 250, 0), gray);
    EXPECT_EQ(Pixel(image, 250, 249), gray);
    EXPECT_EQ(Pixel(image, 250, 100), kFace);
    // The first pixel inside the frame's corner, which shows that the frame is one pixel thick.
    EXPECT_EQ(Pixel(image, 169, 1), kFace);
    EXPECT_FALSE(wnd->SelectItem(kFirst, kTextItem));
    EXPECT_FALSE(wnd->CollapseTablesPage());
    EXPECT_FALSE(wnd->ExpandTablesCategory(kCatA));
}

TEST_F(PropertyWnd, TheSplitterKeepsFifteenPixelsOnEachSide) {
    Make(true);
    // The middle of the band's three pixels, x 165 to 167 at the starting width.
    const QPoint band(166, 100);
    MoveMouse(wnd, band);
    EXPECT_EQ(wnd->cursor().shape(), Qt::SizeHorCursor);
    MoveMouse(wnd, QPoint(0, 100));  // the tree's frame
    EXPECT_EQ(wnd->cursor().shape(), Qt::ArrowCursor);

    Press(wnd, band);
    MoveMouse(wnd, QPoint(103, 100));
    // The width is the mouse's x less the band's 3 pixels: 103 gives 100, wherever in the band the
    // drag began.
    EXPECT_EQ(wnd->TreeWidth(), 100);
    EXPECT_EQ(first->geometry().left(), 103);
    MoveMouse(wnd, QPoint(1, 100));
    // 1 - 3 is below the limit, so the width is set to 15.
    EXPECT_EQ(wnd->TreeWidth(), 15);
    MoveMouse(wnd, QPoint(18, 100));  // 15 again: unchanged
    EXPECT_EQ(wnd->TreeWidth(), 15);
    MoveMouse(wnd, QPoint(19, 100));
    EXPECT_EQ(wnd->TreeWidth(), 16);
    MoveMouse(wnd, QPoint(399, 100));
    // 399 - 3 = 396 would leave only 4 pixels, so the width becomes 385. The 15 pixels left over
    // include the band.
    EXPECT_EQ(wnd->TreeWidth(), 400 - 15);
    MoveMouse(wnd, QPoint(200, 100));
    EXPECT_EQ(wnd->TreeWidth(), 197);
    // 388 - 3 = 385 is the limit itself. A step that lands on it is ignored and not clamped, so
    // the width stays 197 from the step before.
    MoveMouse(wnd, QPoint(388, 100));  // leaves exactly 15: unchanged
    EXPECT_EQ(wnd->TreeWidth(), 197);
    Release(wnd, QPoint(388, 100));
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(wnd->Tree()->geometry(), QRect(1, 1, 195, 248));
}

TEST_F(PropertyWnd, SelectItemShowsThePageAndAnswersForTheItem) {
    Make(true);
    QTreeWidgetItem* current = wnd->Tree()->currentItem();
    // An unknown page id changes neither the shown page nor the tree's current item.
    EXPECT_FALSE(wnd->SelectItem(99, kTextItem));
    EXPECT_EQ(wnd->ShownPage(), first.get());
    EXPECT_EQ(wnd->Tree()->currentItem(), current);
    EXPECT_FALSE(wnd->CollapseCategory(99, kCatA));
    EXPECT_FALSE(wnd->ExpandAllOnPage(99));

    // An item of a collapsed category: the page is shown, the answer false.
    ASSERT_TRUE(wnd->CollapseCategory(kTables, kCatB));
    EXPECT_FALSE(wnd->SelectItem(kTables, kColor));
    EXPECT_EQ(wnd->ShownPage(), tables.get());
    EXPECT_EQ(wnd->Tree()->currentItem(), wnd->PageItem(kTables));
    EXPECT_TRUE(wnd->ExpandTablesCategory(kCatB));
    EXPECT_TRUE(wnd->SelectItem(kTables, kColor));
    EXPECT_EQ(tables->List()->SelectedItem()->id, kColor);
    EXPECT_TRUE(wnd->CollapseTablesPage());
    // Only category rows are left, as kCatA and kCatB are both collapsed now.
    EXPECT_EQ(tables->List()->count(), 2);  // the two categories
    EXPECT_TRUE(wnd->ExpandAllOnPage(kFirst));
    EXPECT_TRUE(wnd->SelectItem(kFirst, kTextItem));
    EXPECT_EQ(wnd->ShownPage(), first.get());
}

TEST_F(PropertyWnd, TheFocusGoesBackToThePageThatHadIt) {
    // A child of the host below the window's 250 pixels, so the focus has somewhere to go outside
    // the window. As a local it is destroyed before TearDown runs.
    QPushButton outside(QStringLiteral("Outside"), host());
    outside.setGeometry(10, 260, 80, 24);
    outside.show();
    Make(true);
    outside.setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outside.hasFocus(); }, 10000));
    // No page had it yet: the tree.
    wnd->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wnd->Tree()->hasFocus(); }, 10000));
    EXPECT_EQ(wnd->FocusChild(), nullptr);

    // A click into the shown page's list: it becomes the focus child.
    CQorPropertyListCtrl* list = first->List();
    // Half a row down is the middle of row 0, and x 30 is well right of the expand box, so the
    // click does not collapse the category.
    Click(list->viewport(), QPoint(30, list->RowHeight() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return wnd->FocusChild() == first.get(); }, 10000));
    outside.setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outside.hasFocus(); }, 10000));
    // The same call as before, which now reaches the page, as FocusChild was kept while the focus
    // was outside.
    wnd->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QWidget* focus = QApplication::focusWidget();
            // The container hands the focus on to its list, so the test looks for a focused widget
            // inside the page and not for the page itself.
            return focus && first->isAncestorOf(focus);
        },
        10000));
}

}  // namespace
}  // namespace QorControls::test
