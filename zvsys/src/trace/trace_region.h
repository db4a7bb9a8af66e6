// TraceRegion: the bytes of one trace region, as other processes see them.
// All integers are 32-bit little-endian; the region is kTraceRegionSize
// bytes:
//   0   lock    0 free; taken by a compare-and-swap from 0 (see below)
//   4   entries, one after the other, each:
//         0  state     the switch: 0 off, 1 on (an unclaimed preloaded
//                      entry may hold 2); kTraceEnd marks where the next
//                      entry will be written
//         4  severity  of the site that registered it, or kTraceUnclaimed
//         8  room 1, 12 room 2, 16 room 3: bytes of the three texts
//        20  category, key, section: each zero-terminated, padded to its
//            room (its length plus the zero, rounded up to 4)
//
// The view knows nothing of where the bytes come from. It trusts none of
// them: another process may write anything there, so every entry is checked
// to lie inside the region with its texts terminated inside their rooms,
// and a walk stops at the first entry that is not sound.
//
// Concurrency: lookups take no lock. An entry is appended under the lock,
// and becomes visible when its state, written last with release order,
// replaces the end marker. States are written with atomic exchanges and
// read with relaxed loads.
//
// The lock: a taker writes its process id (non-zero); a tool that writes 1
// takes it as well. A waiter that finds the lock held by a process that no
// longer exists takes it over, and no waiter waits longer than its deadline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace NS_ZvSysLog {

inline constexpr size_t kTraceRegionSize = 131072;
inline constexpr int32_t kTraceEnd = -2;
inline constexpr int32_t kTraceUnclaimed = -1;

class TraceRegion {
  public:
    // `base` points to kTraceRegionSize bytes aligned to 4.
    explicit TraceRegion(void* base) : m_base(static_cast<unsigned char*>(base)) {}

    // A new region: lock free, no entries.
    void Init();
    bool IsEmpty() const;

    struct Walk {
        int32_t* state = nullptr;  // the matching entry's state, or null
        uint32_t end = 0;          // offset of the end marker
        bool sound = true;         // false: the walk stopped at a bad entry
    };
    Walk Find(std::string_view category, std::string_view key, std::string_view section) const;

    // Under the lock. Appends an entry at `end` (from a sound Find); null
    // when it would not fit together with the following end marker.
    int32_t* Append(uint32_t end, std::string_view category, std::string_view key,
                    std::string_view section, int32_t state, int32_t severity);
    static int32_t Severity(const int32_t* state);
    static void SetSeverity(int32_t* state, int32_t severity);

    // Takes the lock, waiting at most timeout_ms; false when it could not.
    bool Lock(int timeout_ms);
    void Unlock();

    unsigned char* Base() const { return m_base; }

  private:
    int32_t* Int(uint32_t offset) const { return reinterpret_cast<int32_t*>(m_base + offset); }

    unsigned char* m_base;
};

// Room of a text: its length plus the zero byte, rounded up to 4.
inline uint64_t TraceRoom(size_t length) {
    return (static_cast<uint64_t>(length) + 1 + 3) & ~uint64_t{3};
}

}  // namespace NS_ZvSysLog
