// The statistics query language, read from text that comes from outside:
// the reader looks only inside the text it is given.
//
// Tokens, after tabs, line feeds, carriage returns and blanks: a word (a
// letter, then letters, digits, "$", "@" or "_"; one whose first 3, 7 or 5
// characters are "GET", "MODULES" or "STATS", in any case, is that keyword),
// a number (decimal digits, at most 4294967295), "*", a quoted name
// (everything up to the next double quote), the end; anything else is an
// error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace NS_Stat {

struct Query {
    enum class Select { kAll, kNumber, kName };

    bool stats = false;  // GET STATS; else GET MODULES
    Select modules = Select::kAll;
    uint32_t number = 0;      // with kNumber, never 0 (0 selects every module)
    std::string module_name;  // with kName
    bool one_statistic = false;
    std::string statistic_name;  // with one_statistic
};

enum class ParseResult {
    kOk,
    kBadBeforeKeywords,  // "GET" and "MODULES"/"STATS" were not read
    kBadAfterKeywords,   // they were; query.stats tells which
};

ParseResult ParseQuery(std::string_view text, Query& query);

}  // namespace NS_Stat
