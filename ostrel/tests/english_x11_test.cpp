// The terminal in English on the test program's own X server: a picture of
// its main window, kept with the suite's screenshots for review.
#include <QImage>
#include <filesystem>
#include <string>

#include "terminal_run.h"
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
    SetExitEvent();
    ASSERT_EQ(WaitExit(), 0);
}

}  // namespace
