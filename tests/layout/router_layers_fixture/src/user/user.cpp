// A module: the core families and its own pass; another module's header
// is refused.
#include "module/router_interfaces.h"
#include "reply/reply_service.h"  // refused
#include "route/route.h"
#include "user/node_status.h"
