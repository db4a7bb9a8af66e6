// Every export that takes an object refuses a null one with
// COMMON:WRONG_ARGUMENTS instead of calling through it.
#include <gtest/gtest.h>

#include <functional>

#include "zvsys/compose.h"
#include "zvsys/composer.h"
#include "zvsys/record.h"
#include "zvsys/record_compose.h"
#include "zvsys/scheme.h"

namespace {

// One export bound to a null object. The name goes into the failure message, since the loop cannot
// otherwise tell which callable failed.
struct Case {
    const char* name;
    std::function<ZvErrCode()> call;
};

// Lambdas give exports with different parameters one signature, so covering another one takes a
// single row. An export belongs in the table only if its answer to null is the wrong-arguments
// code.
TEST(NullObjects, EveryObjectExportRefusesANullObject) {
    // Where a case captures these locals, its outputs are real, so the refusal comes from the null
    // object and not from a missing output. They are captured by reference and must outlive the
    // loop below.
    uint64_t u64 = 0;
    uint32_t u32 = 0;
    void* data = nullptr;
    char text[16];
    uint32_t text_size = sizeof text;
    int flag = 0;
    const Case cases[] = {
        {"ZvSysCompose", [] { return ZvSysCompose(nullptr, "u4", 1); }},
        {"ZvSysComposeAtIndex", [] { return ZvSysComposeAtIndex(nullptr, 0, "u4", 1); }},
        {"ZvSysComposeGetBuffer", [&] { return ZvSysComposeGetBuffer(nullptr, &data); }},
        {"ZvSysComposeGetSize", [&] { return ZvSysComposeGetSize(nullptr, &u64); }},
        {"ZvSysInitParser", [] { return ZvSysInitParser(nullptr, "x", 1); }},
        {"ZvSysParse", [&] { return ZvSysParse(nullptr, "u4", &u32); }},
        {"ZvSysGetIndex", [&] { return ZvSysGetIndex(nullptr, &u64); }},
        {"ZvSysComposeField", [] { return ZvSysComposeField(nullptr, nullptr, 0); }},
        {"ZvSysComposeFromRecord", [] { return ZvSysComposeFromRecord(nullptr, nullptr); }},
        {"ZvSysParseToRecord", [] { return ZvSysParseToRecord(nullptr, nullptr); }},
        {"ZvRecordGetFieldsCount", [&] { return ZvRecordGetFieldsCount(nullptr, &u64); }},
        {"ZvRecordClear", [] { return ZvRecordClear(nullptr); }},
        {"ZvRecordIsFieldNullByIndex",
         [&] { return ZvRecordIsFieldNullByIndex(nullptr, 0, &flag); }},
        {"ZvRecordSetFieldNull", [] { return ZvRecordSetFieldNull(nullptr, "a"); }},
        {"ZvRecordCopyRecord", [] { return ZvRecordCopyRecord(nullptr, nullptr); }},
        {"ZvRecordGetStructSize", [&] { return ZvRecordGetStructSize(nullptr, &u64); }},
        {"ZvSchemeGetSchemeName",
         [&] { return ZvSchemeGetSchemeName(nullptr, text, &text_size); }},
        {"ZvSchemeGetTableCount", [&] { return ZvSchemeGetTableCount(nullptr, &u32); }},
        {"ZvSchemeGetFieldCount", [&] { return ZvSchemeGetFieldCount(nullptr, &u32); }},
        {"ZvSchemeGetIndexCount", [&] { return ZvSchemeGetIndexCount(nullptr, &u32); }},
        {"ZvSchemeGetIndexFieldCount",
         [&] { return ZvSchemeGetIndexFieldCount(nullptr, &u32); }},
    };
    // The exports run here, not while the table is built. EXPECT lets the remaining cases run
    // after a mismatch.
    for (const Case& c : cases) EXPECT_EQ(c.call(), zverr::COMMON_WRONG_ARGUMENTS) << c.name;
    // Releasing nothing stays a harmless no-op.
    EXPECT_EQ(ZvSysFreeComposer(nullptr), 0u);
    EXPECT_EQ(ZvSysFreeParser(nullptr), 0u);
    // Resetting sides with the two free calls: null yields 0, which is why it cannot be a row of
    // the table.
    EXPECT_EQ(ZvSysResetComposer(nullptr), 0u);
}

}  // namespace
