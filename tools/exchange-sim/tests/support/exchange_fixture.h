// An exchange on a real router for a test, and the replication probe on
// it: zvtest::ExchangeProcess started with the test's arguments, stopped
// (and its output shown on failure) when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "plat/process.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"
#include "zvtest/exchange_process.h"

namespace exchsimtest {

struct ProbeRun {
    int code = -1;
    std::string output;
};

class ExchangeTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (!m_exchange) return;
        m_exchange->Stop();
        m_exchange->PrintOnFailure();
    }
    // The router and the exchange (fatal failures: check HasFatalFailure()),
    // on a virtual clock that stands still and without bots, so that no row
    // changes by itself (`args` may say otherwise: a later option wins).
    void Start(const std::vector<std::string>& args = {}) {
        zvtest::ExchangeOptions options;
        options.args = {"--clock", "virtual", "--speed", "0", "--seed", "7", "--rate", "0"};
        options.args.insert(options.args.end(), args.begin(), args.end());
        m_exchange = std::make_unique<zvtest::ExchangeProcess>(options);
        m_exchange->Start();
    }

    std::string SchemeUrl(const std::string& scheme) const {
        return "|FILE|" + m_exchange->DataDir() + "/client_schemes.ini|" + scheme;
    }

    // The probe's argument vector.
    std::vector<std::string> ProbeArgv(const std::vector<std::string>& options,
                                       const std::string& stream, const std::string& flags,
                                       const std::string& scheme, int seconds) const {
        std::vector<std::string> argv = {plat::ExecutableDir() + "/zvrepl_probe"};
        argv.insert(argv.end(), options.begin(), options.end());
        // Many probes connect at once: each may wait for the router longer
        // than a program's usual 3 s on a busy machine.
        const std::string connect = m_exchange->ConnString("probe" + std::to_string(++m_probes)) +
                                    ";TIMEOUT=" + std::to_string(zvtest::Scaled(30000));
        for (const std::string& a : {connect,
                                     stream, flags, SchemeUrl(scheme), std::to_string(seconds)})
            argv.push_back(a);
        return argv;
    }

    // zvrepl_probe with `options` on the stream; `seconds` its own limit.
    ProbeRun Probe(const std::vector<std::string>& options, const std::string& stream,
                   const std::string& flags, const std::string& scheme, int seconds = 20) const {
        ProbeRun run;
        run.code = zvtest::RunProgram(ProbeArgv(options, stream, flags, scheme, seconds),
                                      &run.output, (seconds + 30) * 1000);
        return run;
    }

    std::unique_ptr<zvtest::ExchangeProcess> m_exchange;
    mutable std::atomic<int> m_probes{0};
};

}  // namespace exchsimtest
