// The error lines of the field exports: one line a failed call, category
// "ZvSysRecord", with the code, the record's handle and, when the record
// can name it, its table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/log.h"
#include "zvsys/record.h"

namespace NS_ZvSysRecord {

inline constexpr char kLogCategory[] = "ZvSysRecord";

// Copies the record's table name into table (64 bytes); false when the
// record or its scheme cannot give it.
bool TableNameOf(ZvDBRecord* record, char (&table)[64]);

inline unsigned long long HandleOf(ZvDBRecord* record) {
    return reinterpret_cast<uintptr_t>(record);
}

inline const char* TextOf(const char* text) {
    return text ? text : "";
}

// Logs with with_table (handle, table name, args...) when the table name is
// known, else with without_table (handle, args...).
template <class... Args>
void ReportFieldError(ZvDBRecord* record, ZvErrCode code, const char* with_table,
                      const char* without_table, Args... args) {
    char table[64];
    if (TableNameOf(record, table))
        ZvLogErrorWithCodeEx(code, kLogCategory, with_table, HandleOf(record), table, args...);
    else
        ZvLogErrorWithCodeEx(code, kLogCategory, without_table, HandleOf(record), args...);
}

}  // namespace NS_ZvSysRecord
