// The entropy pool: crediting, mixing, the quality test, the retries that
// fail closed, and how a read is cut into pieces.
#include <gtest/gtest.h>
#include <sys/random.h>

#include <vector>

#include "cryptoprov/crypto_prov.h"
#include "random_pool.h"

namespace NS_CryptoProv {
// Declared by hand here, so it must be kept in step with its definition. It reports on the source
// behind ZvCryptGetRandomBuf, while source.Inspect() in the credit test looks at a local one.
RandomSource::Snapshot InspectRandomForTesting();
}

namespace {

using NS_CryptoProv::DrawChecked;
using NS_CryptoProv::PassesQualityTest;
using NS_CryptoProv::RandomSource;
using Bytes = std::vector<uint8_t>;

// Fetches real random bytes. The returned count is checked because getrandom may deliver fewer
// than asked for on larger requests.
Bytes Kernel(size_t n) {
    Bytes b(n);
    EXPECT_EQ(getrandom(b.data(), n, 0), static_cast<ssize_t>(n));
    return b;
}

TEST(RandomQuality, Table) {
    Bytes alternating(32);
    // 0x55 is 01 four times and 0xAA is 10 four times, so the ones are exactly half but the pairs
    // 00 and 11 do not occur.
    for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 ? 0xAA : 0x55;
    Bytes few_ones(16, 0x01);       // 16 of 128 bits: below a quarter
    Bytes many_ones(16, 0xFE);      // 112 of 128: above three quarters
    Bytes no_pairs_of_3(16, 0x12);  // 00 01 00 10: bit count passes, value 3 never
    struct Case {
        const char* what;
        Bytes data;
        bool passes;
    };
    const Case cases[] = {
        {"all zero", Bytes(16, 0), false},
        {"0x55 0xAA: half the bits, only two 2-bit values", alternating, false},
        {"too few ones", few_ones, false},
        {"too many ones", many_ones, false},
        {"0x12 repeated", no_pairs_of_3, false},
        {"under 8 bytes is not tested", Bytes(7, 0), true},
        {"0x1B: every 2-bit value once per byte", Bytes(16, 0x1B), true},
        {"kernel bytes", Kernel(256), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PassesQualityTest(c.data.data(), c.data.size()), c.passes);
    }
}

// A failed read and a failed quality test both use up one of five tries, and the last failure
// decides the code returned.
TEST(RandomQuality, RetriesFiveTimesThenFailsClosed) {
    struct Case {
        size_t n;
        ZvErrCode read_result;
        ZvErrCode expected;
        int expected_calls;
    };
    const Case cases[] = {
        {7, 0, 0, 1},                                       // no quality test under 8
        {8, 0, zverr::CRYPT_RANDOM, 5},                     // zeros never pass
        {16, zverr::CRYPT_RANDOM, zverr::CRYPT_RANDOM, 5},  // read errors
        {16, zverr::COMMON_NO_MEMORY, zverr::COMMON_NO_MEMORY, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        Bytes out(c.n, 0xEE);
        int calls = 0;
        const ZvErrCode rc = DrawChecked(out.data(), c.n, [&](uint8_t* o, size_t k) {
            ++calls;
            // One 0xFF among zeros gives 8 ones in 64 bits at length 8, below a quarter, so the
            // draw is rejected each time.
            for (size_t i = 0; i < k; ++i) o[i] = i == 0 ? 0xFF : 0;  // fails the test
            if (k < 8) std::fill(o, o + k, 0);
            return c.read_result;
        });
        EXPECT_EQ(rc, c.expected);
        EXPECT_EQ(calls, c.expected_calls);
        if (rc != 0) {
            // The buffer began as 0xEE and the reader left 0xFF in it, so all zeros means
            // DrawChecked wiped it before reporting failure.
            EXPECT_EQ(out, Bytes(c.n, 0));
        }
    }
}

TEST(RandomPool, CreditNeedsAddedBytes) {
    RandomSource source;
    ASSERT_EQ(source.Init(), 0u);
    const Bytes bytes = Kernel(600);
    EXPECT_EQ(source.AddAndCredit(bytes.data(), 0, 10), zverr::CRYPT_RANDOM);  // nothing added
    EXPECT_EQ(source.AddAndCredit(bytes.data(), 4, 10), zverr::CRYPT_RANDOM);  // under 10 / 2
    // The 4 bytes from the refused call still count: 4 + 1 = 5 reaches half of the 10 asked for.
    EXPECT_EQ(source.AddAndCredit(bytes.data(), 1, 10), 0u);  // 5 since the last credit
    // Exactly 10, so the two refused calls credited nothing.
    EXPECT_EQ(source.Inspect().quality, 10);
    EXPECT_EQ(source.Inspect().mix_count, 0);
    // More than the pool holds: it is mixed on the way.
    EXPECT_EQ(source.AddAndCredit(bytes.data(), bytes.size(), 20), 0u);
    EXPECT_EQ(source.Inspect().mix_count, 2);
    EXPECT_EQ(source.Inspect().quality, 30);
}

TEST(RandomPool, ReadsInPiecesAfterOneSlowPoll) {
    ASSERT_EQ(CryptoProvInit(), 0u);
    Bytes a(300), b(300);
    ASSERT_EQ(ZvCryptGetRandomBuf(a.data(), 300), 0u);
    auto after_first = NS_CryptoProv::InspectRandomForTesting();
    // 300 is served as 128 + 128 + 44.
    EXPECT_EQ(after_first.last_pieces, (std::vector<uint32_t>{128, 128, 44}));
    // The exact counts here need a source that starts afresh with this test's CryptoProvInit.
    EXPECT_EQ(after_first.slow_polls, 1u);
    EXPECT_GE(after_first.quality, 100);
    EXPECT_EQ(after_first.mix_count, 10);

    ASSERT_EQ(ZvCryptGetRandomBuf(b.data(), 300), 0u);
    auto after_second = NS_CryptoProv::InspectRandomForTesting();
    EXPECT_EQ(after_second.slow_polls, 1u);  // the quality was enough
    // One more fast poll for the whole second read, not one for each of its three pieces.
    EXPECT_EQ(after_second.fast_polls, after_first.fast_polls + 1);
    EXPECT_NE(a, b);
    EXPECT_TRUE(PassesQualityTest(a.data(), a.size()));

    // Three bytes are below the 8-byte minimum of the quality test, so a tiny read must succeed
    // without it.
    uint8_t small[3];
    EXPECT_EQ(ZvCryptGetRandomBuf(small, sizeof small), 0u);
    EXPECT_EQ(CryptoProvCleanup(), 0u);
}

TEST(RandomPool, CleanupWithoutReadsAndRestart) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(CryptoProvInit(), 0u);
        Bytes a(64);
        // Only the middle round reads, so the provider is stopped both unused and used, and is
        // started again after each.
        if (round == 1) {
            ASSERT_EQ(ZvCryptGetRandomBuf(a.data(), 64), 0u);
        }
        EXPECT_EQ(CryptoProvCleanup(), 0u);
    }
}

}  // namespace
