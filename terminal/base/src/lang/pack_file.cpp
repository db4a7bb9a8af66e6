#include "pack_file.h"

#include <system_error>

#include "base/res_string.h"
#include "plat/file.h"
#include "plat/process.h"

namespace zvbase {

namespace {

bool Trusted(const std::string& path) {
    std::error_code ec;
    if (!plat::CheckOwnPath(path, true, ec)) return false;
    plat::FileInfo info;
    if (!plat::StatPath(path, info, false, ec)) return false;
    const uint32_t owner = info.uid;
    return info.kind == plat::FileKind::kRegular &&
           (owner == plat::EffectiveUserId() || owner == 0) && (info.mode & 022) == 0;
}

}  // namespace

bool LoadPack(const std::string& folder, const std::string& name, LoadedPack& out) {
    out = LoadedPack{};
    if (folder.empty() || folder[0] != '/' || name.empty() || name == "." || name == ".." ||
        name.find('/') != std::string::npos)
        return false;
    const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
    if (!Trusted(path)) return false;
    LoadedPack pack;
    pack.library = plat::Library::Open(path, plat::Library::kLocal);
    if (!pack.library) return false;
    pack.get_info = reinterpret_cast<ZvGetLangInfoFn>(pack.library.Symbol(ZV_LANG_INFO_SYMBOL));
    pack.table = static_cast<const ZvLangResourceTable*>(pack.library.Symbol(ZV_LANG_TABLE_SYMBOL));
    if (!pack.get_info || !pack.table || !IsValidResourceTable(*pack.table)) return false;
    out = std::move(pack);
    return true;
}

}  // namespace zvbase
