// What the extension library does when it is loaded into a process and
// undoes when it is unloaded. Everything process-wide is made here, in one
// fixed order, and undone in the reverse order; no other file of the library
// has a namespace-scope object with a constructor.
//
// The order (each family adds its step where it stands in this list):
//   1. the modules ZvACL, ZvVM, ZvLRPC in the process's module registry;
//   2. the library's "BinaryModule" entry (file and version).
// Nothing here fails the load: a duplicate module keeps atom 0 (the registry
// reports it on stderr and syslog), a failed announcement leaves no entry.
#include <cstddef>
#include <iterator>

#include "plat/library.h"
#include "zv_version.h"
#include "zvsys/library_frame.h"

ZV_VERSION_RESOURCE(ZV_VERSION, "");

namespace {

constexpr const char* kModules[] = {"ZvACL", "ZvVM", "ZvLRPC"};
CZvModuleAtoms<std::size(kModules)> g_atoms;
CZvBinaryModuleEntry g_binary_module;

template <size_t I>
void RegisterModule() {
    g_atoms.Register(I, kModules[I]);
}
template <size_t I>
void UnregisterModule() {
    g_atoms.Unregister(I);
}

void AnnounceLibrary() {
    const void* self = reinterpret_cast<const void*>(&AnnounceLibrary);
    const void* base = plat::ObjectBaseOf(self);
    ZvFrameAnnounceBinaryModule(&g_binary_module, base ? base : self);
}
void WithdrawLibrary() {
    ZvFrameWithdrawBinaryModule(&g_binary_module);
}

struct Step {
    void (*make)();
    void (*undo)();
};

// clang-format off
const Step kSteps[] = {
    {RegisterModule<0>, UnregisterModule<0>},  // ZvACL
    {RegisterModule<1>, UnregisterModule<1>},  // ZvVM
    {RegisterModule<2>, UnregisterModule<2>},  // ZvLRPC
    {AnnounceLibrary, WithdrawLibrary},        // "BinaryModule"
};
// clang-format on

bool g_made[std::size(kSteps)] = {};

__attribute__((constructor)) void LoadLibrary() {
    for (size_t i = 0; i < std::size(kSteps); ++i) {
        try {
            kSteps[i].make();
            g_made[i] = true;
        } catch (...) {
        }
    }
}

__attribute__((destructor)) void UnloadLibrary() {
    for (size_t i = std::size(kSteps); i-- > 0;)
        if (g_made[i]) kSteps[i].undo();
}

}  // namespace
