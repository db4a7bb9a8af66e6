// zvtest::ExchangeProcess: the stand-in exchange (exchsim) on a real router,
// for tests of what reads the exchange's streams. Start() starts the router
// (RouterProcess: an owner-only ini with a free port, [routeinfo] type=root
// and [AS:NS] USERNAME=N1 with a PASSWORD, so its node is N1), then exchsim
// from the test's own folder on ConnString("exchsim"), and waits for its
// line "exchsim: serving N1.exchsim, ...", the last of its start (its table
// lines come before it). Its output (standard output and error) goes to a
// file of the router's folder, one per start. Stop() ends exchsim with
// SIGTERM (exit code 0 expected), then the router with the checks of a clean
// stop. Failed tests print both outputs' tails.
//
//     zvtest::ExchangeProcess exchange;
//     exchange.Start();
//     if (HasFatalFailure()) return;
//     ... zvrepl_probe on exchange.ConnString("probe") ...
//     exchange.Stop();   // in TearDown, then exchange.PrintOnFailure()
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/spawn.h"
#include "zvtest/router_process.h"

namespace zvtest {

struct ExchangeOptions {
    std::string program = {};            // empty: exchsim beside the test
    std::string data_dir = {};           // empty: exchsim-data beside the test
    std::vector<std::string> args = {};  // more arguments: --life-num, --list
    RouterOptions router = {};
};

// What SpawnWithOutput may give a program besides.
struct SpawnExtras {
    std::vector<std::string> env = {};  // "NAME=value", in place of the test's own of that name
    std::vector<int> pass_fds = {};     // received at 3, 4, ...
    int stdin_fd = -1;                  // -1: /dev/null
    bool new_process_group = false;     // its own group, as a terminal's foreground job
    std::string cwd = {};               // its working folder; empty: the test's
};

// Starts a program with its standard output and error in the file `output`
// (made owner-only): 0 or an errno value. For a test that reads a running
// program's lines as they come.
int SpawnWithOutput(plat::ChildProcess& child, const std::vector<std::string>& argv,
                    const std::string& output, const SpawnExtras& extras = {});

class ExchangeProcess {
  public:
    explicit ExchangeProcess(ExchangeOptions options = {});
    ~ExchangeProcess();
    ExchangeProcess(const ExchangeProcess&) = delete;
    ExchangeProcess& operator=(const ExchangeProcess&) = delete;

    // The router, then the exchange (fatal failures: check HasFatalFailure()).
    void Start();
    // The exchange again on the running router, with `args` besides the
    // options' own; waits for its serving line.
    void StartExchange(const std::vector<std::string>& args = {});
    // SIGTERM to the exchange; its exit code must be 0. Both stops return
    // once the router has let go of its connection.
    void StopExchange();
    // The exchange, then the router.
    void Stop();
    // SIGKILL to the exchange.
    void KillExchange();

    RouterProcess& Router() { return m_router; }
    std::string Program() const;
    std::string DataDir() const;
    std::string ConnString(const std::string& app) const { return m_router.ConnString(app); }
    // The argument vector of an exchsim on this router: `app` its program
    // name, `args` after the connect string.
    std::vector<std::string> Argv(const std::string& app,
                                  const std::vector<std::string>& args = {}) const;
    bool Running() const { return m_exchange.Running(); }
    // The output of the exchange's latest start, and its life number (0
    // before the serving line).
    std::string Output() const;
    int64_t LifeNumber() const;
    // Waits until the output holds `text` (false after timeout_ms).
    bool WaitForOutput(const std::string& text, int timeout_ms = 30000) const;
    void PrintOnFailure() const;

  private:
    ExchangeOptions m_options;
    RouterProcess m_router;
    plat::ChildProcess m_exchange;
    int m_starts = 0;
};

}  // namespace zvtest
