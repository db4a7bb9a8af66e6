// CFieldCopier against ZvRecordBlindCopyRecord: the same fields, values and
// nulls land in the destination whether the rows go whole (a table of
// numbers, times, decimals and texts) or field by field (a table with a
// blob), and a source with a field unset fails as the blind copy fails.
#include "dbutil/field_copier.h"

#include "dbutil_fixture.h"
#include "zvsys/record_compose.h"

namespace {

using dbutiltest::DbUtilTest;
using nm_ZvReplClient::CFieldCopier;
using nm_ZvReplClient::CRecordHandle;
using nm_ZvReplClient::CTableSchemeHandle;

// Every field of the record as "bytes" or "null", one line each.
std::string Fields(ZvDBRecord* record) {
    uint64_t count = 0;
    EXPECT_EQ(ZvRecordGetFieldsCount(record, &count), 0u);
    std::string out;
    for (uint32_t i = 0; i < count; ++i) {
        unsigned char value[64] = {};
        uint64_t size = sizeof value;
        int is_null = 0;
        EXPECT_EQ(ZvRecordGetFieldByIndexEx(record, i, value, &size, &is_null), 0u);
        out += is_null ? std::string("null") : std::string(reinterpret_cast<char*>(value), size);
        out += "\n";
    }
    return out;
}

TEST_F(DbUtilTest, CopiesMatchTheBlindCopyWholeRowsAndFieldByField) {
    NS_ZvSysScheme::ZvDBScheme* scheme =
        Scheme("s.ini", "S",
               "[dbscheme:S]\ntable=W\ntable=F\n[table:S:W]\nfield=replID,i8\nfield=replRev,i8\n"
               "field=replAct,i8\nfield=c,c10\nfield=d,d12.2\nfield=t,t\nfield=f,f\nfield=u,u2\n"
               "[table:S:F]\nfield=replID,i8\nfield=replRev,i8\nfield=replAct,i8\nfield=b,b6\n"
               "field=c,c4\n");
    ZvDBConnection* conn = Connect(scheme, "t.db");
    // Set, then changed with nulls and a shorter text.
    const std::vector<const char*> values[2][2] = {
        {{"abcdefg", "12.5", "2026/01/02 03:04:05.006", "1.5", "7"},
         {"ab", "null", "null", "2.5", "null"}},
        {{"0a0b0c0d0e0f", "abc"}, {"null", "x"}}};
    for (uint32_t table = 0; table < 2; ++table) {
        CTableSchemeHandle t(Table(scheme, table));
        CFieldCopier copier;
        ASSERT_EQ(copier.Init(t.get()), 0u);
        auto source = MemoryRecord(scheme, table);
        auto copied = DriverRecord(conn, scheme, table);
        auto blind = DriverRecord(conn, scheme, table);
        // The second copy lands on the first.
        for (int round = 0; round < 2; ++round) {
            Fill(source.get(), 1, 2 + round, 0, values[table][round]);
            ASSERT_EQ(copier.Copy(copied.get(), source.get()), 0u) << table;
            ASSERT_EQ(ZvRecordBlindCopyRecord(blind.get(), source.get()), 0u) << table;
            EXPECT_EQ(Fields(copied.get()), Fields(blind.get())) << table << " round " << round;
        }
        auto unset = MemoryRecord(scheme, table);
        ASSERT_EQ(ZvRecordSetFieldByIndex(unset.get(), 0, "\1\0\0\0\0\0\0\0", 8), 0u);
        EXPECT_EQ(copier.Copy(copied.get(), unset.get()), zverr::DB_FIELD_NOT_SET) << table;
    }
}

}  // namespace
