// Test doubles for the router core: the module services (with an optional
// watchdog that records what it is told), a task that runs a function, and
// a scheduler clock the test moves by hand.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "zvtest/module_services_stub.h"
#include "Iocp.h"
#include "Scheduler.h"
#include "plat/thread.h"

namespace routertest {

struct RecordingWatchDog : IThreadWatchDog {
    ZvErrCode RegisterThread(uint32_t id, const char* category, uint32_t warning_ms,
                             uint32_t error_ms) override {
        std::lock_guard<std::mutex> guard(lock);
        registered.push_back({id, category, warning_ms, error_ms});
        return 0;
    }
    void UnregisterThread() override {
        std::lock_guard<std::mutex> guard(lock);
        unregistered.push_back(plat::CurrentThreadId());
    }
    uint32_t MarkBusy() override {
        ++busy;
        return 0;
    }
    void MarkIdle() override { ++idle; }
    uint32_t GetTlsIndex() override { return 0; }

    struct Registration {
        uint32_t id;
        std::string category;
        uint32_t warning_ms, error_ms;
    };
    std::mutex lock;
    std::vector<Registration> registered;
    std::vector<uint32_t> unregistered;
    std::atomic<int> busy{0}, idle{0};
};

// Only the watchdog is real; the rest answer as an empty router would.
struct TestServices : zvtest::ModuleServicesStub {
    IThreadWatchDog* GetThreadWatchDog() override { return watchdog; }
    IThreadWatchDog* watchdog = nullptr;
};

// A task that counts its runs and calls `body` (after releasing the
// dispatch lock) when it has one.
class FnTask : public iocp::CIocpTask {
  public:
    explicit FnTask(std::function<void()> body = {}, const char* name = "FnTask")
        : m_body(std::move(body)), m_name(name) {}
    void Execute(ICs* dispatch) override {
        if (dispatch) dispatch->Unlock();
        ++runs;
        if (m_body) m_body();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_done;
        }
        m_cv.notify_all();
    }
    const char* GetName() override { return m_name; }

    // Waits (at most 10 s) until the task has run `count` times.
    bool WaitRuns(int count) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_cv.wait_for(guard, std::chrono::seconds(10), [&] { return m_done >= count; });
    }
    int32_t RefCount() {
        AddRef();
        return Release();
    }

    std::atomic<int> runs{0};

  private:
    std::function<void()> m_body;
    const char* m_name;
    std::mutex m_lock;
    std::condition_variable m_cv;
    int m_done = 0;
};

using TaskPtr = CZvRcPtr<FnTask>;
inline TaskPtr NewTask(std::function<void()> body = {}) {
    return TaskPtr(new FnTask(std::move(body)));
}

// A clock the test moves; the timer fires when time reaches what it is
// armed for.
class ManualClock : public ISchClock {
  public:
    explicit ManualClock(int64_t now) : m_now(now) {}
    int64_t Now() override {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_now;
    }
    void Arm(CWTimer& timer, int64_t due) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_timer = &timer;
        m_armed = due;
        FireIfDue();
    }
    void Set(int64_t now) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_now = now;
        FireIfDue();
    }
    void Advance(int64_t by) { Set(Now() + by); }

  private:
    void FireIfDue() {
        if (!m_timer) return;
        if (m_armed != kSchNever && m_armed <= m_now)
            m_timer->Set(0, 0);
        else
            m_timer->Cancel();
    }

    std::mutex m_lock;
    int64_t m_now;
    int64_t m_armed = kSchNever;
    CWTimer* m_timer = nullptr;
};

}  // namespace routertest
