// The statistics registry, NS_Stat::CMQStat: one per process, made among the
// library's attach steps (frame.cpp) and reached with Registry(). Tests may
// make registries of their own.
//
// Every operation but LockStatisticData and UnlockStatisticData takes the
// registry lock; those two take only the statistic's lock. A query holds the
// registry lock while it prints and takes each lockable statistic's lock
// around reading its value.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "mqstat/stat_query.h"
#include "zvsys/lock.h"
#include "zvsys/mqstat.h"

struct ZvMQStatStatistic {
    const void* data = nullptr;  // the caller's data
    IStatFunctor* functor = nullptr;
    uint32_t type = 0;
    uint32_t size = 0;
    uint32_t index = 0;  // its slot in the module's table
    std::string name;    // at most 255 characters
    CZvLock lock;
    bool lockable = false;
    bool holds_functor = false;  // holds a reference on the functor
};

struct ZvMQStatModule {
    const void* owner = nullptr;
    std::string name;
    uint32_t number = 0;                    // selects this module in queries; never 0
    std::vector<ZvMQStatStatistic*> table;  // a revoked statistic leaves a null slot
};

class IRouter;

namespace NS_Stat {

// What the registry's OnRouterStarted hands the router to: the router
// statistics service.
class OnRouterStartedHandler {
  public:
    virtual void OnRouterStarted(IRouter* router) = 0;

  protected:
    ~OnRouterStartedHandler() = default;
};

// A query's result code when it would run an ACTION statistic for a sender
// that may not run actions.
inline constexpr ZvErrCode kActionRefused = zverr::MQ_ACCESS_DENY;

class CMQStat final : public IStat {
  public:
    CMQStat() = default;
    // Frees the modules and statistics still registered without calling
    // their functors, whose code may already be unloaded.
    ~CMQStat() override;
    CMQStat(const CMQStat&) = delete;
    CMQStat& operator=(const CMQStat&) = delete;

    ZvErrCode RegisterModule(const void* owner, const char* name, ZvMQStatModule** module) override;
    ZvErrCode UnregisterModule(ZvMQStatModule* module) override;
    ZvErrCode AnnounceStatisticForUserData(ZvMQStatModule* module, const char* name, uint32_t type,
                                           const void* data, uint64_t size, int32_t lockable,
                                           ZvMQStatStatistic** statistic) override;
    ZvErrCode AnnounceFunctor(ZvMQStatModule* module, const char* name, IStatFunctor* functor,
                              int32_t lockable, int32_t hidden,
                              ZvMQStatStatistic** statistic) override;
    ZvErrCode LockStatisticData(ZvMQStatModule* module, ZvMQStatStatistic* statistic) override;
    ZvErrCode UnlockStatisticData(ZvMQStatModule* module, ZvMQStatStatistic* statistic) override;
    ZvErrCode RevokeStatisticData(ZvMQStatModule* module, ZvMQStatStatistic* statistic) override;
    ZvErrCode PurgeStatistics(ZvMQStatModule* module) override;
    ZvErrCode OnRouterStarted(IRouter* router) override;
    void LogBinaryModules() override;

    // Runs a query and appends its text to `out`: 0 with the table;
    // MQSTAT:INVALID_QUERY (logged with the request id) with the keywords'
    // header, when they were read, and "Invalid query... \n";
    // kActionRefused when the query asks for an ACTION statistic by name and
    // actions_allowed is false (nothing of it runs).
    ZvErrCode RunQuery(std::string_view query, bool actions_allowed, std::string& out,
                       int64_t request_id);

    // The next request id (the counter is 32-bit and atomic).
    int64_t NextRequestId() { return m_requests.fetch_add(1, std::memory_order_relaxed) + 1; }

    // The router statistics service's handler: installed when none is,
    // removed only by the one installed.
    bool InstallRouterHandler(OnRouterStartedHandler* handler);
    void RemoveRouterHandler(OnRouterStartedHandler* handler);

  private:
    bool IsRegistered(ZvMQStatModule* module) const { return m_live.count(module) != 0; }
    ZvErrCode Announce(ZvMQStatModule* module, const char* name, uint32_t type, const void* data,
                       uint64_t size, IStatFunctor* functor, bool lockable,
                       ZvMQStatStatistic** statistic);
    void Purge(ZvMQStatModule* module, bool release_functors);
    uint32_t NewModuleNumber() const;

    // Appends the lines of one module; false when a value could not be
    // printed and the module's listing ends there.
    bool ListStatistics(const ZvMQStatModule& module, const std::string* statistic_name,
                        std::string& out);
    // Calls fn for each module the query selects, in listing order, until
    // it returns false.
    template <class Fn>
    void ForSelected(const Query& query, Fn&& fn);

    std::atomic<int32_t> m_requests{0};
    CZvLock m_lock;
    std::map<std::string, std::vector<ZvMQStatModule*>> m_modules;  // by name, byte order
    std::unordered_set<ZvMQStatModule*> m_live;
    uint32_t m_last_number = 0;
    OnRouterStartedHandler* m_router_handler = nullptr;
};

// The process's registry; null before the library's attach steps and after
// its unload.
CMQStat* Registry();

// Appends a statistic's value as listings print it. by_name: the statistic
// was asked for by its name. False when the value could not be printed (no
// memory for it). Takes the statistic's lock when it is lockable.
bool AppendValue(ZvMQStatStatistic& statistic, bool by_name, std::string& out);

}  // namespace NS_Stat
