/*
 * Accumulates elapsed clock ticks per counter: Start stamps the clock, Stop or Add puts the
 * interval into a running total and count, and Report prints them all and zeroes them. Counters
 * are addressed by the index Register returned, which stays good because none is ever removed; an
 * index past the end is ignored. A start of 0 marks a counter that is not running.
 */
#include "stats/time_profile.h"

#include <atomic>
#include <cstdio>

#include "plat/clock.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

#define TP_ERROR(...) ZV_TRACE(ZvLogErrorEx, "***TP***", __VA_ARGS__)
#define TP_INFO(...) ZV_TRACE(ZvLogInfoEx, "***TP***", __VA_ARGS__)

namespace nm_ZvReplClient {

namespace {

constexpr double kTicksPerMicrosecond = 1000.0;

int64_t MonotonicClock() {
    return static_cast<int64_t>(plat::MonotonicNs());
}

std::atomic<CTimeProfile::Clock> g_clock{&MonotonicClock};

}  // namespace

int64_t CTimeProfile::Now() {
    return g_clock.load(std::memory_order_relaxed)();
}

void CTimeProfile::SetClock(Clock clock) {
    g_clock.store(clock ? clock : &MonotonicClock, std::memory_order_relaxed);
}

size_t CTimeProfile::Register(const char* name) {
    for (size_t i = 0; i < m_counters.size(); ++i)
        if (m_counters[i].name == name) {
            TP_ERROR("Counter '%s' has already registered", name);
            return i;
        }
    m_counters.emplace_back().name = name;
    return m_counters.size() - 1;
}

void CTimeProfile::Start(size_t index) {
    if (index >= m_counters.size()) return;
    Counter& c = m_counters[index];
    // A second Start without a Stop drops the totals gathered so far as well as the unfinished
    // interval, then measures afresh.
    if (c.start != 0) {
        TP_ERROR("Counter '%s' has already started", c.name.c_str());
        c.start = c.total = 0;
        c.count = 0;
    }
    c.start = Now();
}

int64_t CTimeProfile::Stop(size_t index) {
    if (index >= m_counters.size()) return 0;
    Counter& c = m_counters[index];
    if (c.start == 0) return 0;
    const int64_t elapsed = Now() - c.start;
    c.start = 0;
    c.total += elapsed;
    ++c.count;
    return elapsed;
}

void CTimeProfile::Add(size_t index, int64_t elapsed) {
    if (index >= m_counters.size()) return;
    Counter& c = m_counters[index];
    c.total += elapsed;
    ++c.count;
}

void CTimeProfile::Report() {
    m_line.clear();
    for (Counter& c : m_counters) {
        const double mcs = static_cast<double>(c.total) / kTicksPerMicrosecond;
        int n = std::snprintf(c.text, sizeof c.text, "%s: %.2f mcs", c.name.c_str(), mcs);
        // The average is added only for repeated intervals and only if the first part fitted,
        // since snprintf returns the length it wanted to write. A total of 5000000 ticks over 4
        // intervals gives "parse: 5000.00 mcs (4 x 1250.00 mcs)".
        if (c.count > 1 && n >= 0 && static_cast<size_t>(n) < sizeof c.text)
            std::snprintf(c.text + n, sizeof c.text - static_cast<size_t>(n), " (%d x %.2f mcs)",
                          static_cast<int>(c.count), mcs / static_cast<double>(c.count));
        m_line += c.text;
        m_line += "  ";
    }
    TP_INFO("%s", m_line.c_str());
    // This also stops running counters, so a Stop that follows a Report returns 0 and adds
    // nothing.
    Reset();
}

void CTimeProfile::Reset() {
    for (Counter& c : m_counters) {
        c.start = c.total = 0;
        c.count = 0;
    }
}

// An index is a position in the list, so the names must keep the order of TimeProfileCounter and
// go into an empty profile.
void RegisterStreamCounters(CTimeProfile& profile) {
    for (const char* name :
         {"data", "begin trans", "process_tables", "commit", "parse", "stat", "user cbk", "5"})
        profile.Register(name);
}

}  // namespace nm_ZvReplClient
