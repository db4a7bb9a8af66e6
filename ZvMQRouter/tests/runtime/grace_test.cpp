// Read sections and deferred work: work waits for exactly the sections that
// were open when it was deferred (nested ones until the outermost closes),
// runs on the thread that closes the last of them, and a section opened later
// holds nothing up.
#include "runtime/grace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "zvtest/deadline.h"

namespace {

void Count(void* counter) {
    static_cast<std::atomic<int>*>(counter)->fetch_add(1);
}

// A thread that opens a section when told and closes it when told.
class Reader {
  public:
    Reader()
        : m_thread([this] {
              m_open.wait(false);
              GracePeriods::Enter();
              m_inside = true;
              m_close.wait(false);
              GracePeriods::Leave();
          }) {}
    ~Reader() {
        Open();
        Close();
        Join();
    }
    void Open() {
        m_open = true;
        m_open.notify_one();
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_inside.load(); }));
    }
    void Close() {
        m_close = true;
        m_close.notify_one();
    }
    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }

  private:
    std::atomic<bool> m_open{false}, m_inside{false}, m_close{false};
    std::thread m_thread;
};

TEST(GracePeriods, WorkRunsAtOnceWithoutSectionsAndAfterTheOutermostOfNestedOnes) {
    std::atomic<int> runs{0};
    GracePeriods::Defer(&Count, &runs);
    EXPECT_EQ(runs.load(), 1);

    GracePeriods::Enter();
    GracePeriods::Enter();
    GracePeriods::Defer(&Count, &runs);
    EXPECT_EQ(runs.load(), 1);
    GracePeriods::Leave();
    EXPECT_EQ(runs.load(), 1);  // the outer section is still open
    GracePeriods::Leave();
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(GracePeriods::Waiting(), 0u);
}

TEST(GracePeriods, WorkWaitsForTheSectionsOpenWhenDeferredOnly) {
    std::atomic<int> first{0}, second{0};
    Reader older, newer;
    older.Open();
    GracePeriods::Defer(&Count, &first);
    newer.Open();  // opened after the first work was deferred
    GracePeriods::Defer(&Count, &second);
    EXPECT_EQ(first.load(), 0);
    EXPECT_EQ(second.load(), 0);

    // The older section closing frees the first work even though the newer
    // one is still open; the second waits for both.
    older.Close();
    older.Join();
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 0);
    newer.Close();
    newer.Join();
    EXPECT_EQ(second.load(), 1);
    EXPECT_EQ(GracePeriods::Waiting(), 0u);
}

// A deferring thread that finds readers inside and the readers leaving race;
// whichever order they take, every piece of work runs once, and none before
// the sections that could see its object have closed.
TEST(GracePeriods, EveryPieceOfWorkRunsOnceNoneEarly) {
    struct Object {
        std::atomic<bool> freed{false};
        std::atomic<int> runs{0};
    };
    constexpr int kObjects = 2000;
    std::vector<Object> objects(kObjects);
    std::atomic<Object*> shared{&objects[0]};
    std::atomic<bool> stop{false};
    std::atomic<long> early{0}, reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                GracePeriods::Section section;
                Object* o = shared.load(std::memory_order_acquire);
                if (o->freed.load()) ++early;
                ++reads;
                std::this_thread::yield();
                if (o->freed.load()) ++early;
            }
        });
    for (int i = 1; i < kObjects; ++i) {
        Object* old = shared.exchange(&objects[i], std::memory_order_acq_rel);
        GracePeriods::Defer(
            [](void* p) {
                auto* o = static_cast<Object*>(p);
                o->freed = true;
                ++o->runs;
            },
            old);
        if (i == kObjects / 2) {  // some replaces with the readers surely running
            ASSERT_TRUE(zvtest::WaitUntil([&] { return reads.load() > 1000; }));
        }
    }
    stop = true;
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(early.load(), 0);
    for (int i = 0; i + 1 < kObjects; ++i) EXPECT_EQ(objects[size_t(i)].runs.load(), 1) << i;
    EXPECT_EQ(objects.back().runs.load(), 0);
    EXPECT_EQ(GracePeriods::Waiting(), 0u);
}

}  // namespace
