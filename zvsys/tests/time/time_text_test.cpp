#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>

#include "time_test_util.h"

namespace {

constexpr ZvErrCode kBad = zverr::COMMON_WRONG_ARGUMENTS;

struct Row {
    const char* text;
    ZvErrCode rc;
    ZvTIME out;  // on failure: the fields read before the fault
};

const Row kRows[] = {
    {"2014/05/06", 0, T(2014, 5, 6)},
    {" 2014 / 5 / 6  9:05 ", 0, T(2014, 5, 6, 9, 5)},
    {"2014/05/06 10:20:30.045", 0, T(2014, 5, 6, 10, 20, 30, 45)},
    {"\t2014\t/\t05\t/\t06\t10\t:\t20\t:\t30\t.\t045\t", 0, T(2014, 5, 6, 10, 20, 30, 45)},
    {"2014/5/6 7:8:9.010  ", 0, T(2014, 5, 6, 7, 8, 9, 10)},
    {"02014/05/06 ", 0, T(2014, 5, 6)},
    {"2012/02/29", 0, T(2012, 2, 29)},
    {"1900/1/1", 0, T(1900, 1, 1)},
    {"9999/12/31 23:59:59.999", 0, T(9999, 12, 31, 23, 59, 59, 999)},
    // Milliseconds are exactly three digits, then only blanks.
    {"2014/05/06 10:20:30.45", kBad, T(2014, 5, 6, 10, 20, 30)},
    {"2014/05/06 10:20:30.0455", kBad, T(2014, 5, 6, 10, 20, 30, 45)},
    {"2014/05/06 10:20:30.04x", kBad, T(2014, 5, 6, 10, 20, 30)},
    {"2014/05/06 10:20:30.", kBad, T(2014, 5, 6, 10, 20, 30)},
    {"2014/05/06 10:20:30.045 x", kBad, T(2014, 5, 6, 10, 20, 30, 45)},
    {"2014/05/06 10:20:30 045", kBad, T(2014, 5, 6, 10, 20, 30)},
    // The date and the time need a blank between them; the time needs minutes.
    {"2014/05/06T10:20", kBad, T(2014, 5, 6)},
    {"2014/05/06 10", kBad, T(2014, 5, 6, 10)},
    {"2014/05/06 10:", kBad, T(2014, 5, 6, 10)},
    {"2014/05/06 10:20:", kBad, T(2014, 5, 6, 10, 20)},
    {"2014/05/06 10:20 x", kBad, T(2014, 5, 6, 10, 20)},
    {"2014/05/06\n", kBad, T(2014, 5, 6)},
    // Numbers: digits only, within their field, the year at least 1000.
    {"0999/01/01", kBad, ZvTIME{}},
    {"+2014/05/06", kBad, ZvTIME{}},
    {"-2014/05/06", kBad, ZvTIME{}},
    {"65536/01/01", kBad, ZvTIME{}},
    {"99999999999999999999999/01/01", kBad, ZvTIME{}},
    {"2014/05/256", kBad, T(2014, 5, 0)},
    {"2014/05/06 256:00", kBad, T(2014, 5, 6)},
    {"2014//05/06", kBad, T(2014, 0, 0)},
    {"2014-05-06", kBad, T(2014, 0, 0)},
    {"", kBad, ZvTIME{}},
    {"   ", kBad, ZvTIME{}},
    // Read, then refused as no valid time.
    {"2013/02/29", kBad, T(2013, 2, 29)},
    {"1899/12/31", kBad, T(1899, 12, 31)},
    {"65535/01/01", kBad, T(65535, 1, 1)},
    {"2014/13/01", kBad, T(2014, 13, 1)},
    {"2014/05/06 24:00", kBad, T(2014, 5, 6, 24, 0)},
    {"2014/05/06 10:20:60", kBad, T(2014, 5, 6, 10, 20, 60)},
};

TEST(TimeText, Table) {
    for (const Row& r : kRows) {
        ZvTIME t;
        std::memset(&t, 0xAA, sizeof t);
        EXPECT_EQ(ZvTimeGetFromStr(&t, r.text), r.rc) << '"' << r.text << '"';
        EXPECT_EQ(t, r.out) << '"' << r.text << '"';
    }
}

TEST(TimeText, NullArguments) {
    ZvTIME t = T(2014, 5, 6);
    EXPECT_EQ(ZvTimeGetFromStr(&t, nullptr), kBad);
    EXPECT_EQ(t, ZvTIME{});
    EXPECT_EQ(ZvTimeGetFromStr(nullptr, "2014/05/06"), kBad);
}

// Texts end right before an unreadable page: a reader that looked one byte
// past the terminator would crash. Random texts over the grammar's alphabet
// must come back either valid or refused, never anything else.
TEST(TimeText, NeverReadsPastTheTextAndAnswersEveryText) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char* const base = static_cast<char*>(map);
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);

    auto parse_at_edge = [&](const std::string& text, ZvTIME& out) {
        char* const at = base + page - text.size() - 1;
        std::memcpy(at, text.c_str(), text.size() + 1);
        return ZvTimeGetFromStr(&out, at);
    };

    for (const char* full : {"2014/05/06 10:20:30.045", " 2014 / 5 / 6  9:05 "}) {
        const std::string s = full;
        for (size_t len = 0; len <= s.size(); ++len) {
            ZvTIME t;
            const ZvErrCode rc = parse_at_edge(s.substr(0, len), t);
            EXPECT_TRUE(rc == 0 || rc == kBad) << s.substr(0, len);
        }
    }

    std::mt19937 rng(20140506);
    const char alphabet[] = "0123456789/:. \t-x\xC3";
    int valid = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string s;
        const size_t len = rng() % 28;
        for (size_t k = 0; k < len; ++k) s += alphabet[rng() % (sizeof alphabet - 1)];
        if (i % 2 == 0) s = "2014/5/6 " + s;  // reach the later steps too
        ZvTIME t;
        const ZvErrCode rc = parse_at_edge(s, t);
        ASSERT_TRUE(rc == 0 || rc == kBad) << s;
        if (rc == 0) {
            ++valid;
            EXPECT_EQ(ZvTimeCheck(&t), 0u) << s;
        }
    }
    EXPECT_GT(valid, 0);
    munmap(map, 2 * page);
}

}  // namespace
