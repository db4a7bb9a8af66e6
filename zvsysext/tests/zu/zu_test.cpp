// The Zu composer and parser: exact bytes of each letter, the failures that
// leave the buffer and the position as they were, random round trips, and
// whole records through the generic record calls.
#include "zvsysext/zu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "zvsys/bcd.h"
#include "zvsys/record.h"
#include "zvsys/record_compose.h"
#include "zvsys/scheme.h"
#include "zvsys/scheme_text.h"
#include "zvsys/zv_time.h"

namespace {

constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;

struct ZuFree {
    void operator()(IZvSysComposer* c) const { ZvSysFreeComposer(c); }
    void operator()(IZvSysParser* p) const { ZvSysFreeParser(p); }
};
using ComposerPtr = std::unique_ptr<IZvSysComposer, ZuFree>;
using ParserPtr = std::unique_ptr<IZvSysParser, ZuFree>;

ComposerPtr Composer() {
    IZvSysComposer* c = nullptr;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns one.
    EXPECT_EQ(ZvSysCreateZuComposer(&c), 0u);
    return ComposerPtr(c);
}

// The parser reads the caller's bytes in place: they must outlive it.
ParserPtr Parser(const std::string& bytes) {
    IZvSysParser* p = nullptr;
    EXPECT_EQ(ZvSysCreateZuParser(&p), 0u);
    // An empty string would fail here, since the parser refuses a size of 0.
    EXPECT_EQ(ZvSysInitParser(p, bytes.data(), bytes.size()), 0u);
    return ParserPtr(p);
}

std::string Composed(IZvSysComposer* c) {
    void* data = nullptr;
    uint64_t size = 0;
    EXPECT_EQ(ZvSysComposeGetBuffer(c, &data), 0u);
    EXPECT_EQ(ZvSysComposeGetSize(c, &size), 0u);
    // The bytes are copied out, so the result stays valid when the composer grows or is freed.
    // With size 0 the data pointer is not used, as it may still be null.
    return size ? std::string(static_cast<const char*>(data), size) : std::string();
}

uint64_t IndexOf(IRc* object) {
    // Starts at a value no test expects, so a failed call cannot look like position 0.
    uint64_t index = ~0ull;
    EXPECT_EQ(ZvSysGetIndex(object, &index), 0u);
    return index;
}

ZvBCDII Decimal(int precision, int scale, const char* text) {
    ZvBCDII v;
    ZvBCDIIInit(&v, ZV_BCD_TYPE(precision, scale));
    EXPECT_EQ(ZvBCDIIGetFromStr(&v, text) & ~0x46u, 0u) << text;
    return v;
}

// Serves records and table schemes alike. The tests declare the table before the records made from
// it, so it is freed after them.
struct RecordFree {
    void operator()(ZvDBRecord* r) const { ZvRecordFree(r); }
    void operator()(NS_ZvSysScheme::ZvDBTableScheme* t) const { ZvSchemeFreeTableScheme(t); }
};
using RecordPtr = std::unique_ptr<ZvDBRecord, RecordFree>;
using TablePtr = std::unique_ptr<NS_ZvSysScheme::ZvDBTableScheme, RecordFree>;

// A table scheme from "name,type" lines, as an ini section gives them.
TablePtr Table(const char* name, std::initializer_list<const char*> fields) {
    TablePtr table(IntCreateTableScheme(name, ZV_SCHEME_ITEM_TABLE));
    // Fields are added in list order, and that order gives the indexes used with
    // ZvRecordSetFieldByIndex: the first entry is field 0.
    for (const char* field : fields)
        EXPECT_EQ(IntAddTextCbk(name, "field", field, table.get()), 0) << field;
    return table;
}

RecordPtr Record(NS_ZvSysScheme::ZvDBTableScheme* table) {
    ZvDBRecord* record = nullptr;
    EXPECT_EQ(ZvRecordCreateInMemory(&record, table), 0u);
    return RecordPtr(record);
}

const std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// One compose on a fresh composer: its code and the bytes it leaves.
struct ComposeCase {
    const char* name;
    std::function<ZvErrCode(IZvSysComposer*)> run;
    ZvErrCode code;
    std::string bytes;
};

TEST(ZuComposer, LettersAndTheirFailures) {
    // 996 ms is 99.6 hundredths and is rounded to 100, which still fits the one byte it gets;
    // there is no carry into the seconds.
    const ZvTIME noon{2024, 3, 1, 12, 30, 15, 0, 996};
    const ZvBCDII price = Decimal(10, 2, "12.34");
    const ZvBCDII negative = Decimal(6, 3, "-7.5");
    // A block starts with its own length in four little-endian bytes, here 2, followed by that
    // many data bytes.
    const unsigned char block[] = {2, 0, 0, 0, 'x', 'y'};
    // The limits count differently: c2 takes "ab" plus a terminator, but w2 refuses u"ab" because
    // the w limit includes it. Values are packed without padding, low byte first, so ai1u2i4 takes
    // 1 + 1 + 2 + 4 = 8 bytes. A decimal is written as packed digits: 12.34 in d10.2 is
    // 0000001234, hence 00 00 00 12 34. A b adds a four-byte length, so 0xFFFFFFFB bytes would
    // make 0xFFFFFFFF in total; that must be refused before the short source is read.
    const ComposeCase cases[] = {
        {"u4c", [](auto* c) { return ZvSysCompose(c, "u4c", 7, "ab"); }, 0,
         B({7, 0, 0, 0, 'a', 'b', 0})},
        {"c2", [](auto* c) { return ZvSysCompose(c, "c2", "ab"); }, 0, "ab" + B({0})},
        {"c1", [](auto* c) { return ZvSysCompose(c, "c1", "ab"); }, kBadArgs, ""},
        {"c null", [](auto* c) { return ZvSysCompose(c, "c", nullptr); }, kBadArgs, ""},
        {"w2", [](auto* c) { return ZvSysCompose(c, "w2", u"ab"); }, kBadArgs, ""},
        {"w3", [](auto* c) { return ZvSysCompose(c, "w3", u"ab"); }, 0, B({'a', 0, 'b', 0, 0, 0})},
        {"i8 without option", [](auto* c) { return ZvSysCompose(c, "i8", int64_t{5}); }, kBadArgs,
         ""},
        {"i8 with option",
         [](auto* c) {
             // Without this option i8 is refused; with it the value goes out as four bytes, so it
             // must lie in 0 to 4294967295.
             c->SetOption(ZV_ZU_OPTION_I8);
             return ZvSysCompose(c, "i8", int64_t{5});
         },
         0, B({5, 0, 0, 0})},
        {"i8 -1 with option",
         [](auto* c) {
             c->SetOption(ZV_ZU_OPTION_I8);
             return ZvSysCompose(c, "i8", int64_t{-1});
         },
         kBadArgs, ""},
        {"i8 2^32 with option",
         [](auto* c) {
             c->SetOption(ZV_ZU_OPTION_I8);
             return ZvSysCompose(c, "i8", int64_t{0x100000000});
         },
         kBadArgs, ""},
        {"u8", [](auto* c) { return ZvSysCompose(c, "u8", uint64_t{1}); }, kBadArgs, ""},
        {"i3", [](auto* c) { return ZvSysCompose(c, "i3", 1); }, kBadArgs, ""},
        {"x", [](auto* c) { return ZvSysCompose(c, "x", 1); }, kBadArgs, ""},
        {"a i1 u2 i4", [](auto* c) { return ZvSysCompose(c, "ai1u2i4", 'Q', -1, 0x1234, -2); }, 0,
         B({'Q', 0xFF, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF})},
        {"f with digits", [](auto* c) { return ZvSysCompose(c, "f8", 1.0); }, 0,
         B({0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
        {"t hundredths 100", [&](auto* c) { return ZvSysCompose(c, "t", &noon); }, 0,
         B({0xE8, 0x07, 3, 1, 12, 30, 15, 100})},
        {"t null", [](auto* c) { return ZvSysCompose(c, "t", nullptr); }, kBadArgs, ""},
        {"b null 0", [](auto* c) { return ZvSysCompose(c, "b", nullptr, uint64_t{0}); }, 0,
         B({0, 0, 0, 0})},
        {"b null 1", [](auto* c) { return ZvSysCompose(c, "b", nullptr, uint64_t{1}); }, kBadArgs,
         ""},
        {"b over N", [](auto* c) { return ZvSysCompose(c, "b1", "xy", uint64_t{2}); }, kBadArgs,
         ""},
        {"b 4 GiB", [](auto* c) { return ZvSysCompose(c, "b", "x", uint64_t{0xFFFFFFFB}); },
         zverr::COMMON_BUFFER_TOO_LARGE, ""},
        {"z", [&](auto* c) { return ZvSysCompose(c, "z2", block); }, 0, B({2, 0, 0, 0, 'x', 'y'})},
        {"z over N", [&](auto* c) { return ZvSysCompose(c, "z1", block); }, kBadArgs, ""},
        {"z null", [](auto* c) { return ZvSysCompose(c, "z", nullptr); }, kBadArgs, ""},
        {"d10.2", [&](auto* c) { return ZvSysCompose(c, "d10.2", &price); }, 0,
         B({0x00, 0x00, 0x00, 0x12, 0x34})},
        {"s6.3 negative", [&](auto* c) { return ZvSysCompose(c, "s6.3", &negative); }, 0, ""},
        {"d of a negative", [&](auto* c) { return ZvSysCompose(c, "d6.3", &negative); },
         zverr::COMMON_OVERFLOW, ""},
        {"d too few digits", [&](auto* c) { return ZvSysCompose(c, "d3.2", &price); },
         zverr::COMMON_OVERFLOW, ""},
        {"d64", [&](auto* c) { return ZvSysCompose(c, "d64.2", &price); }, kBadArgs, ""},
        {"d0", [&](auto* c) { return ZvSysCompose(c, "d0.0", &price); }, kBadArgs, ""},
        {"d null", [](auto* c) { return ZvSysCompose(c, "d4.0", nullptr); }, kBadArgs, ""},
        {"failure keeps what came before",
         [](auto* c) { return ZvSysCompose(c, "u1c1u1", 5, "ab", 6); }, kBadArgs, B({5})},
    };
    for (const auto& tc : cases) {
        // A fresh composer for each case, so that neither bytes nor the i8 option carry over.
        ComposerPtr c = Composer();
        EXPECT_EQ(tc.run(c.get()), tc.code) << tc.name;
        // The signed form's bytes are checked by parsing them back below.
        if (std::string(tc.name) != "s6.3 negative") {
            EXPECT_EQ(Composed(c.get()), tc.bytes) << tc.name;
        }
        // Checked after failures too: the position must match the bytes kept, not those of the
        // refused value.
        EXPECT_EQ(IndexOf(c.get()), Composed(c.get()).size()) << tc.name;
    }
}

TEST(ZuComposer, ComposeAtIndexKeepsOrExtendsTheLength) {
    ComposerPtr c = Composer();
    ASSERT_EQ(ZvSysCompose(c.get(), "u4c", 7, "ab"), 0u);
    ASSERT_EQ(ZvSysComposeAtIndex(c.get(), 0, "u1", 9), 0u);
    EXPECT_EQ(Composed(c.get()), B({9, 0, 0, 0, 'a', 'b', 0}));
    // Past the end: refused, nothing changes.
    EXPECT_EQ(ZvSysComposeAtIndex(c.get(), 8, "u1", 1), kBadArgs);
    EXPECT_EQ(Composed(c.get()).size(), 7u);
    // At the end and beyond the old length: extends.
    ASSERT_EQ(ZvSysComposeAtIndex(c.get(), 5, "u4", 0x04030201), 0u);
    // Four bytes from index 5 replace the b and the zero and end at 9, two past the old length.
    EXPECT_EQ(Composed(c.get()), B({9, 0, 0, 0, 'a', 1, 2, 3, 4}));
    // Reset keeps the buffer and starts again.
    EXPECT_EQ(ZvSysResetComposer(c.get()), 0u);
    EXPECT_EQ(IndexOf(c.get()), 0u);
    ASSERT_EQ(ZvSysCompose(c.get(), "a", 'z'), 0u);
    EXPECT_EQ(Composed(c.get()), "z");
}

TEST(ZuComposer, GrowsInStepsOfTheRequestPlus512) {
    // The first value grows the buffer to 4 + 512 bytes: 512 more fit
    // without moving it.
    ComposerPtr c = Composer();
    ASSERT_EQ(ZvSysCompose(c.get(), "u4", 1), 0u);
    void* first = nullptr;
    ZvSysComposeGetBuffer(c.get(), &first);
    // 511 characters and a terminator are 512 bytes, which with the first 4 fill the 516 exactly.
    const std::string big(511, 'x');
    ASSERT_EQ(ZvSysCompose(c.get(), "c", big.c_str()), 0u);  // 4 + 512 = 516: fits
    void* same = nullptr;
    ZvSysComposeGetBuffer(c.get(), &same);
    EXPECT_EQ(first, same);
    EXPECT_EQ(Composed(c.get()).size(), 516u);
}

TEST(ZuParser, LettersBoundsAndFailures) {
    uint32_t u4 = 0;
    // The temporary string lives until the end of the full expression, so the parser may read it
    // here; below, a named string is needed because the parser is used in a second statement.
    EXPECT_EQ(ZvSysParse(Parser(B({1, 2, 3})).get(), "u4", &u4), kBadArgs);
    {
        const std::string three = B({1, 2, 3});
        ParserPtr p = Parser(three);
        EXPECT_EQ(ZvSysParse(p.get(), "u4", &u4), kBadArgs);
        EXPECT_EQ(IndexOf(p.get()), 0u);
    }

    struct Case {
        const char* format;
        std::string bytes;
        ZvErrCode code;
        // The full length after success; after a failure, the start of the value that failed.
        uint64_t position;
    };
    // The parser demands a maximum for c, w, b and z, because it copies into a buffer whose size
    // it cannot know; the composer accepts these letters without one. In c2 the limit leaves out
    // the terminator, so three bytes are read, while in w2 it is counted, so two units make four
    // bytes. A b length of FFFFFFFF with nothing behind it is refused like the 3 that exceeds its
    // two bytes. d64.0 gets its full 32 bytes, so the refusal comes from the digit count.
    const Case cases[] = {
        {"c2", "ab" + B({0}), 0, 3},
        {"c1", "ab" + B({0}), kBadArgs, 0},  // no zero within N + 1
        {"c", "ab" + B({0}), kBadArgs, 0},   // no maximum: no bounded copy
        {"c9", "ab", kBadArgs, 0},           // no zero before the end
        {"w2", B({'a', 0, 0, 0}), 0, 4},
        {"w1", B({'a', 0, 'b', 0, 0, 0}), kBadArgs, 0},
        {"w", B({'a', 0, 0, 0}), kBadArgs, 0},
        {"w4", B({0}), kBadArgs, 0},  // fewer than 2 bytes
        {"b2", B({2, 0, 0, 0, 'x', 'y'}), 0, 6},
        {"b1", B({2, 0, 0, 0, 'x', 'y'}), kBadArgs, 0},
        {"b", B({2, 0, 0, 0, 'x', 'y'}), kBadArgs, 0},
        {"b9", B({3, 0, 0, 0, 'x', 'y'}), kBadArgs, 0},  // longer than the bytes
        {"b9", B({0xFF, 0xFF, 0xFF, 0xFF}), kBadArgs, 0},
        {"z2", B({2, 0, 0, 0, 'x', 'y'}), 0, 6},
        {"z", B({2, 0, 0, 0, 'x', 'y'}), kBadArgs, 0},
        {"i8", B({1, 2, 3, 4, 5, 6, 7, 8}), kBadArgs, 0},
        {"u8", B({1, 2, 3, 4, 5, 6, 7, 8}), kBadArgs, 0},
        {"x", B({1}), kBadArgs, 0},
        {"d10.2", B({0, 0, 1, 0x23}), kBadArgs, 0},  // 5 bytes needed
        {"d3.0", B({0x1A, 0x00}), kBadArgs, 0},      // a nibble above 9
        {"d64.0", B({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         kBadArgs, 0},
        {"t", B({1, 2, 3, 4, 5, 6, 7}), kBadArgs, 0},
        {"u1u1u4", B({1, 2, 3}), kBadArgs, 2},  // stops after the last good value
    };
    for (const auto& tc : cases) {
        ParserPtr p = Parser(tc.bytes);
        unsigned char buffer[64] = {};
        uint64_t size = 0;
        ZvBCDII decimal;
        ZvBCDIIInit(&decimal, ZV_BCD_TYPE(10, 2));
        ZvErrCode rc;
        const char f = tc.format[0];
        // ZvSysParse is variadic and cannot check its arguments, so the pointers passed must match
        // the format: b takes a data and a size pointer, d a decimal with its type set, and u1u1u4
        // three destinations.
        if (f == 'b')
            rc = ZvSysParse(p.get(), tc.format, buffer, &size);
        else if (f == 'd')
            rc = ZvSysParse(p.get(), tc.format, &decimal);
        else if (std::string(tc.format) == "u1u1u4")
            rc = ZvSysParse(p.get(), tc.format, buffer, buffer + 1, buffer + 4);
        else
            rc = ZvSysParse(p.get(), tc.format, buffer);
        EXPECT_EQ(rc, tc.code) << tc.format;
        EXPECT_EQ(IndexOf(p.get()), tc.position) << tc.format;
        // The successful b case is b2, and its four-byte length goes to size, not into the buffer.
        if (rc == 0 && f == 'b') {
            EXPECT_EQ(size, 2u);
        }
        // These letters copy the input unchanged, with the terminator or the length prefix, so the
        // bytes consumed equal the bytes stored.
        if (rc == 0 && (f == 'c' || f == 'w' || f == 'z')) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), tc.position), tc.bytes);
        }
    }
}

TEST(ZuParser, StateAndArguments) {
    // Created by hand, because the Parser helper would initialise it and the calls below need the
    // state before that.
    IZvSysParser* raw = nullptr;
    ASSERT_EQ(ZvSysCreateZuParser(&raw), 0u);
    ParserPtr p(raw);
    uint64_t index = 0;
    uint32_t v = 0;
    EXPECT_EQ(ZvSysGetIndex(p.get(), &index), zverr::COMMON_OBJECT_NOT_INITED);
    EXPECT_EQ(p->Reset(), zverr::COMMON_OBJECT_NOT_INITED);
    EXPECT_EQ(ZvSysParse(p.get(), "u4", &v), zverr::COMMON_OBJECT_NOT_INITED);
    EXPECT_EQ(ZvSysInitParser(p.get(), nullptr, 4), kBadArgs);
    EXPECT_EQ(ZvSysInitParser(p.get(), "abcd", 0), kBadArgs);
    ASSERT_EQ(ZvSysInitParser(p.get(), "abcd", 4), 0u);
    EXPECT_EQ(ZvSysParse(p.get(), nullptr), kBadArgs);
    EXPECT_EQ(ZvSysParse(p.get(), "u4", nullptr), kBadArgs);
    // A position of 2 after this read shows that the two refused calls before it consumed nothing.
    EXPECT_EQ(ZvSysParse(p.get(), "u2", &v), 0u);
    EXPECT_EQ(IndexOf(p.get()), 2u);
    EXPECT_EQ(p->Reset(), 0u);
    EXPECT_EQ(IndexOf(p.get()), 0u);
    EXPECT_EQ(ZvSysCreateZuParser(nullptr), kBadArgs);
    EXPECT_EQ(ZvSysCreateZuComposer(nullptr), kBadArgs);
}

TEST(ZuParser, TimeAndDecimalsComeBackInTheirTypes) {
    // Eight bytes of time, then five of decimal: E8 07 is 2024, the eighth byte is 100 hundredths,
    // and the last five hold the digits 0000001234.
    const std::string bytes = B({0xE8, 0x07, 3, 1, 12, 30, 15, 100, 0x00, 0x00, 0x00, 0x12, 0x34});
    ParserPtr p = Parser(bytes);
    ZvTIME t{};
    // The destination's own type: 12.34 read into d20.4.
    ZvBCDII wide;
    ZvBCDIIInit(&wide, ZV_BCD_TYPE(20, 4));
    ASSERT_EQ(ZvSysParse(p.get(), "td10.2", &t, &wide), 0u);
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.second, 15);
    // 100 hundredths come back as 1000 ms without a carry, so the second stays 15.
    EXPECT_EQ(t.millisecond, 1000);
    // The destination keeps its precision of 20; the comparison below is by value, so 12.3400
    // equals 12.34.
    EXPECT_EQ(wide.type[1], 20);
    const ZvBCDII price = Decimal(10, 2, "12.34");
    EXPECT_EQ(ZvBCDIICmp(&wide, &price), 0);
    // A destination without a type takes the format's.
    ASSERT_EQ(p->Reset(), 0u);
    // Two type bytes, both zero, and 32 digit bytes. The parser fills in the type itself, scale in
    // byte 0 and precision in byte 1.
    unsigned char untyped[34] = {};
    ASSERT_EQ(ZvSysParse(p.get(), "td10.2", &t, untyped), 0u);
    EXPECT_EQ(untyped[1], 10);
    EXPECT_EQ(untyped[0], 2);
    EXPECT_EQ(ZvBCDIICmp(reinterpret_cast<ZvBCDII*>(untyped), &price), 0);
}

TEST(Zu, RandomValuesOfEveryLetterComeBackEqual) {
    // A fixed seed repeats the same values in each run, so a failing round can be reproduced.
    std::mt19937_64 rng(20240301);
    // draw(n) gives 0 to n - 1; draw(0) gives the full 64 bits instead of dividing by zero.
    auto draw = [&](uint64_t n) { return n ? rng() % n : rng(); };
    for (int round = 0; round < 300; ++round) {
        const char a = static_cast<char>(draw(256));
        const int8_t i1 = static_cast<int8_t>(draw(256));
        const uint16_t u2 = static_cast<uint16_t>(draw(65536));
        const int32_t i4 = static_cast<int32_t>(draw(0));
        // Always finite, so comparing with EXPECT_EQ is valid; a NaN would differ from itself.
        const double f = std::ldexp(static_cast<double>(draw(1ull << 53)), -20) - 1e6;
        std::string text(draw(40), 'x');
        // Characters start at 1, because a zero would end the text early. The raw bytes further
        // down may hold zeros, as their size is passed separately.
        for (char& ch : text) ch = static_cast<char>(1 + draw(255));
        std::u16string wide(draw(20), u'x');
        for (char16_t& ch : wide) ch = static_cast<char16_t>(1 + draw(65535));
        std::string bytes(draw(50), '\0');
        for (char& ch : bytes) ch = static_cast<char>(draw(256));
        // The total is 4 to 33 bytes, so the stored length is 0 to 29 and counts the data without
        // its own four bytes.
        std::vector<unsigned char> block(4 + draw(30));
        const uint32_t block_length = static_cast<uint32_t>(block.size() - 4);
        std::memcpy(block.data(), &block_length, 4);
        for (size_t k = 4; k < block.size(); ++k) block[k] = static_cast<unsigned char>(draw(256));
        // Days stop at 28 to be valid in any month, and milliseconds are multiples of 10 because
        // the format keeps hundredths.
        ZvTIME t{static_cast<uint16_t>(1900 + draw(8000)),
                 static_cast<uint8_t>(1 + draw(12)),
                 static_cast<uint8_t>(1 + draw(28)),
                 static_cast<uint8_t>(draw(24)),
                 static_cast<uint8_t>(draw(60)),
                 static_cast<uint8_t>(draw(60)),
                 0,
                 static_cast<uint16_t>(10 * draw(100))};
        // A decimal of random type, composed through a format wide enough
        // for its digits, and read back into the format's type.
        const int precision = 1 + static_cast<int>(draw(38));
        const int scale = static_cast<int>(draw(precision + 1));
        // The second remainder limits the number to the decimal's precision: with precision 3,
        // units is 0 to 999. From 18 digits on, the bound is 10^18, which fits int64_t.
        const int64_t units = static_cast<int64_t>(draw(0) % 1000000000000000000ull) %
                              static_cast<int64_t>(std::pow(10.0, std::min(precision, 18)));
        ZvBCDII value;
        ZvBCDIIInit(&value, ZV_BCD_TYPE(precision, scale));
        ZvBCDIIGetFromInt64(&value, draw(2) ? units : -units, scale);
        // The signed form biases its first digit: one digit to spare.
        const int P = std::min(63, precision + 1 + static_cast<int>(draw(3)));
        // Bit 0x80 of the first data byte marks a negative value, which d refuses, so s is forced
        // then; otherwise either letter may carry it.
        const std::string dformat = (value.data[0] & 0x80 ? "s" : (draw(2) ? "s" : "d")) +
                                    std::to_string(P) + "." + std::to_string(scale);
        // The maxima are there for the parser, which refuses c, w, b and z without one; the drawn
        // lengths stay below them.
        const std::string format = "ai1u2i4fc64w32b64z64" + dformat + "t";

        ComposerPtr c = Composer();
        // b takes two arguments, and the size must be a true uint64_t because a variadic call does
        // not convert it.
        ASSERT_EQ(
            ZvSysCompose(c.get(), format.c_str(), a, i1, u2, i4, f, text.c_str(), wide.c_str(),
                         bytes.data(), uint64_t{bytes.size()}, block.data(), &value, &t),
            0u)
            << format;
        const std::string composed = Composed(c.get());

        char a2 = 0;
        int8_t i1b = 0;
        uint16_t u2b = 0;
        int32_t i4b = 0;
        double f2 = 0;
        // The destinations are sized for the maxima: 64 characters plus a terminator, 33 units for
        // w32, 64 raw bytes, and 68 for a block of 4 + 64.
        char text2[65] = {};
        char16_t wide2[33] = {};
        unsigned char bytes2[64];
        uint64_t bytes2_size = 0;
        unsigned char block2[68];
        ZvBCDII value2;
        ZvBCDIIInit(&value2, ZV_BCD_TYPE(P, scale));
        ZvTIME t2{};
        ParserPtr p = Parser(composed);
        ASSERT_EQ(ZvSysParse(p.get(), format.c_str(), &a2, &i1b, &u2b, &i4b, &f2, text2, wide2,
                             bytes2, &bytes2_size, block2, &value2, &t2),
                  0u)
            << format;
        EXPECT_EQ(IndexOf(p.get()), composed.size());
        EXPECT_EQ(a2, a);
        EXPECT_EQ(i1b, i1);
        EXPECT_EQ(u2b, u2);
        EXPECT_EQ(i4b, i4);
        EXPECT_EQ(f2, f);
        EXPECT_EQ(text2, text);
        EXPECT_EQ(std::u16string(wide2), wide);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes2), bytes2_size), bytes);
        EXPECT_EQ(0, std::memcmp(block2, block.data(), block.size()));
        EXPECT_EQ(ZvBCDIICmp(&value2, &value), 0) << format;
        // Compares the raw structure, so the member left at 0 in t must come back as 0 as well.
        EXPECT_EQ(std::memcmp(&t2, &t, sizeof t), 0);
    }
}

TEST(Zu, RecordOfEveryLetterGoesThroughTheRecordCalls) {
    auto table = Table("zu", {"flag,a", "tiny,i1", "small,u2", "num,i4", "rate,f", "name,c10",
                              "wide,w5", "raw,b4", "blob,z8", "price,d10.2", "ratio,s6.3", "at,t"});
    RecordPtr source = Record(table.get());
    const char flag = 'Y';
    const int8_t tiny = -5;
    const uint16_t small = 60000;
    const int32_t num = -123456;
    const double rate = 2.5;
    const char16_t wide[] = u"h\u00e9";
    const unsigned char block[] = {3, 0, 0, 0, 'x', 'y', 'z'};
    const ZvBCDII price = Decimal(10, 2, "12.34");
    const ZvBCDII ratio = Decimal(6, 3, "-7.5");
    const ZvTIME at{2024, 2, 29, 23, 59, 58, 0, 990};
    ASSERT_EQ(ZvRecordSetFieldByIndex(source.get(), 0, &flag, 1), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(source.get(), 1, &tiny, 1), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(source.get(), 2, &small, 2), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(source.get(), 3, &num, 4), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(source.get(), 4, &rate, 8), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(source.get(), 5, "hello", 6), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(source.get(), 6, wide, sizeof wide), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(source.get(), 7, "\x01\x02", 2), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(source.get(), 8, block, sizeof block), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(source.get(), 9, &price, 7), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(source.get(), 10, &ratio, 6), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(source.get(), 11, &at, sizeof at), 0u);

    ComposerPtr c = Composer();
    // The record's own scheme supplies the types here, so composing and parsing agree as long as
    // both records use the same table.
    ASSERT_EQ(ZvSysComposeFromRecord(c.get(), source.get()), 0u);
    const std::string composed = Composed(c.get());
    ParserPtr p = Parser(composed);
    RecordPtr copy = Record(table.get());
    ASSERT_EQ(ZvSysParseToRecord(p.get(), copy.get()), 0u);
    EXPECT_EQ(IndexOf(p.get()), composed.size());

    // Twelve is the number of fields in the table above and must follow it when fields are added.
    for (uint32_t field = 0; field < 12; ++field) {
        // Texts and blocks compare up to the field's size: what follows
        // their end is zeros in both.
        unsigned char a[64] = {}, b[64] = {};
        // Set anew for each field, because the sizes are passed by pointer and may come back
        // changed.
        uint64_t sa = sizeof a, sb = sizeof b;
        ASSERT_EQ(ZvRecordGetFieldByIndex(source.get(), field, a, &sa), 0u);
        ASSERT_EQ(ZvRecordGetFieldByIndex(copy.get(), field, b, &sb), 0u);
        EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << "field " << field;
    }
}

}  // namespace
