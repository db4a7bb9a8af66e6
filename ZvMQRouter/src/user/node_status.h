// The router's node status as every local program is told it: the state of
// the router towards the network, its node name, login id and operators,
// sent as the router-status frame (0x5002). Notifications from the other
// modules only queue a call object; the status changes only on the main
// thread, so it needs no lock.
#pragma once

#include <cstdint>
#include <string>

#include "module/router_interfaces.h"
#include "runtime/instance_count.h"

namespace NS_RouterUser {

enum NodeState : uint32_t {
    stDisconnected = 0x10000,
    stReconnecting = 0x20000,
    stConnected = 0x40000,
    stLoginFailed = 0x80000,
    stNoConnect = 0x100000,
};
const char* NodeStateName(uint32_t state);

// The kinds of notification, in the order of the user service's operations.
enum NotifKind : uint32_t {
    kLinkConnected = 0,
    kLinkDisconnected = 1,
    kLinkEstablished = 2,
    kSetEstablishedCount = 3,
    kSetLoginFailed = 4,
    kClearLoginFailed = 5,
    kSetNodeName = 6,
    kResetLinkCounts = 7,
};

class CNodeStatus {
  public:
    CNodeStatus(IModuleServices* services, IRouter* router);

    // Each builds a call object and queues it to the main thread.
    void Notify(uint32_t kind, uint32_t count, const char* name, uint32_t node_type, uint64_t luid,
                uint32_t login_id);
    void PostRouterStateTo(IMsgConnection* connection);

    // Main thread: applies a notification (broadcasting a change), and
    // sends the status to one connection.
    void Apply(uint32_t kind, uint32_t count, const std::string& name, uint32_t node_type,
               uint64_t luid, uint32_t login_id);
    void SendStateTo(IMsgConnection* connection);

    // The router-status message as a block (false when it could not be made).
    bool BuildStatusBlock(std::string* block);

    uint32_t State() const { return m_state; }
    uint32_t LoginId() const { return m_login_id; }
    const std::string& NodeName() const { return m_node_name; }
    uint32_t EstablishedCount() const { return m_established; }
    uint32_t ConnectedCount() const { return m_connected; }

    class CNotif;
    class CMsgConnForPost;

  private:
    uint32_t ComputeState() const;

    IModuleServices* m_services;
    IRouter* m_router;
    uint32_t m_state = stDisconnected;
    bool m_login_failed = false;
    uint32_t m_connected = 0;
    uint32_t m_established = 0;
    std::string m_node_name;
    uint32_t m_node_type = 0;
    uint64_t m_luid_threshold = 0;
    uint32_t m_login_id = 0;
};

}  // namespace NS_RouterUser
