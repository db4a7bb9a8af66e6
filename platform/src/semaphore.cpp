/*
 * A counting semaphore on a process-private futex, with the count itself as the futex word.
 * Acquire and TryAcquireFor alternate between TryTake and Sleep, because waking up does not yet
 * mean owning a unit. Release enters the kernel only if m_waiters shows a sleeper.
 */
#include "plat/semaphore.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "plat/clock.h"

namespace plat {

namespace {

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t),
              "the count is the futex word itself");

int* Word(std::atomic<int32_t>& a) {
    return reinterpret_cast<int*>(&a);
}

}  // namespace

bool Semaphore::TryTake() noexcept {
    // A failed exchange reloads c, so the loop tests the fresh count and never takes it below 0.
    int32_t c = m_count.load(std::memory_order_relaxed);
    while (c > 0)
        if (m_count.compare_exchange_weak(c, c - 1, std::memory_order_acquire,
                                          std::memory_order_relaxed))
            return true;
    return false;
}

void Semaphore::Sleep(uint64_t deadline_ns) noexcept {
    timespec left{};
    // The futex wait takes a relative time: 1.5 s left becomes 1 s and 500,000,000 ns. Deadline 0
    // means no limit.
    if (deadline_ns) {
        const uint64_t now = MonotonicNs();
        if (now >= deadline_ns) return;
        left.tv_sec = static_cast<time_t>((deadline_ns - now) / 1'000'000'000);
        left.tv_nsec = static_cast<long>((deadline_ns - now) % 1'000'000'000);
    }
    // The waiter announces itself before it checks the count, while Release raises the count
    // before it reads m_waiters. In sequentially consistent order at least one side sees the
    // other, so no wake-up is lost.
    m_waiters.fetch_add(1, std::memory_order_seq_cst);
    // The kernel sleeps only while the word still holds 0: a unit given
    // meanwhile ends the call at once (EAGAIN).
    if (m_count.load(std::memory_order_seq_cst) == 0)
        ::syscall(SYS_futex, Word(m_count), FUTEX_WAIT_PRIVATE, 0, deadline_ns ? &left : nullptr,
                  nullptr, 0);
    m_waiters.fetch_sub(1, std::memory_order_relaxed);
}

void Semaphore::Acquire() noexcept {
    while (!TryTake()) Sleep(0);
}

bool Semaphore::TryAcquireFor(std::chrono::milliseconds timeout) noexcept {
    if (TryTake()) return true;
    // A zero or negative timeout is a single try.
    if (timeout.count() <= 0) return false;
    const uint64_t deadline = MonotonicNs() + static_cast<uint64_t>(timeout.count()) * 1'000'000;
    for (;;) {
        Sleep(deadline);
        // Tried before the clock is checked, so a unit that arrives at the last moment is still
        // taken.
        if (TryTake()) return true;
        if (MonotonicNs() >= deadline) return false;
    }
}

void Semaphore::Release(int32_t count) noexcept {
    // Zero or negative counts are ignored; otherwise at most count sleepers are woken.
    if (count <= 0) return;
    m_count.fetch_add(count, std::memory_order_seq_cst);
    if (m_waiters.load(std::memory_order_seq_cst) > 0)
        ::syscall(SYS_futex, Word(m_count), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace plat
