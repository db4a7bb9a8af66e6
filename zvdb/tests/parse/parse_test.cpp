// Row blocks into records: what each callback sees, and the bad field type.
#include <gtest/gtest.h>

#include <string>

#include "zvdb/zvdb.h"
#include "zvsys/compose.h"
#include "zvsys/scheme_text.h"
#include "zvtest/log_capture.h"

namespace {

// Feeds composed row blocks through ZvDBParseToCallback, which gets a new record from one callback
// and hands it, filled, to the other. TableOf builds the two-field table scheme the rows follow: a
// fixed integer a and the field a test passes in, or null if the scheme library refuses it.
// Context carries the scheme to NewRecord and collects the text Done makes of each record.
NS_ZvSysScheme::ZvDBTableScheme* TableOf(const char* field) {
    const ZvSchemeImageKey scheme_keys[] = {{"table", "t"}, {nullptr, nullptr}};
    const ZvSchemeImageKey table_keys[] = {{"field", "a,i4"}, {"field", field}, {nullptr, nullptr}};
    const ZvSchemeImageSection sections[] = {
        {"dbscheme:p", scheme_keys}, {"table:p:t", table_keys}, {nullptr, nullptr}};
    const ZvSchemeImageSection* image = sections;
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
    if (ZvSchemeCreateSchemeFromStruct(&scheme, &image, "p") == 0)
        ZvSchemeGetTableByIndex(scheme, 0, &table);
    // The table outlives its scheme, and the caller frees it with ZvSchemeFreeTableScheme.
    ZvSchemeFreeScheme(scheme);
    return table;
}

struct Context {
    NS_ZvSysScheme::ZvDBTableScheme* table;
    std::string seen;
};

ZvErrCode NewRecord(ZvDBRecord** record, void* user) {
    return ZvRecordCreateInMemory(record, static_cast<Context*>(user)->table);
}

ZvErrCode Done(ZvDBRecord* record, void* user) {
    int32_t a = 0;
    char b[16] = {};
    // Goes in as the room in b.
    uint64_t size = sizeof b;
    ZvDBGetFieldINT32(record, "a", &a);
    ZvDBGetFieldByIndex(record, 1, b, &size);
    static_cast<Context*>(user)->seen += std::to_string(a) + "=" + b + ";";
    return 0;
}

TEST(DBParse, RowsReachTheCallbacksAndABadTypeFailsTheFirstRecord) {
    NS_ZvSysScheme::ZvDBTableScheme* table = TableOf("b,c8");
    ASSERT_NE(table, nullptr);
    alignas(CZvComposeBuffer) unsigned char block_bytes[sizeof(CZvComposeBuffer)];
    auto& block = *reinterpret_cast<CZvComposeBuffer*>(block_bytes);
    ASSERT_EQ(ZvMsgInitCompose(&block), 0u);
    // Two rows laid end to end, 1 with x and 2 with an empty text, which Done turns into 1=x;2=;.
    ASSERT_EQ(ZvMsgCompose(&block, "i4c8i4c8", 1, "x", 2, ""), 0u);
    alignas(CZvParseState) unsigned char state_bytes[sizeof(CZvParseState)];
    auto& state = *reinterpret_cast<CZvParseState*>(state_bytes);
    ASSERT_EQ(ZvMsgInitParse(&state, block.data, block.length), 0u);
    Context context{table, {}};
    EXPECT_EQ(ZvDBParseToCallback(NewRecord, Done, table, &state, &context), 0u);
    EXPECT_EQ(context.seen, "1=x;2=;");

    // A value cut short fails its record with the line.
    ASSERT_EQ(ZvMsgInitParse(&state, block.data, block.length - 1), 0u);
    zvtest::CaptureLog();
    EXPECT_NE(ZvDBParseToCallback(NewRecord, Done, table, &state, &context), 0u);
    // The block is one byte short, which cuts the last value. Both numbers count from 0, so record
    // 1, field 1 is b in the second row.
    EXPECT_NE(zvtest::GetCapturedLog().find("Couldn't parse field; record 1; field 1"),
              std::string::npos);
    ZvMsgFreeCompose(&block);
    ZvSchemeFreeTableScheme(table);

    // An integer field of a width no integer has never reaches the parser:
    // the scheme library refuses it (the parser refuses it as well).
    EXPECT_EQ(TableOf("b,i3"), nullptr);
}

}  // namespace
