/*
 * Turns the scheduler's 100-ns due times into nanosecond settings of a timer descriptor;
 * SchClockNow() supplies the base for absolute ones.
 */
#include "runtime/wtimer.h"

#include "plat/clock.h"
#include "runtime/fatal.h"

int64_t SchClockNow() {
    return static_cast<int64_t>(plat::MonotonicNs() / 100);
}

CWTimer::CWTimer(bool /*manual_reset*/) {
    if (m_timer.Open()) ROUTER_CRITICAL_ERROR();
}

void CWTimer::Set(int64_t due, uint32_t period_ms) {
    const uint64_t period_ns = uint64_t{period_ms} * 1'000'000;
    std::error_code ec;
    // The bound keeps the multiplication by 100 within int64_t and lets a negative `due` be
    // negated: -5000 becomes 500,000 ns from now.
    constexpr int64_t kFarthest = INT64_MAX / 100;  // beyond it: never, in nanoseconds
    if (due >= kSchNever || due > kFarthest || due < -kFarthest)
        ec = m_timer.Disarm();
    else if (due > 0)
        ec = m_timer.SetAbsolute(static_cast<uint64_t>(due) * 100, period_ns);
    else
        // Relative: 0 (now) still has to fire, so at least one nanosecond.
        ec = m_timer.SetRelative(due == 0 ? 1 : static_cast<uint64_t>(-due) * 100, period_ns);
    if (ec) ROUTER_CRITICAL_ERROR();
}

void CWTimer::Cancel() {
    if (m_timer.Disarm()) ROUTER_CRITICAL_ERROR();
}

bool CWTimer::Wait(int timeout_ms) {
    return m_timer.Wait(timeout_ms);
}
