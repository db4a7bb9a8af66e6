// CThreadWatchDog: slots, passes and process dumps.
#include "runtime/thread_watchdog.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "plat/clock.h"
#include "plat/file.h"
#include "plat/process.h"
#include "plat/process_dump.h"
#include "plat/thread.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"

namespace {

constexpr const char* kCategory = "ThreadWatchDog";
constexpr const char* kSection = "ZvThreadWatchDog";
constexpr const char* kDefaultFile = "ZvMQRouter.dmp";
constexpr const char* kEmptyNameFile = "dump.dmp";
constexpr uint32_t kStopMs = 1000;
// gdb gets this long for a core; the process is stopped while it writes.
constexpr int kCoreMs = 300000;

// Five 4-byte fields and the 32-byte category make 5 * 4 + 32 = 52. A new field, padding or an
// atomic wider than its integer stops the build here.
static_assert(sizeof(CThreadWatchDog::Slot) == 52);

// The calling thread's slot, valid while `index` names the watchdog it
// registered with.
struct OwnRegistration {
    // No watchdog has index 0, since g_next_index starts at 1, so OwnSlot() gives null for a
    // thread that has not registered.
    uint32_t index = 0;
    CThreadWatchDog::Slot* slot = nullptr;
};
thread_local OwnRegistration t_registration;

// A running number identifies a watchdog better than its address: one built where a destroyed one
// stood is not mistaken for it, and the stale slot pointer is not used.
std::atomic<uint32_t> g_next_index{1};
std::atomic<bool> g_dump_attempted{false};

// The length is bounded by the field, because a category of 32 characters has no terminator.
std::string Category(const CThreadWatchDog::Slot& slot) {
    return std::string(slot.category, strnlen(slot.category, sizeof slot.category));
}

std::string TimeText() {
    const plat::LocalTime t = plat::NowLocal();
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
    return text;
}

// The dump thread's work: 0 when the dump is written.
int Dump(const std::string& file, int fd, CThreadWatchDog::DumpKind kind,
         const std::string& watched) {
    // A full dump that cannot be started or written falls through to the text report, so `kind` is
    // a preference. The core is written by file name, the report through the open descriptor.
    if (kind == CThreadWatchDog::kDumpFullMemory) {
        std::string why;
        if (plat::CanWriteCore(&why)) {
            if (plat::WriteCore(file, kCoreMs, &why) == 0) return 0;
        }
        ZvLogWarningEx(kCategory, "No core dump (%s); writing the threads' stacks to %s instead",
                       why.c_str(), file.c_str());
    }
    const std::string head = "Process " + std::to_string(plat::CurrentProcessId()) + " (" +
                             plat::ExecutablePath() + ") at " + TimeText() +
                             "\n\nWatched threads:\n" + watched + "\nThreads:\n";
    std::error_code ec;
    if (!plat::WriteAll(fd, head, ec)) return 1;
    return plat::WriteThreadStacks(fd) == 0 ? 0 : 1;
}

}  // namespace

CThreadWatchDog::Environment CThreadWatchDog::ProcessEnvironment() {
    return {plat::TickCount32, &g_dump_attempted};
}

CThreadWatchDog::CThreadWatchDog(Environment environment)
    : m_env(environment), m_index(g_next_index.fetch_add(1)) {
    m_dump_type = ZvIniCustGetInt(ZV_INI_PROCESS, kSection, "dump_type", 0);
    ZvIniCustGetStr(ZV_INI_PROCESS, m_dump_file_name, sizeof m_dump_file_name, kSection,
                    "dump_file_name", kDefaultFile);
}

CThreadWatchDog::~CThreadWatchDog() {
    Stop();
}

// A thread keeps one registration record, so the index is compared before the pointer is used; a
// slot of another watchdog is never returned.
CThreadWatchDog::Slot* CThreadWatchDog::OwnSlot() const {
    return t_registration.index == m_index ? t_registration.slot : nullptr;
}

// Takes the first free slot and ties it to the calling thread, whatever `thread_id` says, so it
// has to run on the thread that is to be watched.
ZvErrCode CThreadWatchDog::RegisterThread(uint32_t thread_id, const char* category,
                                          uint32_t warning_ms, uint32_t error_ms) {
    // Id 0 marks a free slot: another thread would take the same one.
    if (thread_id == 0) return zverr::COMMON_WRONG_ARGUMENTS;
    std::lock_guard<std::mutex> guard(m_lock);
    for (Slot& slot : m_slots) {
        if (slot.thread_id != 0) continue;
        slot.thread_id = thread_id;
        slot.busy_since.store(0);
        slot.reserved = 0;
        slot.warning_ms = warning_ms;
        slot.error_ms = error_ms;
        std::memset(slot.category, 0, sizeof slot.category);
        // Shorter names end in the zeros just written; a null category stays empty.
        if (category) std::memcpy(slot.category, category, strnlen(category, sizeof slot.category));
        t_registration = {m_index, &slot};
        return zverr::COMMON_OK;
    }
    return zverr::COMMON_OVERFLOW;
}

// Has to run on the thread that registered, since the slot is found through its thread-local
// record. The lock keeps a pass from seeing a half-cleared slot.
void CThreadWatchDog::UnregisterThread() {
    std::lock_guard<std::mutex> guard(m_lock);
    Slot* slot = OwnSlot();
    if (slot == nullptr) return;
    slot->thread_id = 0;
    slot->busy_since.store(0);
    slot->reserved = 0;
    slot->warning_ms = 0;
    slot->error_ms = 0;
    std::memset(slot->category, 0, sizeof slot->category);
    t_registration = {};
}

// Restarts the busy time and returns the mark it replaced, 0 if the thread was idle. Setting bit 0
// keeps a tick of 0 from reading as idle: tick 1000 is stored as 1001.
uint32_t CThreadWatchDog::MarkBusy() {
    Slot* slot = OwnSlot();
    return slot ? slot->busy_since.exchange(m_env.tick() | 1u) : 0;
}

void CThreadWatchDog::MarkIdle() {
    if (Slot* slot = OwnSlot()) slot->busy_since.store(0);
}

ZvErrCode CThreadWatchDog::Start() {
    if (m_thread.Started()) return zverr::COMMON_OK;
    return m_thread.Start(&CThreadWatchDog::WatchDogThreadProc, this);
}

void CThreadWatchDog::Stop() {
    if (!m_thread.Started()) return;
    // The stop event has to be set before the join, or the loop in WatchDogThreadProc would go on
    // making passes.
    m_thread.Stop();
    m_thread.JoinOrDie(kStopMs);
}

uint32_t CThreadWatchDog::WatchDogThreadProc(void* self) {
    // One wait serves as the interval and the stop signal, so a stop between passes takes effect
    // at once. The first pass comes 350 ms after the start.
    auto* watchdog = static_cast<CThreadWatchDog*>(self);
    while (!watchdog->m_thread.StopEvent().Wait(kPassMs)) watchdog->Pass();
    return 0;
}

// Holds the lock for the whole pass, so slots neither appear nor vanish under it, while marks
// still change. A thread past a limit is logged again on each pass until it is idle or marks
// itself busy anew.
void CThreadWatchDog::Pass() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (Slot& slot : m_slots) {
        if (slot.thread_id == 0) continue;
        const uint32_t busy_since = slot.busy_since.load();
        if (busy_since == 0) {
            slot.reserved = 0;
            continue;
        }
        // Bit 0 is set here as in the mark. Otherwise a mark of 1001 read at tick 1000 would give
        // 1000 - 1001, which wraps to about 49 days. Across the wrap, 0x65 - 0xFFFFFF01 is 0x164,
        // or 356 ms.
        const uint32_t now = m_env.tick() | 1u;
        const uint32_t elapsed = now - busy_since;  // right across the wrap of the tick
        char category[kCategorySize + 1] = {};
        std::memcpy(category, slot.category, kCategorySize);
        // The error limit is tested first, so a thread past both gets one message. Limits are
        // inclusive: with 1000/5000, 1000 ms warns and 5000 ms is an error.
        if (elapsed >= slot.error_ms) {
            ZvLogErrorEx(kCategory, "Thread %u exceed limit of time(error) - category: %s",
                         slot.thread_id, category);
            // The type is tested first so that a watchdog with dumps off does not use up the one
            // attempt. The flag stays set when the dump fails.
            if (m_dump_type != 0 && !m_env.dump_attempted->exchange(true)) {
                const char* file = m_dump_file_name[0] ? m_dump_file_name : kEmptyNameFile;
                // Calls WriteDump directly: WriteProcessDump would lock m_lock a second time on
                // this thread.
                if (WriteDump(file, m_dump_type == 2 ? kDumpFullMemory : kDumpNormal, now))
                    ZvLogInfoEx(kCategory, "Process dump saved to %s", file);
                else
                    ZvLogErrorEx(kCategory, "Unable to save dump to %s", file);
            }
        } else if (elapsed >= slot.warning_ms) {
            ZvLogErrorEx(kCategory, "Thread %u exceed limit of time(warning) - category: %s",
                         slot.thread_id, category);
        }
    }
}

// The caller holds m_lock, which keeps the ids, limits and categories steady while they are read.
std::string CThreadWatchDog::WatchedThreadsReport(uint32_t now) const {
    std::string text;
    for (const Slot& slot : m_slots) {
        if (slot.thread_id == 0) continue;
        const uint32_t busy_since = slot.busy_since.load();
        text += "  thread " + std::to_string(slot.thread_id) + " category '" + Category(slot) +
                "' " + (busy_since ? "busy " + std::to_string(now - busy_since) + " ms" : "idle") +
                " (limits " + std::to_string(slot.warning_ms) + "/" +
                std::to_string(slot.error_ms) + " ms)\n";
    }
    return text;
}

bool CThreadWatchDog::WriteProcessDump(const char* file, DumpKind kind) {
    std::lock_guard<std::mutex> guard(m_lock);
    return WriteDump(file, kind, m_env.tick() | 1u);
}

// Expects m_lock to be held. An exception from building the strings or starting the thread comes
// back as false, like a file that cannot be created.
bool CThreadWatchDog::WriteDump(const char* file, DumpKind kind, uint32_t now) {
    try {
        const std::string name = file && *file ? file : kEmptyNameFile;
        int error = 0;
        plat::UniqueFd fd = plat::CreateDumpFile(name, &error);
        if (!fd) return false;
        const std::string watched = WatchedThreadsReport(now);
        int result = 1;
        std::thread dumper([&] {
            plat::SetCurrentThreadName("ZvDumpThread");
            result = Dump(name, fd.get(), kind, watched);
        });
        // The dump thread works on this function's locals by reference, so it has to end before
        // they do; after the join `result` can be read without a lock.
        dumper.join();
        return result == 0;
    } catch (const std::exception&) {
        return false;
    }
}
