#include "mq/wire/conn_string.h"

#include <limits>

namespace NS_ZvMQ {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsSeparator(char c) {
    return c == ';' || c == ',';
}
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

size_t SkipBlanks(std::string_view s, size_t pos) {
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
    return pos;
}

bool StartsWithNoCase(std::string_view s, size_t pos, std::string_view key) {
    if (s.size() - pos < key.size()) return false;
    for (size_t i = 0; i < key.size(); ++i)
        if (Lower(s[pos + i]) != Lower(key[i])) return false;
    return true;
}

size_t NextSeparator(std::string_view s, size_t pos) {
    while (pos < s.size() && !IsSeparator(s[pos])) ++pos;
    return pos;
}

}  // namespace

std::optional<std::string_view> FindConnectValue(std::string_view s, std::string_view key) {
    while (!key.empty() && IsBlank(key.front())) key.remove_prefix(1);
    while (!key.empty() && IsBlank(key.back())) key.remove_suffix(1);
    if (key.empty()) return std::nullopt;

    size_t pos = 0;
    for (;;) {
        pos = SkipBlanks(s, pos);
        if (pos >= s.size()) return std::nullopt;
        if (StartsWithNoCase(s, pos, key)) {
            const size_t next = SkipBlanks(s, pos + key.size());
            if (next < s.size() && IsSeparator(s[next])) return std::string_view();
            if (next < s.size() && s[next] == '=') {
                const size_t begin = SkipBlanks(s, next + 1);
                return s.substr(begin, NextSeparator(s, begin) - begin);
            }
        }
        const size_t separator = NextSeparator(s, pos);
        if (separator >= s.size()) return std::nullopt;
        pos = separator + 1;
    }
}

std::string GetConnectTextValue(std::string_view conn_str, std::string_view key) {
    return std::string(FindConnectValue(conn_str, key).value_or(std::string_view()));
}

std::optional<int32_t> GetConnectIntValue(std::string_view conn_str, std::string_view key) {
    const auto value = FindConnectValue(conn_str, key);
    if (!value || value->empty()) return std::nullopt;
    return ReadDecimal(*value);
}

int32_t ReadDecimal(std::string_view text) {
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    int64_t value = 0;
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        if (value < kLimit) value = value * 10 + (text[pos] - '0');
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

ZvErrCode AppendConnectItem(std::string& conn_str, std::string_view key, std::string_view value) {
    if (value.find_first_of(";,") != std::string_view::npos) return zverr::COMMON_WRONG_ARGUMENTS;
    if (!conn_str.empty()) conn_str += ';';
    conn_str.append(key).append("=").append(value);
    return 0;
}

}  // namespace NS_ZvMQ
