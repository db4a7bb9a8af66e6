// A core family: its own family, another core family and module/'s
// interfaces pass; a module's header is refused.
#include "asns/conn_crypto.h"  // refused
#include "module/module_interfaces.h"
#include "net/data_disp.h"
#include "runtime/iocp.h"
#include "zvsys/log.h"
