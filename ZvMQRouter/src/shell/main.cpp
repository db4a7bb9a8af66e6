// ZvMQRouter64: the message router program.
#include "module/module.h"
#include "shell/builtin_modules.h"
#include "shell/router_shell.h"
#include "zv_version.h"
#include "zvsys/mqstat.h"

ZV_VERSION_RESOURCE(ZV_VERSION, "");

namespace {
// The process object with the built-in modules: made before main runs, gone
// after it returns.
module::CModule g_router(module::BuiltinModules());
}  // namespace

int main(int argc, char** argv) {
    router_shell::InstallBuiltinLinkObjects();
    module::SetProcessModule(&g_router);
    const int code =
        router_shell::RouterMain(argc, argv, g_router, reinterpret_cast<const void*>(&main));
    module::SetProcessModule(nullptr);
    return code;
}
