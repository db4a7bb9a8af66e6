#include "acl/acl_model.h"

#include <algorithm>
#include <set>
#include <vector>

#include "acl/acl_compiled.h"

namespace NS_ZvACL {

ZvACLAdm::~ZvACLAdm() {
    for (const auto& [name, role] : roles) {
        role->roles.Clear();
        role->rights.Clear();
    }
    for (const auto& [name, user] : users) {
        user->roles.Clear();
        user->rights.Clear();
    }
}

namespace {

// The roles a user reaches, each once: depth first, a role already met is
// not expanded again, so cycles and self-inclusion end.
std::vector<const CRole*> Closure(const CUser& user) {
    std::vector<const CRole*> closure;
    std::set<const CRole*> seen;
    std::vector<const CRole*> stack;
    for (const auto& [role, unused] : user.roles) stack.push_back(role);
    // The stack is walked in reverse so the roles come out depth first in
    // set order; the result does not depend on it.
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        const CRole* role = stack.back();
        stack.pop_back();
        if (!seen.insert(role).second) continue;
        closure.push_back(role);
        std::vector<const CRole*> inner;
        for (const auto& [included, unused] : role->roles) inner.push_back(included);
        stack.insert(stack.end(), inner.rbegin(), inner.rend());
    }
    return closure;
}

}  // namespace

CZvRcPtr<ZvACL> Compile(const ZvACLAdm& adm) {
    UserRights compiled;
    for (const auto& [name, user] : adm.users) {
        std::map<const CRight*, bool> flags;
        for (const auto& [right, granted] : user->rights) flags.emplace(right, granted);
        for (const CRole* role : Closure(*user)) {
            for (const auto& [right, granted] : role->rights) {
                auto [it, added] = flags.emplace(right, granted);
                if (!added && !granted) it->second = false;  // a denial wins
            }
        }
        std::set<std::string>& rights = compiled[name];
        for (const auto& [right, granted] : flags)
            if (granted) rights.insert(right->Name());
    }
    return ZvACL::Build(compiled);
}

}  // namespace NS_ZvACL
