// Transit rules: which origin nodes a neighbour router (a child or a direct
// link) may forward messages for. Read once from [ZvMQRouter:transit] while
// the routing module is built and only read afterwards, so checks need no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace RouterRoute {

struct TransitRule {
    int32_t mode = -1;  // -1 not set, 0 all but the deny names, 1 only the allow names
    std::set<std::string, std::less<>> deny;
    std::set<std::string, std::less<>> allow;
};

class CTransitRules {
  public:
    // The ini key callback's work for one key: answers 0, or
    // COMMON:CANCEL_ENUM for another section or an absent argument.
    int OnKey(const char* section, const char* key, const char* value);

    // Parses a rule's text into `rule`; false when it does not parse.
    static bool ParseRule(std::string_view text, TransitRule& rule);

    // Whether a message of `origin` may pass through `neighbour` (null
    // texts refuse; an empty origin is a text).
    bool Check(const char* neighbour, const char* origin, bool default_allow) const;

    bool Empty() const { return m_rules.empty(); }
    bool DefaultLink() const { return m_default_link; }
    bool DirectLink() const { return m_direct_link; }
    const TransitRule* Find(std::string_view neighbour) const;

  private:
    bool m_default_link = true;  // transit_default_link
    bool m_direct_link = true;   // transit_direct_link
    std::map<std::string, TransitRule, std::less<>> m_rules;
};

}  // namespace RouterRoute
