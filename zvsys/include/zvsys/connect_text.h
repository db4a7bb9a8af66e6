// Reading connect texts ("APPNAME=app;PASSWORD=x"): items separated by ";"
// or ","; an item is a key, optionally followed by "=" and a value. Blanks
// and tabs around a key and after the "=" are skipped; keys match without
// regard to case; a value runs to the next separator and keeps its trailing
// blanks; the first item with a matching key wins; a key followed directly
// by a separator has an empty value, one that ends the text without "=" is
// not found.
//
// The one reader of connect texts: the message-queue client and the router
// both read them here, so both sides agree on every text.
// Header-only and without state: usable from any deliverable and thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zvconn {

namespace text_detail {

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
inline bool IsSeparator(char c) {
    return c == ';' || c == ',';
}
inline char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline size_t SkipBlanks(std::string_view s, size_t pos) {
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
    return pos;
}
inline bool StartsWithNoCase(std::string_view s, size_t pos, std::string_view key) {
    if (s.size() - pos < key.size()) return false;
    for (size_t i = 0; i < key.size(); ++i)
        if (Lower(s[pos + i]) != Lower(key[i])) return false;
    return true;
}
inline size_t NextSeparator(std::string_view s, size_t pos) {
    while (pos < s.size() && !IsSeparator(s[pos])) ++pos;
    return pos;
}

}  // namespace text_detail

// The value of `key`, or nothing when no item has that key.
inline std::optional<std::string_view> FindConnectValue(std::string_view s, std::string_view key) {
    using namespace text_detail;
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

// The value as text; empty when the key is missing.
inline std::string GetConnectTextValue(std::string_view s, std::string_view key) {
    return std::string(FindConnectValue(s, key).value_or(std::string_view()));
}

}  // namespace zvconn
