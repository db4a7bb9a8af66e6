#include "zvsys/frame.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "zvtest/scratch_dir.h"

namespace {

TEST(Frame, VersionExport) {
    EXPECT_EQ(ZvGetVersion(nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    const char* v = nullptr;
    ASSERT_EQ(ZvGetVersion(&v), 0u);
    EXPECT_STREQ(v, "202");
}

TEST(Frame, OwnModulesAreRegisteredAtLoad) {
    // The library took "ZvSysIni" when it loaded: a second claim is refused,
    // whatever the case of the name.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZvSysModuleRegister("zvsysini"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "zvsysini: Module has already been loaded\n");
    EXPECT_EQ(ZvSysModuleRegister(""), 0);
    EXPECT_EQ(ZvSysModuleRegister(nullptr), 0);
}

TEST(Frame, SecondCopyOfAModuleWarnsOnceAndStillLoads) {
    namespace fs = std::filesystem;
    const zvtest::ScratchDir dir;
    const fs::path copy = dir.dir() / "libprobe_copy.so";
    fs::copy_file(ZV_MODULE_PROBE, copy);

    testing::internal::CaptureStderr();
    void* first = dlopen(ZV_MODULE_PROBE, RTLD_NOW | RTLD_LOCAL);
    void* second = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(first, nullptr) << dlerror();
    ASSERT_NE(second, nullptr) << dlerror();
    EXPECT_EQ(err, "ZvTestProbe: Module has already been loaded\n");

    using AtomFn = uint16_t (*)();
    auto atom1 = reinterpret_cast<AtomFn>(dlsym(first, "ProbeAtom"));
    auto atom2 = reinterpret_cast<AtomFn>(dlsym(second, "ProbeAtom"));
    EXPECT_NE(atom1(), 0);
    EXPECT_EQ(atom2(), 0);

    // After both unload the name is free again.
    dlclose(second);
    dlclose(first);
    const uint16_t again = ZvSysModuleRegister("ZvTestProbe");
    EXPECT_NE(again, 0);
    ZvSysModuleUnregister(again);
}

// A second copy of the library, loaded from another folder beside the one
// the program links, registers its modules in the first copy's registry:
// each of its names is reported as loaded already, and the load goes on.
TEST(Frame, SecondCopyOfTheLibraryJoinsTheFirstRegistry) {
    zvtest::ScratchDir dir;
    const std::string copy = dir.Path("libZvSys64.so");
    std::filesystem::copy_file(ZV_LIBRARY_FILE, copy);

    testing::internal::CaptureStderr();
    void* second = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(second, nullptr) << dlerror();
    for (const char* name :
         {"ZvSysIni", "ZvSysLog", "ZvSysMsg", "ZvSysParser", "ZvSysRecord", "ZvSysRecordParser",
          "ZvSysScheme", "ZvSysStructParser", "ZvSysTypes", "ZvMQStat"})
        EXPECT_NE(err.find(std::string(name) + ": Module has already been loaded\n"),
                  std::string::npos)
            << name << " in:\n"
            << err;

    // Both copies work, over one registry: a name taken through the copy is
    // taken for the first one too.
    using RegisterFn = uint16_t (*)(const char*);
    using VersionFn = ZvErrCode (*)(const char**);
    auto copy_register = reinterpret_cast<RegisterFn>(dlsym(second, "ZvSysModuleRegister"));
    auto copy_version = reinterpret_cast<VersionFn>(dlsym(second, "ZvGetVersion"));
    ASSERT_NE(copy_register, nullptr);
    ASSERT_NE(copy_version, nullptr);
    const char* version = nullptr;
    EXPECT_EQ(copy_version(&version), 0u);
    EXPECT_STREQ(version, "202");
    const uint16_t atom = copy_register("ZvTestThroughTheCopy");
    EXPECT_NE(atom, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZvSysModuleRegister("ZvTestThroughTheCopy"), 0);
    testing::internal::GetCapturedStderr();

    // Unloading the copy leaves the first copy's names in place.
    EXPECT_EQ(dlclose(second), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZvSysModuleRegister("ZvSysIni"), 0);
    EXPECT_EQ(ZvSysModuleRegister("ZvMQStat"), 0);
    testing::internal::GetCapturedStderr();
    ZvSysModuleUnregister(atom);
    const uint16_t again = ZvSysModuleRegister("ZvTestThroughTheCopy");
    EXPECT_NE(again, 0);
    ZvSysModuleUnregister(again);
}

}  // namespace
