/*
 * Keeps the router's network state and tells local programs when it changes. Notify and
 * PostRouterStateTo may be called from elsewhere: they wrap their arguments in a counted call
 * object and queue it. When it runs, Apply updates the counters, name or login flag, derives the
 * state again through ComputeState and broadcasts if something visible moved, while SendStateTo
 * answers one connection. Both build their frame with BuildStatusBlock from the current members,
 * which is why they belong on the one dedicated thread.
 */
#include "user/node_status.h"

#include <memory>
#include <new>

#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvsys/trace.h"

namespace NS_RouterUser {

namespace {

constexpr const char* kCat = "mquser";
constexpr uint32_t kRouterStatusType = 0x5002;
constexpr uint32_t kSelectLocal = 8;
constexpr uint32_t kRootNodeType = 2;
constexpr size_t kOperListSize = 2048;

}  // namespace

const char* NodeStateName(uint32_t state) {
    switch (state) {
        case stDisconnected:
            return "stDisconnected";
        case stReconnecting:
            return "stReconnecting";
        case stConnected:
            return "stConnected";
        case stLoginFailed:
            return "stLoginFailed";
        case stNoConnect:
            return "stNoConnect";
        default:
            return "stUnknown";
    }
}

// One queued notification. The name is copied into a string, so the caller's pointer need not
// outlive Notify. The status is a plain pointer, so the CNodeStatus must outlive the calls still
// queued.
class CNodeStatus::CNotif final
    : public module::CCounted<ICallInDedicatedThread, module::Counted::CNodeStatus_CNotif> {
  public:
    CNotif(CNodeStatus* status, uint32_t kind, uint32_t count, const char* name, uint32_t node_type,
           uint64_t luid, uint32_t login_id)
        : m_status(status),
          m_kind(kind),
          m_count(count),
          m_name(name ? name : ""),
          m_node_type(node_type),
          m_luid(luid),
          m_login_id(login_id) {}
    void Call() override {
        m_status->Apply(m_kind, m_count, m_name, m_node_type, m_luid, m_login_id);
    }

  private:
    CNodeStatus* m_status;
    uint32_t m_kind;
    uint32_t m_count;
    std::string m_name;
    uint32_t m_node_type;
    uint64_t m_luid;
    uint32_t m_login_id;
};

// A queued request to send the status to one connection. It holds a reference so the connection
// still exists when the call runs. The message is built at that point, so it carries the state of
// that moment rather than of the request.
class CNodeStatus::CMsgConnForPost final
    : public module::CCounted<ICallInDedicatedThread,
                              module::Counted::CNodeStatus_CMsgConnForPost> {
  public:
    CMsgConnForPost(CNodeStatus* status, IMsgConnection* connection)
        : m_status(status), m_connection(connection) {
        if (m_connection) m_connection->AddRef();
    }
    ~CMsgConnForPost() override {
        if (m_connection) m_connection->Release();
    }
    void Call() override { m_status->SendStateTo(m_connection); }

  private:
    CNodeStatus* m_status;
    IMsgConnection* m_connection;
};

CNodeStatus::CNodeStatus(IModuleServices* services, IRouter* router)
    : m_services(services), m_router(router) {}

void CNodeStatus::Notify(uint32_t kind, uint32_t count, const char* name, uint32_t node_type,
                         uint64_t luid, uint32_t login_id) {
    auto* call = new (std::nothrow) CNotif(this, kind, count, name, node_type, luid, login_id);
    // Without memory the notification is dropped silently.
    if (!call) return;
    if (m_services) m_services->CallInDedicatedThread(call);
    // Gives up the creator's reference; without m_services this frees the object unrun.
    call->Release();
}

void CNodeStatus::PostRouterStateTo(IMsgConnection* connection) {
    if (!connection) return;
    auto* call = new (std::nothrow) CMsgConnForPost(this, connection);
    if (!call) return;
    if (m_services) m_services->CallInDedicatedThread(call);
    call->Release();
}

// The order of the tests matters: a failed login hides everything else, and without a node name
// the rest is stDisconnected. With a name, no failed login, a non-root type and 3 configured
// links, 3 established give stConnected; 2 established give stReconnecting if m_connected is above
// 0, else stNoConnect. Zero configured links never count as fully established, except that the
// root needs no links at all.
uint32_t CNodeStatus::ComputeState() const {
    if (m_login_failed) return stLoginFailed;
    const uint32_t configured = m_router ? m_router->GetConfiguredLinkCount() : 0;
    if (m_node_type == kRootNodeType || (configured != 0 && configured == m_established))
        return m_node_name.empty() ? stDisconnected : stConnected;
    if (!m_node_name.empty()) return m_connected > 0 ? stReconnecting : stNoConnect;
    return stDisconnected;
}

void CNodeStatus::Apply(uint32_t kind, uint32_t count, const std::string& name, uint32_t node_type,
                        uint64_t luid, uint32_t login_id) {
    ZV_TRACE_OFF(ZvLogInfoEx, kCat,
                 "Received notification for change node status;nf_code %d;nf_count %u;nf_name "
                 "'%s';node_status 0x%X;node_name '%s'",
                 kind, count, name.c_str(), m_state, m_node_name.c_str());
    // The old values are kept to decide below whether anything needs to be broadcast, and for the
    // log line.
    const uint32_t old_state = m_state;
    const std::string old_name = m_node_name;
    const uint32_t old_established = m_established;
    switch (kind) {
        case kLinkConnected:
            // Links numbered up to the last reset's LUID belong to the time before it, so their
            // late notifications are ignored. After a reset with 40, a connect for 40 is dropped
            // and one for 41 is counted.
            if (luid <= m_luid_threshold) return;
            m_connected = count;
            break;
        case kLinkDisconnected:
            m_connected = count;
            break;
        case kLinkEstablished:
            if (luid <= m_luid_threshold) return;
            m_established = count;
            break;
        case kSetEstablishedCount:
            m_established = count;
            break;
        case kSetLoginFailed:
            m_login_failed = true;
            break;
        case kClearLoginFailed:
            m_login_failed = false;
            break;
        case kSetNodeName:
            m_node_name = name;
            // A zero login id means none was given and keeps the earlier one. An empty name also
            // clears the node type, so a former root does not go on skipping the link count test.
            if (login_id != 0) m_login_id = login_id;
            m_node_type = name.empty() ? 0 : node_type;
            break;
        case kResetLinkCounts:
            // Raises the threshold and zeroes both counts together; the name and the login flag
            // stay as they are.
            m_luid_threshold = luid;
            m_connected = 0;
            m_established = 0;
            break;
        default:
            ZV_TRACE(ZvLogErrorEx, kCat, "Error in %s (%d)", __FILE__, __LINE__);
            return;
    }
    m_state = ComputeState();
    // Only a new state or a new established count is announced. A connected count going from 1 to
    // 2 within stReconnecting is stored but sends nothing.
    if (m_state == old_state && m_established == old_established) return;
    ZV_TRACE(ZvLogInfoEx, kCat,
             "Node status changed;old_status %s(0x%X);old_name '%s';node_status %s(0x%X);"
             "node_name '%s';est_cnt %u",
             NodeStateName(old_state), old_state, old_name.c_str(), NodeStateName(m_state), m_state,
             m_node_name.c_str(), m_established);
    std::string block;
    // The new state is already stored, so a failure from here on is not undone; this change is
    // simply not broadcast.
    if (!BuildStatusBlock(&block) || !m_router) return;
    if (const ZvErrCode rc = m_router->Broadcast(
            kRouterStatusType, block.data(), static_cast<uint32_t>(block.size()), 0, kSelectLocal))
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't post new router status to all local connection(s)");
}

// Reads the members without a lock. The block is usable only when true is returned, as a late
// failure can leave it resized but not filled.
bool CNodeStatus::BuildStatusBlock(std::string* block) {
    CZvMsgPtr msg;
    ZvErrCode rc = ZvMsgCreateMessage(msg.Put());
    if (rc == 0) rc = ZvMsgSetCategory(msg, "Zv_System");
    if (rc == 0) rc = ZvMsgSetType(msg, 1);
    if (rc == 0) rc = ZvMsgSetFieldUINT32(msg, "Zv_RouterState", m_state);
    if (rc == 0) rc = ZvMsgSetFieldStr(msg, "Zv_RouterName", m_node_name.c_str());
    if (rc == 0) rc = ZvMsgSetFieldUINT32(msg, "Zv_LoginId", m_login_id);
    if (rc == 0) {
        char opers[kOperListSize] = "";
        // The operator list is best effort: on failure it is sent empty instead of holding back
        // the status. The last byte is then forced to zero, so the text ends even if the buffer
        // was filled completely.
        if (m_router && m_router->GetOperList(opers, sizeof opers) != 0) opers[0] = '\0';
        opers[sizeof opers - 1] = '\0';
        rc = ZvMsgSetFieldStr(msg, "Zv_ListAdmins", opers);
    }
    // Node "n1" sends as "n1.router"; with no name yet the sender is ".router".
    if (rc == 0) rc = ZvMsgSetAddrFrom(msg, (m_node_name + ".router").c_str());
    if (rc != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't create zvmsg for post router status to local connection(s)");
        return false;
    }
    uint64_t size = 0;
    if (const ZvErrCode rc2 = ZvMsgGetMessageBlockSize(msg, &size)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc2, kCat,
                 "Couldn't get message block size for post router status to local connection(s)");
        return false;
    }
    // A failed resize throws, while callers expect a bool, so the exception is turned into a
    // logged failure here.
    try {
        block->resize(size);
    } catch (const std::bad_alloc&) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_NO_MEMORY, kCat,
                 "Couldn't allocate message block for post router status to local "
                 "connection(s)");
        return false;
    }
    if (const ZvErrCode rc3 = ZvMsgSaveMessageToBlock(msg, block->data(), size)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc3, kCat,
                 "Couldn't create zvmsg for post router status to local connection(s)");
        return false;
    }
    return true;
}

void CNodeStatus::SendStateTo(IMsgConnection* connection) {
    if (!connection) return;
    std::string block;
    // BuildStatusBlock has already logged the exact cause, so a general code is enough for the
    // second line, which adds which connection missed the status.
    ZvErrCode rc = BuildStatusBlock(&block) ? 0 : zverr::COMMON_INTERNAL_ERROR;
    if (rc == 0)
        rc = connection->SendLLMsg(kRouterStatusType, block.data(),
                                   static_cast<uint32_t>(block.size()), nullptr, 0);
    if (rc != 0) {
        // Starts as an empty string, so the log line has valid text even if the host cannot be
        // read.
        char host[256] = "";
        connection->GetHost(host, sizeof host);
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't post router state to the new local connection;msg_conn 0x%X;LUID "
                 "0x%I64X;outgoing %d;host '%s';port %u",
                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(connection)),
                 connection->GetLUID(), connection->IsOutgoing() ? 1 : 0, host,
                 connection->GetPort());
    }
}

}  // namespace NS_RouterUser
