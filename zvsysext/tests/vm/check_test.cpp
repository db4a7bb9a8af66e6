// CHECK against a stand-in for the access control lists' rights check: this
// program links the machine's objects without the lists, so the machine's
// call reaches the definition below.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zvsysext/vm.h"

namespace {

struct Call {
    const void* acl;
    std::string user, right;
};
Call g_last;

}  // namespace

// Grants "trade" to "ann"; a right named "broken" fails with code 0x1234.
extern "C" ZvErrCode ZvACLCheckRight(NS_ZvACL::ZvACL* acl, const char* user, const char* right,
                                     uint32_t* granted) {
    g_last = {acl, user, right};
    if (std::strcmp(right, "broken") == 0) return 0x1234;
    *granted = std::strcmp(user, "ann") == 0 && std::strcmp(right, "trade") == 0;
    return 0;
}

namespace {

TEST(VmCheck, AsksTheListWithBothTexts) {
    alignas(8) static char list_stand_in[8];
    auto* acl = reinterpret_cast<NS_ZvACL::ZvACL*>(list_stand_in);
    NS_ZvVM::ZvVMEnvironment* env = nullptr;
    ASSERT_EQ(ZvVMCreateEnvironment(&env), 0u);
    ASSERT_EQ(ZvVMEnvironmentSetVarACL(env, "acl", acl), 0u);
    ASSERT_EQ(ZvVMEnvironmentSetVarSTR(env, "who", "ann"), 0u);
    struct Case {
        const char* text;
        ZvErrCode code;
        uint32_t granted;
        const char* user;
    } cases[] = {
        {"(check acl who \"trade\")", 0, 1, "ann"},
        {"(check acl \"bob\" \"trade\")", 0, 0, "bob"},
        {"(check acl (+ who \"\") \"view\")", 0, 0, "ann"},
        {"(check acl who \"broken\")", 0x1234, 0, "ann"},
        {"(check who who \"trade\")", zverr::VM_WRONG_VARIABLE_TYPE, 0, nullptr},
    };
    for (const Case& c : cases) {
        g_last = {};
        ZvVMProgram* program = nullptr;
        ASSERT_EQ(ZvVMCreateFromSource(&program, c.text), 0u) << c.text;
        ZvVMVariant* result = nullptr;
        EXPECT_EQ(ZvVMExecute(program, env, &result), c.code) << c.text;
        if (c.code == 0) {
            EXPECT_EQ(result->kind, ZV_VM_UINT32) << c.text;
            EXPECT_EQ(result->u32, c.granted) << c.text;
            ZvVMVariantFree(result);
        }
        if (c.user) {
            EXPECT_EQ(g_last.acl, acl) << c.text;
            EXPECT_EQ(g_last.user, c.user) << c.text;
        }
        ZvVMFree(program);
    }
    ZvVMFreeEnvironment(env);
}

}  // namespace
