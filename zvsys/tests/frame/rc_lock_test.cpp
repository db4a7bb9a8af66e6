/*
 * Tests the reference count of IRc, its holder CZvRcPtr, and the lock with its guard. Objects
 * report their destruction through a counter owned by the test, so it can still be read after they
 * are gone. The threaded tests join by leaving the scope of their std::jthread objects, before the
 * results are checked.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "zvsys/lock.h"
#include "zvsys/rc.h"

namespace {

struct Tracked : IRc {
    explicit Tracked(int* deaths) : deaths_(deaths) {}
    ~Tracked() override { ++*deaths_; }
    int* deaths_;
};

TEST(Rc, CountsAndDestroysAtZero) {
    int deaths = 0;
    auto* t = new Tracked(&deaths);
    // A new object already carries one reference, so the first AddRef returns 2.
    EXPECT_EQ(t->AddRef(), 2);
    EXPECT_EQ(t->Release(), 1);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(t->Release(), 0);
    EXPECT_EQ(deaths, 1);
}

TEST(Rc, HolderReleasesAndShares) {
    int deaths = 0;
    {
        CZvRcPtr<Tracked> a(new Tracked(&deaths));
        CZvRcPtr<Tracked> b = a;  // second reference
        CZvRcPtr<Tracked> c = std::move(b);
        EXPECT_FALSE(b);
        auto d = CZvRcPtr<Tracked>::Share(a.get());
        // The holder took over the first reference without adding one. The copy made 2, the move
        // changed nothing and Share made 3, so this call gives 4.
        EXPECT_EQ(a->AddRef(), 4);
        a->Release();
    }
    EXPECT_EQ(deaths, 1);
}

TEST(Rc, ConcurrentAddRefReleaseDestroysOnce) {
    int deaths = 0;
    auto* t = new Tracked(&deaths);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 8; ++i) {
            // The reference is taken before the thread starts, so the object cannot die before the
            // thread runs.
            t->AddRef();
            threads.emplace_back([t] {
                for (int k = 0; k < 10000; ++k) {
                    t->AddRef();
                    t->Release();
                }
                t->Release();
            });
        }
    }
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(t->Release(), 0);
    EXPECT_EQ(deaths, 1);
}

TEST(Lock, ReentrantAndExclusive) {
    CZvLock lock;
    int counter = 0;
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&] {
                for (int k = 0; k < 5000; ++k) {
                    CZvLockGuard outer(lock);
                    CZvLockGuard inner(lock);  // the same thread enters again
                    ++counter;
                }
            });
        }
    }
    EXPECT_EQ(counter, 20000);
}

TEST(Lock, DisabledLockNeitherEntersNorLeaves) {
    CZvLock lock;
    lock.SetEnabled(false);
    {
        CZvLockGuard g(lock);  // would deadlock below if it had entered
    }
    lock.Unlock();  // leaving a section never entered is harmless while disabled
    lock.SetEnabled(true);
    // The thread is joined before the lock is destroyed; a section left entered would make this
    // test hang.
    std::jthread other([&] {
        CZvLockGuard g(lock);  // free: nothing was left entered
    });
}

}  // namespace
