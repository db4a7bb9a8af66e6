// The structure composer and parser: members filled and read token by
// token, the size rules, positions, and blocks that must not overrun.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "record_test_util.h"
#include "zvsys/record_compose.h"

namespace {

using zvtest::Bytes;
using zvtest::Record;
using zvtest::RecordPtr;
using zvtest::Table;

// Checks that a composer writes, and a parser reads, the bytes of a C structure laid out by a
// table scheme, driven by format strings whose tokens are matched to the fields in order. A test
// makes a table scheme, builds the object through StructComposer or StructParser, and follows its
// byte offset with Position. A parser must be given a structure by ZvSysInitParser before it can
// read. Calls continue where the last one stopped, until a reset goes back to the first field.
struct ObjectFree {
    void operator()(IZvSysComposer* c) const { ZvSysFreeComposer(c); }
    void operator()(IZvSysParser* p) const { ZvSysFreeParser(p); }
};
using ComposerPtr = std::unique_ptr<IZvSysComposer, ObjectFree>;
using ParserPtr = std::unique_ptr<IZvSysParser, ObjectFree>;

// The check is EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value. Callers hold the table scheme in an earlier local, so it is destroyed after the composer.
ComposerPtr StructComposer(NS_ZvSysScheme::ZvDBTableScheme* table) {
    IZvSysComposer* c = nullptr;
    EXPECT_EQ(ZvSysCreateStructComposer(&c, table), 0u);
    return ComposerPtr(c);
}

ParserPtr StructParser(NS_ZvSysScheme::ZvDBTableScheme* table) {
    IZvSysParser* p = nullptr;
    EXPECT_EQ(ZvSysCreateStructParser(&p, table), 0u);
    return ParserPtr(p);
}

// Takes IRc, so a composer or a parser can be passed. The result is a byte offset, not a field
// number: for (i4, c3, t) it is 4 after the first field and 20 after the last.
uint64_t Position(IRc* object) {
    uint64_t position = 0;
    EXPECT_EQ(ZvSysGetIndex(object, &position), 0u);
    return position;
}

// The structure of the scheme (i4, c3, t) as a program declares it.
struct Row {
    int32_t id;
    char code[4];
    ZvTIME at;
};
// The tests copy whole rows, so the build must stop if the layout differs: 4 bytes for id, 4 for
// code with its terminator and 12 for at make 20.
static_assert(sizeof(Row) == 20 && offsetof(Row, code) == 4 && offsetof(Row, at) == 8);

const ZvTIME kAt{2024, 5, 1, 12, 34, 56, 0, 789};

TEST(StructComposer, FillsTheMembersOfAPlainStructure) {
    auto table = Table("t", {"id,i4", "code,c3", "at,t"});
    ComposerPtr composer = StructComposer(table.get());
    IZvSysComposer* c = composer.get();
    EXPECT_EQ(Position(c), 0u);
    ASSERT_EQ(ZvSysCompose(c, "i4", 7), 0u);
    EXPECT_EQ(Position(c), 4u);
    ASSERT_EQ(ZvSysCompose(c, "c3t", "ab", &kAt), 0u);
    EXPECT_EQ(Position(c), 20u);

    void* data = nullptr;
    ASSERT_EQ(ZvSysComposeGetBuffer(c, &data), 0u);
    Row row;
    std::memcpy(&row, data, sizeof row);
    EXPECT_EQ(row.id, 7);
    EXPECT_STREQ(row.code, "ab");
    EXPECT_EQ(std::memcmp(&row.at, &kAt, sizeof kAt), 0);

    // One token more than the structure has fields.
    ASSERT_EQ(ZvSysResetComposer(c), 0u);
    // The first three tokens are written before the fourth is refused, and a failed call is not
    // undone: the row then holds 8 and "xy". The data pointer fetched before the reset is read
    // again here.
    EXPECT_EQ(ZvSysCompose(c, "i4c3ti4", 8, "xy", &kAt, 9), zverr::COMMON_WRONG_ARGUMENTS);
    std::memcpy(&row, data, sizeof row);
    EXPECT_EQ(row.id, 8);
    EXPECT_STREQ(row.code, "xy");
    EXPECT_EQ(c->SetOption(1), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(StructComposer, SizesAndLettersMustMatchTheField) {
    auto table = Table("t", {"name,c10", "qty,i4", "price,d10.2", "raw,b4"});
    ComposerPtr composer = StructComposer(table.get());
    IZvSysComposer* c = composer.get();
    const unsigned char price[7] = {0x02, 0x0A, 0, 0, 0, 0x0C, 0x22};
    struct Case {
        const char* format;
        ZvErrCode want;
        uint64_t position;  // where the current field stays
    } const refused[] = {
        {"c5", zverr::COMMON_WRONG_ARGUMENTS, 0},
        {"i4", zverr::COMMON_WRONG_ARGUMENTS, 0},
        {"c10i2", zverr::COMMON_WRONG_ARGUMENTS, 12},
        {"c10i4d10.3", zverr::COMMON_WRONG_ARGUMENTS, 16},
        {"c10i4d10.2b8", zverr::COMMON_WRONG_ARGUMENTS, 23},
    };
    // name takes 10 characters and a terminator, 11 bytes, and qty is aligned to 4, so a refusal
    // at qty leaves the position at 12. price then starts at 16 and takes 7 bytes, which puts raw
    // at 23.
    for (const Case& k : refused) {
        ASSERT_EQ(ZvSysResetComposer(c), 0u);
        // The arguments cover the longest format, and shorter ones leave the rest unused. A b
        // token takes a pointer and a count; the count is spelled uint64_t because a bare 2 would
        // be an int.
        EXPECT_EQ(ZvSysCompose(c, k.format, "ok", 1, price, "ab", uint64_t{2}), k.want) << k.format;
        EXPECT_EQ(Position(c), k.position) << k.format;
    }
    ASSERT_EQ(ZvSysResetComposer(c), 0u);
    // When composing, c and b may leave out their size; the field's own size then sets the limit.
    EXPECT_EQ(ZvSysCompose(c, "ci4d10.2b", "no size", 1, price, "ab", uint64_t{2}), 0u);
    ASSERT_EQ(ZvSysResetComposer(c), 0u);
    // A text too long for its member is refused by the record.
    EXPECT_EQ(ZvSysCompose(c, "c", "eleven char"), zverr::COMMON_BUFFER_TOO_LARGE);
    EXPECT_EQ(Position(c), 0u);
    EXPECT_EQ(ZvSysCompose(c, "c", nullptr), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(StructComposer, ComposeAtIndexRewritesOneMemberAndKeepsThePosition) {
    auto table = Table("t", {"id,i4", "code,c3", "at,t"});
    ComposerPtr composer = StructComposer(table.get());
    IZvSysComposer* c = composer.get();
    ASSERT_EQ(ZvSysCompose(c, "i4c3t", 1, "ab", &kAt), 0u);
    // The index is a byte offset, and code starts at 4. This write ends at 8, short of the 20
    // already reached, so the position stays.
    ASSERT_EQ(ZvSysComposeAtIndex(c, 4, "c3", "zz"), 0u);
    EXPECT_EQ(Position(c), 20u);
    void* data = nullptr;
    ASSERT_EQ(ZvSysComposeGetBuffer(c, &data), 0u);
    EXPECT_STREQ(static_cast<char*>(data) + 4, "zz");
    // Offset 5 lies inside code; an index has to be the start of a member.
    EXPECT_EQ(ZvSysComposeAtIndex(c, 5, "c3", "no"), zverr::COMMON_WRONG_ARGUMENTS);

    // From an earlier position it moves on as far as it composes.
    ASSERT_EQ(ZvSysResetComposer(c), 0u);
    ASSERT_EQ(ZvSysCompose(c, "i4", 2), 0u);
    // Here the position is 4 and the write runs on to 20, so the position follows it.
    ASSERT_EQ(ZvSysComposeAtIndex(c, 4, "c3t", "yy", &kAt), 0u);
    EXPECT_EQ(Position(c), 20u);
}

TEST(StructComposer, BlocksAndCountedBlocksStandForEachOther) {
    auto table = Table("t", {"blob,z16", "raw,b8"});
    ComposerPtr composer = StructComposer(table.get());
    IZvSysComposer* c = composer.get();
    const unsigned char block[] = {3, 0, 0, 0, 'x', 'y', 'z'};
    // A b token on the z field stores the count as a four-byte length word before the bytes. A z
    // token on the b field drops the block's length word and fills the rest with zeros. blob spans
    // 4 + 16 bytes, so raw starts at 20.
    ASSERT_EQ(ZvSysCompose(c, "bz", "abcde", uint64_t{5}, block), 0u);
    void* data = nullptr;
    ASSERT_EQ(ZvSysComposeGetBuffer(c, &data), 0u);
    EXPECT_EQ(Bytes(data, 9), std::string("\x05\0\0\0abcde", 9));
    EXPECT_EQ(Bytes(static_cast<char*>(data) + 20, 8), std::string("xyz\0\0\0\0\0", 8));

    ASSERT_EQ(ZvSysResetComposer(c), 0u);
    EXPECT_EQ(ZvSysCompose(c, "b", "too long for sixteen", uint64_t{20}),
              zverr::COMMON_BUFFER_TOO_LARGE);
    EXPECT_EQ(ZvSysCompose(c, "z", nullptr), zverr::COMMON_WRONG_ARGUMENTS);

    IZvSysParser* raw = nullptr;
    ASSERT_EQ(ZvSysCreateStructParser(&raw, table.get()), 0u);
    ParserPtr parser(raw);
    unsigned char row[28];
    // The reset moved the position back without clearing the buffer, so the row still holds
    // "abcde" and "xyz".
    std::memcpy(row, data, sizeof row);
    ASSERT_EQ(ZvSysInitParser(raw, row, sizeof row), 0u);
    unsigned char bytes[16] = {};
    uint64_t count = 0;
    unsigned char area[12] = {};
    // b16 returns blob's bytes and count apart, while z8 puts a length word before raw's bytes. A
    // b field stores no count, so that word is 8, the field's size, and not the 3 composed
    // earlier; area needs 4 + 8 bytes.
    ASSERT_EQ(ZvSysParse(raw, "b16z8", bytes, &count, area), 0u);
    EXPECT_EQ(Bytes(bytes, count), "abcde");
    EXPECT_EQ(Bytes(area, 12), std::string("\x08\0\0\0xyz\0\0\0\0\0", 12));
}

TEST(StructParser, ReadsTheMembersBack) {
    auto table = Table("t", {"id,i4", "code,c3", "at,t"});
    ParserPtr parser = StructParser(table.get());
    IZvSysParser* p = parser.get();
    Row row{42, "xyz", kAt};
    ASSERT_EQ(ZvSysInitParser(p, &row, sizeof row), 0u);
    int32_t id = 0;
    char code[4] = {};
    ZvTIME at{};
    ASSERT_EQ(ZvSysParse(p, "i4", &id), 0u);
    EXPECT_EQ(Position(p), 4u);
    EXPECT_EQ(ZvSysParse(p, "c", code), zverr::COMMON_WRONG_ARGUMENTS);  // needs c3 exactly
    // The refused token left the position at 4, so code is still the next field.
    ASSERT_EQ(ZvSysParse(p, "c3t", code, &at), 0u);
    EXPECT_EQ(Position(p), 20u);
    EXPECT_EQ(id, 42);
    EXPECT_STREQ(code, "xyz");
    EXPECT_EQ(std::memcmp(&at, &kAt, sizeof at), 0);
    EXPECT_EQ(ZvSysParse(p, "i4", &id), zverr::COMMON_WRONG_ARGUMENTS);
    ASSERT_EQ(p->Reset(), 0u);
    EXPECT_EQ(Position(p), 0u);
    EXPECT_EQ(p->SetOption(0), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(StructParser, InitNeedsAStructureOfTheSchemeSize) {
    auto table = Table("t", {"id,i4", "code,c3", "at,t"});
    ParserPtr parser = StructParser(table.get());
    IZvSysParser* p = parser.get();
    Row row{};
    EXPECT_EQ(p->Reset(), zverr::COMMON_OBJECT_NOT_INITED);
    // The size is one byte short, 19 for 20. The failed call leaves the parser uninitialised, so
    // the reset and the parse below are refused as well.
    EXPECT_EQ(ZvSysInitParser(p, &row, sizeof row - 1), zverr::COMMON_BUFFER_SIZES_MISMATCH);
    EXPECT_EQ(p->Reset(), zverr::COMMON_OBJECT_NOT_INITED);
    int32_t id = 0;
    EXPECT_EQ(ZvSysParse(p, "i4", &id), zverr::COMMON_OBJECT_NOT_INITED);
    EXPECT_EQ(ZvSysInitParser(p, nullptr, sizeof row), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSysInitParser(p, &row, 0), zverr::COMMON_WRONG_ARGUMENTS);

    auto empty = Table("e", {});
    IZvSysParser* none = nullptr;
    EXPECT_EQ(ZvSysCreateStructParser(&none, empty.get()), zverr::DB_EMPTY_SCHEME);
    IZvSysComposer* nothing = nullptr;
    EXPECT_EQ(ZvSysCreateStructComposer(&nothing, empty.get()), zverr::DB_EMPTY_SCHEME);
    EXPECT_EQ(ZvSysCreateStructComposer(&nothing, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(nothing, nullptr);
}

TEST(StructParser, CountedBlocksNeverOverrunTheCallersBuffer) {
    // z5 takes 12 bytes: a length word, five bytes and padding.
    auto table = Table("t", {"blob,z5"});
    ParserPtr parser = StructParser(table.get());
    IZvSysParser* p = parser.get();
    unsigned char row[12] = {4, 0, 0, 0, 'a', 'b', 'c', 'd', 0, 0, 0, 0};
    ASSERT_EQ(ZvSysInitParser(p, row, sizeof row), 0u);
    // Nine bytes take the length word and five data bytes; the other three are guards. If the
    // member's padding up to 12 were copied too, area[9] would change.
    unsigned char area[9 + 3];
    std::memset(area, 0xEE, sizeof area);
    ASSERT_EQ(ZvSysParse(p, "z5", area), 0u);
    EXPECT_EQ(Bytes(area, 8), std::string("\x04\0\0\0abcd", 8));
    EXPECT_EQ(area[9], 0xEE);

    // A length word past the field's five bytes is refused.
    row[0] = 200;
    ASSERT_EQ(ZvSysInitParser(p, row, sizeof row), 0u);
    unsigned char bytes[5 + 3];
    std::memset(bytes, 0xEE, sizeof bytes);
    uint64_t count = 0;
    EXPECT_EQ(ZvSysParse(p, "b5", bytes, &count), zverr::COMMON_BUFFER_TOO_SMALL);
    // The count found is reported even though the copy is refused. The position stays on blob, so
    // the z5 call below meets the same length word.
    EXPECT_EQ(count, 200u);
    EXPECT_EQ(bytes[5], 0xEE);
    std::memset(area, 0xEE, sizeof area);
    EXPECT_EQ(ZvSysParse(p, "z5", area), zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(area[9], 0xEE);
}

TEST(StructComposer, ARecordComposesIntoItsStructureImage) {
    auto table = Table("t", {"flag,a", "small,i2", "big,u8", "rate,f", "name,c10", "wide,w5",
                             "raw,b4", "blob,z8", "price,d10.2", "at,t"});
    RecordPtr record = Record(table.get());
    const char flag = 'Y';
    const int16_t small = -300;
    const uint64_t big = 0xFEDCBA9876543210u;
    const double rate = 2.5;
    const char16_t wide[] = u"héé";
    const unsigned char block[] = {3, 0, 0, 0, 'x', 'y', 'z'};
    const unsigned char price[7] = {0x02, 0x0A, 0, 0, 0, 0x0C, 0x22};
    ASSERT_EQ(ZvRecordSetFieldByIndex(record.get(), 0, &flag, 1), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(record.get(), 1, &small, 2), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(record.get(), 2, &big, 8), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(record.get(), 3, &rate, 8), 0u);
    // Text sizes include the terminator: 6 for "hello", and 8 for the three char16_t units of wide
    // and its terminator.
    ASSERT_EQ(ZvRecordSetFieldByIndex(record.get(), 4, "hello", 6), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(record.get(), 5, wide, sizeof wide), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(record.get(), 6, "\x01\x02", 2), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(record.get(), 7, block, sizeof block), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(record.get(), 8, price, sizeof price), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(record.get(), 9, &kAt, sizeof kAt), 0u);

    uint64_t size = 0;
    ASSERT_EQ(ZvRecordGetStructSize(table.get(), &size), 0u);
    std::string image(size, '\0');
    ASSERT_EQ(ZvRecordCopyToStruct(record.get(), image.data(), &size), 0u);

    ComposerPtr composer = StructComposer(table.get());
    ASSERT_EQ(ZvSysComposeFromRecord(composer.get(), record.get()), 0u);
    void* data = nullptr;
    ASSERT_EQ(ZvSysComposeGetBuffer(composer.get(), &data), 0u);
    // The comparison takes in the padding between members, so both routes must fill the gaps
    // alike.
    EXPECT_EQ(Bytes(data, size), image);
    EXPECT_EQ(Position(composer.get()), size);

    // And back: a record parsed from the structure has the same image.
    ParserPtr parser = StructParser(table.get());
    ASSERT_EQ(ZvSysInitParser(parser.get(), image.data(), image.size()), 0u);
    RecordPtr copy = Record(table.get());
    ASSERT_EQ(ZvSysParseToRecord(parser.get(), copy.get()), 0u);
    std::string again(size, '\0');
    ASSERT_EQ(ZvRecordCopyToStruct(copy.get(), again.data(), &size), 0u);
    EXPECT_EQ(again, image);
}

}  // namespace
