// zvtest::RouterProcess: the real router program (ZvMQRouter64 beside the
// test, or another build of it) for tests that need one. It lives and runs
// in a scratch folder of its own (files it makes by a relative name, its
// guaranteed-delivery database among them, land there) with an ini made
// owner-only:
//
//     [ZvMQROUTER]
//     port=<a free loopback port>
//     <router keys>
//     [zvsyslog]
//     logfile=<folder>/router.log
//     logtoconsole=0
//     logtosyslog=0
//     <further sections>
//
// The port is taken at the first start and kept across restarts. The log is
// written by the router's own thread, so a line that follows an event may
// come a while after it: WaitForLog polls. Stop() ends the router with
// SIGTERM and checks a clean stop: exit code 0, "ZvMQRouter stopped." and no
// leak line of the object counters. Failed tests print the log's tail.
//
//     zvtest::RouterProcess router;
//     router.Start("threads=2\n", "[LoginApps]\napp=a\n");
//     if (HasFatalFailure()) return;
//     ...
//     router.Stop();   // in TearDown, then router.PrintLogOnFailure()
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"
#include "zvtest/lrpcq_client.h"
#include "zvtest/scratch_dir.h"

namespace zvtest {

struct RouterOptions {
    // The program; empty: ZvMQRouter64 in the test program's own folder. A
    // sanitized tree's router (build-tsan/bin/ZvMQRouter64) is named here.
    std::string program = {};
    std::string ini_name = "router.ini";
    std::string log_name = "router.log";
    // Each start begins with an empty log (the old one removed), so that
    // waits and counts see only this run's lines.
    bool fresh_log = false;
    // How much of the log's end PrintLogOnFailure shows.
    size_t tail = 20000;
    // What the ini says for port= in place of a free port: a test of a bad
    // value ("0", "70000"). Port() stays 0 then.
    std::string port_text = {};
    // A file of the folder that takes the router's standard output and
    // error, and so those of the programs its monitor starts (appended to
    // at each start); empty: the test's own.
    std::string output_name = {};
};

class RouterProcess {
  public:
    explicit RouterProcess(RouterOptions options = {});
    ~RouterProcess();
    RouterProcess(const RouterProcess&) = delete;
    RouterProcess& operator=(const RouterProcess&) = delete;

    // The router's folder (its working folder), and a file in it.
    std::string Folder() const { return m_dir.dir().string(); }
    std::string Path(const std::string& name) const { return m_dir.Path(name); }
    std::string IniPath() const { return Path(m_options.ini_name); }
    std::string LogPath() const { return Path(m_options.log_name); }
    // The file of output_name (empty without one).
    std::string OutputPath() const {
        return m_options.output_name.empty() ? std::string() : Path(m_options.output_name);
    }
    std::string Program() const;
    // The port (0 before the first WriteIni), the local-queue server's name,
    // and a message-queue client's connection string for program `name`.
    uint16_t Port() const { return m_port; }
    std::string Server() const { return "lrpcqserv_" + std::to_string(m_port); }
    std::string ConnString(const std::string& name) const {
        return "APPNAME=" + name + ";LRPCQ_PORT=" + std::to_string(m_port) + ";MULTICAST=0";
    }

    // Writes the ini (see above) with the file mode given.
    void WriteIni(const std::string& router_keys, const std::string& sections = "",
                  std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                std::filesystem::perms::owner_write);
    std::vector<std::string> Argv() const { return {Program(), "/ini:" + IniPath()}; }

    // Writes the ini, starts the router and waits until its local-queue
    // server listens (fatal failure otherwise: check HasFatalFailure()).
    void Start(const std::string& router_keys = "", const std::string& sections = "");
    // Starts the router with the ini as it is, waiting for nothing.
    void Spawn();
    // The same with an argument vector of the test's own (another program
    // name, other switches).
    void Spawn(const std::vector<std::string>& argv);
    // Runs the router with the ini as it is to its end: its exit code.
    int Run(int timeout_ms = Scaled(30000));

    bool Running() const { return static_cast<bool>(m_router); }
    // The running router's process id (0 when none).
    int Pid() const { return m_router.pid(); }
    explicit operator bool() const { return Running(); }
    // Sends a signal; the router is still waited for by Stop or Wait.
    void Signal(int signal);
    // Waits for the router's end: its exit code (as ChildProcess::Wait
    // gives it); the process is forgotten once it ended.
    int Wait(int timeout_ms = Scaled(30000));
    // `signal` (SIGTERM unless given), then the checks of a clean stop.
    // Nothing when not running.
    void Stop(int timeout_ms = Scaled(30000), int signal = SIGTERM);
    // SIGKILL: the router ends without a word.
    void Kill();

    std::string Log() const;
    std::string Tail() const;
    // How often `text` is in the log.
    int Count(const std::string& text) const;
    // Waits until `text` is in the log more than `seen` times (timeout_ms
    // scaled for the build).
    bool WaitForLog(const std::string& text, int seen = 0, int timeout_ms = 30000) const;
    // When the running test failed: the log's tail on standard error, and
    // the whole log into the file $ZV_KEEP_ROUTER_LOG names, if set.
    void PrintLogOnFailure() const;

    // A message-queue client connected as program `name` (ZvMQStartup
    // called); a failed create or connect fails the test. The caller frees it.
    ZvMQConnHandle Connect(const std::string& name) const {
        ZvMQConnHandle handle{};
        EXPECT_EQ(ZvMQCreateConnection(&handle), 0u);
        int fatal = 0;
        EXPECT_EQ(ZvMQConnectEx(handle, ConnString(name).c_str(), kWaitScaled, &fatal), 0u) << name;
        return handle;
    }

    // A raw local-queue client logged in as program `name`; unless
    // `wait_accepted` is false, it waits until the router's log shows the
    // connection accepted. Fatal failures: check HasFatalFailure().
    void LogIn(LrpcqClient& client, const std::string& name, bool wait_accepted = true) {
        const std::string accepted = "Incoming local connection accepted;name '" + name + "'";
        const int before = wait_accepted ? Count(accepted) : 0;
        ASSERT_EQ(client.Connect(Server()), 0);
        ASSERT_EQ(client.Write(std::string("Local\0APPNAME=", 14) + name + '\0'), 0);
        std::string answer;
        ASSERT_EQ(client.Read(answer), 0);
        ASSERT_EQ(answer, std::string(4, '\0'));
        if (wait_accepted) {
            ASSERT_TRUE(WaitForLog(accepted, before)) << Tail();
        }
    }

  private:
    RouterOptions m_options;
    ScratchDir m_dir;
    uint16_t m_port = 0;
    ChildProcess m_router;
};

// The answer of the router's program monitor (".ZvProgMon", category
// "Zv_ProgMon") to `command`, such as "list", asked over `h`: its code
// (ZVPROGMON_ZVERR; ~0 without one) and its body's text. Inline: the test
// program links the base library, this support library does not.
inline std::pair<uint32_t, std::string> ProgMonCommand(ZvMQConnHandle h,
                                                       const std::string& command,
                                                       int timeout_ms) {
    CZvMsgPtr request, reply;
    ZvMsgCreateMessage(request.Put());
    ZvMsgSetAddrTo(request, ".ZvProgMon");
    ZvMsgSetCategory(request, "Zv_ProgMon");
    ZvMsgSetType(request, 0);
    ZvMsgSetBody(request, command.data(), command.size());
    EXPECT_EQ(ZvMQSendMsg(h, request, reply.Put(), timeout_ms), 0u) << command;
    uint32_t code = ~0u;
    ZvMsgCopyFieldUINT32(reply, "ZVPROGMON_ZVERR", &code);
    const void* body = nullptr;
    uint64_t size = 0;
    ZvMsgGetBody(reply, &body, &size);
    std::string text = body ? std::string(static_cast<const char*>(body), size) : "";
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return {code, text};
}

}  // namespace zvtest
