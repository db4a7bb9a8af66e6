/*
 * Turns the text of a statistics query into a Query. The Lexer walks a view of the text once and
 * hands out one token at a time; ParseQuery pulls at most four tokens: GET, MODULES or STATS, a
 * module selector and a statistic selector. Names are views into the source until they are copied
 * into the Query, so the result does not depend on the source's lifetime. Text behind the last
 * token that is needed is not looked at.
 */
#include "mqstat/stat_query.h"

namespace NS_Stat {

namespace {

enum class Tok { kEnd, kGet, kModules, kStats, kWord, kNumber, kStar, kQuoted, kError };

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when the word's first characters spell the keyword, in any case.
bool StartsWithKeyword(std::string_view word, std::string_view keyword) {
    if (word.size() < keyword.size()) return false;
    for (size_t i = 0; i < keyword.size(); ++i)
        if (Upper(word[i]) != keyword[i]) return false;
    return true;
}

class Lexer {
  public:
    explicit Lexer(std::string_view text) : m_text(text) {}

    // The next token; words and quoted names in `text`, numbers in `number`.
    Tok Next(std::string_view& text, uint32_t& number) {
        while (m_pos < m_text.size() && IsSpace(m_text[m_pos])) ++m_pos;
        if (m_pos == m_text.size()) return Tok::kEnd;
        const char c = m_text[m_pos];
        if (c == '*') {
            ++m_pos;
            return Tok::kStar;
        }
        if (c == '"') {
            const size_t close = m_text.find('"', m_pos + 1);
            // A quote that is never closed is an error. An empty pair of quotes is a valid token
            // with an empty name, which matches no module, as RegisterModule refuses empty names.
            if (close == std::string_view::npos) return Tok::kError;
            text = m_text.substr(m_pos + 1, close - m_pos - 1);
            m_pos = close + 1;
            return Tok::kQuoted;
        }
        if (IsDigit(c)) {
            uint64_t value = 0;
            for (; m_pos < m_text.size() && IsDigit(m_text[m_pos]); ++m_pos) {
                value = value * 10 + static_cast<uint64_t>(m_text[m_pos] - '0');
                // Checked after each digit, so value never exceeds 4294967295 * 10 + 9 and cannot
                // overflow 64 bits. The number ends at the first non-digit: "12abc" gives the
                // number 12, then the word "abc".
                if (value > UINT32_MAX) return Tok::kError;  // no module has such a number
            }
            number = static_cast<uint32_t>(value);
            return Tok::kNumber;
        }
        if (IsLetter(c)) {
            const size_t start = m_pos;
            while (m_pos < m_text.size() && IsWordChar(m_text[m_pos])) ++m_pos;
            text = m_text.substr(start, m_pos - start);
            if (StartsWithKeyword(text, "GET")) return Tok::kGet;
            if (StartsWithKeyword(text, "MODULES")) return Tok::kModules;
            if (StartsWithKeyword(text, "STATS")) return Tok::kStats;
            return Tok::kWord;
        }
        return Tok::kError;
    }

  private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool IsWordChar(char c) {
        return IsLetter(c) || IsDigit(c) || c == '$' || c == '@' || c == '_';
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

bool IsName(Tok t) {
    return t == Tok::kWord || t == Tok::kQuoted;
}

}  // namespace

// Resets q first, so a reused Query carries nothing over. On an error q may be partly filled;
// q.stats is meaningful once both keywords were read, and RunQuery picks the header by it.
ParseResult ParseQuery(std::string_view source, Query& q) {
    q = Query{};
    Lexer lex(source);
    std::string_view text;
    uint32_t number = 0;

    if (lex.Next(text, number) != Tok::kGet) return ParseResult::kBadBeforeKeywords;
    const Tok what = lex.Next(text, number);
    if (what != Tok::kModules && what != Tok::kStats) return ParseResult::kBadBeforeKeywords;
    q.stats = what == Tok::kStats;

    const Tok sel = lex.Next(text, number);
    if (sel == Tok::kEnd) return ParseResult::kOk;  // everything
    // Number 0 leaves the selection at kAll, the same as "*" or no selector.
    if (sel == Tok::kNumber) {
        if (number != 0) {
            q.modules = Query::Select::kNumber;
            q.number = number;
        }
    } else if (IsName(sel)) {
        q.modules = Query::Select::kName;
        q.module_name = text;
    } else if (sel != Tok::kStar) {
        return ParseResult::kBadAfterKeywords;
    }
    // A module query is complete after its selector; what follows is ignored.
    if (!q.stats) return ParseResult::kOk;

    // For example, GET STATS 3 "Name" yields number 3 and statistic_name Name, while GET STATS 3 *
    // leaves one_statistic false and so lists the whole module.
    const Tok stat = lex.Next(text, number);
    if (stat == Tok::kEnd || stat == Tok::kStar) return ParseResult::kOk;
    if (!IsName(stat)) return ParseResult::kBadAfterKeywords;
    q.one_statistic = true;
    q.statistic_name = text;
    return ParseResult::kOk;
}

}  // namespace NS_Stat
