// Helpers of the record tests: table schemes written as field lines, and
// records and schemes that free themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "zvsys/record.h"
#include "zvsys/scheme.h"
#include "zvsys/scheme_text.h"

namespace zvtest {

struct RecordFree {
    void operator()(ZvDBRecord* r) const { ZvRecordFree(r); }
    void operator()(NS_ZvSysScheme::ZvDBTableScheme* t) const { ZvSchemeFreeTableScheme(t); }
};
using RecordPtr = std::unique_ptr<ZvDBRecord, RecordFree>;
using TablePtr = std::unique_ptr<NS_ZvSysScheme::ZvDBTableScheme, RecordFree>;

// A table scheme from "name,type[,table.field]" lines, as an ini section
// would give them; no lines make an empty table scheme.
inline TablePtr Table(const char* name, std::initializer_list<const char*> fields) {
    TablePtr table(IntCreateTableScheme(name, ZV_SCHEME_ITEM_TABLE));
    for (const char* field : fields)
        EXPECT_EQ(IntAddTextCbk(name, "field", field, table.get()), 0) << field;
    return table;
}

inline RecordPtr Record(NS_ZvSysScheme::ZvDBTableScheme* table) {
    ZvDBRecord* record = nullptr;
    EXPECT_EQ(ZvRecordCreateInMemory(&record, table), 0u);
    return RecordPtr(record);
}

inline std::string Bytes(const void* data, size_t size) {
    return std::string(static_cast<const char*>(data), size);
}

}  // namespace zvtest
