// Records with the binary composer and parser, and copies between records.
#include "zvsys/record_compose.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zvtest/log_capture.h"
#include "record_test_util.h"
#include "zvsys/compose.h"

namespace {

using zvtest::Bytes;
using zvtest::Record;
using zvtest::RecordPtr;
using zvtest::Table;

// Deleter for both handles: the pointer's type picks the overload, and each goes back through the
// library's own free function instead of delete. A unique_ptr does not call it for a null pointer.
struct ComposerFree {
    void operator()(IZvSysComposer* c) const { ZvSysFreeComposer(c); }
    void operator()(IZvSysParser* p) const { ZvSysFreeParser(p); }
};
using ComposerPtr = std::unique_ptr<IZvSysComposer, ComposerFree>;
using ParserPtr = std::unique_ptr<IZvSysParser, ComposerFree>;

// Makes a composer that the caller owns. EXPECT is used because ASSERT returns without a value and
// so compiles only in void functions; if the creation fails without setting c, the result is a
// null pointer.
ComposerPtr Composer() {
    IZvSysComposer* c = nullptr;
    EXPECT_EQ(ZvSysCreateBinaryComposer(&c), 0u);
    return ComposerPtr(c);
}

// Copies the bytes composed so far, so that the string stays valid when the composer goes on or is
// freed.
std::string Composed(IZvSysComposer* composer) {
    void* data = nullptr;
    uint64_t size = 0;
    EXPECT_EQ(ZvSysComposeGetBuffer(composer, &data), 0u);
    EXPECT_EQ(ZvSysComposeGetSize(composer, &size), 0u);
    // With nothing composed the data pointer is not touched, and the result is an empty string.
    return size ? Bytes(data, size) : std::string();
}

// The bytes of a field as the record reads them, "null" for a null field.
std::string FieldOf(ZvDBRecord* record, uint32_t field) {
    // Large enough for the largest field read through this helper, the 40 bytes of b40 in the
    // wider scheme.
    unsigned char buffer[64];
    uint64_t size = sizeof buffer;
    int is_null = 0;
    const ZvErrCode rc = ZvRecordGetFieldByIndexEx(record, field, buffer, &size, &is_null);
    // The code becomes part of the text, so that a failed comparison shows it and a test can
    // expect a certain error, as the one for a broken parse does.
    if (rc != 0) return "error " + std::to_string(rc);
    return is_null ? "null" : Bytes(buffer, size);
}

// A decimal of type (10, 2) holding 12.34, and one of (6, 3) holding 7.5.
const std::string kPrice("\x02\x0A\x00\x00\x00\x0C\x22", 7);
// The lengths are spelled out because the values contain zero bytes, at which a string made from
// the bare literal would end. As in d10.2 and s6.3, the first byte is the number of decimals and
// the second the number of digits.
const std::string kRate("\x03\x06\x00\x07\x32\x00", 6);

// One value of every letter into a record of the scheme
// (a, i2, u8, f, c10, w5, b4, z8, d10.2, s6.3, t).
void FillEveryLetter(ZvDBRecord* r) {
    const char flag = 'Y';
    const int16_t small = -300;
    const uint64_t big = 0xFEDCBA9876543210u;
    const double rate = 2.5;
    const char16_t wide[] = u"héé";
    // A z value starts with a length word of four bytes, here 3, followed by that many bytes: 7 in
    // all, in a field with room for 12.
    const unsigned char block[] = {3, 0, 0, 0, 'x', 'y', 'z'};
    const ZvTIME at{2024, 2, 29, 23, 59, 58, 0, 999};
    // The sizes of both texts include their terminators, 6 bytes for "hello" and 8 for the wide
    // one. A failing ASSERT leaves this helper only, and the calling test goes on.
    ASSERT_EQ(ZvRecordSetFieldByIndex(r, 0, &flag, 1), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(r, 1, &small, 2), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(r, 2, &big, 8), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(r, 3, &rate, 8), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(r, 4, "hello", 6), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(r, 5, wide, sizeof wide), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(r, 6, "\x01\x02", 2), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(r, 7, block, sizeof block), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(r, 8, kPrice.data(), kPrice.size()), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(r, 9, kRate.data(), kRate.size()), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(r, 10, &at, sizeof at), 0u);
}

// The order matters: FillEveryLetter stores by index, the expected bytes of the null test follow
// the same order, and the round trip treats fields 5 and 7 apart.
const std::initializer_list<const char*> kEveryLetter = {
    "flag,a", "small,i2", "big,u8",      "rate,f",     "name,c10", "wide,w5",
    "raw,b4", "blob,z8",  "price,d10.2", "ratio,s6.3", "at,t"};

// Composes the same field twice, first with a value and then as null, into one composer, so that
// the two results stand one behind the other.
TEST(RecordCompose, OneFieldAndItsNullState) {
    auto table = Table("t", {"qty,i4"});
    RecordPtr record = Record(table.get());
    const int32_t qty = 7;
    ASSERT_EQ(ZvRecordSetFieldByIndex(record.get(), 0, &qty, 4), 0u);
    ComposerPtr composer = Composer();
    // Neither 0 nor 1, so that the first call is seen to write the state.
    int is_null = 5;
    ASSERT_EQ(ZvSysComposeFieldEx(composer.get(), record.get(), 0, &is_null), 0u);
    EXPECT_EQ(is_null, 0);
    ASSERT_EQ(ZvRecordSetFieldNullByIndex(record.get(), 0), 0u);
    ASSERT_EQ(ZvSysComposeFieldEx(composer.get(), record.get(), 0, &is_null), 0u);
    EXPECT_EQ(is_null, 1);
    // The value 7 and then four zero bytes for the null. The bytes alone cannot tell a null from a
    // stored 0; is_null is the caller's one way to learn it.
    EXPECT_EQ(Composed(composer.get()), std::string("\x07\0\0\0\0\0\0\0", 8));

    // The table has one field, so index 1 is just past the end. The largest index is refused too,
    // but with another code, so callers should not test for DB_NO_SUCH_FIELD alone.
    EXPECT_EQ(ZvSysComposeFieldEx(composer.get(), record.get(), 1, &is_null),
              zverr::DB_NO_SUCH_FIELD);
    EXPECT_EQ(ZvSysComposeFieldEx(composer.get(), record.get(), 0xFFFFFFFFu, &is_null),
              zverr::COMMON_BUFFER_TOO_LARGE);
    EXPECT_EQ(ZvSysComposeFieldEx(composer.get(), record.get(), 0, nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSysComposeField(nullptr, record.get(), 0), zverr::COMMON_WRONG_ARGUMENTS);
}

// Unset is not the same as null: a null field has a value to compose, an unset one stops the whole
// call.
TEST(RecordCompose, AWholeRecordStopsAtAnUnsetField) {
    auto table = Table("t", {"qty,i4", "name,c10", "flag,a"});
    RecordPtr record = Record(table.get());
    const int32_t qty = 1;
    ASSERT_EQ(ZvRecordSetFieldByIndex(record.get(), 0, &qty, 4), 0u);
    ComposerPtr composer = Composer();
    EXPECT_EQ(ZvSysComposeFromRecord(composer.get(), record.get()), zverr::DB_FIELD_NOT_SET);
    // The bytes of qty, composed before the stop, are not taken back. After an error the composer
    // holds the beginning of a record.
    EXPECT_EQ(Composed(composer.get()), std::string("\x01\0\0\0", 4));
}

TEST(RecordCompose, NullFieldsAreComposedAsTheirNullValues) {
    auto table = Table("t", kEveryLetter);
    RecordPtr record = Record(table.get());
    for (uint32_t i = 0; i < kEveryLetter.size(); ++i)
        ASSERT_EQ(ZvRecordSetFieldNullByIndex(record.get(), i), 0u);
    ComposerPtr composer = Composer();
    ASSERT_EQ(ZvSysComposeFromRecord(composer.get(), record.get()), 0u);
    // Texts and blocks are written with a length word of four bytes. For a text it counts bytes
    // with the terminator, so an empty c is a 1 and one zero byte, and an empty w a 2 and two zero
    // bytes. The two blocks are just their zero length words. The time takes 9 bytes here, one
    // less than in the row. Together the record comes to 60 bytes.
    const std::string expected = std::string(1 + 2 + 8 + 8, '\0') +
                                 std::string("\x01\0\0\0\0", 5) +    // c: an empty text
                                 std::string("\x02\0\0\0\0\0", 6) +  // w: an empty text
                                 std::string(8, '\0') +              // b, z: empty blocks
                                 std::string("\x02\x0A", 2) + std::string(5, '\0') +  // d10.2 zero
                                 std::string("\x03\x06", 2) + std::string(4, '\0') +  // s6.3 zero
                                 std::string(9, '\0');  // the null time
    EXPECT_EQ(Composed(composer.get()), expected);
}

// One composed body is parsed into two schemes. This works because texts and blocks carry their
// own lengths and the body does not contain the maxima of the scheme; the letters and their order
// still have to match.
TEST(RecordCompose, ParsingBackKeepsEveryValueAlsoIntoAWiderScheme) {
    auto table = Table("t", kEveryLetter);
    RecordPtr source = Record(table.get());
    FillEveryLetter(source.get());
    ComposerPtr composer = Composer();
    ASSERT_EQ(ZvSysComposeFromRecord(composer.get(), source.get()), 0u);
    // The parsers below are given a pointer into this string, which lives until the end of the
    // test.
    const std::string body = Composed(composer.get());

    // The same letters, the texts and blocks with larger maxima.
    auto wider = Table("t", {"flag,a", "small,i2", "big,u8", "rate,f", "name,c30", "wide,w12",
                             "raw,b40", "blob,z21", "price,d10.2", "ratio,s6.3", "at,t"});
    // Each round uses a fresh record and a fresh parser, so that reading starts at the first byte
    // again and no value is left over from the round before.
    for (auto* scheme : {table.get(), wider.get()}) {
        RecordPtr target = Record(scheme);
        IZvSysParser* raw = nullptr;
        ASSERT_EQ(ZvSysCreateBinaryParser(&raw), 0u);
        // Takes ownership before the next ASSERT, so that the parser is freed even if the test
        // ends there.
        ParserPtr parser(raw);
        ASSERT_EQ(ZvSysInitParser(raw, body.data(), body.size()), 0u);
        ASSERT_EQ(ZvSysParseToRecord(raw, target.get()), 0u);
        for (uint32_t i = 0; i < kEveryLetter.size(); ++i) {
            std::string want = FieldOf(source.get(), i), got = FieldOf(target.get(), i);
            // In the scheme of the source both come back with 12 bytes, against the 8 and 7
            // stored. The wider scheme returns still more, so the result is cut to the length of
            // the original.
            if (i == 5 || i == 7) {
                // The wide text and the block come back in their whole
                // storage: compare the values, not the zero padding.
                got.resize(want.size());
            }
            EXPECT_EQ(got, want) << "field " << i;
        }
        // Equal fields do not prove that the whole body was used; the parser's position at the end
        // does.
        uint64_t index = 0;
        EXPECT_EQ(ZvSysGetIndex(raw, &index), 0u);
        EXPECT_EQ(index, body.size());
    }
}

// The composed form has no place for a null flag. A null goes out as its null value and comes back
// as an ordinary one, so the null state is lost on the way.
TEST(RecordCompose, ParsedNullsComeBackSetAndNotNull) {
    auto table = Table("t", {"qty,i4", "blob,z8"});
    RecordPtr source = Record(table.get());
    ASSERT_EQ(ZvRecordSetFieldNullByIndex(source.get(), 0), 0u);
    // The length word 8 and eight bytes fill the 12 bytes of z8 exactly, which makes the
    // comparison below possible without cutting off padding.
    const unsigned char block[] = {8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(ZvRecordSetFieldByIndex(source.get(), 1, block, sizeof block), 0u);
    ComposerPtr composer = Composer();
    ASSERT_EQ(ZvSysComposeFromRecord(composer.get(), source.get()), 0u);
    const std::string body = Composed(composer.get());

    RecordPtr target = Record(table.get());
    IZvSysParser* raw = nullptr;
    ASSERT_EQ(ZvSysCreateBinaryParser(&raw), 0u);
    ParserPtr parser(raw);
    ASSERT_EQ(ZvSysInitParser(raw, body.data(), body.size()), 0u);
    ASSERT_EQ(ZvSysParseToRecord(raw, target.get()), 0u);
    // Four zero bytes and not "null": the field is set to 0.
    EXPECT_EQ(FieldOf(target.get(), 0), std::string(4, '\0'));
    EXPECT_EQ(FieldOf(target.get(), 1), Bytes(block, sizeof block));  // the whole counted block
}

TEST(RecordCompose, AParseErrorKeepsTheFieldsStoredBefore) {
    auto table = Table("t", {"qty,i4", "name,c4"});
    const unsigned char body[] = {9, 0, 0, 0, 10, 0, 0, 0};  // a text longer than c4 allows
    RecordPtr target = Record(table.get());
    IZvSysParser* raw = nullptr;
    ASSERT_EQ(ZvSysCreateBinaryParser(&raw), 0u);
    ParserPtr parser(raw);
    ASSERT_EQ(ZvSysInitParser(raw, body, sizeof body), 0u);
    // The length word asks for 10 bytes where c4 has room for 5, and the body ends behind it as
    // well. Only a failure is expected, not a certain code.
    EXPECT_NE(ZvSysParseToRecord(raw, target.get()), 0u);
    EXPECT_EQ(FieldOf(target.get(), 0), std::string("\x09\0\0\0", 4));
    // The failing field stays unset, while qty, parsed before it, keeps its 9.
    EXPECT_EQ(FieldOf(target.get(), 1), "error " + std::to_string(zverr::DB_FIELD_NOT_SET));
}

TEST(RecordCompose, MalformedRowsNeverLeadTheComposerPastAField) {
    // A wide text without its terminator, and a block whose length word
    // claims more than its field holds.
    auto table = Table("t", {"wide,w2", "blob,z0"});
    RecordPtr record = Record(table.get());
    // The wide text takes bytes 0 to 5, and 'C' stands where its terminator belongs. Two bytes of
    // padding follow, and the block starts at 8 with the length 0x03E8, that is 1000, in a field
    // without room for a single byte.
    const unsigned char row[12] = {'A', 0, 'B', 0, 'C', 0, 0, 0, 0xE8, 3, 0, 0};
    ASSERT_EQ(ZvRecordCopyFromStruct(record.get(), row, sizeof row), 0u);
    ComposerPtr composer = Composer();
    // The two defects have different codes. A wide text without terminator is refused here,
    // whereas reading a c field supplies the missing terminator.
    EXPECT_EQ(ZvSysComposeField(composer.get(), record.get(), 0), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSysComposeField(composer.get(), record.get(), 1), zverr::COMMON_BUFFER_TOO_LARGE);
    // Not even a length word has been written, so a refused field leaves no trace in the composer.
    EXPECT_EQ(Composed(composer.get()), "");
}

// Names and signedness play no part: qty goes into count and name into label because they share an
// index. The third source field has no partner, and that ends the copy with an error.
TEST(RecordCopy, ByPositionCopiesValuesAndNullsUntilAFieldIsMissing) {
    auto three = Table("src", {"qty,i4", "name,c10", "flag,a"});
    auto two = Table("dst", {"count,u4", "label,c20"});
    RecordPtr source = Record(three.get());
    const int32_t qty = 12;
    ASSERT_EQ(ZvRecordSetFieldByIndex(source.get(), 0, &qty, 4), 0u);
    ASSERT_EQ(ZvRecordSetFieldNullByIndex(source.get(), 1), 0u);
    // All three source fields are set, so that the missing destination field is the one reason to
    // stop.
    ASSERT_EQ(ZvRecordSetFieldByIndex(source.get(), 2, "Z", 1), 0u);
    RecordPtr destination = Record(two.get());

    zvtest::CaptureLog();
    EXPECT_EQ(ZvRecordBlindCopyRecord(destination.get(), source.get()), zverr::DB_NO_SUCH_FIELD);
    const std::string log = zvtest::GetCapturedLog();
    // The line comes from the store into the destination, so it names the table dst and index 2
    // and not the copy function.
    EXPECT_NE(log.find("ZvRecordSetFieldByIndex error;rec 0x"), std::string::npos) << log;
    EXPECT_NE(log.find(";tbl_name 'dst';fld_idx 2\n"), std::string::npos) << log;
    // What was copied before the error stays, with the null carried over as a null.
    EXPECT_EQ(FieldOf(destination.get(), 0), std::string("\x0C\0\0\0", 4));
    EXPECT_EQ(FieldOf(destination.get(), 1), "null");

    EXPECT_EQ(ZvRecordBlindCopyRecord(destination.get(), nullptr), zverr::COMMON_WRONG_ARGUMENTS);
}

// Thirteen characters and a terminator are 14 bytes, and c5 takes 6. The text is not cut to fit,
// and the destination keeps its old value.
TEST(RecordCopy, ByPositionAValueLargerThanItsDestinationIsRefused) {
    auto wide = Table("src", {"name,c20"});
    auto narrow = Table("dst", {"name,c5"});
    RecordPtr source = Record(wide.get());
    ASSERT_EQ(ZvRecordSetFieldByIndex(source.get(), 0, "much too long", 14), 0u);
    RecordPtr destination = Record(narrow.get());
    ASSERT_EQ(ZvRecordSetFieldByIndex(destination.get(), 0, "ok", 3), 0u);
    EXPECT_EQ(ZvRecordBlindCopyRecord(destination.get(), source.get()),
              zverr::COMMON_BUFFER_TOO_LARGE);
    EXPECT_EQ(FieldOf(destination.get(), 0), std::string("ok\0", 3));
}

TEST(RecordCopy, ByFieldSourceCopiesTheFieldsOfTheDestinationTable) {
    // The third part of a field line names the table and field it comes from. The copy goes by it
    // and not by position: price and id stand in another order in orders, and deals.id belongs to
    // a different table and is passed over.
    auto view = Table("v", {"id,i8,orders.id", "deal,i8,deals.id", "price,d10.2,orders.price",
                            "note,c10,orders.note"});
    auto orders = Table("orders", {"price,d10.2", "id,i8", "note,c10"});
    RecordPtr source = Record(view.get());
    // Two different values under the same field name id; if the table part were ignored, 88 could
    // end up in the destination.
    const int64_t id = 77, deal = 88;
    ASSERT_EQ(ZvRecordSetFieldByIndex(source.get(), 0, &id, 8), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(source.get(), 1, &deal, 8), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(source.get(), 2, kPrice.data(), kPrice.size()), 0u);
    ASSERT_EQ(ZvRecordSetFieldNullByIndex(source.get(), 3), 0u);
    RecordPtr destination = Record(orders.get());
    ASSERT_EQ(ZvRecordCopyRecord(destination.get(), source.get()), 0u);
    EXPECT_EQ(FieldOf(destination.get(), 0), kPrice);
    EXPECT_EQ(FieldOf(destination.get(), 1), Bytes(&id, 8));
    EXPECT_EQ(FieldOf(destination.get(), 2), "null");

    // A destination without a field the source names.
    auto other = Table("orders", {"id,i8"});
    RecordPtr small = Record(other.get());
    // The table name fits, but price and note, which the source assigns to orders, do not exist in
    // this scheme. A missing field is an error and is not skipped.
    EXPECT_EQ(ZvRecordCopyRecord(small.get(), source.get()), zverr::DB_NO_SUCH_FIELD);
    EXPECT_EQ(ZvRecordCopyRecord(nullptr, source.get()), zverr::COMMON_WRONG_ARGUMENTS);
}

// The full source name has 71 characters, the table's 40, a dot and the field's 30. The value
// arrives only if both parts are still recognised at that length.
TEST(RecordCopy, ByFieldSourceTakesLongSourceNames) {
    const std::string table(40, 't'), field(30, 'f');
    const std::string line = field + ",i4," + table + "." + field;
    auto view = Table("v", {line.c_str()});
    // The joined string is a temporary that lives until the end of this statement, long enough for
    // the call that reads it.
    auto target = Table(table.c_str(), {(field + ",i4").c_str()});
    RecordPtr source = Record(view.get());
    const int32_t value = 5;
    ASSERT_EQ(ZvRecordSetFieldByIndex(source.get(), 0, &value, 4), 0u);
    RecordPtr destination = Record(target.get());
    ASSERT_EQ(ZvRecordCopyRecord(destination.get(), source.get()), 0u);
    EXPECT_EQ(FieldOf(destination.get(), 0), Bytes(&value, 4));
}

}  // namespace
