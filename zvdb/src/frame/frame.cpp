// What the library does when it is loaded into a process and unloaded: it
// registers its module name, so that a second copy in one process is
// noticed, and announces its file and version under "BinaryModule".
// Nothing here may fail the load.
#include <cstdint>

#include "zvsys/frame.h"
#include "zvsys/mqstat.h"

ZV_VERSION_RESOURCE("1.202.0", "");

namespace {

uint16_t g_atom = 0;
const void* g_owner = nullptr;
const char* g_module_name = nullptr;
ZvMQStatModule* g_module = nullptr;
char g_version[255] = {};
char g_file[260] = {};

__attribute__((constructor)) void LoadLibrary() {
    g_atom = ZvSysModuleRegister("ZvDB");
    ZvMQStatSetBinaryModuleVersion(&g_atom, &g_owner, &g_module_name, &g_module, g_version,
                                   sizeof g_version, g_file, sizeof g_file);
}

__attribute__((destructor)) void UnloadLibrary() {
    ZvMQStatUnregisterModule(g_module);
    g_module = nullptr;
    ZvSysModuleUnregister(g_atom);
    g_atom = 0;
}

}  // namespace
