// A plug-in that registers one module when it is loaded, as every library of
// the system does. Loading two copies of it shows the duplicate warning.
#include "zvsys/frame.h"

namespace {
uint16_t g_atom = 0;
__attribute__((constructor)) void Load() {
    g_atom = ZvSysModuleRegister("ZvTestProbe");
}
__attribute__((destructor)) void Unload() {
    ZvSysModuleUnregister(g_atom);
}
}  // namespace

extern "C" __attribute__((visibility("default"))) uint16_t ProbeAtom() {
    return g_atom;
}
