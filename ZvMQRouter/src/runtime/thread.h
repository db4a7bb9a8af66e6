// The router's threads: how each is created, watched, stopped and joined.
//
// ThreadCreate starts a named pthread behind a gate: its options (affinity,
// nice value) are applied before the routine runs, and when they cannot be
// applied the routine never runs and the thread is joined (nothing is ever
// killed). A record of 16 bytes (pthread handle and kernel thread id) stands
// for a started thread until it is joined; the caller frees it with
// ThreadFreeRecord after a successful ThreadJoin.
//
// StartThreadWithWatchDog runs the routine inside ThreadStartTrampoline,
// which registers the thread with the watchdog of the module services (when
// they give one) for the routine's run.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "runtime/event.h"
#include "zvsys/errors.h"

class IModuleServices;

struct ThreadRecord {
    pthread_t handle;
    uint32_t id;  // kernel thread id
};
static_assert(sizeof(ThreadRecord) == 16);

struct ThreadOptions {
    uint64_t affinity_mask = 0;  // CPUs 0-63; 0 leaves it
    // Windows thread priority: -15 (idle) .. 15 (time critical); 0 leaves
    // it. Applied as the thread's nice value, four steps per level.
    int32_t priority = 0;
};

using ThreadRoutine = uint32_t (*)(void* arg);

// 0; COMMON:NO_MEMORY; COMMON:SYSCALL_FAILED (no thread left running).
ZvErrCode ThreadCreate(ThreadRecord** out, ThreadRoutine routine, void* arg,
                       const ThreadOptions* options = nullptr, const char* name = nullptr);
// 0; 2 without a record; COMMON:SYSCALL_FAILED.
ZvErrCode ThreadSetOptions(ThreadRecord* thread, const ThreadOptions& options);
// 0 joined; 2 without a record; COMMON:TIMEOUT still running; COMMON:SYSCALL_FAILED.
ZvErrCode ThreadJoin(ThreadRecord* thread, uint32_t timeout_ms);
void ThreadFreeRecord(ThreadRecord* thread);

// 0; COMMON:NO_MEMORY; the code of ThreadCreate.
ZvErrCode StartThreadWithWatchDog(ThreadRecord** out, ThreadRoutine routine, void* arg,
                                  IModuleServices* services, const char* category,
                                  uint32_t warning_ms, uint32_t error_ms,
                                  const char* name = nullptr);
uint32_t ThreadStartTrampoline(void* start_record);

// A thread owned by an object: its record and its name.
class CBaseThread {
  public:
    explicit CBaseThread(std::string name) : m_name(std::move(name)) {}
    CBaseThread(const CBaseThread&) = delete;
    CBaseThread& operator=(const CBaseThread&) = delete;
    virtual ~CBaseThread();

    // Joins within timeout_ms; a thread that does not end ends the process
    // ("Couldn't stop thread %u, '%s'. Process stopped", exit 1).
    void JoinOrDie(uint32_t timeout_ms);

    const std::string& Name() const { return m_name; }
    uint32_t ThreadId() const { return m_thread ? m_thread->id : 0; }
    bool Started() const { return m_thread != nullptr; }

  protected:
    ThreadRecord* m_thread = nullptr;
    std::string m_name;
};

// A thread with a stop event (manual reset) its routine watches.
class CThreadWithStop : public CBaseThread {
  public:
    explicit CThreadWithStop(std::string name) : CBaseThread(std::move(name)) {}
    // An event that cannot be made throws std::system_error (CEvent::Recoverable).
    CThreadWithStop(std::string name, CEvent::Recoverable recoverable)
        : CBaseThread(std::move(name)), m_stop(true, false, recoverable) {}

    virtual void Stop() {
        m_stopping.store(true, std::memory_order_release);
        m_stop.Set();
    }
    // Whether Stop was called, without a system call (workers ask it per task).
    bool StopRequested() const { return m_stopping.load(std::memory_order_acquire); }
    CEvent& StopEvent() { return m_stop; }

    ZvErrCode Start(ThreadRoutine routine, void* arg);
    ZvErrCode StartWithWatchDog(ThreadRoutine routine, void* arg, IModuleServices* services,
                                const char* category, uint32_t warning_ms, uint32_t error_ms);

  private:
    CEvent m_stop{true, false};
    std::atomic<bool> m_stopping{false};
};
