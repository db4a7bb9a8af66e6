// The link objects of connections as the core sees them beyond IConnHandler
// and IConnCrypto. The authentication service's driver makes them; what the
// core needs besides (their dispatcher, the release of their links, and the
// link object of a core without an authentication service) comes from the
// program's composition root, which installs it before any connection is
// made (shell/builtin_modules.h).
#pragma once

#include "module/router_interfaces.h"

class IScheduler;

namespace conn {

// What the core needs of link objects beyond IConnHandler and IConnCrypto.
struct LinkObjectCalls {
    // A link object without a world (local programs without a password only)
    // for a core that has no authentication service; one reference in each
    // out pointer.
    ZvErrCode (*create_local)(IConnection* connection, ICryptoConnHandler* dispatcher,
                              bool is_default, IScheduler* scheduler, IConnHandler** handler,
                              IConnCrypto** crypto) = nullptr;
    // The dispatcher the link object holds, with a new reference (or null).
    ICryptoConnHandler* (*get_dispatcher)(IConnHandler* handler) = nullptr;
    // Drops the link object's references to its connection and dispatcher.
    void (*release_links)(IConnHandler* handler) = nullptr;
};

// Installs the process's link-object calls (kept by pointer; null: none, and
// every connection handler is then refused with COMMON:NOT_INITIALIZED).
void SetLinkObjectCalls(const LinkObjectCalls* calls);

}  // namespace conn
