// plat::TimerQueue: timers whose callbacks run on one persistent thread of
// the queue, in place of the Windows timer queue.
//
// Each timer is a TimerFd on the monotonic clock, watched by the queue's
// Poller; the queue's one named thread runs the callbacks one after another,
// so a long callback delays the others. A timer first fires `due_ms` after
// it is made (0: at once) and then every `period_ms` (0: once); an expiry
// that comes while its callback still runs is folded into one call.
// Ids are never reused.
//
// DeleteTimer stops the timer and, when its callback is running, waits until
// that call has returned: after it the callback never runs again and its
// parameter may be freed. From the timer's own callback it is refused
// (errc::resource_deadlock_would_occur) rather than waiting for itself.
// Deleting another timer from a callback does not wait.
//
// Default() is the process's queue (thread "timer-queue"), opened on first
// use and kept for the process's life. All members are thread-safe; no
// lock of the queue is held while a callback runs, so callbacks may create
// and delete timers. Errors come back as std::error_code.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "plat/poller.h"
#include "plat/timer.h"

namespace plat {

using TimerCallback = void (*)(void* param);
using TimerId = uint64_t;

class TimerQueue {
  public:
    TimerQueue() = default;
    // Deletes every timer left, then stops and joins the thread.
    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    // Makes the poller and starts the thread under `thread_name`.
    std::error_code Open(std::string_view thread_name);

    std::error_code CreateTimer(uint32_t due_ms, uint32_t period_ms, TimerCallback callback,
                                void* param, TimerId& id);
    // errc::invalid_argument for an id this queue does not hold.
    std::error_code DeleteTimer(TimerId id);

    // The process's queue, or null (ec set) when it cannot be opened.
    static TimerQueue* Default(std::error_code& ec);

  private:
    struct Timer {
        TimerFd fd;
        TimerCallback callback;
        void* param;
    };

    void Run();
    bool OnQueueThread() const;

    Poller m_poller;
    std::thread m_thread;
    std::thread::id m_thread_id;
    std::mutex m_mutex;
    std::condition_variable m_done;  // a callback returned
    std::map<TimerId, std::unique_ptr<Timer>> m_timers;
    TimerId m_next_id = 1;
    TimerId m_running = 0;  // the timer whose callback runs now, 0 for none
    bool m_stopping = false;
};

}  // namespace plat
