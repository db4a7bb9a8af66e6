/*
 * Builds per-neighbour forwarding rules from ini keys and answers whether an origin's messages may
 * pass a neighbour. OnKey must run first, once per key: two reserved keys set the link flags,
 * other keys name a neighbour whose text ParseRule reads through Lexer. Check then gets the
 * neighbour's rule from Find and falls back on the caller's default where no rule settles it.
 */
#include "route/route_transit.h"

#include <strings.h>

#include <cctype>

#include "zvsys/errors.h"
#include "zvsys/trace.h"

namespace RouterRoute {

namespace {
constexpr const char* kSection = "ZvMQRouter:transit";
constexpr size_t kNameKept = 1023;

enum class Token { Star, Name, Not, Semi, End, Error };

struct Lexer {
    std::string_view text;
    size_t pos = 0;
    std::string_view name;

    // A name holds letters and digits only, so "node-1" gives the name "node" and then Error at
    // the dash. `name` is a view into the text, which must outlive it.
    Token Next() {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
        if (pos >= text.size()) return Token::End;
        const char c = text[pos];
        if (c == '*') return ++pos, Token::Star;
        if (c == '!') return ++pos, Token::Not;
        if (c == ';') return ++pos, Token::Semi;
        if (std::isalnum(static_cast<unsigned char>(c))) {
            const size_t start = pos;
            while (pos < text.size() && std::isalnum(static_cast<unsigned char>(text[pos]))) ++pos;
            // `pos` has already passed the whole run, so the tail of an overlong name is dropped
            // and not read as a second name.
            name = text.substr(start, std::min(pos - start, kNameKept));
            return Token::Name;
        }
        return Token::Error;
    }
};
}  // namespace

bool CTransitRules::ParseRule(std::string_view text, TransitRule& rule) {
    Lexer lex{text, 0, {}};
    for (;;) {
        Token t = lex.Next();
        switch (t) {
            case Token::End:
                return true;
            case Token::Semi:
                continue;
            case Token::Star:
                rule.mode = 0;
                continue;
            case Token::Name:
                // Names leave the mode alone: "!* B" gives mode 1 with B allowed, while a bare "B"
                // keeps mode -1 for Check to settle.
                rule.allow.emplace(lex.name);
                continue;
            case Token::Not:
                t = lex.Next();
                if (t == Token::Star) {
                    rule.mode = 1;
                } else if (t == Token::Name) {
                    rule.deny.emplace(lex.name);
                } else {
                    return false;
                }
                continue;
            case Token::Error:
                return false;
        }
    }
}

int CTransitRules::OnKey(const char* section, const char* key, const char* value) {
    if (section == nullptr || key == nullptr || value == nullptr ||
        ::strcasecmp(section, kSection) != 0)
        return static_cast<int>(zverr::COMMON_CANCEL_ENUM);
    const bool is_default = ::strcasecmp(key, "transit_default_link") == 0;
    if (is_default || ::strcasecmp(key, "transit_direct_link") == 0) {
        // Only the first character counts: "0" clears the flag, other text sets it, and an empty
        // value keeps the current setting.
        if (value[0] != '\0') (is_default ? m_default_link : m_direct_link) = value[0] != '0';
        return 0;
    }
    auto it = m_rules.try_emplace(key).first;
    if (!ParseRule(value, it->second)) {
        ZV_TRACE(ZvLogInfoEx, "route", "Error in transit info;node '%s'", key);
        // Parsing may have filled part of the rule before it failed. Without an entry the
        // neighbour gets the caller's default.
        m_rules.erase(it);
    }
    return 0;
}

const TransitRule* CTransitRules::Find(std::string_view neighbour) const {
    auto it = m_rules.find(neighbour);
    return it == m_rules.end() ? nullptr : &it->second;
}

bool CTransitRules::Check(const char* neighbour, const char* origin, bool default_allow) const {
    if (neighbour == nullptr || origin == nullptr) return false;
    if (default_allow && m_rules.empty()) return true;
    const std::string_view from(origin);
    // A neighbour's own messages pass even under "!*".
    if (from == neighbour) return true;
    const TransitRule* rule = Find(neighbour);
    if (rule == nullptr) return default_allow;
    int32_t mode = rule->mode;
    // Under a bare "B", a true default becomes mode 0 and passes everyone, as nothing is denied; a
    // false one passes only B.
    if (mode == -1) mode = default_allow ? 0 : 1;
    if (mode == 0) return rule->deny.find(from) == rule->deny.end();
    return rule->allow.find(from) != rule->allow.end();
}

}  // namespace RouterRoute
