// The router's modules as the link objects' world during the handshake:
// the routing module, the authentication service's local password check,
// the service registry and the reply service.
#pragma once

#include <memory>
#include <mutex>

#include "asns/conn_crypto.h"
#include "runtime/peer_rate.h"

namespace NS_RouterAsNs {

class CModuleLinkWorld final : public ILinkWorld {
  public:
    explicit CModuleLinkWorld(IModuleServices* services) : m_services(services) {}

    bool IncomingLocalPermitted() override;
    bool IncomingRemotePermitted() override;
    std::string NodeName() override;
    std::string OwnAddress() override;
    bool IsRootNode() override;
    void SetOperList(const std::string& node_list) override;
    void ClearNodeNameOnMainThread() override;
    ZvErrCode CheckLocalPassword(const std::string& app_name, const std::string& password,
                                 bool is_local) override;
    ZvErrCode ResolveService(CConnCrypto* link, uint32_t generation, const std::string& name,
                             int timeout_ms, uint32_t captured_state,
                             uint32_t captured_changes) override;
    ZvErrCode SendToAuthService(CConnCrypto* link, const std::string& to, const std::string& from,
                                const handshake::Bytes& body, int timeout_ms,
                                uint64_t& request_id) override;

  private:
    // The bound on requests to the authentication server per peer address,
    // made from the ini on first use.
    runtime::CPeerRateBound& AuthRequests();

    IModuleServices* m_services;
    std::once_flag m_auth_requests_once;
    std::unique_ptr<runtime::CPeerRateBound> m_auth_requests;
};

// Requests to the authentication server one peer address may cause in a
// minute unless the ini says otherwise ("link_auth_requests_per_minute" of
// [ZvMQROUTER]).
inline constexpr uint32_t kDefaultAuthRequestsPerMinute = 30;

}  // namespace NS_RouterAsNs
