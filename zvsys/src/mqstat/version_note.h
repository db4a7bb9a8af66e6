// A module's version as ZV_VERSION_RESOURCE (zvsys/mqstat.h) records it: an
// ELF note "ZvVersion" in the loaded image, type 1 the file version and type
// 2 the special-build text. It takes the place of a version resource.
#pragma once

#include <string>

namespace NS_Stat {

struct ModuleVersion {
    std::string file_version;
    std::string special_build;
};

// Finds the loaded module (program or library) that contains `address` and
// reads its version note; a module without one gives empty texts. False
// when no loaded module contains the address. The notes are read within the
// bounds of their segment.
bool ReadModuleVersion(const void* address, ModuleVersion& version);

}  // namespace NS_Stat
