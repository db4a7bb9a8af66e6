// CScheduler: timed work. One thread sleeps on a timer armed for the earliest
// due job; due jobs are not run there but their tasks posted to the
// completion port (PostTaskIfNotQueued), so a task still waiting in the
// port's queue is not queued twice and its run is skipped with a line.
//
// Times are 100-ns units on the monotonic clock (ISchClock): a change of the
// system time neither fires nor holds back a job. A periodic job that missed
// periods runs once and is next due one period later (no catching up).
// Every operation takes the scheduler lock; a job's run only posts.
#pragma once

#include <cstdint>
#include <map>

#include "module/router_interfaces.h"
#include "runtime/instance_count.h"
#include "runtime/lock.h"
#include "runtime/thread.h"
#include "runtime/wtimer.h"

// The scheduler's clock and how its timer is armed against it; tests give
// their own to move time without sleeping.
class ISchClock {
  public:
    virtual int64_t Now() = 0;
    // Arms the timer for the absolute due time `due` of this clock
    // (kSchNever: never). Called under the scheduler lock.
    virtual void Arm(CWTimer& timer, int64_t due) = 0;

  protected:
    ~ISchClock() = default;
};

ISchClock& MonotonicSchClock();

class CSchJob : public ISchJob, private module::CInstanceCounted<module::Counted::CSchJob> {
  public:
    CSchJob(IIocpTask* task, int64_t start, int64_t period);
    ~CSchJob() override;
    IIocpTask* GetTask() override;

    IIocpTask* m_task;
    int64_t m_start;
    int64_t m_period;  // 100-ns units; 0: one-shot
    int64_t m_due = 0;
};

class CScheduler : public CCSI, public IScheduler {
  public:
    explicit CScheduler(ISchClock& clock = MonotonicSchClock());
    ~CScheduler() override;

    // 0 or the code of the thread's start; the thread is watched through
    // `services` ("Der Scheduler").
    ZvErrCode Start(IModuleServices* services);
    void StopAccepting();
    void Stop();

    ZvErrCode Schedule(IIocpTask* task, const int64_t* start, int32_t period_ms,
                       ISchJob** job) override;
    void Cancel(ISchJob* job) override;

    // What the timer is armed for (kSchNever: nothing waits).
    int64_t ArmedDue();
    size_t PendingJobs();

  private:
    static uint32_t ThreadProc(void* arg);
    void TimerPass();
    void Insert(CSchJob* job, bool rearm);
    void Run(CSchJob* job, int64_t now, bool rearm);
    void Arm();

    ISchClock& m_clock;
    IModuleServices* m_services = nullptr;
    std::multimap<int64_t, CSchJob*> m_jobs;
    CThreadWithStop m_thread{"SchedulerThread"};
    CWTimer m_timer{true};
    int64_t m_armed = kSchNever;
    bool m_started = false;
    bool m_accepting = true;
};
