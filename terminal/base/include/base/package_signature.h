// The check of a downloaded update package before it is handed to anything
// that runs it: the package's detached signature (the 64 bytes of an
// Ed25519 signature over the whole file) against the publisher's public key
// (a PEM file installed beside the program). No check is skipped: a
// missing key, signature or package fails it.
#pragma once

#include <cstdint>
#include <string>

namespace SelfUpdate {

// The public key's file name in the program's folder.
inline constexpr char kUpdateKeyFile[] = "zv-update-key.pem";
// The largest package checked (it is read whole).
inline constexpr int64_t kMaxSignedPackage = int64_t{2} << 30;

// True when `signature_path` holds a valid signature of `package_path`
// made with the key of `key_path`; false with the reason in `why`.
bool VerifyPackageSignature(const std::string& package_path, const std::string& signature_path,
                            const std::string& key_path, std::string& why);

}  // namespace SelfUpdate
