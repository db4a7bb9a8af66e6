/*
 * Routes message frames between the programs attached to this router and its neighbour routers,
 * and keeps the tables that decide where an address leads. Logins enter through OnLoginSucceeded,
 * which registers programs and hands remote links on; OnClose takes entries out again. Frames
 * enter through ProcessStackMsg or the Post methods, and FindRoute turns "node.app" into a
 * connection. The tables share m_lock, and methods ending in Locked expect it to be held. Tables
 * own a reference per entry, dropped through GracePeriods so that a reader still holding a bare
 * pointer is not cut off.
 */
#include "route/route.h"

#include <strings.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "module/module.h"
#include "module/module_interfaces.h"
#include "route/route_calls.h"
#include "zvsys/ini.h"
#include "zvsys/log_capture.h"
#include "zvsys/mq_transport.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvsys/trace.h"

namespace RouterRoute {

namespace {
constexpr const char* kTransitSection = "ZvMQRouter:transit";
// Bit 0 of a frame's flags: the body carries addresses. GetMsgAddresses and ProcessStackMsg leave
// a frame without it alone.
constexpr uint32_t kFlagRouted = 1u;
// Bit 1: the body is a message block with from and to fields. A routed frame without it starts
// with a length-prefixed destination text, as GetMsgAddresses reads it.
constexpr uint32_t kFlagBlock = 2u;

// System types only routers speak among themselves or to their programs: a
// program's routed frame of one of these is refused, since its receiver
// would take it for the router's own word (router status, acknowledgements,
// failed sends, replies handed over, route and service maintenance...).
struct TypeRange {
    // Both ends are inclusive.
    uint32_t first, last;
};
// Types in the gaps pass: 0x4004 falls between the second and third range, so a program may route
// it, while 0x4003 and 0x4005 are refused. A new router-to-router type outside these ranges must
// be added here, or programs can route frames of it.
constexpr TypeRange kRouterOnlyTypes[] = {
    {0x0000, 0x3FFF},    // link handshake, route maintenance, sends between routers
    {0x4000, 0x4003},    // plain post, log-in, log-out, confirmed post: to the router only
    {0x4005, 0x4FFF},    // replies, handed-over sends, failed sends, service requests
    {0x5000, 0x5FFF},    // the router's answers and status
    {0x6000, 0x6FFF},    // service registry between routers
    {0x7000, 0x7FFF},    // trace route hops
    {0x8000, 0x8FFF},    // guaranteed delivery
    {0x10000, 0x11FFF},  // time synchronisation, replica bridge
    {0x12000, 0x12001},  // replica deliveries
};

// A linear scan that stops at the first range holding the type; the ranges need no particular
// order.
bool IsRouterOnlyType(uint32_t type) {
    for (const TypeRange& r : kRouterOnlyTypes)
        if (type >= r.first && type <= r.last) return true;
    return false;
}

// A message block whose Zv_From is `address`: `block` unchanged when it
// already says so, else rebuilt into `rebuilt`.
ZvErrCode StampSender(const char* address, const void** block, uint32_t* size,
                      std::string* rebuilt) {
    // The sender is read straight from the block first, so the common case of a correct sender
    // costs no parsing and no copy.
    const char* from = nullptr;
    if (const ZvErrCode rc = ZvMsgGetStandartFieldsFromBlock(*block, *size, nullptr, nullptr,
                                                             nullptr, &from, nullptr, nullptr,
                                                             nullptr, nullptr))
        return rc;
    const auto* begin = static_cast<const char*>(*block);
    // The pointer must lie inside the block before it is read, and strnlen is bounded by the bytes
    // left from there to the block's end. Comparing lengths first means a longer sender that
    // merely begins with the address does not match.
    if (from != nullptr && from >= begin && from < begin + *size &&
        ::strnlen(from, static_cast<size_t>(begin + *size - from)) == std::strlen(address) &&
        std::strcmp(from, address) == 0)
        return 0;
    // The sender is missing or different: the block is parsed into a message, given the new sender
    // and saved again. From here rc carries the first failure past the remaining steps, so that
    // the message is freed on one path whatever happened.
    ZvMsg* msg = nullptr;
    uint64_t consumed = 0;
    if (const ZvErrCode rc = ZvMsgCreateMessageFromBlock(*block, *size, &msg, &consumed)) return rc;
    ZvErrCode rc = ZvMsgSetAddrFrom(msg, address);
    uint64_t length = 0;
    if (rc == 0) rc = ZvMsgGetMessageBlockSize(msg, &length);
    // The caller's size is 32 bits wide, so a longer rebuilt block is refused instead of having
    // its length cut by the cast below.
    if (rc == 0 && length > 0xFFFFFFFFu) rc = zverr::COMMON_BUFFER_TOO_LARGE;
    if (rc == 0) {
        // Allocation failure becomes an error code here, because an exception leaving this
        // function would skip ZvMsgFreeMessage.
        try {
            rebuilt->assign(length, '\0');
        } catch (const std::bad_alloc&) {
            rc = zverr::COMMON_NO_MEMORY;
        }
    }
    if (rc == 0) rc = ZvMsgSaveMessageToBlock(msg, rebuilt->data(), length);
    ZvMsgFreeMessage(msg);
    // On failure the caller's block and size stay as they were. On success the block points into
    // `rebuilt`, which must therefore outlive each use of it.
    if (rc != 0) return rc;
    *block = rebuilt->data();
    *size = static_cast<uint32_t>(length);
    return 0;
}

// An application name a program may take: not empty, no control bytes, none
// of the characters addresses and service tables give a meaning to ('.'
// parts, '*' any, '$' the "$(SELF)" prefix), and not the router's own name
// in any case.
bool IsProgramName(std::string_view name) {
    // The length limit leaves room for the terminator in a buffer of kAddrTextSize bytes.
    // OnLoginSucceeded relies on it too: it measures a name no further than that size, so an
    // overlong one arrives here with exactly that length and is refused.
    if (name.empty() || name.size() >= kAddrTextSize) return false;
    for (const char c : name) {
        // The cast matters where char is signed: bytes of 0x80 and above would otherwise be
        // negative, count as below 0x20, and rule out UTF-8 names.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '.' || c == '*' || c == '$') return false;
    }
    // The comparison ignores case although FindRoute matches "router" exactly, so "Router" cannot
    // be taken as a look-alike name.
    return !(name.size() == 6 && ::strncasecmp(name.data(), "router", 6) == 0);
}

// Bits 16 to 23 of the flags are a mask of link kinds the frame must not leave by. Flags of
// 0x00050003 give 0x05, which FindRoute tests against the kind of the link it found.
uint8_t ExcludedKinds(uint32_t flags) {
    return static_cast<uint8_t>((flags >> 16) & 0xFF);
}

// A text the routing module can hold: shorter than 1024 bytes.
bool Fits(const char* text) {
    // strnlen stops at the limit, so a very long text is not walked to its end.
    return ::strnlen(text, kAddrTextSize) < kAddrTextSize;
}

// Collects the values for Login; two keys with the same value give two entries and so two links.
struct DirectKeys {
    std::vector<std::string> hosts;
};

// Keys "direct" and "direct.<anything>" of routeinfo with a value: one
// outgoing link each.
int CollectDirect(const char*, const char* key, const char* value, void* user) {
    if (key == nullptr || value == nullptr || value[0] == '\0') return 0;
    // Only the part before the first dot is compared, so "direct" and "Direct.2" both give n = 6
    // and match, while "directory" gives 9 and does not.
    const char* dot = std::strchr(key, '.');
    const size_t n = dot != nullptr ? size_t(dot - key) : std::strlen(key);
    if (n == 6 && ::strncasecmp(key, "direct", 6) == 0)
        static_cast<DirectKeys*>(user)->hosts.emplace_back(value);
    return 0;
}

// Bridges the C-style enumeration callback to the rules object passed as `user`; the constructor
// uses it to fill m_transit.
int TransitKey(const char* section, const char* key, const char* value, void* user) {
    if (user == nullptr) return static_cast<int>(zverr::COMMON_CANCEL_ENUM);
    return static_cast<CTransitRules*>(user)->OnKey(section, key, value);
}

// Reads a frame's header out of its buffer; false when the buffer is
// shorter than the header or its body size.
bool FrameHeader(IBytesWLen* frame, LLMsgHeader& header, const void** body) {
    // This test must come before the subtraction below, which would otherwise wrap around for a
    // buffer shorter than the header.
    if (frame == nullptr || frame->GetLength() < sizeof header) return false;
    const auto* data = static_cast<const uint8_t*>(frame->GetConstData());
    // The header is copied out instead of being read in place, so the buffer needs no particular
    // alignment.
    std::memcpy(&header, data, sizeof header);
    // The buffer may be longer than header and body together; just a body that runs past its end
    // is refused. On success `body` points into the frame's buffer and lives no longer than the
    // frame.
    if (header.size > frame->GetLength() - sizeof header) return false;
    *body = data + sizeof header;
    return true;
}

// Holds the lock shared until the end of the scope, early returns included. Code under it must not
// change the tables, nor call a method that takes the lock itself; the Locked variants exist for
// that.
struct SharedGuard {
    explicit SharedGuard(RouterLock& l) : lock(l) { lock.AcquireShared(); }
    ~SharedGuard() { lock.ReleaseShared(); }
    RouterLock& lock;
};
// The writing counterpart of SharedGuard, for each change to the tables, the node name or the
// counters made under m_lock.
struct ExclusiveGuard {
    explicit ExclusiveGuard(RouterLock& l) : lock(l) { lock.AcquireExclusive(); }
    ~ExclusiveGuard() { lock.ReleaseExclusive(); }
    RouterLock& lock;
};
}  // namespace

// A key base of zero selects the process-wide base. Settings are read before the link handler is
// added, so node type and operator list are in place when the first notification comes. Null
// services are accepted, and a failed read of the transit rules or a failed registration of
// statistics is logged without stopping construction.
ZvMQ_Router::ZvMQ_Router(IModuleServices* services, uint64_t key_base)
    : m_services(services), m_keys(key_base != 0 ? key_base : ConnKeyTable::ProcessBase()) {
    ReadSettings();
    if (m_services != nullptr) m_services->AddLinkNotifHandler(this);
    if (const ZvErrCode rc =
            ZvIniCustEnumKeys(ZV_INI_PROCESS, kTransitSection, &TransitKey, &m_transit)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, "route",
                 "ZvMQ_Router::ZvMQ_Router, ZvIniEnumKeys failed; section %s", kTransitSection);
    }
    RegisterStatistics();
}

void ZvMQ_Router::ReadSettings() {
    char text[kAddrTextSize] = "";
    ZvIniCustGetStr(ZV_INI_PROCESS, text, sizeof text, "routeinfo", "type", "");
    // The type is compared without regard to case, and a value other than these two leaves the
    // member's initial node type.
    if (::strcasecmp(text, "server") == 0)
        m_node_type = kNodeServer;
    else if (::strcasecmp(text, "root") == 0)
        m_node_type = kNodeRoot;
    // Capability bit 2 stands for remote links, so a client does not gain it here.
    // IsRemoteLinkAllowed also needs the same bit in m_state, which Login sets and Logout clears.
    if (m_node_type != kNodeClient) m_capabilities |= 2;
    // The operator list is what `oper` says on every router: nobody unless
    // written there ("*" opens it to every node).
    text[0] = '\0';
    ZvIniCustGetStr(ZV_INI_PROCESS, text, sizeof text, "ROUTEINFO", "oper", "");
    // The Locked variant is called without the lock, since this runs from the constructor before
    // the router is made known to the services.
    SetOperListLocked(text);
}

// Statistics are optional: without a statistics service, or when registration fails, the router
// works on with m_stat_module null, and Shutdown then has nothing to unregister.
void ZvMQ_Router::RegisterStatistics() {
    IStat* stat = m_services != nullptr ? m_services->GetStat() : nullptr;
    if (stat == nullptr) return;
    if (const ZvErrCode rc = stat->RegisterModule(this, "Route@Router", &m_stat_module)) {
        m_stat_module = nullptr;
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, "route",
                 "ZvMQ_Router::ZvMQ_Router, IStat::RegisterModule failed;");
        return;
    }
    // The order is the index into m_counters: 0 for programs, 1 for incoming and 2 for outgoing
    // remote links. OnClose picks its counter by the same numbers.
    static const char* const kNames[3] = {"Count of incoming local connections",
                                          "Count of incoming remote connections",
                                          "Count of outgoing remote connections"};
    for (int i = 0; i < 3; ++i) {
        // The counter's address is handed over, not its value, so the router must unregister the
        // module before it is destroyed. One failed announcement does not keep the others from
        // being made.
        if (const ZvErrCode rc = stat->AnnounceStatisticForUserData(
                m_stat_module, kNames[i], zvmqstat::UINT32, &m_counters[i], sizeof m_counters[i], 0,
                nullptr)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, "route",
                     "ZvMQ_Router::ZvMQ_Router, IStat::AnnounceStatisticData failed; statistic %s",
                     kNames[i]);
        }
    }
}

// Withdraws the router from the services that point to it. UnloadRouterModule calls it and the
// destructor calls it again, so the flag makes the second call do nothing.
void ZvMQ_Router::Shutdown() {
    if (m_shut_down) return;
    m_shut_down = true;
    IStat* stat = m_services != nullptr ? m_services->GetStat() : nullptr;
    if (stat != nullptr && m_stat_module != nullptr) stat->UnregisterModule(m_stat_module);
    m_stat_module = nullptr;
    if (m_services != nullptr) m_services->RemoveLinkNotifHandler(this);
}

int32_t ZvMQ_Router::Release() {
    // The decrement both releases and acquires, so the thread that deletes sees the writes other
    // threads made before giving up their references. The value before decides: 1 means this was
    // the last reference. The count left over is returned.
    const int32_t before = m_rc.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1) delete this;
    return before - 1;
}

ZvMQ_Router::~ZvMQ_Router() {
    // Comes before the tables are emptied, so that no link notification is delivered to a router
    // half taken apart.
    Shutdown();
    // Each table entry owns one reference, and the uplink pointer owns another besides its entry
    // in m_links; each is given back once. A change in who takes a reference must be matched here,
    // in Unregister and in OnClose.
    for (auto& [name, entry] : m_links) entry.connection->Release();
    for (auto& [name, entry] : m_local_apps) entry.connection->Release();
    for (auto& [name, waiting] : m_waiting_apps) {
        waiting.connection->Release();
        if (waiting.completion != nullptr) waiting.completion->Release();
    }
    for (auto& [name, c] : m_dyn_routes) c->Release();
    for (auto& [name, c] : m_direct_routes) c->Release();
    if (m_uplink != nullptr) m_uplink->Release();
}

// ---- the table ----

bool ZvMQ_Router::IsOwnNodeLocked(std::string_view node) const {
    // An empty node part means "this router", so ".app" reaches a local program even while the
    // router is logged out and has no name.
    return node.empty() || node == m_node;
}

// Derives the kind from the tables: a link outside the tree is a direct link, a tree link is up or
// down by who opened it, and a named program is local.
uint32_t ZvMQ_Router::LinkKindLocked(IMsgConnection* connection) const {
    if (auto it = m_link_names.find(connection); it != m_link_names.end()) {
        // The result of find is used unchecked, which holds while m_links and m_link_names are
        // changed together under one exclusive lock.
        const LinkEntry& entry = m_links.find(it->second)->second;
        if (!entry.tree) return kDirectlink;
        return connection->IsOutgoing() ? kUplink : kDownlink;
    }
    if (m_local_names.count(connection) != 0) return kLocallink;
    return kUndefinedLink;
}

// Enters a neighbour router under its node name. Returns false, with no reference taken, when the
// node is already linked or the connection already has a name as link or program. One connection
// thus has one identity and one key.
bool ZvMQ_Router::RegisterLink(const char* node, IMsgConnection* connection, bool tree) {
    if (node == nullptr || connection == nullptr || !Fits(node)) return false;
    ExclusiveGuard guard(m_lock);
    if (m_links.count(node) != 0 || m_link_names.count(connection) != 0 ||
        m_local_names.count(connection) != 0)
        return false;
    connection->AddRef();
    m_links.emplace(node, LinkEntry{connection, tree, false});
    m_link_names.emplace(connection, node);
    m_keys.Assign(connection);
    // The first outgoing tree link becomes the uplink, where FindRoute sends nodes it knows
    // nothing about. A later one is still entered as a link but does not replace it. The uplink
    // pointer takes its own reference, since it is cleared separately from the table entry.
    if (tree && connection->IsOutgoing() && m_uplink == nullptr) {
        connection->AddRef();
        m_uplink = connection;
        m_uplink_node = node;
    }
    return true;
}

bool ZvMQ_Router::RegisterLocalApp(const char* application, IMsgConnection* connection) {
    if (application == nullptr || connection == nullptr || !Fits(application)) return false;
    ExclusiveGuard guard(m_lock);
    return RegisterLocalAppLocked(application, connection);
}

// Fails without side effects when the name is held or the connection is already named. Needs the
// exclusive lock. OnClose calls it directly so that freeing a name and giving it to the waiting
// program happen under one lock.
bool ZvMQ_Router::RegisterLocalAppLocked(std::string_view application,
                                         IMsgConnection* connection) {
    if (m_local_apps.find(application) != m_local_apps.end() ||
        m_local_names.count(connection) != 0 || m_link_names.count(connection) != 0)
        return false;
    connection->AddRef();
    m_local_apps.emplace(application, LinkEntry{connection, false, false});
    m_local_names.emplace(connection, application);
    m_keys.Assign(connection);
    return true;
}

// Tries to give the name to the connection. If the current holder's peer is gone but its close has
// not been handled yet, the newcomer is parked in m_waiting_apps until OnClose passes the name on.
// Example: A holds "calc" and its peer is gone; B gets kWaiting, and C, coming next, gets kRefused
// because one waiter per name is kept.
ZvMQ_Router::LocalName ZvMQ_Router::TakeLocalName(const char* application,
                                                  IMsgConnection* connection) {
    // Two rounds: a name freed between the registration and the look at its
    // holder is tried once more.
    for (int round = 0; round < 2; ++round) {
        if (RegisterLocalApp(application, connection)) return LocalName::kTaken;
        IMsgConnection* holder = nullptr;
        {
            SharedGuard guard(m_lock);
            // The registration also fails when the connection itself already has a name; waiting
            // would not help then, so it is refused at once.
            if (m_local_names.count(connection) != 0 || m_link_names.count(connection) != 0)
                return LocalName::kRefused;
            const auto it = m_local_apps.find(std::string_view(application));
            if (it == m_local_apps.end()) continue;
            holder = it->second.connection;
            // The holder is used after the lock is dropped, and its close may run meanwhile; this
            // reference keeps it alive until the Release below.
            holder->AddRef();
        }
        // Outside the lock: the question goes down to the link's own locks.
        const bool gone = holder->IsPeerGone();
        LocalName result = LocalName::kRefused;
        bool again = false;
        if (gone) {
            ExclusiveGuard guard(m_lock);
            const auto it = m_local_apps.find(std::string_view(application));
            // The lock was free during the question, so the holder is looked up again. Parking a
            // program behind a holder that has already closed would leave it waiting for an
            // OnClose that has already run.
            if (it == m_local_apps.end() || it->second.connection != holder) {
                again = true;  // the holder's close came meanwhile
            } else if (m_waiting_apps.count(std::string_view(application)) == 0) {
                // The waiting entry owns this reference. TakeWaitingLocked and DropWaitingLocked
                // pass it on to their caller, who must release it.
                connection->AddRef();
                m_waiting_apps.emplace(application, WaitingApp{connection, nullptr});
                result = LocalName::kWaiting;
            }
        }
        holder->Release();
        if (!again) return result;
    }
    return LocalName::kRefused;
}

// Removes the waiter of a name and hands over its references to connection and completion; both
// are null when nobody waits.
WaitingApp ZvMQ_Router::TakeWaitingLocked(std::string_view name) {
    const auto it = m_waiting_apps.find(name);
    if (it == m_waiting_apps.end()) return {};
    const WaitingApp waiting = it->second;
    m_waiting_apps.erase(it);
    return waiting;
}

// The search by connection serves a program that goes away while still waiting. The table is keyed
// by name, so it is walked; a connection found there is removed at its first entry.
WaitingApp ZvMQ_Router::DropWaitingLocked(IMsgConnection* connection) {
    for (auto it = m_waiting_apps.begin(); it != m_waiting_apps.end(); ++it) {
        if (it->second.connection == connection) {
            const WaitingApp waiting = it->second;
            m_waiting_apps.erase(it);
            return waiting;
        }
    }
    return {};
}

// Parks the completion of a login whose program is still waiting for its name. OnClose calls it
// once the name is taken, and releases it uncalled when the program closes first. False means no
// reference was taken: the connection is not waiting, or a completion is already held for it.
bool ZvMQ_Router::HoldLoginCompletion(IMsgConnection* connection, ICall* completion) {
    if (connection == nullptr || completion == nullptr) return false;
    ExclusiveGuard guard(m_lock);
    for (auto& [name, waiting] : m_waiting_apps) {
        if (waiting.connection != connection) continue;
        if (waiting.completion != nullptr) return false;
        completion->AddRef();
        waiting.completion = completion;
        return true;
    }
    return false;
}

namespace {
// Shared by both route tables. The first route for a node stays: a second is refused, not
// replaced, and takes no reference.
bool AddRoute(RouterLock& lock, RouteMap& routes, const char* node, IMsgConnection* connection) {
    if (node == nullptr || connection == nullptr || !Fits(node)) return false;
    ExclusiveGuard guard(lock);
    if (routes.count(node) != 0) return false;
    connection->AddRef();
    routes.emplace(node, connection);
    return true;
}
}  // namespace

bool ZvMQ_Router::AddDynRoute(const char* node, IMsgConnection* connection) {
    return AddRoute(m_lock, m_dyn_routes, node, connection);
}

bool ZvMQ_Router::AddDirectRoute(const char* node, IMsgConnection* connection) {
    return AddRoute(m_lock, m_direct_routes, node, connection);
}

// Takes a connection out of each table at once. It appears in `released` once per reference it
// loses: an uplink with one dynamic route is listed three times, for its link entry, the route and
// the uplink pointer.
void ZvMQ_Router::Unregister(IMsgConnection* connection) {
    std::vector<IMsgConnection*> released;
    ICall* dropped_completion = nullptr;  // of a login that will never complete
    {
        ExclusiveGuard guard(m_lock);
        if (auto it = m_link_names.find(connection); it != m_link_names.end()) {
            m_links.erase(it->second);
            m_link_names.erase(it);
            m_keys.Clear(connection);
            released.push_back(connection);
        }
        if (auto it = m_local_names.find(connection); it != m_local_names.end()) {
            m_local_apps.erase(it->second);
            m_local_names.erase(it);
            m_keys.Clear(connection);
            released.push_back(connection);
            if (m_counters[0] > 0) --m_counters[0];
        }
        const WaitingApp dropped = DropWaitingLocked(connection);
        if (dropped.connection != nullptr) released.push_back(dropped.connection);
        dropped_completion = dropped.completion;
        for (RouteMap* routes : {&m_dyn_routes, &m_direct_routes}) {
            for (auto it = routes->begin(); it != routes->end();) {
                if (it->second == connection) {
                    released.push_back(connection);
                    // erase returns the next entry, so the iterator moves on by itself in this
                    // branch and by increment in the other.
                    it = routes->erase(it);
                } else {
                    ++it;
                }
            }
        }
        if (m_uplink == connection) {
            released.push_back(m_uplink);
            m_uplink = nullptr;
            // Name and pointer are cleared together, because FindRoute tests the name and then
            // uses the pointer.
            m_uplink_node.clear();
        }
    }
    // Released after the lock is dropped, as the last Release may run the call's own cleanup code.
    // The login is not completed.
    if (dropped_completion != nullptr) dropped_completion->Release();
    ReleaseWhenUnread(released);
}

// Gives back a table's reference once no reader can still hold the bare pointer. FindRoute hands
// out pointers without a reference, so an immediate Release could destroy a connection between a
// reader's lookup and its use. The lambda captures nothing, as Defer takes the pointer as a
// separate argument.
void ReleaseWhenUnread(IMsgConnection* connection) {
    GracePeriods::Defer([](void* c) { static_cast<IMsgConnection*>(c)->Release(); }, connection);
}

void ReleaseWhenUnread(std::vector<IMsgConnection*>& connections) {
    if (connections.empty()) return;
    // A single connection needs no list on the heap.
    if (connections.size() == 1) {
        ReleaseWhenUnread(connections.front());
        connections.clear();
        return;
    }
    // Several references share one deferred call. The list moves to the heap because it must
    // outlive the caller's vector, and the call deletes it after the releases. The caller's vector
    // is empty on return in each case.
    auto* batch = new std::vector<IMsgConnection*>(std::move(connections));
    connections.clear();
    GracePeriods::Defer(
        [](void* p) {
            auto* all = static_cast<std::vector<IMsgConnection*>*>(p);
            for (IMsgConnection* c : *all) c->Release();
            delete all;
        },
        batch);
}

// ---- resolution ----

ZvErrCode ZvMQ_Router::GetRoute(const char* address, IMsgConnection** connection,
                                uint32_t* link_kind, uint8_t excluded) {
    // The section must span both the lookup and the AddRef: it keeps the table's reference from
    // being dropped in between. The caller owns the reference returned and must release it.
    GracePeriods::Section section;
    const ZvErrCode rc = FindRoute(address, connection, link_kind, excluded);
    if (rc == 0) (*connection)->AddRef();
    return rc;
}

// Picks the link for an address without taking a reference, so a caller must stay inside a
// GracePeriods::Section while it uses the pointer, or take a reference as GetRoute does. Outputs
// are reset first, so a failure leaves null and kUndefinedLink.
ZvErrCode ZvMQ_Router::FindRoute(const char* address, IMsgConnection** connection,
                                 uint32_t* link_kind, uint8_t excluded) {
    if (link_kind != nullptr) *link_kind = kUndefinedLink;
    if (connection != nullptr) *connection = nullptr;
    if (address == nullptr || connection == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (!Fits(address)) {
        ZV_TRACE(ZvLogErrorEx, "route", "ZvMQ_Router::GetRoute; address of %u bytes or more",
                 static_cast<unsigned>(kAddrTextSize));
        return zverr::ROUTE_INVALID_ADDRESS;
    }
    const std::string_view text(address);
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos) {
        ZV_TRACE(ZvLogErrorEx, "route", "ZvMQ_Router::GetRoute; invalid address, no dot at '%s'",
                 address);
        return zverr::ROUTE_INVALID_ADDRESS;
    }
    // The split is at the first dot, so anything after it, further dots included, is the
    // application part.
    const std::string_view node = text.substr(0, dot);
    const std::string_view app = text.substr(dot + 1);

    SharedGuard guard(m_lock);
    IMsgConnection* found = nullptr;
    uint32_t kind = kUndefinedLink;
    // The order sets the priority: own node, the uplink's node by name, direct routes, dynamic
    // routes, and last the uplink as default. With uplink "top" and a direct route to "n2",
    // "n2.app" goes direct and an unknown "n9.app" goes to "top". An unknown program on the own
    // node fails here and is not sent up.
    if (IsOwnNodeLocked(node)) {
        if (app == "router") return zverr::ROUTE_ME_ITSELF;
        if (auto it = m_local_apps.find(app); it != m_local_apps.end())
            found = it->second.connection, kind = kLocallink;
    } else if (!m_uplink_node.empty() && node == m_uplink_node) {
        found = m_uplink, kind = kUplink;
    } else if (auto d = m_direct_routes.find(node); d != m_direct_routes.end()) {
        found = d->second, kind = kDirectlink;
    } else if (auto r = m_dyn_routes.find(node); r != m_dyn_routes.end()) {
        found = r->second, kind = kDownlink;
    } else if (!m_uplink_node.empty()) {
        found = m_uplink, kind = kUplink;
    }
    if (found == nullptr) {
        ZV_TRACE(ZvLogErrorEx, "route", "GetRoute failed for '%s'", address);
        return zverr::ROUTE_NO_ROUTE;
    }
    // An excluded link ends the search; no other link is tried. The result is the same as for an
    // unknown node, so a posted frame may still go to the hole application.
    if ((kind & excluded) != 0) {
        ZV_TRACE(ZvLogErrorEx, "route", "GetRoute disabled for '%s'; link type '%s'", address,
                 LinkKindText(kind));
        return zverr::ROUTE_NO_ROUTE;
    }
    *connection = found;
    if (link_kind != nullptr) *link_kind = kind;
    ZV_TRACE_OFF(ZvLogInfoEx, "route", "GetRoute succeeded, send via '%s'", [&] {
        // The buffer belongs to the thread, so the text stays valid after the lambda returns.
        // ConnAddressLocked is used because the lock is already held here.
        static thread_local char via[kAddrTextSize];
        if (ConnAddressLocked(found, via, sizeof via, kUndefinedLink) != 0) via[0] = '\0';
        return via;
    }());
    return 0;
}

ZvErrCode ZvMQ_Router::GetConnAddress(IMsgConnection* connection, char* buffer, size_t size,
                                      uint32_t kind_hint) {
    SharedGuard guard(m_lock);
    return ConnAddressLocked(connection, buffer, size, kind_hint);
}

// Builds a connection's address. On node "n1" the program "calc" gives "n1.calc", and a link to
// router "n2" gives "n2.router". The hint kLocallink makes the program name win if a connection
// has both; a connection with no name is an error.
ZvErrCode ZvMQ_Router::ConnAddressLocked(IMsgConnection* connection, char* buffer, size_t size,
                                         uint32_t kind_hint) const {
    const std::string* name = nullptr;
    bool local = false;
    auto link = m_link_names.find(connection);
    auto app = m_local_names.find(connection);
    if (kind_hint == kLocallink && app != m_local_names.end()) {
        name = &app->second, local = true;
    } else if (link != m_link_names.end()) {
        name = &link->second;
    } else if (app != m_local_names.end()) {
        name = &app->second, local = true;
    }
    if (name == nullptr) return zverr::ROUTE_INVALID_ADDRESS;
    // Room for two names of nearly full size plus the dot, so the pieces are joined first and the
    // length is checked afterwards.
    char text[2 * kAddrTextSize + 8];
    const std::string_view node = local ? std::string_view(m_node) : std::string_view(*name);
    const std::string_view tail = local ? std::string_view(*name) : std::string_view("router");
    std::memcpy(text, node.data(), node.size());
    text[node.size()] = '.';
    std::memcpy(text + node.size() + 1, tail.data(), tail.size());
    const size_t length = node.size() + 1 + tail.size();
    if (length >= kAddrTextSize) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_BUFFER_TOO_SMALL, "route",
                 "couldn't hold addr %s with buf %d", name->c_str(), int(kAddrTextSize));
        return zverr::ROUTE_INVALID_ADDRESS;
    }
    return CopyCut(std::string_view(text, length), buffer, size);
}

// Returns 0 even for a connection the tables do not know; callers must look at the kind, which is
// then kUndefinedLink.
ZvErrCode ZvMQ_Router::GetLinkKind(IMsgConnection* connection, uint32_t* link_kind) {
    SharedGuard guard(m_lock);
    const uint32_t kind = LinkKindLocked(connection);
    if (link_kind != nullptr) *link_kind = kind;
    return 0;
}

uint64_t ZvMQ_Router::GetConnKey(IMsgConnection* connection) {
    SharedGuard guard(m_lock);
    return m_keys.KeyOf(connection);
}

// ---- posting ----

ZvErrCode ZvMQ_Router::PostBytes(const char* address, IBytesWLen* frame) {
    LLMsgHeader header;
    const void* body = nullptr;
    if (!FrameHeader(frame, header, &body)) return zverr::COMMON_WRONG_ARGUMENTS;
    return PostCore(address, frame, header.type, body, header.size, header.flags);
}

ZvErrCode ZvMQ_Router::PostLLMsg(const char* address, uint32_t type, const void* body,
                                 uint32_t size, uint32_t flags) {
    return PostCore(address, nullptr, type, body, size, flags);
}

// The common path of PostBytes and PostLLMsg. `frame` is null when the message exists just as
// parts. Two outcomes of the lookup are not final: no route leads to the hole application, and the
// router's own address leads to its own queue.
ZvErrCode ZvMQ_Router::PostCore(const char* address, IBytesWLen* frame, uint32_t type,
                                const void* body, uint32_t size, uint32_t flags) {
    // Without an explicit address the destination comes out of the body. It points into the body,
    // which must stay valid until the post is done.
    if (address == nullptr) {
        const char* to = nullptr;
        GetMsgAddresses(flags, size, body, nullptr, &to);
        if (to == nullptr) return zverr::MSG_BAD_PARSE_BLOCK;
        address = to;
    }
    // A line per post: its text is made on the log's writer thread.
    ZV_TRACE_CAPTURE(ZV_LOG_PROCESS, zvlog::INFO, "post_route",
                     "Posting LLMsg;type 0x%X;addr_to '%s';size %u;flags 0x%X", type, address,
                     size, flags);
    ZvErrCode rc = WithRoute(address, ExcludedKinds(flags), [&](IMsgConnection* c, uint32_t) {
        return frame != nullptr ? c->Post(frame) : c->PostLLMsg(type, body, size, flags);
    });
    // The same code returned by the connection's own post is treated alike and also tries the
    // hole.
    if (rc == zverr::ROUTE_NO_ROUTE) return ForwardToHole(type, body, size, flags);
    if (rc == zverr::ROUTE_ME_ITSELF) {
        QueueToSelf(type, body, size, flags);
        return 0;
    }
    return rc;
}

// Hands a frame addressed to this router to the dedicated thread, so it is not processed on the
// poster's stack. PostCore reports success whatever happens here: without services or memory the
// frame is dropped silently.
void ZvMQ_Router::QueueToSelf(uint32_t type, const void* body, uint32_t size, uint32_t flags) {
    if (m_services == nullptr) return;
    auto* call = new (std::nothrow) CProcessAsyncLL(m_services, type, body, size, flags);
    if (call == nullptr) return;
    m_services->CallInDedicatedThread(call);
    // Gives up the reference from creation; the queue has to hold its own while the call is
    // pending.
    call->Release();
}

// Last resort for a message without a route: a root passes it to the configured hole application.
// Other node types, and frames that are not message blocks, keep the no-route error.
ZvErrCode ZvMQ_Router::ForwardToHole(uint32_t type, const void* body, uint32_t size,
                                     uint32_t flags) {
    if (m_node_type != kNodeRoot || (flags & kFlagBlock) == 0) return zverr::ROUTE_NO_ROUTE;
    ParsedAddress hole;
    std::string own;
    {
        SharedGuard guard(m_lock);
        if (m_hole.Empty()) return zverr::ROUTE_NO_ROUTE;
        // Hole and node name are copied out because the lock has to be free again before WithRoute
        // looks up the route, and SetNodeName may change both.
        std::memcpy(&hole, &m_hole, sizeof hole);
        own = m_node;
    }
    const char* from = nullptr;
    if (const ZvErrCode rc = ZvMsgGetStandartFieldsFromBlock(
            body, size, nullptr, nullptr, nullptr, &from, nullptr, nullptr, nullptr, nullptr))
        return rc;
    // A message without a sender is dropped here and reported as success.
    if (from == nullptr || from[0] == '\0') return 0;
    ParsedAddress origin;
    // A message the hole application sent itself is not returned to it, which would make it
    // receive its own undeliverable mail.
    if (origin.Parse(from, own, true) && std::strcmp(origin.full, hole.full) == 0)
        return zverr::ROUTE_NO_ROUTE;
    bool routed = false;
    const ZvErrCode rc = WithRoute(hole.full, 0, [&](IMsgConnection* c, uint32_t) {
        // Tells a failure of the post from a failure of the lookup. If no connection was reached,
        // for instance because the hole address is this router itself, the caller sees plain
        // no-route.
        routed = true;
        return c->PostLLMsg(type, body, size, flags);
    });
    return routed ? rc : zverr::ROUTE_NO_ROUTE;
}

// Answers over the very connection a key from GetConnKey stands for. If the key no longer decodes,
// the address is used as for an ordinary post, with the same two fallbacks. Unlike PostCore it
// uses Send, and a frame for the router itself goes to the services directly instead of the queue.
ZvErrCode ZvMQ_Router::PostBytesByKey(const char* address, IBytesWLen* frame, uint64_t key) {
    IMsgConnection* connection = nullptr;
    {
        SharedGuard guard(m_lock);
        connection = m_keys.Decode(key);
        // The reference is taken under the lock, since afterwards a close may remove the
        // connection from the tables.
        if (connection != nullptr) connection->AddRef();
    }
    if (connection != nullptr) {
        const ZvErrCode rc = connection->Send(frame, nullptr);
        connection->Release();
        return rc;
    }
    if (address == nullptr) return zverr::ROUTE_NO_ROUTE;
    LLMsgHeader header;
    const void* body = nullptr;
    if (!FrameHeader(frame, header, &body)) return zverr::COMMON_WRONG_ARGUMENTS;
    ZvErrCode rc = GetRoute(address, &connection, nullptr, ExcludedKinds(header.flags));
    if (rc == 0) {
        rc = connection->Send(frame, nullptr);
        connection->Release();
        return rc;
    }
    if (rc == zverr::ROUTE_NO_ROUTE)
        return ForwardToHole(header.type, body, header.size, header.flags);
    if (rc == zverr::ROUTE_ME_ITSELF && m_services != nullptr)
        return m_services->PostLLMsg(header.type, body, header.size, nullptr, header.flags);
    return rc;
}

// Posts just what belongs to another node. For an address on this node it returns 0 and sends
// nothing, leaving delivery to the caller; ROUTE_POSTED_TO_FOREIGN_ADDRESS is the success code of
// an actual post. ".app" counts as this node.
ZvErrCode ZvMQ_Router::PostToForeign(const char* address, uint32_t type, const void* body,
                                     uint32_t size, uint32_t flags) {
    if (address == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (!Fits(address)) return zverr::ROUTE_INVALID_ADDRESS;
    if (address[0] == '.') return 0;
    {
        SharedGuard guard(m_lock);
        if (NodePart(address) == m_node) return 0;
    }
    const ZvErrCode rc = PostLLMsg(address, type, body, size, flags);
    return rc == 0 ? zverr::ROUTE_POSTED_TO_FOREIGN_ADDRESS : rc;
}

// Posts to each program and link the selector picks. The low byte is a mask of link kinds, 0x100
// picks incoming and 0x200 outgoing connections; with neither of these both directions match. A
// selector of 0x2FF reaches outgoing connections of any kind.
ZvErrCode ZvMQ_Router::Broadcast(uint32_t type, const void* body, uint32_t size, uint32_t flags,
                                 uint32_t selector) {
    std::vector<IMsgConnection*> locals, links;
    const auto wanted = [selector](IMsgConnection* c, uint32_t kind) {
        if ((kind & selector & 0xFF) == 0) return false;
        if ((selector & 0x300) == 0) return true;
        return c->IsOutgoing() ? (selector & 0x200) != 0 : (selector & 0x100) != 0;
    };
    {
        // Targets are collected with a reference each and posted to after the lock is dropped, so
        // a slow or failing post does not hold up the tables and may itself use the router.
        SharedGuard guard(m_lock);
        for (auto& [name, entry] : m_local_apps)
            if (wanted(entry.connection, kLocallink))
                entry.connection->AddRef(), locals.push_back(entry.connection);
        for (auto& [name, entry] : m_links) {
            const uint32_t kind = !entry.tree                      ? kDirectlink
                                  : entry.connection->IsOutgoing() ? kUplink
                                                                   : kDownlink;
            if (wanted(entry.connection, kind))
                entry.connection->AddRef(), links.push_back(entry.connection);
        }
    }
    const auto post = [&](std::vector<IMsgConnection*>& list, int is_local) {
        for (IMsgConnection* c : list) {
            // One failed post is logged and the rest still go out; the caller gets 0 in any case.
            // `post` gives back the references taken above.
            if (const ZvErrCode rc = c->PostLLMsg(type, body, size, flags)) {
                ZV_TRACE(ZvLogErrorWithCodeEx, rc, "route",
                         "Couldn't post broadcast LLMsg to the single connection;msg_conn 0x%p; "
                         "LUID 0x%llX;is_local %d",
                         static_cast<void*>(c), static_cast<unsigned long long>(c->GetLUID()),
                         is_local);
            }
            c->Release();
        }
    };
    post(locals, 1);
    post(links, 0);
    return 0;
}

// ---- addresses ----

ZvErrCode ZvMQ_Router::GetNodeName(char* buffer, size_t size) {
    if (buffer == nullptr) return zverr::COMMON_REAL_SIZE_RETURNED;
    SharedGuard guard(m_lock);
    // The name is not cut: the buffer must hold it with its terminator. Logged out, the result is
    // an empty text.
    if (m_node.size() + 1 > size) return zverr::COMMON_BUFFER_TOO_SMALL;
    std::memcpy(buffer, m_node.c_str(), m_node.size() + 1);
    return 0;
}

// `length` is the buffer size on entry and the written size, terminator included, on return. Node
// "n1" needs 10: two bytes are copied, 8 are left, and ".router" with its terminator fills them.
ZvErrCode ZvMQ_Router::GetRouterAddress(char* buffer, uint32_t* length) {
    if (buffer == nullptr || length == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    SharedGuard guard(m_lock);
    uint32_t left = *length;
    size_t at = 0;
    for (; at < m_node.size() && left > 0; ++at, --left) buffer[at] = m_node[at];
    // On failure `length` is unchanged, but part of the node name may already be in the buffer.
    if (left <= 7) return zverr::COMMON_BUFFER_TOO_SMALL;
    std::memcpy(buffer + at, ".router", 8);
    *length = static_cast<uint32_t>(at + 8);
    return 0;
}

// Tests the shape of an address against a mask: 1 for "node.app", 2 for ".app", 4 for "node" or
// "node.". The checks run in order, so a lone "." counts as form 4, not 2.
ZvErrCode ZvMQ_Router::CheckAddress(const char* address, uint32_t forms) {
    if (address == nullptr || !Fits(address)) return zverr::ROUTE_INVALID_ADDRESS;
    const std::string_view text(address);
    const size_t dot = text.find('.');
    bool ok;
    if (dot == std::string_view::npos || dot + 1 == text.size())
        ok = (forms & 4) != 0;
    else if (dot == 0)
        ok = (forms & 2) != 0;
    else
        ok = (forms & 1) != 0;
    return ok ? 0 : zverr::ROUTE_INVALID_ADDRESS;
}

// Gives the address of the router in charge of an address: "n2.calc" becomes "n2.router", and
// ".calc" gets the own node name filled in.
ZvErrCode ZvMQ_Router::GetNodeRouterAddress(const char* address, char* buffer, size_t size) {
    ParsedAddress parsed;
    {
        SharedGuard guard(m_lock);
        if (!parsed.Parse(address, m_node, true)) return zverr::ROUTE_INVALID_ADDRESS;
    }
    char text[kAddrTextSize + 8];
    const size_t n = std::strlen(parsed.node);
    std::memcpy(text, parsed.node, n);
    std::memcpy(text + n, ".router", 7);
    return CopyCut(std::string_view(text, n + 7), buffer, size);
}

// ".calc" yields the own node name, and "n2" without a dot yields an empty application. The node
// is copied out first; if that fails, the application and its length are not touched.
ZvErrCode ZvMQ_Router::SplitAddress(const char* address, char* node, uint32_t* node_length,
                                    char* application, uint32_t* application_length) {
    if (address == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (!Fits(address)) return zverr::ROUTE_INVALID_ADDRESS;
    const std::string_view text(address);
    const size_t dot = text.find('.');
    ZvErrCode rc;
    if (dot == 0) {
        SharedGuard guard(m_lock);
        rc = CopyOut(m_node, node, node_length);
    } else {
        rc = CopyOut(NodePart(text), node, node_length);
    }
    if (rc != 0) return rc;
    const std::string_view app =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    return CopyOut(app, application, application_length);
}

ZvErrCode ZvMQ_Router::CompareAddresses(const char* address1, const char* address2,
                                        bool fill_own_node, bool* same_node,
                                        bool* same_application) {
    ParsedAddress a, b;
    {
        // Both addresses are parsed under one lock, so they are completed with the same node name
        // even if a login or logout runs at the same time.
        SharedGuard guard(m_lock);
        if (!a.Parse(address1, m_node, fill_own_node) || !b.Parse(address2, m_node, fill_own_node))
            return zverr::ROUTE_INVALID_ADDRESS;
    }
    if (same_node != nullptr) *same_node = std::strcmp(a.node, b.node) == 0;
    if (same_application != nullptr) *same_application = std::strcmp(a.app, b.app) == 0;
    return 0;
}

ZvErrCode ZvMQ_Router::GetFullAddress(const char* address, char* buffer, uint32_t* length) {
    if (length == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    ParsedAddress parsed;
    {
        SharedGuard guard(m_lock);
        if (!parsed.Parse(address, m_node, true)) return zverr::ROUTE_INVALID_ADDRESS;
    }
    const ZvErrCode rc = CopyOut(parsed.full, buffer, length);
    // CopyOut's report of the needed size is turned into an error, so callers need to test for
    // nonzero only.
    return rc == zverr::COMMON_REAL_SIZE_RETURNED ? zverr::COMMON_BUFFER_TOO_SMALL : rc;
}

// Finds the addresses inside a routed body; the results point into it and are not copies. Message
// blocks give both. The short form holds a 4-byte length, the destination and a terminator, and
// does not write `from`, so callers set that to null beforehand.
ZvErrCode ZvMQ_Router::GetMsgAddresses(uint32_t flags, uint32_t size, const void* body,
                                       const char** from, const char** to) {
    if ((flags & kFlagRouted) == 0) {
        if (from != nullptr) *from = nullptr;
        if (to != nullptr) *to = nullptr;
        return zverr::ROUTE_NO_FLAG_TO_ROUTE;
    }
    if ((flags & kFlagBlock) != 0)
        return ZvMsgGetStandartFieldsFromBlock(body, size, nullptr, nullptr, nullptr, from, to,
                                               nullptr, nullptr, nullptr);
    if (to == nullptr) return 0;
    *to = nullptr;
    if (body == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (size < 4) return zverr::MSG_BAD_PARSE_BLOCK;
    const auto* bytes = static_cast<const uint8_t*>(body);
    uint32_t n;
    std::memcpy(&n, bytes, 4);
    // Comparing n with size - 4, which cannot wrap after the check above, avoids the overflow that
    // 4 + n could have. For "n.ab" the length is 5 and the size 9, so the byte checked for the
    // terminator is bytes[8].
    if (n == 0 || size - 4 < n || bytes[4 + n - 1] != 0) return zverr::MSG_BAD_PARSE_BLOCK;
    *to = reinterpret_cast<const char*>(bytes + 4);
    return 0;
}

// ---- received frames ----

ZvErrCode ZvMQ_Router::ProcessStackMsg(const LLMsgHeader* header, const void* body,
                                       IMsgConnection* from) {
    if (header == nullptr || (header->flags & kFlagRouted) == 0) return 0;
    uint32_t size = header->size;
    // A program routes only messages, under its own address, and never a
    // type that only routers send.
    uint32_t kind = kUndefinedLink;
    if (from != nullptr) GetLinkKind(from, &kind);
    // Holds the rebuilt block if StampSender makes one. It is declared out here because `body` may
    // point into it until the final post.
    std::string stamped;
    if (kind == kLocallink) {
        char own[kAddrTextSize];
        ZvErrCode rc = 0;
        if (IsRouterOnlyType(header->type) || (header->flags & kFlagBlock) == 0)
            rc = zverr::MQ_PROTOCOL_ERROR;
        if (rc == 0) rc = GetConnAddress(from, own, sizeof own, kLocallink);
        // From here on body and size may differ from what the header says, so the code below uses
        // these two and not header->size.
        if (rc == 0) rc = StampSender(own, &body, &size, &stamped);
        if (rc != 0) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, "route",
                     "Routed frame from a program refused;type 0x%X;flags 0x%X;IMsgConnection "
                     "0x%p;LUID 0x%llX",
                     header->type, header->flags, static_cast<void*>(from),
                     static_cast<unsigned long long>(from->GetLUID()));
            return rc;
        }
    }
    const char* origin = nullptr;
    const char* to = nullptr;
    // Other errors need no branch of their own: `to` was set to null beforehand, and the next
    // check catches it staying so.
    if (GetMsgAddresses(header->flags, size, body, &origin, &to) ==
        zverr::ROUTE_NO_FLAG_TO_ROUTE)
        return 0;
    if (to == nullptr) return zverr::MSG_BAD_PARSE_BLOCK;
    const std::string_view dest(to);
    const size_t dot = dest.find('.');
    if (dot != std::string_view::npos) {
        bool own;
        {
            SharedGuard guard(m_lock);
            own = IsOwnNodeLocked(dest.substr(0, dot));
        }
        // The router's own frames stop here, before the transit check, which therefore covers just
        // traffic passing through.
        if (own && dest.substr(dot + 1) == "router") return 0;
    }
    // The transit check needs the origin from the body and must precede the post, which cannot be
    // taken back.
    if (const ZvErrCode rc = ProcessStack(from, origin)) return rc;
    const ZvErrCode rc = PostLLMsg(to, header->type, body, size, header->flags);
    return rc == 0 ? zverr::COMMON_MESSAGE_WAS_INTERCEPTED : rc;
}

// Applies the transit rules to a frame about to be passed on; 0 lets it go. Frames from the uplink
// and from programs are exempt, so the rules bear on downlinks and direct links.
ZvErrCode ZvMQ_Router::ProcessStack(IMsgConnection* connection, const char* origin) {
    // With no rules and both defaults open no frame could be refused, so the lookups are skipped.
    if (m_transit.Empty() && m_transit.DefaultLink() && m_transit.DirectLink()) return 0;
    uint32_t kind = kUndefinedLink;
    GetLinkKind(connection, &kind);
    if (kind == kUplink || kind == kLocallink) return 0;
    if (kind != kDownlink && kind != kDirectlink) {
        ZV_TRACE(ZvLogInfoEx, "route",
                 "Message was intercepted: unknown connection type; IMsgConnection 0x%p",
                 static_cast<void*>(connection));
        return zverr::COMMON_MESSAGE_WAS_INTERCEPTED;
    }
    char address[kAddrTextSize];
    if (const ZvErrCode rc = GetConnAddress(connection, address, sizeof address, kind)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, "route",
                 "ZvMQ_Router::ProcessStack, transit check; IMsgConnection 0x%p",
                 static_cast<void*>(connection));
        return rc;
    }
    *std::strchr(address, '.') = '\0';
    // Stays empty when the message names no sender; the rules then see an empty origin.
    char origin_node[kAddrTextSize] = "";
    if (origin != nullptr) {
        const std::string_view node = NodePart(origin);
        if (node.size() >= sizeof origin_node) return zverr::ROUTE_INVALID_ADDRESS;
        std::memcpy(origin_node, node.data(), node.size());
        origin_node[node.size()] = '\0';
    }
    // The verdict used when no rule matches depends on the kind of link, with a separate default
    // for direct links.
    const bool allow = kind == kDirectlink ? m_transit.DirectLink() : m_transit.DefaultLink();
    if (!m_transit.Check(address, origin_node, allow)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_MESSAGE_WAS_INTERCEPTED, "route",
                 "ZvMQ_Router::ProcessStack, transit check; IMsgConnection 0x%p",
                 static_cast<void*>(connection));
        return zverr::COMMON_MESSAGE_WAS_INTERCEPTED;
    }
    return 0;
}

// ---- state ----

bool ZvMQ_Router::IsLocalLinkAllowed() {
    SharedGuard guard(m_lock);
    // A link type is allowed when its bit is set in both words: what the node type permits and
    // what the present state permits. Bit 1 stands for programs, bit 2 for routers.
    return (m_capabilities & m_state & 1) != 0;
}

bool ZvMQ_Router::IsRemoteLinkAllowed() {
    SharedGuard guard(m_lock);
    return (m_capabilities & m_state & 2) != 0;
}

uint32_t ZvMQ_Router::GetConfiguredLinkCount() {
    SharedGuard guard(m_lock);
    return m_link_count;
}

// A name logs the router in; null or an empty text logs it out. A router that already has a name
// must log out before taking another, since Login refuses it, and in that case nothing below runs.
ZvErrCode ZvMQ_Router::SetNodeName(const char* node, uint32_t login_id) {
    const bool login = node != nullptr && node[0] != '\0';
    if (login && !Fits(node)) {
        ZV_TRACE(ZvLogErrorEx, "route", "SetNodeName; node name of %u bytes or more",
                 static_cast<unsigned>(kAddrTextSize));
        return zverr::ROUTE_INVALID_ADDRESS;
    }
    if (login) {
        if (const ZvErrCode rc = Login(node)) return rc;
    } else {
        Logout();
    }
    char hole[kAddrTextSize] = "";
    // The hole is read after Login or Logout, because Parse completes an address such as ".app"
    // with the node name now in force. An unusable setting clears it, which switches ForwardToHole
    // off.
    ZvIniCustGetStr(ZV_INI_PROCESS, hole, sizeof hole, "routeinfo", "zvHole", "");
    {
        ExclusiveGuard guard(m_lock);
        if (!m_hole.Parse(hole, m_node, true)) m_hole.Clear();
    }
    // The other modules hear of the change after the router's own state is complete and the lock
    // is dropped, so they may call back into the router.
    if (IUser* user = User()) user->SetNodeName(login ? node : "", m_node_type, login_id);
    if (IServices* registry = m_services != nullptr ? m_services->GetServices() : nullptr)
        registry->SetNodeName(login ? node : "", m_node_type);
    if (IRouterReplica* replica = m_services != nullptr ? m_services->GetRouterReplica() : nullptr)
        replica->NodeNameChanged(login ? node : "", m_node_type);
    ZV_TRACE(ZvLogInfoEx, "route", "Nodename '%s' set, role: %s", login ? node : "",
             NodeTypeText(m_node_type));
    return 0;
}

// Takes the name, then opens the configured links: one default uplink and one per direct key.
ZvErrCode ZvMQ_Router::Login(const char* node) {
    char uplink[kAddrTextSize] = "";
    {
        ExclusiveGuard guard(m_lock);
        // Test and assignment share one exclusive lock, so of two logins at the same time one wins
        // and the other gets the error.
        if (!m_node.empty()) return zverr::ROUTE_NODE_NAME_YET_ASSIGNED;
        m_node = node;
        m_state |= 2;
        // Remembered before any link is opened below: OnLoginSucceeded disconnects a remote link
        // whose LUID is at or under this limit, as it dates from before the login.
        if (m_services != nullptr) m_luid_limit = m_services->GetLastConnectionId();
        if (IUser* user = User()) user->ResetLinkCounts(static_cast<uint64_t>(m_luid_limit));
    }
    ZvIniCustGetStr(ZV_INI_PROCESS, uplink, sizeof uplink, "routeinfo", "default", "");
    if (m_node_type != kNodeRoot && uplink[0] == '\0') {
        ZV_TRACE(ZvLogWarningEx, "route", "Non-root node '%s' has no uplink", node);
    } else if (m_node_type == kNodeRoot && uplink[0] != '\0') {
        ZV_TRACE(ZvLogErrorEx, "route", "Root(!) node '%s' has unexpected uplink '%s'", node,
                 uplink);
        if (m_services != nullptr) m_services->Stop(13);
    }
    DirectKeys direct;
    ZvIniCustEnumKeys(ZV_INI_PROCESS, "routeinfo", &CollectDirect, &direct);
    // A link that cannot be created is logged and skipped, and the others are still opened. The
    // local reference is dropped after Connect; the tables take theirs when the link logs in.
    const auto open = [this](const char* hosts, bool is_default) {
        if (m_services == nullptr) return;
        IMsgConnection* link = nullptr;
        const ZvErrCode rc = m_services->CreateConnection(hosts, 0, &link, is_default);
        if (rc != 0 || link == nullptr) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, "route", "Couldn't create connection to '%s'",
                     hosts);
            return;
        }
        link->Connect(nullptr);
        link->Release();
    };
    if (uplink[0] != '\0') open(uplink, true);
    for (const std::string& hosts : direct.hosts) open(hosts.c_str(), false);
    ExclusiveGuard guard(m_lock);
    // Counts links configured, not links that came up: a default and two direct keys give 3 even
    // if none connects.
    m_link_count = (uplink[0] != '\0' ? 1u : 0u) + static_cast<uint32_t>(direct.hosts.size());
    return 0;
}

// Clearing the name and the remote state bit first makes OnLoginSucceeded refuse remote links that
// finish logging in during the shutdown. The table entries stay until OnClose removes each one.
void ZvMQ_Router::Logout() {
    {
        ExclusiveGuard guard(m_lock);
        m_node.clear();
        m_state &= ~2u;
        ZV_TRACE(ZvLogInfoEx, "route",
                 "All routers will be disconnected, because this router is logged out");
        for (auto& [name, entry] : m_links) {
            // The mark keeps a second logout from posting another disconnect to a link still on
            // its way out.
            if (entry.closing) continue;
            entry.closing = true;
            entry.connection->PostDisconnect(true, true);
        }
    }
    if (m_services != nullptr) m_services->CloseConnections(true, true, 1);
    ExclusiveGuard guard(m_lock);
    m_link_count = 0;
}

// Keeps the text as written, for GetOperList, and splits it into a set for lookups. Blanks and
// commas both separate, in runs too: "n1, n2" gives "n1" and "n2". Null clears both.
void ZvMQ_Router::SetOperListLocked(const char* list) {
    m_oper_text = list != nullptr ? list : "";
    m_opers.clear();
    const std::string_view text(m_oper_text);
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(" ,", at);
        if (start == std::string_view::npos) break;
        // The last name has no separator after it; min turns npos into the end of the text.
        const size_t end = std::min(text.find_first_of(" ,", start), text.size());
        m_opers.emplace(text.substr(start, end - start));
        at = end;
    }
}

void ZvMQ_Router::SetOperList(const char* list) {
    ExclusiveGuard guard(m_lock);
    SetOperListLocked(list);
}

ZvErrCode ZvMQ_Router::GetOperList(char* buffer, size_t size) {
    SharedGuard guard(m_lock);
    if (buffer == nullptr || size < m_oper_text.size() + 1) return zverr::COMMON_BUFFER_TOO_SMALL;
    std::memcpy(buffer, m_oper_text.c_str(), m_oper_text.size() + 1);
    return 0;
}

// "*" as an entry of its own admits any node, even a null one; otherwise the name must match an
// entry exactly.
bool ZvMQ_Router::IsOper(const char* node) {
    SharedGuard guard(m_lock);
    if (m_opers.count("*") != 0) return true;
    return node != nullptr && m_opers.find(std::string_view(node)) != m_opers.end();
}

// ---- links ----

ZvErrCode ZvMQ_Router::AcceptLocalConnection(IMsgConnection* connection, const char* application) {
    if (connection == nullptr || application == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (m_services == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    auto* call = new (std::nothrow) CProcessAsync(this, connection, application);
    if (call == nullptr) return zverr::COMMON_NO_MEMORY;
    m_services->CallInDedicatedThread(call);
    call->Release();
    return 0;
}

// Takes a snapshot of the peer's details for log lines, so they can be printed after the
// connection was told to disconnect. The pointer is cut to 32 bits to fit the %X in those lines,
// so it serves as a label and not as an address.
PeerText::PeerText(IMsgConnection* c) {
    c->GetHost(host, sizeof host);
    port = c->GetPort();
    luid = static_cast<unsigned long long>(c->GetLUID());
    conn = static_cast<unsigned>(reinterpret_cast<uintptr_t>(c));
    outgoing = c->IsOutgoing() ? 1 : 0;
    def = c->IsDefault() ? 1 : 0;
}

// Registers a program under its name, with or without the leading dot of ".app". The reference
// taken here keeps the connection alive through logging and disconnecting, whatever a close on
// another thread does.
void ZvMQ_Router::AcceptLocalLink(IMsgConnection* connection, const char* application) {
    if (connection == nullptr || application == nullptr) return;
    connection->AddRef();
    const char* name = application[0] == '.' ? application + 1 : application;
    const PeerText peer(connection);
    if (!Fits(name) || std::strcmp(name, "router") == 0) {
        ZV_TRACE(ZvLogErrorEx, "route",
                 "Can't accept local connection due to bad name. Node will be disconnected.;name "
                 "'%s';iMsgConn 0x%X;LUID 0x%llX;host '%s';port %u",
                 Fits(name) ? name : "", peer.conn, peer.luid, peer.host, peer.port);
        connection->Disconnect(true, true, nullptr);
        connection->Release();
        return;
    }
    const LocalName taken = TakeLocalName(name, connection);
    // A waiting program is neither counted nor announced yet; OnClose calls LocalNameTaken for it
    // when the name comes free.
    if (taken == LocalName::kWaiting) {
        ZV_TRACE(ZvLogInfoEx, "route",
                 "Local connection waits for the close of the previous program of its name;name "
                 "'%s';iMsgConn 0x%X;LUID 0x%llX;host '%s';port %u",
                 name, peer.conn, peer.luid, peer.host, peer.port);
    } else if (taken == LocalName::kTaken) {
        LocalNameTaken(connection, name);
    } else {
        ZV_TRACE(ZvLogErrorEx, "route",
                 "Can't accept local connection  - this node is possible already exist (can't add "
                 "node to connection map). Node will be disconnected.;name '%s';iMsgConn "
                 "0x%X;LUID 0x%llX;host '%s';port %u",
                 name, peer.conn, peer.luid, peer.host, peer.port);
        connection->Disconnect(true, true, nullptr);
        // The application already registered is asked whether it is still there.
        char address[kAddrTextSize + 1];
        address[0] = '.';
        std::memcpy(address + 1, name, std::strlen(name) + 1);
        PostLLMsg(address, 0x1002, nullptr, 0, 0);
    }
    connection->Release();
}

// The follow-up once a name is held, shared by a direct acceptance and a handover in OnClose. It
// is called without the lock, which it takes itself; OnClose undoes the count.
void ZvMQ_Router::LocalNameTaken(IMsgConnection* connection, const char* name) {
    {
        ExclusiveGuard guard(m_lock);
        ++m_counters[0];
        // The hole application of a root gets the overseer's node list.
        if (m_node_type == kNodeRoot && !m_hole.Empty() && std::strcmp(name, m_hole.app) == 0)
            NotifyOverseerLocked(0x342, NodeListLocked().c_str());
    }
    const PeerText peer(connection);
    ZV_TRACE(ZvLogInfoEx, "route",
             "Incoming local connection accepted;name '%s';iMsgConn 0x%X;LUID 0x%llX;host "
             "'%s';port %u",
             name, peer.conn, peer.luid, peer.host, peer.port);
}

void ZvMQ_Router::RemoveConnection(IMsgConnection* connection) {
    OnClose(connection, 0, 0, nullptr);
}

// Entry point of a finished login. Programs have their name checked and go to AcceptLocalLink;
// routers are sorted by who opened the link. Remote links are refused while the router has no
// name, programs are not.
void ZvMQ_Router::OnLoginSucceeded(IMsgConnection* connection, bool local, bool opos_def,
                                   const char* peer) {
    if (connection == nullptr) return;
    const char* name = peer != nullptr ? peer : "";
    if (local) {
        // The view skips a leading dot and is measured no further than kAddrTextSize, so an
        // unreasonably long name is not read to its end.
        const std::string_view app(name[0] == '.' ? name + 1 : name,
                                   ::strnlen(name[0] == '.' ? name + 1 : name, kAddrTextSize));
        if (!IsProgramName(app)) {
            const PeerText text(connection);
            // The refused name goes to the log shortened to 64 characters and with control bytes
            // as '?', so it cannot break up the log line.
            std::string shown;
            for (const char c : app.substr(0, 64))
                shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
            ZV_TRACE(ZvLogErrorEx, "route",
                     "Can't accept local connection due to bad name. Node will be "
                     "disconnected.;name '%s';iMsgConn 0x%X;LUID 0x%llX;host '%s';port %u",
                     shown.c_str(), text.conn, text.luid, text.host, text.port);
            connection->Disconnect(true, true, nullptr);
            return;
        }
        AcceptLocalLink(connection, name);
        return;
    }
    bool refuse = false, early = false;
    {
        SharedGuard guard(m_lock);
        refuse = m_node.empty();
        // The node name and the limit are read under one lock, since Login sets both together.
        early = !refuse && connection->GetLUID() <= m_luid_limit;
    }
    if (early) {
        ZV_TRACE(ZvLogWarningEx, "route",
                 "   Connection was created before this router was logged in - will be "
                 "disconnected. oposAddr - '%s'; LUID 0x%llx",
                 name, static_cast<unsigned long long>(connection->GetLUID()));
    }
    if (refuse || early) {
        connection->Disconnect(true, true, nullptr);
        return;
    }
    if (connection->IsOutgoing())
        AddOutgoingLink(connection, connection->IsDefault(), name);
    else
        AcceptRemoteLink(connection, opos_def, name);
}

void ZvMQ_Router::OnLoginFailed(IMsgConnection*, ZvErrCode) {
    if (IUser* user = User()) user->SetLoginFailed();
}

// Removes a closed connection and, if it held a program's name, passes the name to the program
// waiting for it. Table changes happen under one lock; logging, releases and calls into other
// modules follow after it. A connection in no table passes through without effect, so a repeated
// close does no harm to the counters.
void ZvMQ_Router::OnClose(IMsgConnection* connection, uint32_t, uint32_t, const char*) {
    if (connection == nullptr) return;
    std::vector<IMsgConnection*> released;
    std::string name;
    bool link = false, local = false;
    uint32_t established = 0;
    // The program that waited for the name, which takes it here, and its
    // login's completion, held until then.
    WaitingApp successor;
    bool successor_taken = false;
    ICall* dropped_completion = nullptr;  // of a waiting login that will never complete
    {
        ExclusiveGuard guard(m_lock);
        // The closing connection may itself have been waiting for a name. It then loses its place
        // and its login is never completed.
        const WaitingApp dropped = DropWaitingLocked(connection);
        if (dropped.connection != nullptr) released.push_back(dropped.connection);
        dropped_completion = dropped.completion;
        if (auto it = m_link_names.find(connection); it != m_link_names.end()) {
            link = true;
            // Copied before the erase, which destroys the string; the copy also serves the log
            // lines and the handover below.
            name = it->second;
            m_links.erase(name);
            m_link_names.erase(it);
            m_keys.Clear(connection);
            released.push_back(connection);
            // Index 2 counts outgoing and 1 incoming remote links, in the order RegisterStatistics
            // announced them. The test for zero keeps the unsigned counter from wrapping.
            uint32_t& counter = m_counters[connection->IsOutgoing() ? 2 : 1];
            if (counter > 0) --counter;
            WithdrawRoutesLocked(name, connection, released);
            established = CountOutgoingLocked();
        } else if (auto app = m_local_names.find(connection); app != m_local_names.end()) {
            local = true;
            name = app->second;
            m_local_apps.erase(name);
            m_local_names.erase(app);
            m_keys.Clear(connection);
            released.push_back(connection);
            if (m_counters[0] > 0) --m_counters[0];
            // The name passes straight on: no frame finds it without a holder.
            successor = TakeWaitingLocked(name);
            if (successor.connection != nullptr)
                successor_taken = RegisterLocalAppLocked(name, successor.connection);
        }
    }
    if (dropped_completion != nullptr) dropped_completion->Release();
    if (link) {
        if (IUser* user = User()) user->SetEstablishedCount(established);
    }
    if (link || local) {
        // The connection may still be used here, because the references it lost are merely
        // collected in `released` and given back further down.
        const PeerText peer(connection);
        if (link) {
            ZV_TRACE(ZvLogInfoEx, "route",
                     "%s connection closed;name '%s';iMsgConn 0x%X;LUID 0x%llX;host '%s';port "
                     "%u;outgoing %d;def %d",
                     connection->IsOutgoing() ? "Outgoing" : "Incoming", name.c_str(), peer.conn,
                     peer.luid, peer.host, peer.port, connection->IsOutgoing() ? 1 : 0,
                     connection->IsDefault() ? 1 : 0);
        } else {
            ZV_TRACE(ZvLogInfoEx, "route",
                     "Incoming local connection closed;name '%s';iMsgConn 0x%X;LUID 0x%llX;host "
                     "'%s';port %u",
                     name.c_str(), peer.conn, peer.luid, peer.host, peer.port);
        }
    }
    // Deferred, since a thread in FindRoute may have picked up the pointer just before the entry
    // was erased.
    ReleaseWhenUnread(released);
    if (successor.connection != nullptr) {
        if (successor_taken) {
            LocalNameTaken(successor.connection, name.c_str());
        } else {
            ZV_TRACE(ZvLogErrorEx, "route",
                     "Local connection that waited for its name couldn't take it. It will be "
                     "disconnected.;name '%s'",
                     name.c_str());
            successor.connection->Disconnect(true, true, nullptr);
        }
        successor.connection->Release();
    }
    // Its program may send from now on, and what it sends is read.
    if (successor.completion != nullptr) {
        // Comes last, after the name is registered and announced: completing the login lets the
        // program send, and its frames need a registered address to be stamped with. Without the
        // name the completion is released uncalled.
        if (successor_taken) successor.completion->Call();
        successor.completion->Release();
    }
}

// ---- the module's row ----

bool LoadRouterModule(module::CModule* host) {
    auto* router = new (std::nothrow) ZvMQ_Router(host);
    if (router == nullptr) return false;
    if (host->RegisterLLMsgTypes(0x1000, 0x1FFF, router, false) != 0) {
        // The constructor has already registered the router with the services, so it is withdrawn
        // before its reference is dropped.
        router->Shutdown();
        router->Release();
        return false;
    }
    host->Modules().router = router;
    return true;
}

// Undoes the loading in an order that first stops new use: the row is cleared, the frame handlers
// are removed, the notifications are withdrawn, and then the reference is dropped. The object
// lives on if someone else still holds a reference, which is why Shutdown is not left to the
// destructor.
void UnloadRouterModule(module::CModule* host) {
    auto* router = static_cast<ZvMQ_Router*>(host->Modules().router);
    if (router == nullptr) return;
    host->Modules().router = nullptr;
    host->RemoveFrameProcs(router, router);
    router->Shutdown();
    router->Release();
}

}  // namespace RouterRoute
