// LogRegistry: the process log (handle -1, counted opens) and the custom
// logs, whose handles are their addresses. One registry per process, made by
// the library's load and destroyed at its unload.
//
// Locks: m_count serialises the process log's opens and closes; m_lock
// guards the set of custom logs. No log is closed while m_lock is held.
//
// Custom handles are checked without the lock on the hot path: the open
// logs are also filed in a fixed table of atomic slots, read by callers
// that count themselves on one of a few reader counters. A close takes the
// log out of the table and waits until every counter has been zero once,
// so no caller can still be about to take a reference to it. Logs beyond
// the table's room are found under the lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <set>

#include "log/log_impl.h"
#include "zvsys/lock.h"
#include "zvsys/log.h"
#include "zvsys/rc.h"
#include "zvsys/start_count.h"

namespace NS_ZvSysLog {

class LogRegistry {
  public:
    LogRegistry();
    // Closes and releases the custom logs, then the process log.
    ~LogRegistry();
    LogRegistry(const LogRegistry&) = delete;
    LogRegistry& operator=(const LogRegistry&) = delete;

    // The log of a handle, held for the caller. With check, a custom log's
    // address is looked up (0 and unknown ones give none); without, it is
    // trusted.
    CZvRcPtr<ZvLogImpl> Resolve(ZvLogHandle handle, bool check = true);
    ZvLogImpl& ProcessLog() { return *m_process; }

    ZvErrCode Open(const char* section, ZvIniHandle ini, const ZvLogOption* options);
    void Close();
    ZvErrCode CustOpen(ZvLogHandle* handle, const char* section, ZvIniHandle ini);
    void CustClose(ZvLogHandle handle);

  private:
    static constexpr size_t kSlots = 512;
    static constexpr size_t kStripes = 16;
    struct alignas(64) Stripe {
        std::atomic<int32_t> readers{0};
    };

    // Under m_lock.
    void FileFast(ZvLogImpl* log);
    void UnfileFast(ZvLogImpl* log);
    // Returns once no caller is between its table look-up and its reference.
    void WaitForReaders();

    std::atomic<ZvLogImpl*> m_slots[kSlots] = {};
    std::atomic<bool> m_overflow{false};  // a log did not fit the table
    Stripe m_stripes[kStripes];
    CZvLock m_lock;
    ZvLogImpl* m_process;           // one reference
    std::set<ZvLogImpl*> m_custom;  // one reference each
    CZvStartCount m_count;          // opens of the process log not yet closed
};

// The registry of the process: null before the load and after the unload.
LogRegistry* Registry();
void MakeLogRegistry();
void DropLogRegistry();

// The log of a handle, held, or none (no registry, unknown handle).
CZvRcPtr<ZvLogImpl> ResolveLog(ZvLogHandle handle, bool check = true);

}  // namespace NS_ZvSysLog
