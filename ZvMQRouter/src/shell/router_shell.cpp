/*
 * Takes the process from its arguments to its exit code. RouterMain blocks the stop signals,
 * announces the version, parses the command line, opens the ini and then the log, performs one
 * action and closes what it opened in reverse order. For a normal run it calls RunRouter, where
 * the calling thread stays in the router's Run while a second thread waits for stop signals and
 * passes them on as stop requests. Failures before the log is open go to the system log.
 */
#include "shell/router_shell.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "plat/service_notify.h"
#include "plat/stop_signals.h"
#include "runtime/thread.h"
#include "shell/builtin_modules.h"
#include "shell/command_line.h"
#include "shell/service_unit.h"
#include "zvsys/dl.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvsys/mqstat.h"
#include "zvsys/trace.h"

namespace router_shell {

namespace {

constexpr const char* kSection = "ZvMQROUTER";
constexpr const char* kDefaultServiceName = "ZvMqRouter";

// Turns each stop signal into a stop request of the router with code 0.
class CStopSignalThread {
  public:
    explicit CStopSignalThread(module::CModule& router) : m_router(router) {}
    ~CStopSignalThread() { Stop(); }

    // A failure here is only logged. The router then runs without this thread, and Stop finds
    // nothing to join.
    void Start() {
        std::error_code ec;
        m_signals = plat::StopSignalFd::Create(ec);
        if (!m_signals.valid()) {
            ZV_TRACE(ZvLogErrorEx, "module", "Couldn't set console control handler;error %r",
                     ec.value());
            return;
        }
        if (m_thread.Start(&ThreadProc, this) != 0)
            ZV_TRACE(ZvLogErrorEx, "module", "Couldn't set console control handler;error %r",
                     EAGAIN);
    }

    void Stop() {
        // Covers a Start that failed or was never called.
        if (!m_thread.Started()) return;
        m_thread.Stop();
        m_thread.JoinOrDie(1000);
    }

  private:
    // The wait also gets the stop event's descriptor, so that Stop can end it although no signal
    // arrives.
    static uint32_t ThreadProc(void* arg) {
        auto* self = static_cast<CStopSignalThread*>(arg);
        while (!self->m_thread.StopRequested()) {
            std::error_code ec;
            const int sig = self->m_signals.Wait(self->m_thread.StopEvent().fd(), -1, ec);
            if (sig < 0) {
                ZV_TRACE(ZvLogErrorEx, "module", "Error in %s (%d)", __FILE__, __LINE__);
                break;
            }
            // Zero means no signal was read; the loop condition then decides whether the thread
            // has to end.
            if (sig == 0) continue;
            ZV_TRACE(ZvLogInfoEx, "module", "Request for stop process received;type %u",
                     static_cast<unsigned>(sig));
            // The loop goes on after this, so a further signal makes another stop request.
            self->m_router.Stop(0);
        }
        return 0;
    }

    // Held by reference: the router must outlive this object.
    module::CModule& m_router;
    // Declared before m_thread and so destroyed after it, since the thread reads from this
    // descriptor.
    plat::StopSignalFd m_signals;
    CThreadWithStop m_thread{"StopSignals"};
};

// A failed notification never stops the router. It is logged only when an error code came with it;
// a plain false passes silently.
void Notify(const char* state) {
    std::error_code ec;
    if (!plat::NotifyServiceManager(state, ec) && ec)
        ZV_TRACE(ZvLogWarningEx, "module",
                 "Couldn't notify the service manager;state '%s';error %r", state, ec.value());
}

ZvErrCode OpenLog() {
    // The entry with a null name ends the list.
    const ZvLogOption options[] = {
        {"logasync", "1", ZV_LOG_OPTION_FORCED},
        {"addthreadid", "1", ZV_LOG_OPTION_FORCED},
        {nullptr, nullptr, 0},
    };
    // The log isn't available yet, so its own failure goes to the system log.
    if (const ZvErrCode rc = ZvLogOpenWithOption(nullptr, ZV_INI_PROCESS, options)) {
        ZvSystemLogEx(3, "module", 1, "Couldn't open LOG;error 0x%X", rc);
        return zverr::COMMON_EXITCODE_FATAL;
    }
    ZV_TRACE(ZvLogInfoEx, "module", "--------- Log opened ---------------------------------------");
    ZvLogCurrentProcessInfo();
    return 0;
}

}  // namespace

// The signal thread starts before Init, so a stop signal that arrives during a long Init is picked
// up too. The observer is also set before Init, so that it is in place for any stop that follows.
int RunRouter(module::CModule& router, module::RunMode mode) {
    CStopSignalThread signals(router);
    signals.Start();
    if (mode == module::kService) router.SetStopObserver([] { Notify("STOPPING=1"); });
    if (router.Init(mode) != 0) {
        // On this return the destructor of `signals` stops the thread, after Cleanup has run.
        router.Cleanup();
        return zverr::COMMON_EXITCODE_FATAL;
    }
    // The installed unit has Type=notify, so systemd counts the service as started only once this
    // message arrives.
    if (mode == module::kService) Notify("READY=1");
    const uint32_t code = router.Run();
    // Ends the thread before the caller gets control back, so no late signal calls Stop on a
    // router that has finished running.
    signals.Stop();
    return static_cast<int>(code);
}

int RouterMain(int argc, const char* const* argv, module::CModule& router, const void* instance) {
    // Before any thread: the stop signals are read by the signal thread only.
    std::error_code ec;
    // Threads inherit the signal mask of the thread that creates them, so one block here covers
    // those started later. A failure is logged and the start goes on.
    if (!plat::BlockStopSignals(ec))
        ZvSystemLogEx(1, "module", 1, "Couldn't block stop signals;error %r", ec.value());

    const void* owner = nullptr;
    const char* stat_name = nullptr;
    ZvMQStatModule* stat_module = nullptr;
    // Static storage keeps both texts valid until the process ends, not just until this function
    // returns.
    static char version[255];
    static char file_name[260];
    ZvMQStatSetBinaryModuleVersion(instance, &owner, &stat_name, &stat_module, version,
                                   sizeof version, file_name, sizeof file_name);

    const std::vector<std::string> tokens = TokensFromArgv(argc, argv);
    CommandLine line;
    std::string bad;
    if (!ParseCommandLine(tokens, line, bad)) {
        ZvSystemLogEx(3, "module", 1, "Incorrect command line argument '%s'\n", bad.c_str());
        PrintUsage();
        return zverr::COMMON_EXITCODE_FATAL;
    }
    // The default sits beside the program as invoked: "/opt/r/ZvMQRouter64" gives
    // "/opt/r/ZvMQRouter64.ini". A relative name is opened after the folder change below, so it is
    // looked up in the /dir folder.
    if (line.ini.empty())
        line.ini = (tokens.empty() ? std::string("ZvMQRouter64") : tokens[0]) + ".ini";
    if (!line.dir.empty()) {
        std::filesystem::current_path(line.dir, ec);
        if (ec) {
            ZvSystemLogEx(3, "module", 1, "Couldn't set current directory; '%s'", line.dir.c_str());
            return zverr::COMMON_EXITCODE_FATAL;
        }
        // The unit names the folder by its absolute path.
        const std::filesystem::path here = std::filesystem::current_path(ec);
        // If the absolute path can't be read, the folder stays as it was typed.
        if (!ec) line.dir = here.string();
    }

    // Each break below leaves this fatal code in place.
    int code = zverr::COMMON_EXITCODE_FATAL;
    // Both results start as non-zero codes, so the closing steps skip whatever was never opened.
    ZvErrCode ini_open = zverr::COMMON_NOT_INITIALIZED;
    ZvErrCode log_open = zverr::COMMON_NOT_INITIALIZED;
    do {
        ini_open = ZvIniOpen(line.ini.c_str());
        if (ini_open != 0) {
            ZvSystemLogEx(3, "module", 1, "Couldn't open INI '%s';error 0x%X", line.ini.c_str(),
                          ini_open);
            break;
        }
        if (InitializeProcessParamsFromIni(0, kSection) != 0) {
            ZvSystemLogEx(3, "module", 1,
                          "Couldn't initialize process parameters from ini section '%s'\n",
                          kSection);
            break;
        }
        log_open = OpenLog();
        if (log_open != 0) break;
        if (line.service_name.empty()) line.service_name = kDefaultServiceName;

        module::RegisterBuiltinAtoms(module::BuiltinModules());
        // When several switches are given, /install wins over /uninstall, and both win over
        // running the router. All of them need a working ini and log first.
        if (line.install)
            code = static_cast<int>(
                InstallService(DefaultServiceManager(), line.service_name, line.ini, line.dir));
        else if (line.uninstall)
            code = static_cast<int>(UninstallService(DefaultServiceManager(), line.service_name));
        else
            code = RunRouter(router, line.service ? module::kService : module::kConsole);
        module::UnregisterBuiltinAtoms();
    } while (false);

    // The log is closed before the ini, the reverse of the order in which they were opened.
    if (log_open == 0) ZvLogClose();
    if (ini_open == 0) ZvIniClose();
    if (stat_module != nullptr) ZvMQStatUnregisterModule(stat_module);
    return code;
}

}  // namespace router_shell
