// The options terminal's transactions against the stand-in exchange on a
// real router, with the replication probe reading what they changed: an
// option order refused above its limit and entered without the check, the
// user's orders deleted with their count, an expiration rule set, and a
// flood restriction injected by the exchange's control; the volatility
// stream of the options session.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/stores/store_rows.h"
#include "ext/environment.h"
#include "ext/errors.h"
#include "ext/mq_connection.h"
#include "ext/session_ids.h"
#include "plat/process.h"
#include "row_lines.h"
#include "testing/ext_fixture.h"
#include "tx_cases.h"
#include "vireza/opt_transactions.h"
#include "vireza/volat_stream.h"
#include "zvtest/child_process.h"
#include "zvtest/exchange_process.h"

namespace {

class OptTxExchangeTest : public exttest::ExtTest {
  protected:
    void TearDown() override {
        m_conn.reset();
        m_env.reset();
        if (m_exchange) {
            m_exchange->Stop();
            m_exchange->PrintOnFailure();
        }
        g_nFutSessId = g_nOptSessId = 0;
        ExtTest::TearDown();
    }
    void Start() {
        zvtest::ExchangeOptions options;
        // A standing market: no bot takes an order the test means to count.
        options.args = {"--list", "--clock", "virtual", "--speed", "0",
                        "--seed", "7",       "--rate",  "0"};
        m_exchange = std::make_unique<zvtest::ExchangeProcess>(options);
        m_exchange->Start();
        if (HasFatalFailure()) return;
        m_codes = exchsimtest::ReadDayCodes(exchsimtest::ParseListing(m_exchange->Output()));
        g_nFutSessId = 7001;
        g_nOptSessId = 7101;
        m_env = std::make_unique<CZvEnvironment>(
            WriteSettings("data_connecton_string=" + m_exchange->ConnString("X") +
                          "\nreconnect_timeout=100\nget_msg_timeout=100\n")
                .c_str());
        m_conn = std::make_unique<CZvMQConnection>(m_env.get(), "transaction");
    }
    // A sale of one option of the day at `price`: the exception's code, or
    // -1 with the reply's values.
    int32_t Sell(const std::string& price, int32_t check_limits, int32_t* code, int64_t* id) {
        std::string text;
        try {
            vireza::OptAddOrder(*m_conn, "FZ00", m_codes.option, "001", 1, 2, 1, price, "opt", "",
                                check_limits, "", 0, *code, *id, text, [] {});
        } catch (const ext::ZvTransactionError& e) {
            return e.code();
        }
        return -1;
    }
    // The rows of a stream's table as a reader opening it now gets them,
    // by a scheme of the exchange's `file` (its client or server schemes).
    std::vector<exchsimtest::RowLine> StreamRows(
        const std::string& service, const std::string& scheme, uint32_t table,
        const std::string& file = "client_schemes.ini") const {
        std::string output;
        const int rc = zvtest::RunProgram(
            {plat::ExecutableDir() + "/zvrepl_probe", "--fields", m_exchange->ConnString("probe"),
             service, "0x101", "|FILE|" + m_exchange->DataDir() + "/" + file + "|" + scheme, "20"},
            &output, 60000);
        EXPECT_EQ(rc, 0) << output;
        std::vector<exchsimtest::RowLine> rows;
        for (const exchsimtest::RowLine& r : exchsimtest::ParseRows(output))
            if (r.table == table) rows.push_back(r);
        return rows;
    }

    std::unique_ptr<zvtest::ExchangeProcess> m_exchange;
    exchsimtest::DayCodes m_codes;
    std::unique_ptr<CZvEnvironment> m_env;
    std::unique_ptr<CZvMQConnection> m_conn;
};

TEST_F(OptTxExchangeTest, AnOptionOrderIsCheckedEnteredAndDeleted) {
    Start();
    if (HasFatalFailure()) return;
    // Far above any premium limit, in whole steps.
    const std::string high =
        exchsimtest::Text5(exchsimtest::Scaled5(m_codes.option_price) * 1000 + 100000000);
    // The warm-up may have left orders of the firm: none stand after this.
    int32_t code = -1, deleted = -1;
    std::string text;
    vireza::OptDelUserOrders(*m_conn, "FZ00", 1, 3, 0, "", "", 0, "", code, text, deleted);
    int64_t id = -1;
    ASSERT_EQ(Sell(high, 1, &code, &id), -1);
    EXPECT_EQ(code, 32);
    ASSERT_EQ(Sell(high, 0, &code, &id), -1);
    EXPECT_EQ(code, 0);
    EXPECT_GT(id, 0);
    int64_t second = -1;
    ASSERT_EQ(Sell(high, 0, &code, &second), -1);
    EXPECT_EQ(code, 0);

    bool listed = false;
    exttest::WaitUntil([&] {
        for (const auto& row :
             StreamRows("VALMO_OPTTRADE_REPL", "VALMO_OPTTRADE_REPL", 0, "server_schemes.ini"))
            if (row.fields.at("id_ord") == std::to_string(id)) {
                EXPECT_EQ(row.fields.at("sess_id"), "7101");
                listed = true;
            }
        return listed;
    });
    EXPECT_TRUE(listed) << "order " << id << " in the options orders log";

    vireza::OptDelUserOrders(*m_conn, "FZ00", 1, 3, 0, "", "", 0, "", code, text, deleted);
    EXPECT_EQ(code, 0) << text;
    EXPECT_EQ(deleted, 2) << "the two orders entered";
}

TEST_F(OptTxExchangeTest, AnExpirationRuleReachesTheStreamAndAFloodIsCode1) {
    Start();
    if (HasFatalFailure()) return;
    int32_t code = -1;
    std::string text;
    vireza::OptChangeExpRules(*m_conn, "FZ00", 3, "IDX", 0, "0", 1, "", 2, code, text, [] {});
    EXPECT_EQ(code, 0) << text;
    bool found = false;
    exttest::WaitUntil([&] {
        for (const auto& row : StreamRows("VALMO_OPTINFO_REPL", "OptSessContents", 3))
            if (row.fields.at("code_vcb") == "IDX") found = true;
        return found;
    });
    EXPECT_TRUE(found) << "an opt_exprule row of IDX";

    std::string out;
    ASSERT_EQ(zvtest::RunProgram({plat::ExecutableDir() + "/exchsim-ctl",
                                  m_exchange->ConnString("ctl"), "inject", "OptAddOrder", "99"},
                                 &out, 60000),
              0)
        << out;
    int64_t id = -1;
    EXPECT_EQ(Sell(m_codes.option_price, 1, &code, &id), ext::kTxFloodRestriction);
}

TEST_F(OptTxExchangeTest, TheVolatilityStreamHoldsOneRecordPerOption) {
    Start();
    if (HasFatalFailure()) return;
    std::set<int32_t> expected;
    // The listing's volat rows (other rows the exchange prints later follow
    // them: only the rows with a volatility are its own).
    const auto listing = exchsimtest::ParseListing(m_exchange->Output());
    const auto volat_rows = listing.find("VALMO_VOLAT_REPL.volat");
    ASSERT_NE(volat_rows, listing.end());
    for (const auto& r : volat_rows->second) {
        const auto sess = r.fields.find("sess_id"), isin = r.fields.find("isin_id");
        if (r.fields.count("volat") != 0 && sess != r.fields.end() && isin != r.fields.end() &&
            sess->second == "7101")
            expected.insert(std::stoi(isin->second));
    }
    ASSERT_FALSE(expected.empty());
    // An environment of its own with the stream's settings: the fixture's
    // transaction connection goes on using the first one.
    const auto env = std::make_unique<CZvEnvironment>(
        WriteSettings("data_connecton_string=" + m_exchange->ConnString("X") +
                          "\nreconnect_timeout=100\nget_msg_timeout=100\n",
                      "reconnect_timeout=100\n")
            .c_str());
    CZvMQConnection trade(env.get(), "trade");
    const ext::ref_ptr<CZvVolatDataStream> volat(new CZvVolatDataStream(&trade));
    volat->AddFilter(0, stores::SessionFilter(7101));
    trade.AddDataStream(ext::ref_ptr<ext::CZvDataStreamBase>(volat));
    ASSERT_TRUE(exttest::WaitUntil([&] { return volat->IsOnline(); }, 30000));
    std::set<int32_t> held;
    exttest::WaitUntil([&] {
        held.clear();
        ext::scoped_lock lock(volat->GetLock());
        for (const auto& [isin_id, record] : volat->GetVolatMap()) {
            EXPECT_EQ(record->sess_id, 7101);
            held.insert(isin_id);
        }
        return held == expected;
    });
    EXPECT_EQ(held, expected);
    volat->RequestClose();
    ASSERT_TRUE(exttest::WaitUntil([&] { return volat->IsClosed(); }, 30000));
}

}  // namespace
