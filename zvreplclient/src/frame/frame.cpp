// The library's load frame: at load the module "ZvReplClient" is registered
// (a second copy in the process is reported and still works) and the
// library's file and version are announced under "BinaryModule"; at unload
// the announcement is withdrawn, then the name dropped. Nothing here may
// fail the load.
#include "zv_version.h"
#include "zvsys/library_frame.h"

ZV_VERSION_RESOURCE(ZV_VERSION, "");

namespace {

CZvModuleAtoms<1> g_atoms;
CZvBinaryModuleEntry g_binary_module;

__attribute__((constructor)) void LoadLibrary() {
    g_atoms.Register(0, "ZvReplClient");
    ZvFrameAnnounceBinaryModule(&g_binary_module, reinterpret_cast<const void*>(&LoadLibrary));
}

__attribute__((destructor)) void UnloadLibrary() {
    ZvFrameWithdrawBinaryModule(&g_binary_module);
    g_atoms.Unregister(0);
}

}  // namespace
