// The algorithm table and what a context holds. The block ciphers and
// digests are libcrypto's primitives; the modes, the key rule and the
// context layout are ours. Nothing here locks: the caller holds the
// context's mutex.
#pragma once

#include <openssl/blowfish.h>
#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "cryptoprov/crypto_prov.h"

namespace NS_CryptoProv {

enum ContextKind : int32_t { kKindCipher = 1, kKindHash = 3, kKindOther = 4 };

inline constexpr uint32_t kMaxKeyBytes = 256;
inline constexpr uint32_t kMaxVectorBytes = 32;
inline constexpr uint32_t kFlagVectorSet = 4;
inline constexpr uint32_t kFlagHashStarted = 0x100;

struct Algorithm {
    int32_t id;
    uint32_t block;  // digest size for hashes
    const char* name;
    uint32_t key_min, key_default, key_max;  // bytes; 0 for hashes
    uint32_t state_size;
    ContextKind kind;
};

// The table in its order; nullptr for an id it does not hold.
const Algorithm* FindAlgorithm(int32_t id);
const Algorithm* AlgorithmTable(size_t* count);

// The key size rule: a requested size of 0 is the default; a size outside
// [min, max] is refused (-1); the result is capped at 32 bytes.
int32_t KeySizeRule(const Algorithm& alg, uint32_t requested);

struct CipherState {
    int32_t mode;
    uint8_t key[kMaxKeyBytes];
    uint32_t key_len;
    uint8_t iv[kMaxVectorBytes];
    uint32_t iv_len;
    uint8_t cur[kMaxVectorBytes];
    uint32_t pos;
    union {
        DES_key_schedule des[3];
        BF_KEY bf;
    } ks;
};

union HashState {
    MD5_CTX md5;
    SHA_CTX sha;
};

}  // namespace NS_CryptoProv

// A context: one heap object with its own mutex.
struct CryptoProvContext {
    static constexpr uint32_t kMagic = 0x43505258;  // "XRPC"

    uint32_t magic = kMagic;
    uint32_t total_size = 0;
    NS_CryptoProv::ContextKind kind = NS_CryptoProv::kKindCipher;
    const NS_CryptoProv::Algorithm* alg = nullptr;
    uint32_t flags = 0;
    std::mutex mutex;
    NS_CryptoProv::CipherState cipher{};
    NS_CryptoProv::HashState hash{};
};

namespace NS_CryptoProv {

// Loads key bytes (any length 1 to 256) and builds the key schedule.
void LoadKey(CryptoProvContext& ctx, const uint8_t* key, uint32_t length);
// Sets the initial vector (zeros when vector is null) and the current one.
void SetVector(CryptoProvContext& ctx, const uint8_t* vector, uint32_t length);
bool HasMode(const Algorithm& alg, int32_t mode);

// In place, with the context's mode. CBC refuses a length that is not a
// multiple of the block (COMMON:WRONG_ARGUMENTS): the chaining routines
// would touch a whole last block.
ZvErrCode Encrypt(CryptoProvContext& ctx, uint8_t* data, size_t length);
ZvErrCode Decrypt(CryptoProvContext& ctx, uint8_t* data, size_t length);

// Digest steps: MD5 for id 102, SHA-1 otherwise.
void HashStart(const Algorithm& alg, HashState& state);
void HashAdd(const Algorithm& alg, HashState& state, const void* data, size_t length);
void HashFinish(const Algorithm& alg, HashState& state, uint8_t* out);

// Single blocks, for the self-tests and the random generator.
void DesKey(DES_key_schedule& ks, uint64_t key);
void Des3Encrypt(const DES_key_schedule& k1, const DES_key_schedule& k2, const DES_key_schedule& k3,
                 uint8_t block[8]);
void Des3Decrypt(const DES_key_schedule& k1, const DES_key_schedule& k2, const DES_key_schedule& k3,
                 uint8_t block[8]);

}  // namespace NS_CryptoProv
