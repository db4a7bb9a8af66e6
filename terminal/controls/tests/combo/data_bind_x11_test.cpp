// The data-bound combo's drop list on a real X server with real input
// (xdotool): it opens upward near the bottom of the screen, a click outside
// closes it through its pointer grab while the combo keeps the focus, and a
// drag below it scrolls it to the last item.
#include <QApplication>
#include <QImage>
#include <QTest>
#include <string>
#include <vector>

#include "controls/core/drop_list_rules.h"
#include "controls/gdi.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_combo_drop_list.h"
#include "controls/screen.h"
#include "controls_test.h"
#include "test_source.h"
#include "xdo.h"

namespace QorControls::test {
namespace {

std::vector<std::string> MoveTo(QPoint p) {
    return {"mousemove", "--sync", std::to_string(p.x()), std::to_string(p.y())};
}

bool ClickAt(QPoint p) {
    std::vector<std::string> args = MoveTo(p);
    args.insert(args.end(), {"click", "1"});
    return Xdo(args);
}

TEST(DataBindX11, TheDropListOpensUpwardClosesOnAClickOutsideAndScrollsOnADrag) {
    ASSERT_TRUE(zvtest::gui::OnX11());
    CQorControl::SetControlType(1);
    VectorSource source(ClientCodes());
    QWidget host;
    const int screen_bottom = WorkArea(&host).bottom() + 1;
    // The combo's bottom 40 pixels above the bottom of the screen.
    host.setGeometry(300, screen_bottom - 40 - 22 - 20, 400, 62);
    auto* combo = new CQorComboBoxDataBind(&host);
    combo->setGeometry(20, 20, 200, 22);
    combo->SetSource(&source);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&host));
    CQorComboDropList* list = combo->DropList();

    ASSERT_TRUE(ClickAt(combo->mapToGlobal(QPoint(60, 11))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 10000));
    EXPECT_FALSE(list->OpensDownward());
    const Rect combo_rect = FromQRect(QRect(combo->mapToGlobal(QPoint(0, 0)), combo->size()));
    const DropPlacement expected = PlaceDropList(combo_rect, FromQRect(WorkArea(combo)),
                                                 {20, list->RowHeight(), 1, 0, source.GetCount()});
    EXPECT_EQ(FromQRect(list->geometry()), expected.rect);
    EXPECT_EQ(list->geometry().bottom() + 1, combo_rect.top);

    // On the screen: its frame, the first row highlighted (the combo has the
    // focus and nothing is selected), the second row white.
    const QRect at = list->geometry();
    const int rh = list->RowHeight();
    const QPoint in_row0 = at.topLeft() + QPoint(at.width() / 2, 1 + 1 + rh / 2);
    QImage shot;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            shot = QImage(QString::fromStdString(zvtest::gui::SaveScreenShot("combo_drop_up")));
            return !shot.isNull() && Pixel(shot, in_row0.x(), in_row0.y()) == kAccent;
        },
        10000));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(Pixel(shot, at.left(), at.top()), RGB(100, 100, 100));
    EXPECT_EQ(Pixel(shot, at.left() + at.width() / 2, at.bottom()), RGB(100, 100, 100));
    EXPECT_EQ(Pixel(shot, in_row0.x(), in_row0.y() + rh), kWindow);

    // A real click outside reaches the list through its grab and closes it;
    // the combo keeps the focus.
    ASSERT_TRUE(ClickAt(QPoint(1000, 300)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 10000));
    EXPECT_EQ(QApplication::focusWidget(), combo);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    // Near the top of the screen it opens downward; a drag from a row to
    // far below it scrolls until the last item shows.
    QWidget top_host;
    top_host.setGeometry(300, 100, 400, 62);
    auto* top_combo = new CQorComboBoxDataBind(&top_host);
    top_combo->setGeometry(20, 20, 200, 22);
    top_combo->SetSource(&source);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&top_host));
    CQorComboDropList* top_list = top_combo->DropList();
    ASSERT_TRUE(ClickAt(top_combo->mapToGlobal(QPoint(60, 11))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return top_list->isVisible(); }, 10000));
    ASSERT_TRUE(top_list->OpensDownward());
    const QRect below = top_list->geometry();
    std::vector<std::string> drag = MoveTo(below.topLeft() + QPoint(40, 1 + 2 * rh + rh / 2));
    drag.insert(drag.end(), {"mousedown", "1"});
    const std::vector<std::string> away = MoveTo(below.bottomLeft() + QPoint(40, 300));
    drag.insert(drag.end(), away.begin(), away.end());
    ASSERT_TRUE(Xdo(drag));
    const int count = source.GetCount();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return top_list->FirstShownItem() + top_list->VisibleRows() >= count; }, 20000));
    EXPECT_EQ(top_list->CurrentIndex(), count - 1);
    ASSERT_TRUE(Xdo({"mouseup", "1"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !top_list->isVisible(); }, 10000));
    EXPECT_EQ(top_combo->GetCurSourceIndex(), -1);  // released outside: nothing selected
    EXPECT_EQ(QApplication::focusWidget(), top_combo);
    delete top_combo;
    delete combo;
    CQorControl::SetControlType(0);
}

}  // namespace
}  // namespace QorControls::test
