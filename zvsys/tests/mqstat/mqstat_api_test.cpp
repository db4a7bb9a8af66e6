// The exported statistics surface, linked against libZvSys64 as programs
// are: the library announces itself under "BinaryModule" when it loads.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zv_version.h"
#include "zvsys/frame.h"
#include "zvsys/mqstat.h"
#include "zvsys/msg.h"
#include "zvtest/log_capture.h"
#include "zvtest/stat_query.h"

namespace {

// The error code is optional: checks that look only at the reply text leave it null.
std::string Ask(const char* query, ZvErrCode* code = nullptr) {
    return zvtest::AskStatistics(query, code);
}

TEST(MQStatApi, LibraryAnnouncesItsFileAndVersion) {
    Dl_info info{};
    // The address of an exported function leads dladdr to the shared object that holds it. The
    // load base it returns is the owner the library registered under, so the test needs no handle
    // to the library.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&ZvGetVersion), &info), 0);
    char path[PATH_MAX];
    // The loader may report the path in the form it was searched for, so it is resolved before it
    // is compared with the announced name.
    ASSERT_NE(realpath(info.dli_fname, path), nullptr);
    char owner[32];
    std::snprintf(owner, sizeof owner, "0x%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(info.dli_fbase)));

    const std::string text = Ask("GET STATS BinaryModule");
    // The next field of the row is the module number, which depends on the order of registration,
    // so the match stops before it.
    const std::string line = std::string("BinaryModule; ") + owner + "; ";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_NE(text.find("; Name; 0; 10; " + std::string(path) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("; Version; 1; 10; " ZV_VERSION "\n"), std::string::npos) << text;
    // The version is the one ZvGetVersion is cut from.
    const char* v = nullptr;
    ASSERT_EQ(ZvGetVersion(&v), 0u);
    // v has to be a piece of ZV_VERSION that stands between two dots: with 1.22.3, only 22 would
    // pass.
    EXPECT_NE(std::string(ZV_VERSION).find(std::string(".") + v + "."), std::string::npos);
}

TEST(MQStatApi, ModulesAnnounceTheirVersionNotes) {
    void* probe = dlopen(ZV_VERSION_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(probe, nullptr) << dlerror();
    // The address that the probe returns from its own function serves as its owner in the registry
    // below.
    auto address = reinterpret_cast<const void* (*)()>(dlsym(probe, "ProbeAddress"))();

    const void* owner = nullptr;
    const char* name = nullptr;
    ZvMQStatModule* module = nullptr;
    char version[8];  // cut to fit
    char file[PATH_MAX];
    ASSERT_EQ(ZvMQStatSetBinaryModuleVersion(address, &owner, &name, &module, version,
                                             sizeof version, file, sizeof file),
              0u);
    EXPECT_EQ(owner, address);
    EXPECT_STREQ(name, "BinaryModule");
    // Eight bytes hold seven characters and the terminating zero, and 3.4.5-b is exactly seven
    // long.
    EXPECT_STREQ(version, "3.4.5-b");
    char real[PATH_MAX];
    ASSERT_NE(realpath(ZV_VERSION_PROBE, real), nullptr);
    EXPECT_STREQ(file, real);
    EXPECT_NE(Ask("GET STATS BinaryModule Version").find("; Version; 1; 10; 3.4.5-b\n"),
              std::string::npos);
    // Once per owner.
    ZvMQStatModule* again = nullptr;
    // Address and module name together form the key, so the second call is refused although it
    // passes a fresh module pointer.
    EXPECT_EQ(ZvMQStatSetBinaryModuleVersion(address, &owner, &name, &again, version,
                                             sizeof version, file, sizeof file),
              zverr::MQSTAT_ALREADY_REGISTERED);

    // A program without a version note announces an empty version.
    const void* self = reinterpret_cast<const void*>(&Ask);
    ZvMQStatModule* program = nullptr;
    char pversion[255];
    char pfile[PATH_MAX];
    ASSERT_EQ(ZvMQStatSetBinaryModuleVersion(self, &owner, &name, &program, pversion,
                                             sizeof pversion, pfile, sizeof pfile),
              0u);
    EXPECT_STREQ(pversion, "");

    // Both modules leave the registry while the probe is still loaded and the buffers given to the
    // calls are still in scope.
    EXPECT_EQ(ZvMQStatUnregisterModule(module), 0u);
    EXPECT_EQ(ZvMQStatUnregisterModule(program), 0u);
    dlclose(probe);
    EXPECT_EQ(Ask("GET STATS BinaryModule Version").find("3.4.5"), std::string::npos);
}

TEST(MQStatApi, BinaryModuleVersionFailures) {
    const void* owner = nullptr;
    const char* name = nullptr;
    ZvMQStatModule* module = nullptr;
    char version[16], file[64];
    // The three calls fail, in this order, on a null owner result, a version buffer of size zero
    // and a null address.
    EXPECT_EQ(ZvMQStatSetBinaryModuleVersion(&owner, nullptr, &name, &module, version,
                                             sizeof version, file, sizeof file),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvMQStatSetBinaryModuleVersion(&owner, &owner, &name, &module, version, 0, file,
                                             sizeof file),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvMQStatSetBinaryModuleVersion(nullptr, &owner, &name, &module, version,
                                             sizeof version, file, sizeof file),
              zverr::COMMON_WRONG_ARGUMENTS);
    // An address in no module: registered, without statistics.
    const void* nowhere = reinterpret_cast<const void*>(uintptr_t{0x10});
    // The call reports a failure but still registers the module and fills in its handle, so the
    // test has to unregister it below.
    ASSERT_EQ(ZvMQStatSetBinaryModuleVersion(nowhere, &owner, &name, &module, version,
                                             sizeof version, file, sizeof file),
              zverr::COMMON_SYSCALL_FAILED);
    EXPECT_NE(Ask("GET MODULES BinaryModule").find("0x0000000000000010"), std::string::npos);
    // GET STATS prints a row per statistic, so a module without any shows up in GET MODULES alone.
    EXPECT_EQ(Ask("GET STATS BinaryModule").find("0x0000000000000010"), std::string::npos);
    EXPECT_EQ(ZvMQStatUnregisterModule(module), 0u);
}

TEST(MQStatApi, RegistryExportsAndRequests) {
    ZvMQStatModule* m = nullptr;
    int owner = 0;
    ASSERT_EQ(ZvMQStatRegisterModule(&owner, "ApiTest", &m), 0u);
    uint32_t counter = 3;
    ZvMQStatStatistic* s = nullptr;
    ASSERT_EQ(
        ZvMQStatAnnounceStatisticForUserData(m, "counter", zvmqstat::UINT32, &counter, 4, 1, &s),
        0u);
    ASSERT_EQ(ZvMQStatLockStatisticData(m, s), 0u);
    // The registry reads the variable when it is queried: announced while it held 3 and set to 4
    // under the lock, counter is printed as 4.
    counter = 4;
    ASSERT_EQ(ZvMQStatUnlockStatisticData(m, s), 0u);
    EXPECT_NE(Ask("GET STATS ApiTest counter").find("; counter; 0; 5; 4\n"), std::string::npos);
    EXPECT_EQ(ZvMQStatRevokeStatisticData(m, s), 0u);
    // Purging a module whose only statistic was already revoked still succeeds.
    EXPECT_EQ(ZvMQStatPurgeStatistics(m), 0u);
    EXPECT_EQ(ZvMQStatUnregisterModule(m), 0u);

    ZvErrCode code = 0;
    // Through the exported path a failed query yields just its code; the error line that the query
    // tests expect for the same text does not reach the caller.
    EXPECT_EQ(Ask("GET", &code), "");
    EXPECT_EQ(code, zverr::MQSTAT_INVALID_QUERY);
    // The result pointer is a valid one, so the refusal comes from the null request.
    ZvMsg* reply = reinterpret_cast<ZvMsg*>(1);
    EXPECT_EQ(ZvMQStatInternalCreateReply(nullptr, &reply), zverr::COMMON_WRONG_ARGUMENTS);

    IStat* stat = nullptr;
    EXPECT_FALSE(ZvMQStatGetService(nullptr, &stat));
}

}  // namespace
