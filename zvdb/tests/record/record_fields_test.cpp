// The record field functions answer exactly as the base library's, for good
// and bad arguments alike.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "zvtest/log_capture.h"
#include "zvdb/zvdb.h"
#include "zvsys/record_compose.h"
#include "zvsys/scheme_text.h"

namespace {

// Checks that the ZvDB record field functions and their ZvRecord counterparts agree, without
// fixing what the right answer is. The fixture builds one table and two records in the same state;
// the ZvDB calls get the first record, the ZvRecord calls the second. Read and Typed turn a call
// into a Probe that returns its result code and output as text, so that one loop can compare every
// pair. Some cases write to the records, so later cases see what earlier ones left, and the two
// records stay comparable only while both sides receive the same calls in the same order.
class DBRecordFieldsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The value "t" leads to the section "table:s:t" below, and "s" is the name passed when
        // the scheme is created, so these texts must change together. A null pair ends each array.
        static const ZvSchemeImageKey scheme_keys[] = {{"table", "t"}, {nullptr, nullptr}};
        // The order fixes the indexes used by the cases: a is 0, b is 1, c is 2. Adding a field at
        // the front would shift them all.
        static const ZvSchemeImageKey table_keys[] = {
            {"field", "a,i4"}, {"field", "b,c8"}, {"field", "c,t"}, {nullptr, nullptr}};
        static const ZvSchemeImageSection sections[] = {
            {"dbscheme:s", scheme_keys}, {"table:s:t", table_keys}, {nullptr, nullptr}};
        // The create call takes the address of a pointer to the sections, so the array needs this
        // variable in between.
        static const ZvSchemeImageSection* image = sections;
        NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
        ASSERT_EQ(ZvSchemeCreateSchemeFromStruct(&scheme, &image, "s"), 0u);
        ASSERT_EQ(ZvSchemeGetTableByIndex(scheme, 0, &table), 0u);
        // The table is held separately from the scheme: it is used for both records below and
        // released in TearDown.
        ZvSchemeFreeScheme(scheme);
        // Two records in the same state: one for each library's functions.
        for (ZvDBRecord*& r : records) {
            ASSERT_EQ(ZvRecordCreateInMemory(&r, table), 0u);
            const int32_t a = 7;
            ASSERT_EQ(ZvRecordSetFieldByIndex(r, 0, &a, sizeof a), 0u);
            // Leaves the three fields in different conditions: a holds 7, b is explicitly null and
            // c has never been set.
            ASSERT_EQ(ZvRecordSetFieldNull(r, "b"), 0u);
        }
        // Comes last, so that the capture starts after the setup calls.
        zvtest::CaptureLog();
    }
    void TearDown() override {
        // The captured text is dropped: only codes and outputs are compared, not what was logged.
        zvtest::GetCapturedLog();
        for (ZvDBRecord* r : records) ZvRecordFree(r);
        ZvSchemeFreeTableScheme(table);
    }

    // Starts null, as do the records, because a failed ASSERT in SetUp skips the test body but
    // still runs TearDown, which then reads these members.
    NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
    ZvDBRecord* records[2] = {};
};

// One call: the result code and what it wrote, for a record (or null).
using Probe = std::function<std::string(ZvDBRecord*)>;

// Wraps a call that fills a buffer. A function without a null flag ignores the last argument,
// which then stays -1 in the text.
template <class Fn>
Probe Read(Fn fn) {
    // Copies fn into the closure, since the Probe is called after Read has returned.
    return [fn](ZvDBRecord* r) {
        // Zeroed so that bytes a call leaves alone compare equal. The 32 bytes match the size that
        // the "to struct" case announces.
        char buffer[32] = {};
        uint64_t size = 8;
        // A start value other than 0 or 1 shows whether the call wrote the flag at all.
        int is_null = -1;
        const ZvErrCode code = fn(r, buffer, &size, &is_null);
        // The explicit length keeps zero bytes in the text. A call that returns 0, sets size to 4
        // and leaves the flag gives "0/4/-1/" and then eight raw bytes; anything past the eighth
        // byte is not compared.
        return std::to_string(code) + "/" + std::to_string(size) + "/" +
               std::to_string(is_null) + "/" + std::string(buffer, 8);
    };
}

// Wraps a getter that fills one variable. T must be named by the caller, as it can't be deduced
// from a lambda.
template <class T, class Fn>
Probe Typed(Fn fn) {
    return [fn](ZvDBRecord* r) {
        T value{};
        const ZvErrCode code = fn(r, &value);
        // Taking the raw bytes lets the same wrapper serve the integer types and ZvTIME without a
        // conversion to text for each.
        std::string bytes(reinterpret_cast<const char*>(&value), sizeof value);
        return std::to_string(code) + "/" + bytes;
    };
}

TEST_F(DBRecordFieldsTest, EveryFunctionAnswersAsItsRecordCounterpart) {
    using R = ZvDBRecord*;
    // Fields end at index 2, so indexes 5 and 9 and the name x reach no field. The order matters:
    // the reads at the top see a as 7, while the typed reads at the end come after "set a" has
    // written 9.
    const struct {
        const char* name;
        Probe ours;
        Probe theirs;
    } cases[] = {
        {"count", [](R r) { uint64_t n = 0; return std::to_string(ZvDBGetFieldsCount(r, &n) * 100 + n); },
         [](R r) { uint64_t n = 0; return std::to_string(ZvRecordGetFieldsCount(r, &n) * 100 + n); }},
        {"field a", Read([](R r, char* b, uint64_t* s, int*) { return ZvDBGetField(r, "a", b, s); }),
         Read([](R r, char* b, uint64_t* s, int*) { return ZvRecordGetField(r, "a", b, s); })},
        {"field x", Read([](R r, char* b, uint64_t* s, int*) { return ZvDBGetField(r, "x", b, s); }),
         Read([](R r, char* b, uint64_t* s, int*) { return ZvRecordGetField(r, "x", b, s); })},
        {"field ex b", Read([](R r, char* b, uint64_t* s, int* n) { return ZvDBGetFieldEx(r, "b", b, s, n); }),
         Read([](R r, char* b, uint64_t* s, int* n) { return ZvRecordGetFieldEx(r, "b", b, s, n); })},
        {"index 0", Read([](R r, char* b, uint64_t* s, int*) { return ZvDBGetFieldByIndex(r, 0, b, s); }),
         Read([](R r, char* b, uint64_t* s, int*) { return ZvRecordGetFieldByIndex(r, 0, b, s); })},
        {"index 9", Read([](R r, char* b, uint64_t* s, int*) { return ZvDBGetFieldByIndex(r, 9, b, s); }),
         Read([](R r, char* b, uint64_t* s, int*) { return ZvRecordGetFieldByIndex(r, 9, b, s); })},
        {"index ex 2 unset", Read([](R r, char* b, uint64_t* s, int* n) { return ZvDBGetFieldByIndexEx(r, 2, b, s, n); }),
         Read([](R r, char* b, uint64_t* s, int* n) { return ZvRecordGetFieldByIndexEx(r, 2, b, s, n); })},
        {"no buffer", Read([](R r, char*, uint64_t* s, int*) { return ZvDBGetFieldByIndex(r, 0, nullptr, s); }),
         Read([](R r, char*, uint64_t* s, int*) { return ZvRecordGetFieldByIndex(r, 0, nullptr, s); })},
        {"without scheme", Read([](R r, char* b, uint64_t* s, int*) { return ZvDBGetFieldByIndexWithoutScheme(r, 0, b, s, "i8", 8, 0); }),
         Read([](R r, char* b, uint64_t* s, int*) { return ZvRecordGetFieldByIndexWithoutScheme(r, 0, b, s, "i8", 8, 0); })},
        {"without scheme ex", Read([](R r, char* b, uint64_t* s, int* n) { return ZvDBGetFieldByIndexWithoutSchemeEx(r, 0, b, s, n, "i8", 8, 0); }),
         Read([](R r, char* b, uint64_t* s, int* n) { return ZvRecordGetFieldByIndexWithoutSchemeEx(r, 0, b, s, n, "i8", 8, 0); })},
        {"set a", [](R r) { const int32_t v = 9; return std::to_string(ZvDBSetField(r, "a", &v, sizeof v)); },
         [](R r) { const int32_t v = 9; return std::to_string(ZvRecordSetField(r, "a", &v, sizeof v)); }},
        {"set too large", [](R r) { const char v[16] = {}; return std::to_string(ZvDBSetFieldByIndex(r, 0, v, sizeof v)); },
         [](R r) { const char v[16] = {}; return std::to_string(ZvRecordSetFieldByIndex(r, 0, v, sizeof v)); }},
        {"set null", [](R r) { return std::to_string(ZvDBSetFieldNull(r, "c")); },
         [](R r) { return std::to_string(ZvRecordSetFieldNull(r, "c")); }},
        {"set null index", [](R r) { return std::to_string(ZvDBSetFieldNullByIndex(r, 5)); },
         [](R r) { return std::to_string(ZvRecordSetFieldNullByIndex(r, 5)); }},
        {"to struct", Read([](R r, char* b, uint64_t* s, int*) { *s = 32; return ZvDBCopyToStruct(r, b, s); }),
         Read([](R r, char* b, uint64_t* s, int*) { *s = 32; return ZvRecordCopyToStruct(r, b, s); })},
        {"from struct short", [](R r) { char b[4] = {}; return std::to_string(ZvDBCopyFromStruct(r, b, 4)); },
         [](R r) { char b[4] = {}; return std::to_string(ZvRecordCopyFromStruct(r, b, 4)); }},
        {"copy to self", [](R r) { return std::to_string(ZvDBCopyRecord(r, r)); },
         [](R r) { return std::to_string(ZvRecordCopyRecord(r, r)); }},
        {"scheme", [](R r) { NS_ZvSysScheme::ZvDBTableScheme* t = nullptr; auto c = ZvDBGetSchemeFromRecord(r, &t); ZvSchemeFreeTableScheme(t); return std::to_string(c) + (t ? "+" : "-"); },
         [](R r) { NS_ZvSysScheme::ZvDBTableScheme* t = nullptr; auto c = ZvRecordGetSchemeFromRecord(r, &t); ZvSchemeFreeTableScheme(t); return std::to_string(c) + (t ? "+" : "-"); }},
        {"INT8", Typed<int8_t>([](R r, int8_t* v) { return ZvDBGetFieldINT8(r, "a", v); }), Typed<int8_t>([](R r, int8_t* v) { return ZvRecordGetFieldINT8(r, "a", v); })},
        {"UINT16", Typed<uint16_t>([](R r, uint16_t* v) { return ZvDBGetFieldByIndexUINT16(r, 0, v); }), Typed<uint16_t>([](R r, uint16_t* v) { return ZvRecordGetFieldByIndexUINT16(r, 0, v); })},
        {"INT32", Typed<int32_t>([](R r, int32_t* v) { return ZvDBGetFieldByIndexWithoutSchemeINT32(r, 0, v); }), Typed<int32_t>([](R r, int32_t* v) { return ZvRecordGetFieldByIndexWithoutSchemeINT32(r, 0, v); })},
        {"UINT64", Typed<uint64_t>([](R r, uint64_t* v) { return ZvDBGetFieldUINT64(r, "a", v); }), Typed<uint64_t>([](R r, uint64_t* v) { return ZvRecordGetFieldUINT64(r, "a", v); })},
        {"ZvTIME", Typed<ZvTIME>([](R r, ZvTIME* v) { return ZvDBGetFieldByIndexZvTIME(r, 2, v); }), Typed<ZvTIME>([](R r, ZvTIME* v) { return ZvRecordGetFieldByIndexZvTIME(r, 2, v); })},
        {"null variable", [](R r) { return std::to_string(ZvDBGetFieldINT64(r, "a", nullptr)); },
         [](R r) { return std::to_string(ZvRecordGetFieldINT64(r, "a", nullptr)); }},
    };
    for (const auto& c : cases) {
        // All cases fail on the same source lines, so the name is what tells them apart in the
        // output.
        SCOPED_TRACE(c.name);
        // EXPECT lets the remaining cases run, but a mismatch in a setting case can leave the
        // records different and cause further mismatches after it.
        EXPECT_EQ(c.ours(records[0]), c.theirs(records[1]));
        EXPECT_EQ(c.ours(nullptr), c.theirs(nullptr));
    }
    // Kept out of the table because the loop would also free the real records, which TearDown
    // frees.
    EXPECT_EQ(ZvDBFreeRecord(nullptr), ZvRecordFree(nullptr));
}

}  // namespace
