// The objects every router class shares: intrusive queues, instance
// counters, the waitable timer.
#include <gtest/gtest.h>

#include <atomic>

#include "runtime/instance_count.h"
#include "runtime/queue_man.h"
#include "runtime/wtimer.h"
#include "zvtest/log_capture.h"

namespace {

// Checks three building blocks: a queue whose links live inside its elements, counters of live
// objects per class, and a timer with relative and absolute due times. Elem's Release writes
// through released, which is null until a test sets it, so a queue may be drained only once its
// elements have a counter. The tests that look for log lines start the capture before the calls
// that write them.
struct Elem : CQueueElem {
    int id = 0;
    std::atomic<int>* released = nullptr;
    void Release() { ++*released; }
};

// The parameter switches the queue's own lock on or off; links, order and refusals must come out
// the same either way.
class QueueManTest : public ::testing::TestWithParam<bool> {};

TEST_P(QueueManTest, LinksPopOrderAndRefusals) {
    CQueueManRc<Elem> queue;
    queue.Cs().SetEnabled(GetParam());
    Elem a, b, c;
    EXPECT_FALSE(CQueueMan::IsQueued(&a));
    ASSERT_TRUE(queue.Push(&a));
    ASSERT_TRUE(queue.Push(&b));
    ASSERT_TRUE(queue.PushStrict(&c));
    // Each link holds the address of the next element's link; the tail's is 1.
    EXPECT_EQ(a.m_queue_link, reinterpret_cast<uintptr_t>(&b.m_queue_link));
    EXPECT_EQ(b.m_queue_link, reinterpret_cast<uintptr_t>(&c.m_queue_link));
    // The tail holds 1 because 0 is what an element in no queue holds, so even the last or only
    // element can be told from a free one.
    EXPECT_EQ(c.m_queue_link, 1u);
    EXPECT_EQ(queue.Count(), 3u);

    EXPECT_FALSE(queue.Push(&b));  // already queued: nothing changes
    CQueueMan other;
    // This queue never held a, so the refusal has to come from the element's own link.
    EXPECT_FALSE(other.Push(&a));  // in another queue
    EXPECT_EQ(queue.Count(), 3u);

    EXPECT_EQ(queue.Pop(), &a);
    EXPECT_EQ(a.m_queue_link, 0u);
    EXPECT_EQ(queue.Pop(), &b);
    EXPECT_EQ(queue.Pop(), &c);
    EXPECT_EQ(queue.Pop(), nullptr);
    EXPECT_EQ(queue.Count(), 0u);
    ASSERT_TRUE(queue.Push(&a));  // a popped element can be queued again
    EXPECT_EQ(a.m_queue_link, 1u);
    EXPECT_EQ(queue.Pop(), &a);
}

INSTANTIATE_TEST_SUITE_P(LockOnAndOff, QueueManTest, ::testing::Bool());

TEST(QueueMan, DrainReleasesWithoutRunningAndStrictPushLogs) {
    zvtest::CaptureLog();
    std::atomic<int> released{0};
    CQueueManRc<Elem> queue;
    Elem elems[4];
    for (Elem& e : elems) {
        e.released = &released;
        ASSERT_TRUE(queue.Push(&e));
    }
    // The refused push must not disturb the chain: Drain then releases 4 elements, not 5.
    EXPECT_FALSE(queue.PushStrict(&elems[2]));
    queue.Drain();
    EXPECT_EQ(released.load(), 4);
    EXPECT_EQ(queue.Count(), 0u);
    for (Elem& e : elems) EXPECT_EQ(e.m_queue_link, 0u);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find(";CQueueMan;error;"), std::string::npos) << log;
    EXPECT_NE(log.find("Push called for element already existed;0x"), std::string::npos);
}

TEST(InstanceCount, LeftoversAreReportedByClassName) {
    zvtest::CaptureLog();
    auto& count = module::InstanceCount(module::Counted::CLLMsgBuffer);
    count += 2;
    // The result counts classes, not objects: two leftovers of one class give 1. The faked count
    // is taken back afterwards so that it does not stay behind as a leak.
    EXPECT_EQ(module::LogInstanceLeaks(), 1u);
    count -= 2;
    EXPECT_EQ(module::LogInstanceLeaks(), 0u);
    EXPECT_NE(zvtest::GetCapturedLog().find(";IRC;error;class CLLMsgBuffer, cnt 2"),
              std::string::npos);
    EXPECT_STREQ(module::InstanceCountName(module::Counted::iocp_CIocpTask), "iocp::CIocpTask");
    EXPECT_STREQ(module::InstanceCountName(module::Counted::IStatFunctorDisconnect),
                 "IStatFunctorDisconnect");
}

TEST(WTimer, DueTimesRelativeAbsoluteAndNever) {
    CWTimer timer;
    timer.Set(0, 0);  // now
    EXPECT_TRUE(timer.Wait(1000));
    timer.Set(-10'000, 0);  // 1 ms from now
    EXPECT_TRUE(timer.Wait(1000));
    timer.Set(SchClockNow() - 1, 0);  // absolute, already past
    EXPECT_TRUE(timer.Wait(1000));
    timer.Set(kSchNever, 0);
    EXPECT_FALSE(timer.Wait(20));
    // 36'000'000'000 units of 100 ns are 3600 s, so a 20 ms wait has to time out.
    timer.Set(SchClockNow() + 36'000'000'000, 0);  // an hour on
    EXPECT_FALSE(timer.Wait(20));
    timer.Cancel();
    EXPECT_FALSE(timer.Wait(0));
}

}  // namespace
