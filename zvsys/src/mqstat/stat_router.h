// The router statistics service, NS_Stat::CMQStatRouter: inside the router
// process it looks like one more local connection, the application
// "@MQ_STAT@" with the peer address "(127.0.0.1)". It answers statistics
// requests addressed to it from the process's registry and hands each reply
// to the router's user service on the router's main thread.
//
// Frames arrive on whichever router thread delivers them, several at once;
// the service keeps no state that changes besides its reference count and
// the router object, which it gets once (OnRouterStarted).
#pragma once

#include <atomic>
#include <cstdint>

#include "mqstat/stat_registry.h"
#include "zvsys/router_services.h"

namespace NS_Stat {

inline constexpr char kServiceName[] = "@MQ_STAT@";
inline constexpr char kServicePeer[] = "(127.0.0.1)";

class CMQStatRouter final : public IMsgConnection, public OnRouterStartedHandler {
  public:
    // Takes its connection identifier from the module services. The count
    // starts at 1, the creator's.
    CMQStatRouter(IModuleServices* services, CMQStat* registry);

    int32_t AddRef() override;
    int32_t Release() override;
    int64_t GetLUID() override { return m_id; }
    uint64_t GetRouteKey() override { return 0; }
    bool IsOutgoing() override { return false; }
    const char* GetHost(char* buffer, size_t size) override;
    uint32_t GetPort() override { return 0; }
    bool IsDefault() override { return false; }
    void GetName(char* buffer, size_t size) override;
    bool CheckSender(uint32_t, const void*, uint32_t) override { return true; }
    ZvErrCode Connect(ICs* held) override;
    void Disconnect(bool set_dead, bool graceful, ICs* held) override;
    ZvErrCode SendLLMsg(uint32_t system_type, const void* body, uint32_t size, ICs* held,
                        uint32_t flags) override;
    ZvErrCode Send(IBytesWLen* frame, ICs* held) override;
    ZvErrCode Post(IBytesWLen* frame) override;
    ZvErrCode PostLLMsg(uint32_t system_type, const void* body, uint32_t size,
                        uint32_t flags) override;
    void PostDisconnect(bool, bool) override {}
    void Login(ILoginCallback*, IBytesWLen*) override {}
    uint32_t IsLoggedIn() override { return 1; }

    // Keeps the router and asks it to attach this service as "@MQ_STAT@".
    void OnRouterStarted(IRouter* router) override;

  private:
    ~CMQStatRouter() override = default;

    ZvErrCode HandleFrame(uint32_t system_type, const void* body, uint32_t size, uint32_t flags);
    ZvErrCode ProcessRequest(ZvMsg* request);

    std::atomic<int32_t> m_refs{1};
    IModuleServices* m_services;
    std::atomic<IRouter*> m_router{nullptr};
    int64_t m_id;
    CMQStat* m_registry;
};

}  // namespace NS_Stat
