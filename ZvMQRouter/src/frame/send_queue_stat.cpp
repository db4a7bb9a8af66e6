/*
 * Keeps a running count and byte total and, for each, the area under its value over time; dividing
 * that area by the window's length gives the mean. Add and Remove change the totals and go through
 * Changed, which brings both areas up to date with one clock reading and then decides whether to
 * log. Clear updates the areas too but logs nothing.
 */
#include "frame/send_queue_stat.h"

#include "plat/clock.h"
#include "zvsys/trace.h"

namespace {

uint64_t MonotonicClock() {
    return plat::MonotonicNs();
}

}  // namespace

void CSendQueueStat::Accumulator::Change(double v, uint64_t now) {
    // The old value is charged for the time it lasted before the new one replaces it: 2 held for 3
    // s, then 4 for 1 s, gives a mean of (6 + 4) / 4 = 2.5.
    accumulated += static_cast<double>(now - last_change) * value;
    value = v;
    last_change = now;
}

double CSendQueueStat::Accumulator::Mean(uint64_t now) const {
    // An empty window has no length to divide by.
    if (now <= window_start) return value;
    return (accumulated + static_cast<double>(now - last_change) * value) /
           static_cast<double>(now - window_start);
}

void CSendQueueStat::Accumulator::Restart(uint64_t now) {
    accumulated = 0;
    window_start = last_change = now;
}

CSendQueueStat::CSendQueueStat(const char* name, const void* owner, int64_t luid,
                               uint64_t max_queue_bytes, uint32_t interval_ms)
    : m_name(name ? name : ""),
      m_owner(owner),
      m_luid(luid),
      m_max_queue_bytes(max_queue_bytes),
      m_interval_ms(interval_ms),
      m_clock(MonotonicClock) {
    SetClock(MonotonicClock);
}

void CSendQueueStat::SetClock(Clock clock) {
    m_clock = clock ? clock : MonotonicClock;
    const uint64_t now = m_clock();
    m_count_acc.Restart(now);
    m_bytes_acc.Restart(now);
}

void CSendQueueStat::Add(uint64_t bytes) {
    ++m_count;
    m_bytes += bytes;
    Changed();
}

void CSendQueueStat::Remove(uint64_t bytes) {
    if (m_count) --m_count;
    // Held at 0, because an unsigned difference below it would wrap to a huge total.
    m_bytes = m_bytes >= bytes ? m_bytes - bytes : 0;
    Changed();
}

void CSendQueueStat::Clear() {
    m_count = m_bytes = 0;
    const uint64_t now = m_clock();
    m_count_acc.Change(0, now);
    m_bytes_acc.Change(0, now);
}

void CSendQueueStat::Changed() {
    if (!m_owner) return;
    const uint64_t now = m_clock();
    m_count_acc.Change(static_cast<double>(m_count), now);
    m_bytes_acc.Change(static_cast<double>(m_bytes), now);
    if (m_interval_ms != 0) {
        // Rounded to the nearest millisecond, so 999,500,000 ns already count as 1000 ms.
        const uint64_t elapsed_ms = (now - m_count_acc.window_start + 500000) / 1000000;
        if (elapsed_ms >= m_interval_ms) {
            ZV_TRACE(ZvLogInfoEx, "router_stat",
                     "Queue size %P bytes %P; average size %.2f average bytes %.2f; queue '%s "
                     "0x%p LUID 0x%I64x'",
                     m_count, m_bytes, m_count_acc.Mean(now), m_bytes_acc.Mean(now), m_name.c_str(),
                     m_owner, m_luid);
            m_count_acc.Restart(now);
            m_bytes_acc.Restart(now);
            return;
        }
    }
    if (m_count >= 100 && m_count % 100 == 0)
        ZV_TRACE(ZvLogInfoEx, "router_stat", "Queue size %P bytes %P; queue '%s 0x%p LUID 0x%I64x'",
                 m_count, m_bytes, m_name.c_str(), m_owner, m_luid);
}
