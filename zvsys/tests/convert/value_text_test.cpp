// Internals of the value conversions: the double reader's independence from
// the program's locale.
#include "convert/value_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

namespace {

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
