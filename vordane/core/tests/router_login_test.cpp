// The controller in this process against the workstation's router:
// ZvMQRouter64 with the stand-in exchange's ZvMQRouterDemo.ini (on a free
// port), whose monitor starts exchsim. The controller connects, logs the
// router in, keeps the exchange's messages as zvrepl_probe and the
// launcher's stand-in zvlaunch_probe read them, refuses a name that would
// add items to the log-in text, and reports a killed router as
// disconnected; a router started again is connected by a new
// ConnectToRouter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/res_string.h"
#include "ext/stream_locker.h"
#include "plat/fd.h"
#include "plat/process.h"
#include "process_children.h"
#include "vordane/launcher_controller.h"
#include "vordane_ru.h"
#include "zvsys/convert.h"
#include "zvsys/errors.h"
#include "zvtest/exchange_process.h"
#include "zvtest/files.h"
#include "zvtest/router_process.h"

namespace {

namespace fs = std::filesystem;
// Ceiling for the waits on the router, the probes and the window's lines, so one slow process
// start does not fail a test.
constexpr int kWaitMs = zvtest::Scaled(60000);

// Collects the controller's journal lines for the tests. The mutex lets a line arrive on one
// thread while the test counts or copies the list on another.
struct Window : ILauncherNotify {
    // The text after each line's time.
    void Journal(const std::string& line) override {
        std::lock_guard lock(mutex);
        // Drops the first 21 characters, the time. A line shorter than that would make substr
        // throw std::out_of_range.
        lines.push_back(line.substr(21));
    }
    void StateChanged() override {}
    void CloseLauncher(uint32_t) override {}
    // Compares whole lines, so a resource text with anything appended is not counted; such lines
    // have to be looked up in Lines() by prefix.
    size_t Count(uint32_t string) {
        const std::string text = LoadResString(string);
        std::lock_guard lock(mutex);
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
    }
    // Returns a copy made under the lock, so the caller can index it while Journal goes on adding
    // lines.
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex);
        return lines;
    }

    std::mutex mutex;
    std::vector<std::string> lines;
};

// Counts overlapping matches too, since each search starts one character after the last hit: "aa"
// is found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Formats the time through the library's own "t" conversion, giving text to compare with what
// zvlaunch_probe prints. A failed conversion marks the test failed but does not stop it.
std::string TimeText(const ZvTIME& t) {
    char text[64] = {};
    uint64_t size = sizeof text;
    EXPECT_EQ(ZvTypeToStr(text, &size, "t", 0, 0, &t, sizeof t, 0), 0u);
    return text;
}

// Each test gets its own router and a controller that is started but not yet connected; the test
// itself calls ConnectToRouter.
class RouterLogin : public ::testing::Test {
  protected:
    void SetUp() override {
        SetResourceModule(&VordaneRussianTable);
        StartRouter();
        // An ASSERT inside StartRouter leaves just that function, so SetUp has to ask whether it
        // failed before it uses the port.
        if (HasFatalFailure()) return;
        const std::string port = std::to_string(m_router.Port());
        // The router's port goes in twice: into the connection string, and into suffix_name so
        // that the name differs from port to port. Asynchronous and cached logging are off because
        // the tests read v.log while the controller is still alive.
        zvtest::WriteFile(m_dir.Path("v.ini"),
                          "[zvsyslog]\nlogfile=" + Log() +
                              "\nlogtoconsole=0\nlogtosyslog=0\nlogasync=0\nlogfilecache=0\n"
                              "[ProgMon]\nsuffix_name=login" +
                              port + "\n[options:mq]\ndata_connecton_string=APPNAME=Vordane;"
                                     "MULTICAST=0;LRPCQ_PORT=" +
                              port + "\n");
        fs::permissions(m_dir.Path("v.ini"), fs::perms::owner_read | fs::perms::owner_write);
        m_controller = std::make_unique<CLauncherController>(std::vector<std::string>{"Vordane"});
        LauncherInitOptions o;
        o.iniPath = m_dir.Path("v.ini");
        o.installCrashHandler = false;
        o.runtimeDir = m_dir.dir().string();
        o.settingsPath = m_dir.Path("Vordane.conf");
        o.journalPath = Journal();
        ASSERT_EQ(m_controller->Init(o).kind, LauncherInitResult::kReady);
        m_controller->SetNotify(&m_window);
        // No router program: the monitor only watches the connection.
        ASSERT_EQ(m_controller->Start(), 0u);
    }
    // The controller goes first, while the window it reports to still exists. The orphans are
    // killed here as well, for a test that stopped at an assertion before doing it itself.
    void TearDown() override {
        m_controller.reset();
        for (int pid : m_orphans) ::kill(pid, SIGKILL);
        m_router.Stop();
        // Done after Stop, so the printed output includes what the router wrote while shutting
        // down.
        if (HasFailure())
            std::fprintf(stderr, "router output:\n%s\n",
                         zvtest::ReadFile(m_router.OutputPath()).c_str());
        m_router.PrintLogOnFailure();
    }

    // The demonstration's router ini on the test's port.
    void StartRouter() {
        // Splits the demonstration ini into the router's own keys and the remaining sections, the
        // two texts RouterProcess::Start takes. Both are kept in members so that RestartRouter can
        // use them again.
        const std::string demo = zvtest::ReadFile(std::string(VORDANE_DEMO_DATA) + "/ZvMQRouterDemo.ini");
        m_router.WriteIni("");  // takes the port
        const std::string port = std::to_string(m_router.Port());
        std::istringstream in(demo);
        std::string section;
        m_keys.clear();
        m_sections.clear();
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == ';') continue;
            // A header line is also an ordinary line below: "[ZvMQROUTER]" is dropped and its keys
            // go to m_keys, while another section's header goes to m_sections ahead of its keys.
            // The whole [zvsyslog] section and any line starting with "port=" are left out.
            if (line[0] == '[') section = line;
            if (section == "[zvsyslog]" || line == "[ZvMQROUTER]" || line.rfind("port=", 0) == 0)
                continue;
            // Points the demonstration's connection strings at the port taken above: with port
            // 5123, "LRPCQ_PORT=4001" becomes "LRPCQ_PORT=5123".
            line = std::regex_replace(line, std::regex("LRPCQ_PORT=4001"), "LRPCQ_PORT=" + port);
            (section == "[ZvMQROUTER]" ? m_keys : m_sections) += line + "\n";
        }
        RestartRouter();
    }
    // Needs the texts StartRouter has filled in. It returns once exchsim reports that it waits for
    // the log-in, so a caller can connect and log in at once.
    void RestartRouter() {
        m_router.Start(m_keys, m_sections);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(zvtest::WaitForFileText(m_router.OutputPath(),
                                            "exchsim: waiting for the router's log-in", kWaitMs))
            << zvtest::ReadFile(m_router.OutputPath());
    }

    std::string Log() const { return m_dir.Path("v.log"); }
    std::string Journal() const { return m_dir.Path("journal.log"); }
    // Waits for more than `seen` lines of this text. Pass the count taken before an action to wait
    // for a new line; with the default 0 one earlier line is enough.
    bool WaitForLine(uint32_t string, size_t seen = 0) {
        return zvtest::WaitUntil([&] { return m_window.Count(string) > seen; }, kWaitMs);
    }

    // Members are destroyed in reverse order, so the scratch folder outlives everything that keeps
    // files in it, and the window outlives the controller that points to it.
    zvtest::ScratchDir m_dir;
    zvtest::RouterProcess m_router{{.fresh_log = true, .output_name = "router.out"}};
    std::string m_keys, m_sections;
    Window m_window;
    std::unique_ptr<CLauncherController> m_controller;
    // The exchsim processes of a router that was killed; they have to be ended one by one.
    std::vector<int> m_orphans;
};

// zvlaunch_probe on the router the controller logged in: its "message"
// lines once its messages are online (its standard input closed then).
std::vector<std::string> ProbeMessageLines(const zvtest::RouterProcess& router,
                                           const std::string& folder) {
    const std::string login = folder + "/probe.login";
    zvtest::WriteFile(login, "USERNAME=N2;PASSWORD=probe-secret\n");
    fs::permissions(login, fs::perms::owner_read | fs::perms::owner_write);
    int p[2];
    // With O_CLOEXEC the probe does not inherit the pipe's write end. If it held a copy, closing
    // `input` here would never give it end of file.
    EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
    plat::UniqueFd read_end(p[0]), input(p[1]);
    zvtest::SpawnExtras extras;
    extras.stdin_fd = read_end.get();
    const std::string output = folder + "/launch.out";
    plat::ChildProcess probe;
    EXPECT_EQ(zvtest::SpawnWithOutput(probe,
                                      {plat::ExecutableDir() + "/zvlaunch_probe",
                                       router.ConnString("launch"), login},
                                      output, extras),
              0);
    read_end.reset();
    const bool online = zvtest::WaitForFileText(output, "messages online: 3\n", kWaitMs);
    // Closes the last write end: the probe reads end of file and finishes. Until now the open pipe
    // kept its input waiting while its messages came in.
    input.reset();
    probe.Wait(kWaitMs, nullptr);
    // Checked after the probe has ended, so that a failure shows its complete output.
    EXPECT_TRUE(online) << zvtest::ReadFile(output);
    std::vector<std::string> lines;
    std::istringstream in(zvtest::ReadFile(output));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("message ", 0) == 0) lines.push_back(line);
    return lines;
}

// zvrepl_probe --fields on sys_messages: replID, text and message_body of
// each row.
std::vector<std::string> ReplProbeRows(const zvtest::RouterProcess& router) {
    std::string output;
    EXPECT_EQ(zvtest::RunProgram({plat::ExecutableDir() + "/zvrepl_probe", "--fields",
                                  router.ConnString("repl"), "VALMO_FUTINFO_REPL", "0x101",
                                  "|FILE|" + plat::ExecutableDir() +
                                      "/exchsim-data/client_schemes.ini|SysMessages",
                                  "60"},
                                 &output, kWaitMs),
              0)
        << output;
    std::vector<std::string> rows;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("row 0 ", 0) != 0) continue;
        // Each value runs from the end of its own label to the start of the label after it, so the
        // order of the fields matters. In " replID=7 replRev=12" the labels stand at 0 and 9, and
        // 9 - 0 - 8 leaves the one character "7".
        const size_t id = line.find(" replID="), rev = line.find(" replRev=");
        const size_t text = line.find(" text="), cancel = line.find(" cancel_moment=");
        const size_t body = line.find(" message_body=");
        if (id == std::string::npos || text == std::string::npos || body == std::string::npos) {
            ADD_FAILURE() << line;
            continue;
        }
        rows.push_back(line.substr(id + 8, rev - id - 8) + "|" +
                       line.substr(text + 6, cancel - text - 6) + "|" + line.substr(body + 14));
    }
    // Sorts as text, which matches the store's replID order for one-digit ids; "10|" would come
    // before "2|".
    std::sort(rows.begin(), rows.end());
    return rows;
}

struct Heard {
    void OnRecord(const SysMessageRecord&) { ++count; }
    // Atomic, because the test reads it while the stream may still be delivering.
    std::atomic<int> count{0};
};

TEST_F(RouterLogin, LogsInKeepsTheMessagesAndFollowsTheRouter) {
    m_controller->ConnectToRouter();
    ASSERT_TRUE(m_controller->HasRouterConnection());
    const auto first = m_window.Lines();
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0], LoadResString(216));
    EXPECT_EQ(first[1].rfind("статус роутера: ", 0), 0u) << first[1];

    // A name with ';' would add an item to the log-in text: refused, and
    // the router hears of no log-in.
    EXPECT_EQ(m_controller->Login("a;b", "x"), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(m_controller->Login("N2", "pw"), 0u);
    ASSERT_TRUE(WaitForLine(220)) << ::testing::PrintToString(m_window.Lines());
    // Compares the upper 16 bits of the status and ignores the lower ones: 0x40003 would pass as
    // 0x40000.
    EXPECT_EQ(static_cast<uint32_t>(m_controller->RouterStatus()) & 0xFFFF0000u, 0x40000u);
    // Looked up after the good log-in has gone through, so the router has had time to log a
    // refused name if one had been sent.
    EXPECT_EQ(m_router.Log().find("a;b"), std::string::npos);
    ASSERT_TRUE(zvtest::WaitForFileText(m_router.OutputPath(), "exchsim: serving N2.exchsim, ",
                                        kWaitMs));

    // The messages store, opened after the log-in.
    ext::ref_ptr<CZvSysMessagesDataStream> store = m_controller->CreateSysMessagesStream();
    ASSERT_TRUE(store);
    Heard heard;
    store->AddRecordListener(&heard, &Heard::OnRecord);
    // Takes the lock anew for each poll and lets it go in between, so the stream can add rows
    // while the test waits.
    const auto size = [&] {
        ext::CZvDSLockReader<CZvSysMessagesDataStream> reader(store);
        return reader->Size();
    };
    ASSERT_TRUE(zvtest::WaitUntil([&] { return store->IsOnline() && size() == 3; }, kWaitMs))
        << size();
    // At least 3, not exactly 3: a row that replaces another is heard too but does not lengthen
    // the list.
    EXPECT_GE(heard.count.load(), 3);
    std::vector<std::string> ours, shown;
    {
        // The block ends the read lock before the two probe programs run, which can take long.
        ext::CZvDSLockReader<CZvSysMessagesDataStream> reader(store);
        for (size_t i = 0; i < reader->Size(); ++i) {
            const SysMessageHolder& m = reader->At(i);
            EXPECT_EQ(m->ReplID(), static_cast<int64_t>(i + 1));
            ours.push_back(std::to_string(m->ReplID()) + "|" + m->Text() + "|" + m->MessageBody());
            shown.push_back("message " + std::to_string(m->ReplID()) + " " +
                            TimeText(m->Moment()) + " " + m->Text());
        }
    }
    EXPECT_EQ(ours, ReplProbeRows(m_router));
    EXPECT_EQ(shown, ProbeMessageLines(m_router, m_dir.dir().string()));
    store->RequestClose();
    // The store was given a pointer to `heard`, a local variable, so the listener is removed
    // before the test returns.
    store->RemoveRecordListener(&heard);

    // The password is in neither the log nor the journal (the scratch
    // folder's random name aside).
    for (const std::string& file : {Log(), Journal()}) {
        const std::string text = std::regex_replace(zvtest::ReadFile(file),
                                                    std::regex(m_dir.dir().string()), "<dir>");
        EXPECT_EQ(Count(text, "pw"), 0u) << file;
    }

    // A router killed: disconnected. Started again: a new connection.
    m_orphans = vordanetest::ChildrenNamed(m_router.Pid(), "exchsim");
    const size_t disconnected = m_window.Count(218), connected = m_window.Count(216);
    m_router.Kill();
    ASSERT_TRUE(WaitForLine(218, disconnected)) << ::testing::PrintToString(m_window.Lines());
    EXPECT_EQ(static_cast<uint32_t>(m_controller->RouterStatus()) & 0xFFFF0000u, 0x10000u);
    // The old exchsim goes before the new router starts one of its own.
    for (int pid : m_orphans) ::kill(pid, SIGKILL);
    RestartRouter();
    if (HasFatalFailure()) return;
    m_controller->ConnectToRouter();
    // Counted without waiting, so the line must be in the journal by the time ConnectToRouter
    // returns.
    EXPECT_EQ(m_window.Count(216), connected + 1);
    EXPECT_TRUE(m_controller->HasRouterConnection());
}

TEST_F(RouterLogin, RouterThatDoesNotAnswerGives217AfterThreeAttempts) {
    m_router.Stop();
    m_controller->ConnectToRouter();
    EXPECT_FALSE(m_controller->HasRouterConnection());
    const auto lines = m_window.Lines();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    // Compared by prefix, since the text after ". " depends on the error.
    EXPECT_EQ(lines[0].rfind(LoadResString(217) + ". ", 0), 0u) << lines[0];
    // One logged error for each attempt, although the window gets a single line.
    EXPECT_EQ(Count(zvtest::ReadFile(Log()), "Runtime error : '"), 3u);
    EXPECT_EQ(m_controller->Login("N2", "pw"), 6u);
}

}  // namespace
