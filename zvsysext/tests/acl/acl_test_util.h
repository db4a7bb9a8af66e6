// Helpers of the list tests: editable lists written as command lines, and
// compiled lists read back as one text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "zvsysext/acl.h"

namespace zvtest {

struct AclFree {
    void operator()(ZvACLAdm* a) const { ZvACLAdmFree(a); }
    void operator()(NS_ZvACL::ZvACL* a) const { ZvACLFree(a); }
};
using AdmPtr = std::unique_ptr<ZvACLAdm, AclFree>;
using AclPtr = std::unique_ptr<NS_ZvACL::ZvACL, AclFree>;

// Runs one command on the list: "user U", "role R", "user-role U R",
// "role-role R S", "user-grant U X", "user-deny U X", "role-grant R X",
// "role-deny R X", "user-revoke U X", "role-revoke R X".
inline ZvErrCode Command(ZvACLAdm* adm, const std::string& line) {
    std::istringstream in(line);
    std::string op, a, b;
    in >> op >> a >> b;
    if (op == "user") return ZvACLAdmAddUser(adm, a.c_str());
    if (op == "role") return ZvACLAdmAddRole(adm, a.c_str());
    if (op == "user-role") return ZvACLAdmUserAddRole(adm, a.c_str(), b.c_str());
    if (op == "role-role") return ZvACLAdmRoleAddRole(adm, a.c_str(), b.c_str());
    if (op == "user-grant") return ZvACLAdmUserGrantRight(adm, a.c_str(), b.c_str());
    if (op == "user-deny") return ZvACLAdmUserDenyRight(adm, a.c_str(), b.c_str());
    if (op == "role-grant") return ZvACLAdmRoleGrantRight(adm, a.c_str(), b.c_str());
    if (op == "role-deny") return ZvACLAdmRoleDenyRight(adm, a.c_str(), b.c_str());
    if (op == "user-revoke") return ZvACLAdmUserRevokeRight(adm, a.c_str(), b.c_str());
    if (op == "role-revoke") return ZvACLAdmRoleRevokeRight(adm, a.c_str(), b.c_str());
    ADD_FAILURE() << "unknown command " << line;
    return zverr::COMMON_INTERNAL_ERROR;
}

inline AdmPtr MakeAdm(const std::vector<std::string>& lines) {
    ZvACLAdm* adm = nullptr;
    EXPECT_EQ(ZvACLAdmCreate(&adm), 0u);
    for (const auto& line : lines) EXPECT_EQ(Command(adm, line), 0u) << line;
    return AdmPtr(adm);
}

inline AclPtr Compile(ZvACLAdm* adm) {
    NS_ZvACL::ZvACL* acl = nullptr;
    EXPECT_EQ(ZvACLCreateFromAdm(adm, &acl), 0u);
    return AclPtr(acl);
}

// "user:right,right;user:;..." in name order, as the enumeration gives it;
// users without rights do not appear.
inline std::string Text(NS_ZvACL::ZvACL* acl, const char* first = nullptr,
                        const char* last = nullptr) {
    std::string text, current;
    auto cb = [](const char* user, const char* right, void* data) -> ZvErrCode {
        auto* p = static_cast<std::pair<std::string*, std::string*>*>(data);
        if (*p->second != user) {
            if (!p->first->empty()) p->first->push_back(';');
            *p->first += std::string(user) + ":" + right;
            *p->second = user;
        } else {
            *p->first += std::string(",") + right;
        }
        return 0;
    };
    std::pair<std::string*, std::string*> data{&text, &current};
    EXPECT_EQ(ZvACLEnumRights(acl, first, last, cb, &data), 0u);
    return text;
}

}  // namespace zvtest
