// The real terminal on the test program's own X server (xcb), against the
// router and the stand-in exchange: its main frame as the user sees it, and
// the CAP pane following the Caps Lock key pressed on that server.
#include "terminal_run.h"

#include <cstdio>

#include "zvtest/gui.h"

namespace {

namespace fs = std::filesystem;
using zezize_test::TerminalRun;

class TerminalX11 : public TerminalRun {
  protected:
    void SetUp() override {
        ASSERT_TRUE(zvtest::gui::OnX11());
        TerminalRun::SetUp();
        platform = "xcb";
    }
    // The latest report line.
    std::string LastFrameLine() const {
        const std::string lines = FrameLines();
        const size_t end = lines.rfind('\n');
        if (end == std::string::npos) return {};
        const size_t begin = lines.rfind('\n', end - 1);
        const size_t from = begin == std::string::npos ? 0 : begin + 1;
        return lines.substr(from, end - from);
    }
};

bool Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return zvtest::RunProgram(argv, nullptr, 30000) == 0;
}

TEST_F(TerminalX11, TheMainFrameShowsItsBarsAndCapFollowsCapsLock) {
    StartExchange();
    if (HasFatalFailure()) return;
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\n");
    const std::string shot = zvtest::gui::ShotPath("zezize_run_main_frame");
    fs::remove(shot);
    Launch(terminal, exit_event, true, {"ZEZIZE_TEST_FRAME_REPORT=" + shot});
    ASSERT_TRUE(WaitProtocol("Завершение CTradeApp::InitInstance()", 60000));

    // Shown with the tool bar, the desk tabs, the status bar and the clock.
    EXPECT_TRUE(WaitFrame({"visible", "tool bar shown", "status bar shown", "caption on",
                           "desk tabs shown", "clock \"set\""}))
        << FrameLines();
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        return Output().find("main frame screenshot: saved to " + shot) != std::string::npos;
    })) << Output();
    EXPECT_TRUE(fs::exists(shot) && fs::file_size(shot) > 0);
    std::printf("terminal main frame screenshot: %s\n", shot.c_str());

    // Each press of Caps Lock turns CAP over within a few clock ticks.
    const bool was_on = LastFrameLine().find("CAP pane \"CAP\"") != std::string::npos;
    ASSERT_TRUE(Xdo({"key", "Caps_Lock"}));
    EXPECT_TRUE(WaitFrame({was_on ? "CAP pane \"\"" : "CAP pane \"CAP\""})) << FrameLines();
    ASSERT_TRUE(Xdo({"key", "Caps_Lock"}));
    EXPECT_TRUE(WaitFrame({was_on ? "CAP pane \"CAP\"" : "CAP pane \"\""})) << FrameLines();

    SetExitEvent();
    EXPECT_EQ(WaitExit(), 0);
}

}  // namespace
