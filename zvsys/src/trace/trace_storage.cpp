/*
 * Keeps trace switches in one named shared memory region per ini path and process.
 * TraceStorageRegistry::Get hashes the path, builds the region's name from the hash and the
 * process id, and creates the TraceStorage or returns the one it already has. Preload fills a
 * region from the ini while it has no entries, so it belongs before the first Store, which sets or
 * appends a switch and returns its address inside the region. When storing fails, callers get a
 * process-wide fallback switch instead. The registry exists between MakeTraceStorageRegistry and
 * DropTraceStorageRegistry.
 */
#include "trace/trace_storage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <utility>

#include "log/log_format.h"
#include "plat/entropy.h"
#include "plat/thread.h"
#include "zvsys/log.h"

namespace NS_ZvSysLog {

namespace {

// Begins the region names and selects the ones RemoveStale looks at, so both uses must share it.
constexpr char kRegionPrefix[] = "/ZvTrace_Shmem_3_";

// Shared by all sites that could not be stored. It starts at 1, so their lines are still written,
// and a change to it affects them all.
ZvTraceSwitch g_fallback = 1;

TraceStorageRegistry* g_trace_registry = nullptr;

// Builds the value byte by byte, lowest first, so the data needs no alignment and the hash does
// not depend on the host's byte order.
uint64_t Load64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

// The result becomes part of the region name, so any change here changes the name under which
// other processes find a region.
uint64_t MurmurHash64A(const void* key, size_t length, uint64_t seed) {
    constexpr uint64_t m = 0xc6a4a7935bd1e995ull;
    constexpr int r = 47;
    const auto* data = static_cast<const unsigned char*>(key);
    uint64_t h = seed ^ (length * m);
    const size_t blocks = length / 8;
    for (size_t i = 0; i < blocks; ++i) {
        uint64_t k = Load64(data + 8 * i);
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    const unsigned char* tail = data + 8 * blocks;
    const size_t rest = length & 7;
    if (rest != 0) {
        // Tail byte i goes to bits 8 * i and up: 13 bytes make one block and 5 tail bytes.
        for (size_t i = rest; i-- > 0;) h ^= uint64_t{tail[i]} << (8 * i);
        h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

std::string TraceRegionName(uint64_t path_hash, uint32_t pid) {
    // The longest name is 17 characters of prefix, 16 hex digits, an underscore and 10 digits, 44
    // in all, so 64 is ample.
    char name[64];
    Format(name, sizeof name, "%s%llx_%u", kRegionPrefix,
           static_cast<unsigned long long>(path_hash), pid);
    return name;
}

ZvErrCode TracePathHash(const std::string& ini_path, uint64_t& hash) {
    std::error_code ec;
    // Made absolute and normalised as text, so "logs/../a.ini" and "a.ini" give one region.
    // Symbolic links are not resolved, so a link and its target give two.
    const std::filesystem::path full = std::filesystem::absolute(ini_path, ec);
    std::string text;
    if (!ec) text = full.lexically_normal().string();
    if (ec || text.empty()) {
        ZvLogError("GetFullPathName() failed: err: %s",
                   SystemErrorText(ec ? ec.value() : ENOENT).c_str());
    } else if (text.size() > kTracePathLimit) {
        ZvLogError("GetFullPathName() returned: not enough buffer");
        // Clearing the text sends a path that is too long into the common failure branch below.
        text.clear();
    }
    if (text.empty()) {
        Print("ERROR: Cannot generate shared memory name for trace storage; ini: '%s'\n",
              ini_path.c_str());
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    // The same file named in another letter case gives the same region.
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    hash = MurmurHash64A(text.data(), text.size(), kTraceHashSeed);
    return zverr::COMMON_OK;
}

// The region and the name are taken from m_shm, not from the parameter, which has been moved from
// by then. This relies on m_shm being declared before them.
TraceStorage::TraceStorage(plat::NamedSharedMemory shm)
    : m_shm(std::move(shm)),
      m_region(m_shm.data()),
      m_name(m_shm.name()),
      m_owner(plat::CurrentProcessId()) {}

TraceStorage::~TraceStorage() {
    // A child that inherited the region leaves its parent's name alone.
    if (plat::CurrentProcessId() == m_owner) m_shm.Unlink();
    m_shm.Abandon();
}

ZvTraceSwitch* TraceStorage::Fallback() {
    return &g_fallback;
}

ZvTraceSwitch* TraceStorage::Store(std::string_view category, std::string_view key,
                                   std::string_view section, int32_t state, int32_t severity) {
    if (!m_region.Lock(kTraceLockTimeoutMs)) {
        ZvLogError("Cannot store trace in shared memory: the region stays locked");
        return Fallback();
    }
    // Searched under the lock, so walk.end is still the end when Append uses it.
    const TraceRegion::Walk walk = m_region.Find(category, key, section);
    int32_t* at = walk.state;
    if (at != nullptr) {
        __atomic_exchange_n(at, state, __ATOMIC_ACQ_REL);
        // The site that claims a preloaded entry sets its severity; later sites change the state
        // but not the severity.
        if (TraceRegion::Severity(at) == kTraceUnclaimed) TraceRegion::SetSeverity(at, severity);
    } else if (walk.sound) {
        at = m_region.Append(walk.end, category, key, section, state, severity);
    }
    // Released before any error is logged, so other processes do not wait for the log. The address
    // stays good, as entries do not move.
    m_region.Unlock();
    if (at == nullptr) {
        // After a sound walk a null means Append found no room. After an unsound one nothing was
        // appended, since the true end is unknown.
        if (walk.sound)
            ZvLogError("Cannot store trace in shared memory: no memory");
        else
            ZvLogError("Cannot store trace in shared memory: bad entry at offset %u", walk.end);
        return Fallback();
    }
    return at;
}

namespace {

// Carried through both ini enumerations. The end offset is advanced here after each append instead
// of walking the region again.
struct PreloadState {
    ZvIniHandle ini;
    TraceRegion* region;
    uint32_t end;
    std::string section;   // the log's section part of the ini section
    std::string category;  // what follows ":trace"
    bool full = false;
};

int PreloadKey(const char*, const char* key, const char* value, void* user) {
    auto* s = static_cast<PreloadState*>(user);
    long state = std::strtol(value, nullptr, 10);
    // Text that is no number reads as 0, off; other numbers, such as 5 or -1, become 1. This also
    // keeps -2, the end marker, from being written as a state and hiding the entries behind it.
    if (state != 0 && state != 1 && state != 2) state = 1;
    int32_t* at = s->region->Append(s->end, s->category, key, s->section,
                                    static_cast<int32_t>(state), kTraceUnclaimed);
    if (at == nullptr) {
        // Stopping the keys does not stop the sections, so PreloadSection reads this flag and
        // cancels its own enumeration.
        s->full = true;
        return static_cast<int>(zverr::COMMON_CANCEL_ENUM);
    }
    // Must equal the size Append used, with 20 for its header; otherwise the next entry would miss
    // the end marker.
    s->end += static_cast<uint32_t>(20 + TraceRoom(s->category.size()) +
                                    TraceRoom(std::strlen(key)) + TraceRoom(s->section.size()));
    return 0;
}

int PreloadSection(const char* name, void* user) {
    auto* s = static_cast<PreloadState*>(user);
    // "main:trace:net" gives section "main" and category "net"; a plain ":trace" leaves both
    // empty.
    const char* trace = std::strstr(name, ":trace");
    if (trace == nullptr) return 0;
    s->section.assign(name, static_cast<size_t>(trace - name));
    const char* category = trace + 6;
    if (*category == ':') ++category;
    s->category = category;
    ZvIniCustEnumKeys(s->ini, name, PreloadKey, s);
    return s->full ? static_cast<int>(zverr::COMMON_CANCEL_ENUM) : 0;
}

}  // namespace

ZvErrCode TraceStorage::Preload(ZvIniHandle ini) {
    if (!m_region.Lock(kTraceLockTimeoutMs)) return zverr::COMMON_OBJECT_BUSY;
    ZvErrCode rc = zverr::COMMON_OK;
    // A region with entries is left alone, so preloading twice neither repeats entries nor resets
    // switches.
    if (m_region.IsEmpty()) {
        try {
            // In an empty region Find stops at the first marker and returns the offset where the
            // first entry goes.
            PreloadState state{ini, &m_region, m_region.Find({}, {}, {}).end, {}, {}};
            rc = ZvIniCustEnumSections(ini, PreloadSection, &state);
        } catch (const std::bad_alloc&) {
            // Caught here because the strings in the callbacks may fail to allocate, and the lock
            // below must still be released.
            rc = zverr::COMMON_NO_MEMORY;
        }
    }
    m_region.Unlock();
    return rc;
}

// The registry keeps ownership: the returned pointer is good until the registry is dropped.
ZvErrCode TraceStorageRegistry::Get(const std::string& ini_path, TraceStorage*& storage) {
    storage = nullptr;
    uint64_t hash = 0;
    if (const ZvErrCode rc = TracePathHash(ini_path, hash)) return rc;
    // Held through creation, so two threads asking for the same path cannot both create its
    // region.
    std::lock_guard<std::mutex> guard(m_lock);
    if (const auto it = m_storages.find(hash); it != m_storages.end()) {
        storage = it->second.get();
        return zverr::COMMON_OK;
    }
    std::string name = TraceRegionName(hash, plat::CurrentProcessId());
    try {
        // Regions of processes that died are removed by the first storage
        // a process makes, so that they do not pile up.
        if (!m_swept) {
            // Set before the sweep, so it is tried once per process even if it fails.
            m_swept = true;
            plat::NamedSharedMemory::RemoveStale(kRegionPrefix);
        }
        std::error_code ec;
        plat::NamedSharedMemory shm = plat::NamedSharedMemory::Create(name, kTraceRegionSize, ec);
        // The name is predictable: another user may have made it first. Their
        // object is never used; a region of our own under a name of its own
        // takes its place (processes of our user find it by the name's start).
        for (int attempt = 0; !shm && attempt < 4 && ec == std::errc::file_exists &&
                              plat::NamedSharedMemory::OwnedByOtherUser(TraceRegionName(
                                  hash, plat::CurrentProcessId()));
             ++attempt) {
            uint32_t salt = 0;
            plat::KernelRandom(&salt, sizeof salt);
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, ".%08x", salt);
            // The suffix goes at the end, so the name still starts with the predictable one.
            const std::string own = TraceRegionName(hash, plat::CurrentProcessId()) + suffix;
            shm = plat::NamedSharedMemory::Create(own, kTraceRegionSize, ec);
            if (shm) {
                Print("%s;Shmem for traces '%s' belongs to another user; using '%s'\n",
                      "warning", name.c_str(), own.c_str());
                name = own;
            }
        }
        if (!shm) {
            Print("%s;Couldn't create shmem for traces; name: '%s'; osErr: %s\n", "error",
                  name.c_str(), SystemErrorText(ec.value()).c_str());
            Print("ERROR: Cannot create shared memory trace storage\n");
            return ec == std::errc::file_exists ? zverr::COMMON_OPEN_FILE_MAPPING_FAILED
                                                : zverr::COMMON_SYSCALL_FAILED;
        }
        // Done before the storage enters the map, so no caller of Get receives a region without
        // its end marker.
        TraceRegion(shm.data()).Init();
        auto made = std::make_unique<TraceStorage>(std::move(shm));
        storage = made.get();
        m_storages.emplace(hash, std::move(made));
        return zverr::COMMON_OK;
    } catch (const std::bad_alloc&) {
        // If the map insertion fails, the storage just made is destroyed, and the pointer already
        // handed out must be cleared.
        storage = nullptr;
        Print("ERROR: Cannot create shared memory trace storage: no memory\n");
        return zverr::COMMON_NO_MEMORY;
    }
}

TraceStorageRegistry* TraceRegistry() {
    return g_trace_registry;
}

void MakeTraceStorageRegistry() {
    // Without memory the registry stays null, so users of TraceRegistry must be ready for null.
    g_trace_registry = new (std::nothrow) TraceStorageRegistry;
}

void DropTraceStorageRegistry() {
    // Destroys the storages as well, so pointers obtained from Get end here.
    delete g_trace_registry;
    g_trace_registry = nullptr;
}

}  // namespace NS_ZvSysLog
