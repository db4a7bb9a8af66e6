// The toolbar offscreen under the Windows default colours: its layout in a
// main window, the pixels of each row of the flat look's button table, the
// images, commands through the owner's actions and the idle update pass.
#include <QToolTip>

#include "controls/screen.h"
#include "toolbar_fixture.h"

namespace QorControls::test {
namespace {

TEST_F(ToolBarTest, LaysOutItsButtonsByItsOwnRules) {
    // Gripper 7 wide after the 3-pixel margin, buttons from 10.
    EXPECT_EQ(bar_->ButtonRect(0), QRect(10, 3, 23, 22));
    EXPECT_EQ(bar_->ButtonRect(1), QRect(33, 3, 7, 22));
    EXPECT_EQ(bar_->ButtonRect(4), QRect(86, 3, 23, 22));
    EXPECT_EQ(bar_->Client()->geometry(), QRect(0, 0, 112, 28));
    EXPECT_EQ(bar_->height(), 28);
    bar_->SetBarStyle(CBRS_ALIGN_TOP);  // no gripper
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar_->Client()->size() == QSize(105, 28); }, 10000));
    EXPECT_EQ(bar_->ButtonRect(0), QRect(3, 3, 23, 22));
}

TEST_F(ToolBarTest, FlatButtonsPaintEachRowOfTheTable) {
    // 0: other, 2: pressed, 3: hot, 4: disabled (no action).
    ASSERT_TRUE(Disabled(4));
    bar_->SetButtonStyle(2, bar_->GetButtonStyle(2) | TBSTATE_PRESSED << 16);
    bar_->SetButtonStyle(3, bar_->GetButtonStyle(3) | TBSTATE_HOT << 16);
    const QImage image = Grab();
    const auto at = [&](int i, int dx, int dy) {
        const QRect r = bar_->ButtonRect(i);
        return Pixel(image, r.x() + dx, r.y() + dy);
    };
    // Images are centred: x = (23 - 16) / 2 = 3, y = (22 - 15) / 2 = 3.
    const COLORREF hover = bar_->Colours().hover;
    EXPECT_EQ(at(0, 0, 0), kBarFace);
    EXPECT_EQ(at(0, 3, 3), kBarFace);  // the key pixel is transparent
    EXPECT_EQ(at(0, 4, 4), kImageColours[0]);
    EXPECT_EQ(at(2, 0, 0), kAccent);  // pressed: accent frame, pressed fill
    EXPECT_EQ(at(2, 1, 1), kPressed);
    EXPECT_EQ(at(2, 4, 4), kImageColours[1]);
    EXPECT_EQ(at(3, 22, 21), kAccent);  // hot: accent frame, hover fill
    EXPECT_EQ(at(3, 1, 1), kHover);
    EXPECT_EQ(at(3, 2, 2), kHover);  // the normal image's key pixel at (x - 1, y - 1)
    EXPECT_EQ(at(3, 3, 3), kImageColours[2]);
    EXPECT_EQ(at(3, 3 + 15, 3 + 14), InactivePixel(kImageColours[2], hover));  // inactive, +1
    EXPECT_EQ(at(3, 3 + 14, 3 + 13), kImageColours[2]);
    EXPECT_EQ(at(4, 0, 0), kBarFace);  // disabled: inactive image, no frame
    EXPECT_EQ(at(4, 3, 3), kBarFace);
    EXPECT_EQ(at(4, 4, 4), InactivePixel(kImageColours[3], hover));
    // The separator: a line down its middle, 3 pixels short of each end.
    const QRect s = bar_->ButtonRect(1);
    EXPECT_EQ(Pixel(image, s.x() + 3, s.y() + 3), kBarLine);
    EXPECT_EQ(Pixel(image, s.x() + 3, s.bottom() - 3), kBarLine);
    EXPECT_EQ(Pixel(image, s.x() + 3, s.y() + 2), kBarFace);
    EXPECT_EQ(Pixel(image, s.x() + 3, s.bottom() - 2), kBarFace);
    EXPECT_EQ(Pixel(image, s.x() + 2, s.y() + 10), kBarFace);
    // The gripper: short lines every second row from 6 below the top.
    EXPECT_EQ(Pixel(image, 3 + 3, 6), kBarLine);
    EXPECT_EQ(Pixel(image, 3 + 3, 7), kBarFace);
}

TEST_F(ToolBarTest, ThePlainLookDrawsTheStylesPanels) {
    CQorControl::SetControlType(0);
    QEvent changed(QEvent::PaletteChange);  // the colours again, for look 0
    QCoreApplication::sendEvent(bar_, &changed);
    EXPECT_EQ(bar_->Colours().background, kFace);
    bar_->SetButtonStyle(2, bar_->GetButtonStyle(2) | TBSTATE_PRESSED << 16);
    bar_->SetButtonStyle(3, bar_->GetButtonStyle(3) | TBSTATE_HOT << 16);
    const QImage image = Grab();
    const auto at = [&](int i, int dx, int dy) {
        const QRect r = bar_->ButtonRect(i);
        return Pixel(image, r.x() + dx, r.y() + dy);
    };
    EXPECT_EQ(at(0, 4, 4), kImageColours[0]);  // other: the normal image in place
    EXPECT_EQ(at(3, 4, 4), kImageColours[2]);  // hot: the same, in a raised panel
    EXPECT_EQ(at(2, 5, 5), kImageColours[1]);  // pressed: moved by (1, 1)
    EXPECT_EQ(at(2, 19, 18), kImageColours[1]);
    EXPECT_NE(at(3, 19, 18), kImageColours[2]);
    const auto panel_drawn = [&](int i) {
        const QRect r = bar_->ButtonRect(i);
        for (int x = 0; x < r.width(); ++x)
            if (at(i, x, 0) != kFace || at(i, x, r.height() - 1) != kFace) return true;
        return false;
    };
    EXPECT_TRUE(panel_drawn(2));
    EXPECT_TRUE(panel_drawn(3));
    EXPECT_FALSE(panel_drawn(0));
}

TEST_F(ToolBarTest, TheHighColourBitmapAboveEightBitsPerPixel) {
    const auto first = [&](int x, int y) { return bar_->NormalImages()[0].pixelColor(x, y); };
    bar_->SetBitmaps(100, 131, 16, 15);
    ASSERT_EQ(bar_->NormalImages().size(), 4u);
    EXPECT_EQ(FromQColor(first(1, 1)), kHighColour);
    EXPECT_EQ(first(0, 0).alpha(), 0);  // 0xFF00FF
    SetScreenBitsPerPixel(8);
    QEvent changed(QEvent::PaletteChange);  // depth and images again
    QCoreApplication::sendEvent(bar_, &changed);
    SetScreenBitsPerPixel(0);
    ASSERT_EQ(bar_->NormalImages().size(), 4u);
    EXPECT_EQ(FromQColor(first(1, 1)), kImageColours[0]);
    EXPECT_EQ(first(0, 0).alpha(), 0);  // RGB(192, 192, 192)
}

TEST_F(ToolBarTest, InactiveImagesFollowThePerPixelFormula) {
    ASSERT_EQ(bar_->NormalImages().size(), 4u);
    const COLORREF hover = bar_->Colours().hover;
    for (size_t i = 0; i < 4; ++i) {
        const QImage& normal = bar_->NormalImages()[i];
        const QImage& inactive = bar_->InactiveImages()[i];
        EXPECT_EQ(qAlpha(inactive.pixel(0, 0)), 0);
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 16; ++x) {
                if (x == 0 && y == 0) continue;
                EXPECT_EQ(FromQColor(inactive.pixelColor(x, y)),
                          InactivePixel(FromQColor(normal.pixelColor(x, y)), hover));
            }
    }
}

TEST_F(ToolBarTest, CommandsGoToTheOwnersActions) {
    QWidget* client = bar_->Client();
    zvtest::gui::Click(client, Centre(0));
    EXPECT_EQ(triggered_[100], 1);
    // Released outside: no command, the button no longer pressed.
    zvtest::gui::Press(client, Centre(0));
    EXPECT_EQ(bar_->PressedIndex(), 0);
    zvtest::gui::Release(client, Centre(2));
    EXPECT_EQ(triggered_[100], 1);
    EXPECT_EQ(bar_->PressedIndex(), -1);
    EXPECT_EQ((bar_->GetButtonStyle(0) >> 16) & TBSTATE_PRESSED, 0u);
    // A double click: one command per click.
    zvtest::gui::DoubleClick(client, Centre(2));
    EXPECT_EQ(triggered_[101], 2);
    // A disabled action refuses its command.
    actions_[101]->setEnabled(false);
    zvtest::gui::Click(client, Centre(2));
    EXPECT_EQ(triggered_[101], 2);
    // The separator is no button.
    zvtest::gui::Click(client, Centre(1));
    EXPECT_EQ(bar_->PressedIndex(), -1);
}

TEST_F(ToolBarTest, TheUpdatePassEnablesExactlyTheEnabledActions) {
    EXPECT_FALSE(Disabled(0));
    EXPECT_FALSE(Disabled(2));
    EXPECT_FALSE(Disabled(3));
    EXPECT_TRUE(Disabled(4));  // no action: no handler
    actions_[102]->setEnabled(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Disabled(3); }, 10000));
    EXPECT_FALSE(Disabled(0));
    // A checked action: SetCheck does nothing to the button.
    actions_[100]->setCheckable(true);
    actions_[100]->setChecked(true);
    bar_->UpdateButtons();
    EXPECT_EQ(bar_->GetButtonStyle(0), 0u);
    actions_[102]->setEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Disabled(3); }, 10000));
}

TEST_F(ToolBarTest, HotTrackingFollowsTheCursorAndItsTimer) {
    QWidget* client = bar_->Client();
    zvtest::gui::MoveCursor(client->mapToGlobal(Centre(2)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar_->HotIndex() == 2; }, 10000));
    EXPECT_TRUE((bar_->GetButtonStyle(2) >> 16) & TBSTATE_HOT);
    zvtest::gui::MoveCursor(client->mapToGlobal(Centre(0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar_->HotIndex() == 0; }, 10000));
    EXPECT_FALSE((bar_->GetButtonStyle(2) >> 16) & TBSTATE_HOT);
    // Off the bar no move reaches it: the timer notices.
    QCursor::setPos(QPoint(1500, 1100));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar_->HotIndex() == -1; }, 10000));
    EXPECT_FALSE((bar_->GetButtonStyle(0) >> 16) & TBSTATE_HOT);
}

TEST_F(ToolBarTest, TooltipsAreTheTextAfterTheNewline) {
    QHelpEvent over(QEvent::ToolTip, Centre(0), bar_->Client()->mapToGlobal(Centre(0)));
    QCoreApplication::sendEvent(bar_->Client(), &over);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Open")) << QToolTip::isVisible();
    QHelpEvent none(QEvent::ToolTip, Centre(3), bar_->Client()->mapToGlobal(Centre(3)));
    QCoreApplication::sendEvent(bar_->Client(), &none);  // 102 has no string
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 10000));
}

TEST_F(ToolBarTest, OnTheLeftEdgeTheBarIsVertical) {
    window_.addToolBar(Qt::LeftToolBarArea, bar_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar_->orientation() == Qt::Vertical; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bar_->Client()->size() == QSize(29, 3 + 7 + 22 + 7 + 3 * 22 + 3); }, 10000))
        << bar_->Client()->width() << "x" << bar_->Client()->height();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar_->width() == 29; }, 10000)) << bar_->width();
    EXPECT_EQ(bar_->ButtonRect(0), QRect(3, 10, 23, 22));
    EXPECT_EQ(bar_->ButtonRect(1), QRect(3, 32, 23, 7));
}

}  // namespace
}  // namespace QorControls::test
