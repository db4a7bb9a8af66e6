/*
 * Checks a downloaded package against a separate Ed25519 signature file, using OpenSSL and a
 * public key in PEM form. The small files, key and signature, are read and checked first; then the
 * package is loaded whole, its file name is put in front of its bytes, and everything is verified
 * in one call. A false result comes with its reason in `why`.
 */
#include "base/package_signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "plat/file.h"

namespace SelfUpdate {

namespace {

constexpr size_t kSignatureSize = kSignatureBytes;  // Ed25519
constexpr size_t kMaxKeyFile = 64 * 1024;

// These deleters let unique_ptr free the OpenSSL objects on the early returns too.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// A regular file whole, at most `limit` bytes.
bool ReadLimited(const std::string& path, int64_t limit, std::string& out, std::string& why) {
    plat::FileInfo info;
    std::error_code ec;
    if (!plat::StatPath(path, info, false, ec) || info.kind != plat::FileKind::kRegular) {
        // A path that exists but is a folder, for instance, fails without an error code, hence the
        // fixed text.
        why = path + ": " + (ec ? ec.message() : std::string("not a regular file"));
        return false;
    }
    if (info.stamp.size > limit) {
        why = path + ": too large";
        return false;
    }
    if (!plat::ReadWholeFile(path, out, nullptr, ec)) {
        why = path + ": " + ec.message();
        return false;
    }
    // Checked again after reading, because the file may have grown since its size was taken.
    if (static_cast<int64_t>(out.size()) > limit) {
        why = path + ": too large";
        return false;
    }
    return true;
}

}  // namespace

bool VerifyPackageSignature(const std::string& package_path, const std::string& signature_path,
                            const std::string& key_path, std::string& why) {
    std::string key_text, signature, package;
    if (!ReadLimited(key_path, kMaxKeyFile, key_text, why)) return false;
    if (!ReadLimited(signature_path, kSignatureSize, signature, why)) return false;
    // ReadLimited bounds the size only from above, so a signature that is too short is caught
    // here.
    if (signature.size() != kSignatureSize) {
        why = signature_path + ": not a signature";
        return false;
    }
    // The BIO reads straight from key_text without copying it, so the string must outlive it. The
    // cast to int cannot overflow, as the key file is limited to 64 KiB.
    std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(key_text.data(), static_cast<int>(key_text.size())));
    if (!bio) {
        why = "out of memory";
        return false;
    }
    std::unique_ptr<EVP_PKEY, KeyFree> key(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        why = key_path + ": not an Ed25519 public key";
        return false;
    }
    if (!ReadLimited(package_path, kMaxSignedPackage, package, why)) return false;
    // The name goes in front of the bytes: the version it names is signed.
    const size_t separator = package_path.find_last_of('/');
    package.insert(
        0, separator == std::string::npos ? package_path : package_path.substr(separator + 1));
    // For "dir/a.zip" the checked text is now "a.zip" followed by the file's contents, so a
    // renamed package fails the check.
    std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
    // No digest is named, because Ed25519 does its own hashing and takes the message in a single
    // call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        why = "cannot start the check";
        return false;
    }
    const int ok = EVP_DigestVerify(
        ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
        reinterpret_cast<const unsigned char*>(package.data()), package.size());
    // Only 1 means a match; a mismatch and an internal error both count as failure.
    if (ok != 1) {
        why = "the signature does not match";
        return false;
    }
    return true;
}

}  // namespace SelfUpdate
