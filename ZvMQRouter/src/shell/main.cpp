// ZvMQRouter64: the message router program.
#include "Module.h"
#include "RouterShell.h"
#include "zv_version.h"
#include "zvsys/mqstat.h"

ZV_VERSION_RESOURCE(ZV_VERSION, "");

namespace {
// The process object: made before main runs, gone after it returns.
module::CModule g_router;
}  // namespace

int main(int argc, char** argv) {
    module::SetProcessModule(&g_router);
    const int code =
        router_shell::RouterMain(argc, argv, g_router, reinterpret_cast<const void*>(&main));
    module::SetProcessModule(nullptr);
    return code;
}
