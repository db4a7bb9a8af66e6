// The router program's shell: the command line, the process's ini and log,
// then one action: install or uninstall the service unit, or run the router
// (in a console, or as a service with /service). Owns the exit code:
// 0, 4 (install or uninstall failed), 13 (fatal start failure) or the code
// of the last stop request.
#pragma once

#include "module/module.h"

namespace router_shell {

// The whole program; `instance` is any address inside it (its version and
// file are announced to the statistics).
int RouterMain(int argc, const char* const* argv, module::CModule& router, const void* instance);

// Init, then Run; a failed Init cleans up and gives 13. While it runs, a
// thread turns the stop signals into stop requests; in service mode the
// service manager is told when the router is ready and when it stops.
int RunRouter(module::CModule& router, module::RunMode mode);

}  // namespace router_shell
