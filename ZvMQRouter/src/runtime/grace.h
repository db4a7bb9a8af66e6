// Read sections and deferred work: a reader opens a section, finds an object
// through a shared table and uses it without taking a reference; whoever
// takes the object out of the table hands the table's hold on it to
// Defer, which runs it once every section that was open at that moment has
// closed (at once when none was).
//
// A section costs the reader two stores to a record of its own (a cache line
// per thread) and a look at the pending flag, which is written only while
// deferred work waits: look-ups on many threads write no shared line.
// Sections nest on one thread; no lock is held while one is open, so a
// reader may post, call back into the table's owner or open more sections.
// Deferred work runs on the thread that finds it due: the one that defers
// it, or the last reader to leave a section that held it up. It must not
// need the caller's locks.
//
// A thread that stays in a section holds deferred work back for as long;
// work deferred meanwhile waits in memory (sections are short: a look-up
// and a post).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace GracePeriods {

struct alignas(64) Record {
    // The generation current when the thread's outermost section opened;
    // 0 while it is in none.
    std::atomic<uint64_t> generation{0};
    uint32_t depth = 0;  // the owning thread's own
    std::atomic<bool> taken{true};
    Record* next = nullptr;
};

// The calling thread's record, taken at its first section.
Record& Attach();
inline thread_local Record* t_record = nullptr;
inline Record& ThisThread() {
    Record* record = t_record;
    return record != nullptr ? *record : Attach();
}
// Deferred work is waiting; the generation of the latest deferred.
extern std::atomic<bool> g_pending;
extern std::atomic<uint64_t> g_latest;
extern std::atomic<uint64_t> g_generation;
// Runs whatever deferred work has come due.
void Collect();

inline void Enter() {
    Record& record = ThisThread();
    if (record.depth++ == 0)
        // Sequentially consistent: either a collector's scan sees this
        // thread in its section, or the look-ups that follow see the table
        // without what that collector is about to let go.
        record.generation.store(g_generation.load(std::memory_order_acquire),
                                std::memory_order_seq_cst);
}

inline void Leave() {
    Record& record = ThisThread();
    if (--record.depth != 0) return;
    const uint64_t mine = record.generation.load(std::memory_order_relaxed);
    // Sequentially consistent with the flag a deferring thread raises before
    // its scan: either it sees this thread gone, or this thread sees the flag.
    record.generation.store(0, std::memory_order_seq_cst);
    // Only a section older than some waiting work can have held it up: the
    // sections that began after stay off the shared lock.
    if (g_pending.load(std::memory_order_seq_cst) &&
        mine <= g_latest.load(std::memory_order_seq_cst))
        Collect();
}

class Section {
  public:
    Section() { Enter(); }
    ~Section() { Leave(); }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
};

// Runs `work(argument)` once no section open now is still open. Call it
// after the object is out of reach of new look-ups.
void Defer(void (*work)(void*), void* argument);
// Deferred work still waiting.
size_t Waiting();

}  // namespace GracePeriods
