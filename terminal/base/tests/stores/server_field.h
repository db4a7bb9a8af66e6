// The value of a signed 32-bit field of a replication server's row, by the
// field's name (a test failure when the table has no such field).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "repl_table.h"

namespace storetest {

inline int32_t ServerField(const zvexch::ReplTable& t, const zvexch::ReplRow& r, const char* name) {
    for (size_t f = 0; f < t.Fields().size(); ++f) {
        if (t.FieldName(f) != name) continue;
        int32_t value = 0;
        std::memcpy(&value, r.image.data() + t.Fields()[f].offset, sizeof value);
        return value;
    }
    ADD_FAILURE() << "no field " << name;
    return 0;
}

}  // namespace storetest
