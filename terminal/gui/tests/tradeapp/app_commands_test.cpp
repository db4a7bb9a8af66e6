// The application's screen-saver command, offscreen, with the main frame
// as a stand-in. The other commands and the instrument windows run over the
// stand-in exchange (app_commands_exchange_test.cpp).
#include "app_commands.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/res_string.h"
#include "base/settings.h"
#include "gui/trade_app.h"
#include "stand_in_windows.h"
#include "stand_ins.h"
#include "stores/store_fixture.h"
#include "testing/protocol_setup.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Drives the screen-saver command through its QAction and checks what reaches the process starter
// and the recorded message boxes. SetUp publishes a new main frame in g_pMainFrame before
// CreateActions receives it, and TearDown releases the commands before that frame. One test
// replaces the starter with a recording lambda, the other leaves the default in place and puts a
// stub on PATH.
class CommandsTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        g_pMainFrame = new CMainFrame();
        CAppContext context;
        context.settings = &m_settings;
        m_commands = std::make_unique<CAppCommands>(context);
        m_commands->CreateActions(g_pMainFrame);
    }
    void TearDown() override {
        m_commands.reset();
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        ExtTest::TearDown();
    }

    // A missing action fails the test here, but ASSERT_NE returns only from Press, so the caller's
    // next statements still run.
    void Press(int id) {
        QAction* action = m_commands->Action(id);
        ASSERT_NE(action, nullptr) << id;
        action->trigger();
    }

    // Declared before m_protocol, which is constructed from it; members initialise in declaration
    // order.
    zvtest::ScratchDir m_dir;
    basetest::ProtocolSetup m_protocol{m_dir};
    CTradeAppSettings m_settings;
    std::unique_ptr<CAppCommands> m_commands;
};

TEST_F(CommandsTest, ScreenSaverStartsByAbsolutePathAndReportsAFailure) {
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    // Captured by reference, so changing it later alters what the installed starter returns: 0
    // shows no box, ENOENT shows one.
    int answer = 0;
    m_commands->SetProcessStarter(
        [&](const std::string& path, const std::vector<std::string>& args) {
            started.emplace_back(path, args);
            return answer;
        });
    Press(app_cmd::kScreenSaver);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, "/usr/bin/xdg-screensaver");
    EXPECT_EQ(started[0].second, std::vector<std::string>{"activate"});
    EXPECT_TRUE(m_protocol.box.shown.empty());

    answer = ENOENT;
    Press(app_cmd::kScreenSaver);
    // The first press added no box, so a total of 1 belongs to the failed start.
    ASSERT_EQ(m_protocol.box.shown.size(), 1u);
    EXPECT_EQ(m_protocol.box.shown[0], LoadResString(2021) + "xdg-screensaver");
}

TEST_F(CommandsTest, ScreenSaverNeverRunsAProgramFoundOnPath) {
    if (fs::exists(CAppCommands::kScreenSaverPath))
        GTEST_SKIP() << "a real screen saver is installed; it is not started from a test";
    // A stub earlier on PATH would leave its mark.
    const std::string stub = m_dir.Path("xdg-screensaver");
    // The temporary stream closes at the end of this statement, so the script is fully written
    // before it becomes executable.
    std::ofstream(stub) << "#!/bin/sh\ntouch " << m_dir.Path("ran") << "\n";
    fs::permissions(stub, fs::perms::owner_all);
    const char* old_path = std::getenv("PATH");
    // Copied because setenv may invalidate the pointer getenv returned.
    const std::string saved = old_path ? old_path : "";
    ::setenv("PATH", (m_dir.dir().string() + ":" + saved).c_str(), 1);

    Press(app_cmd::kScreenSaver);
    ::setenv("PATH", saved.c_str(), 1);
    // Asserted after PATH is restored, since a failure returns from the test at once.
    ASSERT_EQ(m_protocol.box.shown.size(), 1u);
    EXPECT_EQ(m_protocol.box.shown[0], LoadResString(2021) + "xdg-screensaver");
    EXPECT_FALSE(fs::exists(m_dir.Path("ran")));
}

}  // namespace
