// The transactions against the stand-in exchange on a real router: an
// order is accepted with its number and deleted, rejections come back as
// codes, a body too long for its field never reaches the exchange, and
// without the exchange the service does not resolve; the start-up
// dialogue, a prohibition for everything, and the money and rule
// transactions answered with their reply types.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ext/environment.h"
#include "ext/errors.h"
#include "ext/limit_transactions.h"
#include "ext/mq_connection.h"
#include "ext/service_transactions.h"
#include "ext/session_ids.h"
#include "ext/transactions.h"
#include "ext/tx_values.h"
#include "plat/process.h"
#include "row_lines.h"
#include "testing/ext_fixture.h"
#include "tx_cases.h"
#include "zvtest/child_process.h"
#include "zvtest/exchange_process.h"

namespace {

using exttest::CountOf;

class TxExchangeTest : public exttest::ExtTest {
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
    void Start(const std::vector<std::string>& args = {}) {
        zvtest::ExchangeOptions options;
        // A standing market: no bot may take an order a test means to delete.
        options.args = {"--list", "--clock", "virtual", "--speed", "0", "--seed", "7", "--rate", "0"};
        options.args.insert(options.args.end(), args.begin(), args.end());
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
    // FutAddOrder of the first future for `client`; the exception's code,
    // or -1 with the reply's values.
    int32_t AddOrder(const std::string& client, const std::string& price, int32_t* code,
                     int64_t* number, const std::string& comment = "tx test") {
        std::string text;
        try {
            FutAddOrder(*m_conn, "FZ00", m_codes.future, client, 1, 1, 1, price, comment, "", "", 1,
                        *code, *number, text, [] {});
        } catch (const ext::ZvTransactionError& e) {
            return e.code();
        }
        return -1;
    }
    int TxLines(const std::string& type) const {
        return CountOf(m_exchange->Output(), "exchsim: tx N1 " + type + " ");
    }
    // The exchange's lines of the transaction type, the request's values
    // without the answer, once it has written `count` of them (it writes
    // each line after it has answered).
    std::vector<std::string> Requests(const std::string& type, int count) const {
        exttest::WaitUntil([&] { return TxLines(type) >= count; }, 30000);
        std::vector<std::string> lines;
        const std::string out = m_exchange->Output(), head = "exchsim: tx N1 " + type + " ";
        for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
            const size_t end = out.find(" -> ", at);
            lines.push_back(out.substr(at, end == std::string::npos ? end : end - at));
        }
        return lines;
    }
    // The rows of the futures reference data's table as a reader opening
    // the stream now gets them.
    std::vector<exchsimtest::RowLine> FutInfoRows(uint32_t table) const {
        return StreamRows("VALMO_FUTINFO_REPL", "FutInfo", table);
    }
    std::vector<exchsimtest::RowLine> StreamRows(const std::string& service,
                                                 const std::string& scheme, uint32_t table) const {
        std::string output;
        const int rc = zvtest::RunProgram(
            {plat::ExecutableDir() + "/zvrepl_probe", "--fields", m_exchange->ConnString("probe"),
             service, "0x101", "|FILE|" + m_exchange->DataDir() + "/client_schemes.ini|" + scheme,
             "20"},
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

TEST_F(TxExchangeTest, OrdersAreAcceptedRejectedAndDeleted) {
    Start();
    if (HasFatalFailure()) return;
    int32_t code = -1;
    int64_t number = 0;
    ASSERT_EQ(AddOrder("001", m_codes.future_resting_bid, &code, &number), -1);
    EXPECT_EQ(code, 0);
    EXPECT_GT(number, 0);

    // Rejections: no such client, a price outside the limits.
    int64_t rejected = -5;
    EXPECT_EQ(AddOrder("999", m_codes.future_price, &code, &rejected), -1);
    EXPECT_EQ(code, 34);
    EXPECT_EQ(AddOrder("001", "99999990", &code, &rejected), -1);
    EXPECT_EQ(code, 32);

    std::string text;
    int32_t value = 0;
    FutDelOrder(*m_conn, "FZ00", number, code, text, value, {});
    EXPECT_EQ(code, 0) << text;
    FutDelOrder(*m_conn, "FZ00", number, code, text, value, {});
    EXPECT_EQ(code, 14) << "deleted already";
    EXPECT_TRUE(m_exchange->WaitForOutput("exchsim: tx N1 1037 FutDelOrder"));

    // Too long for its field: refused here, nothing reaches the exchange.
    const int orders = TxLines("1036");
    EXPECT_EQ(AddOrder("001", m_codes.future_price, &code, &number, std::string(21, 'c')),
              ext::kTxFailed);
    EXPECT_EQ(AddOrder("0010", m_codes.future_price, &code, &number), ext::kTxFailed);
    EXPECT_EQ(CountOf(Log(), "composing error in FutAddOrder()"), 2);
    // A last order shows the exchange has taken every request before it.
    ASSERT_EQ(AddOrder("002", m_codes.future_price, &code, &number), -1);
    ASSERT_TRUE(m_exchange->WaitForOutput("\"" + m_codes.future + "\" \"002\""));
    EXPECT_EQ(TxLines("1036"), orders + 1) << m_exchange->Output();
}

// Texts travel in CP1251, one byte a letter: a comment of 20 Cyrillic
// letters fills its 20-byte field, reaches the exchange and comes back in
// the order's stream row unchanged. A character CP1251 cannot carry stops
// the order here, by name, and nothing reaches the exchange.
TEST_F(TxExchangeTest, ACyrillicCommentGoesThroughAnOrderAndBack) {
    Start();
    if (HasFatalFailure()) return;
    const std::string comment = "Комментарий двадцать";  // 20 letters
    int32_t code = -1;
    int64_t number = 0;
    ASSERT_EQ(AddOrder("001", m_codes.future_resting_bid, &code, &number, comment), -1);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(m_exchange->WaitForOutput("\"" + comment + "\""));  // its log is UTF-8
    bool found = false;
    for (const auto& row : StreamRows("VALMO_FUTTRADE_REPL", "FutTradeOrders", 0))
        if (row.fields.at("id_ord") == std::to_string(number)) {
            EXPECT_EQ(row.fields.at("comment"), comment);
            found = true;
        }
    EXPECT_TRUE(found) << "no row of order " << number;

    const int orders = TxLines("1036");
    EXPECT_EQ(AddOrder("001", m_codes.future_price, &code, &number, "Цена α"), ext::kTxFailed);
    EXPECT_EQ(CountOf(Log(), "FutAddOrder() not sent: the text \"Цена α\" holds \"α\""), 1)
        << Log();
    ASSERT_EQ(AddOrder("002", m_codes.future_price, &code, &number), -1);
    ASSERT_TRUE(m_exchange->WaitForOutput("\"" + m_codes.future + "\" \"002\""));
    EXPECT_EQ(TxLines("1036"), orders + 1) << m_exchange->Output();
}

TEST_F(TxExchangeTest, WithoutTheExchangeTheServiceDoesNotResolve) {
    Start();
    if (HasFatalFailure()) return;
    m_exchange->StopExchange();
    int32_t code = -1;
    int64_t number = 0;
    EXPECT_EQ(AddOrder("001", m_codes.future_price, &code, &number), ext::kTxFailed);
    EXPECT_EQ(CountOf(Log(), "ZvMQServiceResolve failed"), 1);
    EXPECT_EQ(CountOf(Log(), "zv_error in FutAddOrder()"), 1);
    m_exchange->StartExchange();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(AddOrder("001", m_codes.future_price, &code, &number), -1);
    EXPECT_EQ(code, 0);
}

// The start-up dialogue: the user's properties with a 7-character trading
// code and the application's texts, the connection check at start and at
// exit (equal but for the direction), the update location.
TEST_F(TxExchangeTest, TheStartUpDialogue) {
    Start({"--update-url", "ftp://updates.example:2121/zezize/"});
    if (HasFatalFailure()) return;
    std::string trading_code, f7, f8, f9, text;
    int32_t f5 = 0, f10 = 0, code = -1;
    g_strUserCode.clear();
    FutGetUserProp(*m_conn, "FZ00", trading_code, f5, f7, f8, f9, f10, code, text);
    EXPECT_EQ(code, 0) << text;
    EXPECT_EQ(trading_code, "FZ00000");
    EXPECT_EQ(g_strUserCode, "ZVXDEMO");

    for (const char* direction : {"+", "-"}) {
        FutTestFirstConnect(*m_conn, "FZ00", "Zezize 7.1.0R", "Mar 19 2026 18:45:07", direction,
                            "desk-7", "127.0.0.1  ", 1, code, text);
        EXPECT_EQ(code, 0) << text;
    }
    const std::vector<std::string> checks = Requests("1049", 2);
    ASSERT_EQ(checks.size(), 2u) << m_exchange->Output();
    std::string at_exit = checks[0];
    const size_t plus = at_exit.find(" \"+\" ");
    ASSERT_NE(plus, std::string::npos) << at_exit;
    at_exit[plus + 2] = '-';
    EXPECT_EQ(checks[1], at_exit);

    FutGetLastVersion(*m_conn, "FZ00", text, code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(text, "ftp://updates.example:2121/zezize/");
    g_strUserCode.clear();
    g_strDealerName.clear();
}

// A prohibition for every client, asset and instrument goes out as "%%%",
// "%", "%", and the exchange's prohibition row follows on the stream.
TEST_F(TxExchangeTest, AProhibitionForEverythingReachesTheStream) {
    Start();
    if (HasFatalFailure()) return;
    int32_t code = -1;
    std::string text;
    FutChangeClientProhibit(*m_conn, "FZ00", 12, "", "", "", ext::ProhibitionFlags(2, true, true),
                            3, code, text);
    EXPECT_EQ(code, 0) << text;
    const std::vector<std::string> sent = Requests("1015", 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("\"%%%\" \"%\" \"%\" 26 3"), std::string::npos) << sent[0];
    constexpr uint32_t kProhibition = 13;
    // The exchange files the row after answering: a reader opening the
    // stream finds it soon after.
    const bool found = exttest::WaitUntil(
        [&] {
            for (const exchsimtest::RowLine& r : FutInfoRows(kProhibition))
                if (r.fields.at("client_code") == "FZ00" && r.fields.at("type") == "26" &&
                    r.fields.at("isin_id") == "0")
                    return true;
            return false;
        },
        30000 * zvtest::kTimeScale);
    EXPECT_TRUE(found) << m_exchange->Output();
}

// The money and rule transactions come back with their reply types (a
// reply of another type would raise).
TEST_F(TxExchangeTest, MoneyAndRuleTransactionsAreAnswered) {
    Start();
    if (HasFatalFailure()) return;
    int32_t code = -1;
    std::string text;
    FutChangeMoney(*m_conn, "FZ00", "400000", ext::YesNoValue(0), code, text);
    EXPECT_EQ(code, 0) << text;
    FutChangeBFTradeModeProhibition(*m_conn, "FZ00", 0, 1, 5, code, text);
    EXPECT_EQ(code, 0) << text;
    FutExchangeBFMoney(*m_conn, "FZ00", 1, "00", "01", "1000.50", "", code, text);
    EXPECT_EQ(code, 0) << text;
    const ext::WithdrawalRow rows[] = {{"FZ00001", "100.25"}, {"FZ00002", "200.25"}};
    const ext::WithdrawalList list = ext::BuildWithdrawalList(rows);
    FutReturnMoney(*m_conn, "FZ00", 3, list.total, "Client One", "40702810900000000001",
                   "Demo Settlement Bank", "30101810400000000225", "044525225", "7700000001",
                   list.text, code, text);
    EXPECT_EQ(code, 0) << text;
    OptRecalcCS(*m_conn, "FZ00", m_codes.mm_option_id, code, text);
    EXPECT_EQ(code, 0) << text;
    const char* const answers[] = {"1016 FutChangeMoney", "1053 FutChangeBFTradeModeProhibition",
                                   "1034 FutExchangeBFMoney", "1035 FutReturnMoney",
                                   "1045 OptRecalcCS"};
    // The exchange writes its lines after answering, in batches.
    exttest::WaitUntil(
        [&] {
            for (const char* answer : answers)
                if (TxLines(answer) < 1) return false;
            return true;
        },
        30000);
    for (const char* answer : answers) EXPECT_EQ(TxLines(answer), 1) << answer;
    for (const char* reply : {"-> 1116 0", "-> 1140 0", "-> 1130 0", "-> 1131 0", "-> 1132 0"})
        EXPECT_EQ(CountOf(m_exchange->Output(), reply), 1) << reply;
}

}  // namespace
