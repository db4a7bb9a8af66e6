/*
 * Runs queued functions one at a time on a single thread that the first Push starts. Push and Loop
 * meet in a deque under one mutex, and the condition wakes Loop for new work or a stop request. On
 * a stop, waiting work is destroyed instead of run.
 */
#include "connection/send_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "ext/log.h"
#include "plat/thread.h"
#include "zvsys/trace.h"

namespace ext {

namespace {

class SendQueue {
  public:
    ~SendQueue() {
        std::jthread thread;
        {
            // The lock covers only the move: Loop needs m_mutex to leave its wait, so joining
            // while holding it would deadlock.
            std::lock_guard<std::mutex> guard(m_mutex);
            thread = std::move(m_thread);
        }
        if (thread.joinable()) {
            thread.request_stop();
            thread.join();
        }
    }

    bool Push(std::function<void()>& work) {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The running job has already left the deque, so 64 may wait behind it and the next is
        // refused.
        if (m_queue.size() >= kSendQueueCapacity) return false;
        if (!m_thread.joinable()) {
            try {
                m_thread =
                    plat::StartNamedThread("tx-send", [this](std::stop_token stop) { Loop(stop); });
            } catch (const std::system_error& e) {
                ZV_TRACE(ZvLogErrorEx, kLogCategory, "tx-send thread not started: %s", e.what());
                return false;
            }
        }
        m_queue.push_back(std::move(work));
        m_ready.notify_one();
        return true;
    }

  private:
    void Loop(const std::stop_token& stop) {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // Also returns on a stop with an empty deque, so the stop test must precede
                // front().
                m_ready.wait(lock, stop, [&] { return !m_queue.empty(); });
                if (stop.stop_requested()) {
                    // What is left is dropped; its owners are told by the
                    // destruction.
                    std::deque<std::function<void()>> left = std::move(m_queue);
                    m_queue.clear();
                    // Unlocked first, so `left` is destroyed, and its owners' destructors run,
                    // without m_mutex held.
                    lock.unlock();
                    return;
                }
                work = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // Runs unlocked, so Push does not wait for a slow send.
            work();
        }
    }

    std::mutex m_mutex;
    std::condition_variable_any m_ready;
    std::deque<std::function<void()>> m_queue;
    std::jthread m_thread;
};

SendQueue& Queue() {
    static SendQueue queue;
    return queue;
}

}  // namespace

bool QueueSendWork(std::function<void()> work) {
    return Queue().Push(work);
}

}  // namespace ext
