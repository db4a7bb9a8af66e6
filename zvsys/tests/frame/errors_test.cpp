/*
 * Checks the error texts and the error constants against a hand-written list of categories and
 * against rows generated from errcodes.def. A code keeps its category above the low 12 bits and
 * its index within the category in those 12 bits. The category list is walked to probe names and
 * fallbacks, the generated rows tie each constant to its number and text, and the last test reads
 * the same texts through a std::error_category.
 */
#include "zvsys/errors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every category with its number of names: the table must hold exactly these.
struct CategoryRow {
    const char* name;
    ZvErrCode first;
    unsigned count;
};
constexpr CategoryRow kCategories[] = {
    {"COMMON", 0x0000, 34},  {"MSG", 0x1000, 4},      {"CONN", 0x2000, 29},
    {"ROUTE", 0x3000, 6},    {"INI", 0x4000, 6},      {"LOG", 0x5000, 4},
    {"MQ", 0x6000, 30},      {"MQCRYPT", 0x7000, 13}, {"DB", 0x8000, 54},
    {"SERV", 0x9000, 3},     {"REPL", 0xA000, 18},    {"CRYPT", 0xB000, 10},
    {"ASNS", 0xC000, 13},    {"VM", 0xD000, 16},      {"MQASNS", 0xE000, 13},
    {"ACL", 0xF000, 10},     {"MQSTAT", 0x10000, 7},  {"BL", 0x11000, 7},
    {"ZvSVC", 0x12000, 2},   {"PARSE", 0x13000, 1},   {"TEST", 0x14000, 2},
    {"ISAMSM", 0x15000, 16}, {"LRPCQ", 0x16000, 11},
};

TEST(ErrorTable, EveryCategoryHasItsNamesAndDefault) {
    unsigned total = 0;
    for (const auto& c : kCategories) {
        const std::string prefix = std::string(c.name) + ":";
        for (unsigned i = 0; i < c.count; ++i) {
            const std::string text = ZvErrGetDescrStr(c.first + i);
            if (c.first + i == 0 || c.first + i == 0x15) continue;  // the two bare names
            EXPECT_EQ(text.rfind(prefix, 0), 0u) << std::hex << c.first + i << " " << text;
            EXPECT_GT(text.size(), prefix.size());
        }
        // An index without a name falls back to the category in angle brackets. Both ends of the
        // unused range are probed: INI has 6 names, so 0x4006 is the first free code and 0x4FFF
        // the last of the category.
        const std::string fallback = std::string("<") + c.name + ">";
        EXPECT_EQ(ZvErrGetDescrStr(c.first + c.count), fallback);
        EXPECT_EQ(ZvErrGetDescrStr(c.first + 0xFFF), fallback);
        total += c.count;
    }
    EXPECT_EQ(total, 309u);
}

// Each constant carries the value of the name it is spelt after, so a code
// cited as zverr::MQ_TIMEOUT prints as "MQ:TIMEOUT".
struct ConstantRow {
    ZvErrCode value;
    ZvErrCode expected;
    const char* spelt;  // "CATEGORY:IDENT" from the constant's own name
    const char* text;
};
// The definitions are expanded into rows, with category lines expanding to nothing. The expected
// value is worked out from the category number and index, apart from the constant: category 4 and
// index 5 give 0x4005.
constexpr ConstantRow kConstants[] = {
#define ZV_ERR_CATEGORY(cat, num, name)
#define ZV_ERR(cat, idx, ident, text) \
    {zverr::cat##_##ident, (ZvErrCode{zverr::CATEGORY_##cat} << 12) + (idx), #cat ":" #ident, text},
#include "zvsys/errcodes.def"
};

TEST(ErrorTable, ConstantsMatchTheirNames) {
    EXPECT_EQ(std::size(kConstants), 309u);
    for (const auto& row : kConstants) {
        EXPECT_EQ(row.value, row.expected) << row.spelt;
        EXPECT_STREQ(ZvErrGetDescrStr(row.value), row.text);
        // A text may hold spaces where an identifier cannot, so "COMMON:NO MEMORY" is compared as
        // "COMMON:NO_MEMORY". The two bare names have no category prefix and are left out.
        std::string shown = row.text;
        for (char& ch : shown) ch = ch == ' ' ? '_' : ch;
        if (row.value != zverr::COMMON_OK && row.value != zverr::COMMON_NOT_OK) {
            EXPECT_EQ(shown, row.spelt);
        }
    }
}

TEST(ErrorTable, NamedCases) {
    struct {
        ZvErrCode code;
        const char* name;
    } cases[] = {
        {0x0, "OK!"},
        {0x15, "NOT_OK!"},
        {0x1, "COMMON:NO MEMORY"},
        {0x4005, "INI:INVALID_INI_HANDLE"},
        {0x4006, "<INI>"},
        {0x1FFF, "<MSG>"},
        {0x16FFF, "<LRPCQ>"},
        {0x17000, "No description"},
        {0xFFFFFFFF, "No description"},
        {0x8028, "DB:WRONG_ZvTIME_DATA_FORMAT"},
        {0x12001, "ZvSVC:LOGIN_TIMEOUT"},
        {0xA002, "REPL:OBJECT_CHANGED__"},
        {0x6010, "MQ:WINSOCK_INIT"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(ZvErrGetDescrStr(c.code), c.name) << std::hex << c.code;
}

TEST(ErrorTable, StandardErrorCategory) {
    const auto& cat = zverr::category();
    // Error codes compare their categories by address, so repeated calls must give the same
    // object.
    EXPECT_EQ(&cat, &zverr::category());
    EXPECT_STREQ(cat.name(), "zverr_category");
    EXPECT_EQ(cat.message(0x6004), "MQ:TIMEOUT");
    std::error_code ec(static_cast<int>(zverr::INI_FILE_NOT_FOUND), cat);
    EXPECT_EQ(ec.message(), "INI:FILE_NOT_FOUND");
    EXPECT_EQ(ec.default_error_condition(), std::error_condition(0x4004, cat));
    // The same number in another category is a different error.
    EXPECT_NE(ec, std::error_code(0x4004, std::generic_category()));
}

}  // namespace
