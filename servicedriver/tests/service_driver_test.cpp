// Binding modules by name: libraries found by the name rule, built-in
// drivers from the registry, the version contract and what a refused or
// broken module leaves behind (nothing).
#include "servicedriver/service_driver.h"

#include <gtest/gtest.h>

#include <string>

#include "probe_util.h"
#include "zvtest/log_capture.h"

namespace {

using zvsdtest::Count;
using zvsdtest::IsLoaded;

// A built-in driver whose entries count their calls.
struct BuiltinCalls {
    int get = 0;
    int free = 0;
    // Host pointer of the latest GetService call, compared with kHost to show that it is passed
    // through unchanged.
    IModuleServices* host = nullptr;
    void* freed = nullptr;
};
BuiltinCalls g_calls;

class CBuiltinService final : public IMQPluginImpl<1, 0, IModuleServices> {};
// Has static storage, so BuiltinFree only records the pointer and must not delete it.
CBuiltinService g_service;

bool BuiltinGet(IModuleServices* host, void** service) {
    ++g_calls.get;
    g_calls.host = host;
    *service = static_cast<IMQPlugin*>(&g_service);
    return true;
}
void BuiltinFree(void* service) {
    ++g_calls.free;
    g_calls.freed = service;
}
// A different function from BuiltinGet, so the registry test can tell by address which entry was
// kept.
bool OtherGet(IModuleServices*, void**) {
    return false;
}

// Registered before main runs, as the router's own drivers are.
CServiceDriverRegistration g_registration("ProbeBuiltin", BuiltinGet, BuiltinFree);

// An arbitrary non-null address that must never be dereferenced; the probes ignore it and
// BuiltinGet only stores it.
IModuleServices* const kHost = reinterpret_cast<IModuleServices*>(0x1000);

// Each test starts with zeroed call counters and a fresh log capture, since g_calls is shared by
// the whole program and would otherwise carry counts over from an earlier test.
class ServiceDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_calls = {};
        zvtest::CaptureLog();
    }
    void TearDown() override { zvtest::GetCapturedLog(); }
};

TEST_F(ServiceDriverTest, LibraryModuleIsBoundOnceAndEndedByFree) {
    CServiceDriver driver;
    // The plain name SdProbeGood becomes libSdProbeGood64.so. A name ending in a digit gets an x
    // before the 64, as SdProbeMajor2 does with libSdProbeMajor2x64.so below.
    ASSERT_TRUE(driver.Load("SdProbeGood"));
    EXPECT_EQ(driver.LastError(), 0u);
    EXPECT_FALSE(driver.IsBuiltin());
    EXPECT_TRUE(IsLoaded("libSdProbeGood64.so"));

    void* service = driver.GetService(kHost);
    ASSERT_NE(service, nullptr);
    // A second call returns the bound service without entering the library again, which the single
    // GetService line in the log confirms.
    EXPECT_EQ(driver.GetService(kHost), service);
    EXPECT_EQ(driver.LastError(), 0u);

    driver.Free();
    EXPECT_EQ(driver.Service(), nullptr);
    EXPECT_EQ(driver.Library(), nullptr);
    EXPECT_FALSE(IsLoaded("libSdProbeGood64.so"));
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_EQ(Count(log, "probe: GetService"), 1u) << log;
    EXPECT_EQ(Count(log, "probe: FreeService"), 1u) << log;
}

TEST_F(ServiceDriverTest, RefusedServiceIsEndedAndItsLibraryUnloaded) {
    const CServiceDriver::ServiceVersion router = CServiceDriver::kRouterModule;
    CServiceDriver::ServiceVersion old_core = router;
    // Puts the router's core at 20.00, below the 20.01 the module asks for, so an equal major
    // alone is not enough.
    old_core.core_minor = 0;
    CServiceDriver::ServiceVersion debug_build = router;
    debug_build.core_build = 'd';
    struct Case {
        const char* driver;
        const char* file;
        CServiceDriver::ServiceVersion want;
        ZvErrCode error;
        const char* line;  // the one error line of the refusal
    };
    // The two version checks read in opposite directions. For the module version the router is the
    // side that wants and the module is what was loaded; for the core version the module wants and
    // the router's core is what was loaded. A result that is neither kind of mismatch, such as 5,
    // is passed on as the error and logged as an unknown load error.
    const Case cases[] = {
        {"SdProbeMajor2", "libSdProbeMajor2x64.so", router, 10,
         ";;error;Version mismatch: we want module v.01.00, was loaded v.02.00\n"},
        {"SdProbeGood", "libSdProbeGood64.so", old_core, 10,
         ";;error;Version mismatch: we want core v.20.01, was loaded v.20.00\n"},
        {"SdProbeNewCore", "libSdProbeNewCore64.so", router, 10,
         ";;error;Version mismatch: we want core v.21.00, was loaded v.20.01\n"},
        {"SdProbeGood", "libSdProbeGood64.so", debug_build, 18,
         ";;error;Build mismatch: we want core build 'r', was loaded 'd'\n"},
        {"SdProbeOdd", "libSdProbeOdd64.so", router, 5,
         ";;error;zverr 5=0x5 - 'COMMON:NOT_IMPLEMENTED';Unknown load error\n"},
    };
    for (const Case& c : cases) {
        zvtest::CaptureLog();
        CServiceDriver driver;
        // Load only finds the library and its entry points, so it succeeds even for a module that
        // GetService then refuses.
        ASSERT_TRUE(driver.Load(c.driver)) << c.driver;
        EXPECT_EQ(driver.GetService(kHost, c.want), nullptr) << c.driver;
        EXPECT_EQ(driver.LastError(), c.error) << c.driver;
        EXPECT_EQ(driver.Library(), nullptr);
        EXPECT_EQ(driver.Service(), nullptr);
        EXPECT_FALSE(IsLoaded(c.file)) << c.driver;
        // This call asks with the default version, which SdProbeGood would satisfy, so null here
        // means the binding is gone and not that it was refused again.
        EXPECT_EQ(driver.GetService(kHost), nullptr) << "nothing stays bound";
        const std::string log = zvtest::GetCapturedLog();
        // The whole log is compared to fix the order: the service is made, the refusal is logged,
        // then the service is freed. FreeService is code inside the library, so it has to run
        // before the unload.
        EXPECT_EQ(log, std::string(";;;probe: GetService\n") + c.line + ";;;probe: FreeService\n")
            << c.driver;
    }
}

// A GetService entry that returns false is not a load error: LastError stays 0 and the library
// stays mapped. Free then unloads it without calling FreeService, as there is no service to end.
TEST_F(ServiceDriverTest, ServiceNotGivenKeepsTheLibraryUntilFree) {
    CServiceDriver driver;
    ASSERT_TRUE(driver.Load("SdProbeNoService"));
    EXPECT_EQ(driver.GetService(kHost), nullptr);
    EXPECT_EQ(driver.LastError(), 0u);
    EXPECT_TRUE(IsLoaded("libSdProbeNoService64.so"));
    driver.Free();
    EXPECT_FALSE(IsLoaded("libSdProbeNoService64.so"));
    EXPECT_EQ(Count(zvtest::GetCapturedLog(), "FreeService"), 0u);
}

TEST_F(ServiceDriverTest, BadDriverStringsBindNothing) {
    // 260 characters between the colons, 262 in all.
    const std::string long_name = ":" + std::string(260, 'n') + ":";
    struct Case {
        std::string driver;
        ZvErrCode error;
        const char* printed;  // start of the warning on standard output, or ""
        const char* file;     // the library that must not stay loaded, or null
    };
    // A leading colon selects the registry, where failures give 2; other strings name a library,
    // where failures give 4. A built-in name needs its closing colon, must not be empty and is
    // matched with regard to case.
    const Case cases[] = {
        {"Foo", 4, "Couldn't load library 'Foo' : '2-'", nullptr},
        {"SdProbeNoGet", 4,
         "Couldn't get 'GetService' address in dynamic library 'SdProbeNoGet' : '",
         "libSdProbeNoGet64.so"},
        {"SdProbeNoFree", 4,
         "Couldn't get 'FreeService' address in dynamic library 'SdProbeNoFree': ",
         "libSdProbeNoFree64.so"},
        {":", 2, "", nullptr},
        {"::", 2, "", nullptr},
        {":ProbeBuiltin", 2, "", nullptr},
        {":NotRegistered:", 2, "", nullptr},
        {":probebuiltin:", 2, "", nullptr},
        {long_name, 2, "", nullptr},
    };
    for (const Case& c : cases) {
        CServiceDriver driver;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(driver.Load(c.driver.c_str())) << c.driver;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(driver.LastError(), c.error) << c.driver;
        if (*c.printed) {
            EXPECT_NE(out.find(c.printed), std::string::npos) << out;
            // The loader's text is cut to 63 characters.
            const size_t text = out.find(c.printed) + std::string(c.printed).size();
            // At most 63 characters of text and the closing quote make 64. Without a newline, find
            // gives npos and the unsigned difference is far above 64, so the check fails.
            EXPECT_LE(out.find('\n', text) - text, 64u) << out;
        } else {
            EXPECT_EQ(out, "") << c.driver;
        }
        // After a failed Load, both GetService and Free must still be callable.
        EXPECT_EQ(driver.GetService(kHost), nullptr) << c.driver;
        driver.Free();
        if (c.file) {
            EXPECT_FALSE(IsLoaded(c.file)) << c.driver;
        }
    }
    // The near misses of ProbeBuiltin never reached its entry.
    EXPECT_EQ(g_calls.get, 0);
    EXPECT_EQ(zvtest::GetCapturedLog(), "") << "refusals of the loader go to the system log";
}

TEST_F(ServiceDriverTest, BuiltinDriverBindsWithoutALibrary) {
    CServiceDriver driver;
    ASSERT_TRUE(driver.Load(":ProbeBuiltin:"));
    EXPECT_TRUE(driver.IsBuiltin());
    EXPECT_EQ(driver.Library(), nullptr);
    // The cast to IMQPlugin* matters: the service travels as void*, so both sides must start from
    // the same base pointer for the addresses to compare equal.
    EXPECT_EQ(driver.GetService(kHost), static_cast<IMQPlugin*>(&g_service));
    EXPECT_EQ(driver.GetService(kHost), static_cast<IMQPlugin*>(&g_service));
    EXPECT_EQ(g_calls.get, 1);
    EXPECT_EQ(g_calls.host, kHost);
    driver.Free();
    EXPECT_EQ(g_calls.free, 1);
    EXPECT_EQ(g_calls.freed, static_cast<IMQPlugin*>(&g_service));
    EXPECT_FALSE(driver.IsBuiltin());
    driver.Free();
    EXPECT_EQ(g_calls.free, 1) << "a free binding ends nothing";
}

TEST_F(ServiceDriverTest, RegistryKeepsTheFirstEntryOfAName) {
    CServiceDriverRegistry& registry = ServiceDriverRegistry();
    // Refused in turn: a name already taken, an empty name and an entry without a free function. A
    // colon inside a name is allowed.
    EXPECT_FALSE(registry.Register("ProbeBuiltin", {OtherGet, BuiltinFree}));
    EXPECT_FALSE(registry.Register("", {OtherGet, BuiltinFree}));
    EXPECT_FALSE(registry.Register("NoFree", {OtherGet, nullptr}));
    EXPECT_TRUE(registry.Register("a:b", {BuiltinGet, BuiltinFree}));
    CServiceDriverEntries entries;
    ASSERT_TRUE(registry.Find("ProbeBuiltin", &entries));
    EXPECT_EQ(entries.get_service, &BuiltinGet);

    // The name runs to the last colon.
    CServiceDriver driver;
    EXPECT_TRUE(driver.Load(":a:b:"));
    // Text after the last colon is ignored, so this also finds a:b.
    EXPECT_TRUE(driver.Load(":a:b:c"));
    EXPECT_EQ(driver.LastError(), 0u);
}

TEST_F(ServiceDriverTest, LoadEndsTheEarlierBindingAndTheDestructorTheLast) {
    {
        CServiceDriver driver;
        ASSERT_TRUE(driver.Load("SdProbeGood"));
        ASSERT_NE(driver.GetService(kHost), nullptr);
        // Loading over a live binding first frees its service and unloads its library, so callers
        // need no Free in between.
        ASSERT_TRUE(driver.Load(":ProbeBuiltin:"));
        EXPECT_FALSE(IsLoaded("libSdProbeGood64.so"));
        EXPECT_EQ(Count(zvtest::GetCapturedLog(), "probe: FreeService"), 1u);
        ASSERT_NE(driver.GetService(kHost), nullptr);
        // Still 0 here, so the count of 1 after the scope comes from the destructor.
        EXPECT_EQ(g_calls.free, 0);
    }
    EXPECT_EQ(g_calls.free, 1);
}

}  // namespace
