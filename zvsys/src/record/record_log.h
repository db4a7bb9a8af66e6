// The error lines of the field exports: one line a failed call, category
// "ZvSysRecord", with the code, the record's handle and, when the record
// can name it, its table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/log.h"
#include "zvsys/record.h"
#include "zvsys/trace.h"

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

}  // namespace NS_ZvSysRecord

// Logs a failed field call behind its own trace switch: with_table
// (handle, table name, args...) when the table name is known, else
// without_table (handle, args...). A macro, so that each call site keeps a
// switch of its own.
#define ZV_RECORD_FIELD_ERROR(record, code, with_table, without_table, ...)                     \
    do {                                                                                        \
        char zv_table_[64];                                                                     \
        if (NS_ZvSysRecord::TableNameOf((record), zv_table_))                                   \
            ZV_TRACE(ZvLogErrorWithCodeEx, (code), NS_ZvSysRecord::kLogCategory, with_table,    \
                     NS_ZvSysRecord::HandleOf(record), zv_table_ __VA_OPT__(, ) __VA_ARGS__);   \
        else                                                                                    \
            ZV_TRACE(ZvLogErrorWithCodeEx, (code), NS_ZvSysRecord::kLogCategory, without_table, \
                     NS_ZvSysRecord::HandleOf(record) __VA_OPT__(, ) __VA_ARGS__);              \
    } while (0)
