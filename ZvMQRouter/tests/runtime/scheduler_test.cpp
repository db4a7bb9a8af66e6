// The scheduler on a clock the test moves: nothing here sleeps for a schedule.
#include "runtime/scheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "plat/event.h"
#include "router_test_support.h"
#include "zvtest/deadline.h"
#include "zvtest/log_capture.h"

namespace {

using routertest::ManualClock;
using routertest::NewTask;
using routertest::TaskPtr;

// Drives CScheduler with a hand-moved clock and a port of two workers. Schedule either posts a due
// job to the port at once or inserts it and arms the clock's timer; moving the clock fires that
// timer, and the scheduler thread posts the task and arms the next due time. That thread runs on
// its own, so tests wait for the run and for the new due time before they move the clock again.
// The closing test uses the scheduler's default clock instead.
constexpr int64_t kSecond = 10'000'000;  // 100-ns units
constexpr int64_t kT0 = 1000 * kSecond;

class SchedulerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zvtest::CaptureLog();
        services.watchdog = &watchdog;
        // Two workers: the overlap test needs exactly two blocked runs to keep a third one queued.
        ASSERT_EQ(port.Create(nullptr, 2, 2), 0u);
        ASSERT_EQ(scheduler.Start(&services), 0u);
    }
    // Also runs after tests that have already stopped things themselves, so Stop on the scheduler
    // and the port has to bear a second call. The scheduler goes first because it posts to the
    // port.
    void TearDown() override {
        scheduler.Stop();
        port.Stop();
        log = zvtest::GetCapturedLog();
    }
    // Waits until the scheduler thread has armed the timer for `due`.
    bool WaitArmed(int64_t due) {
        // Polls, because the scheduler thread arms the timer some time after the clock has moved.
        return zvtest::WaitUntil([&] { return scheduler.ArmedDue() == due; });
    }
    std::string StopAndLog() {
        scheduler.Stop();
        port.Stop();
        return log = zvtest::GetCapturedLog();
    }

    routertest::RecordingWatchDog watchdog;
    routertest::TestServices services;
    iocp::CIocp port{&services};
    ManualClock clock{kT0};
    // Declared after clock, which it is built on, so it is destroyed first.
    CScheduler scheduler{clock};
    std::string log;
};

TEST_F(SchedulerTest, ThreadIsWatchedAsDerScheduler) {
    // Stopping comes first: the two "stopped" lines need it, and registered is read below without
    // its lock.
    const std::string text = StopAndLog();
    bool found = false;
    for (const auto& r : watchdog.registered)
        found |= r.category == "Der Scheduler" && r.warning_ms == 30000 && r.error_ms == 300000;
    EXPECT_TRUE(found);
    for (const char* line : {"Scheduler started", "Scheduler thread started",
                             "Scheduler thread stopped", "Scheduler stopped"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(SchedulerTest, BadArgumentsAndAnUnstartedSchedulerQueueNothing) {
    TaskPtr task = NewTask();
    const int64_t soon = -kSecond;
    // A non-null start value lets the check below prove that a failed Schedule clears the handle.
    ISchJob* job = reinterpret_cast<ISchJob*>(1);
    EXPECT_EQ(scheduler.Schedule(nullptr, &soon, 0, &job), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(job, nullptr);
    EXPECT_EQ(scheduler.Schedule(task.get(), &soon, -1, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    CScheduler idle(clock);
    EXPECT_EQ(idle.Schedule(task.get(), &soon, 0, nullptr), zverr::COMMON_INTERNAL_ERROR);
    EXPECT_EQ(scheduler.PendingJobs(), 0u);
    EXPECT_EQ(idle.PendingJobs(), 0u);
    // The 1 is the test's own reference, so none of the refused calls kept one.
    EXPECT_EQ(task->RefCount(), 1);
    EXPECT_NE(StopAndLog().find(";scheduler;error;Error in "), std::string::npos);
}

TEST_F(SchedulerTest, AJobDueNowIsPostedInsideScheduleAndNeverInserted) {
    TaskPtr task = NewTask();
    const int64_t now = 0;
    ISchJob* job = nullptr;
    ASSERT_EQ(scheduler.Schedule(task.get(), &now, 0, &job), 0u);
    EXPECT_EQ(scheduler.PendingJobs(), 0u);
    EXPECT_EQ(scheduler.ArmedDue(), kSchNever);
    ASSERT_TRUE(task->WaitRuns(1));
    // A one-shot that has run is no longer there to cancel.
    scheduler.Cancel(job);
    // The handle is a reference owned by the caller, to be released even after the job has run.
    job->Release();
    EXPECT_NE(StopAndLog().find(";scheduler;warning;Couldn't find job for cancel;ijob 0x"),
              std::string::npos);
}

TEST_F(SchedulerTest, RelativeStartRunsThenEveryPeriod) {
    TaskPtr task = NewTask();
    const int64_t in_5s = -50'000'000;
    // The start is in 100-ns units but the period in milliseconds: -50'000'000 is 5 s from now,
    // 1000 is 1 s.
    ASSERT_EQ(scheduler.Schedule(task.get(), &in_5s, 1000, nullptr), 0u);
    EXPECT_EQ(scheduler.ArmedDue(), kT0 + 5 * kSecond);
    // One unit short of the due time, so the timer must stay quiet.
    clock.Set(kT0 + 5 * kSecond - 1);
    EXPECT_EQ(scheduler.ArmedDue(), kT0 + 5 * kSecond);
    EXPECT_EQ(task->runs.load(), 0);
    clock.Set(kT0 + 5 * kSecond);
    ASSERT_TRUE(task->WaitRuns(1));
    // Needed before the next Advance: the following run has to be armed from 5 s, giving 6 s,
    // while the clock still stands there.
    ASSERT_TRUE(WaitArmed(kT0 + 6 * kSecond));
    clock.Advance(kSecond);
    ASSERT_TRUE(task->WaitRuns(2));
    ASSERT_TRUE(WaitArmed(kT0 + 7 * kSecond));
    EXPECT_EQ(scheduler.PendingJobs(), 1u);  // the periodic job, still there to cancel
}

TEST_F(SchedulerTest, AHeldBackSchedulerRunsAJobOnceThenOnePeriodLater) {
    TaskPtr task = NewTask();
    const int64_t in_1s = -kSecond;
    ASSERT_EQ(scheduler.Schedule(task.get(), &in_1s, 1000, nullptr), 0u);
    const int64_t late = kT0 + kSecond + 10 * kSecond + 1234;
    clock.Set(late);
    ASSERT_TRUE(task->WaitRuns(1));
    // The job was due at 1 s and the clock jumps to 11 s plus 1234 units. The missed periods are
    // not made up, and the next run counts from the late time, not from the old 1 s grid.
    ASSERT_TRUE(WaitArmed(late + kSecond));
    EXPECT_EQ(task->runs.load(), 1);
}

TEST_F(SchedulerTest, OverlappingRunsOfASlowTaskAreSkipped) {
    // Auto-reset lets one Wait consume one run's signal, so two successful waits mean two runs are
    // inside the task.
    plat::Event entered(plat::Event::Mode::AutoReset);
    // Manual-reset, so a single Set frees both blocked runs and a third if it starts.
    plat::Event release(plat::Event::Mode::ManualReset);
    TaskPtr slow(new routertest::FnTask(
        [&] {
            entered.Set();
            release.Wait(10000);
        },
        "SlowTask"));
    const int64_t in_1s = -kSecond;
    ASSERT_EQ(scheduler.Schedule(slow.get(), &in_1s, 1000, nullptr), 0u);
    // Runs 1 and 2 hold both workers (a running task is no longer queued).
    clock.Advance(kSecond);
    ASSERT_TRUE(entered.Wait(10000));
    clock.Advance(kSecond);
    ASSERT_TRUE(entered.Wait(10000));
    clock.Advance(kSecond);  // run 3 waits in the queue
    ASSERT_TRUE(WaitArmed(kT0 + 4 * kSecond));
    clock.Advance(kSecond);  // run 4 finds run 3 still queued
    ASSERT_TRUE(WaitArmed(kT0 + 5 * kSecond));
    // Must precede the stop, as both workers would otherwise sit in release.Wait until its 10 s
    // limit.
    release.Set();
    const std::string text = StopAndLog();
    size_t skipped = 0;
    for (size_t at = text.find("'SlowTask' skipped"); at != std::string::npos;
         at = text.find("'SlowTask' skipped", at + 1))
        ++skipped;
    EXPECT_EQ(skipped, 1u) << text;
    EXPECT_NE(text.find(";scheduler;;Scheduler job 0x"), std::string::npos);
    EXPECT_LE(slow->runs.load(), 3);  // run 4 never was; run 3 may be released unrun
}

TEST_F(SchedulerTest, CancelRemovesAPendingJob) {
    TaskPtr task = NewTask();
    const int64_t in_1s = -kSecond;
    ISchJob* job = nullptr;
    ASSERT_EQ(scheduler.Schedule(task.get(), &in_1s, 500, &job), 0u);
    EXPECT_EQ(scheduler.PendingJobs(), 1u);
    scheduler.Cancel(job);
    EXPECT_EQ(scheduler.PendingJobs(), 0u);
    // GetTask hands out a reference of its own, hence the Release on got. The job is still valid
    // after Cancel because the test holds its handle.
    IIocpTask* got = job->GetTask();
    EXPECT_EQ(got, task.get());
    got->Release();
    job->Release();
    clock.Advance(2 * kSecond);
    ASSERT_TRUE(WaitArmed(kSchNever));
    EXPECT_EQ(task->runs.load(), 0);
    // Zero only if the scheduler dropped its reference on Cancel and the test's Release was the
    // last one.
    EXPECT_EQ(module::InstanceCount(module::Counted::CSchJob).load(), 0);
    EXPECT_EQ(StopAndLog().find("Couldn't find job"), std::string::npos);
}

TEST_F(SchedulerTest, AfterStopAcceptingOnlyDueJobsRun) {
    TaskPtr later = NewTask(), now = NewTask(), periodic = NewTask();
    const int64_t in_1s = -kSecond, at_once = 0;
    ASSERT_EQ(scheduler.Schedule(periodic.get(), &at_once, 1000, nullptr), 0u);
    scheduler.StopAccepting();
    // Still returns 0 although the job is dropped: a caller cannot tell from the code that it will
    // not run.
    EXPECT_EQ(scheduler.Schedule(later.get(), &in_1s, 0, nullptr), 0u);
    EXPECT_EQ(scheduler.Schedule(now.get(), &at_once, 0, nullptr), 0u);
    ASSERT_TRUE(now->WaitRuns(1));
    ASSERT_TRUE(periodic->WaitRuns(1));
    EXPECT_EQ(scheduler.PendingJobs(), 1u);  // the periodic one, inserted before
    clock.Advance(2 * kSecond);
    ASSERT_TRUE(periodic->WaitRuns(2));
    ASSERT_TRUE(WaitArmed(kSchNever));  // its next run was not inserted again
    EXPECT_EQ(later->runs.load(), 0);
    EXPECT_EQ(scheduler.PendingJobs(), 0u);
}

TEST_F(SchedulerTest, StopReleasesEveryJobAndRefusesLaterOnes) {
    TaskPtr task = NewTask();
    const int64_t in_1s = -kSecond;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(scheduler.Schedule(task.get(), &in_1s, 100, nullptr), 0u);
    // One reference held by the test plus one for each of the five pending jobs makes 6.
    EXPECT_EQ(task->RefCount(), 6);
    scheduler.Stop();
    EXPECT_EQ(task->RefCount(), 1);
    EXPECT_EQ(module::InstanceCount(module::Counted::CSchJob).load(), 0);
    // Unlike after StopAccepting, a stopped scheduler answers with an error.
    EXPECT_EQ(scheduler.Schedule(task.get(), &in_1s, 0, nullptr), zverr::COMMON_INTERNAL_ERROR);
}

// The real clock: due times are monotonic, never wall-clock, so stepping the
// system time moves none of them.
TEST(SchedulerClock, DueTimesAreOnTheMonotonicClock) {
    routertest::TestServices services;
    iocp::CIocp port(&services);
    ASSERT_EQ(port.Create(nullptr, 1, 1), 0u);
    CScheduler scheduler;
    ASSERT_EQ(scheduler.Start(&services), 0u);
    TaskPtr task = NewTask();
    const int64_t in_1h = -3600 * kSecond;
    const int64_t before = SchClockNow();
    ASSERT_EQ(scheduler.Schedule(task.get(), &in_1h, 0, nullptr), 0u);
    const int64_t armed = scheduler.ArmedDue();
    // The due time is worked out between two clock readings, so it must lie between each of them
    // plus one hour.
    EXPECT_GE(armed, before + 3600 * kSecond);
    EXPECT_LE(armed, SchClockNow() + 3600 * kSecond);
    timespec wall;
    clock_gettime(CLOCK_REALTIME, &wall);
    // A due time on the wall clock would be about an hour ahead of wall, making the difference
    // roughly -3600 s. On the monotonic clock armed is far smaller, so the difference is large and
    // positive.
    EXPECT_GT(static_cast<int64_t>(wall.tv_sec) * kSecond - armed, 3600 * kSecond);
    scheduler.Stop();
    port.Stop();
}

}  // namespace
