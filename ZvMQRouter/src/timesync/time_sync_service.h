// Time synchronisation. On the root router a scheduled job sends the local
// time once a minute to the routers below (LL 0x10002, the 10-byte ZvTIME)
// and to the local programs (LL 0x10001, a "Zv_System" message of type 7
// with the time in "Zv_Time"). Every other router takes the root time from
// its uplink, keeps how far its own clock is from it (the "TimeSync"
// statistic "ROOT time delta", milliseconds, positive when the root is
// ahead), passes the time on down and tells its local programs.
//
// A root time is taken only from the uplink of a router that is not the
// root: from any other link it could set the clock of every node below.
#pragma once

#include <atomic>
#include <cstdint>

#include "module/module_interfaces.h"
#include "module/router_interfaces.h"
#include "runtime/iocp.h"
#include "zvsys/mqstat.h"
#include "zvsys/zv_time.h"

namespace module {
class CModule;
}

namespace NS_RouterTimeSync {

inline constexpr uint32_t kTimeTypeFirst = 0x10000;
inline constexpr uint32_t kTimeTypeLast = 0x10FFF;
inline constexpr uint32_t kLocalTimeType = 0x10001;
inline constexpr uint32_t kRootTimeType = 0x10002;
inline constexpr int32_t kBroadcastPeriodMs = 60000;

// The local clock (ZvTimeGetCurrent; tests give their own).
using TimeSource = void (*)(ZvTIME* now);

class TimeSyncService;

// The root's broadcast, run by the scheduler on a pool thread.
class ScheduledTimeSyncEntry final : public iocp::CIocpTask {
  public:
    explicit ScheduledTimeSyncEntry(TimeSyncService* service) : m_service(service) {}
    void Execute(ICs* dispatch) override;
    const char* GetName() override { return "ScheduledTimeSyncEntry"; }

  private:
    TimeSyncService* m_service;
};

class TimeSyncService final : public ITimeSyncService, public ILLMsgTypeProc {
  public:
    explicit TimeSyncService(IModuleServices* services, TimeSource clock = &ZvTimeGetCurrent);
    ~TimeSyncService() override;

    ZvErrCode Start() override;
    // A root time (any type of the range) from `from`.
    ZvErrCode ProcessLLMsg(const LLMsgHeader* header, const void* body,
                           IMsgConnection* from) override;

    // One run of the root's broadcast (nothing unless this router is the root).
    void BroadcastRootTime();
    int32_t RootTimeDelta() const { return m_delta.load(std::memory_order_relaxed); }

  private:
    // The 0x10001 message with this node's name and `time`, to every local program.
    ZvErrCode PostToLocals(const ZvTIME& time, const char* failure);

    IModuleServices* m_services;
    IRouter* m_router;
    TimeSource m_clock;
    ScheduledTimeSyncEntry* m_entry = nullptr;
    ISchJob* m_job = nullptr;
    std::atomic<int32_t> m_delta{0};  // read by the statistics registry
    bool m_stat_registered = false;
    ZvMQStatModule* m_stat_module = nullptr;
};

bool LoadTimeSyncModule(module::CModule* host);
void UnloadTimeSyncModule(module::CModule* host);

}  // namespace NS_RouterTimeSync
