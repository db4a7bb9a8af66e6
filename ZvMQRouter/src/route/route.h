// RouterRoute::ZvMQ_Router: the routing module. It decides, for every
// addressed frame, which connection it leaves on; keeps the route table
// (router links, downlink and direct routes, local applications), the node
// name and type, the transit rules and the connection keys; and gives the
// other modules IRouter.
//
// Locking: RouterLock shared for everything that only reads the table (any
// thread: completion-port workers, the main thread, module threads),
// exclusive for every change (the main thread). No connection operation runs
// under the lock. GetRoute hands out a reference so that posting happens
// after it is released; the router's own posts borrow the connection inside
// a read section instead (WithRoute), and the table's references to what it
// drops are released once no section that could still use them is open, so
// a look-up writes no cache line another thread writes. Lookups allocate
// nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "module/router_interfaces.h"
#include "route/route_address.h"
#include "route/route_conn_keys.h"
#include "route/route_transit.h"
#include "runtime/grace.h"
#include "runtime/instance_count.h"
#include "runtime/lock.h"
#include "zvsys/mqstat.h"

namespace module {
class CModule;
}

namespace RouterRoute {

// The two frame processors share one signature; each base forwards to its own name.
class CTypeProcBase : public ILLMsgTypeProc {
  public:
    ZvErrCode ProcessLLMsg(const LLMsgHeader* h, const void* b, IMsgConnection* c) final {
        return ProcessTypeMsg(h, b, c);
    }
    virtual ZvErrCode ProcessTypeMsg(const LLMsgHeader* h, const void* b, IMsgConnection* c) = 0;
};
class CStackProcBase : public ILLMsgStackProc {
  public:
    ZvErrCode ProcessLLMsg(const LLMsgHeader* h, const void* b, IMsgConnection* c) final {
        return ProcessStackMsg(h, b, c);
    }
    virtual ZvErrCode ProcessStackMsg(const LLMsgHeader* h, const void* b, IMsgConnection* c) = 0;
};

struct LinkEntry {
    IMsgConnection* connection = nullptr;  // one reference held
    bool tree = false;                     // the uplink (outgoing) or a child's downlink (incoming)
    bool closing = false;                  // logout asked it to close
};

using NameMap = std::map<std::string, LinkEntry, std::less<>>;
using RouteMap = std::map<std::string, IMsgConnection*, std::less<>>;

// A program waiting for its name, and its login's completion once the link
// handed it over (one reference each).
struct WaitingApp {
    IMsgConnection* connection = nullptr;
    ICall* completion = nullptr;
};
using WaitingMap = std::map<std::string, WaitingApp, std::less<>>;

class ZvMQ_Router final : public IRouter,
                          public CTypeProcBase,
                          public ILinkNotifHandler,
                          public CStackProcBase,
                          private module::CInstanceCounted<module::Counted::ZvMQ_Router> {
  public:
    // Reads the settings of the process ini, registers the statistics and
    // joins the link handlers. `key_base` replaces the process's key base
    // when not 0 (tests).
    explicit ZvMQ_Router(IModuleServices* services, uint64_t key_base = 0);
    ~ZvMQ_Router() override;
    // Leaves the link handlers and the statistics (before the last Release).
    void Shutdown();

    // The module's own count (one for the framework at creation).
    int32_t AddRef() override { return m_rc.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release() override;

    // IRouter
    ZvErrCode GetRoute(const char* address, IMsgConnection** connection, uint32_t* link_kind,
                       uint8_t excluded) override;
    // GetRoute without the reference: `use(connection, link_kind)` runs inside
    // a read section, where the connection stays usable even when the table
    // lets go of it meanwhile. GetRoute's codes, or what `use` returns.
    template <class Use>
    ZvErrCode WithRoute(const char* address, uint8_t excluded, Use&& use) {
        GracePeriods::Section section;
        IMsgConnection* connection = nullptr;
        uint32_t kind = kUndefinedLink;
        if (const ZvErrCode rc = FindRoute(address, &connection, &kind, excluded)) return rc;
        return use(connection, kind);
    }
    ZvErrCode GetNodeName(char* buffer, size_t size) override;
    ZvErrCode GetRouterAddress(char* buffer, uint32_t* length) override;
    ZvErrCode CheckAddress(const char* address, uint32_t allowed_forms) override;
    ZvErrCode GetNodeRouterAddress(const char* address, char* buffer, size_t size) override;
    ZvErrCode GetConnAddress(IMsgConnection* connection, char* buffer, size_t size,
                             uint32_t kind_hint) override;
    uint32_t GetNodeType() override { return m_node_type; }
    ZvErrCode PostBytes(const char* address, IBytesWLen* frame) override;
    ZvErrCode PostLLMsg(const char* address, uint32_t type, const void* body, uint32_t size,
                        uint32_t flags) override;
    ZvErrCode PostBytesByKey(const char* address, IBytesWLen* frame, uint64_t key) override;
    uint64_t GetConnKey(IMsgConnection* connection) override;
    ZvErrCode PostToForeign(const char* address, uint32_t type, const void* body, uint32_t size,
                            uint32_t flags) override;
    bool IsLocalLinkAllowed() override;
    bool IsRemoteLinkAllowed() override;
    uint32_t GetConfiguredLinkCount() override;
    ZvErrCode SetNodeName(const char* node, uint32_t login_id) override;
    ILLMsgStackProc* GetStackProc() override { return this; }
    ZvErrCode SplitAddress(const char* address, char* node, uint32_t* node_length,
                           char* application, uint32_t* application_length) override;
    ZvErrCode Broadcast(uint32_t type, const void* body, uint32_t size, uint32_t flags,
                        uint32_t selector) override;
    ZvErrCode CompareAddresses(const char* address1, const char* address2, bool fill_own_node,
                               bool* same_node, bool* same_application) override;
    ZvErrCode GetLinkKind(IMsgConnection* connection, uint32_t* link_kind) override;
    ZvErrCode AcceptLocalConnection(IMsgConnection* connection, const char* application) override;
    void RemoveConnection(IMsgConnection* connection) override;
    ZvErrCode GetFullAddress(const char* address, char* buffer, uint32_t* length) override;
    void SetOperList(const char* list) override;
    ZvErrCode GetOperList(char* buffer, size_t size) override;
    bool IsOper(const char* node) override;
    ZvErrCode GetMsgAddresses(uint32_t flags, uint32_t size, const void* body, const char** from,
                              const char** to) override;

    // Frames of the route maintenance types (0x1000-0x1FFF).
    ZvErrCode ProcessTypeMsg(const LLMsgHeader* header, const void* body,
                             IMsgConnection* from) override;
    // Every received frame, before the type processors: forwards what is
    // addressed elsewhere (COMMON:MESSAGE_WAS_INTERCEPTED) after the transit check.
    ZvErrCode ProcessStackMsg(const LLMsgHeader* header, const void* body,
                              IMsgConnection* from) override;
    // The transit check of a frame from `connection` originating at `origin`:
    // 0 or COMMON:MESSAGE_WAS_INTERCEPTED.
    ZvErrCode ProcessStack(IMsgConnection* connection, const char* origin);

    // ILinkNotifHandler
    void OnLoginSucceeded(IMsgConnection* connection, bool local, bool opos_def,
                          const char* peer) override;
    void OnLoginSucceededAfterUser(IMsgConnection*, bool, bool, const char*) override {}
    void OnLoginFailed(IMsgConnection* connection, ZvErrCode code) override;
    void OnClose(IMsgConnection* connection, uint32_t code, uint32_t link_kind,
                 const char* peer) override;
    // A program waiting for its name completes its login only once it has
    // the name: until then nothing it sends is read, and nothing is routed
    // to it.
    bool HoldLoginCompletion(IMsgConnection* connection, ICall* completion) override;

    // Table changes (main thread, exclusive lock inside). Each registration
    // takes a reference; a name already in its map is refused (false).
    bool RegisterLink(const char* node, IMsgConnection* connection, bool tree);
    bool RegisterLocalApp(const char* application, IMsgConnection* connection);
    bool AddDynRoute(const char* node, IMsgConnection* connection);
    bool AddDirectRoute(const char* node, IMsgConnection* connection);
    // Registers a local application under its name (main thread).
    void AcceptLocalLink(IMsgConnection* connection, const char* application);
    enum class LocalName { kTaken, kWaiting, kRefused };
    // Registers the application, or, when the program that holds its name
    // has already hung up and only its close is still on its way, keeps the
    // newcomer (a reference) until that close frees the name.
    LocalName TakeLocalName(const char* application, IMsgConnection* connection);
    // The newcomer that waited for `name`, taken out of the waiting list (its
    // references pass to the caller); an empty entry when none waits.
    WaitingApp TakeWaitingLocked(std::string_view name);
    // Drops the connection from the waiting list: its entry (references
    // passed to the caller), empty when it was not there.
    WaitingApp DropWaitingLocked(IMsgConnection* connection);
    // Drops the connection from every map and every route through it; its key.
    void Unregister(IMsgConnection* connection);

    // The name's table entry made under the exclusive lock (see RegisterLocalApp).
    bool RegisterLocalAppLocked(std::string_view application, IMsgConnection* connection);
    // What follows a local program's taking its name: the count, the
    // overseer's node list for the hole application, the log line.
    void LocalNameTaken(IMsgConnection* connection, const char* name);

    // Route messages received on a link (main thread).
    void OnLLMsgAddRoute(const char* node, IMsgConnection* from);
    void OnLLMsgDelRoute(const char* node, IMsgConnection* from);
    void OnLLMsgPing(const char* node, IMsgConnection* from);
    void OnLLMsgPingReply(const char* node, IMsgConnection* from);
    void OnLLMsgDelExtraRouter(const char* node, IMsgConnection* from);
    // Router links that completed their login (main thread).
    void AddOutgoingLink(IMsgConnection* connection, bool is_uplink, const char* name);
    void AcceptRemoteLink(IMsgConnection* connection, bool is_downlink, const char* name);

    const CTransitRules& Transit() const { return m_transit; }
    const ConnKeyTable& Keys() const { return m_keys; }
    // The three connection counters (local, incoming remote, outgoing remote).
    const uint32_t* Counters() const { return m_counters; }

  private:
    // Under the exclusive lock: queue a route message on a connection.
    void SendRouteMsgLocked(IMsgConnection* connection, uint32_t type, const char* node,
                            const char* description);
    void SendLLMsgAddRouteLocked(const char* node);
    void SendLLMsgDelRouteLocked(const char* node);
    void SendLLMsgPingLocked(const char* node, IMsgConnection* connection);
    void SendLLMsgDelExtraRouterLocked(const char* node, IMsgConnection* connection);
    // A notification to the overseer application of a root router with a
    // hole address (0xFF19 node reachable, 0xFF18 node gone, 0x342 the node
    // list), posted through the user service from the main thread.
    void NotifyOverseerLocked(uint32_t type, const char* text);
    // The overseer's node list: a head line and one line per downlink node.
    std::string NodeListLocked() const;
    // The user service (null while it is not loaded).
    IUser* User() const { return m_services != nullptr ? m_services->GetUserService() : nullptr; }
    // Withdraws the routes of a closed router link; references to drop go to `released`.
    void WithdrawRoutesLocked(const std::string& node, IMsgConnection* connection,
                              std::vector<IMsgConnection*>& released);
    uint32_t CountOutgoingLocked() const;
    ZvErrCode Login(const char* node);
    void Logout();
    // The look-up of GetRoute, inside the caller's read section; the
    // connection is borrowed.
    ZvErrCode FindRoute(const char* address, IMsgConnection** connection, uint32_t* link_kind,
                        uint8_t excluded);
    ZvErrCode PostCore(const char* address, IBytesWLen* frame, uint32_t type, const void* body,
                       uint32_t size, uint32_t flags);
    ZvErrCode ForwardToHole(uint32_t type, const void* body, uint32_t size, uint32_t flags);
    void QueueToSelf(uint32_t type, const void* body, uint32_t size, uint32_t flags);
    // Under the lock (either mode).
    bool IsOwnNodeLocked(std::string_view node) const;
    ZvErrCode ConnAddressLocked(IMsgConnection* connection, char* buffer, size_t size,
                                uint32_t kind_hint) const;
    uint32_t LinkKindLocked(IMsgConnection* connection) const;
    void ReadSettings();
    void RegisterStatistics();
    void SetOperListLocked(const char* list);

    std::atomic<int32_t> m_rc{1};
    mutable RouterLock m_lock;
    std::string m_node;
    std::string m_uplink_node;
    IMsgConnection* m_uplink = nullptr;
    IModuleServices* m_services;
    int64_t m_luid_limit = 0;
    uint32_t m_capabilities = 1;
    uint32_t m_state = 1;
    uint32_t m_link_count = 0;
    ConnKeyTable m_keys;
    NameMap m_links;
    std::map<IMsgConnection*, std::string> m_link_names;
    NameMap m_local_apps;
    std::map<IMsgConnection*, std::string> m_local_names;
    // Programs waiting for their name, held by a link whose peer has gone
    // but whose close has not come yet (at most one a name). The close hands
    // the name over inside its own exclusive section, so the name never
    // belongs to no one in between.
    WaitingMap m_waiting_apps;
    uint32_t m_node_type = kNodeClient;
    RouteMap m_dyn_routes;
    RouteMap m_direct_routes;
    std::string m_oper_text;
    std::set<std::string, std::less<>> m_opers;
    ParsedAddress m_hole;
    CTransitRules m_transit;
    ZvMQStatModule* m_stat_module = nullptr;
    uint32_t m_counters[3] = {0, 0, 0};
    bool m_shut_down = false;
};

// A connection as the link lines describe it: address, LUID, host, port,
// direction.
struct PeerText {
    explicit PeerText(IMsgConnection* c);
    char host[256];
    uint32_t port;
    unsigned long long luid;
    unsigned conn;  // the low 32 bits of its address, as the lines print it
    int outgoing, def;
};

// Gives up the table's references to connections it no longer lists, once
// no read section that may still use them is open (at once when none is).
void ReleaseWhenUnread(std::vector<IMsgConnection*>& connections);
void ReleaseWhenUnread(IMsgConnection* connection);

// The module's row in the built-in table.
bool LoadRouterModule(module::CModule* host);
void UnloadRouterModule(module::CModule* host);

}  // namespace RouterRoute
