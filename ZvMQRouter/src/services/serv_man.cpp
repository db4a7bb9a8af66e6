/*
 * Keeps the tables of services and their addresses and finds an address for a service name. The
 * public calls copy their arguments into counted call objects and queue them; the Do methods these
 * run then change or search the tables. Local registrations are announced to the up link and the
 * direct links, while messages from other routers fill the down and direct tables. A resolution
 * tries the local, static and direct tables, then the down table at the root or the up link
 * elsewhere. Logins and closes exchange or withdraw whole sets of records. No lock is taken here
 * around the tables, so the code relies on these steps not overlapping.
 */
#include "services/serv_man.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "module/module.h"
#include "runtime/instance_count.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace NS_RouterServices {
namespace {

constexpr const char* kCategory = "MqServices";
// Room for 1024 characters and the terminator; SetNodeName() refuses a new address that would not
// fit this size.
constexpr size_t kAddressBuffer = 1025;
// This and kLocalLinks choose the receivers of a Broadcast; their values equal the link kinds
// kDirectLink and kLocalLink below.
constexpr uint32_t kDirectLinks = 4;
constexpr uint32_t kLocalLinks = 8;
constexpr uint32_t kAnyLinkHint = 128;
// The root has no router above it to ask, so a search that reaches it ends there with an address
// or SERV_NO_SERVICE.
constexpr int32_t kRoleRoot = 2;
// Each key of this ini section is a service name and its value the address, see StaticEntry().
constexpr const char* kStaticSection = "ZvMqSvcInfo";

// Link kinds of OnClose.
constexpr uint32_t kUpLink = 1, kDownLink = 2, kDirectLink = 4, kLocalLink = 8;

const char* Text(const char* s) {
    return s ? s : "";
}

template <class T>
T* Ref(T* p) {
    // Passes null through and returns the pointer, so a member can be set and counted in one
    // initializer.
    if (p) p->AddRef();
    return p;
}
template <class T>
void Unref(T* p) {
    if (p) p->Release();
}

// Queues `call` to the main thread and gives back the creator's reference.
void Queue(IModuleServices* services, ICallInDedicatedThread* call) {
    services->CallInDedicatedThread(call);
    // Released after the hand-over, as this reference keeps the object alive until then. The call
    // may have run by now, so callers pass a fresh object and keep no pointer to it.
    call->Release();
}

// Gives the call object bytes of its own, since the sender's buffer need not outlive the queueing.
// Null data or size 0 gives an empty vector.
std::vector<unsigned char> Copy(const void* data, uint64_t size) {
    if (data == nullptr || size == 0) return {};
    const auto* p = static_cast<const unsigned char*>(data);
    return std::vector<unsigned char>(p, p + size);
}

}  // namespace

// ---- call objects ----

class CServMan::CRegisterData final
    : public module::CCounted<ICallInDedicatedThread, module::Counted::CServMan_CRegisterData> {
  public:
    // Holds references and copies of the texts, because the caller's arguments may be gone when
    // Call() runs. A null address becomes empty, which later makes OwnerAddress() look it up.
    CRegisterData(CServMan* registry, IServOperCallback* callback, const char* service,
                  const char* address, int32_t type, IMsgConnection* owner, int32_t unregister)
        : m_registry(Ref(registry)),
          m_callback(Ref(callback)),
          m_service(Text(service)),
          m_address(Text(address)),
          m_type(type),
          m_owner(Ref(owner)),
          m_unregister(unregister) {}
    ~CRegisterData() override {
        Unref(m_owner);
        Unref(m_callback);
        // Released last, since this may be the reference that keeps the registry alive. It needs
        // no null test: the registry queues itself as `this`.
        m_registry->Release();
    }
    void Call() override {
        // One class carries both operations. The type is not handed to DoUnregister, which learns
        // it from the record it removes.
        if (m_unregister)
            m_registry->DoUnregister(m_callback, m_service, m_address, m_owner);
        else
            m_registry->DoRegister(m_callback, m_service, m_address, m_type, m_owner);
    }

  private:
    CServMan* m_registry;
    IServOperCallback* m_callback;
    std::string m_service;
    std::string m_address;
    int32_t m_type;
    IMsgConnection* m_owner;
    int32_t m_unregister;
};

class CServMan::CResolveData final
    : public module::CCounted<ICallInDedicatedThread, module::Counted::CServMan_CResolveData> {
  public:
    CResolveData(CServMan* registry, IServResolveCallback* callback, const char* service,
                 int32_t timeout_ms, const char* const* exclude, uint32_t count)
        : m_registry(Ref(registry)),
          m_callback(Ref(callback)),
          m_service(Text(service)),
          m_timeout(timeout_ms) {
        // Copies the texts, not the pointers, and leaves out null and empty entries: {"n1.a", "",
        // null} keeps just "n1.a". A null array counts as no exclusions.
        for (uint32_t k = 0; exclude != nullptr && k < count; ++k)
            if (exclude[k] != nullptr && exclude[k][0] != '\0') m_exclude.emplace_back(exclude[k]);
    }
    ~CResolveData() override {
        Unref(m_callback);
        m_registry->Release();
    }
    void Call() override { m_registry->DoResolve(m_callback, m_service, m_timeout, m_exclude); }

  private:
    CServMan* m_registry;
    IServResolveCallback* m_callback;
    std::string m_service;
    int32_t m_timeout;
    std::vector<std::string> m_exclude;
};

class CServMan::CProcessData final
    : public module::CCounted<ICallInDedicatedThread, module::Counted::CServMan_CProcessData> {
  public:
    // `header.size` is taken as the length of `body`; ProcessLLMsg has already refused a null body
    // with a size. The reference on `from` keeps the connection object usable until the message is
    // handled.
    CProcessData(CServMan* registry, const LLMsgHeader& header, const void* body,
                 IMsgConnection* from)
        : m_registry(Ref(registry)),
          m_header(header),
          m_body(Copy(body, header.size)),
          m_from(Ref(from)) {}
    ~CProcessData() override {
        Unref(m_from);
        m_registry->Release();
    }
    void Call() override { m_registry->DoProcess(m_header, m_body, m_from); }

  private:
    CServMan* m_registry;
    LLMsgHeader m_header;
    std::vector<unsigned char> m_body;
    IMsgConnection* m_from;
};

// Waits for the answer to a resolution asked up the tree. The asker's
// callback is answered exactly once, whichever of the reply, the time-out
// or a failed send comes first.
class CServMan::CResolveRequestCb final : public IReplyCallback {
  public:
    CResolveRequestCb(IServResolveCallback* callback, std::string service)
        : m_callback(Ref(callback)), m_service(std::move(service)) {}
    ~CResolveRequestCb() override { Unref(m_callback); }

    // Sorts the reply into four cases: no usable block, a block that does not parse, a block
    // carrying an error code, and an address. It returns 0 in each, as the outcome goes to the
    // asker's callback and not to the caller.
    ZvErrCode Reply(const LLMsgHeader* header, const void* reply, IMsgConnection*) override {
        const uint32_t size = header ? header->size : 0;
        if (size == 0 || reply == nullptr) {
            ZV_TRACE(ZvLogErrorEx, kCategory,
                     "Incorrect resolve result reply block received from up;service '%s'",
                     m_service.c_str());
            Fail(zverr::COMMON_INTERNAL_ERROR);
            return 0;
        }
        ZvErrCode code = 0;
        const char* address = nullptr;
        if (const ZvErrCode rc = ParseResolveReply(reply, size, &code, &address)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory,
                     "Couldn't parse resolve reply block;service '%s'", m_service.c_str());
            Fail(rc);
        } else if (code != 0) {
            ZV_TRACE(ZvLogErrorWithCodeEx, code, kCategory, "Resolve failed;service '%s'",
                     m_service.c_str());
            // Claimed before the callback is called, so an address that arrives after a time-out
            // has been reported is dropped.
            Fail(code);
        } else if (Claim()) {
            if (m_callback) m_callback->Resolved(m_service.c_str(), address);
        }
        return 0;
    }
    ZvErrCode ReplyFailed(ZvErrCode code, uint64_t) override {
        ZV_TRACE(ZvLogErrorWithCodeEx, code, kCategory, "Service resolve reply failed;service '%s'",
                 m_service.c_str());
        Fail(code);
        return 0;
    }
    // Used for bad replies, for ReplyFailed and for a send that fails in AskUpLink. Once the
    // request has been answered it does nothing.
    void Fail(ZvErrCode code) {
        if (Claim() && m_callback) m_callback->Failed(m_service.c_str(), code);
    }

  private:
    // The exchange returns the old value, so the first caller gets true and later ones false, even
    // when a reply and a time-out arrive on two threads together.
    bool Claim() { return !m_answered.exchange(true, std::memory_order_acq_rel); }

    IServResolveCallback* m_callback;
    std::string m_service;
    std::atomic<bool> m_answered{false};
};

// ---- the registry ----

CServMan::CServMan(IModuleServices* services)
    : m_services(services),
      m_local(services),
      m_static(services),
      m_direct(services),
      m_down(services),
      m_router(services ? services->GetRouter() : nullptr) {}

// Gives back the reference taken by SetUpLink; after the up link has closed the pointer is null
// and nothing is released.
CServMan::~CServMan() {
    Unref(m_uplink);
}

// A result of 0 means just that the request is queued. The address or the error arrives through
// `callback`, and the caller may free the texts and the exclude array on return.
ZvErrCode CServMan::Resolve(IServResolveCallback* callback, const char* service, int32_t timeout_ms,
                            const char* const* exclude, uint32_t exclude_count) {
    // Refused here because DoResolve calls the callback without a null test; Register and
    // Unregister do the same for their own.
    if (callback == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    Queue(m_services,
          new CResolveData(this, callback, service, timeout_ms, exclude, exclude_count));
    return 0;
}

// A failure to add the service is reported through `callback`, not by the return value. `owner`
// supplies the address when none is given, and its records are dropped when that connection
// closes.
ZvErrCode CServMan::Register(IServOperCallback* callback, const char* service, const char* address,
                             int32_t service_type, IMsgConnection* owner) {
    if (callback == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    Queue(m_services, new CRegisterData(this, callback, service, address, service_type, owner, 0));
    return 0;
}

ZvErrCode CServMan::Unregister(IServOperCallback* callback, const char* service,
                               const char* address, IMsgConnection* owner) {
    if (callback == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // The type 0 is a filler: with the unregister flag set, Call() does not pass it on.
    Queue(m_services, new CRegisterData(this, callback, service, address, 0, owner, 1));
    return 0;
}

ZvErrCode CServMan::ProcessLLMsg(const LLMsgHeader* header, const void* body,
                                 IMsgConnection* from) {
    // A message without a body is accepted as long as its header says so; the handlers drop it
    // later.
    if (header == nullptr || (body == nullptr && header->size != 0))
        return zverr::COMMON_WRONG_ARGUMENTS;
    // The header is copied by value and the body byte by byte, so both may be reused by the caller
    // at once.
    Queue(m_services, new CProcessData(this, *header, body, from));
    return 0;
}

// Fills in an address that was left empty by asking the router for that of the owner's connection;
// a given address is left as it is. `reg` serves the log text alone, 1 for register and 0 for
// unregister.
ZvErrCode CServMan::OwnerAddress(IMsgConnection* owner, const std::string& service, int reg,
                                 std::string* address) {
    if (!address->empty()) return 0;
    char text[kAddressBuffer] = "";
    // A missing router is treated as an ordinary error code, here and in the other methods, so
    // each caller has one failure path.
    const ZvErrCode rc = m_router ? m_router->GetConnAddress(owner, text, sizeof text, kAnyLinkHint)
                                  : zverr::COMMON_OBJECT_NOT_INITED;
    if (rc != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory,
                 "Couldn't get address of service connection;service '%s';conn 0x%p;register %d",
                 service.c_str(), static_cast<void*>(owner), reg);
        return rc;
    }
    *address = text;
    return 0;
}

// Composes the one-pair block "cc"; an empty name or address is refused.
static ZvErrCode ComposePair(CZvComposeBuffer* buffer, const std::string& name,
                             const std::string& address) {
    // Callers log this and skip the announcement; by then their own table has already been
    // changed.
    if (name.empty() || address.empty()) return zverr::COMMON_WRONG_ARGUMENTS;
    return ZvMsgCompose(buffer, "cc", name.c_str(), address.c_str());
}

void CServMan::DoRegister(IServOperCallback* callback, const std::string& service,
                          std::string address, int32_t type, IMsgConnection* owner) {
    // `address` is a copy, so it can be completed here; from this point on the table, the log and
    // the announcement use the same text.
    if (const ZvErrCode rc = OwnerAddress(owner, service, 1, &address)) {
        callback->Failed(rc);
        return;
    }
    // On failure the callback is told and nothing has been published or announced yet, so there is
    // nothing to undo.
    if (const ZvErrCode rc = m_local.AddAddress(service, address, owner, type)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory,
                 "Couldn't register local service; service '%s';addr '%s';serviceType %d",
                 service.c_str(), address.c_str(), type);
        callback->Failed(rc);
        return;
    }
    ZV_TRACE(ZvLogInfoEx, kCategory,
             "Local service successfully registered ;service '%s';addr '%s';serviceType %d",
             service.c_str(), address.c_str(), type);
    // The registration counts as done once the record is in the local table. What follows can fail
    // without changing this answer and is merely logged.
    callback->Succeeded();
    // AddAddress returns a code and no record, so the new record is looked up before it is
    // published.
    if (ServiceAddressInfo* record = m_local.Find(service, address))
        m_local.Publish(service, record);
    // Local-only services are published here but not announced to other routers. Announce() relies
    // on this test, as it does not look for that type itself.
    if (type == kTypeLocalOnly) return;

    CZvComposeBuffer block;
    if (const ZvErrCode rc = ComposePair(&block, service, address)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory,
                 "Couldn't compose register local service info for notify peer(s) ;service "
                 "'%s';address '%s'",
                 service.c_str(), address.c_str());
        return;
    }
    Announce(block, type, service, address, kAddedUpType, kAddedDirectType,
             "Couldn't send register local service info to the up ;service '%s';addr "
             "'%s';serviceType %d",
             "Couldn't send register local service info to the direct connection(s) ;service "
             "'%s';addr '%s';serviceType %d");
}

// Tells other routers of a change. The up link hears of kTypeUpAndDirect alone, the direct links
// of whatever type is passed in, so callers hold back kTypeLocalOnly. Both error texts are formats
// that take service, address and type in that order.
void CServMan::Announce(const CZvComposeBuffer& block, int32_t type, const std::string& service,
                        const std::string& address, uint32_t up_type, uint32_t direct_type,
                        const char* up_error, const char* direct_error) {
    const auto size = static_cast<uint32_t>(block.length);
    if (type == kTypeUpAndDirect && m_uplink != nullptr) {
        if (const ZvErrCode rc = m_uplink->SendLLMsg(up_type, block.data, size, nullptr, kFlags))
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory, up_error, service.c_str(),
                     address.c_str(), type);
    }
    // Runs even when the send to the up link failed: the two audiences are independent, and each
    // failure gets its own log line.
    const ZvErrCode rc =
        m_router ? m_router->Broadcast(direct_type, block.data, size, kFlags, kDirectLinks)
                 : zverr::COMMON_OBJECT_NOT_INITED;
    if (rc != 0)
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory, direct_error, service.c_str(),
                 address.c_str(), type);
}

// Takes the service out of the local table first and tells the others afterwards. The callback
// hears of success at the end, whether or not those notices could be sent.
void CServMan::DoUnregister(IServOperCallback* callback, const std::string& service,
                            std::string address, IMsgConnection* owner) {
    if (const ZvErrCode rc = OwnerAddress(owner, service, 0, &address)) {
        callback->Failed(rc);
        return;
    }
    int32_t type = 0;
    // Has to come before Remove, which takes the record out of the table; Unpublish needs it still
    // there.
    if (ServiceAddressInfo* record = m_local.Find(service, address))
        m_local.Unpublish(record, false);
    // Also hands back the type the service was registered with, which decides below who is told of
    // the removal.
    if (!m_local.Remove(service, address, nullptr, &type)) {
        ZV_TRACE(ZvLogErrorEx, kCategory,
                 "Couldn't find local service for unregister;service '%s';addr '%s';serviceType "
                 "%d",
                 service.c_str(), address.c_str(), 0);
        callback->Failed(zverr::SERV_NO_SERVICE);
        return;
    }
    // Local connections get this notice for direct-only services; other types skip it.
    if (type == kTypeDirectOnly) PostDirectServiceRemoved(service, address);
    ZV_TRACE(ZvLogInfoEx, kCategory,
             "Local service successfully unregistered;service '%s';addr '%s';serviceType %d",
             service.c_str(), address.c_str(), type);
    if (type != kTypeLocalOnly) {
        CZvComposeBuffer block;
        // A block that cannot be composed costs the other routers their notice, but the service is
        // already gone here, so the callback still reports success.
        if (const ZvErrCode rc = ComposePair(&block, service, address)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory,
                     "Couldn't compose unregister local service info for notify peer(s);service "
                     "'%s';address '%s'",
                     service.c_str(), address.c_str());
        } else {
            Announce(block, type, service, address, kRemovedUpType, kRemovedDirectType,
                     "Couldn't send unregister local service info to the up;service '%s';addr "
                     "'%s';serviceType %d",
                     "Couldn't send unregister local service info to the direct "
                     "connection(s);service '%s';addr '%s';serviceType %d");
        }
    }
    callback->Succeeded();
}

// Builds a body of one pair and leaves the sending to the overload below, so single and collected
// removals go out in the same form.
void CServMan::PostDirectServiceRemoved(std::string_view name, std::string_view address) {
    std::string body;
    AppendRemovedPair(&body, name, address);
    PostDirectServiceRemoved(body);
}

// `body` may hold many pairs: RemoveConnectionRecords passes the removals of a whole connection in
// one message.
void CServMan::PostDirectServiceRemoved(const std::string& body) {
    const ZvErrCode rc =
        m_router ? m_router->Broadcast(kDirectServiceRemovedType, body.data(),
                                       static_cast<uint32_t>(body.size()), kFlags, kLocalLinks)
                 : zverr::COMMON_OBJECT_NOT_INITED;
    if (rc != 0)
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory,
                 "Couldn't post 'Direct_Service_Removed' notification to local connections");
}

// ---- resolution ----

void CServMan::DoResolve(IServResolveCallback* callback, const std::string& service,
                         int32_t timeout_ms, const std::vector<std::string>& exclude) {
    // The exclude texts are split once, before the search, so that the tables and the request to
    // the up link work from the same entries.
    std::vector<ExcludeEntry> entries;
    for (const std::string& text : exclude) {
        char node[kAddressBuffer] = "", app[kAddressBuffer] = "";
        // Passed by pointer together with the buffers, so they are set to the full size again for
        // each address.
        uint32_t node_length = sizeof node, app_length = sizeof app;
        const ZvErrCode rc =
            m_router ? m_router->SplitAddress(text.c_str(), node, &node_length, app, &app_length)
                     : zverr::COMMON_OBJECT_NOT_INITED;
        if (rc != 0) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory,
                     "Incorrect exclude address specified for resolve service;service '%s';addr "
                     "'%s'",
                     service.c_str(), text.c_str());
            // One bad address fails the whole request. Going on without it could return an address
            // the caller meant to exclude.
            callback->Failed(service.c_str(), zverr::SERV_INCORRECT_EXCLUDE_ADDR);
            return;
        }
        // An address without an application part becomes a node-only entry. If "n1.a" splits into
        // "n1" and "a", the entry is "n1.a" again; "n1" alone stays "n1" with node_only set.
        ExcludeEntry entry{node, app[0] == '\0'};
        if (!entry.node_only) entry.address.append(".").append(app);
        entries.push_back(std::move(entry));
    }
    std::string address;
    // The order is the preference: the chain stops at the first table that has an address left
    // after the exclusions, so a local service wins over a static one and that over a direct one.
    if (m_local.PickAddress(service, entries, false, &address) ||
        m_static.PickAddress(service, entries, true, &address) ||
        m_direct.PickAddress(service, entries, false, &address)) {
        callback->Resolved(service.c_str(), address.c_str());
        return;
    }
    // The down table is searched at the root alone. Other routers ask the up link even for a
    // service that a router below them has announced.
    if (m_role == kRoleRoot) {
        if (m_down.PickAddress(service, entries, false, &address))
            callback->Resolved(service.c_str(), address.c_str());
        else
            callback->Failed(service.c_str(), zverr::SERV_NO_SERVICE);
        return;
    }
    // A code from AskUpLink means that no request object has taken over the answer, so it is given
    // here. With 0 the request answers, and the callback is not called twice.
    if (const ZvErrCode rc = AskUpLink(callback, service, timeout_ms, entries))
        callback->Failed(service.c_str(), rc);
}

// Sends the question to the router above and returns before the reply is there. It returns an
// error just for failures before the request object exists; from then on that object owns the
// answer.
ZvErrCode CServMan::AskUpLink(IServResolveCallback* callback, const std::string& service,
                              int32_t timeout_ms, const std::vector<ExcludeEntry>& exclude) {
    // Tests the peer's name, not m_uplink, because the request is addressed by that name.
    if (m_uplink_peer.empty()) {
        ZV_TRACE(ZvLogWarningEx, kCategory,
                 "Couldn't make service resolve request to the up link - connection not "
                 "established;service '%s'",
                 service.c_str());
        return zverr::SERV_NO_SERVICE;
    }
    IReplyService* reply = m_services->GetReplyService();
    uint64_t send_id = 0;
    // The id is needed before composing, since it is written into the block as well as given to
    // Send. It is the number under which the answer comes back.
    ZvErrCode rc = reply ? reply->NewSendId(&send_id) : zverr::COMMON_OBJECT_NOT_INITED;
    if (rc != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory,
                 "Couldn't get send_id for make service resolve request to the up link;service "
                 "'%s'",
                 service.c_str());
        return rc;
    }
    CZvComposeBuffer block;
    rc = ComposeResolveRequest(&block, m_node_name.c_str(), send_id, service.c_str(), exclude);
    if (rc != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory,
                 "Couldn't prepare block for make service resolve request to the up "
                 "link;service '%s'",
                 service.c_str());
        return rc;
    }
    // Allocation failure is turned into a code, so DoResolve can still answer the caller.
    auto* request = new (std::nothrow) CResolveRequestCb(callback, service);
    if (request == nullptr) {
        ZV_TRACE(ZvLogErrorEx, kCategory,
                 "Couldn't create service resolve request callback;service '%s'", service.c_str());
        return zverr::COMMON_NO_MEMORY;
    }
    // Converts milliseconds to 100-ns units: 3000 becomes 30,000,000. Negative values count as 0,
    // and the 64-bit product holds the largest int32_t, which 32 bits would not.
    const uint64_t timeout = static_cast<uint64_t>(std::max<int32_t>(timeout_ms, 0)) * 10000u;
    rc = reply->Send(m_uplink_peer.c_str(), block.data, static_cast<uint32_t>(block.length),
                     timeout, kResolveType, request, send_id, kFlags);
    if (rc != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory,
                 "Couldn't send block to the up link for make service resolve request;service "
                 "'%s'",
                 service.c_str());
        // The time-out may have answered already: the request answers once.
        request->Fail(rc);
    }
    // Drops the creator's reference; whoever waits for the reply has to hold one of its own.
    request->Release();
    // Stays 0 after a failed send too, because the request has been answered through Fail. A code
    // here would make DoResolve call the callback again.
    return 0;
}

// Answers a router below under the id of its own request. The error code travels inside the block,
// so a service that was not found is a normal reply. A failure to compose or post is logged and
// not retried.
void CServMan::AnswerDown(const ResolveRequest& request, ZvErrCode code,
                          const std::string& address) {
    CZvComposeBuffer block;
    ZvErrCode rc = ComposeResolveReply(&block, code, address.c_str());
    IReplyService* reply = m_services->GetReplyService();
    if (rc == 0)
        rc = reply ? reply->PostReply(block.data, static_cast<uint32_t>(block.length),
                                      request.send_id, kFlags)
                   : zverr::COMMON_OBJECT_NOT_INITED;
    if (rc != 0)
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory,
                 "Couldn't send resolve result reply to down ;service '%s'", request.service);
}

// Handles a question from another router: answers it from the tables here or hands it on upwards.
// Unlike DoResolve it does not use the direct table.
void CServMan::ProcessResolveRequest(const std::vector<unsigned char>& body) {
    if (body.empty()) return;
    ResolveRequest request;
    // The id to answer under is part of the block, so a request that does not parse can be logged
    // but not answered.
    if (const ZvErrCode rc = ParseResolveRequest(body.data(), body.size(), &request)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory,
                 "Couldn't parse service resolve block from the down link");
        return;
    }
    std::string address;
    if (m_local.PickAddress(request.service, request.exclude, false, &address) ||
        m_static.PickAddress(request.service, request.exclude, true, &address)) {
        AnswerDown(request, 0, address);
        return;
    }
    // At the root the question ends in either case: the address with code 0, or SERV_NO_SERVICE
    // with an empty address.
    if (m_role == kRoleRoot) {
        const bool found = m_down.PickAddress(request.service, request.exclude, false, &address);
        AnswerDown(request, found ? 0 : zverr::SERV_NO_SERVICE, address);
        return;
    }
    // Passes the original block on under the asker's own id. The reply therefore belongs to the
    // router that asked first, and no callback or time-out has to be kept here.
    if (!m_uplink_peer.empty()) {
        IReplyService* reply = m_services->GetReplyService();
        const ZvErrCode rc = reply ? reply->ReSend(m_uplink_peer.c_str(), body.data(),
                                                   static_cast<uint32_t>(body.size()), kResolveType,
                                                   request.send_id, kFlags)
                                   : zverr::COMMON_OBJECT_NOT_INITED;
        if (rc != 0)
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory,
                     "Couldn't send block to the up link for make service resolve request "
                     ";service '%s'",
                     request.service);
        return;
    }
    ZV_TRACE(ZvLogWarningEx, kCategory,
             "Couldn't make service resolve request to the up link - connection not "
             "established; service '%s'",
             request.service);
    // Refuses at once, so the asker does not have to sit out its time-out.
    AnswerDown(request, zverr::SERV_NO_SERVICE, address);
}

// ---- services-info messages ----

void CServMan::DoProcess(const LLMsgHeader& header, const std::vector<unsigned char>& body,
                         IMsgConnection* from) {
    // The added and removed types must carry a body and come from the right kind of link. News
    // from below is applied and passed up; news from a direct link is applied and goes no further.
    switch (header.type) {
        case kResolveType:
            ProcessResolveRequest(body);
            return;
        case kAddedUpType:
            if (body.empty() || !FromExpectedLink(header.type, from)) return;
            // Stored as kTypeUpAndDirect, which also means that a later removal from this table
            // causes no notice to local connections, see RemoveByBlock().
            AddFromBlock(m_down, body, from, kTypeUpAndDirect,
                         "Couldn't add service(s) info from down");
            // The block goes on as it came, so each router on the way to the root can record the
            // service as reachable through the link below it.
            PassUp(kAddedUpType, body);
            return;
        case kAddedDirectType:
            if (body.empty() || !FromExpectedLink(header.type, from)) return;
            // Stored as kTypeDirectOnly, the type for which local connections are told when the
            // service goes away.
            AddFromBlock(m_direct, body, from, kTypeDirectOnly,
                         "Couldn't add service(s) info from direct");
            return;
        case kRemovedUpType:
            if (body.empty() || !FromExpectedLink(header.type, from)) return;
            RemoveByBlock(m_down, body, from, "Couldn't delete service(s) info from down");
            PassUp(kRemovedUpType, body);
            return;
        case kRemovedDirectType:
            if (body.empty() || !FromExpectedLink(header.type, from)) return;
            RemoveByBlock(m_direct, body, from, "Couldn't delete service(s) info from direct");
            return;
        default:
            ZV_TRACE(ZvLogErrorEx, kCategory, "Unexpected LLMsg received;type:0x%X", header.type);
    }
}

// Accepts the up types from down links and the direct types from direct links. A mix-up would put
// the records into a table that OnClose does not clean for that link.
bool CServMan::FromExpectedLink(uint32_t type, IMsgConnection* from) {
    const bool from_below = type == kAddedUpType || type == kRemovedUpType;
    const uint32_t expected = from_below ? kDownLink : kDirectLink;
    // 0x80 equals neither expected kind (2 or 4), so a null connection or a failed lookup is
    // refused. It is set again after a failure, in case the lookup had written to it.
    uint32_t kind = 0x80;
    if (m_router == nullptr || from == nullptr || m_router->GetLinkKind(from, &kind) != 0)
        kind = 0x80;
    if (kind == expected) return true;
    ZV_TRACE(ZvLogWarningEx, kCategory,
             "Services info LLMsg refused: not from a %s link;type:0x%X;link kind 0x%X;LUID "
             "0x%I64X",
             from_below ? "down" : "direct", type, kind,
             static_cast<long long>(from ? from->GetLUID() : 0));
    return false;
}

void CServMan::AddFromBlock(CSvcsInfo& table, const std::vector<unsigned char>& body,
                            IMsgConnection* from, int32_t type, const char* block_error) {
    // Each record gets `from` as its owner, so that the close of this link finds and removes it. A
    // pair the table refuses is logged and reading goes on with the next one.
    const ZvErrCode rc = ReadServicesInfo(
        body.data(), body.size(), [&](const char* name) { table.ListOf(name); },
        [&](const char* name, const char* address) {
            if (table.AddAddress(name, address, from, type) != 0)
                ZV_TRACE(ZvLogErrorEx, kCategory,
                         "Couldn't add service address info ;service '%s';address '%s'", name,
                         address);
        });
    if (rc != 0) ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory, "%s", block_error);
}

void CServMan::RemoveByBlock(CSvcsInfo& table, const std::vector<unsigned char>& body,
                             IMsgConnection* from, const char* block_error) {
    std::string removed;
    // The callback for names is empty, as only pairs are withdrawn. A pair that is not found is
    // logged and does not stop the rest of the block.
    const ZvErrCode rc = ReadServicesInfo(
        body.data(), body.size(), [](const char*) {},
        [&](const char* name, const char* address) {
            // A link withdraws only what it announced itself.
            int32_t type = 0;
            if (!table.Remove(name, address, from, &type)) {
                ZV_TRACE(ZvLogErrorEx, kCategory,
                         "Couldn't find service address info for remove ;service '%s';address "
                         "'%s'",
                         name, address);
                return;
            }
            // The type is the one given by AddFromBlock: removals from the direct table are
            // announced to local connections, those from the down table are not.
            if (type == kTypeDirectOnly) PostDirectServiceRemoved(name, address);
        });
    if (rc != 0) ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory, "%s", block_error);
}

void CServMan::PassUp(uint32_t type, const std::vector<unsigned char>& body) {
    // Nothing is lost without an up link: when one logs in, OnLoginSucceededAfterUser sends it the
    // whole down table.
    if (m_uplink == nullptr) return;
    if (const ZvErrCode rc = m_uplink->SendLLMsg(
            type, body.data(), static_cast<uint32_t>(body.size()), nullptr, kFlags))
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory,
                 "Couldn't send service(s) info from down to the up link");
}

// ---- node name ----

void CServMan::SetNodeName(const char* node, uint32_t role) {
    m_role = static_cast<int32_t>(role);
    m_node_name = Text(node);
    // Puts the new node name into the addresses of local services: with the node "new", "old.app"
    // becomes "new.app". An address that cannot be changed is logged and kept, and the loop goes
    // on.
    for (auto& [name, list] : m_local.Entries()) {
        for (auto& record : list.records) {
            char node_part[kAddressBuffer] = "", app[kAddressBuffer] = "";
            uint32_t node_length = sizeof node_part, app_length = sizeof app;
            ZvErrCode rc = m_router ? m_router->SplitAddress(record->address.c_str(), node_part,
                                                             &node_length, app, &app_length)
                                    : zverr::COMMON_OBJECT_NOT_INITED;
            // An address is never cut: one that would not fit stays as it is.
            if (rc == 0 && m_node_name.size() + 1 + std::strlen(app) >= kAddressBuffer)
                rc = zverr::ROUTE_INVALID_ADDRESS;
            // The limit counts the dot and the terminator: a name of 1000 characters takes an
            // application part of 23 (1024 in all), while 24 makes 1025 and is refused.
            if (rc != 0) {
                ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory,
                         "Couldn't rename node name in the local service address;service "
                         "'%s';addr '%s'",
                         name.c_str(), record->address.c_str());
                continue;
            }
            record->address = m_node_name + "." + app;
        }
    }
    // Without a node name, what other routers announced is forgotten; the local and static tables
    // stay.
    if (m_node_name.empty()) {
        m_direct.Clear();
        m_down.Clear();
    }
}

// ---- links ----

void CServMan::SetUpLink(IMsgConnection* connection, const char* peer) {
    m_uplink_peer = Text(peer);
    IMsgConnection* previous = m_uplink;
    // The new reference is taken before the old one is released, so setting the same connection
    // again cannot destroy it in between.
    m_uplink = Ref(connection);
    Unref(previous);
}

// Sends the chosen part of a table as one message. With `post_direct` it goes to the direct links
// and `on` is ignored; otherwise it goes to `on`, and a null `on` sends nothing. `owner` narrows
// the selection and supplies the LUID for both error formats.
void CServMan::SendTable(const CSvcsInfo& table, Selection selection, IMsgConnection* owner,
                         IMsgConnection* on, uint32_t type, bool post_direct,
                         const char* compose_error, const char* send_error) {
    CZvComposeBuffer block;
    if (const ZvErrCode rc = table.Compose(&block, selection, owner)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory, compose_error,
                 static_cast<long long>(owner ? owner->GetLUID() : 0));
        return;
    }
    // Nothing matched the selection. An empty message would be dropped by DoProcess on the other
    // side anyway.
    if (block.length == 0) return;
    ZvErrCode rc = zverr::COMMON_OBJECT_NOT_INITED;
    if (post_direct) {
        if (m_router)
            rc = m_router->Broadcast(type, block.data, static_cast<uint32_t>(block.length), kFlags,
                                     kDirectLinks);
    } else if (on != nullptr) {
        rc = on->SendLLMsg(type, block.data, static_cast<uint32_t>(block.length), nullptr, kFlags);
    } else {
        return;
    }
    if (rc != 0)
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory, send_error,
                 static_cast<long long>(owner ? owner->GetLUID() : 0));
}

void CServMan::OnLoginSucceededAfterUser(IMsgConnection* connection, bool local, bool opos_def,
                                         const char* peer) {
    // Local connections register their services one by one through Register, so there is no table
    // to exchange with them.
    if (local || connection == nullptr) return;
    // The default connection becomes the up link. It is recorded before anything is sent, so
    // requests can use it even if composing the block fails.
    if (connection->IsDefault()) {
        SetUpLink(connection, peer);
        CZvComposeBuffer block;
        // Both calls write to one block, so the router above learns of the services below and of
        // this router's own in a single message.
        ZvErrCode rc = m_down.Compose(&block, Selection::All);
        if (rc == 0) rc = m_local.Compose(&block, Selection::Type1);
        if (rc != 0) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory,
                     "Couldn't compose services info for send to the up link");
            return;
        }
        if (block.length == 0) return;
        rc = connection->SendLLMsg(kAddedUpType, block.data, static_cast<uint32_t>(block.length),
                                   nullptr, kFlags);
        if (rc != 0)
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory,
                     "Couldn't send services info to the up link");
        return;
    }
    if (opos_def) return;  // a down link announces its services itself
    // Sends this router's own services alone; those learned from below or from other direct links
    // are not passed sideways.
    SendTable(m_local, Selection::NotType0, nullptr, connection, kAddedDirectType, false,
              "Couldn't compose services info for send to the direct link",
              "Couldn't send services info to the direct link");
}

// Drops the records that the connection owns and reports them together in one notice. If nothing
// was collected, no notice is sent.
void CServMan::RemoveConnectionRecords(CSvcsInfo& table, IMsgConnection* connection) {
    std::string removed;
    table.RemoveConnection(connection, &removed);
    if (!removed.empty()) PostDirectServiceRemoved(removed);
}

void CServMan::OnClose(IMsgConnection* connection, uint32_t, uint32_t link_kind, const char*) {
    // Where other routers have to be told, the message is composed from the records of the closing
    // connection, so it is sent before those records are removed.
    switch (link_kind) {
        case kUpLink:
            // A previous up link closing late leaves the current one alone.
            if (m_uplink != nullptr && connection != m_uplink) return;
            // With the name cleared, AskUpLink and ProcessResolveRequest answer SERV_NO_SERVICE at
            // once instead of sending to a closed link.
            m_uplink_peer.clear();
            Unref(m_uplink);
            m_uplink = nullptr;
            return;
        case kDownLink:
            if (m_uplink != nullptr)
                SendTable(m_down, Selection::Owner, connection, m_uplink, kRemovedUpType, false,
                          "Couldn't compose services info by closed down connection;LUID 0x%I64X",
                          "Couldn't send service info by closed down connection to the up;LUID "
                          "0x%I64X");
            // Runs without an up link as well; just the message to the router above depends on
            // one.
            RemoveConnectionRecords(m_down, connection);
            return;
        case kDirectLink:
            // Services of a direct link were not passed on to other routers, so none of them has
            // to be told.
            RemoveConnectionRecords(m_direct, connection);
            return;
        case kLocalLink:
            // Done while the records are still in the table. The loop walks the live lists, so
            // Unpublish must not take entries out of them.
            for (auto& [name, list] : m_local.Entries())
                for (auto& record : list.records)
                    if (record->owner == connection) m_local.Unpublish(record.get(), true);
            if (m_uplink != nullptr)
                SendTable(m_local, Selection::OwnerType1, connection, m_uplink, kRemovedUpType,
                          false,
                          "Couldn't compose services info by closed local connection;LUID 0x%I64X",
                          "Couldn't send service info by closed local connection to the up;LUID "
                          "0x%I64X");
            // Goes out with or without an up link, as the direct links were told of these services
            // on their own.
            SendTable(m_local, Selection::OwnerNotType0, connection, nullptr, kRemovedDirectType,
                      true,
                      "Couldn't compose services info by closed local connection;LUID 0x%I64X",
                      "Couldn't send service info by closed local connection to the direct "
                      "connection(s);LUID 0x%I64X");
            // Comes last, because the steps above look for records by their owner and would find
            // none after it.
            RemoveConnectionRecords(m_local, connection);
            return;
        default:
            return;
    }
}

// ---- static services ----

namespace {

// Carries the table and the router through the enumeration's user pointer, as a plain function has
// no object of its own.
struct StaticLoad {
    CSvcsInfoStatic* table;
    IRouter* router;
};

// Adds one ini entry to the static table. It returns 0 for refused entries too, so a bad line is
// logged and not reported as a failure of the load.
int StaticEntry(const char*, const char* key, const char* value, void* user) {
    auto* load = static_cast<StaticLoad*>(user);
    if (value == nullptr || value[0] == '\0') {
        ZV_TRACE(ZvLogErrorEx, kCategory,
                 "Incorrect static service entry are ignored;service '%s';address '%s'", key,
                 Text(value));
        return 0;
    }
    // Without a router no address can be checked, so the entry is refused, not taken on trust.
    if (load->router == nullptr || load->router->CheckAddress(value, 1) != 0) {
        ZV_TRACE(ZvLogErrorEx, kCategory,
                 "Static service entry with incorrect address are ignored;service '%s';address "
                 "'%s'",
                 key, value);
        return 0;
    }
    // The null owner ties the record to no connection, and OnClose leaves this table alone, so
    // static services stay until the next load.
    if (load->table->AddAddress(key, value, nullptr, kTypeUpAndDirect) != 0)
        ZV_TRACE(ZvLogErrorEx, kCategory,
                 "Coldn't register static service entry;service '%s';address '%s'", key, value);
    return 0;
}

}  // namespace

ZvErrCode CServMan::LoadStaticServices() {
    // Cleared first so that loading again replaces the entries and drops those no longer in the
    // ini.
    m_static.Clear();
    StaticLoad load{&m_static, m_router};
    return ZvIniCustEnumKeys(ZV_INI_PROCESS, kStaticSection, &StaticEntry, &load);
}

// ---- the module ----

bool LoadServicesModule(module::CModule* host) {
    // The reference from `new` becomes the module's own: it is kept in Modules().services and
    // given back by UnloadServicesModule, or below when loading fails.
    auto* registry = new (std::nothrow) CServMan(host);
    if (registry == nullptr) return false;
    // The static table is filled before any handler is registered, so the first message already
    // finds it complete.
    if (const ZvErrCode rc = registry->LoadStaticServices()) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory, "Couldn't load static services");
        registry->Release();
        return false;
    }
    if (host->RegisterLLMsgTypes(kResolveType, kLastType, registry, false) != 0) {
        registry->Release();
        return false;
    }
    // This and the module pointer come after the last step that can fail, so the error paths above
    // have no link handler to take back.
    host->AddLinkNotifHandler(registry);
    host->Modules().services = registry;
    return true;
}

void UnloadServicesModule(module::CModule* host) {
    auto* registry = static_cast<CServMan*>(host->Modules().services);
    if (registry == nullptr) return;
    // Cleared before the handlers are removed, so code that looks the module up no longer finds a
    // registry on its way out.
    host->Modules().services = nullptr;
    host->RemoveFrameProcs(nullptr, registry);
    host->RemoveLinkNotifHandler(registry);
    // Released after the host has dropped its handlers, so these cannot reach a destroyed object.
    // Calls still queued hold references of their own, and the registry lives until the last has
    // gone.
    registry->Release();
}

}  // namespace NS_RouterServices
