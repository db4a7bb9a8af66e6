// The decoding layouts of a stream, built once its scheme is agreed.
#include "stream/layouts.h"

#include <cstring>

#include "stream/log.h"
#include "stream/stream.h"
#include "zvsys/record.h"
#include "zvsys/scheme.h"

namespace nm_ZvReplClient {

// Works out how fields travel and where they land: a wire kind and capacity per field, the time
// fields of a table, and the plan for copying server records into client structs. PlanRawCopies
// runs during negotiation, once the schemes are mapped and the server has version 14 or later.
// BuildLayouts runs after the server has accepted the scheme and picks up the finished plans from
// m_raw_plans. Both depend on m_table_map and m_field_maps, which are indexed by desired table.
uint32_t DecimalLength(uint16_t type_word) {
    const uint32_t digits = type_word >> 8, scale = type_word & 0xFF;
    if (digits == 0) return 0;
    // A type word of 0x1005 has 16 digits and scale 5: 2 + 8, plus 1 for the odd scale, makes 11.
    // With scale 4 nothing is added and the length is 10.
    return 2 + digits / 2 + (((digits | scale) & 1) ? 1 : 0);
}

ZvErrCode WireKindOf(char letter, uint32_t n, int32_t m, bool to_bytes_field, uint8_t* kind,
                     uint32_t* capacity) {
    switch (letter) {
        // The extra byte is room for the terminating zero: c10 has capacity 11.
        case 'c':
            *kind = kWireText;
            *capacity = n + 1;
            return 0;
        // Two bytes per character and two for the terminator: w10 has capacity 22.
        case 'w':
            *kind = kWireWide;
            *capacity = 2 * n + 2;
            return 0;
        case 'b':
        case 'z':
            // The receiving field decides, not the letter alone: z100 that fills a b field has
            // capacity 100, and 104 otherwise.
            if (to_bytes_field) {
                *kind = kWireBytes;
                *capacity = n;
            } else {
                *kind = kWireCounted;
                *capacity = n + 4;
            }
            return 0;
        case 'a':
            *kind = kWireInt1;
            *capacity = 1;
            return 0;
        case 'i':
        case 'u':
            // Only these four sizes have a wire kind; a u3 is refused and leaves the outputs
            // untouched.
            switch (n) {
                case 1:
                    *kind = kWireInt1;
                    break;
                case 2:
                    *kind = kWireInt2;
                    break;
                case 4:
                    *kind = kWireInt4;
                    break;
                case 8:
                    *kind = kWireInt8;
                    break;
                default:
                    return zverr::COMMON_WRONG_ARGUMENTS;
            }
            *capacity = n;
            return 0;
        case 't':
            *kind = kWireTime;
            *capacity = 10;
            return 0;
        // Digits and scale are packed into the word that DecimalLength takes apart: n 16 and m 5
        // give 16 * 256 + 5 = 0x1005. The mask keeps a negative m from reaching into the digits.
        case 'd':
        case 's':
            *kind = kWireDecimal;
            *capacity =
                DecimalLength(static_cast<uint16_t>(n * 256 + (static_cast<uint32_t>(m) & 0xFF)));
            return 0;
        case 'f':
            *kind = kWireDouble;
            *capacity = 8;
            return 0;
        default:
            return zverr::COMMON_WRONG_ARGUMENTS;
    }
}

namespace {

using NS_ZvSysScheme::ZvDBTableScheme;

// Releases the table at the end of its scope, so the early returns in the loops below need no
// cleanup of their own.
struct TablePtr {
    ZvDBTableScheme* p = nullptr;
    ~TablePtr() { ZvSchemeFreeTableScheme(p); }
};

// The index of the field a custom attribute names, or -1 (with its line).
int32_t TimeField(ZvDBTableScheme* table, uint32_t t, const char* key, bool local,
                  const char* tag) {
    char name[66] = {};
    uint32_t size = sizeof name;
    // A table without the attribute gets -1 silently. A warning is due only when the attribute
    // names a field that is not there or is not of type t.
    if (ZvSchemeGetCustomField(table, key, name, &size) != 0 || name[0] == 0) return -1;
    uint32_t index = 0;
    if (ZvSchemeGetFieldIndexByName(table, name, &index) != 0) {
        if (local)
            REPL_WARN("Local Time field not exist;tbl %u;local time fld %s;%s", t, name, tag);
        else
            REPL_WARN("Time field not exist;tbl %u;time fld %s;%s", t, name, tag);
        return -1;
    }
    ZvFieldInfo info;
    if (ZvSchemeGetFieldInfoByIndex(table, index, &info) != 0) return -1;
    if (info.type[0] != 't') {
        // The table keeps its layout; only the time field is not taken.
        REPL_WARN("Time field type mismatch;tbl %u;fld %u;type %s;%s", t, index, info.type, tag);
        return -1;
    }
    return static_cast<int32_t>(index);
}

}  // namespace

// Works in local vectors and moves them into the stream at the very end, so a failure at one table
// never leaves a mix of old and new layouts.
ZvErrCode CStream::BuildLayouts() {
    const uint32_t tables = static_cast<uint32_t>(m_table_map.size());
    std::vector<TableLayout> layouts(tables);
    std::vector<CZvRcPtr<CCliRecord>> records;
    uint32_t server_tables = 0;
    ZvSchemeGetTableCount(m_server_scheme.get(), &server_tables);
    // Indexed by server table. The -1 stays for the tables that no desired table maps to.
    std::vector<int32_t> server_to_client(server_tables, -1);
    for (uint32_t t = 0; t < tables; ++t) {
        TablePtr desired, server;
        if (ZvErrCode rc = ZvSchemeGetTableByIndex(m_desired_scheme.get(), t, &desired.p))
            return rc;
        TableLayout& layout = layouts[t];
        uint32_t count = 0;
        ZvSchemeGetFieldCount(desired.p, &count);
        std::vector<char> letters(count);
        for (uint32_t f = 0; f < count; ++f) {
            ZvFieldInfo info;
            if (ZvErrCode rc = ZvSchemeGetFieldInfoByIndex(desired.p, f, &info)) {
                REPL_ERROR_CODE(rc, "Couldn't get field info;tbl %u;fld %u;%s", t, f, m_tag);
                return rc;
            }
            letters[f] = info.type[0];
            FieldLayout fl;
            // Here the field is its own target, so b gives plain bytes and z gives the counted
            // kind.
            if (WireKindOf(info.type[0], info.size, info.precision, info.type[0] == 'b', &fl.kind,
                           &fl.capacity) != 0) {
                REPL_ERROR("Bad type;tbl %u;fld %u;type %s;size %u;%s", t, f, info.type, info.size,
                           m_tag);
                return zverr::COMMON_WRONG_ARGUMENTS;
            }
            fl.client_field = static_cast<int32_t>(f);
            layout.fields.push_back(fl);
        }
        layout.time_field = TimeField(desired.p, t, "REC_TIME_FIELD", false, m_tag);
        layout.local_time_field = TimeField(desired.p, t, "LocalTimeField", true, m_tag);
        const uint32_t st = m_table_map[t];
        if (st < server_to_client.size()) server_to_client[st] = static_cast<int32_t>(t);
        if (m_server_version >= 14) {
            if (ZvErrCode rc = ZvSchemeGetTableByIndex(m_server_scheme.get(), st, &server.p))
                return rc;
            uint32_t server_count = 0;
            ZvSchemeGetFieldCount(server.p, &server_count);
            // Turns the field map around: m_field_maps leads from a desired field to its server
            // field, fills leads back. A map of {2, 0} over three server fields gives {1, -1, 0}.
            std::vector<int32_t> fills(server_count, -1);
            for (uint32_t f = 0; f < m_field_maps[t].size(); ++f)
                if (m_field_maps[t][f] < server_count)
                    fills[m_field_maps[t][f]] = static_cast<int32_t>(f);
            // Server fields that nobody asked for get an entry too, with client_field -1, so
            // server_fields keeps the numbering of the server table.
            for (uint32_t f = 0; f < server_count; ++f) {
                ZvFieldInfo info;
                if (ZvErrCode rc = ZvSchemeGetFieldInfoByIndex(server.p, f, &info)) {
                    REPL_ERROR_CODE(rc, "Couldn't get srv field info;tbl %P;fld %P;%s", uint64_t{t},
                                    uint64_t{f}, m_tag);
                    return rc;
                }
                FieldLayout fl;
                fl.client_field = fills[f];
                const bool to_bytes =
                    fills[f] >= 0 && letters[static_cast<size_t>(fills[f])] == 'b';
                if (WireKindOf(info.type[0], info.size, info.precision, to_bytes, &fl.kind,
                               &fl.capacity) != 0) {
                    REPL_ERROR("Bad type;tbl %P;fld %P;type %s;size %u;%s", uint64_t{t},
                               uint64_t{f}, info.type, info.size, m_tag);
                    return zverr::COMMON_WRONG_ARGUMENTS;
                }
                layout.server_fields.push_back(fl);
            }
            // NegotiateScheme makes these plans under the same version test, so m_raw_plans has an
            // entry for this table.
            layout.raw = m_raw_plans[t];
        }
        CZvRcPtr<CCliRecord> record(new CCliRecord);
        if (ZvErrCode rc = record->Init(desired.p)) return rc;
        records.push_back(std::move(record));
    }
    m_layouts = std::move(layouts);
    m_server_to_client = std::move(server_to_client);
    m_records = std::move(records);
    return 0;
}

// Gives each desired table a fresh plan. It stays in mode 0 as long as the field map is 0, 1, 2
// and so on; extra server fields behind the mapped ones do not change that.
ZvErrCode CStream::PlanRawCopies() {
    m_raw_plans.assign(m_table_map.size(), RawCopyPlan{});
    for (uint32_t t = 0; t < m_table_map.size(); ++t) {
        TablePtr desired, server;
        if (ZvErrCode rc = ZvSchemeGetTableByIndex(m_desired_scheme.get(), t, &desired.p))
            return rc;
        if (ZvErrCode rc =
                ZvSchemeGetTableByIndex(m_server_scheme.get(), m_table_map[t], &server.p))
            return rc;
        RawCopyPlan& plan = m_raw_plans[t];
        uint64_t server_size = 0, client_size = 0;
        if (ZvErrCode rc = ZvRecordGetStructSize(server.p, &server_size)) return rc;
        if (ZvErrCode rc = ZvRecordGetStructSize(desired.p, &client_size)) return rc;
        ZvSchemeGetFieldCount(server.p, &plan.server_fields);
        ZvSchemeGetFieldCount(desired.p, &plan.client_fields);
        // Rounds up to a multiple of 4: 13 becomes 16, and 16 stays 16.
        plan.server_record_size = static_cast<uint32_t>((server_size + 3) & ~uint64_t{3});
        plan.client_struct_size = static_cast<uint32_t>(client_size);
        const std::vector<uint32_t>& map = m_field_maps[t];
        for (uint32_t f = 0; f < map.size(); ++f) {
            // The first field out of place settles the table: a map of {0, 2} stops at field 1,
            // switches to mode 1 and has ranges made from the whole map. The break limits this to
            // one warning and one plan per table.
            if (map[f] == f) continue;
            char name[256] = {};
            uint32_t size = sizeof name;
            ZvSchemeGetTableName(desired.p, name, &size);
            REPL_WARN("Not optimal scheme;tbl '%s' (idx %P);fldIdx %P;%s", name, uint64_t{t},
                      uint64_t{f}, m_tag);
            plan.mode = 1;
            if (ZvErrCode rc = MakeCopyPlan(server.p, desired.p, map, &plan.ranges)) return rc;
            break;
        }
    }
    return 0;
}

}  // namespace nm_ZvReplClient
