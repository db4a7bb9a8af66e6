/*
 * Runs timer callbacks on one thread of its own. Each timer has a timerfd registered with the
 * poller under the timer's id; Run waits on the poller, looks the id up in m_timers and calls back
 * without holding m_mutex. That mutex guards the map, m_running and m_stopping, and m_done tells
 * DeleteTimer that a callback has ended. Open must succeed before timers are created.
 */
#include "plat/timer_queue.h"

#include <string>
#include <utility>

#include "plat/thread.h"

namespace plat {

TimerQueue::~TimerQueue() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stopping = true;
    }
    // Run waits without a time limit, so the flag alone would go unnoticed. The destructor must
    // run on another thread, as a thread cannot join itself.
    m_poller.Wake();
    m_thread.join();
}

std::error_code TimerQueue::Open(std::string_view thread_name) {
    if (m_thread.joinable()) return std::make_error_code(std::errc::already_connected);
    if (const std::error_code ec = m_poller.Open()) return ec;
    try {
        m_thread = std::thread([this, name = std::string(thread_name)] {
            SetCurrentThreadName(name);
            EnsureThreadCrashStack();
            Run();
        });
    } catch (const std::system_error& e) {
        return e.code();
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    m_thread_id = m_thread.get_id();
    return {};
}

bool TimerQueue::OnQueueThread() const {
    return std::this_thread::get_id() == m_thread_id;
}

std::error_code TimerQueue::CreateTimer(uint32_t due_ms, uint32_t period_ms, TimerCallback callback,
                                        void* param, TimerId& id) {
    id = 0;
    if (callback == nullptr) return std::make_error_code(std::errc::invalid_argument);
    if (!m_poller.is_open()) return std::make_error_code(std::errc::bad_file_descriptor);
    auto timer = std::make_unique<Timer>();
    timer->callback = callback;
    timer->param = param;
    if (const std::error_code ec = timer->fd.Open()) return ec;

    // Held until the timer is in the map: one due at once may expire before that, and Run then
    // waits here instead of finding no entry. id is also set before the callback can start.
    std::lock_guard<std::mutex> guard(m_mutex);
    const TimerId new_id = m_next_id++;
    if (const std::error_code ec = m_poller.Add(timer->fd.fd(), new_id, kPollIn)) return ec;
    // A zero delay would disarm the timer: "at once" is the shortest one.
    const uint64_t due_ns = due_ms == 0 ? 1 : uint64_t{due_ms} * 1'000'000;
    // Widened first, because 32 bits would overflow from 4295 ms on.
    if (const std::error_code ec = timer->fd.SetRelative(due_ns, uint64_t{period_ms} * 1'000'000)) {
        m_poller.Remove(timer->fd.fd());
        return ec;
    }
    m_timers.emplace(new_id, std::move(timer));
    id = new_id;
    return {};
}

// After success the callback is neither running nor able to start, so the caller may free param.
// Called from the timer's own callback it fails and the timer stays, since waiting for itself
// would never end.
std::error_code TimerQueue::DeleteTimer(TimerId id) {
    std::unique_ptr<Timer> gone;  // closed after the lock is left
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto it = m_timers.find(id);
    if (it == m_timers.end()) return std::make_error_code(std::errc::invalid_argument);
    if (m_running == id && OnQueueThread())
        return std::make_error_code(std::errc::resource_deadlock_would_occur);
    m_poller.Remove(it->second->fd.fd());
    gone = std::move(it->second);
    m_timers.erase(it);
    // The running call copied what it needs; only its end is waited for.
    m_done.wait(lock, [&] { return m_running != id; });
    return {};
}

void TimerQueue::Run() {
    PollEvent ready[16];
    for (;;) {
        size_t count = 0;
        if (m_poller.Wait(ready, -1, count)) return;
        for (size_t i = 0; i < count; ++i) {
            TimerCallback callback = nullptr;
            void* param = nullptr;
            {
                std::lock_guard<std::mutex> guard(m_mutex);
                if (m_stopping) return;
                if (ready[i].key == kWakeKey) continue;
                const auto it = m_timers.find(ready[i].key);
                // Deleted since the wait reported it, or another expiry
                // already consumed.
                if (it == m_timers.end() || it->second->fd.Consume() == 0) continue;
                callback = it->second->callback;
                param = it->second->param;
                m_running = ready[i].key;
            }
            // Called without the lock, so a callback may create timers or delete others. m_running
            // stays set meanwhile to hold back a DeleteTimer of this one.
            callback(param);
            {
                std::lock_guard<std::mutex> guard(m_mutex);
                m_running = 0;
            }
            m_done.notify_all();
        }
    }
}

// Opened once, on first use; a failure is remembered and returned to every later caller, with a
// null pointer.
TimerQueue* TimerQueue::Default(std::error_code& ec) {
    static TimerQueue queue;
    static std::once_flag once;
    static std::error_code open_error;
    std::call_once(once, [] { open_error = queue.Open("timer-queue"); });
    ec = open_error;
    return ec ? nullptr : &queue;
}

}  // namespace plat
