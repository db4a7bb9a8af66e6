/*
 * Answers what a link asks of the router during its handshake by passing the question to the
 * router's modules, reached through m_services. The module is looked up again on every call, and
 * where it is absent the method returns a fixed answer or an error. Resolving a service and asking
 * the authentication service finish later: the method hands a counted callback object to the
 * module and returns, and that object turns the eventual answer into a call on the link. The
 * callback holds a reference to the link, so the link outlives the request.
 */
#include "asns/link_world.h"

#include <atomic>
#include <new>

#include "module/module_interfaces.h"
#include "plat/clock.h"
#include "zvsys/ini.h"
#include "zvsys/trace.h"
#include "zvsys/mq_transport.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"

namespace NS_RouterAsNs {

namespace {

constexpr uint32_t kNodeRoot = 2;
constexpr uint32_t kSendDelivered = 0x4008;  // a send carrying a message block
constexpr uint32_t kRoutedFlags = 3;         // routed by Zv_To, body is a message block
constexpr uint64_t kUnitsPerMs = 10000;      // 100-ns units

// One request's answer, handed to its link once.
class CResolveAnswer final : public IServResolveCallback {
  public:
    // Takes a reference on the link, given back in the destructor. The generation, state and
    // change count are those of the moment of asking, kept so that they return unchanged with the
    // answer.
    CResolveAnswer(CConnCrypto* link, uint32_t generation, uint32_t state, uint32_t changes)
        : m_link(link), m_generation(generation), m_state(state), m_changes(changes) {
        link->AddRef();
    }
    ~CResolveAnswer() { m_link->Release(); }
    int32_t AddRef() override { return m_rc.fetch_add(1) + 1; }
    // fetch_sub gives the count before the subtraction, so a count of 1 leaves 0 here and the
    // object deletes itself. The result is returned from the local, since m_rc is gone by then.
    int32_t Release() override {
        const int32_t left = m_rc.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }
    void Resolved(const char*, const char* address) override {
        m_link->OnServiceResolved(m_generation, address ? address : "");
    }
    // A failure carries the captured state and change count back besides the generation; a success
    // carries the generation alone.
    void Failed(const char*, ZvErrCode code) override {
        m_link->OnServiceResolveFailed(m_generation, m_state, m_changes, code);
    }

  private:
    // Starts at 1 for the creator, which gives that reference up once the request has been handed
    // over.
    std::atomic<int32_t> m_rc{1};
    CConnCrypto* m_link;
    uint32_t m_generation, m_state, m_changes;
};

// Waits for the authentication service's reply to one request, unpacks the message block and
// passes its fields to the link.
class CAuthReplyAnswer final : public IReplyCallback {
  public:
    explicit CAuthReplyAnswer(CConnCrypto* link) : m_link(link) { link->AddRef(); }
    ~CAuthReplyAnswer() { m_link->Release(); }
    int32_t AddRef() override { return m_rc.fetch_add(1) + 1; }
    int32_t Release() override {
        const int32_t left = m_rc.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }
    void SetId(uint64_t id) { m_id.store(id); }
    // Reports to the link one way or the other: a missing header or block, or one that can't be
    // parsed, becomes a failed reply under the same request id. The reply service gets 0 in both
    // cases.
    ZvErrCode Reply(const LLMsgHeader* header, const void* reply, IMsgConnection*) override {
        uint32_t type = 0;
        uint64_t send_id = 0, reply_id = 0, size = 0;
        const char *from = nullptr, *to = nullptr, *category = nullptr;
        const void* body = nullptr;
        const ZvErrCode rc =
            header == nullptr || reply == nullptr
                ? zverr::COMMON_WRONG_ARGUMENTS
                : ZvMsgGetStandartFieldsFromBlock(reply, header->size, &type, &send_id, &reply_id,
                                                  &from, &to, &category, &body, &size);
        if (rc != 0) {
            m_link->OnAuthServiceReplyFailed(m_id.load(), rc);
            return 0;
        }
        const auto* bytes = static_cast<const uint8_t*>(body);
        // With a null body both ends of the range are null, so the copy is empty whatever size
        // says.
        const handshake::Bytes copy(bytes, bytes ? bytes + size : bytes);
        m_link->OnAuthServiceReply(m_id.load(), category ? category : "", type, from ? from : "",
                                   copy);
        return 0;
    }
    ZvErrCode ReplyFailed(ZvErrCode code, uint64_t send_id) override {
        m_link->OnAuthServiceReplyFailed(send_id, code);
        return 0;
    }

  private:
    std::atomic<int32_t> m_rc{1};
    std::atomic<uint64_t> m_id{0};
    CConnCrypto* m_link;
};

}  // namespace

// Without a routing module a local link is let in, while IncomingRemotePermitted below refuses a
// remote one.
bool CModuleLinkWorld::IncomingLocalPermitted() {
    IRouter* router = m_services ? m_services->GetRouter() : nullptr;
    return router == nullptr || router->IsLocalLinkAllowed();
}

bool CModuleLinkWorld::IncomingRemotePermitted() {
    IRouter* router = m_services ? m_services->GetRouter() : nullptr;
    return router != nullptr && router->IsRemoteLinkAllowed();
}

// An empty string stands for a missing router, a failed call and an unset name alike, so the
// caller can't tell them apart.
std::string CModuleLinkWorld::NodeName() {
    IRouter* router = m_services ? m_services->GetRouter() : nullptr;
    char name[1100] = "";
    if (router == nullptr || router->GetNodeName(name, sizeof name) != 0) return {};
    return name;
}

std::string CModuleLinkWorld::OwnAddress() {
    IRouter* router = m_services ? m_services->GetRouter() : nullptr;
    char address[1100] = "";
    uint32_t length = sizeof address;
    if (router == nullptr || router->GetRouterAddress(address, &length) != 0) return {};
    return address;
}

bool CModuleLinkWorld::IsRootNode() {
    IRouter* router = m_services ? m_services->GetRouter() : nullptr;
    return router != nullptr && router->GetNodeType() == kNodeRoot;
}

void CModuleLinkWorld::SetOperList(const std::string& node_list) {
    if (IRouter* router = m_services ? m_services->GetRouter() : nullptr)
        router->SetOperList(node_list.c_str());
}

void CModuleLinkWorld::ClearNodeNameOnMainThread() {
    if (m_services == nullptr) return;
    // The lambda captures nothing, so that it can serve as a plain function pointer; the services
    // object travels as its user argument and must still exist when the call runs. The router is
    // looked up then, not now.
    m_services->CallInMainThread(
        [](void* user) {
            auto* services = static_cast<IModuleServices*>(user);
            if (IRouter* router = services->GetRouter()) router->SetNodeName("", 0);
        },
        m_services);
}

ZvErrCode CModuleLinkWorld::CheckLocalPassword(const std::string& app_name,
                                               const std::string& password, bool is_local) {
    IAuthService* auth = m_services ? m_services->GetAuthService() : nullptr;
    // With no authentication module there is nothing to compare with: a local peer with an empty
    // password passes, while a local peer with a password, or a remote one, gets
    // MQCRYPT_BAD_AUTH_INFO.
    if (auth == nullptr) return password.empty() && is_local ? 0 : zverr::MQCRYPT_BAD_AUTH_INFO;
    return auth->VerifyLocalPassword(app_name.c_str(), password.c_str(), is_local);
}

ZvErrCode CModuleLinkWorld::ResolveService(CConnCrypto* link, uint32_t generation,
                                           const std::string& name, int timeout_ms,
                                           uint32_t captured_state, uint32_t captured_changes) {
    IServices* services = m_services ? m_services->GetServices() : nullptr;
    if (services == nullptr) return zverr::COMMON_OBJECT_NOT_INITED;
    auto* answer =
        new (std::nothrow) CResolveAnswer(link, generation, captured_state, captured_changes);
    if (answer == nullptr) return zverr::COMMON_NO_MEMORY;
    const ZvErrCode rc = services->Resolve(answer, name.c_str(), timeout_ms, nullptr, 0);
    // Drops the creator's reference whether or not Resolve succeeded. If the registry kept none of
    // its own, the object ends here and gives back the link.
    answer->Release();
    return rc;
}

// Built once even when several threads ask first together. The ini value read then holds for the
// life of this object, and 0 or a negative number gives the default of 30, not an unlimited rate.
runtime::CPeerRateBound& CModuleLinkWorld::AuthRequests() {
    std::call_once(m_auth_requests_once, [this] {
        const int32_t per_minute =
            ZvIniCustGetInt(ZV_INI_PROCESS, "ZvMQROUTER", "link_auth_requests_per_minute",
                            static_cast<int32_t>(kDefaultAuthRequestsPerMinute));
        m_auth_requests = std::make_unique<runtime::CPeerRateBound>(
            per_minute > 0 ? static_cast<uint32_t>(per_minute) : kDefaultAuthRequestsPerMinute,
            60000);
    });
    return *m_auth_requests;
}

ZvErrCode CModuleLinkWorld::SendToAuthService(CConnCrypto* link, const std::string& to,
                                              const std::string& from, const handshake::Bytes& body,
                                              int timeout_ms, uint64_t& request_id) {
    IReplyService* reply = m_services ? m_services->GetReplyService() : nullptr;
    if (reply == nullptr) return zverr::COMMON_OBJECT_NOT_INITED;
    // A peer that keeps starting handshakes (under ever new names) does not
    // make the authentication server answer each.
    IConnectionHostsInfo* hosts = link ? link->GetHostsInfo() : nullptr;
    const char* host = hosts ? hosts->GetHost() : nullptr;
    // Peers without a host text share one allowance under this name.
    const std::string peer = host && *host ? host : "_Undefined_";
    // Nanoseconds divided by 1000000 give the milliseconds in which the 60000 window is counted.
    // The check stands before the id and the message are made, so a refused request costs neither.
    if (!AuthRequests().Allow(peer, plat::MonotonicNs() / 1000000)) {
        ZV_TRACE(ZvLogWarningEx, "conn_crypt",
                 "Authentication request refused: too many handshakes from the peer;host '%s'",
                 peer.c_str());
        return zverr::COMMON_OBJECT_BUSY;
    }
    // One id ties the exchange together: it goes into the message, into the Send call and into the
    // answer object, which reports under it.
    uint64_t id = 0;
    if (ZvErrCode rc = reply->NewSendId(&id)) return rc;
    ZvMsg* msg = nullptr;
    if (ZvErrCode rc = ZvMsgCreateMessage(&msg)) return rc;
    ZvMsgSetAddrTo(msg, to.c_str());
    ZvMsgSetAddrFrom(msg, from.c_str());
    ZvMsgSetCategory(msg, handshake::kAuthCategory);
    ZvMsgSetFieldUINT64(msg, "Zv_SendId", id);  // the service replies to it
    ZvMsgSetBody(msg, body.data(), body.size());
    uint64_t size = 0;
    // The size is asked first, then the block is filled. The message is freed before rc is looked
    // at, so a failure of either call doesn't leak it.
    ZvErrCode rc = ZvMsgGetMessageBlockSize(msg, &size);
    handshake::Bytes block(rc == 0 ? size : 0);
    if (rc == 0) rc = ZvMsgSaveMessageToBlock(msg, block.data(), block.size());
    ZvMsgFreeMessage(msg);
    if (rc != 0) return rc;
    auto* answer = new (std::nothrow) CAuthReplyAnswer(link);
    if (answer == nullptr) return zverr::COMMON_NO_MEMORY;
    // Set before Send, because the reply may arrive on another thread before Send returns.
    answer->SetId(id);
    // The time-out is widened to 64 bits before it is scaled: 30000 ms become 300000000 units, and
    // 300000 ms would already pass the range of a signed 32-bit integer.
    rc = reply->Send(to.c_str(), block.data(), static_cast<uint32_t>(block.size()),
                     static_cast<uint64_t>(timeout_ms) * kUnitsPerMs, kSendDelivered, answer, id,
                     kRoutedFlags);
    answer->Release();
    if (rc == 0) request_id = id;
    return rc;
}

}  // namespace NS_RouterAsNs
