// The real terminal on the test program's own X server (xcb), against the
// router and the stand-in exchange: its main frame as the user sees it, the
// CAP pane following the Caps Lock key pressed on that server, the
// frame's placement kept from one start to the next without a window
// manager and under openbox, and the traded contracts pane (F12) painting a
// deal's cells in the fading deal colours on the screen.
#include "terminal_run.h"

#include <signal.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <set>

#include "plat/process.h"
#include "row_lines.h"
#include "tx_cases.h"
#include "zvtest/gui.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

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

bool Xdo(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return zvtest::RunProgram(argv, out, 30000) == 0;
}

// The frame's place in a report line: x, y, width, height and its state.
struct Placed {
    int x = 0, y = 0, w = 0, h = 0;
    std::string state;
};
bool ParsePlaced(const std::string& line, Placed& p) {
    static const std::regex frame(R"(frame (-?\d+),(-?\d+) (\d+)x(\d+) (\w+))");
    std::smatch m;
    if (!std::regex_search(line, m, frame)) return false;
    p = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), m[5]};
    return true;
}

class TerminalPlacement : public TerminalX11 {
  protected:
    void TearDown() override {
        StopWindowManager();
        TerminalX11::TearDown();
    }
    // Starts the terminal with a fresh report and waits until it is shown.
    void Start() {
        Launch(terminal, exit_event, true, {"ZEZIZE_TEST_FRAME_REPORT=" + m_shot});
        ASSERT_TRUE(WaitProtocol("Завершение CTradeApp::InitInstance()", 60000));
        ASSERT_TRUE(WaitFrame({"visible", "frame "})) << FrameLines();
    }
    // Ends it as the launcher does; its placement is saved.
    void Stop() {
        SetExitEvent();
        ASSERT_EQ(WaitExit(), 0);
    }
    // The frame's place once `ok` holds for it.
    bool WaitPlaced(const std::function<bool(const Placed&)>& ok, Placed* out = nullptr) {
        Placed p;
        const bool met = zvtest::WaitUntil([&] {
            return ParsePlaced(LastFrameLine(), p) && ok(p);
        });
        if (out) *out = p;
        return met;
    }
    static bool Near(int a, int b, int slack) { return std::abs(a - b) <= slack; }
    // The frame's X window: the terminal's visible window named "Zezize".
    std::string FrameWindow() {
        std::string out;
        if (!Xdo({"search", "--onlyvisible", "--pid", std::to_string(terminal.Pid()), "--name",
                  "^Zezize"},
                 &out))
            return {};
        return out.substr(0, out.find('\n'));
    }
    // openbox on the test's X server, its files in the scratch folder; false
    // when it is not installed (the test skips) or did not start managing.
    bool StartWindowManager() {
        if (!fs::exists("/usr/bin/openbox")) return false;
        for (const char* sub : {"home", "home/.config", "home/.cache"})
            fs::create_directories(dir.Path(sub));
        const std::string ready = dir.Path("openbox.ready");
        zvtest::SpawnExtras extras;
        extras.env = {"HOME=" + dir.Path("home"), "XDG_CONFIG_HOME=" + dir.Path("home/.config"),
                      "XDG_CACHE_HOME=" + dir.Path("home/.cache")};
        // openbox runs the start-up command (split into words, no shell)
        // once it manages the screen.
        EXPECT_EQ(zvtest::SpawnWithOutput(m_wm, {"/usr/bin/openbox", "--sm-disable", "--startup",
                                                 "/usr/bin/touch " + ready},
                                          dir.Path("openbox.out"), extras),
                  0);
        return zvtest::WaitUntil([&] { return fs::exists(ready); });
    }
    void StopWindowManager() {
        if (!m_wm.Running()) return;
        m_wm.Signal(SIGTERM, false);
        int status = 0;
        if (!m_wm.Wait(zvtest::Scaled(zvtest::kWaitMs), &status)) m_wm.Kill();
    }

    std::string m_shot = zvtest::gui::ShotPath("zezize_run_placement");
    plat::ChildProcess m_wm;
};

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

// Without a window manager: the first start fills the screen, a size given
// on screen comes back at the next start, and a place off the screen comes
// back onto it.
TEST_F(TerminalPlacement, WithoutAWindowManagerThePlacementOnScreenIsKept) {
    StartExchange();
    if (HasFatalFailure()) return;
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\nOptionSaveWindowsOnExit=1\n");
    Start();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(WaitPlaced([](const Placed& p) {
        return p.x == 0 && p.y == 0 && p.w == 1600 && p.h == 1200;
    })) << FrameLines();
    // The last-deal strip shows in the frame.
    EXPECT_NE(LastFrameLine().find(", last deal "), std::string::npos) << LastFrameLine();

    const std::string window = FrameWindow();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(Xdo({"windowsize", window, "1000", "700"}));
    ASSERT_TRUE(Xdo({"windowmove", window, "100", "80"}));
    ASSERT_TRUE(WaitPlaced([](const Placed& p) {
        return p.x == 100 && p.y == 80 && p.w == 1000 && p.h == 700;
    })) << FrameLines();
    Stop();
    if (HasFatalFailure()) return;

    Start();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(WaitPlaced([](const Placed& p) {
        return p.x == 100 && p.y == 80 && p.w == 1000 && p.h == 700;
    })) << FrameLines();
    // Moved off the screen, then started again: back on it.
    const std::string moved = FrameWindow();
    ASSERT_FALSE(moved.empty());
    ASSERT_TRUE(Xdo({"windowmove", moved, "4000", "3000"}));
    ASSERT_TRUE(WaitPlaced([](const Placed& p) { return p.x == 4000; })) << FrameLines();
    Stop();
    if (HasFatalFailure()) return;
    Start();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(WaitPlaced([](const Placed& p) {
        return p.x == 600 && p.y == 500 && p.w == 1000 && p.h == 700;
    })) << FrameLines();
    Stop();
}

// Under openbox: the first start is maximised over the screen and so is
// the next; a normal window's size given through the window manager comes
// back at the next start.
TEST_F(TerminalPlacement, UnderAWindowManagerThePlacementIsKept) {
    StartExchange();
    if (HasFatalFailure()) return;
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\nOptionSaveWindowsOnExit=1\n");
    if (!StartWindowManager()) GTEST_SKIP() << "openbox is not installed (Debian's openbox)";
    const auto maximised = [](const Placed& p) {
        return p.state == "maximised" && p.x == 0 && p.w == 1600 && p.y + p.h <= 1200 &&
               p.h > 1000;
    };
    Start();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(WaitPlaced(maximised)) << FrameLines();
    Stop();
    if (HasFatalFailure()) return;
    Start();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(WaitPlaced(maximised)) << FrameLines();
    Stop();
    if (HasFatalFailure()) return;

    // A normal window placed without the manager, then sized through it.
    StopWindowManager();
    Start();
    if (HasFatalFailure()) return;
    const std::string window = FrameWindow();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(Xdo({"windowsize", window, "1000", "700"}));
    ASSERT_TRUE(Xdo({"windowmove", window, "100", "80"}));
    ASSERT_TRUE(WaitPlaced([](const Placed& p) { return p.w == 1000 && p.h == 700; }))
        << FrameLines();
    Stop();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(StartWindowManager());
    Start();
    if (HasFatalFailure()) return;
    Placed shown;
    EXPECT_TRUE(WaitPlaced(
        [&](const Placed& p) {
            return p.state == "normal" && p.w == 1000 && p.h == 700 && Near(p.x, 100, 40) &&
                   Near(p.y, 80, 40);
        },
        &shown))
        << FrameLines();
    const std::string managed = FrameWindow();
    ASSERT_FALSE(managed.empty());
    ASSERT_TRUE(Xdo({"windowsize", managed, "1200", "800"}));
    ASSERT_TRUE(WaitPlaced([](const Placed& p) { return p.w == 1200 && p.h == 800; }, &shown))
        << FrameLines();
    Stop();
    if (HasFatalFailure()) return;
    Start();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(WaitPlaced([&](const Placed& p) {
        return p.state == "normal" && p.w == 1200 && p.h == 800 && Near(p.x, shown.x, 40) &&
               Near(p.y, shown.y, 40);
    })) << FrameLines();
    Stop();
}

// F4 and F2 in the running terminal: the buy and the sell dialog as the user
// sees them (pictures of the screen in the build's gui-shots folder), each
// direction button's corner in its colour on the screen.
TEST_F(TerminalX11, TheOrderEntryDialogsShowTheirDirectionColours) {
    StartExchange();
    if (HasFatalFailure()) return;
    const fs::path shots = fs::path(zvtest::gui::ShotPath("order_entry")).parent_path();
    for (const char* side : {"buy", "sell"})
        fs::remove(shots / ("order_entry_" + std::string(side) + ".png"));
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\nOptionManyInput=1\n");
    Launch(terminal, exit_event, true,
           {"ZEZIZE_TEST_FRAME_REPORT=" + dir.Path("frame.txt"),
            "ZEZIZE_TEST_ORDER_ENTRY_SHOTS=" + shots.string()});
    ASSERT_TRUE(WaitProtocol("Завершение CTradeApp::InitInstance()", 60000));
    ASSERT_TRUE(WaitFrame({"visible"})) << FrameLines();
    const struct {
        const char* key;
        const char* side;
        const char* caption;
        QRgb colour;
    } cases[] = {{"F4", "buy", "Купля. Ввод заявки", qRgb(8, 164, 0)},
                 {"F2", "sell", "Продажа. Ввод заявки", qRgb(255, 0, 0)}};
    // The frame takes the keyboard (there is no window manager to give it).
    std::string frame;
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        std::string found;
        if (!Xdo({"search", "--onlyvisible", "--pid", std::to_string(terminal.Pid()), "--name",
                  "^Zezize"},
                 &found))
            return false;
        frame = found.substr(0, found.find('\n'));
        return !frame.empty();
    }));
    ASSERT_TRUE(Xdo({"windowfocus", "--sync", frame}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        ASSERT_TRUE(Xdo({"key", c.key}));
        static const std::regex shown(
            R"re(order entry: "([^"]*)" (\w+) button at (\d+),(\d+), screenshot saved to (\S+))re");
        std::smatch m;
        std::string out;
        ASSERT_TRUE(zvtest::WaitUntil([&] {
            out = Output();
            for (auto it = std::sregex_iterator(out.begin(), out.end(), shown);
                 it != std::sregex_iterator(); ++it)
                if ((*it)[2] == c.side) {
                    m = *it;
                    return true;
                }
            return false;
        })) << out << Protocol();
        EXPECT_EQ(m[1].str(), c.caption);
        const QImage picture(QString::fromStdString(m[5].str()));
        ASSERT_FALSE(picture.isNull());
        const QRgb corner = picture.pixel(std::stoi(m[3]), std::stoi(m[4]));
        EXPECT_EQ(qRed(corner), qRed(c.colour));
        EXPECT_EQ(qGreen(corner), qGreen(c.colour));
        EXPECT_EQ(qBlue(corner), qBlue(c.colour));
        std::printf("order entry screenshot: %s\n", m[5].str().c_str());
    }
    SetExitEvent();
    EXPECT_EQ(WaitExit(), 0);
}

// The cell backgrounds of a fresh change as the traded contracts pane
// paints them with the colour table's defaults: the ordinary white blended
// toward green, red or yellow by the change's age, 0 to 9 s.
std::set<QRgb> FadingColours() {
    std::set<QRgb> colours;
    for (const QRgb highlight : {qRgb(0, 255, 0), qRgb(255, 0, 0), qRgb(255, 255, 0)})
        for (int age = 0; age < 10; ++age) {
            const auto blend = [age](int h) { return 255 + (h - 255) * (10 - age) / 10; };
            colours.insert(qRgb(blend(qRed(highlight)), blend(qGreen(highlight)),
                                blend(qBlue(highlight))));
        }
    return colours;
}

// F12 in the running terminal, then a buy crossing the first future's best
// offer from another terminal: the screen shows the pane's changed cells in
// a fading deal colour (a picture in the build's gui-shots folder).
TEST_F(TerminalX11, TheTradedContractsPaneShowsADealInItsFadingColour) {
    StartExchange({}, {"--list"});
    if (HasFatalFailure()) return;
    const auto listing = exchsimtest::ParseListing(exchange->Output());
    const exchsimtest::DayCodes codes = exchsimtest::ReadDayCodes(listing);
    // A buy at the future's upper limit takes the best offer the book has.
    std::string upper;
    for (const auto& r : listing.at("VALMO_FUTINFO_REPL.fut_sess_contents"))
        if (r.fields.at("isin") == codes.future && r.fields.at("sess_id") == "7001")
            upper = exchsimtest::Text5(exchsimtest::Scaled5(r.fields.at("last_cl_quote")) +
                                       exchsimtest::Scaled5(r.fields.at("limit_up")));
    ASSERT_FALSE(upper.empty()) << codes.future;
    const std::string shot = zvtest::gui::ShotPath("traded_contracts_x11");
    fs::remove(shot);
    WriteIni("ini/Zezize.ini", "[Zezize]\nLoadProtocol=1\n");
    Launch(terminal, exit_event, true, {"ZEZIZE_TEST_FRAME_REPORT=" + dir.Path("frame.txt")});
    ASSERT_TRUE(WaitProtocol("Завершение CTradeApp::InitInstance()", 60000));
    ASSERT_TRUE(WaitFrame({"visible"})) << FrameLines();
    std::string frame;
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        std::string found;
        if (!Xdo({"search", "--onlyvisible", "--pid", std::to_string(terminal.Pid()), "--name",
                  "^Zezize"},
                 &found))
            return false;
        frame = found.substr(0, found.find('\n'));
        return !frame.empty();
    }));
    const std::set<QRgb> fading = FadingColours();
    const auto highlighted = [&](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += fading.count(image.pixel(x, y) | 0xFF000000u) != 0;
        return n;
    };
    const auto screen = [] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); };
    // Nothing of those colours on the screen before the pane opens.
    EXPECT_LT(highlighted(screen()), 100);
    ASSERT_TRUE(Xdo({"windowfocus", "--sync", frame}));
    ASSERT_TRUE(Xdo({"key", "F12"}));
    // A deal (another when the machine was so slow that the first faded
    // before the pane showed it), then the screen while its cells are lit.
    bool lit = false;
    for (int deal = 0; deal < 3 && !lit; ++deal) {
        const exchsimtest::TxCase c = exchsimtest::ValidTransaction(
            codes, "FutAddOrder", {{6, "1"}, {7, "1"}, {8, upper}, {9, "x11 deal"}});
        std::vector<std::string> argv = {plat::ExecutableDir() + "/zvtx_probe",
                                         exchange->ConnString("tx" + std::to_string(deal)),
                                         std::to_string(c.type), c.format};
        argv.insert(argv.end(), c.fields.begin(), c.fields.end());
        argv.push_back("--reply");
        argv.push_back(c.reply_format);
        std::string out;
        ASSERT_EQ(zvtest::RunProgram(argv, &out, 60000), 0) << out;
        ASSERT_NE(out.find("reply 1101\nfield 1 0\n"), std::string::npos) << out;
        lit = zvtest::WaitUntil([&] { return highlighted(screen()) >= 100; }, 8000);
    }
    ASSERT_TRUE(lit) << "no lit cell on the screen";
    EXPECT_FALSE(zvtest::gui::SaveScreenShot("traded_contracts_x11").empty());
    std::printf("traded contracts screenshot: %s\n", shot.c_str());
    SetExitEvent();
    EXPECT_EQ(WaitExit(), 0);
}

}  // namespace
