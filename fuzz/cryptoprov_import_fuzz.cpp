// Key blobs from arbitrary bytes: a blob is refused without a context being
// made, or it makes a context that exports the same blob again. The bytes
// sit in a buffer of exactly their size, so a read past them is caught.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cryptoprov/crypto_prov.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = CryptoProvInit() == 0;
    if (!started) __builtin_trap();
    if (size > 0xFFFFFFFFu) return 0;
    std::vector<uint8_t> blob(data, data + size);
    CryptoProvContext* ctx = reinterpret_cast<CryptoProvContext*>(&blob);
    const ZvErrCode rc = CryptoProvImportKey(&ctx, blob.data(), static_cast<uint32_t>(blob.size()));
    if (rc != 0) {
        if (ctx != nullptr) __builtin_trap();
        return 0;
    }
    if (ctx == nullptr) __builtin_trap();
    uint32_t length = 0;
    if (CryptoProvExportKey(ctx, kCryptBlobKind, kCryptBlobVersion, nullptr, &length) !=
        zverr::COMMON_REAL_SIZE_RETURNED)
        __builtin_trap();
    std::vector<uint8_t> again(length);
    if (CryptoProvExportKey(ctx, kCryptBlobKind, kCryptBlobVersion, again.data(), &length) != 0)
        __builtin_trap();
    if (length > size || std::memcmp(again.data(), data, length) != 0) __builtin_trap();
    uint8_t block[24] = {};
    CryptoProvEncrypt(ctx, block, sizeof block);
    CryptoProvDestroyObject(ctx);
    return 0;
}
