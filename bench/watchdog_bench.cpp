// The thread watchdog's busy and idle marks, which wrap every call of the
// router's main loop and every completion of its worker pool: one pair of
// marks beside the same pair done under a lock (the form the marks avoid).
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>

#include "plat/clock.h"
#include "plat/thread.h"
#include "runtime/thread_watchdog.h"

namespace {

void BM_WatchDogMarks(benchmark::State& state) {
    static CThreadWatchDog watchdog;
    if (state.thread_index() == 0) watchdog.Start();
    watchdog.RegisterThread(plat::CurrentThreadId(), "Bench", 30000, 300000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(watchdog.MarkBusy());
        watchdog.MarkIdle();
    }
    watchdog.UnregisterThread();
}
BENCHMARK(BM_WatchDogMarks)->Threads(1)->Threads(3);

// Peer: the same two stores of one slot, each under a shared mutex.
void BM_LockedMarks(benchmark::State& state) {
    static std::mutex lock;
    static uint32_t slots[64];
    uint32_t& slot = slots[state.thread_index() * 16 % 64];
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> guard(lock);
            benchmark::DoNotOptimize(slot);
            slot = plat::TickCount32() | 1u;
        }
        std::lock_guard<std::mutex> guard(lock);
        slot = 0;
    }
}
BENCHMARK(BM_LockedMarks)->Threads(1)->Threads(3);

}  // namespace
