/*
 * Keeps jobs in a map ordered by due time and posts their tasks to the completion port when they
 * fall due. Schedule posts a job that is already due at once and stores a later one; the thread in
 * ThreadProc sleeps until the timer fires, and TimerPass then posts what is due, stores periodic
 * jobs again and rearms the timer. The map owns one reference to each job in it. Start must
 * succeed before Schedule accepts work, and Stop ends the thread before it drops the waiting jobs.
 */
#include "runtime/scheduler.h"

#include <poll.h>

#include <cerrno>
#include <limits>
#include <new>

#include "runtime/fatal.h"
#include "runtime/iocp.h"
#include "zvsys/trace.h"

namespace {

class CMonotonicSchClock final : public ISchClock {
  public:
    int64_t Now() override { return SchClockNow(); }
    void Arm(CWTimer& timer, int64_t due) override { timer.Set(due, 0); }
};

}  // namespace

ISchClock& MonotonicSchClock() {
    static CMonotonicSchClock clock;
    return clock;
}

CSchJob::CSchJob(IIocpTask* task, int64_t start, int64_t period)
    : m_task(task), m_start(start), m_period(period) {
    m_task->AddRef();
}

CSchJob::~CSchJob() {
    m_task->Release();
}

IIocpTask* CSchJob::GetTask() {
    m_task->AddRef();
    return m_task;
}

CScheduler::CScheduler(ISchClock& clock) : m_clock(clock) {}

CScheduler::~CScheduler() {
    Stop();
}

int64_t CScheduler::ArmedDue() {
    CZvLockGuard guard(m_cs);
    return m_armed;
}

size_t CScheduler::PendingJobs() {
    CZvLockGuard guard(m_cs);
    return m_jobs.size();
}

void CScheduler::Arm() {
    m_armed = m_jobs.empty() ? kSchNever : m_jobs.begin()->first;
    m_clock.Arm(m_timer, m_armed);
}

void CScheduler::Insert(CSchJob* job, bool rearm) {
    // After StopAccepting a job is neither stored nor referenced; jobs already waiting still run,
    // a periodic one for the last time.
    if (!m_accepting) return;
    job->AddRef();
    m_jobs.emplace(job->m_due, job);  // after the jobs already due at that time
    if (rearm && job->m_due < m_armed) Arm();
}

void CScheduler::Run(CSchJob* job, int64_t now, bool rearm) {
    if (!iocp::PostTaskIfNotQueued(job->m_task))
        ZV_TRACE(ZvLogInfoEx, "scheduler", "Scheduler job 0x%p '%s' skipped",
                 static_cast<void*>(job), job->m_task->GetName());
    if (job->m_period == 0) return;
    job->m_due += job->m_period;
    // With a period of 30, a job due at 100 and run at 175 would next be due at 130, which has
    // passed, so it becomes 205.
    if (job->m_due <= now) job->m_due = now + job->m_period;  // missed periods are dropped
    Insert(job, rearm);
}

ZvErrCode CScheduler::Schedule(IIocpTask* task, const int64_t* start, int32_t period_ms,
                               ISchJob** out) {
    if (out) *out = nullptr;
    if (!task || period_ms < 0) return zverr::COMMON_WRONG_ARGUMENTS;
    const int64_t now = m_clock.Now();
    // A positive start is an absolute time, zero or less a distance from now: at 1000, a start of
    // -50 is due at 1050 and 0 runs at once.
    const int64_t start_value = start ? *start : 0;
    CZvLockGuard guard(m_cs);
    if (!m_started) {
        ZV_TRACE(ZvLogErrorEx, "scheduler", "Error in %s (%d)", __FILE__, __LINE__);
        return zverr::COMMON_INTERNAL_ERROR;
    }
    CSchJob* job = new (std::nothrow) CSchJob(task, start_value, int64_t{period_ms} * 10000);
    if (!job) return zverr::COMMON_NO_MEMORY;
    // A relative start saturates: a far time-out never wraps into the past.
    job->m_due = start_value > 0                                   ? start_value
                 : now > std::numeric_limits<int64_t>::max() + start_value
                     ? std::numeric_limits<int64_t>::max()
                     : now - start_value;
    if (now < job->m_due)
        Insert(job, true);
    else
        Run(job, now, true);
    // The creator's reference goes to the caller through out or is given up here; a stored job
    // lives on through the map's own.
    if (out)
        *out = job;
    else
        job->Release();
    return 0;
}

void CScheduler::Cancel(ISchJob* ijob) {
    if (!ijob) {
        ZV_TRACE(ZvLogErrorEx, "scheduler", "Error in %s (%d)", __FILE__, __LINE__);
        return;
    }
    CSchJob* job = static_cast<CSchJob*>(ijob);
    CZvLockGuard guard(m_cs);
    if (!m_started) return;
    // This lookup relies on m_due matching the key while a job is stored; jobs due at the same
    // time are told apart by address.
    auto [it, end] = m_jobs.equal_range(job->m_due);
    for (; it != end; ++it) {
        if (it->second != job) continue;
        m_jobs.erase(it);
        job->Release();
        return;
    }
    ZV_TRACE(ZvLogWarningEx, "scheduler", "Couldn't find job for cancel;ijob 0x%p",
             static_cast<void*>(ijob));
}

void CScheduler::TimerPass() {
    CZvLockGuard guard(m_cs);
    const int64_t now = m_clock.Now();
    // A periodic job goes back in due after `now`, behind the entries taken here.
    for (auto it = m_jobs.begin(); it != m_jobs.end() && now >= it->first;) {
        CSchJob* job = it->second;
        // Taken out before Run changes m_due; the map's reference keeps the job alive until the
        // Release below.
        it = m_jobs.erase(it);
        Run(job, now, false);
        job->Release();
    }
    Arm();
}

uint32_t CScheduler::ThreadProc(void* arg) {
    CScheduler* self = static_cast<CScheduler*>(arg);
    ZV_TRACE(ZvLogInfoEx, "scheduler", "Scheduler thread started");
    IThreadWatchDog* watchdog = self->m_services ? self->m_services->GetThreadWatchDog() : nullptr;
    pollfd fds[2] = {{self->m_timer.fd(), POLLIN, 0}, {self->m_thread.StopEvent().fd(), POLLIN, 0}};
    for (;;) {
        if (watchdog) watchdog->MarkIdle();
        const int n = ::poll(fds, 2, -1);
        if (watchdog) watchdog->MarkBusy();
        if (n < 0) {
            if (errno == EINTR) continue;
            ROUTER_CRITICAL_ERROR();
        }
        // The timer goes first; a stop signalled meanwhile stays set, as the event is manual
        // reset, and is seen on a later turn.
        if (fds[0].revents & POLLIN) {
            self->m_timer.Consume();
            self->TimerPass();
        } else if (fds[1].revents & POLLIN) {
            break;
        } else {
            ZV_TRACE(ZvLogErrorEx, "scheduler", "Error in %s (%d)", __FILE__, __LINE__);
        }
    }
    if (watchdog) watchdog->MarkIdle();
    ZV_TRACE(ZvLogInfoEx, "scheduler", "Scheduler thread stopped");
    return 0;
}

ZvErrCode CScheduler::Start(IModuleServices* services) {
    CZvLockGuard guard(m_cs);
    if (m_started) return 0;
    // Set before the thread exists, because ThreadProc reads it without the lock.
    m_services = services;
    Arm();
    const ZvErrCode code =
        m_thread.StartWithWatchDog(ThreadProc, this, services, "Der Scheduler", 30000, 300000);
    if (code != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, code, "scheduler",
                 "Couldn't start scheduler's thread;sys_err %r", errno);
        return code;
    }
    m_started = true;
    ZV_TRACE(ZvLogInfoEx, "scheduler", "Scheduler started");
    return 0;
}

void CScheduler::StopAccepting() {
    CZvLockGuard guard(m_cs);
    m_accepting = false;
}

void CScheduler::Stop() {
    m_cs.Lock();
    const bool was_started = m_started;
    if (was_started) {
        m_thread.Stop();
        // The lock is let go for the join, since the thread may be waiting for it in TimerPass and
        // could then never end.
        m_cs.Unlock();
        m_thread.JoinOrDie(1000);
        m_cs.Lock();
    }
    for (auto& entry : m_jobs) entry.second->Release();
    m_jobs.clear();
    if (was_started) {
        m_started = false;
        ZV_TRACE(ZvLogInfoEx, "scheduler", "Scheduler stopped");
    }
    m_cs.Unlock();
}
