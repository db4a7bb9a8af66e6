// The terminal on the stand-in exchange, for the window tests. Two forms:
//
// TerminalOnExchange (this header): in the test process. The exchange
//   (exchsim, seed 7, no bots, then the test's options) runs on a router
//   of its own (ZvMQRouter64, node N1); the test's scratch folder is laid
//   out as a terminal's working folder (ini/FutZvRepl.ini with the
//   router's connection, ini/Zezize.ini, log/) and is the working folder
//   while the test runs, so the terminal's relative paths ("./log/orders/",
//   "./ini/...") land in it. Settings() gives the application settings of
//   a terminal of that node (the messaging environment of the connection,
//   the node name, the futures session of the exchange's day, one firm),
//   from which the documents are made on the test's thread, which stands
//   for the GUI thread (GUI tests run offscreen under zvtest_gui).
//   Ctl() runs exchsim-ctl against the exchange (rate, channels, ...);
//   Tx() sends a transaction of the trading service through zvtx_probe,
//   as another terminal of the exchange (Codes(): the day's instrument
//   codes the transactions' valid cases use).
//
// zezize_test::TerminalRun (terminal_run.h): the terminal program itself,
//   copied into a scratch folder with its ini files and log folder, the
//   test being its launcher (an eventfd handed over as VQNExitEvent), with
//   the ZEZIZE_TEST_* hooks; offscreen, or on an X server of its own
//   (programs marked X11) for screenshots and real input.
//
// Both stop the exchange in TearDown after the test let go of its
// connections (TearDown of a subclass ends them first). Waits use
// zvtest::WaitUntil with the suite's deadlines.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/terminal_names.h"
#include "exchange_fixture.h"
#include "plat/process.h"
#include "terminal_run.h"
#include "tx_cases.h"
#include "zvtest/child_process.h"
#include "zvtest/scratch_dir.h"

namespace zezize_test {

class TerminalOnExchange : public apptest::ExchangeTest {
  protected:
    // The exchange's trading day with seed 7 (the futures session id).
    static constexpr int32_t kSessionId = 7001;
    static constexpr const char* kNode = "N1";

    void SetUp() override {
        ExchangeTest::SetUp();
        namespace fs = std::filesystem;
        for (const char* sub : {"ini", "log"}) fs::create_directories(folder.Path(sub));
        m_old_cwd = fs::current_path();
        fs::current_path(folder.dir());
    }
    void TearDown() override {
        SelectTerminal(kZezizeNames);
        std::error_code ec;
        std::filesystem::current_path(m_old_cwd, ec);
        ExchangeTest::TearDown();
    }

    // The exchange with `more` options (after seed 7 and rate 0), its data
    // from `data_dir` (empty: the folder beside the test), and the
    // terminal's ini files for it (fatal failures: check HasFatalFailure()).
    void StartTerminalExchange(const std::vector<std::string>& more = {},
                               const std::string& data_dir = {}) {
        std::vector<std::string> args = more;
        args.push_back("--list");
        StartExchangeWith(args, data_dir);
        if (HasFatalFailure()) return;
        m_codes = exchsimtest::ReadDayCodes(exchsimtest::ParseListing(m_exchange->Output()));
        // The terminal's form (the options terminal's with its names
        // record): its messaging settings, its ini file and section, its
        // kind of streams, its names for the code under test.
        const TerminalNames& names = terminal_names ? *terminal_names : kZezizeNames;
        SelectTerminal(names);
        const std::string program = names.program;
        WriteIni(names.repl_settings,
                 "[options:mq]\ndata_connecton_string=" + m_exchange->ConnString(program) +
                     "\nreconnect_timeout=100\n[options:repl]\n"
                     "reconnect_timeout=100\n");
        WriteIni("ini/" + program + ".ini", "[" + program + "]\n");
        settings.terminal = names.kind;
        settings.environment = m_env.get();
        settings.node_name = kNode;
        settings.fut_sess_id = kSessionId;
        settings.firm_count = 1;
        settings.close_wait_ms = 10000;
    }

    // exchsim-ctl with `args`: its exit code; `out` gets its output.
    int Ctl(const std::vector<std::string>& args, std::string* out = nullptr) const {
        std::vector<std::string> argv = {EXCHSIM_CTL, m_exchange->ConnString("ctl")};
        argv.insert(argv.end(), args.begin(), args.end());
        return zvtest::RunProgram(argv, out);
    }
    std::string Channels() const { return apptest::Channels(*m_exchange); }

    // zvtx_probe with the valid case `name` of the trading service, some
    // fields (numbered from 1) replaced: its exit code and output.
    struct TxRun {
        int code = -1;
        std::string output;
    };
    TxRun Tx(const std::string& name,
             const std::map<size_t, std::string>& changes = {}) const {
        const exchsimtest::TxCase c = exchsimtest::ValidTransaction(m_codes, name, changes);
        EXPECT_EQ(c.name, name) << "no such case";
        std::vector<std::string> argv = {plat::ExecutableDir() + "/zvtx_probe",
                                         m_exchange->ConnString("tx" + std::to_string(++m_probes)),
                                         std::to_string(c.type), c.format};
        argv.insert(argv.end(), c.fields.begin(), c.fields.end());
        argv.push_back("--reply");
        argv.push_back(c.reply_format);
        TxRun run;
        run.code = zvtest::RunProgram(argv, &run.output, 60000);
        return run;
    }
    const exchsimtest::DayCodes& Codes() const { return m_codes; }
    // The login the exchange logged for the transaction whose line holds
    // `text` ("exchsim: tx <login> ..."); empty when there is none. The
    // line may reach the test after the transaction's effects did (the
    // exchange's output is read by a thread of its own): it is waited for.
    std::string LoginOf(const std::string& text) const {
        m_exchange->WaitForOutput(text);
        const std::string out = m_exchange->Output();
        const size_t at = out.find(text);
        if (at == std::string::npos) return {};
        const size_t begin = out.rfind("exchsim: tx ", at);
        if (begin == std::string::npos) return {};
        const size_t login = begin + 12;
        return out.substr(login, out.find(' ', login) - login);
    }

    // Writes an owner-only file under the folder.
    void WriteIni(const std::string& name, const std::string& text) {
        std::ofstream(folder.Path(name), std::ios::trunc) << text;
        std::filesystem::permissions(folder.Path(name), std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_write);
    }

    // The options terminal's form (its names record, kVirezaNames); set
    // before StartTerminalExchange, which selects it until TearDown.
    const TerminalNames* terminal_names = nullptr;
    // The terminal's working folder.
    zvtest::ScratchDir folder;
    // The application's settings for documents made by the test.
    CTradeAppSettings settings;

  private:
    std::filesystem::path m_old_cwd;
    exchsimtest::DayCodes m_codes;
    mutable int m_probes = 0;
};

}  // namespace zezize_test
