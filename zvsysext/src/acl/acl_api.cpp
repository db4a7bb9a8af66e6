// The rights check, the enumeration and the administration of lists.
#include <cstring>
#include <string>

#include "acl/acl_compiled.h"
#include "acl/acl_model.h"
#include "zvsys/compose.h"
#include "zvsys/export_guard.h"
#include "zvsysext/acl.h"

using NS_ZvACL::CRight;
using NS_ZvACL::CRole;
using NS_ZvACL::CUser;
using NS_ZvACL::ZvACL;
using NS_ZvSys::Guarded;

namespace {

// Answers who holds which right from a compiled ZvACL and edits the ZvACLAdm from which such a
// list is made. Administration calls find users and roles by name and change their entries;
// ZvACLCreateFromAdm then compiles that state for ZvACLCheckRight and ZvACLEnumRights to read.
// User and role variants of a call share one template and differ in the map and the error code
// passed in. A ZvACL is reference counted and given back with ZvACLFree, while a ZvACLAdm has one
// owner and is deleted by ZvACLAdmFree.
constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;

// The object is made before the map is asked; when the name is taken, the entry already there
// stays and the new object goes with its local pointer.
template <class T>
ZvErrCode AddNamed(NS_ZvACL::CStrRcPtrMap<T>& map, const char* name, ZvErrCode taken) {
    CZvRcPtr<T> object(new T(name));
    return map.Insert(name, object.get()) ? ZvErrCode{0} : taken;
}

// Sets a holder's entry for a right, creating the right when it is new.
template <class T>
ZvErrCode SetRight(ZvACLAdm* adm, NS_ZvACL::CStrRcPtrMap<T>& holders, const char* holder,
                   const char* right, bool granted, ZvErrCode unknown) {
    CZvRcPtr<T> h = holders.Find(holder);
    // Tested before FindOrCreate, so that an unknown holder does not leave a new right behind.
    if (!h) return unknown;
    CZvRcPtr<CRight> r = adm->rights.FindOrCreate(right);
    try {
        h->rights.Set(r.get(), granted);
    } catch (...) {
        // The local reference goes first, so that it does not count as a use when RemoveIfUnused
        // looks.
        r = CZvRcPtr<CRight>();
        adm->rights.RemoveIfUnused(right);  // a right made here for nothing goes again
        throw;
    }
    return 0;
}

// Takes away the holder's entry, granted or denied alike. A right that does not exist and one for
// which this holder has no entry give the same code.
template <class T>
ZvErrCode RevokeRight(ZvACLAdm* adm, NS_ZvACL::CStrRcPtrMap<T>& holders, const char* holder,
                      const char* right, ZvErrCode unknown) {
    CZvRcPtr<T> h = holders.Find(holder);
    if (!h) return unknown;
    {
        // The inner block ends this reference before RemoveIfUnused runs below.
        CZvRcPtr<CRight> r = adm->rights.Find(right);
        if (!r || !h->rights.Erase(r.get())) return zverr::ACL_UNKNOWN_RIGHT;
    }
    adm->rights.RemoveIfUnused(right);
    return 0;
}

}  // namespace

// The return code tells only whether the arguments were usable: a refused right also returns 0,
// with *granted set to 0.
ZV_API ZvErrCode ZvACLCheckRight(ZvACL* acl, const char* user, const char* right,
                                 uint32_t* granted) {
    if (!acl || !user || !right || !granted) return kBadArgs;
    *granted = acl->Check(user, right) ? 1 : 0;
    return 0;
}

ZV_API ZvErrCode ZvACLEnumRights(ZvACL* acl, const char* first_user, const char* last_user,
                                 ZvACLEnumRightsCallback callback, void* user_data) {
    if (!acl || !callback) return kBadArgs;
    // Bounds in reverse order, such as "m" to "c", are an empty range and no error: the callback
    // is not called. The order is by bytes, so "Z" comes before "a".
    if (first_user && last_user && std::string_view(last_user) < std::string_view(first_user))
        return 0;
    const auto [begin, end] = acl->Range(first_user, last_user);
    const auto& users = acl->Users();
    const auto& rights = acl->Rights();
    for (size_t u = begin; u < end; ++u) {
        for (uint32_t r : users[u].rights) {
            // A user's rights are numbers into the shared rights table. The callback gets pointers
            // to the list's own strings, so it must copy what it needs after the list is gone.
            const ZvErrCode rc = callback(users[u].name.c_str(), rights[r].c_str(), user_data);
            // The callback's cancel code ends the walk as a success; another non-zero code stops
            // it too, but reaches the caller.
            if (rc == zverr::COMMON_CANCEL_ENUM) return 0;
            if (rc != 0) return rc;
        }
    }
    return 0;
}

ZV_API ZvErrCode ZvACLCreate(ZvACL** acl) {
    if (!acl) return kBadArgs;
    return Guarded([&] {
        *acl = ZvACL::Build({}).detach();
        return ZvErrCode{0};
    });
}

// *acl is written only once Compile has returned, so a compile that throws leaves it alone.
ZV_API ZvErrCode ZvACLCreateFromAdm(ZvACLAdm* adm, ZvACL** acl) {
    if (!adm || !acl) return kBadArgs;
    return Guarded([&] {
        *acl = NS_ZvACL::Compile(*adm).detach();
        return ZvErrCode{0};
    });
}

// Shares the list instead of duplicating it: both pointers name one object, and each needs its own
// ZvACLFree. A null list gives a null copy and 0.
ZV_API ZvErrCode ZvACLMakeNewPtr(ZvACL* acl, ZvACL** copy) {
    if (!copy) return kBadArgs;
    if (acl) acl->AddRef();
    *copy = acl;
    return 0;
}

ZV_API ZvErrCode ZvACLFree(ZvACL* acl) {
    if (acl) acl->Release();
    return 0;
}

// Makes a separate list by saving the source to a block and reading it back, so the limits of
// ZvACLSaveToBlock on names and sizes apply here too.
ZV_API ZvErrCode ZvACLCopyACL(ZvACL** copy, ZvACL* source) {
    if (!copy || !source) return kBadArgs;
    IZvSysComposer* composer = nullptr;
    if (ZvErrCode rc = ZvSysCreateBinaryComposer(&composer)) return rc;
    IZvSysParser* parser = nullptr;
    ZvErrCode rc = ZvACLSaveToBlock(source, composer);
    void* data = nullptr;
    uint64_t size = 0;
    // Each step runs only while rc is 0, so a failure falls through to the two frees below.
    if (rc == 0) rc = ZvSysComposeGetBuffer(composer, &data);
    if (rc == 0) rc = ZvSysComposeGetSize(composer, &size);
    if (rc == 0) rc = ZvSysCreateBinaryParser(&parser);
    if (rc == 0) rc = ZvSysInitParser(parser, data, size);
    if (rc == 0) rc = ZvACLCreateFromBlock(copy, parser);
    // Freed before the composer, whose buffer it was set to read.
    if (parser) ZvSysFreeParser(parser);
    ZvSysFreeComposer(composer);
    return rc;
}

ZV_API ZvErrCode ZvACLAdmCreate(ZvACLAdm** adm) {
    if (!adm) return kBadArgs;
    *adm = new (std::nothrow) ZvACLAdm;
    return *adm ? ZvErrCode{0} : zverr::COMMON_NO_MEMORY;
}

ZV_API ZvErrCode ZvACLAdmFree(ZvACLAdm* adm) {
    delete adm;
    return 0;
}

ZV_API ZvErrCode ZvACLAdmAddUser(ZvACLAdm* adm, const char* user) {
    if (!adm || !user) return kBadArgs;
    return Guarded([&] { return AddNamed(adm->users, user, zverr::ACL_USER_ALREADY_EXISTS); });
}

ZV_API ZvErrCode ZvACLAdmAddRole(ZvACLAdm* adm, const char* role) {
    if (!adm || !role) return kBadArgs;
    return Guarded([&] { return AddNamed(adm->roles, role, zverr::ACL_ROLE_ALREADY_EXISTS); });
}

ZV_API ZvErrCode ZvACLAdmUserAddRole(ZvACLAdm* adm, const char* user, const char* role) {
    if (!adm || !user || !role) return kBadArgs;
    return Guarded([&] {
        CZvRcPtr<CUser> u = adm->users.Find(user);
        // The user is looked up first: with both names unknown the caller gets ACL_UNKNOWN_USER.
        if (!u) return zverr::ACL_UNKNOWN_USER;
        CZvRcPtr<CRole> r = adm->roles.Find(role);
        if (!r) return zverr::ACL_UNKNOWN_ROLE;
        u->roles.Add(r.get());
        return ZvErrCode{0};
    });
}

ZV_API ZvErrCode ZvACLAdmRoleAddRole(ZvACLAdm* adm, const char* role, const char* included) {
    if (!adm || !role || !included) return kBadArgs;
    return Guarded([&] {
        CZvRcPtr<CRole> r = adm->roles.Find(role);
        CZvRcPtr<CRole> i = adm->roles.Find(included);
        if (!r || !i) return zverr::ACL_UNKNOWN_ROLE;
        r->roles.Add(i.get());
        return ZvErrCode{0};
    });
}

ZV_API ZvErrCode ZvACLAdmUserGrantRight(ZvACLAdm* adm, const char* user, const char* right) {
    if (!adm || !user || !right) return kBadArgs;
    return Guarded(
        [&] { return SetRight(adm, adm->users, user, right, true, zverr::ACL_UNKNOWN_USER); });
}

// Stores an entry with the flag false, which is not the same as revoking: ZvACLAdmUserRevokeRight
// leaves no entry at all.
ZV_API ZvErrCode ZvACLAdmUserDenyRight(ZvACLAdm* adm, const char* user, const char* right) {
    if (!adm || !user || !right) return kBadArgs;
    return Guarded(
        [&] { return SetRight(adm, adm->users, user, right, false, zverr::ACL_UNKNOWN_USER); });
}

ZV_API ZvErrCode ZvACLAdmRoleGrantRight(ZvACLAdm* adm, const char* role, const char* right) {
    if (!adm || !role || !right) return kBadArgs;
    return Guarded(
        [&] { return SetRight(adm, adm->roles, role, right, true, zverr::ACL_UNKNOWN_ROLE); });
}

ZV_API ZvErrCode ZvACLAdmRoleDenyRight(ZvACLAdm* adm, const char* role, const char* right) {
    if (!adm || !role || !right) return kBadArgs;
    return Guarded(
        [&] { return SetRight(adm, adm->roles, role, right, false, zverr::ACL_UNKNOWN_ROLE); });
}

ZV_API ZvErrCode ZvACLAdmUserRevokeRight(ZvACLAdm* adm, const char* user, const char* right) {
    if (!adm || !user || !right) return kBadArgs;
    return Guarded(
        [&] { return RevokeRight(adm, adm->users, user, right, zverr::ACL_UNKNOWN_USER); });
}

ZV_API ZvErrCode ZvACLAdmRoleRevokeRight(ZvACLAdm* adm, const char* role, const char* right) {
    if (!adm || !role || !right) return kBadArgs;
    return Guarded(
        [&] { return RevokeRight(adm, adm->roles, role, right, zverr::ACL_UNKNOWN_ROLE); });
}
