// The check of a downloaded update package before it is handed to anything
// that runs it: the package's detached signature against the publisher's
// public key (a PEM file installed beside the program). The signature is
// the 64 bytes of an Ed25519 signature over the package's file name
// ("VALMO_Update_x64_1.03.0000.1.msi", which carries its version) followed
// by the package's bytes, so a genuine package cannot be offered under
// another version's name. No check is skipped: a missing key, signature or
// package fails it.
//
// The publisher signs the same message, e.g. with OpenSSL 3:
//   (printf %s VALMO_Update_x64_1.03.0000.1.msi; cat package.msi) > message
//   openssl pkeyutl -sign -rawin -inkey key.pem -in message
//       -out VALMO_Update_x64_1.03.0000.1.msi.sig   (one line)
#pragma once

#include <cstdint>
#include <string>

namespace SelfUpdate {

// The public key's file name in the program's folder.
inline constexpr char kUpdateKeyFile[] = "zv-update-key.pem";
// The size of a signature file.
inline constexpr int64_t kSignatureBytes = 64;
// The largest package checked (it is read whole).
inline constexpr int64_t kMaxSignedPackage = int64_t{2} << 30;

// True when `signature_path` holds a valid signature of the package at
// `package_path` (its file name and its bytes) made with the key of
// `key_path`; false with the reason in `why`.
bool VerifyPackageSignature(const std::string& package_path, const std::string& signature_path,
                            const std::string& key_path, std::string& why);

}  // namespace SelfUpdate
