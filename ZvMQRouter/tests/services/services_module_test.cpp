// The registry as the process object loads it: the static services of the
// router's ini file, the frame range and the module services' getter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "module/module.h"
#include "module/module_table.h"
#include "services_test_support.h"
#include "shell/builtin_modules.h"
#include "zvsys/ini.h"
#include "zvtest/log_capture.h"
#include "zvtest/scratch_dir.h"

namespace {

using servtest::Registry;

bool Has(const std::string& log, const std::string& text) {
    return log.find(text) != std::string::npos;
}

// Keeps the process ini of one test and closes it afterwards, but only if it was opened, since one
// test runs without any.
class ServicesModule : public testing::Test {
  protected:
    void OpenIni(const std::string& text) {
        const std::string path = m_dir.Path("router.ini");
        std::ofstream(path) << text;
        ASSERT_EQ(ZvIniOpen(path.c_str()), 0u);
        m_open = true;
    }
    void TearDown() override {
        if (m_open) ZvIniClose();
    }

    zvtest::ScratchDir m_dir;
    bool m_open = false;
};

TEST_F(ServicesModule, StaticEntriesAreCheckedOneByOne) {
    // In order: SVC2 is taken; SVC3 has no address, then one without a point; SVC4 has nothing
    // before the point and SVC5 nothing after it; the repeated SVC2 pair is a duplicate; N2.app is
    // a second address for SVC2.
    OpenIni(
        "[ZvMqSvcInfo]\n"
        "SVC2=$(SELF).app\n"
        "SVC3=\n"
        "SVC3=noPoint\n"
        "SVC4=.app\n"
        "SVC5=N1.\n"
        "SVC2=$(SELF).app\n"
        "SVC2=N2.app\n");
    zvtest::CaptureLog();
    module::CModule host(module::BuiltinModules());
    const auto& rows = module::BuiltinModules();
    // The enumerators serve as row indexes, so the table's order must match them; the check of
    // atom_name below would catch a shift.
    const module::BuiltinModule& router = rows[static_cast<size_t>(module::Builtin::Router)];
    const module::BuiltinModule& row = rows[static_cast<size_t>(module::Builtin::Services)];
    EXPECT_STREQ(row.atom_name, "ZvMQRouterServices");
    // The router row is loaded before the services row and unloaded after it; keep this nesting.
    ASSERT_TRUE(router.load(&host));
    ASSERT_TRUE(row.load(&host));
    auto* registry = static_cast<NS_RouterServices::CServMan*>(host.GetServices());
    ASSERT_NE(registry, nullptr);
    // The text $(SELF) is stored as written, not replaced at load.
    EXPECT_EQ(Registry::Dump(registry->StaticTable()),
              (std::vector<std::string>{"SVC2:$(SELF).app,N2.app"}));
    // Frames of the registry's range are taken (queued to the main thread).
    const auto block = servtest::Block({"S", "A"});
    LLMsgHeader header{NS_ZvMQ::kLLMsgSignature, 1, static_cast<uint32_t>(block.size()), 0x6002, 0};
    EXPECT_EQ(host.SendLLMsg(&header, block.data(), nullptr), 0u);
    row.unload(&host);
    // The registry pointer fetched above is not used past the unload.
    EXPECT_EQ(host.GetServices(), nullptr);
    router.unload(&host);
    const std::string log = zvtest::GetCapturedLog();
    // An entry with no address has its own message; the three with a badly placed or absent point
    // share another.
    EXPECT_TRUE(Has(log, "Incorrect static service entry are ignored;service 'SVC3';address ''"));
    for (const char* bad :
         {"'SVC3';address 'noPoint'", "'SVC4';address '.app'", "'SVC5';address 'N1.'"})
        EXPECT_TRUE(Has(log, std::string("Static service entry with incorrect address are "
                                         "ignored;service ") +
                                 bad))
            << bad;
    // The duplicate is logged but does not stop the load: N2.app, which follows it in the ini, is
    // in the table.
    EXPECT_TRUE(Has(log,
                    "Coldn't register static service entry;service 'SVC2';address "
                    "'$(SELF).app'"));
}

TEST_F(ServicesModule, WithoutTheRouterIniTheLoadFails) {
    zvtest::CaptureLog();
    module::CModule host(module::BuiltinModules());
    const module::BuiltinModule& row =
        module::BuiltinModules()[static_cast<size_t>(module::Builtin::Services)];
    // Neither an ini is opened nor the router row loaded here; the log text checked below names
    // the step that failed.
    EXPECT_FALSE(row.load(&host));
    // A failed load leaves the getter null, and the test calls no unload for it.
    EXPECT_EQ(host.GetServices(), nullptr);
    EXPECT_TRUE(Has(zvtest::GetCapturedLog(), "Couldn't load static services"));
}

}  // namespace
