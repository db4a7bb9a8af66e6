// The buttons' behaviour under input through their window: radio groups,
// releases outside, double clicks, the space bar and the three-state box in
// both looks; the button messages.
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "controls/core/messages.h"
#include "controls/message_event.h"
#include "controls/qor_button.h"
#include "controls_test.h"

namespace QorControls::test {
namespace {

using zvtest::gui::Click;
using zvtest::gui::DoubleClick;
using zvtest::gui::KeyClick;
using zvtest::gui::Press;
using zvtest::gui::Release;

// Fixture for buttons driven through their window. Control type 1, the flat look, is the default
// and goes to ControlsTest before a button is made. Make puts a button on host(), the tests send
// it mouse and key input, and the result is read back with GetCheck, a QSignalSpy on clicked, or
// SendMessage. Clicks and check states are tested apart because either can change without the
// other.
class ButtonInput : public ControlsTest {
  protected:
    explicit ButtonInput(int control_type = 1) : ControlsTest(control_type) {}

    // The parent host() owns the button, as with any Qt child, so a test need not delete it. Radio
    // groups follow from the order of the Make calls: a button made with group_start true opens a
    // group that runs until the next such button.
    CQorButton* Make(int kind, int y, bool group_start = false) {
        auto* b = new CQorButton(kind, QStringLiteral("button"), host());
        b->setGeometry(20, y, 75, 23);
        SetDialogGroupStart(b, group_start);
        b->show();
        return b;
    }
    // The middle of a 75 x 23 button in its own coordinates: 75 / 2 = 37 and 23 / 2 = 11.
    static constexpr QPoint kInside{37, 11};
};

// The same fixture under control type 0, for behaviour that differs in the plain look.
class PlainButtonInput : public ButtonInput {
  protected:
    PlainButtonInput() : ButtonInput(0) {}
};

TEST_F(ButtonInput, CheckingAnAutomaticRadioUnchecksOnlyAutomaticRadiosOfItsGroup) {
    CQorButton* a = Make(BS_AUTORADIOBUTTON, 10, true);
    CQorButton* b = Make(BS_AUTORADIOBUTTON, 40);
    CQorButton* c = Make(BS_AUTORADIOBUTTON, 70);
    CQorButton* plain = Make(BS_RADIOBUTTON, 100);
    CQorButton* next_group = Make(BS_AUTORADIOBUTTON, 130, true);
    // Only a and next_group carry the start flag, so plain shares the group of a, b and c, while
    // next_group stands outside it. All three are checked first, so a check cleared by mistake
    // would show.
    a->SetCheck(BST_CHECKED);
    plain->SetCheck(BST_CHECKED);
    next_group->SetCheck(BST_CHECKED);

    Click(b, kInside);
    EXPECT_EQ(a->GetCheck(), 0);
    EXPECT_EQ(b->GetCheck(), 1);
    EXPECT_EQ(plain->GetCheck(), 1);  // kind 4 is left alone
    EXPECT_EQ(next_group->GetCheck(), 1);

    // BM_SETCHECK as a message walks the group from c round to a and b.
    EXPECT_EQ(SendMessage(c, BM_SETCHECK, BST_CHECKED), 0);
    // Checking c has cleared b, which the click above had checked.
    EXPECT_EQ(SendMessage(b, BM_GETCHECK), 0);
    EXPECT_EQ(c->GetCheck(), 1);
    Click(plain, kInside);  // a plain radio button does not check itself
    EXPECT_EQ(plain->GetCheck(), 1);
    EXPECT_EQ(c->GetCheck(), 1);
}

TEST_F(ButtonInput, ReleaseOutsideGivesNoClick) {
    CQorButton* box = Make(BS_AUTOCHECKBOX, 10);
    QSignalSpy clicks(box, &QAbstractButton::clicked);
    Press(box, kInside);
    EXPECT_TRUE(box->IsPressed());
    // The press grabs the mouse, so the box also gets a release that happens outside it.
    EXPECT_EQ(QWidget::mouseGrabber(), box);
    // x = 200 lies beyond the width of 75, so the release ends the press and the grab without
    // clicked or a change of check.
    Release(box, QPoint(200, 11));
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(box->GetCheck(), 0);
    EXPECT_FALSE(box->IsPressed());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    // A full click afterwards still counts once, so the abandoned press leaves nothing behind.
    Click(box, kInside);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(box->GetCheck(), 1);
}

TEST_F(ButtonInput, DoubleClickIsOneClickFlatAndTwoPlain) {
    for (int look : {1, 0}) {
        SCOPED_TRACE(look);
        // The look is set before the button is made, so each pass builds its box under the look it
        // tests.
        CQorControl::SetControlType(look);
        CQorButton* box = Make(BS_AUTOCHECKBOX, 10);
        QSignalSpy clicks(box, &QAbstractButton::clicked);
        DoubleClick(box, kInside);
        EXPECT_EQ(clicks.count(), look ? 1 : 2);
        // Two clicks in the plain look take the box from 0 to 1 and back to 0; the single click in
        // the flat look leaves it at 1.
        EXPECT_EQ(box->GetCheck(), look ? 1 : 0);
        delete box;
    }
}

TEST_F(ButtonInput, SpaceNeverClicksInTheFlatLook) {
    CQorButton* push = Make(BS_PUSHBUTTON, 10);
    CQorButton* box = Make(BS_AUTOCHECKBOX, 40);
    CQorButton* radio = Make(BS_AUTORADIOBUTTON, 70, true);
    CQorButton* three = Make(BS_AUTO3STATE, 100);
    for (CQorButton* b : {push, box, radio, three}) {
        QSignalSpy clicks(b, &QAbstractButton::clicked);
        b->setFocus();
        KeyClick(b, Qt::Key_Space);
        EXPECT_EQ(clicks.count(), 0) << b->Kind();
        EXPECT_FALSE(b->isDown());
    }
    // The space bar does check the flat box and radio button although clicked is not emitted; code
    // listening only for clicked would miss this change. The three-state box and the push button
    // stay at 0.
    EXPECT_EQ(box->GetCheck(), 1);
    EXPECT_EQ(radio->GetCheck(), 1);
    EXPECT_EQ(three->GetCheck(), 0);
    EXPECT_EQ(push->GetCheck(), 0);
}

TEST_F(PlainButtonInput, SpaceClicksThePlainButtons) {
    CQorButton* push = Make(BS_PUSHBUTTON, 10);
    CQorButton* box = Make(BS_AUTOCHECKBOX, 40);
    for (CQorButton* b : {push, box}) {
        QSignalSpy clicks(b, &QAbstractButton::clicked);
        b->setFocus();
        KeyClick(b, Qt::Key_Space);
        EXPECT_EQ(clicks.count(), 1) << b->Kind();
    }
    EXPECT_EQ(box->GetCheck(), 1);
}

TEST_F(ButtonInput, AThreeStateBoxIsNotMovedByClicksInTheFlatLook) {
    CQorButton* three = Make(BS_AUTO3STATE, 10);
    QSignalSpy clicks(three, &QAbstractButton::clicked);
    Click(three, kInside);
    Click(three, kInside);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(three->GetCheck(), 0);
    // Started from 2 as well as from 0, so a click is shown to leave either state where it was.
    three->SetCheck(BST_INDETERMINATE);
    Click(three, kInside);
    EXPECT_EQ(three->GetCheck(), BST_INDETERMINATE);
}

TEST_F(PlainButtonInput, APlainThreeStateBoxCyclesOnClicks) {
    CQorButton* three = Make(BS_AUTO3STATE, 10);
    int states[3];
    // From unchecked, three clicks give checked (1), indeterminate (2) and unchecked (0) again.
    for (int& s : states) {
        Click(three, kInside);
        s = three->GetCheck();
    }
    EXPECT_EQ(states[0], 1);
    EXPECT_EQ(states[1], 2);
    EXPECT_EQ(states[2], 0);
}

TEST_F(ButtonInput, HotEndsOnTheTimerOnceTheCursorLeaves) {
    CQorButton* b = Make(BS_PUSHBUTTON, 10);
    zvtest::gui::MoveCursor(b->mapToGlobal(kInside));
    EXPECT_TRUE(b->IsHot());
    CursorAway();
    // Leaving is noticed with a delay, so the test polls while events run. It goes on as soon as
    // the button is no longer hot; 5000 ms is only the upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !b->IsHot(); }, 5000));
}

TEST_F(ButtonInput, MessagesAndCheckStates) {
    CQorButton* push = Make(BS_PUSHBUTTON, 10);
    CQorButton* box = Make(BS_3STATE, 40);
    push->SetCheck(BST_CHECKED);
    EXPECT_EQ(SendMessage(push, BM_GETCHECK), 0);  // a push button shows no state
    EXPECT_EQ(SendMessage(box, BM_SETCHECK, BST_INDETERMINATE), 0);
    EXPECT_EQ(SendMessage(box, BM_GETCHECK), BST_INDETERMINATE);
    EXPECT_EQ(SendMessage(box, QBM_GETKIND), BS_3STATE);
    EXPECT_EQ(SendMessage(box, QBM_UNCHECK), 0);
    EXPECT_EQ(box->GetCheck(), 0);
    box->SetCheck(7);  // any other state is "checked"
    EXPECT_EQ(box->GetCheck(), 1);

    QLabel label(host());
    EXPECT_EQ(SendMessage(&label, QBM_GETKIND), 0);  // nobody answers
    // A null target and a number above kMaxMessage also give 0, the same value as an unchecked
    // state, so a caller can't tell "no answer" from "unchecked" by the result.
    EXPECT_EQ(SendMessage(nullptr, BM_GETCHECK), 0);
    EXPECT_EQ(SendMessage(box, CMessageEvent::kMaxMessage + 1), 0);
}

TEST_F(ButtonInput, CreateTakesKindAndWindowStyles) {
    CQorButton b;
    // The low bits of the style word hold the kind and the WS_ bits the window's state, so one
    // argument sets the kind, group start, enabling and visibility checked below.
    ASSERT_TRUE(b.Create(QStringLiteral("Go"), 0x0F | WS_GROUP | WS_DISABLED | WS_VISIBLE,
                         QRect(10, 10, 75, 23), host(), 1001));
    EXPECT_EQ(b.Kind(), BS_PUSHBUTTON);  // 15 is no kind of ours
    EXPECT_EQ(b.DlgCtrlId(), 1001);
    EXPECT_TRUE(IsDialogGroupStart(&b));
    EXPECT_FALSE(b.isEnabled());
    EXPECT_TRUE(b.isVisible());
    CQorButton radio;
    // Without WS_VISIBLE and WS_GROUP the button stays hidden and opens no group.
    radio.Create(QStringLiteral("R"), BS_AUTORADIOBUTTON, QRect(10, 40, 75, 23), host(), 1002);
    EXPECT_EQ(radio.Kind(), BS_AUTORADIOBUTTON);
    EXPECT_FALSE(radio.isVisible());
    EXPECT_FALSE(IsDialogGroupStart(&radio));
}

}  // namespace
}  // namespace QorControls::test
