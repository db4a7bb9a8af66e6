// The bounded formatter that the library's printing calls, and the
// reciprocal divisions under the fast paths.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "bcd/bcd_format.h"
#include "bcd/bcd_small.h"
#include "bcd_test_util.h"

namespace {

TEST(BcdFormatText, ReportsTheRoomItNeeds) {
    const ZvBCDII v = bcdtest::Make(6, 2, "-12.34");
    size_t length = 99;
    EXPECT_EQ(NS_ZvSys::bcd::FormatText(static_cast<char*>(nullptr), 0, v.data, ZV_BCD_TYPE(6, 2),
                                        0x10, -1, 0, &length),
              zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 8u);  // "  -12.34"
    char small[8] = "xxxxxxx";
    EXPECT_EQ(NS_ZvSys::bcd::FormatText(small, sizeof small, v.data, ZV_BCD_TYPE(6, 2), 0x10, -1, 0,
                                        &length),
              zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(small[1], 'x');
    char buf[9];
    EXPECT_EQ(
        NS_ZvSys::bcd::FormatText(buf, sizeof buf, v.data, ZV_BCD_TYPE(6, 2), 0x10, -1, 0, &length),
        0u);
    EXPECT_EQ(std::string(buf), "  -12.34");
    char16_t wbuf[9];
    EXPECT_EQ(NS_ZvSys::bcd::FormatText(wbuf, sizeof wbuf / 2, v.data, ZV_BCD_TYPE(6, 2), 0x10, -1,
                                        0, &length),
              0u);
    EXPECT_EQ(std::u16string(wbuf), u"  -12.34");
    // A huge number of decimals is measured, not written.
    EXPECT_EQ(NS_ZvSys::bcd::FormatText(buf, sizeof buf, v.data, ZV_BCD_TYPE(6, 2), 0, 1 << 30, 0,
                                        &length),
              zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 4u + (1u << 30));
}

}  // namespace

namespace {

// The reciprocal divisions by powers of ten against the compiler's 128-bit
// division, at random and at the edges of their range.
TEST(BcdReciprocals, DividePowersOfTenExactly) {
    using NS_ZvSys::bcd::u128;
    std::mt19937_64 rng(31);
    for (int j = 1; j <= 19; ++j) {
        const uint64_t d = static_cast<uint64_t>(NS_ZvSys::bcd::kPow10x.v[j]);
        const u128 top = static_cast<u128>(d) << 64;  // quotients below 2^64
        const u128 edges[] = {0, 1, d - 1, d, top - 1, top - d, top - d - 1, (top >> 1) + 7};
        for (int i = 0; i < 20000; ++i) {
            u128 u = i < 8 ? edges[i] : ((static_cast<u128>(rng()) << 64) | rng()) % top;
            if (i >= 8 && i % 3 == 0) u >>= rng() % 100;
            uint64_t rem;
            const uint64_t q = NS_ZvSys::bcd::DivPow10(u, j, &rem);
            ASSERT_TRUE(q == static_cast<uint64_t>(u / d) && rem == static_cast<uint64_t>(u % d))
                << "j=" << j << " i=" << i;
        }
    }
}

}  // namespace
