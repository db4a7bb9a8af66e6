// A replication row as the probes print it: its table's name and every
// field as text (ZvTypeToStr; texts turned from CP1251 into UTF-8), by
// field name.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "plat/text.h"
#include "zvsys/convert.h"
#include "zvsys/record.h"
#include "zvsys/scheme.h"

namespace exchsim_probe {

struct RowText {
    std::string table;
    std::map<std::string, std::string> fields;
};

// False when the record has no scheme; a field that cannot be read is "?".
inline bool ReadRowText(ZvDBRecord* record, RowText* out) {
    NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
    if (ZvRecordGetSchemeFromRecord(record, &table) != 0 || table == nullptr) return false;
    char name[256] = {};
    uint32_t name_size = sizeof name;
    ZvSchemeGetTableName(table, name, &name_size);
    out->table = name;
    out->fields.clear();
    uint32_t count = 0;
    ZvSchemeGetFieldCount(table, &count);
    std::vector<unsigned char> value(8192);
    std::vector<char> text(8192);
    for (uint32_t f = 0; f < count; ++f) {
        ZvFieldInfo info;
        ZvSchemeGetFieldInfoByIndex(table, f, &info);
        uint32_t n = 0;
        int32_t m = 0;
        char letter = 0;
        ZvSchemeGetTypeSizeInfo(table, f, &n, &m, &letter);
        uint64_t size = value.size(), text_size = text.size();
        const char type[2] = {letter, 0};
        const bool read =
            ZvRecordGetFieldByIndex(record, f, value.data(), &size) == 0 &&
            ZvTypeToStr(text.data(), &text_size, type, n, m, value.data(), size, 0) == 0;
        // Texts are CP1251 in the rows; the probes print UTF-8.
        out->fields[info.name] =
            !read ? std::string("?") : letter == 'c' ? plat::Cp1251ToUtf8(text.data()) : text.data();
    }
    ZvSchemeFreeTableScheme(table);
    return true;
}

}  // namespace exchsim_probe
