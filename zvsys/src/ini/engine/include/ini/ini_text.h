// IniText: the text of one ini file as a list of lines kept byte for byte,
// with the lookups and edits of the classic private-profile functions.
//
// Reading rules: a line is classified after blanks at both ends are removed;
// an empty line is blank; ';' starts a comment line; '[' with a later ']'
// is a section header whose name runs to the last ']' (blanks trimmed);
// anything else is a key line, split at the first '=' with blanks trimmed
// around both parts (a line without '=' is a key without a value). Lines
// before the first header belong to no section. Section and key names are
// compared without regard to ASCII case and the first match wins. A NUL
// byte ends a line's content; CRLF and LF line ends are both read, a
// missing final line end is allowed, a UTF-8 byte-order mark is kept.
//
// Edits change only the lines they concern; Serialize() gives every other
// byte back as it was read. Any bytes parse; nothing here throws except
// std::bad_alloc. Not thread-safe: one owner at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace NS_ZvSysIni {

class IniText {
  public:
    IniText() = default;
    static IniText Parse(std::string_view bytes);
    std::string Serialize() const;

    // The value of a key as the private-profile reading gives it: the value
    // of the first matching key line of the first matching section, with one
    // pair of enclosing quotes (' or ") removed. Nothing when the section or
    // key is absent or the key line has no '='.
    std::optional<std::string> GetString(std::string_view section, std::string_view key) const;

    // The first matching section's key lines as "key=value" (or "key" for a
    // line without '='), names and values trimmed, in file order; comment and
    // blank lines are left out. Empty when the section is absent.
    std::vector<std::string> SectionLines(std::string_view section) const;

    // Every section name once (the first spelling), in file order.
    std::vector<std::string> SectionNames() const;

    // Sets the value of a key (a null value removes the key line); a missing
    // section is added at the end of the file, a missing key after the last
    // non-blank line of its section. Returns false when nothing changed.
    bool SetValue(std::string_view section, std::string_view key, const std::string_view* value);

    // Replaces every line of the section (blank lines that separate it from
    // the next section stay) with `lines`; adds the section when absent.
    void ReplaceSection(std::string_view section, const std::vector<std::string_view>& lines);

  private:
    enum class Kind : uint8_t { Blank, Comment, Section, Key };
    enum class Eol : uint8_t { None, Lf, CrLf };

    struct Line {
        std::string raw;  // the line's bytes without its line end
        Eol eol = Eol::None;
        Kind kind = Kind::Blank;
        bool has_value = false;
        size_t name_pos = 0, name_len = 0;
        size_t value_pos = 0, value_len = 0;

        std::string_view name() const { return std::string_view(raw).substr(name_pos, name_len); }
        std::string_view value() const {
            return std::string_view(raw).substr(value_pos, value_len);
        }
    };

    static Line MakeLine(std::string raw, Eol eol);
    static void Classify(Line& line);

    size_t FindSection(std::string_view name) const;  // npos when absent
    size_t SectionEnd(size_t header) const;           // index of the next header or size()
    void InsertLine(size_t at, std::string raw);

    std::string m_bom;
    std::vector<Line> m_lines;
    Eol m_newline = Eol::Lf;  // the line end that new lines get
};

// Blanks and tabs removed at both ends.
std::string_view TrimBlanks(std::string_view text);

// ASCII case-insensitive equality.
bool NamesEqual(std::string_view a, std::string_view b);

// The library's cleaning of a value: cut at the first "//" that is not part
// of "////", each "////" giving "//"; then blanks and tabs removed at both
// ends.
std::string CleanValue(std::string_view text);

// Doubles every "//", so that CleanValue gives the text back (less blanks at
// its ends).
std::string EscapeDefault(std::string_view text);

// The standard string-to-long conversion in base 10 of a 32-bit long:
// leading white space skipped, an optional sign, digits up to the first
// other character (none gives 0), clamped to the 32-bit range.
int32_t ParseInt32(std::string_view text);

// Whether a name or value can be written to a file and read back the same:
// no line breaks anywhere; a section name must be non-blank; a key must be
// non-blank, hold no '=' and not start with '[' or ';'.
bool IsWritableSection(std::string_view name);
bool IsWritableKey(std::string_view name);
bool IsWritableValue(std::string_view value);
// One line of a section written whole: no line breaks, not blank, not a
// section header.
bool IsWritableSectionLine(std::string_view line);

}  // namespace NS_ZvSysIni
