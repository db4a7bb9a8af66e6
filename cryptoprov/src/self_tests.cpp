/*
 * Checks the ciphers and digests against stored known answers and stops a test at its first
 * mismatch. One table runner serves single and triple DES through a callback that keys the cipher
 * and runs one block in place, and one digest runner serves MD5 and SHA-1. The id passed along as
 * which only names the test that a hook can make fail; the algorithm is chosen separately, so the
 * generator can run the shared tests under 0.
 */
#include "self_tests.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "algorithms.h"
#include "des_tables.h"

namespace NS_CryptoProv {
namespace {

#ifdef ZV_CRYPTO_TEST_HOOKS
std::atomic<int32_t> g_broken{-1};
bool Broken(int32_t which) {
    return g_broken.load() == which;
}
#else
constexpr bool Broken(int32_t) {
    return false;
}
#endif

void ToBytes(uint64_t v, uint8_t* out) {
    // Most significant byte first: 0x0123456789ABCDEF becomes 01, 23 and so on to EF, the byte
    // order the cipher calls take.
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

// A block function with its key: (key, block, encrypt).
template <class Block>
bool DesTables(int32_t which, Block&& block) {
    struct Table {
        const DesVector* rows;
        size_t count;
        bool check_decrypt;
    };
    const Table tables[] = {
        {kVariablePlaintext, std::size(kVariablePlaintext), false},
        {kInversePermutation, std::size(kInversePermutation), false},
        {kVariableKey, std::size(kVariableKey), true},
        {kPermutationOperation, std::size(kPermutationOperation), false},
        {kSubstitutionTable, std::size(kSubstitutionTable), false},
    };
    bool first = true;
    for (const Table& t : tables) {
        for (size_t i = 0; i < t.count; ++i) {
            const DesVector& v = t.rows[i];
            uint8_t data[8], want[8];
            ToBytes(v.input, data);
            ToBytes(v.output, want);
            // Only the very first vector is spoiled, by one bit, which is enough because the first
            // mismatch ends the test.
            if (first && Broken(which)) want[0] ^= 1;
            first = false;
            block(v.key, data, true);
            if (std::memcmp(data, want, 8) != 0) return false;
            if (t.check_decrypt) {
                // At this point data holds the ciphertext, so decrypting it in place must give
                // back the input; only the variable-key table asks for this.
                block(v.key, data, false);
                uint8_t input[8];
                ToBytes(v.input, input);
                if (std::memcmp(data, input, 8) != 0) return false;
            }
        }
    }
    return true;
}

bool DesSelfTest() {
    return DesTables(kCryptAlgDes, [](uint64_t key, uint8_t* data, bool enc) {
        DES_key_schedule ks;
        DesKey(ks, key);
        DES_cblock out;
        DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(data), &out, &ks,
                        enc ? DES_ENCRYPT : DES_DECRYPT);
        std::memcpy(data, out, 8);
    });
}

// With the same schedule in all three places, encrypt-decrypt-encrypt cancels down to single DES,
// which is why the single DES tables hold here too. It checks the chaining of the three passes,
// not the use of different keys.
bool TripleDesSelfTest(int32_t which) {
    return DesTables(which, [](uint64_t key, uint8_t* data, bool enc) {
        DES_key_schedule ks;
        DesKey(ks, key);
        if (enc)
            Des3Encrypt(ks, ks, ks, data);
        else
            Des3Decrypt(ks, ks, ks, data);
    });
}

bool BlowfishSelfTest() {
    struct Vector {
        std::string_view key;
        uint8_t plain[8];
        uint8_t cipher[8];
    };
    static constexpr Vector kVectors[] = {
        {std::string_view("\0\0\0\0\0\0\0\0", 8),
         {0, 0, 0, 0, 0, 0, 0, 0},
         {0x4E, 0xF9, 0x97, 0x45, 0x61, 0x98, 0xDD, 0x78}},
        {"abcdefghijklmnopqrstuvwxyz",
         {'B', 'L', 'O', 'W', 'F', 'I', 'S', 'H'},
         {0x32, 0x4E, 0xD0, 0xFE, 0xF4, 0x13, 0xA2, 0x03}},
        {"Who is John Galt?",
         {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10},
         {0xCC, 0x91, 0x73, 0x2B, 0x80, 0x22, 0xF6, 0x84}},
    };
    bool first = true;
    for (const Vector& v : kVectors) {
        BF_KEY key;
        BF_set_key(&key, static_cast<int>(v.key.size()),
                   reinterpret_cast<const unsigned char*>(v.key.data()));
        uint8_t want[8];
        std::memcpy(want, v.cipher, 8);
        if (first && Broken(kCryptAlgBlowfish)) want[0] ^= 1;
        first = false;
        uint8_t data[8];
        BF_ecb_encrypt(v.plain, data, &key, BF_ENCRYPT);
        if (std::memcmp(data, want, 8) != 0) return false;
        BF_ecb_encrypt(data, data, &key, BF_DECRYPT);
        if (std::memcmp(data, v.plain, 8) != 0) return false;
    }
    return true;
}

struct DigestVector {
    std::string_view message;
    size_t repeat;
    const char* hex;
};

// The algorithm must be an id that FindAlgorithm knows, since its result is dereferenced at once.
bool DigestSelfTest(int32_t which, int32_t algorithm, const DigestVector* vectors, size_t count) {
    const Algorithm& alg = *FindAlgorithm(algorithm);
    for (size_t i = 0; i < count; ++i) {
        HashState state;
        HashStart(alg, state);
        // Adding the message in pieces also takes the digest across block boundaries: 10 bytes
        // added 100000 times make one million bytes, and added 8 times make 80.
        for (size_t r = 0; r < vectors[i].repeat; ++r)
            HashAdd(alg, state, vectors[i].message.data(), vectors[i].message.size());
        uint8_t digest[20];
        HashFinish(alg, state, digest);
        char hex[41] = {};
        // For a digest entry, block is the digest length, 16 for MD5 and 20 for SHA-1, so hex
        // needs at most 40 digits and a terminator. Each terminator is overwritten by the next
        // pair of digits.
        for (uint32_t j = 0; j < alg.block; ++j) std::snprintf(hex + 2 * j, 3, "%02x", digest[j]);
        std::string_view want = vectors[i].hex;
        if (i == 0 && Broken(which)) want = "0";
        if (want != std::string_view(hex, 2 * alg.block)) return false;
    }
    return true;
}

bool Md5SelfTest() {
    static constexpr DigestVector kRfc1321[] = {
        {"", 1, "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", 1, "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", 1, "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", 1, "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", 1, "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 1,
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890", 8, "57edf4a22be3c955ac49da2e2107b67a"},
    };
    return DigestSelfTest(kCryptAlgMd5, kCryptAlgMd5, kRfc1321, std::size(kRfc1321));
}

bool ShaSelfTest(int32_t which) {
    static constexpr DigestVector kFips180[] = {
        {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"aaaaaaaaaa", 100000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    return DigestSelfTest(which, kCryptAlgSha, kFips180, std::size(kFips180));
}

}  // namespace

bool RunSelfTest(int32_t algorithm) {
    switch (algorithm) {
        case kCryptAlgDes:
            return DesSelfTest();
        case kCryptAlg3Des:
            return TripleDesSelfTest(kCryptAlg3Des);
        case kCryptAlgBlowfish:
            return BlowfishSelfTest();
        case kCryptAlgMd5:
            return Md5SelfTest();
        case kCryptAlgSha:
            return ShaSelfTest(kCryptAlgSha);
        // An id with no test here counts as failed, so a new table entry needs a case of its own.
        default:
            return false;
    }
}

bool GeneratorSelfTest() {
    // Both run under 0 instead of their own ids, so a hook can fail the generator's test and leave
    // the table entries' tests alone.
    return ShaSelfTest(0) && TripleDesSelfTest(0);
}

#ifdef ZV_CRYPTO_TEST_HOOKS
void BreakSelfTestForTesting(int32_t which) {
    g_broken.store(which);
}
#endif

}  // namespace NS_CryptoProv
