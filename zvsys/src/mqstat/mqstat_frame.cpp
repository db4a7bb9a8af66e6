#include "mqstat/mqstat_frame.h"

#include <limits.h>

#include "mqstat/stat_registry.h"
#include "plat/library.h"
#include "zv_version.h"

// The library's version, as ZvGetVersion's text is taken from it (frame.cpp).
ZV_VERSION_RESOURCE(ZV_VERSION, "");

namespace NS_Stat {

namespace {

CMQStat* g_registry = nullptr;

// The library's own "BinaryModule" entry; the buffers live as long as it.
struct LibraryEntry {
    const void* owner = nullptr;
    const char* module_name = nullptr;
    ZvMQStatModule* module = nullptr;
    char version[255] = {};
    char file_name[PATH_MAX] = {};
};
LibraryEntry* g_library = nullptr;

}  // namespace

CMQStat* Registry() {
    return g_registry;
}

void MakeRegistry() {
    g_registry = new CMQStat;
}

void DropRegistry() {
    delete g_registry;
    g_registry = nullptr;
}

void AnnounceLibrary() {
    g_library = new LibraryEntry;
    // The library's load address stands for its module handle.
    const void* self = reinterpret_cast<const void*>(&AnnounceLibrary);
    const void* base = plat::ObjectBaseOf(self) ? plat::ObjectBaseOf(self) : self;
    // A failure (no registry, no file name) leaves the entry out; the load goes on.
    ZvMQStatSetBinaryModuleVersion(
        base, &g_library->owner, &g_library->module_name, &g_library->module, g_library->version,
        sizeof g_library->version, g_library->file_name, sizeof g_library->file_name);
}

void WithdrawLibrary() {
    if (!g_library) return;
    if (g_library->module) ZvMQStatUnregisterModule(g_library->module);
    delete g_library;
    g_library = nullptr;
}

}  // namespace NS_Stat
