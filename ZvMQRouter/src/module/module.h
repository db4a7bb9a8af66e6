// module::CModule, the router's process object: it owns the completion port,
// the scheduler, the built-in modules and the additional modules of
// [Modules], and offers them to each other through IModuleServices.
//
// Life: constructed -> Init (modules loaded, threads running) -> Run (the
// main thread serves its queue of calls until a Stop) -> Cleanup -> destroyed.
// A failed Init goes straight to Cleanup. Init, Run and Cleanup run on one
// thread, the main thread, which also runs every queued call; every other
// operation may be called from any thread. The queue has its own lock, and
// Stop only stores two words and signals the wake event. No lock of the
// process object is held while a queued call runs.
//
// Built-in modules come from a table (module/module_table.h): a module whose row is
// empty is not built into this program; its getter gives null and the steps
// that need it are left out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "frame/link_notif.h"
#include "frame/ll_msg_type_proc.h"
#include "module/module_interfaces.h"
#include "module/module_table.h"
#include "module/router_interfaces.h"
#include "runtime/event.h"
#include "runtime/iocp.h"
#include "runtime/queue_man.h"
#include "runtime/scheduler.h"
#include "runtime/thread_watchdog.h"
#include "servicedriver/additional_modules.h"

class IStat;
namespace conn {
class CManager;
}

namespace module {

enum RunMode : uint32_t { kConsole = 0, kService = 1 };

// The built-in modules' interfaces: load functions store into these, unload
// functions destroy what they point to and clear them.
struct ModulePointers {
    IRouter* router = nullptr;
    IReplyService* reply = nullptr;
    IUser* user = nullptr;
    IAuthService* auth = nullptr;
    IServices* services = nullptr;
    IStat* stat = nullptr;
    IProgramMonitor* program_monitor = nullptr;
    IGRNT* grnt = nullptr;
    ITimeSyncService* time_sync = nullptr;
    IRouterReplica* replica = nullptr;
};

class CModule : public IModuleServices {
  public:
    explicit CModule(const BuiltinTable& builtins);
    virtual ~CModule();
    CModule(const CModule&) = delete;
    CModule& operator=(const CModule&) = delete;

    // IModuleServices
    IRouter* GetRouter() override { return m_modules.router; }
    IIocp* GetIocp() override { return &m_iocp; }
    IScheduler* GetScheduler() override { return &m_scheduler; }
    IReplyService* GetReplyService() override { return m_modules.reply; }
    IAuthService* GetAuthService() override { return m_modules.auth; }
    IUser* GetUserService() override { return m_modules.user; }
    IServices* GetServices() override { return m_modules.services; }
    IStat* GetStat() override { return m_modules.stat; }
    IProgramMonitor* GetProgramMonitor() override { return m_modules.program_monitor; }
    IGRNT* GetGRNT() override { return m_modules.grnt; }
    ITimeSyncService* GetTimeSync() override { return m_modules.time_sync; }
    IThreadWatchDog* GetThreadWatchDog() override { return m_watchdog.get(); }
    IRouterReplica* GetRouterReplica() override { return m_modules.replica; }
    ZvErrCode CreateConnection(const char* host, uint32_t port, IMsgConnection** out,
                               bool is_default) override;
    int64_t GetLastConnectionId() override;
    int64_t NextConnectionId() override;
    ZvErrCode CloseConnections(bool set_dead, bool graceful, uint32_t which) override;
    ZvErrCode ProcessLLMsg(IBytesWLen* frame, IMsgConnection* from) override;
    ZvErrCode PostLLMsg(uint32_t system_type, const void* body, uint32_t size, IMsgConnection* from,
                        uint32_t flags) override;
    ZvErrCode SendLLMsg(const LLMsgHeader* header, const void* body, IMsgConnection* from) override;
    ZvErrCode RegisterLLMsgBufferTypes(uint32_t first, uint32_t last, ILLMsgBufferProc* proc,
                                       bool replace) override;
    ZvErrCode RegisterLLMsgTypes(uint32_t first, uint32_t last, ILLMsgTypeProc* proc,
                                 bool replace) override;
    void AddLinkNotifHandler(ILinkNotifHandler* handler) override;
    void RemoveLinkNotifHandler(ILinkNotifHandler* handler) override;
    void DedicatedLogin(ILoginCallback* callback, IBytesWLen* login_data) override;
    void DedicatedLogout(ILogoutCallback* callback) override;
    void CallInDedicatedThread(ICallInDedicatedThread* call) override;
    void CallInMainThread(void (*function)(void*), void* user) override;
    bool IsMainThread() override;
    void Stop(uint32_t exit_code) override;
    char* FormatLLMsgHeader(const LLMsgHeader* header, const void* body, char* buffer,
                            size_t size) override;
    char* FormatLLMsgHeaderWithBody(const LLMsgHeader* header, const void* body, char* buffer,
                                    size_t size) override;
    void UpdateConsoleTitle() override;

    // The shell's entries. Init returns 0 or the code of the failed step
    // (the shell then calls Cleanup and ends with 13); Run returns the exit
    // code of the last Stop; Cleanup may be called more than once.
    ZvErrCode Init(RunMode mode);
    uint32_t Run();
    void Cleanup();

    // Called once on the main thread when Run sees the stop request (the
    // shell tells the service manager).
    void SetStopObserver(std::function<void()> observer) { m_on_stop = std::move(observer); }

    ModulePointers& Modules() { return m_modules; }
    CLinkNotifMan& LinkNotifications() { return m_link_notif; }
    // Appends a processor that sees every frame before the type registry
    // (start-up only, main thread; a null one is skipped with a warning).
    void AddStackProc(ILLMsgStackProc* proc) { m_stack_procs.Add(proc); }
    // A module going away leaves the stack and the type registry.
    void RemoveFrameProcs(ILLMsgStackProc* stack, ILLMsgTypeProc* types) {
        if (stack != nullptr) m_stack_procs.Remove(stack);
        if (types != nullptr) m_types.UnregisterTypeProc(types);
    }
    RunMode Mode() const { return m_run_mode; }
    bool StopRequested() const { return m_stop.load(std::memory_order_acquire) != 0; }
    uint32_t ExitCode() const { return m_exit_code.load(std::memory_order_acquire); }
    // The port the listener serves (0 while none listens).
    uint32_t ListenPort() const;
    conn::CManager& ConnectionManager() { return *m_conn_man; }

  private:
    ZvErrCode LoadModules();
    ZvErrCode LoadBuiltin(Builtin which, const char* failure);
    void UnloadBuiltin(Builtin which);
    // Runs one queued call, or waits for the wake event when none is queued.
    void ServeOne();
    ZvErrCode DispatchLLMsg(const LLMsgHeader* header, const void* body, IBytesWLen* frame,
                            IMsgConnection* from);
    void LogLLMsg(bool error, ZvErrCode code, const LLMsgHeader* header, const void* body,
                  IMsgConnection* from);

    std::atomic<uint32_t> m_exit_code{0};
    RunMode m_run_mode = kConsole;
    std::atomic<uint32_t> m_stop{0};
    std::atomic<uint32_t> m_main_thread_id{0};
    iocp::CIocp m_iocp{this};
    CScheduler m_scheduler;
    CLLMsgStackProcList m_stack_procs;
    CLLMsgTypeRegistry m_types;
    CLinkNotifMan m_link_notif{this};
    // The network links (TCP and local queues) and the connection ids.
    std::unique_ptr<conn::CManager> m_conn_man;
    ModulePointers m_modules;
    std::unique_ptr<CThreadWatchDog> m_watchdog;
    CAdditionalModules m_additional;
    CQueueManRc<ICallInDedicatedThread> m_calls;
    CEvent m_wake{false, false};

    const BuiltinTable& m_builtins;
    std::function<void()> m_on_stop;
    bool m_loaded_stat = false;
};

// The process's object, for the process-wide functions (null until set).
void SetProcessModule(CModule* process_module);
CModule* ProcessModule();

// The process-wide entries the data dispatcher uses.
ZvErrCode SendLLMsg(const LLMsgHeader* header, const void* body, IMsgConnection* from);

// Link events of the process's connections, queued to the main thread.
void PostConnectionClosed(IMsgConnection* connection, uint32_t code, uint32_t link_kind,
                          const char* peer);
void PostLoginFailed(IMsgConnection* connection, ZvErrCode code);
void PostLoginSucceeded(IMsgConnection* connection, bool local, bool opos_def, const char* peer,
                        ICall* completion);

// The result of handing a frame on, as ProcessLLMsg and SendLLMsg report it:
// a frame a stack processor took (9) and one posted to a foreign address
// (0x3002) were handled.
ZvErrCode LLMsgHandledResult(ZvErrCode code);

// The console title text into buffer (256 bytes); a title cut at 255
// characters ends with "..>".
void FormatConsoleTitle(const char* node, uint32_t port, uint32_t node_type, char* buffer,
                        size_t size);

}  // namespace module
