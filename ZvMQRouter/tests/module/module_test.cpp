// The router's process object in-process: start-up with test modules, the
// main-thread queue, stop requests, shutdown, the frame header text and the
// console title.
#include "module/module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "frame/bytes_wlen.h"
#include "module/module_calls.h"
#include "servicedriver/mq_plugin.h"
#include "servicedriver/service_driver.h"
#include "zvsys/ini.h"
#include "zvsys/mq_transport.h"
#include "zvsys/print.h"
#include "zvtest/files.h"
#include "zvtest/free_port.h"
#include "zvtest/log_capture.h"
#include "zvtest/scratch_dir.h"

namespace {

using module::Builtin;
using module::CModule;

// ---- test modules ----

struct FakeMonitor : IProgramMonitor {
    ZvErrCode Start() override { return 0; }
    // A wait of 0 asks for a stop and any other value waits for it; the two are counted apart so a
    // test can tell that both calls came. The hook runs on the asking call alone, and the check
    // for an empty function matters because calling one throws.
    void Stop(int wait) override {
        (wait ? stops_waiting : stops_asking)++;
        if (!wait && on_stop_asked) on_stop_asked();
    }
    std::function<void()> on_stop_asked;
    bool HasRunningPrograms() override { return running.load(); }
    // Set to true by a test to make the router believe programs are still alive, then cleared from
    // a queued call. It is atomic so that it can be read and written from different threads.
    std::atomic<bool> running{false};
    int stops_asking = 0, stops_waiting = 0;
};

// Start gives whatever code the test has set, 0 by default, and Stop is counted so that a test can
// see it was called once. Post refuses, since these tests deliver no guaranteed messages.
struct FakeGrnt : IGRNT {
    ZvErrCode Start() override { return start_result; }
    void Stop() override { ++stops; }
    ZvErrCode Post(ZvMsg*, uint32_t, uint64_t*) override { return zverr::COMMON_NOT_SUPPORTED; }
    ZvErrCode start_result = 0;
    int stops = 0;
};

struct FakeTimeSync : ITimeSyncService {
    ZvErrCode Start() override { return start_result; }
    ZvErrCode start_result = 0;
};

// The doubles are members of the fixture, so they outlive a router declared in a test body and no
// unload function deletes them. The count in unloaded grows only when an unload function finds its
// module still set, so a full start and stop adds 3.
struct Fakes {
    FakeMonitor monitor;
    FakeGrnt grnt;
    FakeTimeSync time_sync;
    bool grnt_loads = true;
    int unloaded = 0;
};
// The lambdas in the table capture nothing, so they reach the current test's doubles through this
// pointer. It must be set from before Init until the last router of the test is gone.
Fakes* g_fakes = nullptr;

// Builds the table by Builtin value, so the order of the blocks does not matter. Each load
// function stores a double in host->Modules() and returns whether it succeeded; each unload
// function clears that pointer again. Building the table does not read g_fakes, only running the
// lambdas does, which matters because the fixture creates its table before SetUp sets the pointer.
module::BuiltinTable TestTable() {
    module::BuiltinTable table;
    table[size_t(Builtin::ProgramMonitor)] = {"ZvMQRouterPM",
                                              [](CModule* host) {
                                                  host->Modules().program_monitor =
                                                      &g_fakes->monitor;
                                                  return true;
                                              },
                                              [](CModule* host) {
                                                  // The test on the pointer keeps an unload without a
                                                  // loaded module, or a second unload, out of the
                                                  // count.
                                                  if (host->Modules().program_monitor)
                                                      ++g_fakes->unloaded;
                                                  host->Modules().program_monitor = nullptr;
                                              }};
    table[size_t(Builtin::GRNT)] = {"ZvMQRouterGRNT",
                                    [](CModule* host) {
                                        // Returning before the pointer is set makes this a failed
                                        // load: there is then no module to stop, and its unload
                                        // function counts nothing.
                                        if (!g_fakes->grnt_loads) return false;
                                        host->Modules().grnt = &g_fakes->grnt;
                                        return true;
                                    },
                                    [](CModule* host) {
                                        if (host->Modules().grnt) ++g_fakes->unloaded;
                                        host->Modules().grnt = nullptr;
                                    }};
    table[size_t(Builtin::TimeSync)] = {"ZvMQRouterTimeSync",
                                        [](CModule* host) {
                                            host->Modules().time_sync = &g_fakes->time_sync;
                                            return true;
                                        },
                                        [](CModule* host) {
                                            if (host->Modules().time_sync) ++g_fakes->unloaded;
                                            host->Modules().time_sync = nullptr;
                                        }};
    return table;
}

// ---- an additional module built into the test ----

std::atomic<int> g_probe_gets{0};
std::atomic<int> g_probe_frees{0};
class CProbeModule final : public IMQPluginImpl<1, 0, IModuleServices> {};
CProbeModule g_probe;
// Registers the probe under the name that the ini texts below use as ":ShellProbe:". The
// registration is a global, so it is done before a test body runs. The get function hands out the
// static g_probe, which is why the free function counts and deletes nothing. The cast to
// IMQPlugin* fixes which base the void pointer refers to.
CServiceDriverRegistration g_probe_registration(
    "ShellProbe",
    [](IModuleServices*, void** service) {
        ++g_probe_gets;
        *service = static_cast<IMQPlugin*>(&g_probe);
        return true;
    },
    [](void*) { ++g_probe_frees; });

// ---- calls ----

class CountingCall : public ICallInDedicatedThread {
  public:
    explicit CountingCall(std::function<void()> body = {}) : m_body(std::move(body)) {}
    // The count is kept but reaching zero deletes nothing, because the tests hold these calls on
    // the stack. A call must therefore outlive the router's use of it.
    int32_t AddRef() override { return ++refs; }
    int32_t Release() override { return --refs; }
    void Call() override {
        ++runs;
        if (m_body) m_body();
    }
    // Starts at 1 for the test's own reference. A call that the router has let go of reads 1
    // again, whether it was run or dropped.
    std::atomic<int32_t> refs{1};
    std::atomic<int> runs{0};

  private:
    std::function<void()> m_body;
};

// Gives each test a fresh ini file, its own doubles and a log capture. Test bodies create the
// router themselves, so it is destroyed before TearDown runs.
class ModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_fakes = &m_fakes;
        g_probe_gets = g_probe_frees = 0;
        WriteIni("");
        zvtest::CaptureLog();
    }
    // The router of the test body is already gone here, so its unload functions have had a valid
    // g_fakes to the end. The ini file is closed only if the last WriteIni managed to open it.
    void TearDown() override {
        zvtest::GetCapturedLog();
        if (m_ini_open) ZvIniClose();
        g_fakes = nullptr;
    }
    // Replaces the ini file, closing the open one first, so a test can call it again for a second
    // router. The extra text lands after the watchdog section and so has to begin with a section
    // header of its own, or its keys would belong to that section. A failed assertion here ends
    // this function, not the test that called it.
    void WriteIni(const std::string& extra) {
        if (m_ini_open) ZvIniClose();
        const std::string path = m_dir.Path("router.ini");
        zvtest::WriteFile(path,
                          "[ZvMQROUTER]\nthreads=2\nthreads_concur=1\nport=" +
                              std::to_string(zvtest::FreeTcpPort()) +
                              "\n[ZvThreadWatchDog]\ndump_type=0\n" +
                              extra);
        m_ini_open = ZvIniOpen(path.c_str()) == 0;
        ASSERT_TRUE(m_ini_open);
    }

    zvtest::ScratchDir m_dir;
    Fakes m_fakes;
    module::BuiltinTable m_table = TestTable();
    bool m_ini_open = false;
};

// A stop asked for before Run is remembered: Run leaves at once with 7, the code of the later
// call, not 5. The two Stop calls lead to one asking stop of the monitor. By the time Run returns,
// the modules are unloaded and the watchdog and statistics objects are gone.
TEST_F(ModuleTest, StopBeforeRunLeavesAtOnceWithTheLastCodeAndCleansUp) {
    {
        CModule router(m_table);
        ASSERT_EQ(router.Init(module::kService), 0u);
        EXPECT_NE(router.GetThreadWatchDog(), nullptr);
        router.Stop(5);
        router.Stop(7);
        EXPECT_EQ(router.Run(), 7u);
        EXPECT_EQ(m_fakes.monitor.stops_asking, 1);
        EXPECT_EQ(m_fakes.monitor.stops_waiting, 1);
        EXPECT_EQ(m_fakes.grnt.stops, 1);
        EXPECT_EQ(m_fakes.unloaded, 3);
        EXPECT_EQ(router.GetThreadWatchDog(), nullptr);
        EXPECT_EQ(router.GetStat(), nullptr);
    }
    // Read after the inner block, so the text also holds whatever the router's destruction writes.
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("ZvMQRouter started as service: PID"), std::string::npos) << log;
    EXPECT_NE(log.find("ZvMQRouter stopped."), std::string::npos) << log;
    EXPECT_EQ(log.find("class "), std::string::npos) << log;
}

// Queueing the same call twice before Run leaves one entry: the count goes from 1 to 2, not 3, and
// the call runs once. The third entry stops the router from inside the queue and then adds one
// more call; with no programs running that late call is released without being run. Run gives back
// the 3 passed to Stop.
TEST_F(ModuleTest, QueuedCallsRunOnceOnTheMainThreadAndLateOnesAreReleasedUnrun) {
    CModule router(m_table);
    ASSERT_EQ(router.Init(module::kService), 0u);
    CountingCall twice;
    CountingCall late;
    bool on_main = false;
    CountingCall stopper([&] {
        on_main = router.IsMainThread();
        router.Stop(3);
        router.CallInDedicatedThread(&late);
    });
    router.CallInDedicatedThread(&twice);
    router.CallInDedicatedThread(&twice);
    router.CallInDedicatedThread(&stopper);
    EXPECT_EQ(twice.refs.load(), 2);  // one reference for the queue
    EXPECT_EQ(router.Run(), 3u);
    EXPECT_TRUE(on_main);
    EXPECT_EQ(twice.runs.load(), 1);
    EXPECT_EQ(late.runs.load(), 0);
    EXPECT_EQ(twice.refs.load(), 1);
    EXPECT_EQ(late.refs.load(), 1);
    EXPECT_EQ(stopper.refs.load(), 1);
}

// While the monitor reports running programs, a stop does not end the serving of the queue. The
// call posted by the other thread after the stop still runs; it clears the flag, and that lets Run
// finish. Without this the monitor's last report would be dropped like the late call of the test
// above.
TEST_F(ModuleTest, CallsKeepRunningAfterStopWhileProgramsRun) {
    CModule router(m_table);
    ASSERT_EQ(router.Init(module::kService), 0u);
    m_fakes.monitor.running = true;
    CountingCall last_program_ended([&] { m_fakes.monitor.running = false; });
    // The monitor, asked to stop, later reports its last program's end
    // from a thread of its own.
    std::thread monitor_thread;
    m_fakes.monitor.on_stop_asked = [&] {
        monitor_thread = std::thread([&] { router.CallInDedicatedThread(&last_program_ended); });
    };
    router.Stop(0);
    EXPECT_EQ(router.Run(), 0u);
    // The thread was started by the hook, so this also relies on the hook having run. The join has
    // to come before the thread object goes out of scope, because destroying a joinable one ends
    // the process.
    monitor_thread.join();
    EXPECT_EQ(last_program_ended.runs.load(), 1);
    EXPECT_EQ(m_fakes.monitor.stops_waiting, 1);
}

// Both functions wait in the queue until Run and are served in the order they were added. The stop
// must be queued last, since calls left after it may be dropped unrun. An instance count of 0 at
// the end shows that no CDedicatedFuncall object outlives its call.
TEST_F(ModuleTest, CallInMainThreadRunsTheFunctionAndLeavesNoCall) {
    CModule router(m_table);
    ASSERT_EQ(router.Init(module::kService), 0u);
    int ran = 0;
    router.CallInMainThread([](void* p) { ++*static_cast<int*>(p); }, &ran);
    router.CallInMainThread([](void* p) { static_cast<CModule*>(p)->Stop(0); }, &router);
    router.Run();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(module::InstanceCount(module::Counted::CDedicatedFuncall).load(), 0);
}

// One way for a start to fail: arrange spoils a single setting of the doubles, init_result is what
// Init must then return, and line is a text that the log must contain.
struct StartCase {
    const char* name;
    void (*arrange)(Fakes&);
    ZvErrCode init_result;
    const char* line;
};

// A guaranteed-delivery module that loads but fails in Start with 0x801B is logged and Init still
// gives 0. A time-sync failure ends the start and its own code, 0x6004, comes back unchanged. A
// module that cannot be loaded ends the start with COMMON_INTERNAL_ERROR, and that holds for
// guaranteed delivery too.
TEST_F(ModuleTest, StartFailuresEndTheStartExceptGuaranteedDelivery) {
    const StartCase cases[] = {
        {"grnt start", [](Fakes& f) { f.grnt.start_result = 0x801B; }, 0,
         "Couldn't start GRNT-subsystem"},
        {"time sync start", [](Fakes& f) { f.time_sync.start_result = 0x6004; }, 0x6004,
         "Couldn't start TimeSync-subsystem"},
        {"grnt load", [](Fakes& f) { f.grnt_loads = false; }, zverr::COMMON_INTERNAL_ERROR,
         "Couldn't load GRNT-module;"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The doubles are shared by the rows, so the settings of the row before are undone first.
        // Otherwise the second row would still carry 0x801B.
        m_fakes.grnt.start_result = 0;
        m_fakes.time_sync.start_result = 0;
        m_fakes.grnt_loads = true;
        c.arrange(m_fakes);
        // A new capture for each row, so that a line logged for an earlier row cannot satisfy this
        // one.
        zvtest::CaptureLog();
        {
            CModule router(m_table);
            EXPECT_EQ(router.Init(module::kService), c.init_result);
            // Run is not called here, so the modules are unloaded by hand. Cleanup has to cope
            // with a start that stopped halfway, as in the last two rows.
            router.Cleanup();
            EXPECT_EQ(router.GetGRNT(), nullptr);
        }
        const std::string log = zvtest::GetCapturedLog();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
}

// The key is matched without regard to case, but as a whole word: MODULE loads the probe, while
// the modules line is passed over, or its unknown driver would have failed the start. In the
// second half both lines count, and the unknown name ends Init with an error.
TEST_F(ModuleTest, AdditionalModulesComeFromModuleKeysInAnyCase) {
    WriteIni("[Modules]\nMODULE=:ShellProbe:\nmodules=:NoSuchDriver:\n");
    {
        CModule router(m_table);
        ASSERT_EQ(router.Init(module::kService), 0u);
        EXPECT_EQ(g_probe_gets.load(), 1);
        router.Cleanup();
        EXPECT_EQ(g_probe_frees.load(), 1);
    }
    WriteIni("[Modules]\nmodule=:ShellProbe:\nmodule=:NoSuchDriver:\n");
    zvtest::CaptureLog();
    {
        CModule router(m_table);
        EXPECT_EQ(router.Init(module::kService), zverr::COMMON_INTERNAL_ERROR);
        router.Cleanup();
    }
    // The counter runs on from the first half, so 2 means the probe was freed once more although
    // the start failed after it was loaded.
    EXPECT_EQ(g_probe_frees.load(), 2);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("Couldn't load additional module;dll ':NoSuchDriver:'"), std::string::npos)
        << log;
}

// ---- log-in and log-out without an authentication service ----

struct LoginAnswer : ILoginCallback {
    // The count starts at 1 for the test's own reference and deletes nothing, as the object lives
    // on the stack. The field failed stays 0 unless LoginFailed is called, so a nonzero value
    // proves that an answer came.
    int32_t AddRef() override { return ++refs; }
    int32_t Release() override { return --refs; }
    void LoginSucceeded(uint32_t) override {}
    void LoginFailed(uint32_t code) override { failed = code; }
    IMsgConnection* GetConnection() override { return nullptr; }
    void DetachConnection() override {}
    std::atomic<int32_t> refs{1};
    uint32_t failed = 0;
};

struct LogoutAnswer : ILogoutCallback {
    int32_t AddRef() override { return ++refs; }
    int32_t Release() override { return --refs; }
    void LogoutSucceeded() override {}
    void LogoutFailed(uint32_t code) override { failed = code; }
    IMsgConnection* GetConnection() override { return nullptr; }
    IMsgConnection* GetConnectionRef() override { return nullptr; }
    std::atomic<int32_t> refs{1};
    uint32_t failed = 0;
};

// With no authentication service both requests are still accepted, and the refusal arrives through
// the callbacks. The stop is queued behind the two requests so that they are served first.
// Afterwards both counts are back at 1, so the router has dropped its references.
TEST_F(ModuleTest, LoginAndLogoutWithoutAuthenticationServiceAnswerNotInited) {
    CModule router(m_table);
    ASSERT_EQ(router.Init(module::kService), 0u);
    LoginAnswer login;
    LogoutAnswer logout;
    router.DedicatedLogin(&login, nullptr);
    router.DedicatedLogout(&logout);
    // The request is holding its own reference while it waits, which keeps the callback usable
    // until it has been answered.
    EXPECT_EQ(login.refs.load(), 2);
    router.CallInMainThread([](void* p) { static_cast<CModule*>(p)->Stop(0); }, &router);
    router.Run();
    EXPECT_EQ(login.failed, zverr::COMMON_OBJECT_NOT_INITED);
    EXPECT_EQ(logout.failed, zverr::COMMON_OBJECT_NOT_INITED);
    EXPECT_EQ(login.refs.load(), 1);
    EXPECT_EQ(logout.refs.load(), 1);
}

// ---- frames ----

struct InterceptingStack : ILLMsgStackProc {
    // Claims type 0x4005 for itself, which keeps such a frame from the type registry. The answer 0
    // for other types lets the frame go on.
    ZvErrCode ProcessLLMsg(const LLMsgHeader* header, const void*, IMsgConnection*) override {
        ++seen;
        return header->type == 0x4005 ? zverr::COMMON_MESSAGE_WAS_INTERCEPTED : 0;
    }
    int seen = 0;
};

struct AnsweringTypes : ILLMsgTypeProc {
    // The body is read only when the header gives a size, as an empty frame may have no body to
    // read. Type 0x4003 gets a code that the router counts as handled, other types a real error.
    ZvErrCode ProcessLLMsg(const LLMsgHeader* header, const void* body, IMsgConnection*) override {
        ++seen;
        last_body = header->size ? *static_cast<const uint8_t*>(body) : 0;
        return header->type == 0x4003 ? zverr::ROUTE_POSTED_TO_FOREIGN_ADDRESS
                                      : zverr::COMMON_NOT_SUPPORTED;
    }
    int seen = 0;
    uint8_t last_body = 0;
};

// Follows four frames through the router, which needs no Init for this. Stack processors see a
// frame first and can take it; what is left goes to the processor registered for its type.
TEST_F(ModuleTest, FramesPassTheStackProcessorsThenTheTypeRegistry) {
    CModule router(m_table);
    InterceptingStack stack;
    AnsweringTypes types;
    router.AddStackProc(&stack);
    // The range includes both ends. A second registration for 0x4004 lies inside it and is
    // refused, even though it names the same processor.
    ASSERT_EQ(router.RegisterLLMsgTypes(0x4003, 0x4005, &types, false), 0u);
    EXPECT_EQ(router.RegisterLLMsgTypes(0x4004, 0x4004, &types, false),
              zverr::COMMON_INTERNAL_ERROR);

    const uint8_t body[3] = {7, 8, 9};
    // Taken by a stack processor, and posted to a foreign address: both handled.
    EXPECT_EQ(router.PostLLMsg(0x4005, body, 3, nullptr, 0), 0u);
    EXPECT_EQ(types.seen, 0);
    EXPECT_EQ(router.PostLLMsg(0x4003, body, 3, nullptr, 0), 0u);
    EXPECT_EQ(types.seen, 1);
    EXPECT_EQ(types.last_body, 7);
    // A frame in one buffer, answered with an error.
    auto* frame = new CBytesWLenI;
    // A frame in one buffer is the header followed directly by the body, here with a body of 3
    // bytes.
    LLMsgHeader header;
    LLMsgHeaderInit(header, 0x4004, 3, 0);
    ASSERT_EQ(frame->Alloc(sizeof header + 3), 0u);
    std::memcpy(frame->GetData(), &header, sizeof header);
    std::memcpy(static_cast<uint8_t*>(frame->GetData()) + sizeof header, body, 3);
    EXPECT_EQ(router.ProcessLLMsg(frame, nullptr), zverr::COMMON_NOT_SUPPORTED);
    // A buffer shorter than its header says is refused unread.
    ASSERT_EQ(frame->Resize(sizeof header + 2), 0u);
    // The header still says 3 bytes while 2 are left after it. The check comes before the
    // processors, as the counts below show.
    EXPECT_EQ(router.ProcessLLMsg(frame, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    frame->Release();
    // The stack processor saw 0x4005, 0x4003 and 0x4004. The registry's processor saw the last two
    // of these, and the shortened frame reached neither.
    EXPECT_EQ(stack.seen, 3);
    EXPECT_EQ(types.seen, 2);

    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("LLMsg received;iconn 0x"), std::string::npos) << log;
    EXPECT_NE(log.find("Error in processing LLMsg;iconn 0x"), std::string::npos) << log;
    EXPECT_NE(log.find("msg {type:0x4004,sign:0x3B2D2929,ver:0x1,size:3,flags:0x0,body:07 08 09"),
              std::string::npos)
        << log;
}

// Keeps the code of a failed log-in and notes, at the moment of the callback, whether the router
// regards the current thread as its main one.
struct LinkWatcher : ILinkNotifHandler {
    void OnLoginSucceeded(IMsgConnection*, bool, bool, const char*) override {}
    void OnLoginSucceededAfterUser(IMsgConnection*, bool, bool, const char*) override {}
    void OnLoginFailed(IMsgConnection*, ZvErrCode code) override {
        failed = code;
        on_main = router->IsMainThread();
    }
    void OnClose(IMsgConnection*, uint32_t, uint32_t, const char*) override {}
    CModule* router = nullptr;
    ZvErrCode failed = 0;
    bool on_main = false;
};

// PostLoginFailed takes no router and finds it through the process module, so that has to be set
// before the thread starts. The join guarantees that the event is queued before the pointer is
// cleared and before the stop is queued. The handler then runs inside Run, not on the posting
// thread.
TEST_F(ModuleTest, LinkEventsReachTheHandlersOnTheMainThread) {
    CModule router(m_table);
    ASSERT_EQ(router.Init(module::kService), 0u);
    auto* watcher = new LinkWatcher;
    watcher->router = &router;
    router.AddLinkNotifHandler(watcher);
    module::SetProcessModule(&router);
    std::thread([] { module::PostLoginFailed(nullptr, 0x7002); }).join();
    module::SetProcessModule(nullptr);
    router.CallInMainThread([](void* p) { static_cast<CModule*>(p)->Stop(0); }, &router);
    router.Run();
    EXPECT_EQ(watcher->failed, 0x7002u);
    EXPECT_TRUE(watcher->on_main);
    // Gives up the test's reference last, because the fields are read just above.
    watcher->Release();
}

// Repeats a whole start and stop on the same ini file and doubles, so something left over from one
// round would disturb the next or show up in the count after the loop.
TEST_F(ModuleTest, HundredStartAndStopCycles) {
    for (int i = 0; i < 100; ++i) {
        CModule router(m_table);
        ASSERT_EQ(router.Init(module::kService), 0u) << i;
        router.CallInMainThread([](void* p) { static_cast<CModule*>(p)->Stop(0); }, &router);
        ASSERT_EQ(router.Run(), 0u) << i;
    }
    // Asked after the loop, when the last router has been destroyed too; a live one could still
    // own counted objects.
    EXPECT_EQ(module::LogInstanceLeaks(), 0u);
}

// ---- texts ----

LLMsgHeader Header(uint32_t type, uint32_t size) {
    // The fields are in the order signature, version, size, type, flags, while the text under test
    // begins with the type.
    return {NS_ZvMQ::kLLMsgSignature, NS_ZvMQ::kLLMsgVersion, size, type, 0x201};
}

// At most 16 bytes of a body are shown: of 40 bytes from A0 on, the text ends at AF. Without a
// body the short form leaves the body part out, and for type 0x4001 it does so whatever the size.
// The form with a body keeps the label in both cases but puts nothing after it.
TEST(ModuleTextTest, FrameHeaderText) {
    const module::BuiltinTable no_modules{};
    CModule router(no_modules);
    uint8_t body[40];
    for (size_t i = 0; i < sizeof body; ++i) body[i] = static_cast<uint8_t>(0xA0 + i);
    char text[300];
    LLMsgHeader h = Header(0x4003, 40);
    router.FormatLLMsgHeader(&h, body, text, sizeof text);
    EXPECT_STREQ(text,
                 "{type:0x4003,sign:0x3B2D2929,ver:0x1,size:40,flags:0x201,"
                 "body:A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF");
    h = Header(0x4003, 0);
    router.FormatLLMsgHeader(&h, body, text, sizeof text);
    EXPECT_STREQ(text, "{type:0x4003,sign:0x3B2D2929,ver:0x1,size:0,flags:0x201");
    // A log-in frame carries a user's name and password.
    h = Header(0x4001, 40);
    router.FormatLLMsgHeader(&h, body, text, sizeof text);
    EXPECT_STREQ(text, "{type:0x4001,sign:0x3B2D2929,ver:0x1,size:40,flags:0x201");
    router.FormatLLMsgHeaderWithBody(&h, body, text, sizeof text);
    EXPECT_STREQ(text, "{type:0x4001,sign:0x3B2D2929,ver:0x1,size:40,flags:0x201,body:");
    h = Header(0x4003, 0);
    router.FormatLLMsgHeaderWithBody(&h, nullptr, text, sizeof text);
    EXPECT_STREQ(text, "{type:0x4003,sign:0x3B2D2929,ver:0x1,size:0,flags:0x201,body:");
    // A text that does not fit is not shown in part.
    h = Header(0x4003, 40);
    // Filled beforehand so that an empty result shows the function wrote the terminator itself.
    char small[20] = "x";
    router.FormatLLMsgHeader(&h, body, small, sizeof small);
    EXPECT_STREQ(small, "");
    // With no room at all the function still returns the buffer it was given.
    EXPECT_EQ(router.FormatLLMsgHeaderWithBody(&h, body, small, 0), small);
}

// The header text is built by hand: it must read as the printf-style
// format it stands for, at every field's extremes.
TEST(ModuleTextTest, FrameHeaderTextMatchesTheFormat) {
    const module::BuiltinTable no_modules{};
    CModule router(no_modules);
    uint8_t body[20];
    for (size_t i = 0; i < sizeof body; ++i) body[i] = static_cast<uint8_t>(i * 17);
    const LLMsgHeader headers[] = {
        {0, 0, 1, 0, 0},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x00F0000Fu, 0x10, 3, 0x12000, 0x80000000u},
        {NS_ZvMQ::kLLMsgSignature, NS_ZvMQ::kLLMsgVersion, 16, 0x4005, 3},
        {0x01020304u, 9, 1000000000u, 0xABCDEF, 1},
    };
    // The signature is printed byte by byte in memory order without leading zeros. On a
    // little-endian machine 0x01020304 therefore reads as 0x4321, and 0x00F0000F as 0xF0F00.
    for (const LLMsgHeader& h : headers) {
        const auto* sign = reinterpret_cast<const uint8_t*>(&h.sign);
        // A size of 3 shows 3 bytes and a size of 1000000000 shows 16, so the 20-byte body is
        // enough even for headers that claim far more.
        const int shown = static_cast<int>(std::min<uint32_t>(h.size, 16));
        char expected[300];
        ZvSysSNPrintf(expected, sizeof expected,
                      "{type:0x%X,sign:0x%X%X%X%X,ver:0x%X,size:%u,flags:0x%X,body:%#.*Z", h.type,
                      sign[0], sign[1], sign[2], sign[3], h.ver, h.size, h.flags, shown, body);
        char text[300];
        router.FormatLLMsgHeader(&h, body, text, sizeof text);
        EXPECT_STREQ(text, expected) << h.type;
        // A room of the length and two holds the text; with one byte less
        // it is not shown at all.
        const size_t length = std::strlen(expected);
        char fits[300];
        router.FormatLLMsgHeader(&h, body, fits, length + 2);
        EXPECT_STREQ(fits, expected) << h.type;
        router.FormatLLMsgHeader(&h, body, fits, length + 1);
        EXPECT_STREQ(fits, "") << h.type;
    }
}

// The third argument picks the last word: 1 gives server and 7 gives client. A node name of 400
// characters overruns the 256-byte buffer, so the title is cut to 255 characters and a terminator,
// with the mark in positions 252 to 254.
TEST(ModuleTextTest, ConsoleTitleCutAt255EndsWithMark) {
    char title[256];
    module::FormatConsoleTitle("NODE1", 4001, 1, title, sizeof title);
    EXPECT_STREQ(title, "ZvMQRouter - NODE1.router : 4001, server");
    module::FormatConsoleTitle("N", 0, 7, title, sizeof title);
    EXPECT_STREQ(title, "ZvMQRouter - N.router : 0, client");
    const std::string node(400, 'n');
    module::FormatConsoleTitle(node.c_str(), 4001, 2, title, sizeof title);
    EXPECT_EQ(std::strlen(title), 255u);
    EXPECT_EQ(std::string(title).substr(252), "..>");
}

}  // namespace
