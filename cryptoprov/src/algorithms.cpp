/*
 * Turns key bytes into libcrypto key schedules, runs the cipher modes over data in place, and
 * steps the MD5 and SHA-1 digests. Encrypt and Decrypt both go through Run, which picks the mode;
 * ECB, CFB and OFB are templates over a block functor chosen by WithBlock, while CBC uses
 * libcrypto's own chaining routines. The context's current vector and byte position carry a stream
 * from one call to the next, so a key and a vector must be set first and the order of calls
 * matters. The fixed algorithm table supplies the sizes and kinds that the rest relies on.
 */
#include "algorithms.h"

#include <algorithm>
#include <cstring>

namespace NS_CryptoProv {
namespace {

// Columns follow struct Algorithm: id, block or digest size, name, key minimum, default and
// maximum, state size, kind. CryptoProvInit runs a self-test for each row. A new row also needs
// its own branch below: unlisted ciphers fall through to Blowfish and unlisted digests to SHA-1.
constexpr Algorithm kTable[] = {
    {kCryptAlgDes, 8, "DES", 5, 8, 8, 192, kKindCipher},
    {kCryptAlg3Des, 8, "3DES", 9, 24, 24, 576, kKindCipher},
    {kCryptAlgBlowfish, 8, "Blowfish", 5, 16, 56, 4168, kKindCipher},
    {kCryptAlgMd5, 16, "MD5", 0, 0, 0, 92, kKindHash},
    {kCryptAlgSha, 20, "SHA", 0, 0, 0, 96, kKindHash},
};

// Limits only what KeySizeRule returns; LoadKey accepts up to kMaxKeyBytes.
constexpr uint32_t kGeneratedKeyCap = 32;

inline uint32_t LoadBe32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// One block, encrypting or decrypting in place.
struct BlowfishBlock {
    const BF_KEY* key;
    int enc;
    void operator()(uint8_t* b) const {
        // BF_encrypt and BF_decrypt work on two host-order words, so the bytes are loaded and
        // stored big-endian to give the same ciphertext on any machine.
        BF_LONG d[2] = {LoadBe32(b), LoadBe32(b + 4)};
        if (enc == BF_ENCRYPT)
            BF_encrypt(d, key);
        else
            BF_decrypt(d, key);
        StoreBe32(b, d[0]);
        StoreBe32(b + 4, d[1]);
    }
};

struct DesBlock {
    DES_key_schedule* ks;
    int enc;
    void operator()(uint8_t* b) const {
        DES_cblock out;
        DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(b), &out, ks, enc);
        std::memcpy(b, out, 8);
    }
};

struct Des3Block {
    // Points at three consecutive schedules, as LoadKey fills them.
    DES_key_schedule* ks;
    int enc;
    void operator()(uint8_t* b) const {
        DES_cblock out;
        DES_ecb3_encrypt(reinterpret_cast<const_DES_cblock*>(b), &out, &ks[0], &ks[1], &ks[2], enc);
        std::memcpy(b, out, 8);
    }
};

template <class Block>
void Ecb(Block block, uint8_t* data, size_t length) {
    for (size_t i = 0; i + 8 <= length; i += 8) block(data + i);
}

// CFB-64 with a byte position: at position 0 the current vector is
// encrypted; each output byte (the ciphertext) replaces its byte of it.
template <class Block>
void Cfb(Block encrypt, CipherState& s, uint8_t* data, size_t length, bool decrypting) {
    // Resumes inside a block. From position 0, 20 bytes take two whole blocks and four single
    // steps and leave pos at 4; the next call then uses cur[4] to cur[7] before it encrypts the
    // vector again.
    uint32_t n = s.pos;
    size_t i = 0;
    while (i < length) {
        if (n == 0 && length - i >= 8) {  // whole blocks at once
            encrypt(s.cur);
            uint64_t in, stream;
            std::memcpy(&in, data + i, 8);
            std::memcpy(&stream, s.cur, 8);
            const uint64_t out = in ^ stream;
            std::memcpy(data + i, &out, 8);
            // The ciphertext is fed back, which is the input when decrypting and the output when
            // encrypting. The input was copied first because data is overwritten in place.
            std::memcpy(s.cur, decrypting ? &in : &out, 8);
            i += 8;
            continue;
        }
        if (n == 0) encrypt(s.cur);
        const uint8_t in = data[i];
        const uint8_t out = in ^ s.cur[n];
        data[i] = out;
        s.cur[n] = decrypting ? in : out;
        n = (n + 1) & 7;
        ++i;
    }
    s.pos = n;
}

// OFB-64: the current vector is replaced by its own encryption.
template <class Block>
void Ofb(Block encrypt, CipherState& s, uint8_t* data, size_t length) {
    uint32_t n = s.pos;
    for (size_t i = 0; i < length; ++i) {
        // The data never enters the vector, so the key stream depends only on key and vector, and
        // the same routine both encrypts and decrypts.
        if (n == 0) encrypt(s.cur);
        data[i] ^= s.cur[n];
        n = (n + 1) & 7;
    }
    s.pos = n;
}

// Each of the three routines writes the last ciphertext block back to s.cur, so the next call
// continues the chain. The default branch is Blowfish; callers have already made sure that the
// context is a cipher.
void Cbc(CryptoProvContext& ctx, uint8_t* data, size_t length, int enc) {
    CipherState& s = ctx.cipher;
    const long len = static_cast<long>(length);
    switch (ctx.alg->id) {
        case kCryptAlgDes:
            DES_ncbc_encrypt(data, data, len, &s.ks.des[0], reinterpret_cast<DES_cblock*>(s.cur),
                             enc);
            break;
        case kCryptAlg3Des:
            DES_ede3_cbc_encrypt(data, data, len, &s.ks.des[0], &s.ks.des[1], &s.ks.des[2],
                                 reinterpret_cast<DES_cblock*>(s.cur), enc);
            break;
        default:
            BF_cbc_encrypt(data, data, len, &s.ks.bf, s.cur, enc);
            break;
    }
}

// Passes fn a functor of the concrete cipher type, so the mode loops are instantiated per cipher
// and the algorithm is chosen once per call, not once per block.
template <class Fn>
void WithBlock(CryptoProvContext& ctx, int enc, Fn&& fn) {
    CipherState& s = ctx.cipher;
    switch (ctx.alg->id) {
        case kCryptAlgDes:
            fn(DesBlock{&s.ks.des[0], enc});
            break;
        case kCryptAlg3Des:
            fn(Des3Block{s.ks.des, enc});
            break;
        default:
            fn(BlowfishBlock{&s.ks.bf, enc});
            break;
    }
}

ZvErrCode Run(CryptoProvContext& ctx, uint8_t* data, size_t length, bool encrypting) {
    CipherState& s = ctx.cipher;
    // One direction value serves all ciphers, since libcrypto gives BF_ENCRYPT and DES_ENCRYPT the
    // same value, and likewise the two decrypt constants.
    const int enc = encrypting ? DES_ENCRYPT : DES_DECRYPT;
    switch (s.mode) {
        case kCryptModeEcb:
            WithBlock(ctx, enc, [&](auto block) { Ecb(block, data, length); });
            return 0;
        case kCryptModeCbc:
            if (length % 8 != 0) return zverr::COMMON_WRONG_ARGUMENTS;
            Cbc(ctx, data, length, enc);
            return 0;
        case kCryptModeCfb:
            // CFB and OFB use the block cipher only to make key stream, so it runs in the
            // encrypting direction even when the data is being decrypted.
            WithBlock(ctx, DES_ENCRYPT,
                      [&](auto block) { Cfb(block, s, data, length, !encrypting); });
            return 0;
        case kCryptModeOfb:
            WithBlock(ctx, DES_ENCRYPT, [&](auto block) { Ofb(block, s, data, length); });
            return 0;
        default:
            return zverr::CRYPT_NOTAVAIL;
    }
}

}  // namespace

const Algorithm* FindAlgorithm(int32_t id) {
    for (const Algorithm& a : kTable)
        if (a.id == id) return &a;
    return nullptr;
}

const Algorithm* AlgorithmTable(size_t* count) {
    *count = std::size(kTable);
    return kTable;
}

// The range is checked before the cap. For Blowfish (5 to 56), 0 becomes 56 and then 32, 40
// becomes 32, and 57 gives -1; for DES, 0 gives 8 and 4 gives -1.
int32_t KeySizeRule(const Algorithm& alg, uint32_t requested) {
    uint32_t size = requested;
    if (size == 0)
        size = alg.key_max;  // the default for the table's ciphers is their maximum
    else if (size < alg.key_min || size > alg.key_max)
        return -1;
    return static_cast<int32_t>(std::min(size, kGeneratedKeyCap));
}

// The range test relies on the mode constants being consecutive, 1 to 4.
bool HasMode(const Algorithm& alg, int32_t mode) {
    return alg.kind == kKindCipher && mode >= kCryptModeEcb && mode <= kCryptModeOfb;
}

void DesKey(DES_key_schedule& ks, uint64_t key) {
    DES_cblock block;
    // Most significant byte first: 0x0123456789ABCDEF gives 0x01 in block[0] and 0xEF in block[7].
    for (int i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(key >> (56 - 8 * i));
    DES_set_key_unchecked(&block, &ks);
}

// Keeps the raw bytes and their length beside the schedule, because key export and Rekey need
// them. The vector and position stay as they are. The key must not point into s.key, which is
// cleared before the copy.
void LoadKey(CryptoProvContext& ctx, const uint8_t* key, uint32_t length) {
    CipherState& s = ctx.cipher;
    length = std::min(length, kMaxKeyBytes);
    std::memset(s.key, 0, sizeof s.key);
    std::memcpy(s.key, key, length);
    s.key_len = length;
    switch (ctx.alg->id) {
        case kCryptAlgDes:
        case kCryptAlg3Des: {
            // A short key is padded with zeros; a 16-byte (or shorter) triple
            // DES key uses its first 8 bytes again as the third key.
            uint8_t k[24] = {};
            std::memcpy(k, key, std::min<uint32_t>(length, 24));
            const int schedules = ctx.alg->id == kCryptAlgDes ? 1 : 3;
            for (int i = 0; i < schedules; ++i) {
                DES_cblock b;
                // With 16 bytes the third key is bytes 0 to 7 again. With 20 bytes it is bytes 16
                // to 19 followed by four zeros.
                const int from = (i == 2 && length <= 16) ? 0 : 8 * i;
                std::memcpy(b, k + from, 8);
                // Parity is set on a copy, so s.key still holds the bytes as they were given.
                DES_set_odd_parity(&b);
                DES_set_key_unchecked(&b, &s.ks.des[i]);
            }
            OPENSSL_cleanse(k, sizeof k);
            break;
        }
        default:
            BF_set_key(&s.ks.bf, static_cast<int>(length), key);
            break;
    }
}

// The length must not exceed kMaxVectorBytes; callers check it. A vector shorter than the block is
// filled up with zeros. Setting the current vector and position 0 starts a new stream.
void SetVector(CryptoProvContext& ctx, const uint8_t* vector, uint32_t length) {
    CipherState& s = ctx.cipher;
    std::memset(s.iv, 0, sizeof s.iv);
    if (vector) {
        std::memcpy(s.iv, vector, length);
        s.iv_len = length;
        ctx.flags |= kFlagVectorSet;
    } else {
        s.iv_len = ctx.alg->block;
    }
    std::memcpy(s.cur, s.iv, sizeof s.cur);
    s.pos = 0;
}

ZvErrCode Encrypt(CryptoProvContext& ctx, uint8_t* data, size_t length) {
    return Run(ctx, data, length, true);
}

ZvErrCode Decrypt(CryptoProvContext& ctx, uint8_t* data, size_t length) {
    return Run(ctx, data, length, false);
}

void HashStart(const Algorithm& alg, HashState& state) {
    if (alg.id == kCryptAlgMd5)
        MD5_Init(&state.md5);
    else
        SHA1_Init(&state.sha);
}

void HashAdd(const Algorithm& alg, HashState& state, const void* data, size_t length) {
    // Lets callers pass a null pointer with no bytes.
    if (length == 0) return;
    if (alg.id == kCryptAlgMd5)
        MD5_Update(&state.md5, data, length);
    else
        SHA1_Update(&state.sha, data, length);
}

// Writes 16 bytes for MD5 or 20 for SHA-1. The state needs HashStart before it is used again.
void HashFinish(const Algorithm& alg, HashState& state, uint8_t* out) {
    if (alg.id == kCryptAlgMd5)
        MD5_Final(out, &state.md5);
    else
        SHA1_Final(out, &state.sha);
}

void Des3Encrypt(const DES_key_schedule& k1, const DES_key_schedule& k2, const DES_key_schedule& k3,
                 uint8_t block[8]) {
    DES_cblock out;
    // The casts are there because the library's parameters are not const; it only reads the
    // schedules.
    DES_ecb3_encrypt(reinterpret_cast<const_DES_cblock*>(block), &out,
                     const_cast<DES_key_schedule*>(&k1), const_cast<DES_key_schedule*>(&k2),
                     const_cast<DES_key_schedule*>(&k3), DES_ENCRYPT);
    std::memcpy(block, out, 8);
}

void Des3Decrypt(const DES_key_schedule& k1, const DES_key_schedule& k2, const DES_key_schedule& k3,
                 uint8_t block[8]) {
    DES_cblock out;
    // The keys are passed in the same order as for encryption; DES_DECRYPT makes the library apply
    // them in reverse.
    DES_ecb3_encrypt(reinterpret_cast<const_DES_cblock*>(block), &out,
                     const_cast<DES_key_schedule*>(&k1), const_cast<DES_key_schedule*>(&k2),
                     const_cast<DES_key_schedule*>(&k3), DES_DECRYPT);
    std::memcpy(block, out, 8);
}

}  // namespace NS_CryptoProv
