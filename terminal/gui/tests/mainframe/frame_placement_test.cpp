// The main window's placement offscreen (one 1600 x 1200 screen): the first
// start fills the screen, a rectangle off every screen comes back onto one.
// A window sized while it says it is maximised (no window manager) is
// checked on X11 by the terminal's run tests.
#include "mainframe/frame_placement.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <climits>

#include "gui/window_messages.h"
#include "zvtest/deadline.h"

namespace {

QRect Area() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

WindowPlacement Stored(int32_t show, WinRect rect) {
    WindowPlacement p;
    p.showCmd = show;
    p.rcNormalPosition = rect;
    return p;
}

TEST(FramePlacement, RectanglesOffEveryScreenComeBackOntoOne) {
    const QRect area(0, 0, 1600, 1000);
    const QRect right_screen(1600, 0, 1280, 1024);
    const struct {
        QRect stored;
        QRect expected;
    } cases[] = {
        {{100, 50, 800, 600}, {100, 50, 800, 600}},         // on the screen
        {{100, 990, 800, 600}, {100, 400, 800, 600}},       // 10 px showing: too little
        {{1500, 50, 800, 600}, {1500, 50, 800, 600}},       // a strip shows
        {{5000, 3000, 800, 600}, {800, 400, 800, 600}},     // far away
        {{-3000, -900, 2000, 1500}, {0, 0, 1600, 1000}},    // off and larger
        {{1700, 100, 800, 600}, {1700, 100, 800, 600}},     // on the second screen
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeepOnScreens(c.stored, {area, right_screen}, area), c.expected)
            << c.stored.x() << "," << c.stored.y();
    }
    // Only the first screen now: the second one's window comes back.
    EXPECT_EQ(KeepOnScreens({1700, 100, 800, 600}, {area}, area), QRect(800, 100, 800, 600));
}

TEST(FramePlacement, TheFirstStartFillsTheScreen) {
    QMainWindow window;
    ShowPlaced(window, WindowPlacement{.length = 0});
    ASSERT_TRUE(zvtest::WaitUntil([&] { return window.isVisible(); }));
    EXPECT_TRUE(FillsArea(window.frameGeometry(), Area()));
    EXPECT_EQ(PlacementOf(window).showCmd, SW_SHOWMAXIMIZED);
}

TEST(FramePlacement, AStoredPlacementComesBackOnScreen) {
    const struct {
        WindowPlacement stored;
        QRect expected;
    } cases[] = {
        {Stored(SW_SHOWNORMAL, {100, 80, 1100, 780}), {100, 80, 1000, 700}},
        {Stored(SW_SHOWNORMAL, {9000, 9000, 10000, 9700}), {600, 500, 1000, 700}},
        // Coordinates no screen has.
        {Stored(SW_SHOWNORMAL, {INT32_MAX - 10, 0, INT32_MAX, 700}), {0, 0, 1600, 1200}},
    };
    for (const auto& c : cases) {
        QMainWindow window;
        ShowPlaced(window, c.stored);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return window.isVisible(); }));
        // Offscreen frames have narrow borders.
        EXPECT_TRUE(FillsArea(window.geometry(), c.expected)) << window.geometry().x();
        EXPECT_EQ(window.size(), c.expected.size());
        const WindowPlacement saved = PlacementOf(window);
        EXPECT_EQ(saved.showCmd, SW_SHOWNORMAL);
        EXPECT_EQ(saved.rcNormalPosition, ToWinRect(window.geometry()));
    }
}

}  // namespace
