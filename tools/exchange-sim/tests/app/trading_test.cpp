// The trading service of exchsim on a real router, as the terminals reach
// it: every transaction through zvtx_probe, the rows it makes read by the
// replication probe, the refusals and system errors, and the terminals'
// start-up dialogue through exchsim_startup_probe.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "trading_fixture.h"
#include "zvtest/files.h"

namespace exchsimtest {
namespace {

TEST_F(TradingTest, EveryTransactionGetsItsReplyAndTheRowsShowIt) {
    StartTrading();
    if (HasFatalFailure()) return;
    // The orders rest whatever the warmed-up books hold (a buy far below
    // them, a sell far above), and are deleted by the numbers they got.
    const std::string option_sell =
        std::to_string(std::stoll(m_codes.option_price) + 5000) + ".00000";
    // Keyed by transaction name and filled from the replies. The delete cases read it, so in
    // ValidTransactions the two add orders must come before them; a missing entry would send an
    // empty order number.
    std::map<std::string, std::string> numbers;
    for (TxCase c : ValidTransactions(m_codes)) {
        if (c.name == "FutAddOrder") c.fields.at(7) = "113000";
        // stoll stops at the decimal point, so an option price of "1200.00000" gives 1200 + 5000
        // and the order is sent at "6200.00000".
        if (c.name == "OptAddOrder") c.fields.at(7) = option_sell;
        if (c.name == "FutDelOrder") c.fields.at(2) = numbers["FutAddOrder"];
        if (c.name == "OptDelOrder") c.fields.at(2) = numbers["OptAddOrder"];
        const ProbeRun run = Tx(c);
        EXPECT_EQ(run.code, 0) << c.name << "\n" << run.output;
        EXPECT_NE(run.output.find(Answer(c.reply, 0)), std::string::npos) << c.name << "\n"
                                                                          << run.output;
        // "field 3 " is 8 characters long, so the value runs from at + 8 to the end of the line:
        // "field 3 512" gives "512". Replies without such a field leave no entry.
        const size_t at = run.output.find("field 3 ");
        if (at != std::string::npos)
            numbers[c.name] = run.output.substr(at + 8, run.output.find('\n', at) - at - 8);
    }
    EXPECT_TRUE(m_exchange->WaitForOutput("tx N1 1028 FutGetLastVersion"));
    // FutChangeBFTradeModeProhibition ("FZ00", 7001, 0, 1, 5) set 0x1 of
    // FZ00's signs, FutChangeBFOperatorInput 0x8 of FZ01's.
    std::map<std::string, std::string> signs;
    // A later row for the same client replaces an earlier one, so the map ends with the last signs
    // read. Comparing it whole also catches a client that should not be there.
    for (const RowLine& r : Rows("VALMO_FUTINFO_REPL", "FutInfo", 3))  // diler
        signs[r.fields.at("client_code")] = r.fields.at("signs");
    EXPECT_EQ(signs, (std::map<std::string, std::string>{
                         {"BT00000", "0"}, {"FZ00000", "1"}, {"FZ01000", "8"}}));
}

TEST_F(TradingTest, WithdrawalOrdersAreMadeAcceptedAndDone) {
    StartTrading({"--speed", "1"});
    if (HasFatalFailure()) return;
    const std::string output = m_exchange->Router().Path("transfers.out");
    plat::ChildProcess probe;
    // The reader has to be online before the transaction is sent, so that every change of state
    // reaches it as a row of its own.
    ASSERT_EQ(zvtest::SpawnWithOutput(probe,
                                      ProbeArgv({"--stay", "--fields"}, "VALMO_FUTINFO_REPL",
                                                "0x101", "MoneyTransfers", 60),
                                      output),
              0);
    ASSERT_TRUE(zvtest::WaitForFileText(output, "notif 5 0x0")) << zvtest::ReadFile(output);
    const ProbeRun run = Tx(Case("FutReturnMoney"));
    ASSERT_NE(run.output.find(Answer(1131, 0)), std::string::npos) << run.output;
    // Each order: made (0), accepted (5) two seconds later, done (4) after two more.
    std::map<int64_t, std::vector<std::string>> states;
    for (int waited = 0; waited < 60000; waited += 20) {
        // Each round parses the whole file again, so the map must start empty or the states of
        // earlier rounds would be counted twice.
        states.clear();
        for (const RowLine& r : ParseRows(zvtest::ReadFile(output))) {
            EXPECT_EQ(r.fields.at("type"), "0");
            EXPECT_EQ(r.fields.at("sess_id"), "7001");
            states[r.id].push_back(r.fields.at("client_code") + ":" + r.fields.at("state"));
        }
        // The size is tested first because begin() and rbegin() of an empty map must not be
        // dereferenced; with two entries they are the first and the second order. If this is never
        // met, the loop runs out and the comparison below shows how far the orders got.
        if (states.size() == 2 && states.begin()->second.size() == 3 &&
            states.rbegin()->second.size() == 3)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(states, (std::map<int64_t, std::vector<std::string>>{
                          {1, {"FZ00001:0", "FZ00001:5", "FZ00001:4"}},
                          {2, {"FZ00002:0", "FZ00002:5", "FZ00002:4"}}}))
        << zvtest::ReadFile(output);
    // Started with --stay, the probe is left running and has to be ended here.
    probe.Kill();
}

TEST_F(TradingTest, RefusalsAndSystemErrorsChangeNothingAndTheServiceServesOn) {
    StartTrading();
    if (HasFatalFailure()) return;
    // The two system errors come back as message 100, while the refusals below come as the
    // transaction's own reply 104 with a code other than 0.
    ProbeRun run = Tx("1999", "c4i4", {"FZ00", "7001"}, "i4c255");
    EXPECT_NE(run.output.find(Answer(100, 16) + "field 2 \"Unknown transaction type 1999\"\n"),
              std::string::npos)
        << run.output;
    run = Tx("1050", "u1u1u1", {"1", "2", "3"}, "i4c255c7c200i4c50c50c8c8i4");
    EXPECT_NE(run.output.find(Answer(100, 0x1003)), std::string::npos) << run.output;
    const struct {
        // Field numbers with the values put in place of the valid ones. Each entry changes one
        // field, so the code returned can be traced to it.
        std::map<size_t, std::string> fields;
        int64_t code;
    } refusals[] = {{{{3, "999"}}, 34}, {{{1, "BT00"}}, 2}, {{{4, "1.2.3"}}, 35}};
    for (const auto& x : refusals) {
        run = Tx(Case("FutChangeClientMoney", x.fields));
        EXPECT_NE(run.output.find(Answer(104, x.code)), std::string::npos) << run.output;
    }
    std::map<std::string, std::string> money;
    for (const RowLine& r : Rows("VALMO_PART_REPL", "PART", 0))
        money[r.fields.at("client_code")] = r.fields.at("money_amount");
    // The refused client "999" would have appeared as FZ00999; its absence and the unchanged money
    // of FZ00001 show that the refusals left no trace in the rows.
    EXPECT_EQ(money.count("FZ00999"), 0u);
    EXPECT_EQ(money.at("FZ00001"), "1000000.00");
    // A valid transaction after all the errors proves that the service still answers.
    run = Tx(Case("FutGetUserProp"));
    EXPECT_NE(run.output.find(Answer(1137, 0) + "field 2 \"\"\nfield 3 \"FZ00000\"\n"),
              std::string::npos)
        << run.output;
}

TEST_F(TradingTest, TheTerminalsStartUpAgainstTheExchange) {
    StartTrading();
    if (HasFatalFailure()) return;
    // The counter gives every run a connection name of its own, start1, start2 and so on, also
    // across the restart below.
    const auto startup = [this](const std::string& terminal) {
        ProbeRun run;
        run.code = zvtest::RunProgram(
            {plat::ExecutableDir() + "/exchsim_startup_probe", "--schemes",
             m_exchange->DataDir() + "/client_schemes.ini",
             m_exchange->ConnString("start" + std::to_string(++m_probes)), terminal},
            &run.output, 60000);
        return run;
    };
    for (const char* terminal : {"zezize", "vireza"}) {
        const ProbeRun run = startup(terminal);
        EXPECT_EQ(run.code, 0) << terminal << "\n" << run.output;
        for (const char* line : {"step 2 firm FZ00 ", "step 4 session 7001/7101",
                                 "step 7 user code FZ00000 ", "startup ok"})
            EXPECT_NE(run.output.find(line), std::string::npos) << terminal << "\n" << run.output;
    }
    // The client log-in is a command line argument, so the exchange has to be stopped and started
    // with it. The same terminal then gets user code FZ00001 in step 7 where it got FZ00000
    // before.
    m_exchange->StopExchange();
    m_exchange->StartExchange({"--client-login", "FZ00001"});
    if (HasFatalFailure()) return;
    const ProbeRun client = startup("zezize");
    EXPECT_EQ(client.code, 0) << client.output;
    EXPECT_NE(client.output.find("step 7 user code FZ00001 (a client login)"), std::string::npos)
        << client.output;
}

}  // namespace
}  // namespace exchsimtest
