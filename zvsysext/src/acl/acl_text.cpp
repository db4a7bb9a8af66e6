// Lists from an ini section and into the process log.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "acl/acl_compiled.h"
#include "acl/acl_internal.h"
#include "acl/acl_model.h"
#include "zvsys/export_guard.h"
#include "zvsys/trace.h"
#include "zvsysext/acl.h"

using NS_ZvACL::kLogCategory;
using NS_ZvACL::ZvACL;
using NS_ZvSys::Guarded;

namespace {

constexpr ZvErrCode kBadArgs = zverr::COMMON_WRONG_ARGUMENTS;

// Each key is a right, its value the users granted it. Called from the base
// library's enumeration: nothing may be thrown back through it.
int GrantKey(const char*, const char* key, const char* value, void* user) {
    auto* adm = static_cast<ZvACLAdm*>(user);
    return static_cast<int>(Guarded([&] {
        // One value may name several users. The first code other than 0 from the lambda ends the
        // split and becomes the result of this callback.
        return NS_ZvACL::SplitUserNames(value, [&](std::string_view name) {
            // The view points into the middle of the value and has no terminator, so the C
            // functions below need a copy.
            const std::string user_name(name);
            const ZvErrCode rc = ZvACLAdmAddUser(adm, user_name.c_str());
            // A user listed under several rights was added by an earlier key, so "already exists"
            // is the normal case here and the grant goes ahead.
            if (rc != 0 && rc != zverr::ACL_USER_ALREADY_EXISTS) return rc;
            return ZvACLAdmUserGrantRight(adm, user_name.c_str(), key);
        });
    }));
}

// The first line of a dump; its switch governs the whole dump. False when
// it is off.
bool DumpHeader(const ZvACL* acl) {
    // Shared by all dumps: holds the placeholder until the first call has looked up the real
    // switch, after which the lookup is skipped.
    static ZvTraceSwitch* site = &ZvTraceUnregistered;
    static const char kFormat[] = "Dump of ACL 0x%p:";
    ZvTraceSwitch* sw = __atomic_load_n(&site, __ATOMIC_ACQUIRE);
    if (sw == &ZvTraceUnregistered) {
        // This call has already written the line when the switch is on, so the branch returns
        // without reaching ZvLogInfoEx, which would write it twice.
        sw = trcheckEx_ZvLogInfoEx_(kLogCategory, kFormat, acl);  // writes the line when on
        __atomic_store_n(&site, sw, __ATOMIC_RELEASE);
        return __atomic_load_n(sw, __ATOMIC_RELAXED) != 0;
    }
    if (__atomic_load_n(sw, __ATOMIC_RELAXED) == 0) return false;
    ZvLogInfoEx(kLogCategory, kFormat, acl);
    return true;
}

// Right name to the names of its users, both in name order.
std::map<std::string, std::vector<const std::string*>> ByRight(const ZvACL& acl) {
    // Users are visited in name order, so each list comes out sorted. The pointers refer to names
    // inside the list passed in and must not outlive it.
    std::map<std::string, std::vector<const std::string*>> inverted;
    for (const auto& user : acl.Users())
        for (uint32_t r : user.rights) inverted[acl.Rights()[r]].push_back(&user.name);
    return inverted;
}

void DumpByUser(const ZvACL& acl) {
    uint64_t total = 0;
    for (const auto& user : acl.Users()) {
        std::string text = user.name + "; Rights:";
        for (uint32_t r : user.rights) text += " " + acl.Rights()[r] + ",";
        text.back() = ' ';
        total += user.rights.size();
        ZV_TRACE(ZvLogInfoEx, kLogCategory, "User %s", text.c_str());
    }
    ZV_TRACE(ZvLogInfoEx, kLogCategory, "ACL dump; UserCount %P; total rights %P",
             uint64_t{acl.Users().size()}, total);
}

void DumpByRight(const ZvACL& acl) {
    for (const auto& [right, users] : ByRight(acl)) {
        std::string text = right + "; Users:";
        for (const std::string* user : users) text += " " + *user + ",";
        // A right is in the map because some user has it, so the character replaced here is the
        // comma after the last user.
        text.back() = ' ';
        ZV_TRACE(ZvLogInfoEx, kLogCategory, "Right %s", text.c_str());
    }
}

void DumpAsIni(const ZvACL& acl) {
    // The lines take the form ZvACLCreateFromIni reads: a section header, then one key per right,
    // such as read=ann,bob.
    ZV_TRACE(ZvLogInfoEx, kLogCategory, "%cACL:section%c", '[', ']');
    for (const auto& [right, users] : ByRight(acl)) {
        std::string text;
        for (const std::string* user : users) text += (text.empty() ? "" : ",") + *user;
        ZV_TRACE(ZvLogInfoEx, kLogCategory, "%s%c%s", right.c_str(), '=', text.c_str());
    }
}

}  // namespace

ZV_API ZvErrCode ZvACLCreateFromIni(ZvIniHandle ini, const char* name, ZvACL** acl) {
    if (!name || !acl) return kBadArgs;
    if (std::strlen(name) > NS_ZvACL::kMaxIniListName) return zverr::COMMON_BUFFER_TOO_LARGE;
    return Guarded([&] {
        const std::string section = std::string("ACL:") + name;
        // The editable list lives just for this call: the enumeration fills it, Compile turns it
        // into the read-only list, and detach hands that reference to the caller. On an error *acl
        // is left untouched.
        ZvACLAdm adm;
        if (ZvErrCode rc = ZvIniCustEnumKeys(ini, section.c_str(), GrantKey, &adm)) return rc;
        *acl = NS_ZvACL::Compile(adm).detach();
        return ZvErrCode{0};
    });
}

ZV_API ZvErrCode ZvACLDumpACL(ZvACL* acl, uint32_t layout) {
    if (!acl) return kBadArgs;
    return Guarded([&] {
        // With the switch off the call succeeds before the layout is looked at, so an unknown
        // layout is reported only while logging is on.
        if (!DumpHeader(acl)) return ZvErrCode{0};
        switch (layout) {
            case 1:
                DumpByUser(*acl);
                return ZvErrCode{0};
            case 2:
                DumpByRight(*acl);
                return ZvErrCode{0};
            case 3:
                DumpAsIni(*acl);
                return ZvErrCode{0};
            default:
                ZV_TRACE(ZvLogErrorEx, kLogCategory, "The order didn't set properly");
                return kBadArgs;
        }
    });
}
