// The in-memory record: layout, creation over its own or a caller's row,
// field states, whole-row copies and the operations it does not support.
#include "zvsys/record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "record_test_util.h"

namespace {

using zvtest::Record;
using zvtest::RecordPtr;
using zvtest::Table;

// One scheme with its expected layout. The offsets stand in field order and need one entry for
// each field, because the test sizes its address array by them; size includes the padding at the
// end.
struct LayoutCase {
    std::initializer_list<const char*> fields;
    std::vector<uint64_t> offsets;
    uint64_t size;
};

// In the first case name takes 11 bytes from 4, and price follows at 15 without any alignment. It
// ends at 22, so rate moves up to 24 and ends at 32. The second case shows that an 8-byte integer
// is aligned to 4 and not to 8: big starts at 4 and the row has 12 bytes.
TEST(RecordLayout, OffsetsAndSizesFollowTheAlignments) {
    // In the last case the block needs 4 + 5 bytes but is padded to 12, so small starts at 20 and
    // not at 18. The row ends at 25 and is rounded up to 28.
    const LayoutCase cases[] = {
        {{"id,i4", "name,c10", "price,d10.2", "rate,f"}, {0, 4, 15, 24}, 32},
        {{"flag,a", "big,u8"}, {0, 4}, 12},
        {{"at,t", "flag,a"}, {0, 10}, 12},
        {{"id,i4", "code,c3", "at,t"}, {0, 4, 8}, 20},
        {{"flag,a", "wide,w2", "blob,z5", "small,i2", "raw,b3"}, {0, 2, 8, 20, 22}, 28},
    };
    for (const LayoutCase& c : cases) {
        auto table = Table("t", c.fields);
        uint64_t size = 0;
        ASSERT_EQ(ZvRecordGetStructSize(table.get(), &size), 0u);
        EXPECT_EQ(size, c.size);

        // The call fills in one address per field and is not told how long the array is, so it has
        // to be as long as the scheme.
        std::vector<void*> addresses(c.offsets.size());
        ZvDBRecord* raw = nullptr;
        uint64_t made_size = 0;
        // The null row at the end makes the record allocate its own, and the size is then an
        // output.
        ASSERT_EQ(
            ZvRecordCreateInMemoryEx(&raw, table.get(), addresses.data(), &made_size, nullptr), 0u);
        RecordPtr record(raw);
        EXPECT_EQ(made_size, c.size);
        void* data = nullptr;
        ASSERT_EQ(ZvRecordGetBuffers(raw, &data, nullptr), 0u);
        // The addresses differ from run to run; their distance from the start of the row is what
        // the layout fixes.
        for (size_t i = 0; i < c.offsets.size(); ++i)
            EXPECT_EQ(static_cast<char*>(addresses[i]) - static_cast<char*>(data),
                      static_cast<ptrdiff_t>(c.offsets[i]))
                << "field " << i;
    }
}

// A scheme without fields and a missing scheme are different errors, and neither leaves a record
// behind.
TEST(RecordLayout, EmptyOrMissingSchemesAreRefused) {
    auto empty = Table("empty", {});
    uint64_t size = 7;
    EXPECT_EQ(ZvRecordGetStructSize(empty.get(), &size), zverr::DB_EMPTY_SCHEME);
    ZvDBRecord* record = nullptr;
    EXPECT_EQ(ZvRecordCreateInMemory(&record, empty.get()), zverr::DB_EMPTY_SCHEME);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(ZvRecordGetStructSize(nullptr, &size), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvRecordCreateInMemory(&record, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    // The scheme is empty here too, yet the missing result pointer is reported: arguments are
    // checked before the scheme.
    EXPECT_EQ(ZvRecordCreateInMemory(nullptr, empty.get()), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(RecordCreate, ACallerRowMustHaveTheStructureSize) {
    auto table = Table("t", {"id,i4", "name,c10"});  // 16 bytes
    unsigned char row[16] = {};
    ZvDBRecord* record = nullptr;
    // 15 is the plain sum of the fields, 4 + 11. The size has to include the padding at the end,
    // which makes it 16.
    uint64_t short_size = 15;
    EXPECT_EQ(ZvRecordCreateInMemoryEx(&record, table.get(), nullptr, &short_size, row),
              zverr::COMMON_BUFFER_SIZES_MISMATCH);
    // A caller's row without a size is refused like one of the wrong size, since the record could
    // not compare it with its structure.
    EXPECT_EQ(ZvRecordCreateInMemoryEx(&record, table.get(), nullptr, nullptr, row),
              zverr::COMMON_BUFFER_SIZES_MISMATCH);
    EXPECT_EQ(record, nullptr);
}

// Follows a row the record owns through its states: unset at first, then set by a value or a null,
// and unset again after a clear.
TEST(RecordState, AnOwnRowStartsUnsetAndCopiesOutOnlyWhenEveryFieldIsSet) {
    auto table = Table("t", {"id,i4", "name,c10"});
    RecordPtr record = Record(table.get());
    unsigned char buffer[16];
    uint64_t size = sizeof buffer;
    EXPECT_EQ(ZvRecordGetFieldByIndex(record.get(), 0, buffer, &size), zverr::DB_FIELD_NOT_SET);
    int is_null = 5;
    // An unset field has no null state to report; the answer is an error and not 0.
    EXPECT_EQ(ZvRecordIsFieldNullByIndex(record.get(), 1, &is_null), zverr::DB_FIELD_NOT_SET);

    unsigned char row[16];  // 4 + 11, rounded up to the alignment 4
    uint64_t row_size = sizeof row;
    const int32_t id = 7;
    ASSERT_EQ(ZvRecordSetFieldByIndex(record.get(), 0, &id, 4), 0u);
    // One of the two fields is set, which is not enough: a row is copied whole or not at all.
    EXPECT_EQ(ZvRecordCopyToStruct(record.get(), row, &row_size), zverr::DB_FIELD_NOT_SET);
    ASSERT_EQ(ZvRecordSetFieldNullByIndex(record.get(), 1), 0u);  // null counts as set
    EXPECT_EQ(ZvRecordCopyToStruct(record.get(), row, &row_size), 0u);
    // The null name is zeroed together with the byte of padding behind it.
    EXPECT_EQ(zvtest::Bytes(row, sizeof row), std::string("\x07\0\0\0", 4) + std::string(12, '\0'));
    EXPECT_EQ(ZvRecordIsFieldNullByIndex(record.get(), 1, &is_null), 0u);
    EXPECT_EQ(is_null, 1);

    // Clear makes every field unset again and the null flags 0.
    ASSERT_EQ(ZvRecordClear(record.get()), 0u);
    EXPECT_EQ(ZvRecordCopyToStruct(record.get(), row, &row_size), zverr::DB_FIELD_NOT_SET);
    // The flags can be reached while the fields are unset. That of name was 1 before the clear, so
    // the 0 shows that it was reset.
    char* flags = nullptr;
    ASSERT_EQ(ZvRecordGetBuffers(record.get(), nullptr, &flags), 0u);
    EXPECT_EQ(flags[1], 0);
}

// The size has to match exactly. Reading a single field accepts a larger buffer, but a whole row
// is refused at 33 bytes as it is at 31.
TEST(RecordState, CopyToStructReportsTheSizeAndRefusesAnotherOne) {
    auto table = Table("t", {"id,i4", "name,c10", "price,d10.2", "rate,f"});
    RecordPtr record = Record(table.get());
    uint64_t size = 0;
    EXPECT_EQ(ZvRecordCopyToStruct(record.get(), nullptr, &size), zverr::COMMON_REAL_SIZE_RETURNED);
    EXPECT_EQ(size, 32u);
    // Longer than the 32 bytes of the structure, so that the wrong size 33 still lies inside the
    // array.
    unsigned char row[40];
    std::memset(row, 0xAB, sizeof row);
    for (uint64_t wrong : {31u, 33u}) {
        size = wrong;
        EXPECT_EQ(ZvRecordCopyToStruct(record.get(), row, &size),
                  zverr::COMMON_BUFFER_SIZES_MISMATCH);
        EXPECT_EQ(ZvRecordCopyFromStruct(record.get(), row, wrong),
                  zverr::COMMON_BUFFER_SIZES_MISMATCH);
    }
    EXPECT_EQ(row[0], 0xAB);  // a failed copy leaves the destination as it was
}

// Copying a row in marks all fields as set, whatever state they had before.
TEST(RecordState, CopyFromStructSetsEveryFieldToItsBytes) {
    auto table = Table("t", {"id,i4", "name,c10", "raw,b3"});
    RecordPtr record = Record(table.get());
    // Set null first, so that the is_null of 0 read below shows that the copy takes the flag back.
    ASSERT_EQ(ZvRecordSetFieldNullByIndex(record.get(), 0), 0u);
    unsigned char row[20];  // 4 + 11 + 3, rounded up to the alignment 4
    // The bytes count up from 1, so that each field's content shows where in the row it was read
    // from.
    for (size_t i = 0; i < sizeof row; ++i) row[i] = static_cast<unsigned char>(i + 1);
    row[8] = 0;  // "name" ends after four characters
    ASSERT_EQ(ZvRecordCopyFromStruct(record.get(), row, sizeof row), 0u);

    unsigned char buffer[16];
    int is_null = 9;
    uint64_t size = sizeof buffer;
    ASSERT_EQ(ZvRecordGetFieldByIndexEx(record.get(), 0, buffer, &size, &is_null), 0u);
    EXPECT_EQ(is_null, 0);
    EXPECT_EQ(zvtest::Bytes(buffer, size), zvtest::Bytes(row, 4));
    size = sizeof buffer;
    ASSERT_EQ(ZvRecordGetFieldByIndex(record.get(), 1, buffer, &size), 0u);
    // name starts at 4 and its zero is at 8: four characters and the terminator make 5.
    EXPECT_EQ(zvtest::Bytes(buffer, size), zvtest::Bytes(row + 4, 5));
    size = sizeof buffer;
    ASSERT_EQ(ZvRecordGetFieldByIndex(record.get(), 2, buffer, &size), 0u);
    // A row does not say how many bytes of a b field are in use, so after the copy the field has
    // its full length of 3.
    EXPECT_EQ(zvtest::Bytes(buffer, size), zvtest::Bytes(row + 15, 3));
}

TEST(RecordBorrowed, EveryFieldIsReadableAndClearKeepsThemSet) {
    auto table = Table("t", {"id,i4", "qty,u2"});
    // Has to match the record's layout: id at 0, qty at 4 and two bytes of padding. The size check
    // below catches a compiler that lays it out in another size.
    struct Row {
        int32_t id;
        uint16_t qty;
    } row{41, 3};
    static_assert(sizeof(Row) == 8);
    ZvDBRecord* raw = nullptr;
    uint64_t size = sizeof row;
    // The record works directly on row and does not own it, so row must live longer than the
    // record. All fields count as set from the start, because the row already holds their values.
    ASSERT_EQ(ZvRecordCreateInMemoryEx(&raw, table.get(), nullptr, &size, &row), 0u);
    RecordPtr record(raw);
    int32_t id = 0;
    EXPECT_EQ(ZvRecordGetFieldByIndexINT32(raw, 0, &id), 0u);
    EXPECT_EQ(id, 41);

    ASSERT_EQ(ZvRecordSetFieldNullByIndex(raw, 1), 0u);
    EXPECT_EQ(row.qty, 0);  // the record writes into the caller's row
    // For a caller's row, clear resets the null flags but does not make the fields unset, so the
    // reads below still succeed.
    ASSERT_EQ(ZvRecordClear(raw), 0u);
    int is_null = 1;
    EXPECT_EQ(ZvRecordIsFieldNullByIndex(raw, 1, &is_null), 0u);
    EXPECT_EQ(is_null, 0);
    // Changed behind the record's back; the next read returns 12 because the record keeps no copy
    // of its own.
    row.qty = 12;
    uint16_t qty = 0;
    EXPECT_EQ(ZvRecordGetFieldByIndexUINT16(raw, 1, &qty), 0u);
    EXPECT_EQ(qty, 12);
}

// The record begins with its own row, and no field is ever stored. After the reload the fields are
// readable at once, as if it had been created over the caller's row.
TEST(RecordBorrowed, ReloadPointsTheRecordAtAnotherRow) {
    auto table = Table("t", {"id,i4"});
    RecordPtr record = Record(table.get());
    int32_t first = 5, second = 6;
    uint64_t size = 4;
    ASSERT_EQ(ZvRecordReloadBufferInMemory(record.get(), &size, &first), 0u);
    int32_t id = 0;
    EXPECT_EQ(ZvRecordGetFieldByIndexINT32(record.get(), 0, &id), 0u);
    EXPECT_EQ(id, 5);
    ASSERT_EQ(ZvRecordReloadBufferInMemory(record.get(), &size, &second), 0u);
    EXPECT_EQ(ZvRecordGetFieldByIndexINT32(record.get(), 0, &id), 0u);
    EXPECT_EQ(id, 6);
    void* data = nullptr;
    ASSERT_EQ(ZvRecordGetBuffers(record.get(), &data, nullptr), 0u);
    // The same address and not just the same value: the record points at the variable, which has
    // to stay alive while it is in use.
    EXPECT_EQ(data, &second);

    size = 3;
    EXPECT_EQ(ZvRecordReloadBufferInMemory(record.get(), &size, &first),
              zverr::COMMON_BUFFER_SIZES_MISMATCH);
    // A missing size is a wrong argument here, while creating a record over a row without a size
    // reports a mismatch.
    EXPECT_EQ(ZvRecordReloadBufferInMemory(record.get(), nullptr, &first),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvRecordReloadBufferInMemory(nullptr, &size, &first), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(RecordInterface, AnswersOfTheInMemoryRecord) {
    auto table = Table("orders", {"id,i4", "name,c10"});
    RecordPtr record = Record(table.get());
    ZvDBRecord* r = record.get();
    uint64_t count = 0;
    EXPECT_EQ(ZvRecordGetFieldsCount(r, &count), 0u);
    EXPECT_EQ(count, 2u);

    NS_ZvSysScheme::ZvDBTableScheme* scheme = nullptr;
    ASSERT_EQ(ZvRecordGetSchemeFromRecord(r, &scheme), 0u);
    // The scheme comes with a reference of the caller's own, which has to be released; held does
    // that at the end of the test.
    zvtest::TablePtr held(scheme);
    EXPECT_EQ(scheme, table.get());

    int is_null = 0;
    EXPECT_EQ(ZvRecordIsFieldNullByIndex(r, 2, &is_null), zverr::DB_NO_SUCH_FIELD);
    EXPECT_EQ(ZvRecordIsFieldNullByIndex(r, 0, nullptr), zverr::COMMON_WRONG_ARGUMENTS);

    unsigned char buffer[8];
    uint64_t size = sizeof buffer;
    // Called on the record itself and not through an export. Type and size are those of the field,
    // so the refusal is about the operation and not about the arguments.
    EXPECT_EQ(r->GetFieldByIndexWithoutScheme(0, buffer, &size, &is_null, "i4", 4, 0),
              zverr::DB_NOT_SUPPORTED_BY_DRIVER);
    // The six operations share one signature, which lets a single loop call them through member
    // pointers. A record in memory has no database row behind it to change.
    for (auto op : {&ZvDBRecord::Insert, &ZvDBRecord::Update, &ZvDBRecord::Delete,
                    &ZvDBRecord::PrepareForUpdate, &ZvDBRecord::PrepareForInsert,
                    &ZvDBRecord::PrepareForUpdateEx})
        EXPECT_EQ((r->*op)(), zverr::DB_NOT_SUPPORTED_BY_DRIVER);

    // Freeing nothing succeeds, while the two calls below refuse a null record.
    EXPECT_EQ(ZvRecordFree(nullptr), 0u);
    EXPECT_EQ(ZvRecordGetFieldsCount(nullptr, &count), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvRecordClear(nullptr), zverr::COMMON_WRONG_ARGUMENTS);
}

// Without a reference of its own the record would be left with a freed scheme once the creator
// lets go, and its reads depend on that scheme.
TEST(RecordInterface, TheRecordKeepsItsSchemeAlive) {
    auto table = Table("t", {"id,i4"});
    RecordPtr record = Record(table.get());
    table.reset();  // the creator's reference is gone; the record holds its own
    NS_ZvSysScheme::ZvDBTableScheme* scheme = nullptr;
    ASSERT_EQ(ZvRecordGetSchemeFromRecord(record.get(), &scheme), 0u);
    zvtest::TablePtr held(scheme);
    uint32_t fields = 0;
    // Asks the scheme itself for its count, so that it is shown to be usable and not merely a
    // pointer that is not null.
    EXPECT_EQ(ZvSchemeGetFieldCount(scheme, &fields), 0u);
    EXPECT_EQ(fields, 1u);
}

}  // namespace
