// The routing module's link events and route maintenance messages: all of
// them run on the main thread, every change of the table under the
// exclusive lock; the messages they send are queued (DThread_Call), never
// posted under the lock.
#include <strings.h>

#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "route/route.h"
#include "route/route_calls.h"
#include "zvsys/ini.h"
#include "zvsys/mq_transport.h"
#include "zvsys/msg.h"
#include "zvsys/print.h"
#include "zvsys/trace.h"

namespace RouterRoute {

namespace {
constexpr uint32_t kRouteMsgFlags = 0x0D00;
constexpr uint32_t kOverseerNodeAdded = 0xFF19, kOverseerNodeRemoved = 0xFF18,
                   kOverseerNodeList = 0x342;
constexpr const char* kOverseer = "ROOT.Overseer";
// Types of the messages between routers: ProcessTypeMsg picks the handler by them, and the
// SendLLMsg methods send them.
constexpr uint32_t kAddRoute = 0x1000, kDelRoute = 0x1001, kPing = 0x1002, kPingReply = 0x1003,
                   kDelExtraRouter = 0x1004;

// Holds the exclusive lock for a scope, with a way to drop it in between. `held` keeps the
// destructor from releasing twice after an early Release. Whatever was found in the maps before a
// Release must be looked up again after Acquire, since other threads may have changed them.
struct Exclusive {
    explicit Exclusive(RouterLock& l) : lock(l) { lock.AcquireExclusive(); }
    ~Exclusive() {
        if (held) lock.ReleaseExclusive();
    }
    void Release() {
        if (held) lock.ReleaseExclusive(), held = false;
    }
    void Acquire() {
        if (!held) lock.AcquireExclusive(), held = true;
    }
    RouterLock& lock;
    bool held = true;
};

// Takes the references that the route tables gave up. Call it after the lock is dropped, as
// AddOutgoingLink does.
void ReleaseAll(std::vector<IMsgConnection*>& released) {
    ReleaseWhenUnread(released);
}

}  // namespace

// ---- sending ----

void ZvMQ_Router::SendRouteMsgLocked(IMsgConnection* connection, uint32_t type, const char* node,
                                     const char* description) {
    if (connection == nullptr || m_services == nullptr) return;
    // The body is the name with its zero, 3 bytes for "n1", because ProcessTypeMsg on the other
    // side drops a name without one. The call copies the name and holds the connection, so both
    // may leave the tables before it runs.
    auto* call = new (std::nothrow)
        DThread_Call(connection, type, node, static_cast<uint32_t>(std::strlen(node) + 1),
                     kRouteMsgFlags, description);
    if (call == nullptr) return;
    m_services->CallInDedicatedThread(call);
    // Drops the creator's reference, the one DThread_Call starts with; the queue has to hold its
    // own until the call has run.
    call->Release();
}

void ZvMQ_Router::SendLLMsgAddRouteLocked(const char* node) {
    // A router without an uplink has nobody above to tell, so the change goes to the overseer
    // instead; NotifyOverseerLocked ignores it on a node that is not the root.
    if (m_uplink_node.empty()) {
        NotifyOverseerLocked(kOverseerNodeAdded, node);
        return;
    }
    // This buffer limits just the trace text; the name itself is passed on in full as the message
    // body.
    char text[256];
    ZvSysSNPrintf(text, sizeof text, "SEND_ADD_ROUTE '%s' via us  --> '%s'", node,
                  m_uplink_node.c_str());
    SendRouteMsgLocked(m_uplink, kAddRoute, node, text);
}

void ZvMQ_Router::SendLLMsgDelRouteLocked(const char* node) {
    // Same choice as for ADD_ROUTE, so a withdrawal goes the way an announcement would go now: to
    // the uplink, or to the overseer without one.
    if (m_uplink_node.empty()) {
        NotifyOverseerLocked(kOverseerNodeRemoved, node);
        return;
    }
    char text[256];
    ZvSysSNPrintf(text, sizeof text, "SEND_DEL_ROUTE '%s' via us  --> '%s'", node,
                  m_uplink_node.c_str());
    SendRouteMsgLocked(m_uplink, kDelRoute, node, text);
}

void ZvMQ_Router::SendLLMsgPingLocked(const char* node, IMsgConnection* connection) {
    if (connection == nullptr) return;
    char via[kAddrTextSize];
    // The address serves the trace alone; if it cannot be had, the message still goes out.
    if (ConnAddressLocked(connection, via, sizeof via, kUndefinedLink) != 0) via[0] = '\0';
    char text[256];
    ZvSysSNPrintf(text, sizeof text, "SendLLMsgPing '%s' via '%s' send llmsg for PING router", node,
                  via);
    SendRouteMsgLocked(connection, kPing, node, text);
}

void ZvMQ_Router::SendLLMsgDelExtraRouterLocked(const char* node, IMsgConnection* connection) {
    char via[kAddrTextSize];
    if (ConnAddressLocked(connection, via, sizeof via, kUndefinedLink) != 0) via[0] = '\0';
    char text[256];
    ZvSysSNPrintf(text, sizeof text,
                  "SendLLMsgDelExtraRouter '%s' via '%s' send llmsg for delete router", node, via);
    SendRouteMsgLocked(connection, kDelExtraRouter, node, text);
}

// ---- received route messages ----

ZvErrCode ZvMQ_Router::ProcessTypeMsg(const LLMsgHeader* header, const void* body,
                                      IMsgConnection* from) {
    // The result is 0 on every path, also for unknown types and dropped messages, so the caller
    // cannot tell from it whether a handler was queued.
    if (header == nullptr) return 0;
    CProcessAsyncFn::Handler handler = nullptr;
    switch (header->type) {
        case kAddRoute:
            handler = &ZvMQ_Router::OnLLMsgAddRoute;
            break;
        case kDelRoute:
            handler = &ZvMQ_Router::OnLLMsgDelRoute;
            break;
        case kPing:
            handler = &ZvMQ_Router::OnLLMsgPing;
            break;
        case kPingReply:
            handler = &ZvMQ_Router::OnLLMsgPingReply;
            break;
        case kDelExtraRouter:
            handler = &ZvMQ_Router::OnLLMsgDelExtraRouter;
            break;
        default:
            return 0;
    }
    // The body is one node name and its zero; anything else is dropped.
    const char* node = static_cast<const char*>(body);
    // A length equal to the size means that no zero was found. "n1" with its zero has size 3 and
    // length 2 and passes; the same two letters with size 2 are dropped, and so is an empty body,
    // with 0 for both.
    const size_t length = body != nullptr ? ::strnlen(node, header->size) : header->size;
    if (body == nullptr || length == header->size || length >= kAddrTextSize) {
        ZV_TRACE(ZvLogErrorEx, "route",
                 "Route message dropped: a node name without its zero or of %u bytes or more;"
                 "type 0x%X;size %u",
                 static_cast<unsigned>(kAddrTextSize), header->type, header->size);
        return 0;
    }
    // ProcessStack has its say on an ADD_ROUTE here, before anything is queued; a result other
    // than 0 drops the announcement. The other types skip this step.
    if (header->type == kAddRoute && ProcessStack(from, node) != 0) return 0;
    if (m_services == nullptr) return 0;
    // The call copies the name and takes a reference to the sender, so the received body may go
    // away and the handler can still use `from`.
    auto* call = new (std::nothrow) CProcessAsyncFn(this, node, from, handler);
    if (call == nullptr) return 0;
    m_services->CallInDedicatedThread(call);
    call->Release();
    return 0;
}

// The first route to a node wins. If the node is known already, as a link or through another
// connection, the tables stay as they are: the sender is told to remove the extra router, and a
// PING goes along the known way to see whether the node still answers there.
void ZvMQ_Router::OnLLMsgAddRoute(const char* node, IMsgConnection* from) {
    Exclusive lock(m_lock);
    char via[kAddrTextSize];
    if (ConnAddressLocked(from, via, sizeof via, kUndefinedLink) != 0) via[0] = '\0';
    ZV_TRACE(ZvLogInfoEx, "route", "ADD_ROUTE '%s' via '%s'", node, via);
    if (!m_node.empty() && m_node == node) {
        // Would announce this node upwards as reached through the sender.
        ZV_TRACE(ZvLogErrorEx, "route", "ADD_ROUTE of this router's own node '%s' via '%s' dropped",
                 node, via);
        return;
    }
    const PeerText peer(from);
    if (auto link = m_links.find(std::string_view(node)); link != m_links.end()) {
        SendLLMsgDelExtraRouterLocked(node, from);
        ZV_TRACE(ZvLogErrorEx, "route",
                 "(OnLLMsgAddRoute)Can't accept remote immediate connection  - this node is "
                 "already exist (find in imediate list connections). Node will be disconnected.;"
                 "name '%s';iMsgConn 0x%X;LUID 0x%llX;host '%s';port %u;",
                 node, peer.conn, peer.luid, peer.host, peer.port);
        SendLLMsgPingLocked(node, link->second.connection);
        return;
    }
    auto route = m_dyn_routes.find(std::string_view(node));
    if (route == m_dyn_routes.end()) {
        // The entry in m_dyn_routes owns this reference; OnLLMsgDelRoute and WithdrawRoutesLocked
        // take it over when they erase the entry.
        from->AddRef();
        m_dyn_routes.emplace(node, from);
        // Passing the name on lets the router above learn the route too; without an uplink the
        // overseer is told.
        SendLLMsgAddRouteLocked(node);
        return;
    }
    SendLLMsgDelExtraRouterLocked(node, from);
    ZV_TRACE(ZvLogErrorEx, "route",
             "(OnLLMsgAddRoute)Can't accept remote immediate connection  - this node is already "
             "exist(find in m_dyn_routes). Node will be disconnected.;name '%s';iMsgConn 0x%X;"
             "LUID 0x%llX;host '%s';port %u;",
             node, peer.conn, peer.luid, peer.host, peer.port);
    SendLLMsgPingLocked(node, route->second);
}

void ZvMQ_Router::OnLLMsgDelRoute(const char* node, IMsgConnection* from) {
    IMsgConnection* released = nullptr;
    {
        Exclusive lock(m_lock);
        char via[kAddrTextSize];
        if (ConnAddressLocked(from, via, sizeof via, kUndefinedLink) != 0) via[0] = '\0';
        ZV_TRACE(ZvLogInfoEx, "route", "DEL_ROUTE '%s' via '%s'", node, via);
        auto route = m_dyn_routes.find(std::string_view(node));
        // A route can be withdrawn just by the connection it runs through. If n5 is known via A
        // and an announcement via B was refused, a later DEL_ROUTE of n5 from B must not remove
        // the route via A.
        if (route == m_dyn_routes.end() || route->second != from) {
            ZV_TRACE(ZvLogInfoEx, "route", "DEL_ROUTE '%s' via '%s' error, no such route", node,
                     via);
            return;
        }
        // The map's reference moves to `released` and is given up after the block, when the lock
        // is no longer held.
        released = route->second;
        m_dyn_routes.erase(route);
        SendLLMsgDelRouteLocked(node);
    }
    ReleaseWhenUnread(released);
}

void ZvMQ_Router::OnLLMsgPing(const char* node, IMsgConnection* from) {
    Exclusive lock(m_lock);
    char via[kAddrTextSize];
    if (ConnAddressLocked(from, via, sizeof via, kUndefinedLink) != 0) via[0] = '\0';
    // A PING travels downwards, so it is taken from the default connection alone; from another one
    // it is traced and dropped.
    if (!from->IsDefault()) {
        ZV_TRACE(ZvLogWarningEx, "route",
                 "!!!ATTENTION!!! PING  from downlink '%s' via '%s' received llmsg.", node, via);
        return;
    }
    ZV_TRACE(ZvLogInfoEx, "route", "OnLLMsgPing '%s' via '%s' received llmsg for PING extra router",
             node, via);
    if (m_node == node) {
        // The reply is posted directly and not queued, so the lock must be off meanwhile. `from`
        // stays valid through the reference of the queued call, and the maps are searched after
        // the lock is taken again.
        lock.Release();
        from->PostLLMsg(kPingReply, node, static_cast<uint32_t>(std::strlen(node) + 1),
                        kRouteMsgFlags);
        lock.Acquire();
    }
    // The PING moves one step nearer to the node: over the direct link if there is one, else over
    // the connection that announced the node. For an unknown node it ends here.
    if (auto link = m_links.find(std::string_view(node)); link != m_links.end()) {
        SendLLMsgPingLocked(node, link->second.connection);
    } else if (auto route = m_dyn_routes.find(std::string_view(node));
               route != m_dyn_routes.end()) {
        SendLLMsgPingLocked(node, route->second);
        const PeerText peer(route->second);
        ZV_TRACE(ZvLogInfoEx, "route",
                 "(OnLLMsgPing)Retransmit message fo PING extra router.;name '%s';iMsgConn 0x%X;"
                 "LUID 0x%llX;host '%s';port %u;",
                 node, peer.conn, peer.luid, peer.host, peer.port);
    }
}

// Ends the exchange: a reply changes no table and is not passed on. It leaves a trace when it
// comes from the uplink or names a node without a direct link here; an expected reply leaves none.
void ZvMQ_Router::OnLLMsgPingReply(const char* node, IMsgConnection* from) {
    Exclusive lock(m_lock);
    char via[kAddrTextSize];
    if (ConnAddressLocked(from, via, sizeof via, kUndefinedLink) != 0) via[0] = '\0';
    if (from->IsDefault()) {
        ZV_TRACE(ZvLogWarningEx, "route",
                 "!!!ATTENTION!!! (OnLLMsgPingReply) PingReply  from UpLink '%s' via '%s' received "
                 "llmsg for router",
                 node, via);
    } else if (m_links.find(std::string_view(node)) == m_links.end()) {
        ZV_TRACE(ZvLogErrorEx, "route",
                 "!!!ATTENTION!!! (OnLLMsgPingReply) addres - '%s'  not found in map.", node);
    }
}

void ZvMQ_Router::OnLLMsgDelExtraRouter(const char* node, IMsgConnection* from) {
    Exclusive lock(m_lock);
    char via[kAddrTextSize];
    if (ConnAddressLocked(from, via, sizeof via, kUndefinedLink) != 0) via[0] = '\0';
    // Like a PING, the order to remove a router is obeyed just when it comes over the default
    // connection; a downlink cannot have another node cut off.
    if (!from->IsDefault()) {
        ZV_TRACE(ZvLogWarningEx, "route",
                 "!!!ATTENTION!!! DEL_EXTRA_ROUTER  from downlink '%s' via '%s' received llmsg for "
                 "delete router",
                 node, via);
        return;
    }
    ZV_TRACE(ZvLogInfoEx, "route",
             "OnLLMsgDelExtraRouter '%s' via '%s' received llmsg for delete router", node, via);
    if (auto link = m_links.find(std::string_view(node)); link != m_links.end()) {
        IMsgConnection* c = link->second.connection;
        // Once the lock is off, the link entry and its reference may go, so the connection needs a
        // reference of its own until Disconnect returns.
        c->AddRef();
        lock.Release();
        c->Disconnect(true, false, nullptr);
        c->Release();
        ZV_TRACE(ZvLogInfoEx, "route", "+++DEL_EXTRA_ROUTER '%s' router was disconnected", node);
        return;
    }
    // The node is not linked here but lies further down, so the order follows its route until it
    // reaches the router that holds the link.
    if (auto route = m_dyn_routes.find(std::string_view(node)); route != m_dyn_routes.end()) {
        SendLLMsgDelExtraRouterLocked(node, route->second);
        const PeerText peer(route->second);
        ZV_TRACE(ZvLogInfoEx, "route",
                 "(OnLLMsgDelExtraRouter)Retransmit message fo deleting extra router.;name '%s';"
                 "iMsgConn 0x%X;LUID 0x%llX;host '%s';port %u;",
                 node, peer.conn, peer.luid, peer.host, peer.port);
    }
}

// ---- router links ----

uint32_t ZvMQ_Router::CountOutgoingLocked() const {
    uint32_t n = 0;
    // Counted afresh from the links at each call, so there is no separate number to keep in step
    // when links come and go.
    for (const auto& [name, entry] : m_links) n += entry.connection->IsOutgoing() ? 1 : 0;
    return n;
}

// Registers a connection this router opened, to its uplink or to a neighbour. It is refused if the
// name does not parse, the node is linked already or the connection is registered already;
// Disconnect is then called with the lock off. Calls to the user service also wait until the
// tables are complete and the lock is dropped.
void ZvMQ_Router::AddOutgoingLink(IMsgConnection* connection, bool is_uplink, const char* name) {
    ParsedAddress parsed;
    const PeerText peer(connection);
    std::vector<IMsgConnection*> released;
    Exclusive lock(m_lock);
    if (!parsed.Parse(name, m_node, true) || m_links.count(parsed.node) != 0 ||
        m_link_names.count(connection) != 0) {
        lock.Release();
        ZV_TRACE(ZvLogErrorEx, "route",
                 "Can't establish remote connection  - this node is possible already exist (can't "
                 "add node to connection map). Node will be disconnected.;name '%s';iMsgConn 0x%X;"
                 "LUID 0x%llX;host '%s';port %u;outgoing %d;def %d",
                 parsed.node, peer.conn, peer.luid, peer.host, peer.port, peer.outgoing, peer.def);
        connection->Disconnect(true, true, nullptr);
        return;
    }
    // This reference belongs to the entry in m_links; the uplink or the direct route takes a
    // second one below. m_link_names and the key table hold none.
    connection->AddRef();
    m_links.emplace(parsed.node, LinkEntry{connection, is_uplink, false});
    m_link_names.emplace(connection, parsed.node);
    // The result is not needed: if no key could be assigned, the link is kept and KeyOf gives 0
    // for it.
    m_keys.Assign(connection);
    ++m_counters[2];
    if (is_uplink) {
        // The former uplink gives up just the reference of m_uplink here; its entry in m_links is
        // not touched.
        if (m_uplink != nullptr) released.push_back(m_uplink);
        connection->AddRef();
        m_uplink = connection;
        m_uplink_node = parsed.node;
        // A new uplink knows nothing of the nodes below, so the known routes are announced again:
        // with n5 and n7 in the table, two messages go out. m_uplink and its name must be set
        // before this, or the announcements would go to the overseer or to the former uplink.
        for (const auto& [node, c] : m_dyn_routes) SendLLMsgAddRouteLocked(node.c_str());
    } else {
        auto [it, inserted] = m_direct_routes.try_emplace(parsed.node, connection);
        // An older direct route to this node is replaced and its reference collected. The AddRef
        // below then serves a new entry and a replaced one alike.
        if (!inserted) released.push_back(it->second), it->second = connection;
        connection->AddRef();
    }
    // Taken while the lock is held, because the user service gets the number after it is dropped.
    const uint32_t established = CountOutgoingLocked();
    lock.Release();
    ReleaseAll(released);
    if (IUser* user = User()) user->LinkEstablished(established, peer.luid);
    ZV_TRACE(ZvLogInfoEx, "route",
             "Outgoing connection with %s established;name '%s';iMsgConn 0x%X;LUID 0x%llX;host "
             "'%s';port %u;outgoing %d;def %d",
             is_uplink ? "uplink" : "neighbour", parsed.node, peer.conn, peer.luid, peer.host,
             peer.port, peer.outgoing, peer.def);
}

// Registers a connection opened by another router. A node keeps one place in the network, so the
// newcomer is refused if it bears this router's name, is linked already or is known through a
// downlink. In the last two cases the known way to the node is pinged after the refusal.
void ZvMQ_Router::AcceptRemoteLink(IMsgConnection* connection, bool is_downlink, const char* name) {
    ParsedAddress parsed;
    const PeerText peer(connection);
    Exclusive lock(m_lock);
    if (!parsed.Parse(name, m_node, true) || m_node == parsed.node) {
        lock.Release();
        ZV_TRACE(ZvLogErrorEx, "route",
                 "Can't accept remote connection due to the same name. Node will be "
                 "disconnected.;name '%s';iMsgConn 0x%X;LUID 0x%llX;host '%s';port %u;outgoing "
                 "%d;def %d",
                 parsed.node, peer.conn, peer.luid, peer.host, peer.port, peer.outgoing, peer.def);
        connection->Disconnect(true, false, nullptr);
        return;
    }
    if (auto link = m_links.find(std::string_view(parsed.node)); link != m_links.end()) {
        IMsgConnection* existing = link->second.connection;
        lock.Release();
        ZV_TRACE(ZvLogErrorEx, "route",
                 "Can't accept remote immediate connection  - this node is already exist (find in "
                 "imediate list connections). Node will be disconnected.;name '%s';iMsgConn 0x%X;"
                 "LUID 0x%llX;host '%s';port %u;outgoing %d;def %d",
                 parsed.node, peer.conn, peer.luid, peer.host, peer.port, peer.outgoing, peer.def);
        connection->Disconnect(true, false, nullptr);
        lock.Acquire();
        // The link may have gone while the lock was off, and `existing` carries no reference. It
        // is therefore looked up by its address alone before it is used.
        if (m_link_names.count(existing) != 0) SendLLMsgPingLocked(parsed.node, existing);
        return;
    }
    connection->AddRef();
    m_links.emplace(parsed.node, LinkEntry{connection, is_downlink, false});
    m_link_names.emplace(connection, parsed.node);
    m_keys.Assign(connection);
    ++m_counters[1];
    // By now the newcomer is in m_links and has a key. This branch calls Disconnect but does not
    // take these entries out itself.
    if (auto route = m_dyn_routes.find(std::string_view(parsed.node));
        route != m_dyn_routes.end()) {
        lock.Release();
        ZV_TRACE(ZvLogErrorEx, "route",
                 "Can't accept remote immediate connection  - this node is already exist(find in "
                 "m_dyn_routes). Node will be disconnected.;name '%s';iMsgConn 0x%X;LUID 0x%llX;"
                 "host '%s';port %u;outgoing %d;def %d",
                 parsed.node, peer.conn, peer.luid, peer.host, peer.port, peer.outgoing, peer.def);
        connection->Disconnect(true, true, nullptr);
        lock.Acquire();
        // The route found before may have been erased while the lock was off, so `route` must not
        // be used again and the node is searched anew.
        if (auto again = m_dyn_routes.find(std::string_view(parsed.node));
            again != m_dyn_routes.end())
            SendLLMsgPingLocked(parsed.node, again->second);
        return;
    }
    connection->AddRef();
    // A downlink becomes a route that is announced upwards, so nodes elsewhere can reach it
    // through this router. A neighbour goes into m_direct_routes and is not announced.
    if (is_downlink) {
        // The node cannot be in the map yet: the search above found nothing, and the lock has been
        // held since.
        m_dyn_routes.emplace(parsed.node, connection);
        SendLLMsgAddRouteLocked(parsed.node);
    } else {
        m_direct_routes.emplace(parsed.node, connection);
    }
    lock.Release();
    ZV_TRACE(ZvLogInfoEx, "route",
             "Incoming connection from %s accepted;name '%s';iMsgConn 0x%X;LUID 0x%llX;host "
             "'%s';port %u;outgoing %d;def %d",
             is_downlink ? "downlink" : "neighbour", parsed.node, peer.conn, peer.luid, peer.host,
             peer.port, peer.outgoing, peer.def);
}

// Takes out the routes that end with a lost link. It runs under the lock, so the references are
// collected in `released` for the caller to give up afterwards.
void ZvMQ_Router::WithdrawRoutesLocked(const std::string& node, IMsgConnection* connection,
                                       std::vector<IMsgConnection*>& released) {
    if (auto direct = m_direct_routes.find(node); direct != m_direct_routes.end()) {
        released.push_back(direct->second);
        m_direct_routes.erase(direct);
    }
    // Losing the uplink ends the work here: the learned routes lead downwards and stay valid, and
    // AddOutgoingLink announces them to the next uplink. The test for an empty name keeps an empty
    // `node` from matching when there is no uplink.
    if (!m_uplink_node.empty() && node == m_uplink_node) {
        released.push_back(m_uplink);
        m_uplink = nullptr;
        m_uplink_node.clear();
        return;
    }
    if (m_dyn_routes.find(node) == m_dyn_routes.end()) return;
    NotifyOverseerLocked(kOverseerNodeRemoved, node.c_str());
    // Routes go by connection, not by name, so nodes learned through the lost link go with it.
    // With n2 and n5 via A and n7 via B, losing A removes n2 and n5 and keeps n7.
    for (auto it = m_dyn_routes.begin(); it != m_dyn_routes.end();) {
        if (it->second != connection) {
            ++it;
            continue;
        }
        // The name lives in the map entry, so the message, which copies it, must be made before
        // the erase.
        SendLLMsgDelRouteLocked(it->first.c_str());
        released.push_back(it->second);
        it = m_dyn_routes.erase(it);
    }
}

// ---- the overseer ----

void ZvMQ_Router::NotifyOverseerLocked(uint32_t type, const char* text) {
    // Just the root reports to the overseer, so the send methods may call this on any node without
    // checking first.
    if (m_node_type != kNodeRoot || m_hole.Empty() || m_services == nullptr) return;
    if (text == nullptr) text = "";
    ZV_TRACE_OFF(ZvLogInfoEx, "route", "Overseer message type %x body:'%s'", type, text);
    // The body: the text with one zero byte; a node gone has two and at
    // most 1025 characters.
    std::string body;
    if (type == kOverseerNodeAdded || type == kOverseerNodeList) {
        body.assign(text, std::strlen(text) + 1);
    } else if (type == kOverseerNodeRemoved) {
        // "n2" gives 4 bytes here, against 3 for a node added.
        body.assign(text, ::strnlen(text, 1025));
        body.append(2, '\0');
    } else {
        return;
    }
    CZvMsgPtr msg;
    // From here on, a step that fails leaves a trace and gives up the notification, so a message
    // with missing fields is not posted. The callers get no result and their table changes stand.
    if (const ZvErrCode rc = ZvMsgCreateMessage(msg.Put())) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, "route",
                 "NotifyOverseer(): ZvMsgCreateMessage() failed");
        return;
    }
    const std::string from = m_node + ".router";
    if (const ZvErrCode rc = ZvMsgSetFieldStr(msg, "Zv_Category", "Zv_QUEUE_CORE")) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, "route",
                 "NotifyOverseer(): ZvMsgSetFieldStr() failed; field %s", "Zv_Category");
        return;
    }
    for (const auto& [field, value] :
         {std::pair<const char*, const char*>{"Zv_To", kOverseer}, {"Zv_From", from.c_str()}}) {
        if (const ZvErrCode rc = ZvMsgSetFieldStr(msg, field, value)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, "route",
                     "NotifyOverseer(): ZvMsgSetFieldStr() failed;field %s", field);
            return;
        }
    }
    if (const ZvErrCode rc = ZvMsgSetFieldUINT32(msg, "Zv_Type", type)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, "route",
                 "NotifyOverseer(): ZvMsgSetFieldUINT32() failed;field %s", "Zv_Type");
        return;
    }
    if (const ZvErrCode rc = ZvMsgSetFieldUINT8(msg, "Zv_Priority", 5)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, "route",
                 "NotifyOverseer(): ZvMsgSetFieldUINT8() failed;field %s", "Zv_Priority");
        return;
    }
    if (const ZvErrCode rc = ZvMsgSetBody(msg, body.data(), body.size())) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, "route",
                 "NotifyOverseer(): ZvMsgSetBody() failed;field %s", "Zv_Body");
        return;
    }
    // The caller holds the exclusive lock, so the message is queued for the main thread and not
    // posted from here.
    auto* call = new (std::nothrow) CPostWithUserModule(msg.Get(), m_services);
    if (call == nullptr) {
        ZV_TRACE(ZvLogErrorEx, "route", "No memory to post message to Overseer");
        return;
    }
    // `msg` may let go just now: the call exists, and its destructor frees the message. Detaching
    // earlier would leave the message without an owner if the allocation failed.
    msg.Detach();
    m_services->CallInDedicatedThread(call);
    call->Release();
}

// Lists the nodes of m_dyn_routes, that is downlinks and what was learned through them; the uplink
// and neighbours are not in it. With n2 and n5 the heading is followed by "n2,," and "n5,,", each
// on its own line; without routes the heading stands alone. The caller must hold the lock while
// the map is read.
std::string ZvMQ_Router::NodeListLocked() const {
    std::string list = "Name,Index,Level,,\n";
    for (const auto& [node, connection] : m_dyn_routes) list += node + ",,\n";
    return list;
}

}  // namespace RouterRoute
