/*
 * Finds, appends and locks the trace switches laid end to end in a block of memory shared between
 * processes. A writer takes Lock, walks the entries with Find and, if none matches and the walk
 * was sound, hands the end offset to Append before Unlock. That offset holds only under the same
 * lock, as another writer may move the end marker. Readers can call Find without the lock, because
 * Append puts an entry's state in place last. Init has to come before all of this.
 */
#include "trace/trace_region.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "plat/process.h"
#include "plat/thread.h"

namespace NS_ZvSysLog {

namespace {

constexpr uint32_t kFirstEntry = 4;
constexpr uint32_t kHeader = 20;  // state, severity and the three rooms

// Pairs with the releasing exchange in Append: whoever sees a new state here also sees the rooms,
// texts and end marker written before it.
int32_t LoadAcquire(const int32_t* p) {
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
int32_t LoadRelaxed(const int32_t* p) {
    return __atomic_load_n(p, __ATOMIC_RELAXED);
}
void StoreRelaxed(int32_t* p, int32_t v) {
    __atomic_store_n(p, v, __ATOMIC_RELAXED);
}

// The length of a text that must end inside its room; -1 when it does not.
int64_t TextLength(const unsigned char* text, uint64_t room) {
    // The search is bounded by the room, so a text without its zero is not followed into the next
    // one.
    const void* zero = std::memchr(text, 0, room);
    return zero ? static_cast<const unsigned char*>(zero) - text : -1;
}

bool Equal(const unsigned char* text, int64_t length, std::string_view want) {
    return static_cast<size_t>(length) == want.size() &&
           std::memcmp(text, want.data(), want.size()) == 0;
}

bool ProcessGone(int32_t pid) {
    return plat::ProcessGone(static_cast<uint32_t>(pid));
}

}  // namespace

void TraceRegion::Init() {
    // The marker goes in before the lock is released as free, so a process that then takes the
    // lock finds a region it can walk.
    StoreRelaxed(Int(kFirstEntry), kTraceEnd);
    __atomic_store_n(Int(0), 0, __ATOMIC_RELEASE);
}

bool TraceRegion::IsEmpty() const {
    return LoadAcquire(Int(kFirstEntry)) == kTraceEnd;
}

TraceRegion::Walk TraceRegion::Find(std::string_view category, std::string_view key,
                                    std::string_view section) const {
    Walk walk;
    uint64_t offset = kFirstEntry;
    for (;;) {
        const uint32_t at = static_cast<uint32_t>(offset);
        const int32_t state = LoadAcquire(Int(at));
        if (state == kTraceEnd) {
            walk.end = at;
            return walk;
        }
        // Each field is read once: another process may change it meanwhile.
        uint64_t rooms[3];
        for (int i = 0; i < 3; ++i)
            rooms[i] =
                static_cast<uint32_t>(LoadRelaxed(Int(at + 8 + 4 * static_cast<uint32_t>(i))));
        // The rooms are read as unsigned and summed in 64 bits, so a negative or huge room makes
        // the size too large instead of wrapping round.
        const uint64_t size = kHeader + rooms[0] + rooms[1] + rooms[2];
        // The extra 4 bytes are the next state word, which the following round reads.
        bool sound = offset + size + 4 <= kTraceRegionSize;
        const unsigned char* text = m_base + at + kHeader;
        int64_t lengths[3] = {};
        for (int i = 0; i < 3 && sound; ++i) {
            // An empty text still takes 4 bytes, so a room of 0 is unsound. Multiples of 4 keep
            // the next state aligned for atomic access.
            sound = rooms[i] != 0 && rooms[i] % 4 == 0;
            if (sound) lengths[i] = TextLength(text, rooms[i]);
            sound = sound && lengths[i] >= 0;
            text += rooms[i];
        }
        if (!sound) {
            walk.sound = false;
            walk.end = at;
            return walk;
        }
        const unsigned char* texts = m_base + at + kHeader;
        if (Equal(texts, lengths[0], category) && Equal(texts + rooms[0], lengths[1], key) &&
            Equal(texts + rooms[0] + rooms[1], lengths[2], section)) {
            walk.state = Int(at);
            return walk;
        }
        // A sound entry takes at least 20 + 3 * 4 = 32 bytes, so the walk moves forward and must
        // end.
        offset += size;
    }
}

int32_t* TraceRegion::Append(uint32_t end, std::string_view category, std::string_view key,
                             std::string_view section, int32_t state, int32_t severity) {
    const std::string_view texts[3] = {category, key, section};
    uint64_t size = kHeader;
    for (const std::string_view& t : texts) size += TraceRoom(t.size());
    // An empty category, key "abc" and section "main" take rooms of 4, 4 and 8, so the size is 36;
    // appended at 4, the next marker goes to 40.
    if (end < kFirstEntry || end % 4 != 0 || end + size + 4 > kTraceRegionSize) return nullptr;

    StoreRelaxed(Int(end + 4), severity);
    unsigned char* at = m_base + end + kHeader;
    for (int i = 0; i < 3; ++i) {
        const uint64_t room = TraceRoom(texts[i].size());
        StoreRelaxed(Int(end + 8 + 4 * static_cast<uint32_t>(i)), static_cast<int32_t>(room));
        std::memset(at, 0, room);
        std::memcpy(at, texts[i].data(), texts[i].size());
        at += room;
    }
    // Must precede the state: a reader let past the new entry would otherwise take whatever lies
    // here for another one.
    StoreRelaxed(Int(static_cast<uint32_t>(end + size)), kTraceEnd);
    // Last: the entry becomes visible with everything written before.
    __atomic_exchange_n(Int(end), state, __ATOMIC_ACQ_REL);
    return Int(end);
}

int32_t TraceRegion::Severity(const int32_t* state) {
    return LoadRelaxed(state + 1);
}

void TraceRegion::SetSeverity(int32_t* state, int32_t severity) {
    StoreRelaxed(state + 1, severity);
}

bool TraceRegion::Lock(int timeout_ms) {
    int32_t* lock = Int(0);
    const int32_t self = static_cast<int32_t>(plat::CurrentProcessId());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (unsigned round = 0;; ++round) {
        int32_t holder = 0;
        // On failure this puts the current lock value into holder, which the takeover test uses.
        if (__atomic_compare_exchange_n(lock, &holder, self, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED))
            return true;
        // A holder that died keeps the lock for ever: take it over. Its
        // entry, if it was appending one, is not visible (the state comes
        // last) and is written over by the next append.
        if (holder > 1 && holder != self && ProcessGone(holder) &&
            __atomic_compare_exchange_n(lock, &holder, self, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED))
            return true;
        if (round < 64) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
            continue;
        }
        // Tested after the first 64 rounds, so even a timeout of 0 gets 65 attempts.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (round < 256)
            plat::YieldCpu();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

void TraceRegion::Unlock() {
    // The holder is not compared, so call this only after Lock returned true.
    __atomic_exchange_n(Int(0), 0, __ATOMIC_RELEASE);
}

}  // namespace NS_ZvSysLog
