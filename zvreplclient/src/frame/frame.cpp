// The library's load frame: at load the module "ZvReplClient" is registered
// (a second copy in the process is reported and still works) and the
// library's file and version are announced under "BinaryModule"; at unload
// both are undone. Nothing here may fail the load.
#include "zvsys/frame.h"
#include "zvsys/mqstat.h"

ZV_VERSION_RESOURCE("1.202.0", "");

namespace {

uint16_t g_atom = 0;
const void* g_owner = nullptr;
const char* g_module_name = nullptr;
ZvMQStatModule* g_stat_module = nullptr;
char g_version[255];
char g_file_name[260];

__attribute__((constructor)) void Attach() {
    g_atom = ZvSysModuleRegister("ZvReplClient");
    ZvMQStatSetBinaryModuleVersion(reinterpret_cast<const void*>(&Attach), &g_owner,
                                   &g_module_name, &g_stat_module, g_version, sizeof g_version,
                                   g_file_name, sizeof g_file_name);
}

__attribute__((destructor)) void Detach() {
    if (g_stat_module) ZvMQStatUnregisterModule(g_stat_module);
    g_stat_module = nullptr;
    ZvSysModuleUnregister(g_atom);
    g_atom = 0;
}

}  // namespace
