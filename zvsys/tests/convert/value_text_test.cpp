// Internals of the value conversions: the string copy-out helper and the
// double reader's independence from the program's locale.
#include "convert/value_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include "convert/copy_string.h"

namespace {

using NS_ZvSys::ZvCopyStringOut;

TEST(CopyStringOut, SizeRuleAndMaximum) {
    char buf[8];
    uint64_t size = sizeof buf;
    EXPECT_EQ(ZvCopyStringOut(buf, "abc", &size, -1), 0u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(size, 4u);
    size = 3;
    EXPECT_EQ(ZvCopyStringOut(buf, "abc", &size, -1), zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 4u);
    size = 100;
    EXPECT_EQ(ZvCopyStringOut(nullptr, "abc", &size, -1), zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 4u);
    // The text must end within the maximum; it is not read past it.
    const char unterminated[3] = {'x', 'y', 'z'};
    size = sizeof buf;
    EXPECT_EQ(ZvCopyStringOut(buf, unterminated, &size, 3), zverr::COMMON_BAD_STRING);
    EXPECT_EQ(ZvCopyStringOut(buf, "xyz", &size, 4), 0u);
    for (int64_t bad : {0, -2})
        EXPECT_EQ(ZvCopyStringOut(buf, "", &size, bad), zverr::COMMON_BAD_STRING);
    EXPECT_EQ(ZvCopyStringOut(buf, nullptr, &size, -1), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvCopyStringOut(buf, "a", nullptr, -1), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(ValueText, DoublesIgnoreTheLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    // A locale with a decimal comma, where one is installed.
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr ||
                          std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr;
    EXPECT_EQ(NS_ZvSys::TextToDouble("1.25"), 1.25);
    EXPECT_EQ(NS_ZvSys::TextToDouble("1,25"), 1.0);
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!switched) GTEST_SKIP() << "no locale with a decimal comma installed";
}

}  // namespace
