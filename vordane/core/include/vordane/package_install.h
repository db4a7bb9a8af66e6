// An update package installed into the program folder. The package (named
// "….msi" by the terminals) is a zip archive; it is installed only with a
// valid detached signature "<package>.sig" made with the publisher's key
// (base/package_signature.h). Its entries are unpacked into a private
// staging folder inside the target folder, every entry checked first: a
// relative name without "." or ".." parts, a regular file (no link, no
// device), at most kMaxEntryBytes unpacked, kMaxEntries entries and
// kMaxTotalBytes in all. Only when every entry is unpacked is each file
// renamed over its counterpart in the target folder; a refused package
// changes nothing there.
#pragma once

#include <cstdint>
#include <string>

enum class PackageInstallResult {
    kInstalled,
    kNotFound,  // no package file
    kRefused,   // unsigned, altered, malformed, or an entry refused
};

inline constexpr int64_t kMaxPackageEntryBytes = int64_t{512} << 20;
inline constexpr int64_t kMaxPackageTotalBytes = int64_t{2} << 30;
inline constexpr int kMaxPackageEntries = 20000;

// Installs `package` into `targetDir` after checking it against the key
// file `keyPath`; `why` tells a refusal's reason.
PackageInstallResult InstallSignedPackage(const std::string& package, const std::string& keyPath,
                                          const std::string& targetDir, std::string& why);
