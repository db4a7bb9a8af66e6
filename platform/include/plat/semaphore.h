// plat::Semaphore: a counting semaphore of one process.
//
// Acquire takes a unit, waiting while there is none; TryAcquireFor waits at
// most the time given; Release(n) gives back n units and wakes up to n
// waiters. A taker that finds a unit takes it with one atomic operation and
// no system call, and so does a giver when nobody waits.
//
// Every unit given back is seen by a waiter: a waiter counts itself before
// it looks at the units a last time and sleeps only while there are none,
// and a giver adds its units before it looks for waiters, so one of the two
// always sees the other. (The C++ library's semaphore of this system misses
// a wake-up when a giver finds units already there and so wakes nobody,
// while a taker that lost the race for the last unit goes to sleep: that
// taker sleeps with units left.)
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace plat {

class Semaphore {
  public:
    explicit Semaphore(int32_t initial = 0) noexcept : m_count(initial) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void Acquire() noexcept;
    // False when no unit came within `timeout` (zero: only a look).
    bool TryAcquireFor(std::chrono::milliseconds timeout) noexcept;
    bool TryAcquire() noexcept { return TryTake(); }
    void Release(int32_t count = 1) noexcept;

    // The units there now (a snapshot).
    int32_t Available() const noexcept { return m_count.load(std::memory_order_relaxed); }

  private:
    bool TryTake() noexcept;
    // Sleeps while the count is 0, at most until `deadline_ns` (0: no limit).
    void Sleep(uint64_t deadline_ns) noexcept;

    std::atomic<int32_t> m_count;
    std::atomic<int32_t> m_waiters{0};
};

}  // namespace plat
