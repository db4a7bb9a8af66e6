// The controller's program control with real children (pm_test_child
// programs as the router and the terminals): the router's restart, its
// fatal end, the terminals' start, restart and stop, StopAll.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/res_string.h"
#include "vordane/launcher_controller.h"
#include "vordane_ru.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

// Runs CLauncherController with real child processes and checks what it reports and what the
// children saw. Make() or MakeFrom() writes an ini into the scratch folder, runs Init() and
// attaches the Notify, which collects journal lines, state changes and the close call. The tests
// steer the children through their arguments and files, and follow them through their report
// files, the log and the Notify. Reports arrive while a test goes on, so it waits for a line or a
// state before it builds on it.
struct Notify : ILauncherNotify {
    // The text after the line's time.
    void Journal(const std::string& line) override {
        // A line may arrive while the test reads the list, and a growing vector moves its
        // elements.
        std::lock_guard lock(mutex);
        // The first 21 characters are the time, which differs from run to run. A shorter line
        // would make substr throw std::out_of_range.
        lines.push_back(line.substr(21));
    }
    void StateChanged() override { ++changes; }
    void CloseLauncher(uint32_t box) override {
        // Stored before the count goes up, so a test that has seen closes == 1 reads the box of
        // that call.
        closeBox = box;
        ++closes;
    }
    // Returns a copy, so callers can search it without holding the lock.
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex);
        return lines;
    }
    size_t Count(const std::string& line) const {
        // Lines() takes the lock itself; taking it here as well would deadlock, as std::mutex is
        // not recursive.
        const auto all = Lines();
        return static_cast<size_t>(std::count(all.begin(), all.end(), line));
    }
    bool Has(const std::string& line) const { return Count(line) > 0; }

    mutable std::mutex mutex;
    std::vector<std::string> lines;
    std::atomic<int> changes{0};
    std::atomic<int> closes{0};
    std::atomic<uint32_t> closeBox{0};
};

// Counts the lines of a child's report that begin with "start ". In "start 1\nrestart 2\nstart
// 3\n" the result is 2: the match inside "restart" follows an "e", not a line end.
size_t Starts(const std::string& report) {
    const std::string text = zvtest::ReadFile(report);
    size_t n = 0;
    for (size_t at = 0; (at = text.find("start ", at)) != std::string::npos; at += 6)
        if (at == 0 || text[at - 1] == '\n') ++n;
    return n;
}

// The controllers are locals of the tests, so they are destroyed before m_notify and m_dir, which
// they use until their end. Keep that order if a controller ever becomes a member.
class ProgramControl : public ::testing::Test {
  protected:
    void SetUp() override { SetResourceModule(&VordaneRussianTable); }

    // A launcher whose router and futures terminal run the given arguments.
    std::unique_ptr<CLauncherController> Make(const std::string& router, const std::string& futures,
                                              const std::string& routerKeys = "EXITEVENT=1\n",
                                              const std::string& futuresKeys = "EXITEVENT=1\n") {
        // MASTER and SLAVE name the two [ProgMon:...] sections that follow. The key strings are
        // pasted in as they are, so a non-empty one must end with a line end, or the next section
        // header would join its last line.
        return MakeFrom("[ProgMon]\nsuffix_name=pc\nexitTimeout=1\nMASTER=router\n"
                        "SLAVE=DavorizOrudarad\n[ProgMon:router]\ndefault_datasource_total_num=1\n"
                        "name1=Demo\nCOMMANDLINE1=pm_test_child report=" +
                        Router() + " " + router + "\n" + routerKeys +
                        "[ProgMon:DavorizOrudarad]\nCOMMANDLINE=pm_test_child report=" +
                        Futures() + " " + futures + "\n" + futuresKeys);
    }

    std::unique_ptr<CLauncherController> MakeFrom(const std::string& sections) {
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // Init() reads the file.
        std::ofstream(m_dir.Path("v.ini"))
            << "[zvsyslog]\nlogfile=" << Log() << "\nlogtoconsole=0\nlogtosyslog=0\n"
            << sections;
        auto c = std::make_unique<CLauncherController>(std::vector<std::string>{"Vordane"});
        LauncherInitOptions o;
        o.iniPath = m_dir.Path("v.ini");
        o.startEnvironment = false;
        o.installCrashHandler = false;
        o.runtimeDir = m_dir.dir().string();
        o.settingsPath = m_dir.Path("Vordane.conf");
        o.journalPath = m_dir.Path("journal.log");
        EXPECT_EQ(c->Init(o).kind, LauncherInitResult::kReady);
        // Attached after Init(), so whatever is journalled during Init() does not count in the
        // tests.
        c->SetNotify(&m_notify);
        return c;
    }

    std::string Log() const { return m_dir.Path("v.log"); }
    std::string Router() const { return m_dir.Path("router.txt"); }
    std::string Futures() const { return m_dir.Path("futures.txt"); }

    zvtest::ScratchDir m_dir;
    Notify m_notify;
};

TEST_F(ProgramControl, RouterIsRestartedAlsoAfterADataSourceChange) {
    // With run=300 the router ends by itself, which is what sets off the restart.
    auto c = Make("run=300", "run=-1");
    ASSERT_EQ(c->Start(), 0u);
    EXPECT_TRUE(m_notify.Has("Роутер запущен"));
    ASSERT_TRUE(zvtest::WaitUntil([&] { return m_notify.Has("router перезапущен"); }));
    // The journal line comes from the controller, the second start line from the new child, so
    // they are waited for separately.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return Starts(Router()) >= 2; }));

    // A data-source change: everything stops, the monitor starts anew.
    c->StopAll(true);
    // Checked without waiting: StopAll(true) returns when the monitor and the router are down.
    EXPECT_FALSE(c->MonitorRunning());
    EXPECT_EQ(c->ProgramProcessId("router"), 0);
    // The old lines are still in the list, so Has() would be true at once; a higher count proves a
    // new restart.
    const size_t before = m_notify.Count("router перезапущен");
    ASSERT_EQ(c->StartMonitor(), 0u);
    ASSERT_TRUE(
        zvtest::WaitUntil([&] { return m_notify.Count("router перезапущен") > before; }));
    EXPECT_TRUE(c->MonitorRunning());
}

TEST_F(ProgramControl, SuspendedRouterIsNotRestarted) {
    // These keys replace the default ones, so the router has SUSPEND=1 and no exit event.
    auto c = Make("run=0", "run=-1", "SUSPEND=1\n");
    ASSERT_EQ(c->Start(), 0u);
    ASSERT_TRUE(zvtest::WaitForFileText(Log(), "Process terminated;name 'router';exitcode 0x0"));
    c->StopAll(true);  // a restart under way would be done by now
    EXPECT_EQ(Starts(Router()), 1u);
    EXPECT_FALSE(m_notify.Has("router перезапущен"));
}

TEST_F(ProgramControl, RouterEndingWith13ClosesEverything) {
    // The router ends with 13 once the terminal's report holds a start line. Ending earlier, it
    // could close the launcher before there is a terminal to ask.
    auto c = Make("codes=13 until=" + m_dir.Path("futures.txt") + ":1", "run=-1");
    ASSERT_EQ(c->StartFutures(), 0u);
    ASSERT_EQ(c->Start(), 0u);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return m_notify.closes.load() == 1; }));
    EXPECT_TRUE(m_notify.Has("Фатальная ошибка в процессе роутера. Ланчер будет завершен."));
    EXPECT_TRUE(c->Closing());
    // The terminal was asked through its exit event and has ended.
    EXPECT_TRUE(zvtest::WaitForFileText(Futures(), "exitevent"));
    EXPECT_TRUE(zvtest::WaitUntil([&] { return c->FuturesRunning() == 0; }));
    EXPECT_EQ(Starts(Router()), 1u);
    EXPECT_EQ(m_notify.closeBox.load(), 0u);
}

TEST_F(ProgramControl, FuturesStartedTwiceAndRestartedWithTheBlocksArguments) {
    // The terminal runs until the file "go" holds one start line, so the test decides when it
    // ends.
    auto c = Make("run=-1", "until=" + m_dir.Path("go") + ":1");
    ASSERT_EQ(c->StartFutures(), 0u);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return c->FuturesRunning() == 1; }));
    // The state is set before its journal line is written.
    EXPECT_TRUE(zvtest::WaitUntil([&] { return m_notify.Has("Фьючерсный терминал запущен"); }));
    // Taken after the line about the start has arrived; if that line came later, the difference
    // below would be 2 instead of 1.
    const size_t lines = m_notify.Lines().size();
    ASSERT_EQ(c->StartFutures(), 0u);
    const auto after = m_notify.Lines();
    ASSERT_EQ(after.size(), lines + 1);
    EXPECT_EQ(after.back(), "Фьючерсный терминал уже запущен");

    // A restart asked while it runs: the arguments are the block's then.
    LauncherCommandBlock block;
    block.fr = 1;
    std::snprintf(block.futArgs, sizeof block.futArgs, "codes=7 run=0");
    c->TakeCommandBlock(block);
    // Releases the first run, which ends with 0. The block has to be handed over before this, or
    // the terminal would end with no restart asked for.
    zvtest::WriteFile(m_dir.Path("go"), "start 1\n");
    ASSERT_TRUE(zvtest::WaitUntil([&] { return m_notify.Has("Фьючерсный терминал завершен (7)"); }));
    EXPECT_TRUE(m_notify.Has("Фьючерсный терминал завершен (0)"));
    // Both runs wrote to the same report, so the report argument of COMMANDLINE still holds for
    // the run with the block's arguments.
    EXPECT_EQ(Starts(Futures()), 2u);
    // The request is used up by one restart: the second run ends with 7 and no third one follows.
    EXPECT_EQ(c->CommandBlock().fr, 0);
    EXPECT_EQ(c->CommandBlock().futArgs[0], '\0');
    EXPECT_EQ(c->FuturesRunning(), 0);
}

TEST_F(ProgramControl, TerminalIgnoringItsCloseRequestIsKilledWith20) {
    // The empty key string leaves out EXITEVENT, so the terminal is not asked through an event,
    // and ignoreterm=1 makes it ignore SIGTERM.
    auto c = Make("run=-1", "run=-1 ignoreterm=1", "EXITEVENT=1\n", "");
    ASSERT_EQ(c->StartFutures(), 0u);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return c->FuturesRunning() == 1; }));
    // The child must be up first: a SIGTERM that came before it ignores the signal would end it,
    // and no kill would follow.
    ASSERT_TRUE(zvtest::WaitForFileText(Futures(), "stdin"));
    ASSERT_EQ(c->StopFutures(), 0u);
    EXPECT_TRUE(m_notify.Has("Попытка остановить фьючерсный терминал"));
    ASSERT_TRUE(zvtest::WaitUntil([&] { return m_notify.Has("Фьючерсный терминал завершен (20)"); }));
    EXPECT_TRUE(zvtest::WaitForFileText(Log(), "Terminating program;name 'DavorizOrudarad'"));
}

TEST_F(ProgramControl, TerminalThatCannotStartIsReportedAsNotStarted) {
    auto e = MakeFrom(
        "[ProgMon]\nSLAVE=DavorizOrudarad\n[ProgMon:DavorizOrudarad]\nCOMMANDLINE=no_such_terminal\n");
    // The call returns 0 even though the program does not exist; the failure shows up later, in
    // the journal.
    ASSERT_EQ(e->StartFutures(), 0u);
    ASSERT_TRUE(zvtest::WaitUntil(
        [&] { return m_notify.Has("Запуск фьючерсного терминала завершился неудачей!"); }));
    ASSERT_TRUE(zvtest::WaitUntil([&] { return m_notify.changes.load() >= 1; }));
    // A program that never ran must not be reported as ended.
    for (const std::string& line : m_notify.Lines())
        EXPECT_EQ(line.find("Фьючерсный терминал завершен"), std::string::npos) << line;
    EXPECT_EQ(e->FuturesRunning(), 0);
}

}  // namespace
