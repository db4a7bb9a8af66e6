// RouterLock: readers on many threads see only whole changes of the writer,
// and a writer gets through a steady stream of readers.
#include "runtime/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(RouterLock, ReadersSeeWholeChangesAndTheWriterGetsThrough) {
    RouterLock lock;
    // Plain fields: only the lock orders them (ThreadSanitizer checks it).
    int64_t first = 0, second = 0;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> torn{0}, reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 36; ++t)  // more threads than slots: slots are shared too
        readers.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                lock.AcquireShared();
                if (first != second) torn.fetch_add(1);
                lock.ReleaseShared();
                reads.fetch_add(1, std::memory_order_relaxed);
                // The writer needs a processor too on a small machine.
                std::this_thread::yield();
            }
        });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int writes = 0;
    for (; writes < 300 && std::chrono::steady_clock::now() < deadline; ++writes) {
        lock.AcquireExclusive();
        ++first;
        std::this_thread::yield();
        ++second;
        lock.ReleaseExclusive();
    }
    // On a loaded machine the readers may not have run yet: let one get in.
    while (reads.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(writes, 300);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

}  // namespace
