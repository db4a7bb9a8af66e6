// TraceStorage: the trace switches of one trace ini file in this process,
// kept in a named shared-memory region (layout in trace_region.h) so that
// another process can read and flip them while the program runs.
// TraceStorageRegistry: the storages of the process by the hash of their
// trace ini's path, made on first use and kept until the library unloads.
//
// A region is named "/ZvTrace_Shmem_3_<hash>_<pid>": <hash> is
// MurmurHash64A (seed 0xA1AC311A) over the trace ini's absolute path in
// upper case, in lower-case hexadecimal; <pid> the owning process's id.
//
// Call sites keep pointers into the regions and to the fallback switch, so
// neither ever goes away: at unload the names are removed and the views
// stay mapped until the process ends.
//
// Locks: Store and Preload take the region's lock; Find takes none. Get
// takes the registry's own lock (callers may hold a log lock).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "plat/named_shm.h"
#include "trace/trace_region.h"
#include "zvsys/errors.h"
#include "zvsys/ini.h"
#include "zvsys/trace.h"

namespace NS_ZvSysLog {

inline constexpr uint64_t kTraceHashSeed = 0xA1AC311A;
// Longest absolute path of a trace ini that names a region.
inline constexpr size_t kTracePathLimit = 1040;
// How long Store and Preload wait for a region's lock.
inline constexpr int kTraceLockTimeoutMs = 2000;

uint64_t MurmurHash64A(const void* key, size_t length, uint64_t seed);

// The region name for the (absolute, upper-cased) path and a process id.
std::string TraceRegionName(uint64_t path_hash, uint32_t pid);
// The hash of a trace ini's path: the path is made absolute and upper-cased
// first. Fails with a code (and the lines below) for a path that cannot be
// made absolute or is longer than kTracePathLimit.
ZvErrCode TracePathHash(const std::string& ini_path, uint64_t& hash);

class TraceStorage {
  public:
    explicit TraceStorage(plat::NamedSharedMemory shm);
    // Removes the region's name (in the process that made it) and leaves
    // the view mapped.
    ~TraceStorage();
    TraceStorage(const TraceStorage&) = delete;
    TraceStorage& operator=(const TraceStorage&) = delete;

    TraceRegion::Walk Find(std::string_view category, std::string_view key,
                           std::string_view section) const {
        return m_region.Find(category, key, section);
    }
    // The address of the entry's state, made or updated; the fallback
    // switch when the entry does not fit, the region is damaged or its lock
    // cannot be had (each with a line in the process log).
    ZvTraceSwitch* Store(std::string_view category, std::string_view key, std::string_view section,
                         int32_t state, int32_t severity);
    // Fills an empty region from the trace sections of an ini file.
    ZvErrCode Preload(ZvIniHandle ini);

    // On, shared by every site that did not fit.
    static ZvTraceSwitch* Fallback();
    const std::string& Name() const { return m_name; }
    TraceRegion& Region() { return m_region; }

  private:
    plat::NamedSharedMemory m_shm;
    TraceRegion m_region;
    std::string m_name;
    uint32_t m_owner;  // the process that made the region
};

class TraceStorageRegistry {
  public:
    TraceStorageRegistry() = default;
    TraceStorageRegistry(const TraceStorageRegistry&) = delete;
    TraceStorageRegistry& operator=(const TraceStorageRegistry&) = delete;

    // The storage of a trace ini, made on first use.
    ZvErrCode Get(const std::string& ini_path, TraceStorage*& storage);

  private:
    std::mutex m_lock;
    std::map<uint64_t, std::unique_ptr<TraceStorage>> m_storages;
    bool m_swept = false;  // stale regions removed (under m_lock)
};

// The registry of the process: null before the load and after the unload.
TraceStorageRegistry* TraceRegistry();
void MakeTraceStorageRegistry();
void DropTraceStorageRegistry();

}  // namespace NS_ZvSysLog
