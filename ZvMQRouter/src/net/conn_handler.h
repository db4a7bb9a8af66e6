// The handler chain of a connection: its data dispatcher and the link object
// between the two (from the authentication service's driver; the calls of
// net/link_objects.h do the rest).
#pragma once

#include "module/router_interfaces.h"
#include "net/link_objects.h"
#include "runtime/lock.h"

class CDataDisp;
class CLinkNotifMan;
class IAuthService;
class IModuleServices;
class IMsgConnection;

namespace conn {

// Makes the dispatcher and the link object for `connection`; gives the
// link's handler (a reference) and, when asked, the dispatcher's
// IMsgConnection (a reference).
ZvErrCode CreateConnectionHandler(IModuleServices* services, CLinkNotifMan* notif,
                                  IConnection* connection, bool is_default,
                                  IConnHandler** handler, IMsgConnection** msg_connection);
// Detaches the link object from its dispatcher; the caller still releases
// its own reference to the handler.
void DestroyConnectionHandler(IConnHandler* handler);

}  // namespace conn
