/*
 * Creates, watches, stops and joins pthreads. ThreadCreate shares a Launch with the new thread,
 * which reports its kernel id and then waits at the gate while the starter applies the options;
 * the gate decides whether the routine runs. StartThreadWithWatchDog takes the same path with
 * ThreadStartTrampoline as the routine and a heap record carrying the real one. The thread classes
 * keep the resulting record until a join, and CThreadWithStop clears its stop state before each
 * start.
 */
#include "runtime/thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "module/router_interfaces.h"
#include "plat/thread.h"
#include "runtime/fatal.h"
#include "zvsys/compose.h"
#include "zvsys/trace.h"

namespace {

enum Gate : int { kWaiting, kRun, kAbandon };

// Handed to a new thread: it runs the routine only once the gate says so.
struct Launch {
    ThreadRoutine routine;
    void* arg;
    // Linux thread names hold 15 characters and a terminator, so ThreadCreate cuts longer ones.
    char name[16];
    std::atomic<uint32_t> tid{0};
    std::atomic<int> gate{kWaiting};
    std::atomic<int> refs{2};  // the starter's and the thread's: the last one frees it

    void Drop() {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
};

void* LaunchMain(void* p) {
    Launch* launch = static_cast<Launch*>(p);
    if (launch->name[0]) plat::SetCurrentThreadName(launch->name);
    launch->tid.store(plat::CurrentThreadId(), std::memory_order_release);
    launch->tid.notify_all();
    launch->gate.wait(kWaiting, std::memory_order_acquire);
    const int gate = launch->gate.load(std::memory_order_acquire);
    // Copied out first, since Drop may free the launch.
    ThreadRoutine routine = launch->routine;
    void* arg = launch->arg;
    launch->Drop();
    if (gate != kRun) return reinterpret_cast<void*>(uintptr_t{1});
    return reinterpret_cast<void*>(uintptr_t{routine(arg)});
}

// Four nice steps per Windows priority level, within what nice allows.
int NiceOf(int32_t priority) {
    // Priority 2 gives nice -8 and -3 gives 12, while 15 would give -60 and is held at -20.
    return std::clamp(-4 * priority, -20, 19);
}

// The 64-byte start record of a watched thread.
struct StartRecord {
    void* arg;
    char category[32];
    ThreadRoutine routine;
    uint32_t warning_ms;
    uint32_t error_ms;
    IModuleServices* services;
};
static_assert(sizeof(StartRecord) == 64);

}  // namespace

ZvErrCode ThreadCreate(ThreadRecord** out, ThreadRoutine routine, void* arg,
                       const ThreadOptions* options, const char* name) {
    if (!out || !routine) return zverr::COMMON_WRONG_ARGUMENTS;
    *out = nullptr;
    auto* record = static_cast<ThreadRecord*>(ZvSysParserMemAlloc(sizeof(ThreadRecord)));
    if (!record) return zverr::COMMON_NO_MEMORY;
    Launch* launch = new (std::nothrow) Launch;
    if (!launch) {
        ZvSysParserMemFree(record);
        return zverr::COMMON_NO_MEMORY;
    }
    launch->routine = routine;
    launch->arg = arg;
    std::memset(launch->name, 0, sizeof launch->name);
    if (name) std::strncpy(launch->name, name, sizeof launch->name - 1);
    if (::pthread_create(&record->handle, nullptr, LaunchMain, launch) != 0) {
        // No thread exists to drop the second reference, so the launch is deleted directly.
        delete launch;
        ZvSysParserMemFree(record);
        return zverr::COMMON_SYSCALL_FAILED;
    }
    // The id stays 0 until the new thread publishes it, and setting the nice value needs it.
    launch->tid.wait(0, std::memory_order_acquire);
    record->id = launch->tid.load(std::memory_order_acquire);
    ZvErrCode code = options ? ThreadSetOptions(record, *options) : 0;
    launch->gate.store(code == 0 ? kRun : kAbandon, std::memory_order_release);
    launch->gate.notify_all();
    // The launch must not be touched after this, as the thread may already have given up its
    // share.
    launch->Drop();
    // An abandoned thread returns without calling the routine, so this join does not wait on the
    // caller's code.
    if (code != 0) {
        ::pthread_join(record->handle, nullptr);
        ZvSysParserMemFree(record);
        return zverr::COMMON_SYSCALL_FAILED;
    }
    *out = record;
    return 0;
}

ZvErrCode ThreadSetOptions(ThreadRecord* thread, const ThreadOptions& options) {
    if (!thread) return zverr::COMMON_WRONG_ARGUMENTS;
    std::error_code ec;
    // Options are applied in turn with no undoing: when the nice value fails, an affinity already
    // set stays.
    if (options.affinity_mask != 0 &&
        !plat::SetThreadAffinity(thread->handle, options.affinity_mask, ec))
        return zverr::COMMON_SYSCALL_FAILED;
    if (options.priority != 0 && !plat::SetThreadNice(thread->id, NiceOf(options.priority), ec))
        return zverr::COMMON_SYSCALL_FAILED;
    return 0;
}

ZvErrCode ThreadJoin(ThreadRecord* thread, uint32_t timeout_ms) {
    if (!thread) return zverr::COMMON_WRONG_ARGUMENTS;
    // pthread_timedjoin_np counts on the real-time clock (and, unlike the
    // monotonic variant, is known to the thread sanitizer).
    timespec deadline;
    ::clock_gettime(CLOCK_REALTIME, &deadline);
    // A 1500 ms timeout adds 1 s and 500,000,000 ns; if the clock stood at 700,000,000 ns, the sum
    // of 1,200,000,000 carries over as one more second and 200,000,000 ns.
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1'000'000;
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000;
    }
    const int r = ::pthread_timedjoin_np(thread->handle, nullptr, &deadline);
    // A joined handle must not be joined again; the record is still the caller's to free.
    if (r == 0) return 0;
    if (r == ETIMEDOUT) return zverr::COMMON_TIMEOUT;
    return zverr::COMMON_SYSCALL_FAILED;
}

void ThreadFreeRecord(ThreadRecord* thread) {
    ZvSysParserMemFree(thread);
}

ZvErrCode StartThreadWithWatchDog(ThreadRecord** out, ThreadRoutine routine, void* arg,
                                  IModuleServices* services, const char* category,
                                  uint32_t warning_ms, uint32_t error_ms, const char* name) {
    auto* start = static_cast<StartRecord*>(ZvSysParserMemAlloc(sizeof(StartRecord)));
    if (!start) return zverr::COMMON_NO_MEMORY;
    std::memset(start, 0, sizeof *start);
    start->arg = arg;
    if (category) std::strncpy(start->category, category, sizeof start->category - 1);
    start->routine = routine;
    start->warning_ms = warning_ms;
    start->error_ms = error_ms;
    start->services = services;
    const ZvErrCode code = ThreadCreate(out, ThreadStartTrampoline, start, nullptr, name);
    // Once the thread is created the trampoline owns and frees the record; after a failure it
    // never ran, so the record is freed here.
    if (code != 0) ZvSysParserMemFree(start);
    return code;
}

uint32_t ThreadStartTrampoline(void* p) {
    StartRecord start;
    std::memcpy(&start, p, sizeof start);
    ZvSysParserMemFree(p);
    IThreadWatchDog* watchdog = start.services ? start.services->GetThreadWatchDog() : nullptr;
    // The copy in start lives on this thread's stack until the routine is done, so the category
    // given to the watchdog stays valid while registered.
    if (watchdog)
        watchdog->RegisterThread(plat::CurrentThreadId(), start.category, start.warning_ms,
                                 start.error_ms);
    const uint32_t result = start.routine(start.arg);
    if (watchdog) watchdog->UnregisterThread();
    return result;
}

CBaseThread::~CBaseThread() {
    if (!m_thread) return;
    // A thread that has ended is joined here; one still running is left alone.
    if (::pthread_tryjoin_np(m_thread->handle, nullptr) != 0) {
        ZV_TRACE(ZvLogWarningEx, "iocp", "Thread destroyed while not joined;thread %u",
                 m_thread->id);
        ::pthread_detach(m_thread->handle);
    }
    ThreadFreeRecord(m_thread);
}

namespace {
// A sanitized build runs several times slower, and its threads with it: the
// limits of a stop stretch alike, so that a slow stop on a loaded machine is
// not taken for a stuck thread.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kStopLimitScale = 10;
#else
constexpr uint32_t kStopLimitScale = 1;
#endif
}  // namespace

void CBaseThread::JoinOrDie(uint32_t timeout_ms) {
    if (!m_thread) return;
    // Widened to 64 bits so that scaling cannot wrap: 500,000,000 ms times 10 is capped at
    // UINT32_MAX - 1 instead.
    const uint64_t limit = uint64_t{timeout_ms} * kStopLimitScale;
    if (ThreadJoin(m_thread, static_cast<uint32_t>(std::min<uint64_t>(limit, UINT32_MAX - 1))) != 0)
        RouterThreadNotStopped(m_thread->id, m_name.c_str());
    ThreadFreeRecord(m_thread);
    // Cleared so that Started turns false and neither a second join nor the destructor uses the
    // freed record.
    m_thread = nullptr;
}

ZvErrCode CThreadWithStop::Start(ThreadRoutine routine, void* arg) {
    // Both must be cleared before the thread exists, or a restarted routine would see the last
    // stop, and a Stop made after the start could be wiped out.
    m_stopping.store(false, std::memory_order_release);
    m_stop.Reset();
    return ThreadCreate(&m_thread, routine, arg, nullptr, m_name.c_str());
}

ZvErrCode CThreadWithStop::StartWithWatchDog(ThreadRoutine routine, void* arg,
                                             IModuleServices* services, const char* category,
                                             uint32_t warning_ms, uint32_t error_ms) {
    m_stopping.store(false, std::memory_order_release);
    m_stop.Reset();
    return StartThreadWithWatchDog(&m_thread, routine, arg, services, category, warning_ms,
                                   error_ms, m_name.c_str());
}
