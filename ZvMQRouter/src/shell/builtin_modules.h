// The program's composition root: the only place that knows every built-in
// module and the built-in link object, so that no family of the router's
// core includes a module.
#pragma once

#include "module/module_table.h"

namespace module {

// The program's table of built-in modules, which main gives its process object.
BuiltinTable& BuiltinModules();

}  // namespace module

namespace router_shell {

// Gives the core the built-in link object's calls (conn::SetLinkObjectCalls);
// done once, before any connection is made.
void InstallBuiltinLinkObjects();

}  // namespace router_shell
