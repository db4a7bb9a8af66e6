// NS_RouterPM::CPM, the router's program monitor. It starts the programs
// of section "ProgMon" (MASTER and SLAVE keys, at most 62), watches them
// from a thread of its own, restarts those that end while they are meant to
// run, stops them all when the router stops, and stops the router when a
// master ends, when a child ends with 13, or when the router's own exit
// event is set (exit code 30).
//
// It is also the virtual connection "ZvProgMon": programs of this node or of
// an operator node send it text commands (list, suspend, terminate, resume,
// exit, disconnect) as sent messages of category "Zv_ProgMon" and get one
// reply each, carrying the result in the field "ZVPROGMON_ZVERR".
//
// Threads: the main thread (Start, Stop, HasRunningPrograms), the monitor
// thread, and whichever thread delivers a frame (commands). One lock guards
// the programs; the monitor thread lets go of it only while it waits. The
// wait is one poll over the children's pidfds, the exit event and the wake
// event.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "module/module_interfaces.h"
#include "plat/event.h"
#include "plat/fd.h"
#include "pm/prog_mon_program.h"
#include "runtime/thread.h"

struct ZvMsg;

namespace module {
class CModule;
}

namespace NS_RouterPM {

inline constexpr size_t kMaxPrograms = 62;
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// A call that does nothing: queued to the main thread only to wake it.
class NullCallInDedicatedThread final : public ICallInDedicatedThread {
  public:
    int32_t AddRef() override { return 0; }
    int32_t Release() override { return 0; }
    void Call() override {}
};

class CPM final : public IProgramMonitor, public IMsgConnection {
  public:
    explicit CPM(IModuleServices* services);
    ~CPM() override;
    CPM(const CPM&) = delete;
    CPM& operator=(const CPM&) = delete;

    // IProgramMonitor
    ZvErrCode Start() override;
    void Stop(int wait) override;
    bool HasRunningPrograms() override;

    // IMsgConnection: the virtual connection "ZvProgMon".
    int32_t AddRef() override;
    int32_t Release() override;
    int64_t GetLUID() override { return m_connection_id; }
    uint64_t GetRouteKey() override;
    bool IsOutgoing() override { return false; }
    const char* GetHost(char* buffer, size_t size) override;
    uint32_t GetPort() override { return 0; }
    bool IsDefault() override { return false; }
    void GetName(char* buffer, size_t size) override;
    bool CheckSender(uint32_t, const void*, uint32_t) override { return true; }
    ZvErrCode Connect(ICs* held) override;
    void Disconnect(bool, bool, ICs* held) override;
    ZvErrCode SendLLMsg(uint32_t system_type, const void* body, uint32_t size, ICs* held,
                        uint32_t flags) override;
    ZvErrCode Send(IBytesWLen* frame, ICs* held) override;
    ZvErrCode Post(IBytesWLen* frame) override;
    ZvErrCode PostLLMsg(uint32_t system_type, const void* body, uint32_t size,
                        uint32_t flags) override;
    void PostDisconnect(bool, bool) override {}
    void Login(ILoginCallback*, IBytesWLen*) override {}
    uint32_t IsLoggedIn() override { return 1; }

    // The settings read at creation.
    uint32_t ExitTimeout() const { return m_exit_timeout; }
    uint32_t RestartDelay() const { return m_restart_delay; }
    // The status lines of "list" (for the tests of this module).
    std::string ListPrograms();

  private:
    using Clock = std::chrono::steady_clock;

    static uint32_t ThreadProc(void* arg);
    ZvErrCode StartAll();
    ZvErrCode MonitorLoop();
    void StopAll();
    static int AddProgramKey(const char* section, const char* key, const char* value, void* user);

    ZvErrCode Deliver(uint32_t system_type, const void* body, uint32_t size);
    ZvErrCode ProcessCommand(ZvMsg* command);
    ZvErrCode RunCommand(uint32_t type, const std::string& argument, std::string& text);
    ZvErrCode DisconnectRouter(const std::string& router, std::string& text);
    ZvErrCode PostReply(ZvMsg* command, ZvErrCode code, const std::string& text);
    ProgMonProgram* FindProgram(const std::string& name);
    void Wake();

    IModuleServices* m_services;
    std::atomic<int32_t> m_refs{1};
    ThreadRecord* m_thread = nullptr;
    uint32_t m_exit_timeout;
    std::atomic<bool> m_stopping{false};
    std::mutex m_lock;
    std::vector<ProgMonProgram> m_programs;
    plat::Event m_wake;
    plat::UniqueFd m_exit_event;
    uint32_t m_restart_delay;
    int64_t m_connection_id;
};

// The module table's row.
bool LoadProgramMonitor(module::CModule* host);
void UnloadProgramMonitor(module::CModule* host);

}  // namespace NS_RouterPM
