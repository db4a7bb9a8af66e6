/*
 * Checks an in-memory client record made from a one-table scheme. The fixture builds the scheme,
 * takes its table and initialises the record before each test. The table lists four fields, but
 * the tests reach them at indexes 3 to 6, after three 8-byte system fields at 0 to 2. ExpectEmpty
 * is shared by the tests of a new record and of a cleared one, so both must show the same empty
 * values.
 */
#include "record/cli_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "state/scheme_ptr.h"
#include "support/test_scheme.h"
#include "zvsys/bcd.h"
#include "zvtest/log_capture.h"

namespace zvrepltest {
namespace {

using nm_ZvReplClient::CCliRecord;

struct Fixture : ::testing::Test {
    void SetUp() override {
        zvtest::CaptureLog();
        scheme.Reset(MakeSchemeOf({{"T", {"name,c8", "price,d16.4", "at,t", "qty,i4"}}}));
        ZvSchemeGetTableByIndex(scheme.get(), 0, &table);
        ASSERT_EQ(record->Init(table), 0u);
    }
    void TearDown() override {
        ZvSchemeFreeTableScheme(table);
        zvtest::GetCapturedLog();
    }
    nm_ZvReplClient::CSchemePtr scheme;
    NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
    CZvRcPtr<CCliRecord> record{new CCliRecord};
};

using CliRecord = Fixture;

void ExpectEmpty(ZvDBRecord* r) {
    // The first byte starts non-zero, so an empty string proves that the call wrote the
    // terminator.
    char name[16] = {1};
    uint64_t size = sizeof name;
    ASSERT_EQ(ZvRecordGetFieldByIndex(r, 3, name, &size), 0u);
    EXPECT_STREQ(name, "");
    uint8_t price[16] = {};
    size = sizeof price;
    ASSERT_EQ(ZvRecordGetFieldByIndex(r, 4, price, &size), 0u);
    uint16_t type;
    std::memcpy(&type, price, 2);
    // A stored decimal begins with a 16-bit type word, size in the high byte and precision in the
    // low: d16.4 gives 16 * 256 + 4 = 4100.
    EXPECT_EQ(type, 16 * 256 + 4);  // a decimal zero of its type
    uint8_t zero[16] = {};
    ZvBCDIIInit(reinterpret_cast<ZvBCDII*>(zero), 16 * 256 + 4);
    ZvBCDIISetZero(reinterpret_cast<ZvBCDII*>(zero));
    EXPECT_EQ(std::memcmp(price, zero, size), 0);
    ZvTIME at{};
    // A year of 1 makes the time non-null beforehand, so the check below fails if the read leaves
    // it untouched.
    at.year = 1;
    size = sizeof at;
    ASSERT_EQ(ZvRecordGetFieldByIndex(r, 5, &at, &size), 0u);
    EXPECT_EQ(ZvTimeIsNULL(&at), 1);
}

TEST_F(CliRecord, FreshRecordHasRevisionMinusOneAndEmptyValues) {
    int64_t rev = 0;
    ASSERT_EQ(ZvRecordGetFieldByIndexINT64(record.get(), 1, &rev), 0u);
    EXPECT_EQ(rev, -1);
    ExpectEmpty(record.get());
    EXPECT_EQ(record->Init(table), zverr::COMMON_ALREADY_INITIALIZED);
}

TEST_F(CliRecord, ClearKeepsTheSystemFields) {
    const int64_t id = 42, rev = 7, act = 1;
    ASSERT_EQ(ZvRecordSetFieldByIndex(record.get(), 0, &id, 8), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(record.get(), 1, &rev, 8), 0u);
    ASSERT_EQ(ZvRecordSetFieldByIndex(record.get(), 2, &act, 8), 0u);
    // Four bytes: three letters and the terminator.
    ASSERT_EQ(ZvRecordSetFieldByIndex(record.get(), 3, "abc", 4), 0u);
    ASSERT_EQ(ZvRecordClear(record.get()), 0u);
    int64_t v = 0;
    ZvRecordGetFieldByIndexINT64(record.get(), 0, &v);
    EXPECT_EQ(v, 42);
    ZvRecordGetFieldByIndexINT64(record.get(), 1, &v);
    EXPECT_EQ(v, 7);
    ZvRecordGetFieldByIndexINT64(record.get(), 2, &v);
    EXPECT_EQ(v, 1);
    ExpectEmpty(record.get());
}

TEST_F(CliRecord, RefusesDatabaseOperationsAndChangesWhileReadOnly) {
    EXPECT_EQ(record->Insert(), zverr::DB_NOT_SUPPORTED_BY_DRIVER);
    EXPECT_EQ(record->Delete(), zverr::DB_NOT_SUPPORTED_BY_DRIVER);
    record->SetReadOnly(true);
    const int32_t q = 5;
    // Index 6 is qty, the fourth listed field after three system ones.
    EXPECT_EQ(ZvRecordSetFieldByIndex(record.get(), 6, &q, 4), zverr::DB_READONLY_RECORD);
    EXPECT_EQ(ZvRecordClear(record.get()), zverr::DB_READONLY_RECORD);
    record->SetReadOnly(false);
    EXPECT_EQ(ZvRecordSetFieldByIndex(record.get(), 6, &q, 4), 0u);
    CCliRecord empty;
    uint64_t count = 0;
    EXPECT_EQ(empty.GetFieldsCount(&count), zverr::COMMON_NOT_INITIALIZED);
}

}  // namespace
}  // namespace zvrepltest
