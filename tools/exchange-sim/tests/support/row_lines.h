// Row lines as zvrepl_probe --fields and exchsim --list print them:
//   row <table index> <replID> <replRev> <name>=<value> <name>=<value> ...
// (values may hold blanks; a field starts at " <identifier>="), and the
// listing's table lines "table <stream>.<table> rows <n> head <rev>".
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace exchsimtest {

struct RowLine {
    uint32_t table = 0;
    int64_t id = 0, rev = 0;
    std::map<std::string, std::string> fields;
};

inline bool ParseRow(const std::string& line, RowLine* out) {
    static const std::regex head(R"(^row (\d+) (-?\d+) (-?\d+))");
    static const std::regex field(R"( ([A-Za-z_][A-Za-z0-9_]*)=)");
    std::smatch m;
    if (!std::regex_search(line, m, head)) return false;
    out->table = static_cast<uint32_t>(std::stoul(m[1]));
    out->id = std::stoll(m[2]);
    out->rev = std::stoll(m[3]);
    out->fields.clear();
    const std::string rest = m.suffix();
    std::vector<std::pair<std::string, size_t>> starts;  // name, where its value starts
    std::vector<size_t> ends;
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), field);
         it != std::sregex_iterator(); ++it) {
        ends.push_back(static_cast<size_t>(it->position()));
        starts.emplace_back((*it)[1], static_cast<size_t>(it->position() + it->length()));
    }
    ends.push_back(rest.size());
    for (size_t i = 0; i < starts.size(); ++i)
        out->fields[starts[i].first] =
            rest.substr(starts[i].second, ends[i + 1] - starts[i].second);
    return true;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Every row line of the text.
inline std::vector<RowLine> ParseRows(const std::string& text) {
    std::vector<RowLine> rows;
    RowLine row;
    for (const std::string& line : Lines(text))
        if (ParseRow(line, &row)) rows.push_back(row);
    return rows;
}

// A listing: the rows of each "stream.table", in the order printed.
inline std::map<std::string, std::vector<RowLine>> ParseListing(const std::string& text) {
    std::map<std::string, std::vector<RowLine>> out;
    std::string current;
    RowLine row;
    for (const std::string& line : Lines(text)) {
        if (line.rfind("table ", 0) == 0) {
            current = line.substr(6, line.find(' ', 6) - 6);
            out[current];
        } else if (!current.empty() && ParseRow(line, &row)) {
            out[current].push_back(row);
        }
    }
    return out;
}

}  // namespace exchsimtest
