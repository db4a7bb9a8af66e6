// The router's cryptographic provider: DES, triple DES and Blowfish in the
// modes ECB, CBC, CFB-64 and OFB-64, MD5 and SHA-1 digests, key blobs that
// hand a session key from one context to another, and random bytes from the
// provider's own entropy pool.
//
// CryptoProvInit and CryptoProvCleanup are counted: the first start brings the
// provider up (it refuses to when a known-answer self-test fails), the last
// stop takes it down. Every other call answers CRYPT:NOT_INITED while the
// provider is down. A context is used by one thread at a time (its own mutex
// serialises callers); different contexts work in parallel. Callers hold no
// lock of theirs that the provider could wait for: the provider takes only
// its own. Every call returns a ZvErrCode and lets no exception out.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"

// Algorithm ids of the table.
enum : int32_t {
    kCryptAlgDes = 1,
    kCryptAlg3Des = 2,
    kCryptAlgBlowfish = 8,
    kCryptAlgMd5 = 102,
    kCryptAlgSha = 103,
};

// Cipher modes.
enum : int32_t {
    kCryptModeEcb = 1,
    kCryptModeCbc = 2,
    kCryptModeCfb = 3,
    kCryptModeOfb = 4,
};

// CryptoProvCreateContext flags.
enum : uint32_t {
    kCryptFlagRandomVector = 1,  // a random initial vector (not in ECB)
    kCryptFlagRandomKey = 2,     // a random key of (keyBits + 7) / 8 bytes
};

// Attribute types.
enum : int32_t {
    kCryptAttrBlockSize = 2,  // CryptoProvGetAttribute: block or digest size
    kCryptAttrKey = 4,        // length in bits
    kCryptAttrMode = 5,       // not changeable: answers COMMON:NOT_IMPLEMENTED
    kCryptAttrVector = 6,     // length in bytes, 1 to 32
};

// CryptoProvHash steps.
enum : int32_t {
    kCryptHashRestart = 0,
    kCryptHashAdd = 1,
    kCryptHashFinish = 2,    // adds the bytes (when given), writes the digest
    kCryptHashDigestOf = 3,  // the digest of the bytes alone
};

// Key blob kind and version.
enum : int32_t { kCryptBlobKind = 0 };
enum : uint32_t { kCryptBlobVersion = 256 };

struct CryptoProvContext;  // opaque

extern "C" {

ZvErrCode CryptoProvInit();
ZvErrCode CryptoProvCleanup();

ZvErrCode CryptoProvCreateContext(CryptoProvContext** out, int32_t algorithm, uint32_t keyBits,
                                  int32_t mode, uint32_t flags);
ZvErrCode CryptoProvDestroyObject(CryptoProvContext* ctx);
ZvErrCode CryptoProvCopyContext(CryptoProvContext* src, CryptoProvContext** out);

ZvErrCode CryptoProvSetAttribute(CryptoProvContext* ctx, int32_t type, const void* value,
                                 uint32_t length);
ZvErrCode CryptoProvGetAttribute(CryptoProvContext* ctx, int32_t type, uint32_t* out);

// In place, continuing the stream of the previous call.
ZvErrCode CryptoProvEncrypt(CryptoProvContext* ctx, void* data, uint32_t length);
ZvErrCode CryptoProvDecrypt(CryptoProvContext* ctx, void* data, uint32_t length);

// For steps 2 and 3 a missing or short out gets the digest size in
// *outLength and COMMON:REAL_SIZE_RETURNED.
ZvErrCode CryptoProvHash(CryptoProvContext* ctx, void* out, uint32_t* outLength, const void* data,
                         uint32_t length, int32_t step);

// A missing or short buffer gets the blob size in *length and
// COMMON:REAL_SIZE_RETURNED. The imported context continues the exporter's
// key stream where it stood.
ZvErrCode CryptoProvExportKey(CryptoProvContext* ctx, int32_t kind, uint32_t version, void* buffer,
                              uint32_t* length);
ZvErrCode CryptoProvImportKey(CryptoProvContext** out, const void* blob, uint32_t length);

ZvErrCode CryptoProvRekey(CryptoProvContext* ctx, bool newVector, bool newKey);

// Random bytes; on failure the buffer is zeroed and CRYPT:RANDOM answered.
ZvErrCode ZvCryptGetRandomBuf(void* buffer, uint32_t length);

}  // extern "C"
