/*
 * Installs a signed zip package into a folder. The signature is checked first, then every entry is
 * unpacked into a new staging folder inside the target, and only when all of them succeed are the
 * files moved to their places one by one. A damaged or refused entry therefore leaves the
 * installed files as they were. The archive handle and the staging folder are released by their
 * holders on every return.
 */
#include "vordane/package_install.h"

#include <minizip/unzip.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "base/package_signature.h"
#include "plat/file.h"

namespace {

// A relative name of plain parts: no empty, "." or ".." part, no backslash.
bool ValidEntryName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    size_t at = 0;
    // The test is <= so that a slash at the end yields an empty last part: for "a/" the second
    // round starts at 2, the size, and refuses the name.
    while (at <= name.size()) {
        size_t end = name.find('/', at);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(at, end - at);
        if (part.empty() || part == "." || part == "..") return false;
        at = end + 1;
    }
    return true;
}

bool MakeParents(const std::string& root, const std::string& name) {
    std::error_code ec;
    return plat::MakeFoldersOf(root + "/" + name, 0755, ec);
}

// A new folder only this user may enter, inside `dir`.
bool MakeStaging(const std::string& dir, std::string& path) {
    std::random_device random;
    for (int i = 0; i < 16; ++i) {
        path = dir + "/.install-" + std::to_string(random());
        std::error_code ec;
        // An existing folder gives false without an error, and the next random name is tried, up
        // to 16 times. A real error ends the search at once.
        if (std::filesystem::create_directory(path, ec)) {
            std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, ec);
            return !ec;
        }
        if (ec) return false;
    }
    return false;
}

struct Unzip {
    unzFile file = nullptr;
    ~Unzip() {
        if (file) unzClose(file);
    }
};

struct Staging {
    std::string path;
    ~Staging() {
        // An empty path means that there is nothing to remove.
        if (path.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Unpacks every entry into `staging`; the names of the files in `files`.
bool Unpack(unzFile zip, const std::string& staging, std::vector<std::string>& files,
            std::string& why) {
    int64_t total = 0;
    int entries = 0;
    std::vector<char> buffer(1 << 16);
    for (int rc = unzGoToFirstFile(zip); rc != UNZ_END_OF_LIST_OF_FILE; rc = unzGoToNextFile(zip)) {
        // The comma form stores the reason in why and then returns false.
        if (rc != UNZ_OK) return why = "the archive cannot be read", false;
        if (++entries > kMaxPackageEntries) return why = "too many entries", false;
        unz_file_info64 info{};
        char raw[1024];
        // A name that does not fit the buffer would be cut short, so it is refused. The length
        // comes from the header, which keeps a NUL inside the name visible to ValidEntryName.
        if (unzGetCurrentFileInfo64(zip, &info, raw, sizeof raw, nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.size_filename >= sizeof raw)
            return why = "an entry name cannot be read", false;
        std::string name(raw, info.size_filename);
        const bool directory = !name.empty() && name.back() == '/';
        // Only one slash is taken off, so "a//" still fails the name check.
        if (directory) name.pop_back();
        if (!ValidEntryName(name)) return why = "entry '" + name + "' is not a plain relative name", false;
        // In the zip format, host system 3 means Unix, and the upper 16 bits of the external
        // attributes then hold the file mode. 0x81ED0000 gives 0100755, a regular file with
        // execute rights. For other hosts the mode counts as 0, meaning unknown.
        const uint32_t unixMode = (info.version >> 8) == 3 ? static_cast<uint32_t>(info.external_fa >> 16) : 0;
        constexpr uint32_t kTypeBits = 0170000, kRegular = 0100000, kDirectory = 0040000;
        const uint32_t type = unixMode & kTypeBits;
        // Folders are not unpacked themselves; MakeParents creates those that files need, so an
        // empty folder in the package is not installed.
        if (directory || type == kDirectory) continue;
        // This refuses symbolic links and device entries; an entry with no type is taken for a
        // regular file.
        if (type != 0 && type != kRegular) return why = "entry '" + name + "' is not a regular file", false;
        if (!MakeParents(staging, name)) return why = "the staging folder cannot hold '" + name + "'", false;
        const std::string path = staging + "/" + name;
        plat::OpenFlags flags;
        // With exclusive set, a second entry of the same name fails instead of overwriting the
        // first.
        flags.write = flags.create = flags.exclusive = flags.no_follow = true;
        // Only the execute right is taken over from the archive; other mode bits, such as
        // set-user-ID, are dropped.
        flags.mode = (unixMode & 0111) != 0 ? 0755 : 0644;
        std::error_code ec;
        const plat::UniqueFd fd = plat::OpenFile(path, flags, ec);
        if (!fd) return why = "entry '" + name + "' cannot be unpacked (repeated?)", false;
        bool ok = unzOpenCurrentFile(zip) == UNZ_OK;
        int64_t size = 0;
        while (ok) {
            const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
            if (n == 0) break;
            if (n < 0) {
                ok = false;
                why = "entry '" + name + "' is damaged";
                break;
            }
            // The limits count the bytes that really come out, not the sizes stated in the
            // archive, so a small entry that expands hugely is stopped during unpacking.
            size += n;
            total += n;
            if (size > kMaxPackageEntryBytes || total > kMaxPackageTotalBytes) {
                ok = false;
                why = "entry '" + name + "' is too large";
                break;
            }
            if (!plat::WriteAll(fd.get(), std::string_view(buffer.data(), static_cast<size_t>(n)), ec)) {
                ok = false;
                why = "entry '" + name + "' cannot be written";
            }
        }
        // Closing is what reports a wrong check sum once all the data has been read. It also runs
        // after a failure, and the test of ok then keeps the earlier reason.
        if (unzCloseCurrentFile(zip) != UNZ_OK && ok) {
            ok = false;
            why = "entry '" + name + "' fails its check sum";
        }
        if (!ok) {
            if (why.empty()) why = "entry '" + name + "' cannot be read";
            return false;
        }
        files.push_back(name);
    }
    return true;
}

}  // namespace

PackageInstallResult InstallSignedPackage(const std::string& package, const std::string& keyPath,
                                          const std::string& targetDir, std::string& why) {
    plat::FileInfo info;
    std::error_code ec;
    // Only a missing file gives kNotFound; after any other error the signature check decides.
    if (!plat::StatPath(package, info, true, ec) && ec == std::errc::no_such_file_or_directory) {
        why = "no such file";
        return PackageInstallResult::kNotFound;
    }
    if (!SelfUpdate::VerifyPackageSignature(package, package + ".sig", keyPath, why))
        return PackageInstallResult::kRefused;
    Unzip zip;
    zip.file = unzOpen64(package.c_str());
    if (zip.file == nullptr) {
        why = "not a zip archive";
        return PackageInstallResult::kRefused;
    }
    Staging staging;
    if (!MakeStaging(targetDir, staging.path)) {
        // The last name tried may belong to a folder that existed before. Clearing it keeps the
        // destructor from deleting that folder.
        staging.path.clear();
        why = "no staging folder in " + targetDir;
        return PackageInstallResult::kRefused;
    }
    std::vector<std::string> files;
    if (!Unpack(zip.file, staging.path, files, why)) return PackageInstallResult::kRefused;
    // Staging inside the target normally keeps both on one file system, which a rename needs.
    for (const std::string& name : files) {
        if (!MakeParents(targetDir, name) ||
            !plat::RenameReplacing(staging.path + "/" + name, targetDir + "/" + name, ec)) {
            why = "'" + name + "' cannot replace its counterpart: " + ec.message();
            return PackageInstallResult::kRefused;
        }
    }
    return PackageInstallResult::kInstalled;
}
