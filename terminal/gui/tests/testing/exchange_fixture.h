// What the application's tests over the stand-in exchange share: exchsim
// (seed 7, no bots) on a router of its own with the environment of a
// connection to it, a copy of its data folder whose assets carry signs of
// the test's choosing, and the futures session's instruments as the
// exchange lists them (--list). An exchange the test started stops in
// TearDown, after the test has closed its stores and ended its
// connections.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "ext/environment.h"
#include "row_lines.h"
#include "testing/ext_fixture.h"
#include "zvtest/child_process.h"
#include "zvtest/exchange_process.h"
#include "zvtest/files.h"

namespace apptest {

// One instrument of the exchange's listing of fut_sess_contents.
struct ListedInstrument {
    int32_t id = 0;
    uint32_t signs = 0;
    std::string code, full_code, contract;  // short_isin, isin, code_vcb
};

// The instruments of session `sess_id` in the listing `output`, in the
// order listed.
inline std::vector<ListedInstrument> ListedInstruments(const std::string& output,
                                                       const std::string& sess_id) {
    std::vector<ListedInstrument> out;
    const auto listing = exchsimtest::ParseListing(output);
    const auto table = listing.find("VALMO_FUTINFO_REPL.fut_sess_contents");
    if (table == listing.end()) return out;
    for (const auto& row : table->second)
        if (row.fields.at("sess_id") == sess_id)
            out.push_back({std::stoi(row.fields.at("isin_id")),
                           static_cast<uint32_t>(std::stoul(row.fields.at("signs"))),
                           row.fields.at("short_isin"), row.fields.at("isin"),
                           row.fields.at("code_vcb")});
    return out;
}

// The exchange's open channels, one line each:
// "<stream> <client> online 0|1 filter -|<bytes>" (empty on failure).
inline std::string Channels(const zvtest::ExchangeProcess& exchange) {
    std::string out;
    if (zvtest::RunProgram({EXCHSIM_CTL, exchange.ConnString("ctl"), "channels"}, &out) != 0)
        return {};
    return out;
}
// The number of open channels of `stream` in the listing `text` that are
// online, and of those that also carry a filter.
inline std::pair<int, int> OnlineChannels(const std::string& text, const std::string& stream) {
    std::pair<int, int> n{0, 0};
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(stream + " ", 0) != 0 || line.find(" online 1 ") == std::string::npos)
            continue;
        ++n.first;
        if (line.find(" filter -") == std::string::npos) ++n.second;
    }
    return n;
}

class ExchangeTest : public exttest::ExtTest {
  protected:
    void TearDown() override {
        m_env.reset();
        if (m_exchange) {
            m_exchange->Stop();
            m_exchange->PrintOnFailure();
        }
        ExtTest::TearDown();
    }

    // The exchange's arguments: seed 7, no bots, then `more`.
    static std::vector<std::string> ExchangeArgs(const std::vector<std::string>& more) {
        std::vector<std::string> args = {"--seed", "7", "--rate", "0"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // The exchange with `more` options, its data from `data_dir` (empty:
    // the folder beside the test), and the environment of a connection to
    // it (fatal failures: check HasFatalFailure()).
    void StartExchangeWith(const std::vector<std::string>& more, const std::string& data_dir = {}) {
        m_exchange = std::make_unique<zvtest::ExchangeProcess>(
            zvtest::ExchangeOptions{.data_dir = data_dir, .args = ExchangeArgs(more)});
        m_exchange->Start();
        if (HasFatalFailure()) return;
        UseExchange(*m_exchange);
    }
    // The environment of a connection to `exchange`'s router: it reconnects
    // after 100 ms, and its streams are serviced as often.
    void UseExchange(const zvtest::ExchangeProcess& exchange) {
        m_env = std::make_unique<CZvEnvironment>(
            WriteSettings(
                "data_connecton_string=" + exchange.ConnString("X") + "\nreconnect_timeout=100\n",
                "reconnect_timeout=100\n")
                .c_str());
    }

    // A copy of the exchange's data folder at `folder` whose market gives
    // each named asset's futures the signs (the value as the market file
    // takes it): the copy's path.
    static std::string DataWithSigns(const std::string& folder,
                                     const std::map<std::string, std::string>& signs) {
        namespace fs = std::filesystem;
        const fs::path from = zvtest::ExchangeProcess().DataDir();
        const fs::path to = folder;
        fs::create_directories(to);
        for (const auto& entry : fs::directory_iterator(from))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), to / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
        std::string market = zvtest::ReadFile((to / "market.ini").string());
        for (const auto& [asset, value] : signs) {
            const std::string section = "[asset:" + asset + "]\n";
            const size_t at = market.find(section);
            EXPECT_NE(at, std::string::npos) << asset;
            if (at != std::string::npos)
                market.insert(at + section.size(), "signs=" + value + "\n");
        }
        zvtest::WriteFile((to / "market.ini").string(), market);
        return to.string();
    }

    std::unique_ptr<zvtest::ExchangeProcess> m_exchange;
    std::unique_ptr<CZvEnvironment> m_env;
};

}  // namespace apptest
