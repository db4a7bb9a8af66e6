// The router's additional modules from [Modules]: keys, order, and the first
// failure ending the enumeration.
#include "servicedriver/additional_modules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "probe_util.h"
#include "zvtest/log_capture.h"
#include "zvtest/scratch_dir.h"

namespace {

using zvsdtest::Count;
using zvsdtest::IsLoaded;

// Drives CAdditionalModules with real probe libraries named in a temporary ini file. Each test
// writes its own [Modules] lines through Ini, loads them, then checks the count, the mapped
// libraries and the captured log. SetUp starts the log capture before any module can log, and
// TearDown closes the ini handle and ends the capture.
class AdditionalModulesTest : public ::testing::Test {
  protected:
    void SetUp() override { zvtest::CaptureLog(); }
    void TearDown() override {
        ZvIniCustClose(m_ini);
        zvtest::GetCapturedLog();
    }
    ZvIniHandle Ini(const std::string& modules) {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the open below. The module=Foo under [Other] would make Load fail if sections
        // were mixed up, because no Foo library exists.
        std::ofstream(m_path) << "[Other]\nmodule=Foo\n[Modules]\n" << modules;
        EXPECT_EQ(ZvIniCustOpen(&m_ini, m_path.c_str()), 0u);
        return m_ini;
    }

    // Must stay declared before m_path, whose initializer calls it.
    zvtest::ScratchDir m_dir;
    const std::string m_path = m_dir.Path("router.ini");
    ZvIniHandle m_ini = 0;
};

TEST_F(AdditionalModulesTest, ModuleKeysAreLoadedInFileOrder) {
    CAdditionalModules modules;
    // Keys match whole and without regard to case: MODULE counts, while modules and other are
    // passed over. Trying either Foo would end the load with an error.
    ASSERT_EQ(modules.Load(nullptr, Ini("module=SdProbeGood\nmodules=Foo\nMODULE=SdProbeGood\n"
                                        "other=Foo\n")),
              0u);
    // Naming one library twice gives two entries, each with its own service.
    EXPECT_EQ(modules.Count(), 2u);
    EXPECT_TRUE(IsLoaded("libSdProbeGood64.so"));
    modules.FreeAll();
    EXPECT_EQ(modules.Count(), 0u);
    EXPECT_FALSE(IsLoaded("libSdProbeGood64.so"));
    EXPECT_EQ(zvtest::GetCapturedLog(),
              ";;;probe: GetService\n"
              ";module;;Additional module loaded;dll 'SdProbeGood'\n"
              ";;;probe: GetService\n"
              ";module;;Additional module loaded;dll 'SdProbeGood'\n"
              ";;;probe: FreeService\n"
              ";;;probe: FreeService\n");
}

TEST_F(AdditionalModulesTest, FirstFailingModuleEndsTheLoad) {
    // Four ways to fail: a refused version, an unregistered built-in name, a missing FreeService
    // export and no library at all. Load returns the same code for each.
    for (const char* bad : {"SdProbeMajor2", ":NotRegistered:", "SdProbeNoFree", "Foo"}) {
        zvtest::CaptureLog();
        testing::internal::CaptureStdout();
        {
            // The inner scope destroys the list before the unload check below.
            CAdditionalModules modules;
            const std::string lines =
                std::string("module=SdProbeGood\nmodule=") + bad + "\nmodule=SdProbeOdd\n";
            EXPECT_EQ(modules.Load(nullptr, Ini(lines)), zverr::COMMON_INTERNAL_ERROR) << bad;
            // The module loaded before the failure stays in the list although Load reports an
            // error.
            EXPECT_EQ(modules.Count(), 1u) << bad;
            EXPECT_FALSE(IsLoaded("libSdProbeOdd64.so")) << "the enumeration ends: " << bad;
            EXPECT_FALSE(IsLoaded("libSdProbeMajor2x64.so"));
            EXPECT_FALSE(IsLoaded("libSdProbeNoFree64.so"));
        }
        testing::internal::GetCapturedStdout();
        // Ini opens a new handle on each pass, so this pass's handle is closed here.
        ZvIniCustClose(m_ini);
        EXPECT_FALSE(IsLoaded("libSdProbeGood64.so")) << "the list is freed with its owner";
        const std::string log = zvtest::GetCapturedLog();
        EXPECT_NE(log.find(std::string(";module;error;Couldn't load additional module;dll '") +
                           bad + "'\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(Count(log, "Additional module loaded"), 1u) << log;
    }
}

}  // namespace
