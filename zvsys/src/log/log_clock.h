// The clocks the logs read: the wall clock (for line times and file names)
// and the high-resolution counter (for the counter time modes). Tests
// install clocks of their own, so that lines and file names can be checked
// without waiting for real time to pass.
#pragma once

#include <cstdint>

#include "zvsys/zv_time.h"

namespace NS_ZvSysLog {

struct LogClock {
    int64_t (*system_time)();              // wall clock in 100-ns units
    ZvTIME (*local_time)(int64_t system);  // that instant as local time
    uint64_t (*counter)();                 // counter ticks since system start
    uint64_t frequency;                    // ticks per second; 0: no counter
};

// The clocks in use: the system's unless a test installed others.
const LogClock& Clock();
// Installs other clocks (they must outlive their use); null restores the
// system's. Logs read the counter frequency when they are made.
void SetClock(const LogClock* clock);

// The current local time by the clocks in use.
ZvTIME CurrentLocalTime();

}  // namespace NS_ZvSysLog
