// The load frame of the libraries built on ZvSys64 (the extension, database
// and replication libraries): at load each registers its module names in the
// process's module registry (zvsys/frame.h) and announces its file and
// version under the statistics module "BinaryModule"; at unload it withdraws
// the announcement and then drops its names in reverse order.
//
// Header only: every library compiles its own copy, and its frame keeps one
// CZvModuleAtoms and one CZvBinaryModuleEntry as its own statics. Nothing
// here can fail a load: a duplicate name keeps atom 0 (the registry reports
// it), a failed announcement leaves the entry empty. Called only from a
// library's load and unload, which the dynamic loader serialises.
#pragma once

#include <limits.h>

#include <cstddef>
#include <cstdint>

#include "zvsys/frame.h"
#include "zvsys/mqstat.h"

// One atom per module name, in registration order; 0 where this library does
// not own the name.
template <size_t N>
struct CZvModuleAtoms {
    uint16_t atoms[N] = {};

    void Register(size_t i, const char* name) { atoms[i] = ZvSysModuleRegister(name); }
    void Unregister(size_t i) {
        ZvSysModuleUnregister(atoms[i]);
        atoms[i] = 0;
    }
};

// The library's "BinaryModule" entry: the registry keeps pointers to these
// buffers until the entry is withdrawn. The path gets PATH_MAX bytes, so a
// deep install folder still fits.
struct CZvBinaryModuleEntry {
    const void* owner = nullptr;
    const char* module_name = nullptr;
    ZvMQStatModule* module = nullptr;
    char version[255] = {};
    char file_name[PATH_MAX] = {};
};

// Announces the library loaded at `base`: its load address, which stands for
// its module handle (plat::ObjectBaseOf gives it), or any address inside it.
// The result is ignored on purpose.
inline void ZvFrameAnnounceBinaryModule(CZvBinaryModuleEntry* entry, const void* base) {
    ZvMQStatSetBinaryModuleVersion(base, &entry->owner, &entry->module_name, &entry->module,
                                   entry->version, sizeof entry->version, entry->file_name,
                                   sizeof entry->file_name);
}

inline void ZvFrameWithdrawBinaryModule(CZvBinaryModuleEntry* entry) {
    if (entry->module) ZvMQStatUnregisterModule(entry->module);
    entry->module = nullptr;
}
