// The private-profile reads and writes of one section, shared by the
// futures and the options forms of the terminal's settings.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "ini/ini_text.h"

namespace settings_rw {

using NS_ZvSysIni::IniText;

// The longest text a value is read into (a buffer of 261 characters).
constexpr size_t kTextChars = 260;

// The first `chars` characters of a UTF-8 text (never a part of one).
inline std::string CutChars(std::string_view text, size_t chars) {
    size_t at = 0;
    for (size_t n = 0; at < text.size(); ++n) {
        if (n == chars) break;
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return std::string(text.substr(0, at));
}

inline std::string TrimTrailingBlanks(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

// The leading decimal number of a text as a double, 0 when there is none.
inline double LeadingDouble(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (at < text.size() && text[at] == '+') ++at;
    double value = 0;
    const auto result = std::from_chars(text.data() + at, text.data() + text.size(), value);
    return result.ec == std::errc() ? value : 0.0;
}

// Reads of one section of a parsed text, by the private-profile rules.
class SectionReader {
  public:
    SectionReader(const IniText& text, const std::string& section)
        : m_text(text), m_section(section) {}

    int32_t Int(const char* key, int32_t def) const {
        const auto value = m_text.GetString(m_section, key);
        return value ? NS_ZvSysIni::ParseInt32(*value) : def;
    }
    std::string Text(std::string_view key, std::string_view def) const {
        const auto value = m_text.GetString(m_section, key);
        return TrimTrailingBlanks(CutChars(value ? *value : def, kTextChars));
    }
    int32_t Int(const std::string& key, int32_t def) const { return Int(key.c_str(), def); }

  private:
    const IniText& m_text;
    const std::string& m_section;
};

// Writes of one section into a text.
class SectionWriter {
  public:
    SectionWriter(IniText& text, const std::string& section) : m_text(text), m_section(section) {}

    void Text(std::string_view key, std::string_view value) {
        // A value with a line break cannot be kept in an ini line: the
        // key keeps the line it has.
        if (!NS_ZvSysIni::IsWritableValue(value)) return;
        // Reading trims a value and takes one pair of quotes off: a value
        // that would lose its leading blanks or its quotes is quoted.
        const bool quote = !value.empty() &&
                           (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                            value.back() == '\t' ||
                            (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                             value.back() == value.front()));
        if (quote) {
            const std::string quoted = "\"" + std::string(value) + "\"";
            const std::string_view view = quoted;
            m_text.SetValue(m_section, key, &view);
        } else {
            m_text.SetValue(m_section, key, &value);
        }
    }
    void Int(std::string_view key, int32_t value) { Text(key, std::to_string(value)); }

  private:
    IniText& m_text;
    const std::string& m_section;
};

}  // namespace settings_rw
