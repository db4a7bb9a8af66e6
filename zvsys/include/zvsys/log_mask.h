// Masking secrets before they reach a log line, the console or a message:
// every program and library of the system that shows a connect string or a
// log-in text passes it through these first.
//
// A password item is one whose key contains "PASSWORD" in any case (for
// example PASSWORD, Password, NEWPASSWORD), with blanks allowed around the
// key and before '='. Its value becomes "***"; an empty value stays empty,
// so the mask does not hide that no password was given.
//
// Header-only and without state: usable from any deliverable and thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zvlog {

namespace mask_detail {

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

inline bool KeyIsSecret(std::string_view key) {
    constexpr std::string_view kWord = "PASSWORD";
    if (key.size() < kWord.size()) return false;
    for (size_t at = 0; at + kWord.size() <= key.size(); ++at) {
        size_t i = 0;
        while (i < kWord.size()) {
            char c = key[at + i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != kWord[i]) break;
            ++i;
        }
        if (i == kWord.size()) return true;
    }
    return false;
}

// Masks the values of password items in `text`, whose items are separated
// by any character of `separators`. With `to_end`, a password's value runs
// to the end of the text (its separators may be part of the password).
inline std::string Mask(std::string_view text, std::string_view separators, bool to_end) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find_first_of(separators, pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view item = text.substr(pos, end - pos);
        const size_t eq = item.find('=');
        if (eq != std::string_view::npos && KeyIsSecret(item.substr(0, eq))) {
            out.append(item.substr(0, eq + 1));
            size_t value = eq + 1;
            while (value < item.size() && IsBlank(item[value])) ++value;
            const bool empty = to_end ? value == text.size() - pos : value == item.size();
            if (!empty) out.append("***");
            if (to_end) return out;
        } else {
            out.append(item);
        }
        if (end == text.size()) break;
        out.push_back(text[end]);
        pos = end + 1;
    }
    return out;
}

}  // namespace mask_detail

// A connect string: "KEY=value" items separated by ';' or ','.
// "APPNAME=x;PASSWORD=s3cret,HOST=h" gives "APPNAME=x;PASSWORD=***,HOST=h".
inline std::string MaskConnectString(std::string_view text) {
    return mask_detail::Mask(text, ";,", false);
}

// A log-in text: "USERNAME=name;PASSWORD=secret". The value of a password
// item runs to the end of the text, since a password may hold ';'.
inline std::string MaskLoginText(std::string_view text) {
    return mask_detail::Mask(text, ";", true);
}

// A command line: each blank-separated word is masked as a connect string.
inline std::string MaskCommandLine(std::string_view text) {
    return mask_detail::Mask(text, ";, \t", false);
}

}  // namespace zvlog
