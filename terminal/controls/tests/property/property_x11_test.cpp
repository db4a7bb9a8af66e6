// The property list's text edit under real clicks on an X server of the
// test's own (xdotool): its pointer grab takes a click on another row; a
// refused value keeps the edit focused with its text selected, an accepted
// one is committed and the click reaches the row under the cursor. A
// screenshot of the container is kept for review.
#include <QApplication>
#include <QTest>

#include "controls/core/control_type.h"
#include "controls/fonts.h"
#include "controls/qor_inplace_edit.h"
#include "controls_test.h"
#include "property_fixture.h"
#include "xdo.h"

namespace QorControls::test {
namespace {

using Commits = std::vector<std::pair<int32_t, int32_t>>;

TEST(PropertyListX11, RealClicksThroughTheEditsGrab) {
    ASSERT_TRUE(zvtest::gui::OnX11());
    SetLogPixelsY(96);
    QWidget host;
    host.setGeometry(200, 200, 320, 300);
    auto* box = new TestContainer(&host);
    box->setGeometry(10, 10, 300, 280);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&host));
    CQorPropertyListCtrl* list = box->List();
    auto global = [&](int row, bool value) {
        const Rect r = list->RowRect(row);
        const int x = CQorPropertyListCtrl::kGutterWidth + (value ? list->NameWidth() + 10 : 5);
        return list->viewport()->mapToGlobal(QPoint(x, r.top + r.Height() / 2));
    };

    ASSERT_TRUE(XdoClick(global(2, false)));  // Number
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return list->SelectedItem() && list->SelectedItem()->id == kNumber; }, 10000));
    CQorInplaceEdit* edit = list->TextEdit();
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(XdoClick(global(2, true)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 10000));
    ASSERT_TRUE(Xdo({"key", "--clearmodifiers", "ctrl+a"}));
    ASSERT_TRUE(Xdo({"type", "150"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->text() == "150"; }, 10000));

    // Refused: the row click is taken by the grab and changes nothing.
    ASSERT_TRUE(XdoClick(global(1, false)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !box->refusal.empty(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit->selectedText() == "150"; }, 10000));
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(list->SelectedItem()->id, kNumber);
    EXPECT_TRUE(box->commits.empty());
    EXPECT_EQ(box->GetNumber(kNumber), 5);

    // Accepted: committed, and the click selects the row under it.
    ASSERT_TRUE(Xdo({"type", "42"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->text() == "42"; }, 10000));
    ASSERT_TRUE(XdoClick(global(1, false)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return list->SelectedItem() && list->SelectedItem()->id == kTextItem; }, 10000));
    EXPECT_EQ(box->commits, (Commits{{kCatA, kNumber}}));
    EXPECT_EQ(box->GetNumber(kNumber), 42);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    // The container for review, with the colour row selected.
    ASSERT_TRUE(XdoClick(global(7, false)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return list->SelectedItem() && list->SelectedItem()->id == kColor; }, 10000));
    box->repaint();
    EXPECT_FALSE(zvtest::gui::SaveScreenShot("property_list").empty());
    SetLogPixelsY(0);
}

}  // namespace
}  // namespace QorControls::test
