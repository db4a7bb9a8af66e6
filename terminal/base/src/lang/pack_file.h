// Loading one language pack: the file opened once, checked on its
// descriptor, loaded through that same descriptor, its two exports found and
// its table checked.
#pragma once

#include <string>

#include "base/lang_pack.h"
#include "plat/fd.h"
#include "plat/library.h"

namespace zvbase {

struct LoadedPack {
    plat::Library library;
    // The pack's file, open while the library is: the loader knows it by
    // its /proc/self/fd name, which this keeps pointing at the pack.
    plat::UniqueFd file;
    ZvGetLangInfoFn get_info = nullptr;
    const ZvLangResourceTable* table = nullptr;
};

// The pack `name` (a file name) of the absolute `folder`. The folder is
// opened and must belong to this user or root with no write for group or
// others; the file is opened once in it (no link followed) and must be a
// regular file of this user or root that group and others cannot write.
// Only then is it loaded, through the descriptor that was checked, so that
// a file put in its place meanwhile is never the one loaded. True when it
// exports GetLangInfo and a valid table of this version; false otherwise,
// with nothing left loaded and no code of a refused file run.
bool LoadPack(const std::string& folder, const std::string& name, LoadedPack& out);

}  // namespace zvbase
