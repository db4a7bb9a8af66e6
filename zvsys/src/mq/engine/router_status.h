// What a router status frame (0x5002) tells a connection: the router's
// state and name, the log-in id of that state, and who may administer the
// connection's process (the router's list of administrator nodes).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "zvsys/msg.h"

namespace NS_ZvMQ {

// Router states and their names for log lines ("disconnected",
// "reconnecting", "connected", "loginfailed", "noconnect", "unknown").
enum RouterState : uint32_t {
    kRouterDisconnected = 0x10000,
    kRouterReconnecting = 0x20000,
    kRouterConnected = 0x40000,
    kRouterLoginFailed = 0x80000,
    kRouterNoConnect = 0x100000,
};
const char* RouterStateText(uint32_t state);

struct RouterStatus {
    uint32_t state = 0;
    uint32_t login_id = 0;
    std::string router_name;
    std::string admins;
};

// Reads a router status message: category "Zv_System" and type 1, with
// Zv_RouterState and Zv_LoginId (u32, required) and Zv_RouterName and
// Zv_ListAdmins (texts, optional). False for anything else.
bool ReadRouterStatus(ZvMsg* msg, RouterStatus* status);
// Zv_RouterState alone, as the connect's wait looks at it.
bool ReadRouterState(ZvMsg* msg, uint32_t* state);

class CAdminList {
  public:
    // The router's name and its list: items separated by blanks and commas;
    // "*" makes everyone an administrator and ends the list.
    void Rebuild(std::string_view router_name, std::string_view list);
    // Exactly a listed name (case-sensitive), or anyone after "*".
    bool IsAdmin(std::string_view name) const;
    // Whether a statistics request from `address` (node "." application)
    // is answered: its node is listed, is the router's own, or "*" was
    // listed. An address without "." never is.
    bool AcceptsStatSender(std::string_view address) const;

    bool All() const { return m_all; }
    size_t Size() const { return m_names.size(); }

  private:
    std::string m_router;
    std::set<std::string, std::less<>> m_names;
    bool m_all = false;
};

}  // namespace NS_ZvMQ
