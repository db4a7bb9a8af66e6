/*
 * Runs the router process from start to finish. Init loads the modules, then brings up the I/O
 * port, scheduler, connection manager and listener; Run serves the main thread's call queue until
 * Stop sets a flag, and then tears everything down through Cleanup. Frames from a link enter at
 * ProcessLLMsg and frames made inside the process at SendLLMsg or PostLLMsg; both ways meet in
 * DispatchLLMsg, which runs the stack processors first and the per-type handlers after them. Other
 * threads reach the main thread by queueing reference-counted calls and setting m_wake. The free
 * functions at the top forward to one process-wide CModule.
 */
#include "module/module.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "module/module_calls.h"
#include "net/conn_manager.h"
#include "plat/terminal.h"
#include "plat/thread.h"
#include "runtime/fatal.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvsys/log_capture.h"
#include "zvsys/mq_transport.h"
#include "zvsys/mqstat.h"
#include "zvsys/print.h"
#include "zvsys/trace.h"

namespace module {

namespace {

// Frames of this type get no "received" line in DispatchLLMsg; a failure in handling one is still
// logged.
constexpr uint32_t kConnectionCheckType = 0x1005;
constexpr uint32_t kLoginType = 0x4001;  // body: user name and password
constexpr size_t kHeaderTextSize = 300;
// Bounds both the copy in FrameText and the stack text in FormatHeader, whose static_assert has to
// hold when this grows.
constexpr size_t kBodyBytesShown = 16;

// Not owned. While it is null, SendLLMsg answers COMMON_OBJECT_NOT_INITED and the Post functions
// drop their notice without a word.
CModule* g_process_module = nullptr;

// Indexed by the Builtin value, so the texts must stand in the order of that enum. The assertion
// below checks the count only; two swapped rows would still build and report the wrong module.
const char* const kLoadFailures[] = {
    "Couldn't load router module",        "Couldn't load reply module",
    "Couldn't load user module",          "Couldn't load auth module",
    "Couldn't load services module",      "Couldn't load program monitor module;",
    "Couldn't load GRNT-module;",         "Couldn't load TimeSync-module",
    "Couldn't load RouterReplica module",
};
static_assert(std::size(kLoadFailures) == static_cast<size_t>(Builtin::kCount));

// A formatted text that fills the buffer may have been cut: the buffer is
// emptied rather than showing a part.
char* KeepWhole(int length, char* buffer, size_t size) {
    // A length of exactly size - 1 is also taken as cut, so a 300-byte buffer shows at most 298
    // characters. FormatHeader leaves the buffer untouched when its text doesn't fit, and this
    // line is then what puts a terminator in it.
    if (length <= 0 || static_cast<size_t>(length) >= size - 1) buffer[0] = '\0';
    return buffer;
}

// The header text is made for every frame while its line is switched on:
// built by hand, it costs a small part of what the general formatter costs
// for the same text.
template <size_t N>
char* PutText(char* p, const char (&text)[N]) {
    // N counts the literal's terminator, which is not copied; the text stays unterminated until
    // FormatHeader adds the final zero.
    std::memcpy(p, text, N - 1);
    return p + (N - 1);
}
// Upper-case hex without leading zeros ("%X").
char* PutHex(char* p, uint32_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char digits[8];
    int n = 0;
    // Digits come out lowest first and are then written backwards: 0x4001 is stored as 1, 0, 0, 4
    // and written as "4001". Testing at the end of the loop makes zero give "0" and not an empty
    // text.
    do {
        digits[n++] = kDigits[value & 15];
        value >>= 4;
    } while (value != 0);
    while (n > 0) *p++ = digits[--n];
    return p;
}
// Decimal ("%u").
char* PutDecimal(char* p, uint32_t value) {
    // Ten places hold the largest 32-bit value, 4294967295.
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *p++ = digits[--n];
    return p;
}

// "{type:0x..,sign:0x........,ver:0x..,size:..,flags:0x.." and, with the
// body, ",body:" and the first `shown` body bytes as upper-case hex pairs
// apart by spaces; the text's length.
int FormatHeader(const LLMsgHeader* header, const void* body, size_t shown, bool with_body,
                 char* buffer, size_t size) {
    // The longest text: the labels, five 32-bit numbers and 16 byte pairs.
    char text[160];
    static_assert(kBodyBytesShown * 3 + 110 < sizeof text);
    const auto* sign = reinterpret_cast<const uint8_t*>(&header->sign);
    char* p = PutHex(PutText(text, "{type:0x"), header->type);
    p = PutText(p, ",sign:0x");
    // Each byte is written in memory order and without a leading zero, so the sign takes four to
    // eight characters: the bytes 5A 0B 4D 01 show as "5AB4D1".
    for (int i = 0; i < 4; ++i) p = PutHex(p, sign[i]);
    p = PutDecimal(PutText(PutHex(PutText(p, ",ver:0x"), header->ver), ",size:"), header->size);
    p = PutHex(PutText(p, ",flags:0x"), header->flags);
    if (with_body) {
        p = PutText(p, ",body:");
        const auto* bytes = static_cast<const uint8_t*>(body);
        // Whatever the caller asks for, no more than 16 pairs are written, which the size of the
        // text array depends on. A null body shows none.
        shown = std::min(shown, kBodyBytesShown);
        if (bytes == nullptr) shown = 0;
        for (size_t i = 0; i < shown; ++i) {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            if (i != 0) *p++ = ' ';
            *p++ = kDigits[bytes[i] >> 4];
            *p++ = kDigits[bytes[i] & 15];
        }
    }
    const auto length = static_cast<size_t>(p - text);
    // The text is copied whole or not at all. The full length is returned either way, so that
    // KeepWhole can tell that it did not fit.
    if (length < size) {
        std::memcpy(buffer, text, length);
        buffer[length] = '\0';
    }
    return static_cast<int>(length);
}

// What the "msg" part of a frame's line shows, copied from the frame: the
// log's writer thread makes the text (FormatLLMsgHeader's) after the frame
// is gone.
struct FrameText {
    static constexpr size_t kLogTextSize = kHeaderTextSize;

    // The header is held by value and the body in an array, with no pointer into the frame, so the
    // object can be copied byte by byte and read after the frame's buffer has been released.
    LLMsgHeader header{};
    uint8_t body[kBodyBytesShown] = {};
    uint8_t shown = 0;
    bool with_body = false;

    FrameText(const LLMsgHeader& h, const void* frame_body) : header(h) {
        // A log-in frame's body holds the user's name and password: never shown.
        with_body = h.size != 0 && frame_body != nullptr && h.type != kLoginType;
        // Without a body to show, shown stays 0 and the array stays zeroed, so nothing of a log-in
        // frame gets into the log's copy.
        if (with_body) {
            shown = static_cast<uint8_t>(std::min<size_t>(h.size, kBodyBytesShown));
            std::memcpy(body, frame_body, shown);
        }
    }
    const char* WriteLogText(char* out, size_t room) const {
        return KeepWhole(FormatHeader(&header, body, shown, with_body, out, room), out, room);
    }
};
static_assert(std::is_trivially_copyable_v<FrameText>);

}  // namespace

void SetProcessModule(CModule* process_module) {
    g_process_module = process_module;
}
CModule* ProcessModule() {
    return g_process_module;
}

ZvErrCode SendLLMsg(const LLMsgHeader* header, const void* body, IMsgConnection* from) {
    CModule* m = ProcessModule();
    return m ? m->SendLLMsg(header, body, from) : zverr::COMMON_OBJECT_NOT_INITED;
}

void PostConnectionClosed(IMsgConnection* connection, uint32_t code, uint32_t link_kind,
                          const char* peer) {
    if (CModule* m = ProcessModule())
        m->LinkNotifications().PostClose(connection, code, link_kind, peer);
}

void PostLoginFailed(IMsgConnection* connection, ZvErrCode code) {
    if (CModule* m = ProcessModule()) m->LinkNotifications().PostLoginFailed(connection, code);
}

void PostLoginSucceeded(IMsgConnection* connection, bool local, bool opos_def, const char* peer,
                        ICall* completion) {
    if (CModule* m = ProcessModule())
        m->LinkNotifications().PostLoginSucceeded(connection, local, opos_def, peer, completion);
}

// These two codes mean that the frame was dealt with elsewhere. They must be non-zero inside
// DispatchLLMsg to stop further handling, and become 0 here so that the caller sees success and no
// error line is written.
ZvErrCode LLMsgHandledResult(ZvErrCode code) {
    if (code == zverr::COMMON_MESSAGE_WAS_INTERCEPTED ||
        code == zverr::ROUTE_POSTED_TO_FOREIGN_ADDRESS)
        return 0;
    return code;
}

void FormatConsoleTitle(const char* node, uint32_t port, uint32_t node_type, char* buffer,
                        size_t size) {
    if (size == 0) return;
    const char* type = node_type == 1 ? "server" : node_type == 2 ? "root" : "client";
    const int n = ZvSysSNPrintf(buffer, size, "ZvMQRouter - %s.router : %d, %s", node,
                                static_cast<int>(port), type);
    // A title that fills the buffer is taken as cut and gets "..>" as its ending. With size 256
    // and n = 255, places 252 to 254 are overwritten and the terminator at 255 stays. The test on
    // size keeps n - 3 from going below zero.
    if (n > 0 && static_cast<size_t>(n) == size - 1 && size > 3) {
        buffer[n - 3] = '.';
        buffer[n - 2] = '.';
        buffer[n - 1] = '>';
    }
}

CModule::CModule(const BuiltinTable& builtins)
    : m_conn_man(std::make_unique<conn::CManager>(this, &m_link_notif)), m_builtins(builtins) {}

// Cleanup runs here even if Run has already done it, and also after an Init that failed halfway.
// Each of its steps therefore has to bear a second call and a part that was never started.
CModule::~CModule() {
    Cleanup();
    m_calls.Drain();
}

// ---- start-up ----

ZvErrCode CModule::Init(RunMode mode) {
    // A failing step returns at once and undoes nothing; what was already started is left for
    // Cleanup, which the destructor calls.
    m_run_mode = mode;
    ZV_TRACE(ZvLogInfoEx, "module", "ZvMQRouter started %sas service: PID %d",
             mode == kService ? "" : "not ", static_cast<int>(plat::CurrentProcessId()));
    // Set before the modules load, so that IsMainThread holds for the starting thread during Init.
    // Run stores the id again for the thread that really serves the queue.
    m_main_thread_id.store(plat::CurrentThreadId(), std::memory_order_release);

    if (const ZvErrCode rc = LoadModules()) return rc;

    // The routing module's stack processor sees every frame first.
    if (m_modules.router != nullptr)
        if (ILLMsgStackProc* proc = m_modules.router->GetStackProc()) AddStackProc(proc);

    const int32_t threads = ZvIniCustGetInt(ZV_INI_PROCESS, "ZvMQROUTER", "threads", 3);
    const int32_t concur = ZvIniCustGetInt(ZV_INI_PROCESS, "ZvMQROUTER", "threads_concur", 2);
    // Both settings are raised to at least 1 while still signed; a -1 cast directly would ask for
    // 4294967295 threads.
    if (const ZvErrCode rc =
            m_iocp.Create(m_conn_man.get(), static_cast<uint32_t>(std::max(concur, 1)),
                          static_cast<uint32_t>(std::max(threads, 1)))) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, "module", "Couldn't initialize IOCP");
        return rc;
    }
    if (const ZvErrCode rc = m_scheduler.Start(this)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, "module", "Couldn't initialize Scheduler");
        return rc;
    }
    // The manager is given the port, so the port must exist by now, and the listener starts only
    // when the manager is ready to take connections.
    if (const ZvErrCode rc = m_conn_man->Initialize(&m_iocp)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, "module", "Couldn't initialize connection manager");
        return rc;
    }
    if (const ZvErrCode rc = m_conn_man->StartListener()) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, "module", "Couldn't start listener");
        return rc;
    }

    // The one start-up step here whose failure is only logged: the router goes on without it.
    if (IGRNT* grnt = m_modules.grnt) {
        if (const ZvErrCode rc = grnt->Start())
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, "module", "Couldn't start GRNT-subsystem");
    }
    if (ITimeSyncService* time_sync = m_modules.time_sync) {
        if (const ZvErrCode rc = time_sync->Start()) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, "module", "Couldn't start TimeSync-subsystem");
            return rc;
        }
    }
    if (IAuthService* auth = m_modules.auth) {
        if (const ZvErrCode rc = auth->ReadAuthData()) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, "module", "Couldn't start authenticator");
            return rc;
        }
    }
    if (IProgramMonitor* monitor = m_modules.program_monitor) {
        if (const ZvErrCode rc = monitor->Start()) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, "module", "Couldn't start program monitor");
            return rc;
        }
    }
    // Must follow StartListener, since the title shows the listening port.
    UpdateConsoleTitle();
    return 0;
}

// A row with no load function counts as success. That is why users of m_modules test each pointer
// for null before calling through it.
ZvErrCode CModule::LoadBuiltin(Builtin which, const char* failure) {
    const BuiltinModule& row = m_builtins[static_cast<size_t>(which)];
    if (row.load == nullptr) return 0;  // not built into this program
    if (!row.load(this)) {
        ZV_TRACE(ZvLogErrorEx, "module", "%s", failure);
        return zverr::COMMON_INTERNAL_ERROR;
    }
    return 0;
}

void CModule::UnloadBuiltin(Builtin which) {
    const BuiltinModule& row = m_builtins[static_cast<size_t>(which)];
    if (row.unload != nullptr) row.unload(this);
}

ZvErrCode CModule::LoadModules() {
    if (!ZvMQStatGetService(this, &m_modules.stat)) {
        m_modules.stat = nullptr;
        ZV_TRACE(ZvLogErrorEx, "module", "Couldn't register statistic module");
        return zverr::COMMON_INTERNAL_ERROR;
    }
    // Tells Cleanup that the service has to be freed; set only after the service was really
    // obtained.
    m_loaded_stat = true;

    // The router module loads alone and first, so that the statistic service has been told of it
    // before the remaining modules start loading.
    if (const ZvErrCode rc = LoadBuiltin(Builtin::Router, kLoadFailures[0])) return rc;
    if (m_modules.router != nullptr) {
        if (const ZvErrCode rc = m_modules.stat->OnRouterStarted(m_modules.router)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, "module", "Couldn't init statistic module");
            return rc;
        }
    }
    for (Builtin which :
         {Builtin::Reply, Builtin::User, Builtin::Auth, Builtin::Services, Builtin::ProgramMonitor,
          Builtin::GRNT, Builtin::TimeSync, Builtin::RouterReplica}) {
        if (const ZvErrCode rc = LoadBuiltin(which, kLoadFailures[static_cast<size_t>(which)]))
            return rc;
    }

    m_watchdog = std::make_unique<CThreadWatchDog>();
    if (const ZvErrCode rc = m_watchdog->Start()) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, "module", "Couldn't start thread watchdog");
        return rc;
    }

    if (const ZvErrCode rc = m_additional.Load(this)) return rc;

    m_modules.stat->LogBinaryModules();
    return 0;
}

// ---- the main thread ----

void CModule::ServeOne() {
    // Handles one call, or sleeps if there is none, and returns, so that the caller's loop tests
    // its stop condition between calls. Pop hands over the queue's reference, which is released
    // once the call has run.
    if (ICallInDedicatedThread* call = m_calls.Pop()) {
        // Only the call itself counts as busy; the unlimited wait below lies outside, so an idle
        // main thread does not look hung to the watchdog.
        if (m_watchdog) m_watchdog->MarkBusy();
        call->Call();
        call->Release();
        if (m_watchdog) m_watchdog->MarkIdle();
        return;
    }
    if (!m_wake.Wait(-1)) ROUTER_CRITICAL_ERROR();
}

uint32_t CModule::Run() {
    const uint32_t self = plat::CurrentThreadId();
    if (m_watchdog) m_watchdog->RegisterThread(self, "MainThread", 30000, 300000);
    m_main_thread_id.store(self, std::memory_order_release);

    while (m_stop.load(std::memory_order_acquire) == 0) ServeOne();
    // Calls still queued when the stop flag is seen are dropped, not run.
    m_calls.Drain();
    if (m_on_stop) m_on_stop();

    // The queue is served again while the monitored programs end, so calls queued from here on do
    // run. ServeOne waits without a limit, so the end of the last program has to set m_wake for
    // this loop to notice it.
    if (IProgramMonitor* monitor = m_modules.program_monitor) {
        monitor->Stop(0);
        while (monitor->HasRunningPrograms()) ServeOne();
    }
    Cleanup();
    ZV_TRACE(ZvLogInfoEx, "module", "ZvMQRouter stopped.");
    // Comes after Cleanup, so that objects the modules and links release on their way out are not
    // counted as leaks.
    LogInstanceLeaks();
    return m_exit_code.load(std::memory_order_acquire);
}

void CModule::Stop(uint32_t exit_code) {
    // The exit code is stored before the flag: Run reads the flag with acquire order, so once it
    // sees the stop it also sees this code. The wake-up is needed because Run may be asleep in
    // ServeOne with no time limit.
    m_exit_code.store(exit_code, std::memory_order_release);
    m_stop.store(1, std::memory_order_release);
    m_wake.Set();
}

// The order matters. Links are shut down while the I/O port still runs, so closing ones can
// finish; the scheduler refuses new work before the port stops and is stopped itself after it.
// Modules are unloaded only when these threads no longer work for them.
void CModule::Cleanup() {
    if (IProgramMonitor* monitor = m_modules.program_monitor) monitor->Stop(1);
    m_conn_man->Shutdown();
    if (IGRNT* grnt = m_modules.grnt) grnt->Stop();
    if (IRouterReplica* replica = m_modules.replica) replica->Shutdown();
    m_scheduler.StopAccepting();
    // Init may have failed before the port was created.
    if (m_iocp.Running()) m_iocp.Stop();
    m_scheduler.Stop();
    m_calls.Drain();
    // Links that were still closing when the port stopped.
    m_conn_man->ReleaseAll();

    if (m_watchdog) {
        m_watchdog->Stop();
        m_watchdog.reset();
    }
    // Handlers go before the modules are unloaded, since a handler may belong to one of them.
    m_link_notif.RemoveAll();
    m_additional.FreeAll();
    // The reverse of the loading order, with the router module last because it was loaded first.
    // TimeSync and RouterReplica are left out here and follow once the statistic service is freed.
    for (Builtin which : {Builtin::GRNT, Builtin::ProgramMonitor, Builtin::Services, Builtin::Auth,
                          Builtin::User, Builtin::Reply, Builtin::Router})
        UnloadBuiltin(which);
    // The flag keeps a second Cleanup from freeing the service again.
    if (m_loaded_stat) {
        ZvMQStatFreeService(m_modules.stat);
        m_modules.stat = nullptr;
        m_loaded_stat = false;
    }
    UnloadBuiltin(Builtin::TimeSync);
    UnloadBuiltin(Builtin::RouterReplica);
    // What the last links and modules queued for the main thread as they
    // went (a node-status notice of a link released above) is dropped unrun.
    m_calls.Drain();
}

void CModule::CallInDedicatedThread(ICallInDedicatedThread* call) {
    if (call == nullptr) return;
    // Taken before the push, because the main thread may run and release the call as soon as it is
    // in the queue. If the push is refused, this reference is given back and the caller's own is
    // untouched.
    call->AddRef();
    // The queue keeps one reference per queued call.
    if (!m_calls.Push(call)) call->Release();
    // Set after the push, so that a main thread woken by it finds the call.
    m_wake.Set();
}

void CModule::CallInMainThread(void (*function)(void*), void* user) {
    // The reference from new belongs to this function. Queueing adds a second, the Release below
    // drops the first, and ServeOne's Release after the call drops the last one. If the queue
    // refused the call, the Release here already frees it.
    auto* call = new CDedicatedFuncall(function, user);
    CallInDedicatedThread(call);
    call->Release();
}

// Only queues the log-in, with the same reference steps as CallInMainThread. Returning from here
// says nothing about its outcome.
void CModule::DedicatedLogin(ILoginCallback* callback, IBytesWLen* login_data) {
    auto* call = new CDedicatedLogin(this, callback, m_modules.auth, login_data);
    CallInDedicatedThread(call);
    call->Release();
}

void CModule::DedicatedLogout(ILogoutCallback* callback) {
    auto* call = new CDedicatedLogout(this, callback, m_modules.auth);
    CallInDedicatedThread(call);
    call->Release();
}

bool CModule::IsMainThread() {
    return plat::CurrentThreadId() == m_main_thread_id.load(std::memory_order_acquire);
}

// ---- connections ----

ZvErrCode CModule::CreateConnection(const char* host, uint32_t port, IMsgConnection** out,
                                    bool is_default) {
    return m_conn_man->CreateConnection(host, port, out, is_default);
}

uint32_t CModule::ListenPort() const {
    return m_conn_man->ListenPort();
}

int64_t CModule::GetLastConnectionId() {
    return m_conn_man->GetLastConnectionId();
}

int64_t CModule::NextConnectionId() {
    return m_conn_man->NextConnectionId();
}

// The result is 0 in every case; it does not tell whether a connection was closed.
ZvErrCode CModule::CloseConnections(bool set_dead, bool graceful, uint32_t which) {
    m_conn_man->CloseConnections(set_dead, graceful, which);
    return 0;
}

// ---- frames ----

namespace {

// What the per-frame lines show of a connection and a frame. They are only
// arguments of the switched log calls, so nothing is gathered for a line
// that is switched off.
int64_t LuidOf(IMsgConnection* from) {
    // A frame may come without a connection, so these helpers answer a null one with 0 or an empty
    // text.
    return from ? from->GetLUID() : 0;
}
int OutgoingOf(IMsgConnection* from) {
    return from && from->IsOutgoing() ? 1 : 0;
}
int IsDefaultOf(IMsgConnection* from) {
    return from && from->IsDefault() ? 1 : 0;
}
uint32_t PortOf(IMsgConnection* from) {
    return from ? from->GetPort() : 0;
}
// Taking the array by reference keeps sizeof host at 256; with a plain pointer it would be the
// size of the pointer. The early terminator gives an empty text for a null connection.
const char* HostOf(IMsgConnection* from, char (&host)[256]) {
    host[0] = '\0';
    if (from) from->GetHost(host, sizeof host);
    return host;
}

}  // namespace

// The error line is formatted at once on the calling thread and accepts a null header, which
// FormatLLMsgHeader turns into an empty text. The received line needs a header, as FrameText
// copies from it.
void CModule::LogLLMsg(bool error, ZvErrCode code, const LLMsgHeader* header, const void* body,
                       IMsgConnection* from) {
    char host[256];
    char text[kHeaderTextSize];
    if (error)
        ZV_TRACE(ZvLogErrorWithCodeEx, code, "datadisp",
                 "Error in processing LLMsg;iconn 0x%p;LUID 0x%I64X;outgoing %d;is_def %d;"
                 "host '%s';port %u;msg %s",
                 static_cast<void*>(from), LuidOf(from), OutgoingOf(from), IsDefaultOf(from),
                 HostOf(from, host), PortOf(from),
                 FormatLLMsgHeader(header, body, text, sizeof text));
    else if (header != nullptr)
        // A line per frame: its arguments are copied and its text is made
        // on the log's writer thread.
        ZV_TRACE_CAPTURE(ZV_LOG_PROCESS, zvlog::INFO, "datadisp",
                         "LLMsg received;iconn 0x%p;LUID 0x%I64X;outgoing %d;is_def %d;"
                         "host '%s';port %u;msg %s",
                         static_cast<void*>(from), LuidOf(from), OutgoingOf(from),
                         IsDefaultOf(from), HostOf(from, host), PortOf(from),
                         FrameText(*header, body));
}

ZvErrCode CModule::DispatchLLMsg(const LLMsgHeader* header, const void* body, IBytesWLen* frame,
                                 IMsgConnection* from) {
    if (header->type != kConnectionCheckType) LogLLMsg(false, 0, header, body, from);
    // A non-zero result from the stack processors ends the handling. If one returns
    // COMMON_MESSAGE_WAS_INTERCEPTED, for example, the type table is skipped, the code is turned
    // into 0 below and no error is logged.
    ZvErrCode rc = m_stack_procs.Run(header, body, from);
    // With a frame the type table gets the counted buffer itself; frames made in the process have
    // none and are passed as header and body.
    if (rc == 0) rc = frame ? m_types.Dispatch(frame, from) : m_types.Dispatch(header, body, from);
    rc = LLMsgHandledResult(rc);
    if (rc != 0) LogLLMsg(true, rc, header, body, from);
    return rc;
}

// Takes one whole frame, header and body in a single buffer, and refuses it before any handler
// runs if it is too short.
ZvErrCode CModule::ProcessLLMsg(IBytesWLen* frame, IMsgConnection* from) {
    if (frame == nullptr || frame->GetLength() < NS_ZvMQ::kLLMsgHeaderSize)
        return zverr::COMMON_WRONG_ARGUMENTS;
    // An aligned copy: the buffer gives no alignment promise.
    LLMsgHeader header;
    std::memcpy(&header, frame->GetConstData(), sizeof header);
    const auto* body = static_cast<const uint8_t*>(frame->GetConstData()) + sizeof header;
    // The body size the frame claims is compared with the bytes really left after the header,
    // which avoids a sum that could wrap for a huge size. A claim of 10 with 9 bytes left is
    // refused; with 12 left it passes, and header.size remains the body's length.
    if (frame->GetLength() - sizeof header < header.size) return zverr::COMMON_WRONG_ARGUMENTS;
    return DispatchLLMsg(&header, body, frame, from);
}

// A null body is accepted only with a size of 0. Handling happens inside this call, on the
// caller's thread.
ZvErrCode CModule::SendLLMsg(const LLMsgHeader* header, const void* body, IMsgConnection* from) {
    if (header == nullptr || (header->size != 0 && body == nullptr))
        return zverr::COMMON_WRONG_ARGUMENTS;
    return DispatchLLMsg(header, body, nullptr, from);
}

// Despite the name nothing is queued: the header lives on this stack and the frame has been
// dispatched when the call returns. A handler that needs the header or body later must copy them.
ZvErrCode CModule::PostLLMsg(uint32_t system_type, const void* body, uint32_t size,
                             IMsgConnection* from, uint32_t flags) {
    LLMsgHeader header;
    LLMsgHeaderInit(header, system_type, size, flags);
    return SendLLMsg(&header, body, from);
}

// Handlers registered here and in RegisterLLMsgTypes go into the same table, m_types, which
// DispatchLLMsg asks after the stack processors. A refused registration is reported as
// COMMON_INTERNAL_ERROR.
ZvErrCode CModule::RegisterLLMsgBufferTypes(uint32_t first, uint32_t last, ILLMsgBufferProc* proc,
                                            bool replace) {
    return m_types.RegisterBufferProc(first, last, proc, replace) ? 0
                                                                  : zverr::COMMON_INTERNAL_ERROR;
}

ZvErrCode CModule::RegisterLLMsgTypes(uint32_t first, uint32_t last, ILLMsgTypeProc* proc,
                                      bool replace) {
    return m_types.RegisterTypeProc(first, last, proc, replace) ? 0 : zverr::COMMON_INTERNAL_ERROR;
}

void CModule::AddLinkNotifHandler(ILinkNotifHandler* handler) {
    m_link_notif.AddHandler(handler);
}
void CModule::RemoveLinkNotifHandler(ILinkNotifHandler* handler) {
    m_link_notif.RemoveHandler(handler);
}

char* CModule::FormatLLMsgHeader(const LLMsgHeader* header, const void* body, char* buffer,
                                 size_t size) {
    if (buffer == nullptr || size == 0) return buffer;
    if (header == nullptr) {
        buffer[0] = '\0';
        return buffer;
    }
    // A log-in frame's body holds the user's name and password: never shown.
    const bool with_body = header->size != 0 && body != nullptr && header->type != kLoginType;
    const size_t shown = std::min<size_t>(header->size, kBodyBytesShown);
    return KeepWhole(FormatHeader(header, body, shown, with_body, buffer, size), buffer, size);
}

// Unlike FormatLLMsgHeader, the ",body:" label is written in every case. A log-in frame, a null
// body or a size of 0 leaves nothing after it.
char* CModule::FormatLLMsgHeaderWithBody(const LLMsgHeader* header, const void* body, char* buffer,
                                         size_t size) {
    if (buffer == nullptr || size == 0) return buffer;
    buffer[0] = '\0';
    if (header == nullptr) return buffer;
    size_t shown = body != nullptr ? std::min<size_t>(header->size, kBodyBytesShown) : 0;
    if (header->type == kLoginType) shown = 0;
    return KeepWhole(FormatHeader(header, body, shown, true, buffer, size), buffer, size);
}

void CModule::UpdateConsoleTitle() {
    if (m_run_mode != kConsole) return;
    // Room for a far longer name than the title can hold; FormatConsoleTitle marks the cut.
    // Without a router module the name is empty and the type 0, which shows as "client".
    char node[1025] = "";
    if (m_modules.router != nullptr && m_modules.router->GetNodeName(node, sizeof node) != 0)
        node[0] = '\0';
    const uint32_t node_type = m_modules.router != nullptr ? m_modules.router->GetNodeType() : 0;
    char title[256];
    FormatConsoleTitle(node, ListenPort(), node_type, title, sizeof title);
    // The escape sequence sets a terminal window's title. It is written only if standard output is
    // a terminal, so that redirected output does not get these control characters.
    if (plat::IsTerminal(1)) {
        std::printf("\033]0;%s\007", title);
        std::fflush(stdout);
    }
}

}  // namespace module
