// The engine inside the library's objects: what needs the process's code
// page setting.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "plat/text.h"
#include "zvsys/print.h"
#include "zvsys/zv_time.h"

namespace {

TEST(PrintInternal, WideTextInCp1251) {
    plat::SetAnsiCodePage(plat::AnsiCodePage::Cp1251);
    char buf[64];
    const int n = ZvSysSNPrintf(buf, sizeof buf, "%w|%.2w|%6w|", u"Цена€", u"Цена", u"ab");
    plat::SetAnsiCodePage(plat::AnsiCodePage::Utf8);
    EXPECT_STREQ(buf, "\xD6\xE5\xED\xE0\x88|\xD6\xE5|    ab|");
    EXPECT_EQ(n, 16);
}

// Every call keeps its state on its own stack: threads formatting at once
// get exactly what one thread alone gets.
TEST(PrintInternal, ThreadsFormatAtOnce) {
    const ZvTIME t = {2014, 5, 6, 10, 20, 30, 0, 45};
    const unsigned char bytes[3] = {1, 2, 0xFF};
    auto line = [&](int i) {
        char* text = nullptr;
        ZvSysMPrintf(&text, "%05d|%-8.3f|%s|%Q|%.7t|%#.3Z|%R|%w|%*s|", i, i / 7.0, "abc", "it's",
                     &t, bytes, 0x6004u, u"Ж", i % 300, "x");
        std::string s = text != nullptr ? text : "";
        ZvSysFreePrintfMemory(text);
        return s;
    };
    std::vector<std::string> expected;
    for (int i = 0; i < 500; ++i) expected.push_back(line(i));
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) {
        threads.emplace_back([&, k] {
            for (int round = 0; round < 5; ++round)
                for (int i = 0; i < 500; ++i) mismatches[k] += line(i) != expected[i];
        });
    }
    for (auto& th : threads) th.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
