// The property list offscreen at 96 dpi: rows and their order, expanding and
// collapsing, the divider, disabled items, the selected name cell by focus,
// the splitter, the commit question, and the editors: the combo's drop list
// placement, a refused and an accepted text edit on a click elsewhere, and
// the "..." button. Clicks go through the window, so the edit's grab takes
// them as it would a real click.
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "controls/fonts.h"
#include "controls/gdi.h"
#include "controls/message_event.h"
#include "controls/qor_inplace_combo.h"
#include "controls/qor_inplace_edit.h"
#include "controls_test.h"
#include "property_fixture.h"

namespace QorControls::test {
namespace {

using zvtest::gui::Click;
using zvtest::gui::MoveMouse;
using zvtest::gui::Press;
using zvtest::gui::Release;

class PropertyList : public ControlsTest {
  protected:
    void SetUp() override {
        ControlsTest::SetUp();
        SetLogPixelsY(96);
        box = new TestContainer(host());
        box->setGeometry(10, 10, 300, 250);
        box->show();
        list = box->List();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible() && list->IsCreated(); }, 10000));
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        delete box;
        SetLogPixelsY(0);
        ControlsTest::TearDown();
    }
    QPoint RowPoint(int row, int x) const {
        const Rect r = list->RowRect(row);
        return QPoint(x, r.top + r.Height() / 2);
    }
    // A point in the name cell of a row.
    QPoint NameAt(int row) const { return RowPoint(row, CQorPropertyListCtrl::kGutterWidth + 5); }
    void ClickRow(int row) { Click(list->viewport(), NameAt(row)); }
    std::vector<int32_t> RowIds() const {
        std::vector<int32_t> ids;
        for (int r = 0; r < list->count(); ++r) ids.push_back(list->RowItem(r)->id);
        return ids;
    }
    QImage Shot() { return list->viewport()->grab().toImage(); }

    TestContainer* box = nullptr;
    CQorPropertyListCtrl* list = nullptr;
};

TEST_F(PropertyList, RowsShowCategoriesThenTheirItemsInAddingOrder) {
    EXPECT_EQ(list->RowHeight(), 16);
    EXPECT_EQ(list->RowRect(1).top - list->RowRect(0).top, 16);
    EXPECT_EQ(RowIds(), (std::vector<int32_t>{kCatA, kTextItem, kNumber, kChoice, kYesNo, kCatB,
                                              kButton, kColor, kFont}));
    // Row 0 is selected at creation and the pane shows it.
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(box->Caption(), "Values");
    EXPECT_EQ(box->Description(), "Texts, numbers and choices");
    // The list is child 1 on the list rectangle less a pixel; the name column
    // takes 75 per cent of the usable width.
    EXPECT_EQ(list->property("controlId").toInt(), 1);
    EXPECT_EQ(list->geometry(), QRect(1, 1, 298, 250 - 70 - 2));
    const int usable = list->viewport()->width() - CQorPropertyListCtrl::kGutterWidth;
    EXPECT_EQ(list->NameWidth(), 75 * usable / 100);
    EXPECT_EQ(list->ValueWidth(), usable - list->NameWidth());

    // Added later: a category is the last row, an item gets none.
    EXPECT_TRUE(box->AddCategory(3, "Late", ""));
    EXPECT_TRUE(box->AddTextItem(kCatA, kLate, "Late item", "", ""));
    EXPECT_FALSE(box->AddTextItem(kCatA, kLate, "Again", "", ""));
    EXPECT_EQ(list->count(), 10);
    EXPECT_EQ(list->RowItem(9)->id, 3);
    EXPECT_EQ(RowOf(list, kLate), -1);
    // ExpandAll changes nothing when all are expanded; collapsing twice
    // collapses once.
    box->ExpandAll();
    EXPECT_EQ(list->count(), 10);
    box->CollapseCategory(kCatB);
    box->CollapseCategory(kCatB);
    EXPECT_EQ(RowIds(),
              (std::vector<int32_t>{kCatA, kTextItem, kNumber, kChoice, kYesNo, kCatB, 3}));
    box->ExpandCategory(kCatB);
    EXPECT_EQ(list->count(), 10);
}

TEST_F(PropertyList, ABoxClickTogglesItsCategoryWithoutMovingTheSelection) {
    ClickRow(6);  // Folder
    ASSERT_EQ(list->SelectedItem()->id, kButton);
    EXPECT_EQ(box->Caption(), "Folder");
    // Collapsing Values above: Folder stays selected, the pane empties.
    Click(list->viewport(), QPoint(7, list->RowRect(0).top + 7));
    EXPECT_EQ(RowIds(), (std::vector<int32_t>{kCatA, kCatB, kButton, kColor, kFont}));
    ASSERT_NE(list->SelectedItem(), nullptr);
    EXPECT_EQ(list->SelectedItem()->id, kButton);
    EXPECT_EQ(box->Caption(), "");
    EXPECT_EQ(box->Description(), "");
    // The box draws a plus now: its vertical stroke is there.
    const Rect b = list->ExpandBox(list->RowRect(0));
    EXPECT_EQ(Pixel(Shot(), b.left + b.Width() / 2, b.top + 3), kText);

    // A click on the collapsed box while the button editor holds a new text
    // commits it first.
    ASSERT_TRUE(list->ButtonEditor()->isVisible());
    box->SetText(kButton, "/new");
    EXPECT_EQ(box->GetText(kButton), "/new");
    box->commits.clear();
    Click(list->viewport(), QPoint(7, list->RowRect(0).top + 7));
    EXPECT_EQ(box->commits, (std::vector<std::pair<int32_t, int32_t>>{{kCatB, kButton}}));
    EXPECT_EQ(list->Items().GetText(kButton), "/new");
    EXPECT_EQ(list->count(), 9);

    // A double click on a box toggles it twice (and selects the row).
    zvtest::gui::DoubleClick(list->viewport(), QPoint(7, list->RowRect(5).top + 7));
    EXPECT_EQ(list->count(), 9);
}

TEST_F(PropertyList, TheDividerStopsAtFifteenPixelsOnBothSides) {
    const int usable = list->viewport()->width() - CQorPropertyListCtrl::kGutterWidth;
    const Rect d = list->DividerRect();
    const QPoint grip(d.left + 1, 100);
    Press(list->viewport(), grip);
    MoveMouse(list->viewport(), QPoint(100, 100));
    EXPECT_EQ(list->NameWidth(), 100 - CQorPropertyListCtrl::kGutterWidth);
    MoveMouse(list->viewport(), QPoint(2, 100));
    EXPECT_EQ(list->NameWidth(), 15);
    MoveMouse(list->viewport(), QPoint(list->viewport()->width() - 1, 100));
    EXPECT_EQ(list->ValueWidth(), 15);
    EXPECT_EQ(list->NameWidth(), usable - 15);
    Release(list->viewport(), QPoint(list->viewport()->width() - 1, 100));
    // After the drag a press elsewhere selects again.
    ClickRow(2);
    EXPECT_EQ(list->SelectedItem()->id, kNumber);
}

TEST_F(PropertyList, ADisabledItemIsSelectableGreyAndWithoutEditor) {
    EXPECT_TRUE(box->EnableItem(kTextItem, false));
    EXPECT_FALSE(box->EnableItem(99, false));
    ClickRow(1);
    ASSERT_EQ(list->SelectedItem()->id, kTextItem);
    EXPECT_TRUE(list->TextEdit() == nullptr || !list->TextEdit()->isVisible());
    EXPECT_EQ(box->Caption(), "Text");
    // Its value is drawn in grey: no pixel darker than the grey text.
    const QImage image = Shot();
    const Rect row = list->RowRect(1);
    const int value_left = CQorPropertyListCtrl::kGutterWidth + list->NameWidth();
    int darkest = 255;
    for (int x = value_left + 3; x < value_left + 30; ++x)
        for (int y = row.top; y < row.bottom - 1; ++y)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    EXPECT_LT(darkest, 255);  // the text is there
    EXPECT_GE(darkest, qGray(ToQColor(SysColor(COLOR_GRAYTEXT)).rgb()) - 2);
}

TEST_F(PropertyList, TheSelectedNameCellShowsWhetherTheFocusIsInside) {
    auto* other = new QLineEdit(host());
    other->setGeometry(320, 10, 60, 22);
    other->show();
    ClickRow(7);  // Colour: no editor, the list keeps the focus
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }, 10000));
    const QPoint cell = RowPoint(7, CQorPropertyListCtrl::kGutterWidth + list->NameWidth() - 4);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Pixel(Shot(), cell.x(), cell.y()) == SysColor(COLOR_ACTIVECAPTION); }, 10000));
    other->setFocus();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Pixel(Shot(), cell.x(), cell.y()) == SysColor(COLOR_BTNFACE); }, 10000));
    // An unselected name cell is window-coloured; the colour item's swatch
    // fills its value cell inside a MENUHILIGHT frame.
    const QImage image = Shot();
    EXPECT_EQ(Pixel(image, cell.x(), RowPoint(8, 0).y()), kWindow);
    const int value_left = CQorPropertyListCtrl::kGutterWidth + list->NameWidth();
    EXPECT_EQ(Pixel(image, value_left + 1, list->RowRect(7).top + 1), SysColor(COLOR_MENUHILIGHT));
    EXPECT_EQ(Pixel(image, value_left + 6, cell.y()), RGB(255, 0, 0));
    delete other;
}

TEST_F(PropertyList, ThePaneIsFramedBelowAPlainSplitterBand) {
    const QImage image = box->grab().toImage();
    const COLORREF gray = SysColor(COLOR_GRAYTEXT);
    const Rect pane = box->PaneRect();
    EXPECT_EQ(pane.top, 250 - 70);
    EXPECT_EQ(Pixel(image, 0, 0), gray);  // the list's frame
    EXPECT_EQ(Pixel(image, 299, pane.top - 1), gray);
    for (int y = pane.top; y < pane.top + 3; ++y) EXPECT_EQ(Pixel(image, 150, y), kFace) << y;
    EXPECT_EQ(Pixel(image, 150, pane.top + 3), gray);  // the pane's frame
    EXPECT_EQ(Pixel(image, 0, 249), gray);
    EXPECT_EQ(Pixel(image, 150, 248), kFace);
    // The caption in bold: darker pixels in its line, none below the text.
    int dark = 0;
    for (int x = 5; x < 60; ++x)
        for (int y = pane.top + 6; y < pane.top + 5 + 16; ++y)
            dark += qGray(image.pixel(x, y)) < 100;
    EXPECT_GT(dark, 20);
}

TEST_F(PropertyList, TheSplitterStopsAtItsLastAllowedStep) {
    const int band = box->ListRect().bottom + 1;
    Press(box, QPoint(150, band));
    int y = band;
    for (; y < box->height() + 20; ++y) MoveMouse(box, QPoint(150, y));
    EXPECT_EQ(box->PaneHeight(), 16);
    for (; y > -20; --y) MoveMouse(box, QPoint(150, y));
    EXPECT_EQ(box->ListRect().Height(), 16);
    EXPECT_EQ(box->PaneHeight(), 250 - 16);
    Release(box, QPoint(150, y));
    EXPECT_EQ(list->geometry().height(), 14);
}

TEST_F(PropertyList, TheCommitQuestionAnswersZeroUnlessTheContainerRefuses) {
    for (int32_t id : {int32_t{kCatA}, int32_t{kTextItem}, int32_t{kNumber}, int32_t{kChoice},
                       int32_t{kButton}, int32_t{kColor}, int32_t{99}})
        EXPECT_EQ(SendMessage(box, PLM_CAN_COMMIT, static_cast<uintptr_t>(id)), 0) << id;
    box->SetText(kNumber, "abc");  // not selected: the item reads 0
    EXPECT_EQ(box->GetNumber(kNumber), 0);
    list->Items().Find(kNumber)->SetText("500");
    EXPECT_EQ(SendMessage(box, PLM_CAN_COMMIT, static_cast<uintptr_t>(kNumber)), 1);
    EXPECT_EQ(box->refusal, "Выход за пределы допустимого диапазона [0, 100]");
}

// The container's parent, recording the messages it is sent.
class Recorder : public QWidget {
  public:
    using QWidget::QWidget;
    std::vector<std::pair<uint32_t, uintptr_t>> got;

  protected:
    bool event(QEvent* e) override {
        if (CMessageEvent* m = CMessageEvent::From(e)) {
            got.emplace_back(m->Message(), m->wParam);
            return true;
        }
        return QWidget::event(e);
    }
};

TEST_F(PropertyList, TheParentHearsWhenTheFocusEntersAndLeavesTheContainer) {
    auto* parent = new Recorder(host());
    parent->setGeometry(0, 0, 320, 280);
    auto* inner = new TestContainer(parent);
    inner->setGeometry(5, 5, 300, 250);
    auto* other = new QLineEdit(host());
    other->setGeometry(330, 10, 60, 22);
    parent->show();
    other->show();
    other->setFocus();
    CQorPropertyListCtrl* l = inner->List();
    ASSERT_TRUE(QTest::qWaitFor([&] { return l->IsCreated() && other->hasFocus(); }, 10000));
    const auto self = reinterpret_cast<uintptr_t>(inner);
    using Got = std::vector<std::pair<uint32_t, uintptr_t>>;

    const Rect number = l->RowRect(2);
    Click(l->viewport(), QPoint(20, number.top + 8));
    ASSERT_TRUE(QTest::qWaitFor([&] { return l->hasFocus(); }, 10000));
    EXPECT_EQ(parent->got, (Got{{PLM_FOCUS_GOT, self}}));
    // Into the list's own edit: the focus stays inside, nothing is said.
    Click(l->viewport(),
          QPoint(CQorPropertyListCtrl::kGutterWidth + l->NameWidth() + 10, number.top + 8));
    ASSERT_TRUE(QTest::qWaitFor([&] { return l->TextEdit()->hasFocus(); }, 10000));
    EXPECT_EQ(parent->got.size(), 1u);
    // Back to the list, then out of the container.
    l->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return l->hasFocus(); }, 10000));
    parent->got.clear();
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }, 10000));
    EXPECT_EQ(parent->got, (Got{{PLM_FOCUS_LEFT, self}}));
    // Given the focus, the container passes it to its list.
    parent->got.clear();
    inner->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return l->hasFocus(); }, 10000));
    ASSERT_FALSE(parent->got.empty());
    EXPECT_EQ(parent->got.front(), (std::pair<uint32_t, uintptr_t>{PLM_FOCUS_GOT, self}));
    delete other;
    delete parent;
}

TEST_F(PropertyList, TheEditorFollowsItsRowWhenTheListScrolls) {
    box->setGeometry(10, 10, 300, 70 + 2 + 64);  // four rows shown of nine
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->viewport()->height() == 64; }, 10000));
    ClickRow(2);  // Number
    ASSERT_NE(list->TextEdit(), nullptr);
    EXPECT_EQ(list->TextEdit()->geometry(), ToQRect(list->GetValueRect()));
    EXPECT_EQ(list->TextEdit()->y(), 32);
    list->verticalScrollBar()->setValue(1);
    EXPECT_EQ(list->TextEdit()->y(), 16);
    EXPECT_EQ(list->TextEdit()->geometry(), ToQRect(list->GetValueRect()));
    EXPECT_EQ(list->row(list->itemAt(QPoint(20, 2))), 1);  // Text at the top
}

}  // namespace
}  // namespace QorControls::test
