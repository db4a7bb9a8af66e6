// The main frame on the test's own X server: a screenshot of the frame with
// its tool bar, desk tabs, status bar and clock for review, and the CAP
// pane following the Caps Lock key the server sees (xdotool).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTabBar>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "controls/qor_tool_bar.h"
#include "mainframe/main_frame.h"
#include "zezize_ru.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"
#include "zvtest/gui.h"
#include "zvtest/scratch_dir.h"

namespace {

// Runs xdotool with the given arguments and reports success only for exit code 0, so a key press
// that was not sent fails the test at once.
bool Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return zvtest::RunProgram(argv, nullptr, 30000) == 0;
}

// One clock tick and a margin for a loaded machine.
constexpr int kTickMs = 1000 + 4000;

// Fixture with a real window on the X server and no scripted boxes. Its tests depend on the
// running clock timer, so they must process events while they wait.
class MainFrameX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(zvtest::gui::OnX11());
        SetResourceModule(&ZezizeRussianTable);
        m_ini = dir.Path("Zezize.ini");
        m_layout = dir.Path("Zezize.ap");
        m_old_protocol = g_strProtocolFile;
        g_strProtocolFile = dir.Path("Zezize.log");
        // A section without keys, so no option is preset by the ini.
        std::ofstream(m_ini) << "[Zezize]\n";
        ctx.names = {"FUTURE_MAINFRAME_WND", "Zezize", m_ini.c_str(), m_layout.c_str(),
                     "Zezize.chm"};
        ctx.settings = &settings;
        // With the lowest bit set the tool bar has its longer set of buttons.
        ctx.user_rights = 1;
        frame = std::make_unique<CMainFrame>(ctx);
        ASSERT_TRUE(frame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        frame->setGeometry(40, 40, 1000, 700);
        ASSERT_TRUE(zvtest::gui::ShowAndWait(frame.get()));
    }
    void TearDown() override {
        // The frame is destroyed before the protocol path goes back, so anything it still logs
        // stays in the scratch folder.
        frame.reset();
        g_strProtocolFile = m_old_protocol;
    }
    std::string Pane(uint32_t id) const { return frame->GetPaneText(frame->CommandToIndex(id)); }
    // Polls the pane while running the event queue, because the text changes only when the clock
    // timer fires. It gives up after kTickMs, 5000 ms.
    bool WaitPane(uint32_t id, const std::string& text) const {
        return zvtest::WaitUntil(
            [&] {
                QCoreApplication::processEvents();
                return Pane(id) == text;
            },
            kTickMs);
    }

    zvtest::ScratchDir dir;
    std::string m_ini, m_layout, m_old_protocol;
    CTradeAppSettings settings;
    CMainFrameContext ctx;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(MainFrameX11, ScreenshotWithToolBarDeskTabsStatusBarAndClock) {
    EXPECT_TRUE(frame->ToolBar()->isVisible());
    EXPECT_TRUE(frame->StatusBarWnd()->isVisible());
    // While the status bar is visible the desk tabs sit inside it.
    EXPECT_NE(frame->StatusBarWnd()->findChild<QTabBar*>(), nullptr);
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        // HH:MM:SS has eight characters, so the picture is taken only once a full time is on the
        // pane.
        return Pane(CMainFrame::kClockPaneId).size() == 8;
    }));
    const std::string shot = zvtest::gui::SaveScreenShot("main_frame");
    ASSERT_FALSE(shot.empty());
    std::printf("main frame screenshot: %s\n", shot.c_str());
}

TEST_F(MainFrameX11, CapsLockShowsCapWithinOneClockTickAndASecondPressClearsIt) {
    // The key state belongs to the server and may already be on, so the expected texts are
    // relative to it: starting from off, the pane goes from empty to CAP and back.
    const bool was_on = Pane(CMainFrame::kCapsPaneId) == "CAP";
    ASSERT_TRUE(Xdo({"key", "Caps_Lock"}));
    EXPECT_TRUE(WaitPane(CMainFrame::kCapsPaneId, was_on ? "" : "CAP"));
    // The second press also leaves the server's Caps Lock as the test found it.
    ASSERT_TRUE(Xdo({"key", "Caps_Lock"}));
    EXPECT_TRUE(WaitPane(CMainFrame::kCapsPaneId, was_on ? "CAP" : ""));
}

}  // namespace
