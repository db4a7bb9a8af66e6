// The busy waits offscreen: a fake transaction waits in WaitPump while the
// user clicks and types; posted events and timers still run.
#include "gui/busy_wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "zvtest/gui.h"

namespace {

using Clock = std::chrono::steady_clock;

// Loops `step` until `done` or 20 s pass; false on the deadline.
template <class Step>
bool LoopUntil(const std::atomic<bool>& done, Step step) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!done) {
        // Checked only between steps, so a step that blocks is not cut short.
        if (Clock::now() > deadline) return false;
        step();
    }
    return true;
}

class BusyWaitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QObject::connect(&button_, &QPushButton::clicked, [this] { ++clicks_; });
        ASSERT_TRUE(zvtest::gui::ShowAndWait(&button_));
        // With the focus on the button, a Space that got through would count as a click.
        button_.setFocus();
    }
    QPushButton button_{"Send"};
    int clicks_ = 0;
};

TEST_F(BusyWaitTest, WaitPumpDropsInputWhilePostedEventsAndTimersRun) {
    std::atomic<bool> timer_ran{false}, posted_ran{false}, reply{false};
    // The input is made inside a timer callback, so it arrives while WaitPump is handling events.
    QTimer::singleShot(20, [&] {
        zvtest::gui::Click(&button_, button_.rect().center());
        zvtest::gui::KeyClick(&button_, Qt::Key_Space);
        timer_ran = true;
    });
    QMetaObject::invokeMethod(
        &button_, [&] { posted_ran = true; }, Qt::QueuedConnection);
    // The transaction's reply comes once both have run.
    std::thread transaction([&] {
        // A deadline of its own lets the thread end, and the join return, even if the pump runs
        // neither callback.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!(timer_ran && posted_ran) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        reply = true;
    });
    const bool replied = LoopUntil(reply, WaitPump);
    // Joined before the assertion: leaving the test with a joinable thread would terminate the
    // program.
    transaction.join();
    ASSERT_TRUE(replied);
    EXPECT_TRUE(timer_ran);
    EXPECT_TRUE(posted_ran);
    EXPECT_EQ(clicks_, 0);

    // After the wait the button answers again.
    zvtest::gui::Click(&button_, button_.rect().center());
    // One, not two or three: the input dropped during the wait is not delivered later.
    EXPECT_EQ(clicks_, 1);
}

TEST_F(BusyWaitTest, WaitPumpAllKeepsInput) {
    std::atomic<bool> clicked{false};
    QTimer::singleShot(20, [&] {
        zvtest::gui::Click(&button_, button_.rect().center());
        clicked = true;
    });
    ASSERT_TRUE(LoopUntil(clicked, WaitPumpAll));
    EXPECT_EQ(clicks_, 1);
}

TEST_F(BusyWaitTest, ExitingOnlySleeps) {
    std::atomic<bool> ran{false};
    QMetaObject::invokeMethod(
        &button_, [&] { ran = true; }, Qt::QueuedConnection);
    // The queued call stays pending through three sleeps; the loop below then delivers that same
    // call, so it was delayed and not lost.
    for (int i = 0; i < 3; ++i) PumpMessageOrSleep(true);
    EXPECT_FALSE(ran);
    ASSERT_TRUE(LoopUntil(ran, [] { PumpMessageOrSleep(false); }));
}

TEST_F(BusyWaitTest, OtherThreadsNeitherPumpNorFilter) {
    std::atomic<bool> ran{false};
    QMetaObject::invokeMethod(
        &button_, [&] { ran = true; }, Qt::QueuedConnection);
    // The queued call belongs to the main thread, so it must not run here. The click afterwards
    // shows that these calls left no input filter on the button.
    std::thread([] {
        WaitPump();
        WaitPumpAll();
        PumpMessageOrSleep(false);
    }).join();
    EXPECT_FALSE(ran);
    zvtest::gui::Click(&button_, button_.rect().center());
    EXPECT_EQ(clicks_, 1);
}

}  // namespace
