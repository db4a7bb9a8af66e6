// The bounded formatter that the library's printing calls.
#include <gtest/gtest.h>

#include <string>

#include "bcd/bcd_format.h"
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
