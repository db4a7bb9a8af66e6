// Test doubles for the router core: the module services (with an optional
// watchdog that records what it is told), a task that runs a function, and
// a scheduler clock the test moves by hand.
#pragma once

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "plat/thread.h"
#include "runtime/iocp.h"
#include "runtime/scheduler.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvtest/module_services_stub.h"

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

// A connection as modules see it: only its identity and its count are real.
struct FakeConnection : IMsgConnection {
    explicit FakeConnection(int64_t luid = 77) : luid(luid) {}
    int32_t AddRef() override { return ++rc; }
    int32_t Release() override { return --rc; }  // owned by the test
    int64_t GetLUID() override { return luid; }
    uint64_t GetRouteKey() override { return 0; }
    bool IsOutgoing() override { return false; }
    const char* GetHost(char* buffer, size_t size) override {
        if (size) buffer[0] = 0;
        return buffer;
    }
    uint32_t GetPort() override { return 0; }
    bool IsDefault() override { return false; }
    void GetName(char* buffer, size_t size) override {
        if (size) buffer[0] = 0;
    }
    bool CheckSender(uint32_t, const void*, uint32_t) override { return true; }
    ZvErrCode Connect(ICs* held) override { return Unlocked(held); }
    void Disconnect(bool, bool, ICs* held) override { Unlocked(held); }
    ZvErrCode SendLLMsg(uint32_t, const void*, uint32_t, ICs* held, uint32_t) override {
        return Unlocked(held);
    }
    ZvErrCode Send(IBytesWLen*, ICs* held) override { return Unlocked(held); }
    ZvErrCode Post(IBytesWLen*) override { return 0; }
    ZvErrCode PostLLMsg(uint32_t, const void*, uint32_t, uint32_t) override { return 0; }
    void PostDisconnect(bool, bool) override {}
    void Login(ILoginCallback*, IBytesWLen*) override {}
    uint32_t IsLoggedIn() override { return 1; }

    static ZvErrCode Unlocked(ICs* held) {
        if (held) held->Unlock();
        return 0;
    }
    int64_t luid;
    std::atomic<int32_t> rc{1};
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

// Like zvtest::CaptureLog, with the trace lines that `trace_ini` (the text of
// the log's trace ini, sections "zvsyslog:trace:<category>") switches on.
class TraceCapture {
  public:
    explicit TraceCapture(const std::string& trace_ini) {
        namespace fs = std::filesystem;
        m_dir = fs::temp_directory_path() / ("zvtrace-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        std::ofstream(m_dir / "trace.ini") << trace_ini;
        std::ofstream(m_dir / "log.ini")
            << "[zvsyslog]\nlogfile=nul\ntraceini=" << (m_dir / "trace.ini").string()
            << "\nlogtoconsole=0\nlogtosyslog=0\nlogasync=0\nlogtime=0\naddthreadid=0\n";
        ZvIniCustOpen(&m_ini, (m_dir / "log.ini").string().c_str());
        ZvLogOpenEx("zvsyslog", m_ini);
        Text().clear();
        ZvLogCustSetWriter(ZV_LOG_PROCESS,
                           [](ZvLogHandle, const ZvTIME*, uint32_t, const char* line) -> ZvErrCode {
                               Text().append(line).push_back('\n');
                               return 0;
                           });
    }
    std::string Stop() {
        ZvLogClose();
        ZvIniCustClose(m_ini);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
        return Text();
    }

  private:
    static std::string& Text() {
        static std::string text;
        return text;
    }
    std::filesystem::path m_dir;
    ZvIniHandle m_ini = 0;
};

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
