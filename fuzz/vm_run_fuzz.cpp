// Byte code from arbitrary bytes, run against an environment that holds a
// record, an access control list and a variable of every kind: every
// instruction must refuse what is malformed with a code and touch nothing
// outside the code, the stack or the environment. The input is the code
// itself (the block header is added here), so the fuzzer works on
// instructions.
#include <cstdint>
#include <cstring>
#include <vector>

#include "vm_fuzz_common.h"
#include "zvsys/record.h"
#include "zvsys/scheme.h"
#include "zvsys/scheme_text.h"
#include "zvsysext/vm.h"

// A stand-in for the lists' rights check (this program links the machine
// without the access control lists): grants "r" to "u".
extern "C" ZvErrCode ZvACLCheckRight(NS_ZvACL::ZvACL* acl, const char* user, const char* right,
                                     uint32_t* granted) {
    if (acl == nullptr || user == nullptr || right == nullptr || granted == nullptr) return 2;
    *granted = std::strcmp(user, "u") == 0 && std::strcmp(right, "r") == 0;
    return 0;
}

namespace {

alignas(8) char g_list_stand_in[8];

// Lives for the whole process.
struct World {
    NS_ZvSysScheme::ZvDBTableScheme* table = IntCreateTableScheme("t", ZV_SCHEME_ITEM_TABLE);
    ZvDBRecord* record = nullptr;

    World() {
        vmfuzz::QuietLog();
        for (const char* field : {"a,i4", "b,d5.1", "c,c8", "d,t", "e,u8"})
            IntAddTextCbk("t", "field", field, table);
        ZvRecordCreateInMemory(&record, table);
    }
};

// A fresh environment for each input: a variable that a run assigned from a
// string constant refers to that program's code, which is freed with it.
NS_ZvVM::ZvVMEnvironment* MakeEnvironment(ZvDBRecord* record) {
    NS_ZvVM::ZvVMEnvironment* env = nullptr;
    ZvVMCreateEnvironment(&env);
    ZvVMEnvironmentSetVarREC(env, "r", record);
    ZvVMEnvironmentSetVarACL(env, "l", reinterpret_cast<NS_ZvACL::ZvACL*>(g_list_stand_in));
    ZvVMEnvironmentSetVarINT32(env, "a", -5);
    ZvVMEnvironmentSetVarINT64(env, "b", 1ll << 40);
    ZvVMEnvironmentSetVarUINT32(env, "c", 7);
    ZvVMEnvironmentSetVarUINT64(env, "d", ~0ull);
    ZvVMEnvironmentSetVarDOUBLE(env, "e", 2.5);
    ZvVMEnvironmentSetVarSTR(env, "f", "n@FIRM_x.app");
    ZvBCDII d;
    ZvBCDIIInit(&d, ZV_BCD_TYPE(5, 2));
    ZvBCDIIGetFromStr(&d, "12.5");
    ZvVMEnvironmentSetVarBCD(env, "g", &d, ZV_BCD_TYPE(5, 2));
    return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    // Fields that a run set null or empty are set again each time.
    const int32_t a = 3;
    ZvRecordSetField(world.record, "a", &a, sizeof a);
    ZvRecordSetField(world.record, "c", "abc", 4);
    std::vector<uint8_t> block(16 + size);
    const uint8_t header[16] = {0x21, 0x42, 0x43, 0, 16, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(block.data(), header, sizeof header);
    const uint32_t total = static_cast<uint32_t>(block.size());
    std::memcpy(block.data() + 12, &total, 4);
    if (size) std::memcpy(block.data() + 16, data, size);
    ZvVMProgram* program = nullptr;
    if (ZvVMCreateFromBlock(&program, block.data(), total) != 0) return 0;
    NS_ZvVM::ZvVMEnvironment* env = MakeEnvironment(world.record);
    ZvVMVariant* result = nullptr;
    if (ZvVMExecute(program, env, &result) == 0) ZvVMVariantFree(result);
    // A second run starts from a clean state whatever the first left.
    ZvVMExecute(program, env, nullptr);
    ZvVMFree(program);
    ZvVMFreeEnvironment(env);
    return 0;
}
