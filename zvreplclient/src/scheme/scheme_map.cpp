/*
 * Matches a program's tables and fields to the server's by name, then turns the match into byte
 * runs that carry a row from one layout to the other. MapSchemes reads both schemes in full, looks
 * up each sub item among the main ones and yields the field indexes MakeCopyPlan works from;
 * FieldOffsets tells that function where each field lies. A plan depends only on the two tables
 * and the field map, so one plan can serve CopyRow for many rows.
 */
#include "scheme/scheme_map.h"

#include <array>
#include <cstring>
#include <map>
#include <string>

#include "zvsys/log.h"
#include "zvsys/record.h"
#include "zvsys/trace.h"
#include "zvsys/types.h"

namespace nm_ZvReplClient {

namespace {

using NS_ZvSysScheme::ZvDBScheme;
using NS_ZvSysScheme::ZvDBTableScheme;

// Owns one table scheme reference and frees it in the destructor. Moving empties the source and
// copying is deleted, so the reference is given back once.
struct TableScheme {
    ZvDBTableScheme* p = nullptr;
    explicit TableScheme(ZvDBTableScheme* t = nullptr) : p(t) {}
    TableScheme(TableScheme&& o) noexcept : p(o.p) { o.p = nullptr; }
    TableScheme(const TableScheme&) = delete;
    ~TableScheme() { ZvSchemeFreeTableScheme(p); }
};

struct ItemDescription {
    std::string name;
    TableScheme table;
    std::vector<ZvFieldInfo> fields;
    std::map<std::string, uint32_t> field_by_name;
};

// Items are stored in index order, so a position in out equals the item's index for that kind. On
// failure out is left partly filled, and destroying it frees the tables fetched so far.
ZvErrCode Describe(ZvDBScheme* scheme, uint32_t kind, std::vector<ItemDescription>* out) {
    uint32_t count = 0;
    if (ZvErrCode rc = ZvSchemeGetItemCount(scheme, &count, kind)) return rc;
    out->clear();
    out->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        ItemDescription& d = out->emplace_back();
        if (ZvErrCode rc = ZvSchemeGetItemByIndex(scheme, i, &d.table.p, kind)) return rc;
        char name[256];
        uint32_t size = sizeof name;
        if (ZvErrCode rc = ZvSchemeGetTableName(d.table.p, name, &size)) return rc;
        d.name = name;
        uint32_t fields = 0;
        if (ZvErrCode rc = ZvSchemeGetFieldCount(d.table.p, &fields)) return rc;
        d.fields.resize(fields);
        for (uint32_t f = 0; f < fields; ++f) {
            if (ZvErrCode rc = ZvSchemeGetFieldInfoByIndex(d.table.p, f, &d.fields[f])) return rc;
            d.field_by_name.emplace(d.fields[f].name, f);
        }
    }
    return 0;
}

// Size and precision must agree first, because rows are later copied as raw bytes without
// conversion. After that z pairs with b, and s with d, by first letter alone and in either
// direction; other differing type strings are refused.
bool TypesMatch(const ZvFieldInfo& sub, const ZvFieldInfo& main) {
    if (sub.size != main.size || sub.precision != main.precision) return false;
    if (std::strcmp(sub.type, main.type) == 0) return true;
    const char a = sub.type[0], b = main.type[0];
    return (a == 'z' && b == 'b') || (a == 'b' && b == 'z') || (a == 's' && b == 'd') ||
           (a == 'd' && b == 's');
}

}  // namespace

ZvErrCode MapSchemes(ZvDBScheme* main, ZvDBScheme* sub,
                     std::vector<std::vector<uint32_t>>* field_maps,
                     std::vector<uint32_t>* table_map, uint32_t sub_kind) {
    if (!main || !sub || !field_maps || !table_map) return zverr::COMMON_WRONG_ARGUMENTS;
    std::vector<ItemDescription> mains, subs;
    if (ZvErrCode rc = Describe(main, ZV_SCHEME_ITEM_ALL, &mains)) return rc;
    if (ZvErrCode rc = Describe(sub, sub_kind, &subs)) return rc;
    std::map<std::string, uint32_t> main_by_name;
    for (uint32_t i = 0; i < mains.size(); ++i) main_by_name.emplace(mains[i].name, i);
    std::vector<std::vector<uint32_t>> fields(subs.size());
    std::vector<uint32_t> tables(subs.size());
    for (size_t t = 0; t < subs.size(); ++t) {
        const auto found = main_by_name.find(subs[t].name);
        if (found == main_by_name.end()) {
            ZV_TRACE(ZvLogErrorWithCodeEx, zverr::DB_WRONG_DB_SCHEME, "ZvReplUtils",
                     "Table '%s' is absent in main scheme", subs[t].name.c_str());
            return zverr::DB_WRONG_DB_SCHEME;
        }
        tables[t] = found->second;
        const ItemDescription& m = mains[found->second];
        for (const ZvFieldInfo& f : subs[t].fields) {
            const auto mf = m.field_by_name.find(f.name);
            if (mf == m.field_by_name.end()) {
                ZV_TRACE(ZvLogErrorWithCodeEx, zverr::DB_WRONG_DB_SCHEME, "ZvReplUtils",
                         "There is no field '%s' in main scheme table '%s'", f.name,
                         m.name.c_str());
                return zverr::DB_WRONG_DB_SCHEME;
            }
            const ZvFieldInfo& main_field = m.fields[mf->second];
            if (!TypesMatch(f, main_field)) {
                ZV_TRACE(ZvLogErrorWithCodeEx, zverr::DB_WRONG_DB_SCHEME, "ZvReplUtils",
                         "Type mismatch for field '%s' in table '%s'; main scheme fld type %s; sub "
                         "scheme fld type %s",
                         f.name, m.name.c_str(), main_field.type, f.type);
                return zverr::DB_WRONG_DB_SCHEME;
            }
            // Pushed in sub field order, so entry f belongs to sub field f: three sub fields found
            // at main positions 2, 0 and 5 give {2, 0, 5}.
            fields[t].push_back(mf->second);
        }
    }
    *field_maps = std::move(fields);
    *table_map = std::move(tables);
    return 0;
}

ZvErrCode FieldOffsets(ZvDBTableScheme* table, std::vector<uint32_t>* offsets) {
    uint32_t count = 0;
    if (ZvErrCode rc = ZvSchemeGetFieldCount(table, &count)) return rc;
    // Offset tables of up to 50 fields use a fixed work area.
    std::array<void*, 50> fixed{};
    std::vector<void*> large;
    void** addresses = fixed.data();
    if (count > fixed.size()) {
        large.resize(count);
        addresses = large.data();
    }
    ZvDBRecord* record = nullptr;
    uint64_t size = 0;
    // Creating a record makes the library lay the fields out and report their addresses. Only
    // distances from field 0 are kept, so they stay valid after the record is freed.
    if (ZvErrCode rc = ZvRecordCreateInMemoryEx(&record, table, addresses, &size, nullptr))
        return rc;
    offsets->resize(count);
    for (uint32_t f = 0; f < count; ++f)
        (*offsets)[f] = static_cast<uint32_t>(static_cast<char*>(addresses[f]) -
                                              static_cast<char*>(addresses[0]));
    ZvRecordFree(record);
    return 0;
}

ZvErrCode MakeCopyPlan(ZvDBTableScheme* main, ZvDBTableScheme* sub,
                       const std::vector<uint32_t>& field_map, CopyPlan* plan) {
    if (!main || !sub || !plan) return zverr::COMMON_WRONG_ARGUMENTS;
    std::vector<uint32_t> main_offsets, sub_offsets;
    if (ZvErrCode rc = FieldOffsets(main, &main_offsets)) return rc;
    if (ZvErrCode rc = FieldOffsets(sub, &sub_offsets)) return rc;
    // A map shorter than the sub table is accepted; the sub fields past its end get no copy entry.
    if (field_map.size() > sub_offsets.size()) return zverr::COMMON_WRONG_ARGUMENTS;
    for (uint32_t l : field_map)
        if (l >= main_offsets.size()) return zverr::COMMON_WRONG_ARGUMENTS;
    plan->clear();
    for (size_t h = 0; h < field_map.size();) {
        const uint32_t l = field_map[h];
        size_t end = h + 1;  // one past the run's last sub field
        // A run grows while the main indexes rise by one, but only from a start that is 4-byte
        // aligned in both rows; otherwise the field goes alone. With aligned starts, the map {2,
        // 3, 4, 7} gives a run of three fields and a run of one. One memcpy covers a run, so its
        // fields must keep the same spacing in both layouts.
        if (main_offsets[l] % 4 == 0 && sub_offsets[h] % 4 == 0)
            while (end < field_map.size() && field_map[end] == field_map[end - 1] + 1) ++end;
        const uint32_t m = field_map[end - 1];
        uint32_t size = 0;
        int32_t precision = 0;
        char letter = 0;
        if (ZvErrCode rc = ZvSchemeGetTypeSizeInfo(main, m, &size, &precision, &letter)) return rc;
        uint64_t stored = 0, align = 0;
        if (ZvErrCode rc = ZvSysTypeGetSizeAndAlign(letter, size, static_cast<uint32_t>(precision),
                                                    &stored, &align))
            return rc;
        // The length reaches from the first field's start to the end of the last field's stored
        // bytes, padding between them included: main offsets 16, 24 and 32 with 8 stored bytes
        // give 32 - 16 + 8 = 24.
        plan->push_back({main_offsets[l], sub_offsets[h],
                         main_offsets[m] - main_offsets[l] + static_cast<uint32_t>(stored), l,
                         static_cast<uint32_t>(h), static_cast<uint32_t>(end - h)});
        h = end;
    }
    return 0;
}

// Both pointers must address field 0 of rows laid out as the plan expects, and the rows must not
// overlap. Destination bytes outside the runs keep their values.
void CopyRow(void* destination, const void* source, const CopyPlan& plan) {
    auto* dst = static_cast<unsigned char*>(destination);
    const auto* src = static_cast<const unsigned char*>(source);
    for (const CopyEntry& e : plan) std::memcpy(dst + e.sub_offset, src + e.main_offset, e.length);
}

}  // namespace nm_ZvReplClient
