// Scheme mapping and raw row copy. A stream receives rows laid out by the
// server's scheme (the main scheme) while the program asked for its own (the
// sub scheme), which must be a subset: every sub table exists in the main
// scheme, every field of it in the main table with a matching type. Mapping
// checks this and yields, per sub table, the main table and the main field
// of each sub field; a copy plan turns a table's field map into runs of
// bytes; a copy moves one row from the main layout into the sub layout.
// Log category "ZvReplUtils". Nothing here keeps state or takes a lock.
#pragma once

#include <cstdint>
#include <vector>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

namespace nm_ZvReplClient {

// One run: bytes from the main row to the sub row (offsets relative to
// field 0 of each row).
struct CopyEntry {
    uint32_t main_offset;
    uint32_t sub_offset;
    uint32_t length;
    uint32_t first_main_field;
    uint32_t first_sub_field;
    uint32_t field_count;
};
using CopyPlan = std::vector<CopyEntry>;

// 0, DB:WRONG_DB_SCHEME after its error line, or a failed scheme call's code.
// field_maps[t][f]: the main field of sub field f of sub table t;
// table_map[t]: the main table of sub table t. Sub items of `sub_kind` only.
ZvErrCode MapSchemes(NS_ZvSysScheme::ZvDBScheme* main, NS_ZvSysScheme::ZvDBScheme* sub,
                     std::vector<std::vector<uint32_t>>* field_maps,
                     std::vector<uint32_t>* table_map, uint32_t sub_kind);

ZvErrCode MakeCopyPlan(NS_ZvSysScheme::ZvDBTableScheme* main, NS_ZvSysScheme::ZvDBTableScheme* sub,
                       const std::vector<uint32_t>& field_map, CopyPlan* plan);

void CopyRow(void* destination, const void* source, const CopyPlan& plan);

// The byte offsets of a table's fields in its in-memory record layout,
// relative to field 0.
ZvErrCode FieldOffsets(NS_ZvSysScheme::ZvDBTableScheme* table, std::vector<uint32_t>* offsets);

}  // namespace nm_ZvReplClient
