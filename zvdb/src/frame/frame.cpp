// What the library does when it is loaded into a process and unloaded: it
// registers its module name, so that a second copy in one process is
// noticed, and announces its file and version under "BinaryModule".
// Nothing here may fail the load.
#include "zv_version.h"
#include "zvsys/library_frame.h"

ZV_VERSION_RESOURCE(ZV_VERSION, "");

namespace {

CZvModuleAtoms<1> g_atoms;
CZvBinaryModuleEntry g_binary_module;

__attribute__((constructor)) void LoadLibrary() {
    g_atoms.Register(0, "ZvDB");
    ZvFrameAnnounceBinaryModule(&g_binary_module, reinterpret_cast<const void*>(&LoadLibrary));
}

__attribute__((destructor)) void UnloadLibrary() {
    ZvFrameWithdrawBinaryModule(&g_binary_module);
    g_atoms.Unregister(0);
}

}  // namespace
