// The controller's router status, journal and tray without a router: the
// status classes and their journal lines, the calls that need a connection,
// the journal line's time in the list and in the file, the file's lines from
// many threads, its mode and a link in its place, and the tray's tip and
// balloons on a recording tray.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/res_string.h"
#include "vordane/launcher_controller.h"
#include "vordane_ru.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

// The main window's side: journal lines and refreshes.
struct Window : ILauncherNotify {
    void Journal(const std::string& line) override {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    }
    void StateChanged() override { ++refreshes; }
    void CloseLauncher(uint32_t) override {}
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex);
        return lines;
    }

    std::mutex mutex;
    std::vector<std::string> lines;
    std::atomic<int> refreshes{0};
};

// Keeps just the last value of each call, so a test reads the fields right after the call it
// checks.
struct RecordingTray : ILauncherTray {
    bool Available() override { return available; }
    void Add(uint32_t id, const std::string& text) override {
        icon = id;
        tip = text;
    }
    void SetTip(const std::string& text) override { tip = text; }
    void ShowBalloon(const std::string& t, const std::string& text, int timeoutMs) override {
        title = t;
        balloon = text;
        timeout = timeoutMs;
    }
    void Remove() override { removed = true; }

    bool available = true;
    uint32_t icon = 0;
    std::string tip, title, balloon;
    int timeout = 0;
    bool removed = false;
};

// A fixed clock, so whole journal lines can be compared. Years count from 1900 and months from 0,
// so month 4 is May and the line begins with 03.05.2015 09:05:07.
std::tm May3At090507() {
    std::tm t{};
    t.tm_year = 2015 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 3;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    return t;
}

// Members are destroyed in reverse order, so the controller, declared last, goes first, while the
// window and the tray it points to still exist.
class Journal : public ::testing::Test {
  protected:
    void SetUp() override {
        SetResourceModule(&VordaneRussianTable);
        m_controller.SetJournalPath(Path());
        m_controller.SetNotify(&m_window);
    }
    std::string Path() const { return m_dir.Path("Vordane.log"); }

    zvtest::ScratchDir m_dir;
    Window m_window;
    RecordingTray m_tray;  // outlives the controller, which removes the icon
    CLauncherController m_controller{std::vector<std::string>{"Vordane"}};
};

// The high bits of a status choose the line and the low bits are kept as they came: 0x40003 gives
// string 220 and stays 0x40003. A status of 1 has none of the high bits and is kept as 0x10000.
// 0x200000 writes no line, but the window is refreshed once for it as for all the others.
TEST_F(Journal, StatusClassesGiveTheirLinesAndRefreshTheWindow) {
    m_controller.SetJournalClock(&May3At090507);
    const struct {
        int32_t status;
        uint32_t string;  // 0: no line
        int32_t kept;
    } cases[] = {
        {0x40003, 220, 0x40003},  {0x10000, 218, 0x10000},   {0x20001, 219, 0x20001},
        {0x80000, 221, 0x80000},  {0x100000, 222, 0x100000}, {0x200000, 0, 0x200000},
        {1, 218, 0x10000},  // a connection that is not connected
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const size_t before = m_window.Lines().size();
        const int refreshes = m_window.refreshes.load();
        m_controller.OnRouterStatus(c.status);
        EXPECT_EQ(m_controller.RouterStatus(), c.kept);
        EXPECT_EQ(m_window.refreshes.load(), refreshes + 1);
        const auto lines = m_window.Lines();
        ASSERT_EQ(lines.size(), before + (c.string ? 1 : 0));
        if (c.string) {
            EXPECT_EQ(lines.back(), "03.05.2015 09:05:07  " + LoadResString(c.string));
        }
    }
}

// Login and Logout return 6 and the stream comes back null instead of being made without a
// connection. ConnectToRouter without an environment leaves that state as it is.
TEST_F(Journal, CallsThatNeedAConnectionGive6WithoutOne) {
    EXPECT_FALSE(m_controller.HasRouterConnection());
    EXPECT_EQ(m_controller.Login("N2", "pw"), 6u);
    EXPECT_EQ(m_controller.Logout(), 6u);
    EXPECT_FALSE(m_controller.CreateSysMessagesStream());
    // Without an environment nothing is made.
    m_controller.ConnectToRouter();
    EXPECT_FALSE(m_controller.HasRouterConnection());
}

TEST_F(Journal, LineBeginsWithItsTimeInTheListAndInTheFile) {
    m_controller.SetJournalClock(&May3At090507);
    m_controller.WriteJournal("Роутер запущен");
    const std::string line = "03.05.2015 09:05:07  Роутер запущен";
    EXPECT_EQ(m_window.Lines(), std::vector<std::string>{line});
    EXPECT_EQ(zvtest::ReadFile(Path()), line + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Without a window to notify, the journal file is not even created, but the router status is still
// recorded.
TEST_F(Journal, NothingIsShownOrWrittenWithoutAMainWindow) {
    m_controller.SetNotify(nullptr);
    m_controller.WriteJournal("line");
    m_controller.OnRouterStatus(0x40000);
    EXPECT_FALSE(std::filesystem::exists(Path()));
    EXPECT_EQ(m_controller.RouterStatus(), 0x40000);
}

// Eight threads write 1000 long lines each through one controller. The file must then hold 8000
// lines, none torn or mixed with another, and each thread's own lines must keep their order.
TEST_F(Journal, LinesOfManyThreadsStayWhole) {
    constexpr int kThreads = 8, kLines = 1000;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                m_controller.WriteJournal("thread " + std::to_string(t) + " line " +
                                          std::to_string(i) + " " + std::string(200, 'x'));
        });
    for (std::thread& w : writers) w.join();
    const std::string text = zvtest::ReadFile(Path());
    std::vector<int> seen(kThreads, 0);
    size_t count = 0;
    // Each step starts just past the last newline; a missing final newline would mean a line that
    // was cut off.
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(at, end - at);
        int t = -1, i = -1;
        // The time takes 19 characters and two spaces follow, so the text starts at offset 21.
        ASSERT_EQ(std::sscanf(line.c_str() + 21, "thread %d line %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, seen[t]++) << line;  // each thread's lines in order
        // The run of x after the last space must be exactly 200 long, which a line broken by
        // another thread's write would not give.
        EXPECT_EQ(line.size() - line.rfind(' ') - 1, 200u) << line;
        ++count;
    }
    EXPECT_EQ(count, static_cast<size_t>(kThreads * kLines));
}

// The journal path is a symbolic link to another file. Both lines are refused for the file, so the
// target keeps its content, and the two failures give one line on stderr that names the path.
TEST_F(Journal, LinkInTheFilesPlaceIsNotFollowed) {
    const std::string target = m_dir.Path("elsewhere.txt");
    zvtest::WriteFile(target, "kept\n");
    std::filesystem::create_symlink(target, Path());
    testing::internal::CaptureStderr();
    m_controller.WriteJournal("first");
    m_controller.WriteJournal("second");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(zvtest::ReadFile(target), "kept\n");
    // Shown all the same, and told once.
    EXPECT_EQ(m_window.Lines().size(), 2u);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(Path()), std::string::npos) << err;
}

// The limits count UTF-16 units, not bytes: 255 for the text and 63 for the title. The 255 letters
// kept are 510 bytes of UTF-8. A title of 61 + 2 = 63 units is kept whole although it is 65 bytes
// long, while 62 units and a two-unit character make 64, so that character is dropped.
TEST_F(Journal, TrayShowsTheTerminalsAndCutsBalloonsAtCharacters) {
    RecordingTray& tray = m_tray;
    m_controller.SetTray(&tray);
    m_controller.AddTrayIcon();
    EXPECT_TRUE(m_controller.TrayAvailable());
    EXPECT_EQ(tray.icon, 110u);
    EXPECT_EQ(tray.tip, LoadResString(233) + "\n" + LoadResString(240));

    // 300 letters of two bytes each: the first 255 letters.
    std::string text;
    for (int i = 0; i < 300; ++i) text += "Ж";
    m_controller.ShowBalloon(std::string(61, 't') + "ЖЖ", text);
    EXPECT_EQ(tray.balloon, text.substr(0, 255 * 2));
    EXPECT_EQ(tray.title, std::string(61, 't') + "ЖЖ");
    // A character of two UTF-16 units across the limit is left out whole.
    m_controller.ShowBalloon(std::string(62, 't') + "\U0001F600", "x");
    EXPECT_EQ(tray.title, std::string(62, 't'));
    // The controller's end removes the icon.
    {
        // Declared outside the inner block so that it outlives the controller and can still be
        // read after the controller has removed the icon.
        RecordingTray other;
        {
            CLauncherController ending({"Vordane"});
            ending.SetTray(&other);
            ending.AddTrayIcon();
        }
        EXPECT_TRUE(other.removed);
    }
    EXPECT_EQ(tray.timeout, 15000);
    // With a tray available, the balloons leave no lines in the journal.
    EXPECT_TRUE(m_window.Lines().empty());
}

// The balloon's title and text are joined with a colon into one journal line, and the tray itself
// gets nothing. The test skips the 21 characters of time, since the real clock is used here.
TEST_F(Journal, WithoutANotificationAreaBalloonsGoToTheJournal) {
    RecordingTray& tray = m_tray;
    tray.available = false;
    m_controller.SetTray(&tray);
    m_controller.AddTrayIcon();
    EXPECT_FALSE(m_controller.TrayAvailable());
    m_controller.ShowBalloon("09:31", "Торги открыты");
    EXPECT_TRUE(tray.balloon.empty());
    const auto lines = m_window.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(21), "09:31: Торги открыты");
}

}  // namespace
