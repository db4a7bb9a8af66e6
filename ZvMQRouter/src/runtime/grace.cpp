#include "runtime/grace.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace GracePeriods {

std::atomic<bool> g_pending{false};
std::atomic<uint64_t> g_latest{0};
std::atomic<uint64_t> g_generation{1};

namespace {

struct Work {
    void (*run)(void*);
    void* argument;
    uint64_t generation;  // due once every open section began after it
};

std::atomic<Record*> g_records{nullptr};
std::mutex g_lock;
std::vector<Work>* g_waiting = new std::vector<Work>;  // lives to the end of the process

// A free record, or a new one (records are never freed: collectors walk
// them without a lock).
Record* Take() {
    for (Record* r = g_records.load(std::memory_order_acquire); r != nullptr; r = r->next) {
        bool free = false;
        if (!r->taken.load(std::memory_order_relaxed) &&
            r->taken.compare_exchange_strong(free, true, std::memory_order_acquire))
            return r;
    }
    auto* record = new Record;
    Record* head = g_records.load(std::memory_order_relaxed);
    do {
        record->next = head;
    } while (!g_records.compare_exchange_weak(head, record, std::memory_order_release,
                                              std::memory_order_relaxed));
    return record;
}

// Set when the thread's holder is gone (plain, so readable to the end).
thread_local bool t_holder_gone = false;

// A thread's hold on its record; the record goes back for another thread
// when the thread ends.
struct Holder {
    Holder() : record(Take()) {}
    ~Holder() {
        t_holder_gone = true;
        t_record = nullptr;
        record->depth = 0;
        record->generation.store(0, std::memory_order_seq_cst);
        record->taken.store(false, std::memory_order_release);
    }
    Record* record;
};

// Under g_lock: takes out the work that has come due.
void TakeDue(std::vector<Work>& due) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    uint64_t oldest = UINT64_MAX;
    for (Record* r = g_records.load(std::memory_order_acquire); r != nullptr; r = r->next) {
        const uint64_t g = r->generation.load(std::memory_order_seq_cst);
        if (g != 0) oldest = std::min(oldest, g);
    }
    std::vector<Work>& waiting = *g_waiting;
    const auto keep = std::stable_partition(
        waiting.begin(), waiting.end(), [oldest](const Work& w) { return w.generation >= oldest; });
    due.assign(keep, waiting.end());
    waiting.erase(keep, waiting.end());
    g_pending.store(!waiting.empty(), std::memory_order_seq_cst);
}

void Run(std::vector<Work>& due) {
    for (const Work& w : due) w.run(w.argument);
}

}  // namespace

Record& Attach() {
    if (t_holder_gone) {
        // A section among the thread's last clean-ups, after its record went
        // back: a record of its own that it keeps.
        t_record = Take();
        return *t_record;
    }
    thread_local Holder holder;
    t_record = holder.record;
    return *holder.record;
}

void Defer(void (*work)(void*), void* argument) {
    std::vector<Work> due;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // Sections that open from now on take a later generation: they can
        // no longer reach the object.
        const uint64_t generation = g_generation.fetch_add(1, std::memory_order_seq_cst);
        g_waiting->push_back(Work{work, argument, generation});
        g_latest.store(generation, std::memory_order_seq_cst);
        g_pending.store(true, std::memory_order_seq_cst);
        TakeDue(due);
    }
    Run(due);
}

void Collect() {
    std::vector<Work> due;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        TakeDue(due);
    }
    Run(due);
}

size_t Waiting() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_waiting->size();
}

}  // namespace GracePeriods
