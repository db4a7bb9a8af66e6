// The in-place editors in a property list offscreen: the combo's drop list
// opens upward or downward by the room below it; a click on another row
// while the text edit holds a refused value keeps the edit, an accepted
// value is committed and the same click selects the row; the "..." button
// runs only when released on it.
#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTest>
#include <functional>

#include "controls/fonts.h"
#include "controls/gdi.h"
#include "controls/qor_inplace_combo.h"
#include "controls/qor_inplace_edit.h"
#include "controls_test.h"
#include "property/property_look.h"
#include "property_fixture.h"

namespace QorControls::test {
namespace {

using zvtest::gui::Click;
using zvtest::gui::KeyClicks;
using zvtest::gui::Press;
using zvtest::gui::Release;

using Commits = std::vector<std::pair<int32_t, int32_t>>;

class Editors : public ControlsTest {
  protected:
    void SetUp() override {
        ControlsTest::SetUp();
        SetLogPixelsY(96);
    }
    void TearDown() override {
        delete box;
        SetLogPixelsY(0);
        ControlsTest::TearDown();
    }
    // A container whose list viewport is `viewport_height` high; `before`
    // changes its items before its window is made.
    void Make(int viewport_height, const std::function<void()>& before = {}) {
        delete box;
        box = new TestContainer(host());
        list = box->List();
        if (before) before();
        box->setGeometry(10, 10, 300, viewport_height + 2 + 70);
        box->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible() && list->IsCreated(); }, 10000));
        ASSERT_EQ(list->viewport()->height(), viewport_height);
    }
    QPoint NameAt(int row) const {
        const Rect r = list->RowRect(row);
        return QPoint(CQorPropertyListCtrl::kGutterWidth + 5, r.top + r.Height() / 2);
    }
    QPoint ValueAt(int row) const {
        const Rect r = list->RowRect(row);
        return QPoint(CQorPropertyListCtrl::kGutterWidth + list->NameWidth() + 10,
                      r.top + r.Height() / 2);
    }

    TestContainer* box = nullptr;
    CQorPropertyListCtrl* list = nullptr;
};

TEST_F(Editors, TheDropListOpensUpwardOrDownwardByTheRoomBelow) {
    // The choice is row 3: its combo spans 48..62, so a viewport of
    // 63 + below leaves `below` pixels under it and 48 above.
    const int h = QFontMetrics(PropertyListFont(false)).height();
    const struct {
        int entries, below;
        bool upward;
    } cases[] = {{3, 14, true},
                 {3, 2 * h + 2, true},
                 {3, 2 * h + 3, false},
                 {1, h + 1, true},
                 {1, h + 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries << " entries, " << c.below << " below");
        Make(63 + c.below, [&] {
            auto* choice = static_cast<CQorPropertyComboItem*>(list->Items().Find(kChoice));
            choice->entries.resize(c.entries);
            choice->selected_key = 1;
        });
        Click(list->viewport(), NameAt(3));
        ASSERT_EQ(list->SelectedItem()->id, kChoice);
        CQorInPlaceCombo* combo = list->Combo();
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->geometry(), ToQRect(list->GetValueRect()));
        EXPECT_EQ(combo->geometry().bottom() + 1, 63);
        EXPECT_EQ(combo->Edit()->text(), "one");
        EXPECT_EQ(combo->EntryHeight(), h);
        const Rect b = combo->ButtonRect();
        Click(combo, QPoint(b.left + b.Width() / 2, b.top + b.Height() / 2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return combo->DropList()->isVisible(); }, 10000));
        const QRect drop = combo->DropList()->geometry();
        const int n = c.entries;
        if (c.upward) {
            EXPECT_EQ(drop.bottom() + 1, combo->y());
            EXPECT_EQ(drop.height(), n * h + 3);
        } else {
            EXPECT_EQ(drop.top(), combo->y() + combo->height() + 1);
            EXPECT_EQ(drop.height(), std::min(c.below, n * h) + 3);
        }
        EXPECT_EQ(drop.x(), combo->x());
        EXPECT_EQ(drop.width(), combo->width());
    }

    // Choosing an entry commits it at once.
    Make(63 + 14);
    Click(list->viewport(), NameAt(3));
    CQorInPlaceCombo* combo = list->Combo();
    const Rect b = combo->ButtonRect();
    Click(combo, QPoint(b.left + b.Width() / 2, b.top + b.Height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo->DropList()->isVisible(); }, 10000));
    box->commits.clear();
    Click(combo->DropList()->viewport(), QPoint(10, h / 2));  // "one"
    EXPECT_TRUE(QTest::qWaitFor([&] { return !combo->DropList()->isVisible(); }, 10000));
    EXPECT_EQ(box->GetComboKey(kChoice), 1);
    EXPECT_EQ(combo->Edit()->text(), "one");
    EXPECT_EQ(box->commits, (Commits{{kCatA, kChoice}}));
}

TEST_F(Editors, TheComboCommitsWhenTheFocusLeavesIt) {
    Make(200);
    auto* other = new QLineEdit(host());
    other->setGeometry(330, 10, 60, 22);
    other->show();
    Click(list->viewport(), NameAt(3));  // Choice
    CQorInPlaceCombo* combo = list->Combo();
    ASSERT_NE(combo, nullptr);
    Click(combo->Edit(), QPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo->Edit()->hasFocus(); }, 10000));
    EXPECT_TRUE(box->commits.empty());
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }, 10000));
    // Committed whether or not the value changed.
    EXPECT_EQ(box->commits, (Commits{{kCatA, kChoice}}));
    EXPECT_EQ(box->GetComboKey(kChoice), 2);
    delete other;
}

TEST_F(Editors, AClickElsewhereCommitsAnAcceptedTextAndKeepsARefusedOne) {
    Make(200);
    Click(list->viewport(), NameAt(2));  // Number
    ASSERT_EQ(list->SelectedItem()->id, kNumber);
    CQorInplaceEdit* edit = list->TextEdit();
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), "5");
    Click(list->viewport(), ValueAt(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 10000));
    EXPECT_EQ(QWidget::mouseGrabber(), edit);

    // Refused: the edit keeps the focus with all its text selected, the
    // selection stays and nothing is committed.
    edit->selectAll();
    KeyClicks(edit, QStringLiteral("150"));
    EXPECT_EQ(box->GetText(kNumber), "150");  // the editor's text
    EXPECT_EQ(box->GetNumber(kNumber), 5);
    box->commits.clear();
    Click(list->viewport(), NameAt(1));
    EXPECT_EQ(box->refusal, "Выход за пределы допустимого диапазона [0, 100]");
    EXPECT_EQ(list->SelectedItem()->id, kNumber);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->selectedText(), "150");
    EXPECT_TRUE(box->commits.empty());
    EXPECT_EQ(box->GetNumber(kNumber), 5);
    EXPECT_EQ(QWidget::mouseGrabber(), edit);

    // Accepted: committed, and the same click selects the other row.
    KeyClicks(edit, QStringLiteral("42"));
    Click(list->viewport(), NameAt(1));
    EXPECT_EQ(box->commits, (Commits{{kCatA, kNumber}}));
    EXPECT_EQ(box->GetNumber(kNumber), 42);
    ASSERT_NE(list->SelectedItem(), nullptr);
    EXPECT_EQ(list->SelectedItem()->id, kTextItem);
    EXPECT_EQ(edit->text(), "abc");  // reloaded for the text item
    EXPECT_EQ(box->Caption(), "Text");
    EXPECT_NE(QWidget::mouseGrabber(), edit);

    // A number item reads its text as strtol would; "-" passes the check.
    Click(list->viewport(), NameAt(2));
    Click(list->viewport(), ValueAt(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }, 10000));
    edit->selectAll();
    KeyClicks(edit, QStringLiteral("-"));
    Click(list->viewport(), NameAt(1));
    EXPECT_EQ(box->GetNumber(kNumber), 0);
    EXPECT_EQ(list->SelectedItem()->id, kTextItem);
}

TEST_F(Editors, TheButtonRunsOnlyWhenReleasedOnIt) {
    Make(200);
    Click(list->viewport(), NameAt(6));  // Folder
    ASSERT_EQ(list->SelectedItem()->id, kButton);
    CQorInplaceEditButton* editor = list->ButtonEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->GetEditText(), "/tmp");
    EXPECT_TRUE(editor->Edit()->isReadOnly());
    const Rect b = editor->ButtonRect();
    const QPoint on(b.left + b.Width() / 2, b.top + b.Height() / 2);

    Press(editor, on);
    EXPECT_TRUE(editor->IsPressed());
    EXPECT_EQ(Pixel(editor->grab().toImage(), on.x(), b.top + 2), editor->clr_pressed_button);
    Release(editor, QPoint(b.left - 20, on.y()));
    EXPECT_FALSE(editor->IsPressed());
    EXPECT_TRUE(box->buttons.empty());
    EXPECT_TRUE(box->commits.empty());

    Press(editor, on);
    Release(editor, on);
    EXPECT_EQ(box->buttons, (std::vector<int32_t>{kButton}));
    EXPECT_EQ(box->commits, (Commits{{kCatB, kButton}}));
    EXPECT_EQ(list->Items().GetText(kButton), "/chosen");
    EXPECT_EQ(editor->GetEditText(), "/chosen");
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->Edit()->hasFocus(); }, 10000));
    EXPECT_EQ(editor->Edit()->cursorPosition(), 7);
}

}  // namespace
}  // namespace QorControls::test
