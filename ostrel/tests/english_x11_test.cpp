// The terminal in English on the test program's own X server: a picture of
// its main window, kept with the suite's screenshots for review.
#include <QImage>
#include <filesystem>
#include <string>
#include <vector>

#include "terminal_run.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"
#include "zvtest/gui.h"

namespace {

namespace fs = std::filesystem;
using zezize_test::TerminalRun;

class EnglishOnX11 : public TerminalRun {
  protected:
    void SetUp() override {
        ASSERT_TRUE(zvtest::gui::OnX11());
        TerminalRun::SetUp();
        platform = "xcb";
    }
    static bool Xdo(const std::vector<std::string>& args, std::string* out = nullptr) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return zvtest::RunProgram(argv, out, 30000) == 0;
    }
    // The terminal's first visible window whose title matches `name`.
    std::string Window(const std::string& name) {
        std::string out;
        if (!Xdo({"search", "--onlyvisible", "--pid", std::to_string(terminal.Pid()), "--name",
                  name},
                 &out))
            return {};
        return out.substr(0, out.find('\n'));
    }
};

TEST_F(EnglishOnX11, TheEnglishMainWindowIsPictured) {
    StartExchange();
    if (HasFatalFailure()) return;
    fs::remove(dir.Path("bin/libOstrel.so"));
    fs::copy_file(OSTREL_PACK, dir.Path("bin/libOstrel.so"));
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\nOptionInterfaceLanguage=1\n");
    const std::string shot = zvtest::gui::ShotPath("ostrel_english_main_window");
    fs::remove(shot);
    Launch(terminal, exit_event, true, {"ZEZIZE_TEST_FRAME_REPORT=" + shot});
    ASSERT_TRUE(WaitProtocol("Завершение CTradeApp::InitInstance()", 60000)) << Protocol();
    EXPECT_TRUE(WaitFrame({"visible", "menus \"&Orders|&Information|&Windows|&Actions|"}))
        << FrameLines();
    EXPECT_TRUE(zvtest::WaitUntil([&] { return !QImage(QString::fromStdString(shot)).isNull(); }))
        << FrameLines();
    std::printf("English main window: %s\n", shot.c_str());

    // The firm limits through the English menu, as a trader opens them: the
    // frame takes the keyboard (no window manager gives it), Alt+A opens
    // "&Actions", L its "&Limits" pop-up, whose first entry is the
    // brokerage firm's limit setup.
    std::string frame;
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        frame = Window("^Zezize");
        return !frame.empty();
    }));
    ASSERT_TRUE(Xdo({"windowfocus", "--sync", frame}));
    ASSERT_TRUE(Xdo({"key", "alt+a"}));
    ASSERT_TRUE(Xdo({"key", "l"}));
    ASSERT_TRUE(Xdo({"key", "Return"}));
    EXPECT_TRUE(zvtest::WaitUntil([&] { return !Window("^Setting Brokerage Firm").empty(); }))
        << FrameLines();
    const std::string limits = zvtest::gui::SaveScreenShot("ostrel_english_main_window_limits");
    EXPECT_FALSE(limits.empty());
    std::printf("English main window with the firm limits: %s\n", limits.c_str());
    SetExitEvent();
    ASSERT_EQ(WaitExit(), 0);
}

}  // namespace
