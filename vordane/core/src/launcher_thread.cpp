/*
 * Runs one body at a time on its own thread and can wait for its end with a time limit. The
 * running flag lives in a state shared with the thread, which clears it under the mutex and wakes
 * a waiting Join. Stopping is a request only: the body has to watch its stop token.
 */
#include "vordane/launcher_thread.h"

#include <chrono>
#include <system_error>

#include "zvsys/log.h"

CLauncherThread::~CLauncherThread() {
    Join(-1, "thread");
}

uint32_t CLauncherThread::Start(std::function<void(std::stop_token)> body) {
    if (Running()) return 4;
    if (m_thread.joinable()) m_thread.join();  // ended already
    auto state = std::make_shared<State>();
    state->running = true;
    try {
        // The thread holds its own reference to the state, so the state outlives this object if
        // the thread is detached.
        m_thread = std::jthread([state, body = std::move(body)](std::stop_token stop) {
            body(stop);
            std::lock_guard lock(state->mutex);
            state->running = false;
            state->ended.notify_all();
        });
    } catch (const std::system_error&) {
        return 4;
    }
    m_state = std::move(state);
    return 0;
}

bool CLauncherThread::Running() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->running;
}

bool CLauncherThread::IsCurrent() const {
    return m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id();
}

void CLauncherThread::RequestStop() {
    if (m_thread.joinable()) m_thread.request_stop();
}

bool CLauncherThread::Join(int timeout_ms, const char* what) {
    // A thread cannot join itself, so a call from the body only reports the state.
    if (!m_thread.joinable() || IsCurrent()) return !Running();
    m_thread.request_stop();
    {
        std::unique_lock lock(m_state->mutex);
        if (timeout_ms < 0)
            m_state->ended.wait(lock, [&] { return !m_state->running; });
        else if (!m_state->ended.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                          [&] { return !m_state->running; })) {
            lock.unlock();
            ZvLogWarningEx("mqpm", "The %s has not ended in %d ms and is left to itself", what,
                           timeout_ms);
            // A detached thread still counts as running, so Start returns 4 until its body ends.
            m_thread.detach();
            return false;
        }
    }
    m_thread.join();
    return true;
}
