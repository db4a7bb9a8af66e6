// SQL literals and quoted names, for every text the database library and
// its drivers build: a value or name from outside reaches SQL only through
// these. Header-only and without state.
#pragma once

#include <string>
#include <string_view>

namespace zvdb {

// 'text' with every single quote doubled.
inline std::string Literal(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out.push_back('\'');
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

// "name" with every double quote doubled.
inline std::string QuotedName(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace zvdb
