// Threads drawing random bytes and threads encrypting on contexts of their
// own, all at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "cryptoprov/crypto_prov.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Encrypts plain on a context made and destroyed inside the call, so threads calling it share no
// context, only the library behind it. The checks are EXPECT because gtest's ASSERT macros need a
// function that returns void.
Bytes EncryptOnce(const Bytes& plain) {
    CryptoProvContext* ctx = nullptr;
    EXPECT_EQ(CryptoProvCreateContext(&ctx, kCryptAlgBlowfish, 0, kCryptModeCfb, 0), 0u);
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t iv[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    // The key's length is passed as 128 for 16 bytes, so in bits; the vector's 8 equals its bytes.
    EXPECT_EQ(CryptoProvSetAttribute(ctx, kCryptAttrKey, key, 128), 0u);
    EXPECT_EQ(CryptoProvSetAttribute(ctx, kCryptAttrVector, iv, 8), 0u);
    Bytes out = plain;
    for (size_t at = 0; at < out.size(); at += 100)
        EXPECT_EQ(CryptoProvEncrypt(ctx, out.data() + at,
                                    static_cast<uint32_t>(std::min<size_t>(100, out.size() - at))),
                  0u);
    CryptoProvDestroyObject(ctx);
    return out;
}

TEST(ProviderThreads, RandomDrawsBesideEncryption) {
    ASSERT_EQ(CryptoProvInit(), 0u);
    const Bytes plain(4000, 0x5A);
    const Bytes expected = EncryptOnce(plain);
    std::vector<Bytes> draws(8);
    std::vector<int> failures(16, 0);
    {
        // Leaving this block joins the threads, so the checks and CryptoProvCleanup below run only
        // after the last of them ends. Each thread writes only its own element of draws and
        // failures, so neither needs a lock.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                Bytes buf(1000);
                for (int i = 0; i < 20; ++i)
                    if (ZvCryptGetRandomBuf(buf.data(), static_cast<uint32_t>(buf.size())) != 0)
                        ++failures[t];
                draws[t] = buf;
            });
        for (int t = 8; t < 16; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 20; ++i)
                    if (EncryptOnce(plain) != expected) ++failures[t];
            });
    }
    EXPECT_EQ(failures, std::vector<int>(16, 0));
    // Two separate draws of 1000 random bytes have practically no chance of being equal.
    for (int t = 1; t < 8; ++t) EXPECT_NE(draws[t], draws[0]);
    EXPECT_EQ(CryptoProvCleanup(), 0u);
}

}  // namespace
