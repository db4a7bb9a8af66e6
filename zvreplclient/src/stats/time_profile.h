// CTimeProfile: named counters of a stream's processing stages, on the
// monotonic clock (nanoseconds, so a microsecond is 1000 ticks). A report
// writes one "***TP***" line with every counter and starts them afresh.
//
// Written under the stream's lock only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nm_ZvReplClient {

class CTimeProfile {
  public:
    // The index of the counter; a name already present is logged and its
    // index returned.
    size_t Register(const char* name);
    void Start(size_t index);
    // The ticks since Start (0 for a counter not running).
    int64_t Stop(size_t index);
    // One interval measured by the caller on Now(), counted as a Start and
    // a Stop would count it: a caller that times stages which follow one
    // another reads the clock once per boundary.
    void Add(size_t index, int64_t elapsed);
    void Report();
    void Reset();

    // Replaceable for tests: the clock in nanoseconds.
    using Clock = int64_t (*)();
    static void SetClock(Clock clock);
    static int64_t Now();

  private:
    struct Counter {
        std::string name;
        int64_t start = 0;
        int64_t total = 0;
        uint64_t count = 0;
        char text[128] = {};
    };
    std::vector<Counter> m_counters;
    std::string m_line;
};

// The counters every stream registers at its creation, in this order.
enum TimeProfileCounter : size_t {
    kTpData,
    kTpBeginTrans,
    kTpProcessTables,
    kTpCommit,
    kTpParse,
    kTpStat,
    kTpUserCallback,
    kTpUserBegin,
};
void RegisterStreamCounters(CTimeProfile& profile);

// Runs a counter for a scope (stopped on every way out).
class CTpScope {
  public:
    CTpScope(CTimeProfile& profile, size_t index) : m_profile(profile), m_index(index) {
        m_profile.Start(m_index);
    }
    ~CTpScope() { m_profile.Stop(m_index); }
    CTpScope(const CTpScope&) = delete;
    CTpScope& operator=(const CTpScope&) = delete;

  private:
    CTimeProfile& m_profile;
    size_t m_index;
};

}  // namespace nm_ZvReplClient
