// The rights model: how grants, denials and roles combine, the check, the
// enumeration, and the administration calls with their codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acl_test_util.h"

namespace {

using zvtest::Command;
using zvtest::Compile;
using zvtest::MakeAdm;
using zvtest::Text;

// Starts the answer at 7, which is neither 0 nor 1, so a call that returns 0 without writing its
// answer fails the caller's comparison. The code must be 0 even for an unknown user or right: "not
// granted" is told by the out value alone.
uint32_t Check(NS_ZvACL::ZvACL* acl, const char* user, const char* right) {
    uint32_t granted = 7;
    EXPECT_EQ(ZvACLCheckRight(acl, user, right, &granted), 0u);
    return granted;
}

// One list and one question put to it. MakeAdm runs the lines in order, so a user or role has to
// be added before a line that refers to it, and a later line can override an earlier one.
struct RuleCase {
    const char* name;
    std::vector<std::string> lines;
    const char* user;
    const char* right;
    uint32_t granted;
};

TEST(AclRights, CompileRules) {
    // A chain alice, desk, middle, deep: whatever is set on deep reaches alice only through two
    // role inclusions, so a compile that looked at direct roles alone would miss it.
    const std::vector<std::string> nested = {"user alice",           "role desk",
                                             "role middle",          "role deep",
                                             "user-role alice desk", "role-role desk middle",
                                             "role-role middle deep"};
    // Appends to a copy of the chain, so the lines of one case never leak into another.
    auto with = [&](std::vector<std::string> more) {
        auto lines = nested;
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    // A denial wins wherever it sits in the closure: in the first row alice holds TRADE herself,
    // yet the denial on deep, two inclusions below desk, gives 0. Order matters only between a
    // grant and a denial on the same holder, where the last one stays. The two rows with role
    // cycles also require the compile to end when a role is reached a second time.
    const RuleCase cases[] = {
        {"grant to the user, denial two inclusions down",
         with({"user-grant alice TRADE", "role-deny deep TRADE"}), "alice", "TRADE", 0},
        {"denial to the user beats every role",
         with({"user-deny alice TRADE", "role-grant desk TRADE", "role-grant middle TRADE",
               "role-grant deep TRADE"}),
         "alice", "TRADE", 0},
        {"grant by a role of the closure alone", with({"role-grant deep VIEW"}), "alice", "VIEW",
         1},
        {"grant at the top, denial in the middle",
         with({"role-grant desk VIEW", "role-deny middle VIEW"}), "alice", "VIEW", 0},
        {"roles including each other",
         {"user alice", "role a", "role b", "role-role a b", "role-role b a", "user-role alice a",
          "role-grant b X"},
         "alice",
         "X",
         1},
        {"a role including itself",
         {"user alice", "role a", "role-role a a", "user-role alice a", "role-grant a X"},
         "alice",
         "X",
         1},
        {"names differ in case: users",
         {"user alice", "user Alice", "user-grant Alice X"},
         "alice",
         "X",
         0},
        {"names differ in case: rights", {"user alice", "user-grant alice X"}, "alice", "x", 0},
        {"unknown user", {"user alice", "user-grant alice X"}, "bob", "X", 0},
        {"user without rights", {"user alice", "user bob", "user-grant alice X"}, "bob", "X", 0},
        {"deny then grant leaves it granted",
         {"user alice", "user-deny alice X", "user-grant alice X"},
         "alice",
         "X",
         1},
        {"grant then deny leaves it denied",
         {"user alice", "user-grant alice X", "user-deny alice X"},
         "alice",
         "X",
         0},
    };
    // A new list is built and compiled for each case, and the case name is printed on failure
    // because the values compared are just 0 and 1.
    for (const auto& tc : cases) {
        auto adm = MakeAdm(tc.lines);
        auto acl = Compile(adm.get());
        EXPECT_EQ(Check(acl.get(), tc.user, tc.right), tc.granted) << tc.name;
    }
    // The roles still grant what they grant to a user of the middle role.
    auto adm = MakeAdm(with({"user bob", "user-role bob middle", "role-grant deep V"}));
    // The temporary compiled list lives until the end of the full expression, so the raw pointer
    // stays valid during Check.
    EXPECT_EQ(Check(Compile(adm.get()).get(), "bob", "V"), 1u);
}

TEST(AclRights, EmptyNamesAreNames) {
    ZvACLAdm* adm = nullptr;
    ASSERT_EQ(ZvACLAdmCreate(&adm), 0u);
    // Takes ownership right after the creation succeeded, so an ASSERT that leaves the test early
    // still frees the list.
    zvtest::AdmPtr owned(adm);
    // An empty string is a name like others and can be granted and checked. It differs from a null
    // name, which the same call refuses with COMMON_WRONG_ARGUMENTS.
    ASSERT_EQ(ZvACLAdmAddUser(adm, ""), 0u);
    ASSERT_EQ(ZvACLAdmUserGrantRight(adm, "", ""), 0u);
    EXPECT_EQ(Check(Compile(adm).get(), "", ""), 1u);
}

TEST(AclRights, Enumeration) {
    // B is granted to alice before A, so the expected "A,B" shows that rights come in name order
    // and not in the order of granting. Carol has no rights and gets no callback.
    auto adm = MakeAdm({"user alice", "user bob", "user carol", "user dave", "user-grant alice B",
                        "user-grant alice A", "user-grant bob A", "user-grant dave C"});
    auto acl = Compile(adm.get());
    EXPECT_EQ(Text(acl.get()), "alice:A,B;bob:A;dave:C");
    // A first bound above the last one is an empty range, not an error: Text itself expects code
    // 0.
    EXPECT_EQ(Text(acl.get(), "m", "c"), "");
    // Both bounds are inclusive, otherwise a range from bob to bob would be empty.
    EXPECT_EQ(Text(acl.get(), "bob", "bob"), "bob:A");
    // The bounds compare as plain strings: "bob" lies between "b" and "d", while "dave" sorts
    // after "d" and stays out.
    EXPECT_EQ(Text(acl.get(), "b", "d"), "bob:A");  // bounds need not be users
    EXPECT_EQ(Text(acl.get(), "b", nullptr), "bob:A;dave:C");
    EXPECT_EQ(Text(acl.get(), nullptr, "bob"), "alice:A,B;bob:A");

    int calls = 0;
    // Has no captures, so it converts to the plain function pointer the call takes; the counter
    // travels through the data pointer. COMMON_CANCEL_ENUM ends the enumeration after this call
    // and is reported as success, while another nonzero code, such as the 5 below, also ends it
    // but is handed back to the caller.
    auto cancel = [](const char*, const char*, void* n) -> ZvErrCode {
        ++*static_cast<int*>(n);
        return zverr::COMMON_CANCEL_ENUM;
    };
    EXPECT_EQ(ZvACLEnumRights(acl.get(), nullptr, nullptr, cancel, &calls), 0u);
    EXPECT_EQ(calls, 1);
    auto five = [](const char*, const char*, void* n) -> ZvErrCode {
        ++*static_cast<int*>(n);
        return 5;
    };
    // Both callbacks count in the same variable, so it has to start again from zero.
    calls = 0;
    EXPECT_EQ(ZvACLEnumRights(acl.get(), nullptr, nullptr, five, &calls), 5u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ZvACLEnumRights(acl.get(), nullptr, nullptr, nullptr, nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvACLEnumRights(nullptr, nullptr, nullptr, five, &calls),
              zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(AclAdm, CodesAndUnchangedListsOnFailure) {
    // Alice has X of her own and Y through desk, so the unchanged list reads "alice:X,Y".
    auto adm = MakeAdm({"user alice", "user bob", "role desk", "user-role alice desk",
                        "user-grant alice X", "role-grant desk Y"});
    struct Case {
        const char* line;
        ZvErrCode code;
    };
    // Where several names are wrong, the holder is reported before what it is given: nobody with
    // nothing gives the unknown user, and a revoke on an unknown role gives the role although Y
    // exists. Revoking looks at the holder's own entries, so X, held by alice, is still an unknown
    // right for desk.
    const Case cases[] = {
        {"user alice", zverr::ACL_USER_ALREADY_EXISTS},
        {"role desk", zverr::ACL_ROLE_ALREADY_EXISTS},
        {"user-role nobody nothing", zverr::ACL_UNKNOWN_USER},
        {"user-role alice nothing", zverr::ACL_UNKNOWN_ROLE},
        {"role-role desk nothing", zverr::ACL_UNKNOWN_ROLE},
        {"role-role nothing desk", zverr::ACL_UNKNOWN_ROLE},
        {"user-grant nobody X", zverr::ACL_UNKNOWN_USER},
        {"role-deny nothing X", zverr::ACL_UNKNOWN_ROLE},
        {"user-revoke nobody X", zverr::ACL_UNKNOWN_USER},
        {"user-revoke bob X", zverr::ACL_UNKNOWN_RIGHT},  // known, not bob's
        {"user-revoke alice never", zverr::ACL_UNKNOWN_RIGHT},
        {"role-revoke nothing Y", zverr::ACL_UNKNOWN_ROLE},
        {"role-revoke desk X", zverr::ACL_UNKNOWN_RIGHT},
    };
    // Taken before the failing commands and compared after all of them. The text shows granted
    // rights only, so a user or role left behind without rights would not be noticed here.
    const std::string before = Text(Compile(adm.get()).get());
    for (const auto& tc : cases) EXPECT_EQ(Command(adm.get(), tc.line), tc.code) << tc.line;
    EXPECT_EQ(Text(Compile(adm.get()).get()), before);
    // Pins the text itself; without it two equally empty texts would pass as unchanged.
    EXPECT_EQ(before, "alice:X,Y");

    EXPECT_EQ(ZvACLAdmAddUser(nullptr, "x"), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvACLAdmAddUser(adm.get(), nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvACLAdmCreate(nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvACLAdmFree(nullptr), 0u);
}

TEST(AclAdm, RevokingFromTheLastHolderRemovesTheRight) {
    auto adm = MakeAdm({"user alice", "user bob", "user-grant alice NEW", "user-grant bob OLD"});
    ASSERT_EQ(Command(adm.get(), "user-revoke alice NEW"), 0u);
    // Gone from the list: bob never held it and now nobody knows it.
    EXPECT_EQ(Command(adm.get(), "user-revoke bob NEW"), zverr::ACL_UNKNOWN_RIGHT);
    // Alice has lost her only right and so drops out of the text.
    EXPECT_EQ(Text(Compile(adm.get()).get()), "bob:OLD");
    // A right still held elsewhere stays.
    ASSERT_EQ(Command(adm.get(), "user-grant alice OLD"), 0u);
    // OLD now has two holders. Taking it from alice must leave it known, which the successful
    // revoke from bob then proves.
    ASSERT_EQ(Command(adm.get(), "user-revoke alice OLD"), 0u);
    EXPECT_EQ(Command(adm.get(), "user-revoke bob OLD"), 0u);
}

TEST(AclCompiled, LifetimeAndCopies) {
    // A non-null value that is never dereferenced: it shows that a null source makes the call
    // write null, not leave the output alone.
    NS_ZvACL::ZvACL* out = reinterpret_cast<NS_ZvACL::ZvACL*>(1);
    EXPECT_EQ(ZvACLMakeNewPtr(nullptr, &out), 0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ZvACLMakeNewPtr(nullptr, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvACLFree(nullptr), 0u);

    NS_ZvACL::ZvACL* empty = nullptr;
    ASSERT_EQ(ZvACLCreate(&empty), 0u);
    // A list created without an editable one answers checks normally and grants nothing.
    EXPECT_EQ(Check(empty, "a", "b"), 0u);
    ZvACLFree(empty);

    auto adm = MakeAdm({"user alice", "user-grant alice X"});
    // Gives up the smart pointer's ownership, since from here the test releases each reference by
    // hand.
    NS_ZvACL::ZvACL* source = zvtest::Compile(adm.get()).release();
    NS_ZvACL::ZvACL* second = nullptr;
    ASSERT_EQ(ZvACLMakeNewPtr(source, &second), 0u);
    // A new pointer is the same object with one more reference, so source and second need one free
    // each. The copy made next is an object of its own and has to answer after both are gone.
    EXPECT_EQ(second, source);
    NS_ZvACL::ZvACL* copy = nullptr;
    ASSERT_EQ(ZvACLCopyACL(&copy, source), 0u);
    ZvACLFree(second);
    ZvACLFree(source);  // the last reference of the source
    EXPECT_EQ(Check(copy, "alice", "X"), 1u);
    EXPECT_EQ(Text(copy), "alice:X");
    ZvACLFree(copy);
    EXPECT_EQ(ZvACLCopyACL(&copy, nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvACLCreateFromAdm(nullptr, &copy), zverr::COMMON_WRONG_ARGUMENTS);

    uint32_t granted;
    EXPECT_EQ(ZvACLCheckRight(nullptr, "a", "b", &granted), zverr::COMMON_WRONG_ARGUMENTS);
}

}  // namespace
