// The router's own interfaces (those the base library never sees are here;
// the shared ones are in zvsys/router_services.h). Every interface keeps the
// router's order of operations; reference-counted ones take destructor,
// AddRef and Release from IRc (slots 0-2), so an object keeps one count.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/rc.h"
#include "zvsys/router_services.h"

// A unit of work run on a worker of the completion port.
//
// Execute receives the port's dispatch lock (held, may be null) and must
// Unlock it exactly once. A task with a lock of its own takes that lock
// first and then releases the dispatch lock, so that tasks popped in order
// also start in order; a task without one releases it at once.
class IIocpTask : public IRc, public CQueueElem {
  public:
    virtual void Execute(ICs* dispatch) = 0;
    virtual const char* GetName() = 0;
};

// The completion port as modules see it. Post takes a reference of its own.
class IIocp {
  public:
    virtual void Post(IIocpTask* task) = 0;
    // False (nothing queued) when the task already waits in the queue or the
    // port does not run.
    virtual bool PostIfNotQueued(IIocpTask* task) = 0;

  protected:
    ~IIocp() = default;
};

// A scheduled job; GetTask returns its task with a new reference.
class ISchJob : public IRc {
  public:
    virtual IIocpTask* GetTask() = 0;
};

// Timed work: due runs are posted to the completion port.
//
// Times are 100-ns units on the monotonic clock: a start greater than 0 is
// the absolute due time of the first run, 0 or less is relative (-10000 * n
// is n ms from now). A period of 0 ms is a one-shot job. With `job` the
// caller receives the job with the creator's reference and must Release it.
class IScheduler {
  public:
    virtual ZvErrCode Schedule(IIocpTask* task, const int64_t* start, int32_t period_ms,
                               ISchJob** job) = 0;
    virtual void Cancel(ISchJob* job) = 0;

  protected:
    ~IScheduler() = default;
};

// The thread watchdog. UnregisterThread, MarkBusy and MarkIdle act on the
// calling thread's own slot and may only be called by a registered thread.
class IThreadWatchDog {
  public:
    virtual ZvErrCode RegisterThread(uint32_t thread_id, const char* category, uint32_t warning_ms,
                                     uint32_t error_ms) = 0;
    virtual void UnregisterThread() = 0;
    // The previous busy-since value of the caller's slot (0 when it was idle).
    virtual uint32_t MarkBusy() = 0;
    virtual void MarkIdle() = 0;
    virtual uint32_t GetTlsIndex() = 0;
    virtual ~IThreadWatchDog() = default;
};
