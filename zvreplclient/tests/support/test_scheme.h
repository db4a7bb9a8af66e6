// Schemes for tests: `tables` tables T0, T1, ... each with the three
// replication fields and a value field, built from an ini image.
#pragma once

#include <string>
#include <vector>

#include "zvsys/scheme.h"
#include "zvsys/scheme_text.h"

namespace zvrepltest {

inline NS_ZvSysScheme::ZvDBScheme* MakeScheme(int tables, int life_number = 1,
                                              const char* name = "S") {
    std::vector<std::string> texts;  // keeps every text alive while the image is read
    texts.reserve(64);
    auto keep = [&](std::string s) { return texts.emplace_back(std::move(s)).c_str(); };
    std::vector<std::vector<ZvSchemeImageKey>> keys;
    std::vector<ZvSchemeImageSection> sections;
    keys.reserve(tables + 1);
    std::vector<ZvSchemeImageKey>& top = keys.emplace_back();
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
