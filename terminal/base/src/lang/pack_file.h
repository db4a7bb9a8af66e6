// Loading one language pack: the file checked, loaded by its absolute path,
// its two exports found and its table checked.
#pragma once

#include <string>

#include "base/lang_pack.h"
#include "plat/library.h"

namespace zvbase {

struct LoadedPack {
    plat::Library library;
    ZvGetLangInfoFn get_info = nullptr;
    const ZvLangResourceTable* table = nullptr;
};

// The pack `name` (a file name) of the absolute `folder`, when it is a
// regular file (no link) of this user or root that group and others cannot
// write, in folders only this user or root controls, that exports
// GetLangInfo and a valid table of this version. False otherwise, with
// nothing left loaded.
bool LoadPack(const std::string& folder, const std::string& name, LoadedPack& out);

}  // namespace zvbase
