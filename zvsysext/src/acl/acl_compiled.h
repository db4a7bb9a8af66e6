// The compiled access control list: for each user, the rights it has. Built
// whole, then never changed, so any number of threads may read it while
// each holds a reference. A check is two hashed lookups (user, right) and a
// binary search among the user's right numbers.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zvsys/rc.h"

namespace NS_ZvACL {

// What a compiled list is built from: users in name order, each with the
// names of its rights in name order.
using UserRights = std::map<std::string, std::set<std::string>>;

class ZvACL final : public IRc {
  public:
    struct User {
        std::string name;
        std::vector<uint32_t> rights;  // numbers into Rights(), ascending
    };

    // Throws std::bad_alloc.
    static CZvRcPtr<ZvACL> Build(const UserRights& users);

    bool Check(std::string_view user, std::string_view right) const;
    const std::vector<User>& Users() const { return m_users; }
    // Every right some user has, each once, in name order.
    const std::vector<std::string>& Rights() const { return m_rights; }
    // The users whose names lie in [first, last]; null: open.
    std::pair<size_t, size_t> Range(const char* first, const char* last) const;

  private:
    ZvACL() = default;

    std::vector<std::string> m_rights;
    std::vector<User> m_users;
    std::unordered_map<std::string_view, uint32_t> m_right_numbers;
    std::unordered_map<std::string_view, uint32_t> m_user_numbers;
};

}  // namespace NS_ZvACL
