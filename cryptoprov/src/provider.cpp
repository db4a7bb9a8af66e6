// The provider's calls: start and stop, contexts, attributes, the cipher and
// digest operations, key blobs and random bytes.
#include <openssl/crypto.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "algorithms.h"
#include "cryptoprov/crypto_prov.h"
#include "random_pool.h"
#include "self_tests.h"
#include "zvsys/compose.h"

using namespace NS_CryptoProv;

namespace {

// How far a start has come. The values rise, so Cleanup can compare with >= to see what has to be
// undone; only kStageRandom has something to destroy.
enum Stage : int { kStageDown = 0, kStageLocks = 100, kStageTable = 200, kStageRandom = 300 };

// The next four constants only feed the total_size recorded in a context, not its allocation. A
// DES context records 392 + 192 + 144 = 728.
constexpr uint32_t kFixedCipher = 392;
constexpr uint32_t kFixedHash = 40;
constexpr uint32_t kFixedOther = 352;
constexpr uint32_t kContextSlack = 144;
constexpr uint32_t kMaxKeyBits = kMaxKeyBytes * 8;
// Separates two answers: 203 is a wrong argument, while 3 is within range but not in the table and
// gives CRYPT_NOTAVAIL.
constexpr int32_t kMaxAlgorithmId = 202;
// Kind, version, context kind, algorithm, mode, key, initial vector, current vector, position.
// ImportBlob reads the same layout in two parts, so its format strings must change together with
// this one.
constexpr const char* kBlobFormat = "i4u4i4i4i4bbbi4";

// Locks are taken in the order start_mutex, then random_mutex. A call that holds a context's mutex
// may take random_mutex too, but never start_mutex, so the orders cannot form a cycle.
struct Provider {
    std::mutex start_mutex;  // starts, stage
    int starts = 0;
    int stage = kStageDown;
    std::atomic<bool> up{false};
    std::mutex random_mutex;  // serialises reads of the random source
    RandomSource random;
};

Provider& Prov() {
    static Provider provider;
    return provider;
}

// Every call's edge: no exception leaves it.
template <class Fn>
ZvErrCode Guarded(Fn&& fn) noexcept {
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    } catch (...) {
        return zverr::COMMON_INTERNAL_ERROR;
    }
}

// The acquire pairs with the release store in CryptoProvInit: a thread that sees up as true also
// sees the finished start. The answer can be outdated right afterwards, which is why DrawRandom
// checks again under its lock.
ZvErrCode CheckUp() {
    return Prov().up.load(std::memory_order_acquire) ? 0 : zverr::CRYPT_NOT_INITED;
}

// Holds the context's mutex until fn returns. The mutex is not recursive, so fn must not call an
// entry point on the same context.
template <class Fn>
ZvErrCode WithContext(CryptoProvContext* ctx, Fn&& fn) {
    if (ZvErrCode rc = CheckUp()) return rc;
    if (!ctx) return zverr::COMMON_WRONG_ARGUMENTS;
    if (ctx->magic != CryptoProvContext::kMagic) return zverr::CRYPT_INVALID_CTX;
    std::lock_guard lock(ctx->mutex);
    return fn(*ctx);
}

ZvErrCode DrawRandom(uint8_t* out, size_t n) {
    Provider& p = Prov();
    std::lock_guard lock(p.random_mutex);
    // Cleanup clears up before it takes random_mutex. A read that holds the lock therefore either
    // finishes before the source is destroyed or sees up as false here and hands out zeros with an
    // error.
    if (!p.up.load(std::memory_order_acquire)) {
        std::memset(out, 0, n);
        return zverr::CRYPT_NOT_INITED;
    }
    return DrawChecked(out, n, [&](uint8_t* o, size_t k) { return p.random.Read(o, k); });
}

ZvErrCode RandomVector(CryptoProvContext& ctx) {
    uint8_t bytes[32];
    ZvErrCode rc = DrawRandom(bytes, sizeof bytes);
    // Only the first block of the 32 drawn bytes is used, 8 for the table's ciphers. On failure
    // the old vector stays in place.
    if (rc == 0) SetVector(ctx, bytes, ctx.alg->block);
    OPENSSL_cleanse(bytes, sizeof bytes);
    return rc;
}

ZvErrCode RandomKey(CryptoProvContext& ctx, uint32_t bytes_wanted) {
    // A wanted size of 0 gives the largest key within the cap: 8 bytes for DES, 24 for triple DES,
    // 32 for Blowfish.
    const int32_t size = KeySizeRule(*ctx.alg, bytes_wanted);
    if (size < 0) return zverr::COMMON_WRONG_ARGUMENTS;
    uint8_t key[kMaxKeyBytes];
    ZvErrCode rc = DrawRandom(key, static_cast<size_t>(size));
    if (rc == 0) LoadKey(ctx, key, static_cast<uint32_t>(size));
    // Runs on success and on failure, so no key bytes stay on the stack; unlike a plain memset,
    // this call is not optimised away.
    OPENSSL_cleanse(key, sizeof key);
    return rc;
}

void Wipe(CryptoProvContext* ctx) {
    ctx->magic = 0;
    OPENSSL_cleanse(&ctx->cipher, sizeof ctx->cipher);
    OPENSSL_cleanse(&ctx->hash, sizeof ctx->hash);
}

// Any early return from a function that holds a ContextPtr wipes the half-built context before
// freeing it. Success hands the object on with move or release.
struct ContextDeleter {
    void operator()(CryptoProvContext* ctx) const {
        Wipe(ctx);
        delete ctx;
    }
};
using ContextPtr = std::unique_ptr<CryptoProvContext, ContextDeleter>;

// Sets out only on success. For a hash the mode, key size and flags are ignored.
ZvErrCode MakeContext(ContextPtr& out, int32_t algorithm, uint32_t key_bits, int32_t mode,
                      uint32_t flags) {
    if (algorithm < 1 || algorithm > kMaxAlgorithmId) return zverr::COMMON_WRONG_ARGUMENTS;
    const Algorithm* alg = FindAlgorithm(algorithm);
    if (!alg) return zverr::CRYPT_NOTAVAIL;
    ContextPtr ctx(new CryptoProvContext);
    ctx->alg = alg;
    ctx->kind = alg->kind;
    const uint32_t fixed = alg->kind == kKindCipher ? kFixedCipher
                           : alg->kind == kKindHash ? kFixedHash
                                                    : kFixedOther;
    ctx->total_size = fixed + alg->state_size + kContextSlack;
    if (alg->kind == kKindCipher) {
        if (!HasMode(*alg, mode)) return zverr::CRYPT_NOTAVAIL;
        ctx->cipher.mode = mode;
        // Gives each cipher context a zero vector and position 0 first; the random vector, when
        // asked for, replaces it.
        SetVector(*ctx, nullptr, 0);
        if (flags & kCryptFlagRandomVector) {
            if (mode == kCryptModeEcb) return zverr::CRYPT_NOTAVAIL;
            if (ZvErrCode rc = RandomVector(*ctx)) return rc;
        }
        if (flags & kCryptFlagRandomKey) {
            // Bits are rounded up to bytes: 56 gives 7, 57 gives 8, and 0 stays 0, which selects
            // the default size. Without this flag key_bits is not used and the key has to be set
            // later.
            if (ZvErrCode rc = RandomKey(*ctx, (key_bits + 7) / 8)) return rc;
        }
    }
    out = std::move(ctx);
    return 0;
}

// The blob is checked whole before a context is made from it: it comes
// from another program.
ZvErrCode ImportBlob(ContextPtr& out, const void* blob, uint32_t length) {
    CZvParseState state(blob, length);
    int32_t kind = -1;
    uint32_t version = 0;
    // Kind and version are read alone, so that a blob of another kind or version gets its own
    // error before the rest is parsed in this layout.
    if (ZvMsgParseCopy(&state, "i4u4", &kind, &version) != 0) return zverr::COMMON_WRONG_ARGUMENTS;
    if (kind != kCryptBlobKind) return zverr::CRYPT_UNKNOWN_CTX_TYPE;
    if (version != kCryptBlobVersion) return zverr::CRYPT_UNSUPPORTED_CTX_VERSION;
    int32_t context_kind = 0, algorithm = 0, mode = 0, position = -1;
    const void* key = nullptr;
    const void* iv = nullptr;
    const void* cur = nullptr;
    uint64_t key_len = 0, iv_len = 0, cur_len = 0;
    // Byte fields come back as a pointer and a length; their contents are copied into the context
    // further down, once the checks have passed.
    if (ZvMsgParseGetPointer(&state, "i4i4i4bbbi4", &context_kind, &algorithm, &mode, &key,
                             &key_len, &iv, &iv_len, &cur, &cur_len, &position) != 0)
        return zverr::COMMON_WRONG_ARGUMENTS;
    const Algorithm* alg = FindAlgorithm(algorithm);
    if (!alg || alg->kind != kKindCipher || context_kind != kKindCipher || !HasMode(*alg, mode))
        return zverr::COMMON_WRONG_ARGUMENTS;
    if (!key || key_len < 1 || key_len > kMaxKeyBytes) return zverr::COMMON_WRONG_ARGUMENTS;
    if (!iv || !cur || iv_len != alg->block || cur_len != alg->block)
        return zverr::COMMON_WRONG_ARGUMENTS;
    // The position indexes the current vector in CFB and OFB, so only 0 to 7 can occur with 8-byte
    // blocks.
    if (position < 0 || static_cast<uint32_t>(position) >= alg->block)
        return zverr::COMMON_WRONG_ARGUMENTS;

    ContextPtr ctx;
    if (ZvErrCode rc = MakeContext(ctx, algorithm, 0, mode, 0)) return rc;
    // SetVector also resets the current vector and position, so these two must be restored after
    // it. If the exporter had handled 13 bytes in CFB, position 5 and its partly replaced vector
    // come back and the next byte continues from there.
    SetVector(*ctx, static_cast<const uint8_t*>(iv), alg->block);
    std::memcpy(ctx->cipher.cur, cur, alg->block);
    ctx->cipher.pos = static_cast<uint32_t>(position);
    LoadKey(*ctx, static_cast<const uint8_t*>(key), static_cast<uint32_t>(key_len));
    out = std::move(ctx);
    return 0;
}

// The caller holds start_mutex. Clearing up before waiting for random_mutex turns new reads away,
// while a read in progress finishes before Destroy.
ZvErrCode Cleanup(Provider& p) {
    p.up.store(false, std::memory_order_release);
    if (p.stage >= kStageRandom) {
        std::lock_guard lock(p.random_mutex);
        p.random.Destroy();
    }
    p.stage = kStageDown;
    return 0;
}

}  // namespace

extern "C" {

ZvErrCode CryptoProvInit() {
    return Guarded([]() -> ZvErrCode {
        Provider& p = Prov();
        std::lock_guard lock(p.start_mutex);
        // Later starts only raise the count; each needs its own CryptoProvCleanup.
        if (p.starts > 0) {
            ++p.starts;
            return 0;
        }
        if (p.stage != kStageDown) return zverr::COMMON_ALREADY_INITIALIZED;
        p.stage = kStageLocks;
        p.stage = kStageTable;
        ZvErrCode rc;
        {
            // The lock ends with this block, because Cleanup may lock the same mutex and it is not
            // recursive.
            std::lock_guard random_lock(p.random_mutex);
            rc = p.random.Init();
        }
        if (rc != 0) {
            // The stage is still kStageTable, so Cleanup does not call Destroy on a source whose
            // Init failed.
            Cleanup(p);
            return rc;
        }
        p.stage = kStageRandom;
        size_t count = 0;
        const Algorithm* table = AlgorithmTable(&count);
        // Runs while up is still false, so other threads get CRYPT_NOT_INITED until each algorithm
        // has passed. One failure undoes the whole start.
        for (size_t i = 0; i < count; ++i) {
            if (!RunSelfTest(table[i].id)) {
                Cleanup(p);
                return zverr::CRYPT_ERROR;
            }
        }
        p.starts = 1;
        // Comes last: the release store publishes everything set up before it to threads that pass
        // CheckUp.
        p.up.store(true, std::memory_order_release);
        return 0;
    });
}

ZvErrCode CryptoProvCleanup() {
    return Guarded([]() -> ZvErrCode {
        Provider& p = Prov();
        std::lock_guard lock(p.start_mutex);
        if (p.starts == 0) return zverr::COMMON_NOT_INITIALIZED;
        // Only the stop that brings the count to 0 takes the provider down; after three starts,
        // the first two stops just count.
        if (--p.starts > 0) return 0;
        return Cleanup(p);
    });
}

ZvErrCode CryptoProvCreateContext(CryptoProvContext** out, int32_t algorithm, uint32_t keyBits,
                                  int32_t mode, uint32_t flags) {
    return Guarded([&]() -> ZvErrCode {
        // Cleared before any check, so a failed call leaves the caller with null and not an old
        // pointer. On success the caller owns the context and ends it with
        // CryptoProvDestroyObject.
        if (out) *out = nullptr;
        if (ZvErrCode rc = CheckUp()) return rc;
        if (!out) return zverr::COMMON_WRONG_ARGUMENTS;
        ContextPtr ctx;
        if (ZvErrCode rc = MakeContext(ctx, algorithm, keyBits, mode, flags)) return rc;
        *out = ctx.release();
        return 0;
    });
}

// Frees the context whatever the provider's state: its memory is ours.
ZvErrCode CryptoProvDestroyObject(CryptoProvContext* ctx) {
    // Null, or an object without the magic, is ignored and reported as success.
    if (!ctx || ctx->magic != CryptoProvContext::kMagic) return 0;
    {
        // Waits for a call still running on this context. The lock must be released before the
        // delete, since destroying a locked mutex is undefined.
        std::lock_guard lock(ctx->mutex);
        Wipe(ctx);
    }
    delete ctx;
    return 0;
}

// Copies field by field because the mutex cannot be copied; the copy gets its own. Key, vector,
// position and any half-done digest come along, so both contexts continue from the same point
// independently. The source stays locked meanwhile, so the copy is consistent.
ZvErrCode CryptoProvCopyContext(CryptoProvContext* src, CryptoProvContext** out) {
    return Guarded([&]() -> ZvErrCode {
        if (!out) return zverr::COMMON_WRONG_ARGUMENTS;
        *out = nullptr;
        return WithContext(src, [&](CryptoProvContext& s) -> ZvErrCode {
            ContextPtr copy(new CryptoProvContext);
            copy->total_size = s.total_size;
            copy->kind = s.kind;
            copy->alg = s.alg;
            copy->flags = s.flags;
            copy->cipher = s.cipher;
            copy->hash = s.hash;
            *out = copy.release();
            return 0;
        });
    });
}

ZvErrCode CryptoProvSetAttribute(CryptoProvContext* ctx, int32_t type, const void* value,
                                 uint32_t length) {
    return Guarded([&]() -> ZvErrCode {
        return WithContext(ctx, [&](CryptoProvContext& c) -> ZvErrCode {
            // Types below kCryptAttrKey, such as the block size, cannot be set.
            if (type < kCryptAttrKey) return zverr::CRYPT_NOTAVAIL;
            if (!value || length == 0) return zverr::COMMON_WRONG_ARGUMENTS;
            if (c.kind != kKindCipher) return zverr::COMMON_WRONG_ARGUMENTS;
            const auto* bytes = static_cast<const uint8_t*>(value);
            switch (type) {
                case kCryptAttrKey:
                    if (length > kMaxKeyBits) return zverr::COMMON_WRONG_ARGUMENTS;
                    // The length is in bits, at most 2048: 56 loads 7 bytes, 57 loads 8.
                    // KeySizeRule is not applied here, and the stream position does not change;
                    // set the vector as well to start a new stream.
                    LoadKey(c, bytes, (length + 7) / 8);
                    return 0;
                case kCryptAttrMode: {
                    if (length < sizeof(int32_t)) return zverr::COMMON_WRONG_ARGUMENTS;
                    int32_t mode;
                    // Copied out because value need not be aligned for an int32_t. A known mode
                    // answers that it is not implemented, any other number that it is wrong.
                    std::memcpy(&mode, value, sizeof mode);
                    return mode >= kCryptModeEcb && mode <= kCryptModeOfb
                               ? zverr::COMMON_NOT_IMPLEMENTED
                               : zverr::COMMON_WRONG_ARGUMENTS;
                }
                case kCryptAttrVector:
                    if (length > kMaxVectorBytes) return zverr::COMMON_WRONG_ARGUMENTS;
                    // Also moves the stream back to position 0.
                    SetVector(c, bytes, length);
                    return 0;
                default:
                    return zverr::COMMON_WRONG_ARGUMENTS;
            }
        });
    });
}

ZvErrCode CryptoProvGetAttribute(CryptoProvContext* ctx, int32_t type, uint32_t* out) {
    return Guarded([&]() -> ZvErrCode {
        return WithContext(ctx, [&](CryptoProvContext& c) -> ZvErrCode {
            if (type != kCryptAttrBlockSize || !out) return zverr::COMMON_WRONG_ARGUMENTS;
            *out = c.alg->block;
            return 0;
        });
    });
}

ZvErrCode CryptoProvEncrypt(CryptoProvContext* ctx, void* data, uint32_t length) {
    return Guarded([&]() -> ZvErrCode {
        return WithContext(ctx, [&](CryptoProvContext& c) -> ZvErrCode {
            // A null pointer is accepted when the length is 0.
            if (c.kind != kKindCipher || (!data && length)) return zverr::COMMON_WRONG_ARGUMENTS;
            return Encrypt(c, static_cast<uint8_t*>(data), length);
        });
    });
}

ZvErrCode CryptoProvDecrypt(CryptoProvContext* ctx, void* data, uint32_t length) {
    return Guarded([&]() -> ZvErrCode {
        return WithContext(ctx, [&](CryptoProvContext& c) -> ZvErrCode {
            if (c.kind != kKindCipher || (!data && length)) return zverr::COMMON_WRONG_ARGUMENTS;
            return Decrypt(c, static_cast<uint8_t*>(data), length);
        });
    });
}

ZvErrCode CryptoProvHash(CryptoProvContext* ctx, void* out, uint32_t* outLength, const void* data,
                         uint32_t length, int32_t step) {
    return Guarded([&]() -> ZvErrCode {
        return WithContext(ctx, [&](CryptoProvContext& c) -> ZvErrCode {
            if (c.kind != kKindHash || (!data && length)) return zverr::COMMON_WRONG_ARGUMENTS;
            const Algorithm& alg = *c.alg;
            // Starts the digest on first use, so adding or finishing works without an explicit
            // restart. The flag lives in the context and lasts across calls.
            auto started = [&] {
                if (!(c.flags & kFlagHashStarted)) {
                    HashStart(alg, c.hash);
                    c.flags |= kFlagHashStarted;
                }
            };
            switch (step) {
                case kCryptHashRestart:
                    // Clearing the flag first makes started() begin afresh even when a digest is
                    // under way.
                    c.flags &= ~kFlagHashStarted;
                    started();
                    return 0;
                case kCryptHashAdd:
                    started();
                    HashAdd(alg, c.hash, data, length);
                    return 0;
                case kCryptHashFinish:
                case kCryptHashDigestOf:
                    break;
                default:
                    return zverr::COMMON_WRONG_ARGUMENTS;
            }
            if (!outLength) return zverr::COMMON_WRONG_ARGUMENTS;
            // Answers before any byte is added, so the caller can repeat the finishing step with a
            // larger buffer and the same data without hashing it twice.
            if (!out || *outLength < alg.block) {
                *outLength = alg.block;
                return zverr::COMMON_REAL_SIZE_RETURNED;
            }
            auto* digest = static_cast<uint8_t*>(out);
            if (step == kCryptHashFinish) {
                started();
                HashAdd(alg, c.hash, data, length);
                HashFinish(alg, c.hash, digest);
                // A finished state cannot be continued; the next add or finish starts a new
                // digest.
                c.flags &= ~kFlagHashStarted;
            } else {
                // A local state leaves the context's running digest untouched.
                HashState alone;
                HashStart(alg, alone);
                HashAdd(alg, alone, data, length);
                HashFinish(alg, alone, digest);
            }
            *outLength = alg.block;
            return 0;
        });
    });
}

ZvErrCode CryptoProvExportKey(CryptoProvContext* ctx, int32_t kind, uint32_t version, void* buffer,
                              uint32_t* length) {
    return Guarded([&]() -> ZvErrCode {
        return WithContext(ctx, [&](CryptoProvContext& c) -> ZvErrCode {
            if (kind != kCryptBlobKind) return zverr::CRYPT_UNKNOWN_CTX_TYPE;
            if (version != kCryptBlobVersion) return zverr::CRYPT_UNSUPPORTED_CTX_VERSION;
            if (c.kind != kKindCipher) return zverr::COMMON_NOT_IMPLEMENTED;
            if (!length) return zverr::COMMON_WRONG_ARGUMENTS;
            const CipherState& s = c.cipher;
            // Both vectors are written at block size, whatever iv_len says, because ImportBlob
            // accepts only that length. It is 64 bits wide to match the other byte-field length.
            const uint64_t block = c.alg->block;
            CZvComposeBuffer blob;
            if (ZvErrCode rc = ZvMsgCompose(
                    &blob, kBlobFormat, kind, version, static_cast<int32_t>(c.kind), c.alg->id,
                    s.mode, static_cast<const void*>(s.key), uint64_t{s.key_len},
                    static_cast<const void*>(s.iv), block, static_cast<const void*>(s.cur), block,
                    static_cast<int32_t>(s.pos)))
                return rc;
            const auto size = static_cast<uint32_t>(blob.length);
            // The blob is composed even for a size query, since its size is known only afterwards.
            const bool fits = buffer && *length >= size;
            if (fits) std::memcpy(buffer, blob.data, size);
            // The blob holds the raw key, so it is wiped whether or not it was copied out.
            OPENSSL_cleanse(blob.data, blob.length);
            *length = size;
            return fits ? 0 : zverr::COMMON_REAL_SIZE_RETURNED;
        });
    });
}

ZvErrCode CryptoProvImportKey(CryptoProvContext** out, const void* blob, uint32_t length) {
    return Guarded([&]() -> ZvErrCode {
        if (out) *out = nullptr;
        if (ZvErrCode rc = CheckUp()) return rc;
        if (!out || !blob) return zverr::COMMON_WRONG_ARGUMENTS;
        ContextPtr ctx;
        if (ZvErrCode rc = ImportBlob(ctx, blob, length)) return rc;
        *out = ctx.release();
        return 0;
    });
}

ZvErrCode CryptoProvRekey(CryptoProvContext* ctx, bool newVector, bool newKey) {
    return Guarded([&]() -> ZvErrCode {
        return WithContext(ctx, [&](CryptoProvContext& c) -> ZvErrCode {
            if (c.kind != kKindCipher) return zverr::CRYPT_NOTAVAIL;
            if (newVector) {
                if (ZvErrCode rc = RandomVector(c)) return rc;
            } else {
                // Without a new vector the stream goes back to its start, with the initial vector
                // and position 0.
                std::memcpy(c.cipher.cur, c.cipher.iv, sizeof c.cipher.cur);
                c.cipher.pos = 0;
            }
            // Keeps the current key length, subject to KeySizeRule: a 40-byte Blowfish key is
            // replaced by one of 32 bytes, and a context without a key (length 0) gets the default
            // size.
            if (newKey) return RandomKey(c, c.cipher.key_len);
            return 0;
        });
    });
}

ZvErrCode ZvCryptGetRandomBuf(void* buffer, uint32_t length) {
    return Guarded([&]() -> ZvErrCode {
        if (ZvErrCode rc = CheckUp()) return rc;
        if (!buffer && length) return zverr::COMMON_WRONG_ARGUMENTS;
        // Nothing is drawn for 0 bytes, and a null buffer is then allowed.
        if (length == 0) return 0;
        return DrawRandom(static_cast<uint8_t*>(buffer), length);
    });
}

}  // extern "C"

#ifdef ZV_CRYPTO_TEST_HOOKS
namespace NS_CryptoProv {
// Test builds only: the provider's random source, for looking inside.
RandomSource::Snapshot InspectRandomForTesting() {
    Provider& p = Prov();
    // Keeps the snapshot from being taken in the middle of a read.
    std::lock_guard lock(p.random_mutex);
    return p.random.Inspect();
}
}  // namespace NS_CryptoProv
#endif
