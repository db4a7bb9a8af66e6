/*
 * Splits ini text into lines that keep their raw bytes and line ends, so whatever no edit touches
 * is written back unchanged. Parse cuts the input up and Classify notes, as offsets into each raw
 * line, where name and value lie. Lookups and edits find their lines through FindSection and
 * SectionEnd, and Serialize joins the result. The free functions clean values, read numbers and
 * check that text can be written without changing the line structure.
 */
#include "ini/ini_text.h"

#include <algorithm>
#include <limits>

namespace NS_ZvSysIni {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr size_t npos = std::string_view::npos;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The white space that the line classification trims.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != npos;
}

// Position and length of `text` trimmed of IsSpace, inside [pos, pos + len).
void TrimSpaces(std::string_view text, size_t& pos, size_t& len) {
    while (len > 0 && IsSpace(text[pos])) ++pos, --len;
    while (len > 0 && IsSpace(text[pos + len - 1])) --len;
}

std::string_view TrimSpaces(std::string_view text) {
    size_t pos = 0, len = text.size();
    TrimSpaces(text, pos, len);
    return text.substr(pos, len);
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The length check comes first because the loop indexes both names by one position. Only ASCII
// letters are folded.
bool NamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

std::string CleanValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // Must be tested before the two-slash case, or an escaped pair would be cut off as a
        // comment. Three slashes do not match, so "a///b" gives "a".
        if (text.substr(i, 4) == "////") {
            out += "//";
            i += 4;
        } else if (text.substr(i, 2) == "//") {
            break;
        } else {
            out += text[i++];
        }
    }
    return std::string(TrimBlanks(out));
}

// Undone by CleanValue: "a//b" becomes "a////b" and comes back as "a//b". An odd slash is copied
// as it is, so "///" becomes "/////" and also comes back whole.
std::string EscapeDefault(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size();) {
        if (text.substr(i, 2) == "//") {
            out += "////";
            i += 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Stops at the first character that is not a digit: "12px" gives 12 and "px" gives 0. Values
// beyond the 32-bit range are held at its nearer end instead of wrapping.
int32_t ParseInt32(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (IsSpace(text[i]) || text[i] == '\n')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulated as a negative number, whose range holds the minimum.
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 - (text[i] - '0');
        // Leaving as soon as the range is passed also keeps the 64-bit sum from overflowing on a
        // long run of digits.
        if (value < kMin) return negative ? static_cast<int32_t>(kMin) : static_cast<int32_t>(kMax);
    }
    if (negative) return static_cast<int32_t>(value);
    // "2147483648" reaches exactly kMin, which passes the check in the loop but has no positive
    // 32-bit counterpart, so it becomes 2147483647.
    return value < -kMax ? static_cast<int32_t>(kMax) : static_cast<int32_t>(-value);
}

bool IsWritableSection(std::string_view name) {
    return !TrimSpaces(name).empty() && !HasLineBreak(name);
}

// An '=' in the name would move the point where Classify splits the line, and a leading '[' or ';'
// could make it read back as a header or a comment.
bool IsWritableKey(std::string_view name) {
    const std::string_view trimmed = TrimSpaces(name);
    return !trimmed.empty() && !HasLineBreak(name) && name.find('=') == npos &&
           trimmed.front() != '[' && trimmed.front() != ';';
}

bool IsWritableValue(std::string_view value) {
    return !HasLineBreak(value);
}

// Comments and keys without '=' are let through. A leading '[' is refused because it could open
// another section inside the one being replaced.
bool IsWritableSectionLine(std::string_view line) {
    const std::string_view trimmed = TrimSpaces(line);
    return !trimmed.empty() && !HasLineBreak(line) && trimmed.front() != '[';
}

IniText::Line IniText::MakeLine(std::string raw, Eol eol) {
    Line line;
    line.raw = std::move(raw);
    line.eol = eol;
    Classify(line);
    return line;
}

// Must run again whenever raw changes, since the offsets describe that exact text. Being offsets
// and not views, they stay right when the vector moves its lines.
void IniText::Classify(Line& line) {
    const std::string_view raw = line.raw;
    // Whatever follows a NUL byte is not part of the line's content.
    const std::string_view content = raw.substr(0, raw.find('\0'));
    size_t pos = 0, len = content.size();
    TrimSpaces(content, pos, len);
    line.has_value = false;
    line.name_pos = line.value_pos = pos;
    line.name_len = line.value_len = 0;
    if (len == 0) {
        line.kind = Kind::Blank;
        return;
    }
    const std::string_view text = content.substr(pos, len);
    if (text.front() == ';') {
        line.kind = Kind::Comment;
        return;
    }
    if (text.front() == '[') {
        // The last ']' closes the name, so "[a]b]" is section "a]b" and text after it is ignored.
        // Without a ']' the line falls through and counts as a key.
        const size_t close = text.rfind(']');
        if (close != npos && close > 0) {
            line.kind = Kind::Section;
            line.name_pos = pos + 1;
            line.name_len = close - 1;
            TrimSpaces(raw, line.name_pos, line.name_len);
            return;
        }
    }
    line.kind = Kind::Key;
    // The first '=' splits, so "a=b=c" has the value "b=c". For " k = v ", pos is 1 and eq is 2:
    // the value starts at 4 with length 2 and is trimmed to the "v" at 5.
    const size_t eq = text.find('=');
    line.name_pos = pos;
    line.name_len = eq == npos ? len : eq;
    TrimSpaces(raw, line.name_pos, line.name_len);
    if (eq != npos) {
        line.has_value = true;
        line.value_pos = pos + eq + 1;
        line.value_len = len - eq - 1;
        TrimSpaces(raw, line.value_pos, line.value_len);
    }
}

IniText IniText::Parse(std::string_view bytes) {
    IniText text;
    if (bytes.substr(0, kBom.size()) == kBom) {
        text.m_bom = kBom;
        bytes.remove_prefix(kBom.size());
    }
    bool newline_seen = false;
    while (!bytes.empty()) {
        const size_t lf = bytes.find('\n');
        std::string_view raw = bytes.substr(0, lf);
        Eol eol = Eol::None;
        if (lf != npos) {
            eol = Eol::Lf;
            // A carriage return is taken off only before a line feed; elsewhere it stays in raw,
            // so Serialize still writes it.
            if (!raw.empty() && raw.back() == '\r') {
                raw.remove_suffix(1);
                eol = Eol::CrLf;
            }
            bytes.remove_prefix(lf + 1);
        } else {
            bytes = {};
        }
        // The first line break seen sets the style of lines added later; existing lines keep their
        // own.
        if (!newline_seen && eol != Eol::None) {
            text.m_newline = eol;
            newline_seen = true;
        }
        text.m_lines.push_back(MakeLine(std::string(raw), eol));
    }
    return text;
}

std::string IniText::Serialize() const {
    size_t total = m_bom.size();
    for (const Line& line : m_lines) total += line.raw.size() + 2;
    std::string out;
    out.reserve(total);
    out += m_bom;
    for (const Line& line : m_lines) {
        out += line.raw;
        if (line.eol == Eol::CrLf) out += "\r\n";
        if (line.eol == Eol::Lf) out += '\n';
    }
    return out;
}

// The first header of that name wins, so lines under a later duplicate are reached by neither
// lookups nor edits.
size_t IniText::FindSection(std::string_view name) const {
    name = TrimSpaces(name);
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Kind::Section && NamesEqual(m_lines[i].name(), name)) return i;
    return npos;
}

size_t IniText::SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != Kind::Section) ++i;
    return i;
}

std::optional<std::string> IniText::GetString(std::string_view section,
                                              std::string_view key) const {
    const size_t header = FindSection(section);
    if (header == npos) return std::nullopt;
    key = TrimSpaces(key);
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        const Line& line = m_lines[i];
        if (line.kind != Kind::Key || !NamesEqual(line.name(), key)) continue;
        // The first key of the name decides, even if it has no '=' and a later one does.
        if (!line.has_value) return std::nullopt;
        std::string_view value = line.value();
        // The size check keeps a lone quote from matching itself as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

// Rebuilds each key line without the white space around '=', so "k = v" comes out as "k=v". Quotes
// stay, unlike in GetString.
std::vector<std::string> IniText::SectionLines(std::string_view section) const {
    std::vector<std::string> lines;
    const size_t header = FindSection(section);
    if (header == npos) return lines;
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        const Line& line = m_lines[i];
        if (line.kind != Kind::Key) continue;
        std::string text(line.name());
        if (line.has_value) {
            text += '=';
            text += line.value();
        }
        lines.push_back(std::move(text));
    }
    return lines;
}

std::vector<std::string> IniText::SectionNames() const {
    std::vector<std::string> names;
    for (const Line& line : m_lines) {
        if (line.kind != Kind::Section || line.name_len == 0) continue;
        const std::string_view name = line.name();
        const bool seen = std::any_of(names.begin(), names.end(),
                                      [&](const std::string& n) { return NamesEqual(n, name); });
        // The spelling of the first header is the one reported.
        if (!seen) names.emplace_back(name);
    }
    return names;
}

void IniText::InsertLine(size_t at, std::string raw) {
    // The line before must end, or the new line would join it.
    if (at > 0 && m_lines[at - 1].eol == Eol::None) m_lines[at - 1].eol = m_newline;
    m_lines.insert(m_lines.begin() + static_cast<ptrdiff_t>(at),
                   MakeLine(std::move(raw), m_newline));
}

// A null value removes the key. The result is false when there was nothing to remove, which lets
// the caller skip the write.
bool IniText::SetValue(std::string_view section, std::string_view key,
                       const std::string_view* value) {
    section = TrimSpaces(section);
    key = TrimSpaces(key);
    const size_t header = FindSection(section);
    if (header == npos) {
        if (value == nullptr) return false;
        InsertLine(m_lines.size(), "[" + std::string(section) + "]");
        InsertLine(m_lines.size(), std::string(key) + "=" + std::string(*value));
        return true;
    }
    const size_t end = SectionEnd(header);
    // A new key goes after the last line that is not blank, so blank lines before the next header
    // stay there. With "[a]", "x=1", "", "[b]" it lands at index 2.
    size_t last_filled = header;
    for (size_t i = header + 1; i < end; ++i) {
        Line& line = m_lines[i];
        if (line.kind != Kind::Blank) last_filled = i;
        if (line.kind != Kind::Key || !NamesEqual(line.name(), key)) continue;
        if (value == nullptr) {
            // Erasing shifts the later lines and invalidates `line`, so the loop must not go on
            // after it.
            m_lines.erase(m_lines.begin() + static_cast<ptrdiff_t>(i));
        } else {
            // The key keeps the spelling it has in the file.
            line.raw = std::string(line.name()) + "=" + std::string(*value);
            // The rewritten text has new positions: "Key  = 1" becoming "Key=20" moves the value
            // from 7 to 4.
            Classify(line);
        }
        return true;
    }
    if (value == nullptr) return false;
    InsertLine(last_filled + 1, std::string(key) + "=" + std::string(*value));
    return true;
}

// Everything between the header and the trailing blank lines is replaced, comments included; the
// header keeps its spelling.
void IniText::ReplaceSection(std::string_view section, const std::vector<std::string_view>& lines) {
    section = TrimSpaces(section);
    size_t header = FindSection(section);
    if (header == npos) {
        header = m_lines.size();
        InsertLine(header, "[" + std::string(section) + "]");
    }
    const size_t end = SectionEnd(header);
    size_t last_filled = header;
    for (size_t i = header + 1; i < end; ++i)
        if (m_lines[i].kind != Kind::Blank) last_filled = i;
    // When the section has no filled line, last_filled is still the header and the erased range is
    // empty.
    m_lines.erase(m_lines.begin() + static_cast<ptrdiff_t>(header + 1),
                  m_lines.begin() + static_cast<ptrdiff_t>(last_filled + 1));
    for (size_t i = 0; i < lines.size(); ++i) InsertLine(header + 1 + i, std::string(lines[i]));
}

}  // namespace NS_ZvSysIni
