/*
 * Turns a map of users and right names into sorted vectors with hash indexes, and answers lookups
 * on them. Build numbers the rights by their position in name order, stores each user's rights as
 * those numbers, and fills the two indexes last, because their keys are views into the strings of
 * the vectors. Check and Range rely on that sorting and change nothing.
 */
#include "acl/acl_compiled.h"

#include <algorithm>

namespace NS_ZvACL {

CZvRcPtr<ZvACL> ZvACL::Build(const UserRights& users) {
    CZvRcPtr<ZvACL> acl(new ZvACL);
    // The set holds views into the caller's map, so a right shared by many users is copied once,
    // by the assign below.
    std::set<std::string_view> names;
    for (const auto& [user, rights] : users)
        for (const auto& right : rights) names.insert(right);
    acl->m_rights.assign(names.begin(), names.end());
    acl->m_users.reserve(users.size());
    for (const auto& [user, rights] : users) {
        User u{user, {}};
        u.rights.reserve(rights.size());
        auto from = acl->m_rights.begin();
        for (const auto& right : rights) {  // both in name order: one forward walk
            // The search resumes at the last hit and finds every name, as m_rights is the union.
            // With rights a, c, d, a user holding a and d gets 0 and 2.
            from = std::lower_bound(from, acl->m_rights.end(), right);
            u.rights.push_back(static_cast<uint32_t>(from - acl->m_rights.begin()));
        }
        acl->m_users.push_back(std::move(u));
    }
    // The vectors are complete: the views below stay valid.
    acl->m_right_numbers.reserve(acl->m_rights.size());
    for (uint32_t i = 0; i < acl->m_rights.size(); ++i)
        acl->m_right_numbers.emplace(acl->m_rights[i], i);
    acl->m_user_numbers.reserve(acl->m_users.size());
    for (uint32_t i = 0; i < acl->m_users.size(); ++i)
        acl->m_user_numbers.emplace(acl->m_users[i].name, i);
    return acl;
}

bool ZvACL::Check(std::string_view user, std::string_view right) const {
    const auto u = m_user_numbers.find(user);
    if (u == m_user_numbers.end()) return false;
    const auto r = m_right_numbers.find(right);
    if (r == m_right_numbers.end()) return false;
    const auto& rights = m_users[u->second].rights;
    return std::binary_search(rights.begin(), rights.end(), r->second);
}

std::pair<size_t, size_t> ZvACL::Range(const char* first, const char* last) const {
    auto less_name = [](const User& u, std::string_view name) { return u.name < name; };
    auto name_less = [](std::string_view name, const User& u) { return name < u.name; };
    const auto begin =
        first ? std::lower_bound(m_users.begin(), m_users.end(), std::string_view(first), less_name)
              : m_users.begin();
    const auto end =
        last ? std::upper_bound(m_users.begin(), m_users.end(), std::string_view(last), name_less)
             : m_users.end();
    // Reached when no user lies between the bounds or they are reversed. Otherwise the pair is
    // half open: for ann, bob, eve the range "b" to "c" gives {1, 2}.
    if (end <= begin) return {0, 0};
    return {static_cast<size_t>(begin - m_users.begin()),
            static_cast<size_t>(end - m_users.begin())};
}

}  // namespace NS_ZvACL
