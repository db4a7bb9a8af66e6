#include "pack_file.h"


#include <atomic>
#include <cstdint>
#include <string>
#include <system_error>

#include "base/res_string.h"
#include "plat/file.h"
#include "plat/process.h"

namespace zvbase {

namespace {

// Owned by this user or root, writable by nobody else (the group included).
bool OwnedAndClosed(const plat::FileInfo& info) {
    return (info.uid == plat::EffectiveUserId() || info.uid == 0) && (info.mode & 022) == 0;
}

// The pack's file, opened and checked; invalid when refused.
plat::UniqueFd OpenTrusted(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder[0] != '/' || name.empty() || name == "." || name == ".." ||
        name.find('/') != std::string::npos)
        return {};
    std::error_code ec;
    if (!plat::CheckOwnPath(folder, false, ec)) return {};
    plat::OpenFlags dir_flags;
    dir_flags.directory = true;
    const plat::UniqueFd dir = plat::OpenFile(folder, dir_flags, ec);
    plat::FileInfo info;
    if (!dir || !plat::StatFd(dir.get(), info, ec) || info.kind != plat::FileKind::kDirectory ||
        !OwnedAndClosed(info))
        return {};
    plat::OpenFlags file_flags;
    file_flags.no_follow = file_flags.non_blocking = true;
    plat::UniqueFd file = plat::OpenFileAt(dir.get(), name, file_flags, ec);
    if (!file || !plat::StatFd(file.get(), info, ec) || info.kind != plat::FileKind::kRegular ||
        !OwnedAndClosed(info))
        return {};
    return file;
}

// The name the loader is to open `file` by: /proc/self/fd/N, spelled
// differently on every load. The loader takes a name it has seen for a
// library still loaded as that library, and it records each name a library
// was asked for; a descriptor number reused for another pack must not find
// an earlier one. The spelling of a count in "./" and "/" path steps keeps
// every name apart.
std::string LoaderName(const plat::UniqueFd& file) {
    static std::atomic<uint64_t> loads{0};
    std::string name = "/proc/";
    for (uint64_t n = loads.fetch_add(1) + 1; n != 0; n >>= 1) name += (n & 1) ? "./" : "/";
    return name + "self/fd/" + std::to_string(file.get());
}

}  // namespace

bool LoadPack(const std::string& folder, const std::string& name, LoadedPack& out) {
    out = LoadedPack{};
    LoadedPack pack;
    pack.file = OpenTrusted(folder, name);
    if (!pack.file) return false;
    // The loader opens the name again, but /proc/self/fd/N is the very file
    // checked above whatever has been renamed since.
    pack.library = plat::Library::Open(LoaderName(pack.file), plat::Library::kLocal);
    if (!pack.library) return false;
    pack.get_info = reinterpret_cast<ZvGetLangInfoFn>(pack.library.Symbol(ZV_LANG_INFO_SYMBOL));
    pack.table = static_cast<const ZvLangResourceTable*>(pack.library.Symbol(ZV_LANG_TABLE_SYMBOL));
    if (!pack.get_info || !pack.table || !IsValidResourceTable(*pack.table)) return false;
    out = std::move(pack);
    return true;
}

}  // namespace zvbase
