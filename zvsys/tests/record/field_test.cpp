// Single fields of the in-memory record through the exports: the copy-out
// convention, null values by type, stores that do not fit, the typed reads
// and the error lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zvtest/log_capture.h"
#include "record_test_util.h"
#include "zvsys/bcd.h"
#include "zvsys/record.h"

namespace {

using zvtest::Bytes;
using zvtest::Record;
using zvtest::RecordPtr;
using zvtest::Table;

// Tries the same read with enough room, with too little and with no buffer. In all three size
// comes back as 4, the three characters and the terminator, and not the 21 bytes that c20 takes in
// the row. A caller can therefore ask for the size, allocate that much and read again.
TEST(RecordField, ATextReadsBackWithItsTerminator) {
    auto table = Table("t", {"name,c20"});
    RecordPtr record = Record(table.get());
    ASSERT_EQ(ZvRecordSetField(record.get(), "name", "abc", 4), 0u);

    // Capture starts after the store, so that the log holds what the three reads write and nothing
    // earlier.
    zvtest::CaptureLog();
    char buffer[10];
    uint64_t size = sizeof buffer;
    EXPECT_EQ(ZvRecordGetField(record.get(), "name", buffer, &size), 0u);
    EXPECT_EQ(size, 4u);
    EXPECT_STREQ(buffer, "abc");
    // Size is input and output at once: it has to be set again before a call, or the result of the
    // last one would pass as the buffer's length. 3 is one byte short of the 4 needed.
    size = 3;
    EXPECT_EQ(ZvRecordGetField(record.get(), "name", buffer, &size),
              zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 4u);
    size = 0;
    EXPECT_EQ(ZvRecordGetField(record.get(), "name", nullptr, &size),
              zverr::COMMON_REAL_SIZE_RETURNED);
    EXPECT_EQ(size, 4u);
    const std::string log = zvtest::GetCapturedLog();
    // One line, for the short buffer; asking for the size is no error.
    EXPECT_EQ(log.find("ZvRecordGetField error;rec 0x"), log.rfind("ZvRecordGetField error"));
    // The comparison above would also hold if neither search found anything; this search proves
    // that the line is there.
    EXPECT_NE(log.find("'COMMON:BUFFER_TOO_SMALL';ZvRecordGetField error;rec 0x"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(";tbl_name t;fld_name 'name'"), std::string::npos) << log;
}

// Both c3 fields take 4 bytes, so the eight characters fill the row and 'D' sits where the first
// field's terminator belongs. A read that looked for a zero without a limit would run on into the
// second field and beyond the row.
TEST(RecordField, ATextWithoutTerminatorNeverReadsPastItsStorage) {
    auto table = Table("t", {"code,c3", "next,c3"});
    RecordPtr record = Record(table.get());
    ASSERT_EQ(ZvRecordCopyFromStruct(record.get(), "ABCDEFGH", 8), 0u);  // no zero anywhere
    char buffer[8];
    uint64_t size = sizeof buffer;
    ASSERT_EQ(ZvRecordGetFieldByIndex(record.get(), 0, buffer, &size), 0u);
    // Three characters and a terminator that the read supplies itself, in place of the stored 'D'.
    EXPECT_EQ(size, 4u);
    EXPECT_STREQ(buffer, "ABC");
}

// The row has no room for the length of a b field, so the 3 that comes back is kept by the record
// outside the row.
TEST(RecordField, BytesKeepTheirLengthAndZeroTheRest) {
    auto table = Table("t", {"raw,b8"});
    RecordPtr record = Record(table.get());
    ASSERT_EQ(ZvRecordSetFieldByIndex(record.get(), 0, "\x01\x02\x03", 3), 0u);
    unsigned char buffer[8];
    uint64_t size = sizeof buffer;
    ASSERT_EQ(ZvRecordGetFieldByIndex(record.get(), 0, buffer, &size), 0u);
    EXPECT_EQ(Bytes(buffer, size), "\x01\x02\x03");
    // The read reports three bytes only; the row itself has to be looked at to see that the other
    // five were zeroed.
    void* data = nullptr;
    ASSERT_EQ(ZvRecordGetBuffers(record.get(), &data, nullptr), 0u);
    EXPECT_EQ(Bytes(data, 8), std::string("\x01\x02\x03", 3) + std::string(5, '\0'));
}

// A null field still fills the caller's buffer, with a value that depends on the type, while size
// comes back as 0. Callers have to look at is_null and cannot take size as the number of bytes
// written.
TEST(RecordField, NullFieldsReadAsTheNullValueOfTheirType) {
    auto table = Table("t", {"qty,i4", "price,d10.2", "at,t", "name,c5", "blob,z3"});
    RecordPtr record = Record(table.get());
    ZvDBRecord* r = record.get();
    // Garbage first, so that the null values are seen to be written.
    unsigned char row[40];
    uint64_t row_size = 0;
    // Asking for the size first avoids a count by hand. The fields start at 0, 4, 12, 22 and 28
    // and the row takes 36 bytes, so it fits into the 40 of the array.
    ASSERT_EQ(ZvRecordCopyToStruct(r, nullptr, &row_size), zverr::COMMON_REAL_SIZE_RETURNED);
    ASSERT_LE(row_size, sizeof row);
    std::memset(row, 0x5A, sizeof row);
    ASSERT_EQ(ZvRecordCopyFromStruct(r, row, row_size), 0u);
    for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(ZvRecordSetFieldNullByIndex(r, i), 0u);

    unsigned char buffer[16];
    // The 0xEE filling shows later which bytes a read has touched.
    std::memset(buffer, 0xEE, sizeof buffer);
    int is_null = 0;
    // The null value of an i4 needs 4 bytes, so 2 are refused. The call reports the null state all
    // the same, but size becomes 0 and not the length needed, unlike the short read of a set text.
    uint64_t size = 2;
    EXPECT_EQ(ZvRecordGetFieldByIndexEx(r, 0, buffer, &size, &is_null),
              zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(is_null, 1);
    size = 4;
    EXPECT_EQ(ZvRecordGetFieldByIndexEx(r, 0, buffer, &size, &is_null), 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(Bytes(buffer, 4), std::string(4, '\0'));

    size = sizeof buffer;
    EXPECT_EQ(ZvRecordGetFieldByIndexEx(r, 1, buffer, &size, &is_null), 0u);
    // The first two bytes are the 2 decimals and the 10 digits of d10.2: a null decimal is a valid
    // zero of its type and not a run of zero bytes.
    EXPECT_EQ(Bytes(buffer, 7), std::string("\x02\x0A", 2) + std::string(5, '\0'));
    EXPECT_EQ(buffer[7], 0xEE);  // the type's 7 bytes and no more
    EXPECT_EQ(ZvBCDIICheck(reinterpret_cast<const ZvBCDII*>(buffer)), ZV_BCD_ZERO);

    ZvTIME at;
    // Filled beforehand so that the null time can only come from the read.
    std::memset(&at, 0x11, sizeof at);
    EXPECT_EQ(ZvRecordGetFieldByIndexZvTIME(r, 2, &at), 0u);
    EXPECT_EQ(ZvTimeIsNULL(&at), 1);

    std::memset(buffer, 0xEE, sizeof buffer);
    size = sizeof buffer;  // a text zeroes the whole buffer given
    EXPECT_EQ(ZvRecordGetFieldByIndexEx(r, 3, buffer, &size, &is_null), 0u);
    EXPECT_EQ(Bytes(buffer, sizeof buffer), std::string(sizeof buffer, '\0'));
    size = 0;
    EXPECT_EQ(ZvRecordGetFieldByIndexEx(r, 4, nullptr, &size, &is_null),
              zverr::COMMON_REAL_SIZE_RETURNED);

    // The row itself holds the null values too.
    ASSERT_EQ(ZvRecordCopyToStruct(r, row, &row_size), 0u);
    // The price starts at byte 4, right behind qty. Setting the field null has overwritten the
    // 0x5A garbage there.
    EXPECT_EQ(Bytes(row + 4, 7), std::string("\x02\x0A", 2) + std::string(5, '\0'));
}

// The flags hold one char for a field, and the caller may write them directly. Nothing here clears
// the 99 in the row, so the 0 shows that the read goes by the flag and not by the stored bytes.
TEST(RecordField, NullFlagsSetThroughTheBuffersReadAsNull) {
    auto table = Table("t", {"qty,i4"});
    RecordPtr record = Record(table.get());
    const int32_t qty = 99;
    ASSERT_EQ(ZvRecordSetFieldByIndex(record.get(), 0, &qty, 4), 0u);
    char* flags = nullptr;
    ASSERT_EQ(ZvRecordGetBuffers(record.get(), nullptr, &flags), 0u);
    flags[0] = 1;
    int32_t value = -1;
    EXPECT_EQ(ZvRecordGetFieldByIndexINT32(record.get(), 0, &value), 0u);
    EXPECT_EQ(value, 0);
}

TEST(RecordField, AValueLargerThanItsFieldIsRefusedAndLogged) {
    auto table = Table("orders", {"name,c10"});
    RecordPtr record = Record(table.get());
    ASSERT_EQ(ZvRecordSetFieldByIndex(record.get(), 0, "abc", 4), 0u);
    zvtest::CaptureLog();
    // c10 takes 11 bytes with its terminator; eleven characters and a terminator are 12, one too
    // many. The text is refused whole and not cut.
    EXPECT_EQ(ZvRecordSetFieldByIndex(record.get(), 0, "abcdefghijk", 12),
              zverr::COMMON_BUFFER_TOO_LARGE);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find(";ZvSysRecord;error;zverr 8=0x8 - 'COMMON:BUFFER_TOO_LARGE';"
                       "ZvRecordSetFieldByIndex error;rec 0x"),
              std::string::npos)
        << log;
    // Calls by index write the table name in quotes and then the index; the read by name in the
    // first test leaves the table bare and quotes the field. Whoever searches these logs depends
    // on the difference.
    EXPECT_NE(log.find(";tbl_name 'orders';fld_idx 0\n"), std::string::npos) << log;
    char buffer[16];
    uint64_t size = sizeof buffer;
    ASSERT_EQ(ZvRecordGetFieldByIndex(record.get(), 0, buffer, &size), 0u);
    EXPECT_STREQ(buffer, "abc");  // the failed store changed nothing
}

TEST(RecordField, RefusalsOfTheFieldOperations) {
    auto table = Table("t", {"qty,i4"});
    RecordPtr record = Record(table.get());
    ZvDBRecord* r = record.get();
    const int32_t qty = 1;
    // The calls run while the array is being built, in the order listed; the loop merely compares
    // the codes. The list shows that names are matched with their case ("Qty" is not "qty") and
    // that a null value pointer with size 0 is no way to set a null.
    struct Case {
        ZvErrCode got;
        ZvErrCode want;
    } const cases[] = {
        {ZvRecordSetFieldByIndex(r, 1, &qty, 4), zverr::DB_NO_SUCH_FIELD},
        {ZvRecordSetFieldByIndex(r, 0, nullptr, 0), zverr::COMMON_WRONG_ARGUMENTS},
        {ZvRecordSetField(r, "Qty", &qty, 4), zverr::DB_NO_SUCH_FIELD},
        {ZvRecordSetFieldNull(r, "nope"), zverr::DB_NO_SUCH_FIELD},
        {ZvRecordSetFieldNullByIndex(r, 1), zverr::DB_NO_SUCH_FIELD},
        {ZvRecordSetField(nullptr, "qty", &qty, 4), zverr::COMMON_WRONG_ARGUMENTS},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
    int32_t value = 0;
    uint64_t size = 4;
    EXPECT_EQ(ZvRecordGetField(r, "nope", &value, &size), zverr::DB_NO_SUCH_FIELD);
    EXPECT_EQ(ZvRecordGetFieldByIndex(nullptr, 0, &value, &size), zverr::COMMON_WRONG_ARGUMENTS);
}

// The typed reads compare widths and not types: a field goes into any variable at least as wide,
// byte by byte, and nothing is converted.
TEST(RecordField, TypedReadsCopyTheBytesWhenTheyFit) {
    auto table = Table("t", {"qty,i4", "big,u8", "at,t"});
    RecordPtr record = Record(table.get());
    ZvDBRecord* r = record.get();
    const int32_t qty = -7;
    const uint64_t big = 0x0102030405060708u;
    ZvTIME at{2024, 5, 1, 12, 34, 56, 0, 789};
    ASSERT_EQ(ZvRecordSetFieldByIndex(r, 0, &qty, 4), 0u);
    ASSERT_EQ(ZvRecordSetField(r, "big", &big, 8), 0u);
    ASSERT_EQ(ZvRecordSetField(r, "at", &at, 10), 0u);

    int32_t as32 = 0;
    EXPECT_EQ(ZvRecordGetFieldByIndexINT32(r, 0, &as32), 0u);
    EXPECT_EQ(as32, -7);
    EXPECT_EQ(ZvRecordGetFieldINT32(r, "qty", &as32), 0u);
    // Refused because the field has 8 bytes and the variable 4; the value stored plays no part.
    EXPECT_EQ(ZvRecordGetFieldByIndexINT32(r, 1, &as32), zverr::COMMON_BUFFER_TOO_SMALL);
    int16_t as16 = 0;
    EXPECT_EQ(ZvRecordGetFieldByIndexINT16(r, 0, &as16), zverr::COMMON_BUFFER_TOO_SMALL);
    int64_t as64 = 0x1111111111111111;
    EXPECT_EQ(ZvRecordGetFieldByIndexINT64(r, 0, &as64), 0u);
    // -7 is FFFFFFF9 in 32 bits. The sign is not extended and the upper 0x11 bytes stay, so the
    // variable does not hold -7 afterwards.
    EXPECT_EQ(static_cast<uint64_t>(as64), 0x11111111FFFFFFF9u);  // low four bytes only
    uint64_t u64 = 0;
    EXPECT_EQ(ZvRecordGetFieldUINT64(r, "big", &u64), 0u);
    EXPECT_EQ(u64, big);
    ZvTIME read{};
    EXPECT_EQ(ZvRecordGetFieldZvTIME(r, "at", &read), 0u);
    EXPECT_EQ(std::memcmp(&read, &at, sizeof at), 0);

    // A null pointer is no size query here, unlike in the untyped reads. The second call also
    // names a variable too narrow for an i4, yet the argument error is the one reported.
    EXPECT_EQ(ZvRecordGetFieldByIndexINT32(r, 0, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvRecordGetFieldUINT8(r, "qty", nullptr), zverr::COMMON_WRONG_ARGUMENTS);
}

// The in-memory record refuses this read even though the type asked for is that of the field. The
// log line carries the name without the INT32 ending, followed by the type, size and precision
// requested.
TEST(RecordField, ReadsWithConversionAreNotOfferedAndAreLogged) {
    auto table = Table("orders", {"qty,i4"});
    RecordPtr record = Record(table.get());
    const int32_t qty = 3;
    ASSERT_EQ(ZvRecordSetFieldByIndex(record.get(), 0, &qty, 4), 0u);
    zvtest::CaptureLog();
    int32_t value = 0;
    EXPECT_EQ(ZvRecordGetFieldByIndexWithoutSchemeINT32(record.get(), 0, &value),
              zverr::DB_NOT_SUPPORTED_BY_DRIVER);
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("ZvRecordGetFieldByIndexWithoutScheme error;rec 0x"), std::string::npos)
        << log;
    EXPECT_NE(log.find(";tbl_name 'orders';fld_idx 0;zvtype i;zvsize 4;zvprec 0\n"),
              std::string::npos)
        << log;
}

}  // namespace
