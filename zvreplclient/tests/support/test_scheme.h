// Schemes for tests: `tables` tables T0, T1, ... each with the three
// replication fields and a value field, built from an ini image.
#pragma once

#include <string>
#include <vector>

#include "zvsys/scheme.h"
#include "zvsys/scheme_text.h"

namespace zvrepltest {

// Builds a scheme in memory from short descriptions of its tables. The builders lay out an
// ini-like image: a top section listing the tables and the life number, then one section per table
// with its fields, each list closed by a null pair. The image holds bare pointers, so the texts
// and key lists behind it must stay in place until ZvSchemeCreateSchemeFromStruct has returned.
// MakeSchemeOf takes its fields from TableSpec, while MakeScheme repeats one fixed table.
struct TableSpec {
    TableSpec(std::string n, std::vector<std::string> f,
              std::vector<std::pair<std::string, std::string>> c = {})
        : name(std::move(n)), fields(std::move(f)), custom(std::move(c)) {}
    std::string name;
    std::vector<std::string> fields;  // "name,type", after the three replication fields
    std::vector<std::pair<std::string, std::string>> custom;
};

// A scheme of the given tables, each starting with replID, replRev, replAct.
inline NS_ZvSysScheme::ZvDBScheme* MakeSchemeOf(const std::vector<TableSpec>& tables,
                                                int life_number = 1, const char* name = "S") {
    std::vector<std::string> texts;
    // A growing vector moves its strings, and a short string keeps its characters inside the
    // object, so pointers from `keep` would dangle. Stay within 256 texts: a table uses 2, plus 1
    // per field and 2 per custom key, and the scheme adds 2.
    texts.reserve(256);
    auto keep = [&](std::string s) { return texts.emplace_back(std::move(s)).c_str(); };
    std::vector<std::vector<ZvSchemeImageKey>> keys;
    keys.reserve(tables.size() + 1);
    std::vector<ZvSchemeImageSection> sections;
    std::vector<ZvSchemeImageKey>& top = keys.emplace_back();
    for (const TableSpec& t : tables) top.push_back({"table", keep(t.name)});
    top.push_back({"lifenumber", keep(std::to_string(life_number))});
    // Must come before data() is taken below, since a push can move the list.
    top.push_back({nullptr, nullptr});
    sections.push_back({keep(std::string("dbscheme:") + name), top.data()});
    for (const TableSpec& t : tables) {
        std::vector<ZvSchemeImageKey>& k = keys.emplace_back();
        k = {{"field", "replID,i8"}, {"field", "replRev,i8"}, {"field", "replAct,i8"}};
        for (const std::string& f : t.fields) k.push_back({"field", keep(f)});
        for (const auto& [key, value] : t.custom) k.push_back({keep(key), keep(value)});
        k.push_back({nullptr, nullptr});
        // Gives "table:S:T0" for table T0 of scheme S, matching the "dbscheme:S" of the top
        // section.
        sections.push_back({keep(std::string("table:") + name + ":" + t.name), k.data()});
    }
    sections.push_back({nullptr, nullptr});
    const ZvSchemeImageSection* image = sections.data();
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    ZvSchemeCreateSchemeFromStruct(&scheme, &image, name);
    return scheme;
}

inline NS_ZvSysScheme::ZvDBScheme* MakeScheme(int tables, int life_number = 1,
                                              const char* name = "S") {
    std::vector<std::string> texts;  // keeps every text alive while the image is read
    // The same rule as in MakeSchemeOf. Here the count is 2 * tables + 2, so 31 tables fill the 64
    // places exactly.
    texts.reserve(64);
    auto keep = [&](std::string s) { return texts.emplace_back(std::move(s)).c_str(); };
    std::vector<std::vector<ZvSchemeImageKey>> keys;
    std::vector<ZvSchemeImageSection> sections;
    keys.reserve(tables + 1);
    std::vector<ZvSchemeImageKey>& top = keys.emplace_back();
    // Names run from T0 to T(tables - 1), and the loop below must form the same ones for its
    // sections.
    for (int t = 0; t < tables; ++t) top.push_back({"table", keep("T" + std::to_string(t))});
    top.push_back({"lifenumber", keep(std::to_string(life_number))});
    top.push_back({nullptr, nullptr});
    sections.push_back({keep(std::string("dbscheme:") + name), top.data()});
    for (int t = 0; t < tables; ++t) {
        std::vector<ZvSchemeImageKey>& k = keys.emplace_back();
        k = {{"field", "replID,i8"},
             {"field", "replRev,i8"},
             {"field", "replAct,i8"},
             {"field", "value,c16"},
             {nullptr, nullptr}};
        sections.push_back(
            {keep(std::string("table:") + name + ":T" + std::to_string(t)), k.data()});
    }
    sections.push_back({nullptr, nullptr});
    const ZvSchemeImageSection* image = sections.data();
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    ZvSchemeCreateSchemeFromStruct(&scheme, &image, name);
    return scheme;
}

}  // namespace zvrepltest
