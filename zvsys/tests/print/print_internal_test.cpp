// The engine inside the library's objects: what needs the process's code
// page setting.
#include <gtest/gtest.h>

#include "plat/text.h"
#include "zvsys/print.h"

namespace {

TEST(PrintInternal, WideTextInCp1251) {
    plat::SetAnsiCodePage(plat::AnsiCodePage::Cp1251);
    char buf[64];
    const int n = ZvSysSNPrintf(buf, sizeof buf, "%w|%.2w|%6w|", u"Цена€", u"Цена", u"ab");
    plat::SetAnsiCodePage(plat::AnsiCodePage::Utf8);
    EXPECT_STREQ(buf, "\xD6\xE5\xED\xE0\x88|\xD6\xE5|    ab|");
    EXPECT_EQ(n, 16);
}

}  // namespace
