/*
 * Runs the exchsim program against a real router for tests. Start brings up the router, waits
 * until its node name is set and only then starts the exchange, which counts as ready when its
 * output shows the serving line. Progress is read from text: the exchange's output file and the
 * router's log, whose accepted and closed lines tell when the connection is gone. Stopping goes
 * the other way round, exchange first, and an exchange can be stopped or killed and started again
 * on the same router.
 */
#include "zvtest/exchange_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "plat/process.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"

extern char** environ;

namespace zvtest {

namespace {

// Each start writes a file of its own, so a serving line from an earlier run cannot be taken for
// the new one's.
std::string OutputName(int start) {
    return "exchsim-" + std::to_string(start) + ".out";
}

// The router's line once it has let go of the exchange's connection (only
// then may another program take its name).
constexpr const char* kClosed = "Incoming local connection closed;name 'exchsim'";
constexpr const char* kAccepted = "Incoming local connection accepted;name 'exchsim'";

}  // namespace

// Returns 0, the errno of a failed open, or the code from Spawn. Stdout and stderr both go to the
// output file, which is emptied first.
int SpawnWithOutput(plat::ChildProcess& child, const std::vector<std::string>& argv,
                    const std::string& output, const SpawnExtras& extras) {
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return errno;
    plat::SpawnOptions options;
    options.argv = argv;
    const auto given = [&](const std::string& entry) {
        // The '=' stays in the compared name, so an extra "PATH=/x" replaces the inherited PATH
        // but not PATHEXT.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const std::string& e : extras.env)
            if (e.compare(0, name.size(), name) == 0) return true;
        return false;
    };
    for (char** e = environ; e && *e; ++e)
        if (!given(*e)) options.env.emplace_back(*e);
    options.env.insert(options.env.end(), extras.env.begin(), extras.env.end());
    options.pass_fds = extras.pass_fds;
    options.stdin_fd = extras.stdin_fd;
    options.new_process_group = extras.new_process_group;
    options.cwd = extras.cwd;
    options.stdout_fd = out;
    options.stderr_fd = out;
    const int rc = child.Spawn(argv.at(0), options);
    ::close(out);
    return rc;
}

// The router is built from m_options, not from the moved-from parameter, so m_options must be
// declared before m_router.
ExchangeProcess::ExchangeProcess(ExchangeOptions options)
    : m_options(std::move(options)), m_router(m_options.router) {}

ExchangeProcess::~ExchangeProcess() = default;

std::string ExchangeProcess::Program() const {
    return m_options.program.empty() ? plat::ExecutableDir() + "/exchsim" : m_options.program;
}

std::string ExchangeProcess::DataDir() const {
    return m_options.data_dir.empty() ? plat::ExecutableDir() + "/exchsim-data"
                                      : m_options.data_dir;
}

std::vector<std::string> ExchangeProcess::Argv(const std::string& app,
                                               const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {Program(), "--connect", ConnString(app), "--data", DataDir()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

void ExchangeProcess::Start() {
    // Requests and replies over TCP go out at once.
    m_router.Start("tcp_nodelayin=1\n",
                   "[routeinfo]\ntype=root\n[AS:NS]\nUSERNAME=N1\nPASSWORD=exchange-test\n");
    // A fatal assertion inside the call above only leaves that function, so it has to be checked
    // for here.
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(m_router.WaitForLog("Nodename 'N1' set")) << m_router.Tail();
    StartExchange();
}

void ExchangeProcess::StartExchange(const std::vector<std::string>& args) {
    ASSERT_FALSE(m_exchange.Running()) << "the exchange runs already";
    std::vector<std::string> more = m_options.args;
    more.insert(more.end(), args.begin(), args.end());
    // The counter goes up before the spawn because Output reads the file of the latest start.
    const std::string path = m_router.Path(OutputName(++m_starts));
    ASSERT_EQ(SpawnWithOutput(m_exchange, Argv("exchsim", more), path), 0) << Program();
    const Deadline deadline(30000);
    while (Output().find("exchsim: serving ") == std::string::npos) {
        // An exchange that dies early fails the test at once instead of using up the 30 seconds.
        ASSERT_FALSE(m_exchange.Ended()) << "exchsim ended:\n" << Output();
        ASSERT_FALSE(deadline.Passed()) << "no serving line:\n" << Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ExchangeProcess::StopExchange() {
    if (!m_exchange.Running()) return;
    // Counted before the signal; taken later, the count could already include this closing.
    const int closed = m_router.Count(kClosed);
    // An exchange that ended by itself (quit) is only reaped.
    if (!m_exchange.Ended()) m_exchange.Signal(SIGTERM, false);
    int status = 0;
    ASSERT_TRUE(m_exchange.Wait(Scaled(30000), &status)) << "exchsim did not stop:\n" << Output();
    m_exchange = plat::ChildProcess();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "exchsim ended with status " << status << ":\n"
        << Output();
    // Its connection closed since, or already before (every one the router
    // took is closed).
    EXPECT_TRUE(WaitUntil(
        [&] {
            const int now = m_router.Count(kClosed);
            // With 3 accepted and 2 closed before, the third closing satisfies the first test. If
            // the exchange had quit and all 3 were closed already, the count cannot grow, and 3 >=
            // 3 ends the wait.
            return now > closed || now >= m_router.Count(kAccepted);
        },
        30000))
        << m_router.Tail();
}

void ExchangeProcess::KillExchange() {
    if (!m_exchange.Running()) return;
    // Taken before the kill, so that the wait below is for a new closing line and not one from an
    // earlier run.
    const int closed = m_router.Count(kClosed);
    m_exchange.Kill();
    m_exchange = plat::ChildProcess();
    EXPECT_TRUE(m_router.WaitForLog(kClosed, closed)) << m_router.Tail();
}

void ExchangeProcess::Stop() {
    // A fatal failure in here returns only from StopExchange, so the router is still stopped.
    StopExchange();
    m_router.Stop();
}

std::string ExchangeProcess::Output() const {
    return m_starts == 0 ? std::string() : ReadFile(m_router.Path(OutputName(m_starts)));
}

int64_t ExchangeProcess::LifeNumber() const {
    const std::string out = Output();
    const std::string mark = "life number ";
    // Searches from the serving line on; without that line the start is npos, the search fails and
    // the result is 0. For "life number 12" the digits are read right after the mark, giving 12.
    const size_t at = out.find(mark, out.find("exchsim: serving "));
    return at == std::string::npos ? 0 : std::atoll(out.c_str() + at + mark.size());
}

bool ExchangeProcess::WaitForOutput(const std::string& text, int timeout_ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The text is looked for before the clock, so output already there is found even with a
    // timeout of 0. Only the latest start's file is searched.
    while (Output().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void ExchangeProcess::PrintOnFailure() const {
    if (!::testing::Test::HasFailure()) return;
    std::string out = Output();
    if (out.size() > 20000) out = out.substr(out.size() - 20000);
    std::fprintf(stderr, "exchsim output (tail):\n%s\n", out.c_str());
    m_router.PrintLogOnFailure();
}

}  // namespace zvtest
