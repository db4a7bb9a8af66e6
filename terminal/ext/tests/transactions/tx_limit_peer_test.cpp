// The limit, prohibition, operator and start-up transactions on a real
// connection to the test peer, whose scripted trading service plays the
// exchange: their bodies on the wire against the independent python3
// script, and the user's properties taken from a reply.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ext/environment.h"
#include "ext/limit_transactions.h"
#include "ext/mq_connection.h"
#include "ext/service_transactions.h"
#include "ext/session_ids.h"
#include "ext/tx_values.h"
#include "mq_test_peer.h"
#include "testing/ext_fixture.h"
#include "testing/trading_fixture.h"
#include "testing/trading_peer.h"
#include "testing/tx_wire.h"

namespace {

using exttest::TradingPeer;

// The connection is opened in SetUp, so the tests start with a usable m_conn. The two texts
// cleared in TearDown are globals, not members: a new fixture object does not reset them.
class TxLimitPeerTest : public exttest::TradingTest {
  protected:
    void SetUp() override {
        TradingTest::SetUp();
        Connect();
    }
    void TearDown() override {
        // FutGetUserProp writes into these globals, so what one test received would still be there
        // for the next one in the same process.
        g_strDealerName.clear();
        g_strUserCode.clear();
        TradingTest::TearDown();
    }
};

// The eighteen transactions with fixed inputs, as their dialogs fill them:
// their bodies on the wire are the bytes the script writes from the fields
// in body order, and each went out with its request type.
TEST_F(TxLimitPeerTest, BodiesOnTheWireAreTheScriptsBytes) {
    // The check comes before the first transaction, so a machine without python3 sends nothing and
    // reports a skip, not a failure.
    const std::string python = ZV_PYTHON3;
    if (python.empty()) GTEST_SKIP() << "python3 is not installed (scripts/setup installs it)";
    int32_t code = -1;
    std::string text;
    // The total is 1000.5 + 250.25 = 1250.75, and the text holds one "account|amount" line per
    // row, each ended by CR LF. Both go into the FutReturnMoney body below.
    const ext::WithdrawalRow rows[] = {{"FZ00", "1000.5"}, {"FZ01", "250.25"}};
    const ext::WithdrawalList list = ext::BuildWithdrawalList(rows);
    // The mask expected on the wire is 5, that is 1 + 4: the bits for modes 1 and 3, whose second
    // value holds 0x100. Mode 2 has only 0x1 and adds nothing.
    const ext::TradeModeRow modes[] = {{1, 0x100}, {2, 0x1}, {3, 0x101}};

    // YesNoValue turns 0 into 1 and 1 into 0, which is why the body carries 1,0 after "1.2". A
    // value of -1 stays -1, as the FutChangeMoney call shows.
    FutChangeClientMoney(*m_conn, "FZ00", 12, "001", "100000", "5000", "0.5", "1.2",
                         ext::YesNoValue(0), ext::YesNoValue(1), "-1", ext::FuturesDiscountValue(0),
                         1, 0, code, text);
    FutChangeClientMoney(*m_conn, "FZ00", 10, "002", "", "", "", "", -1, -1, "", -1, 0, -1, code,
                         text);
    // The caller passes no session here; the transaction puts 7001 into the body itself, ahead of
    // the 12.
    FutChangeClientVcb(*m_conn, "FZ00", 12, "001", "GOLD", "", "-1", code, text);
    // Neither the session nor the 12 that follows it in the body is an argument of this call.
    FutChangeBFMoney(*m_conn, "FZ00", "01", "2500000.00", "", code, text);
    FutChangeBrokerVCB(*m_conn, "FZ01", 11, "SILV", "", code, text);
    // Three fields are filled in by the transaction: the session 7001, the 12 after it and the
    // closing 0.
    FutChangeMoney(*m_conn, "FZ01", "-1", ext::YesNoValue(-1), code, text);
    FutExchangeBFMoney(*m_conn, "FZ00", 3, "01", "02", "1234.56", "", code, text);
    FutReturnMoney(*m_conn, "FZ00", 3, list.total, "Получатель", "40702810000000000001", "Банк",
                   "30101810400000000225", "044525225", "7701234567", list.text, code, text);
    OptRecalcCS(*m_conn, "FZ00", 88123, code, text);
    // The three empty codes go out as "%%%", "%" and "%", and the flags as 26 = 2 + 8 + 16.
    FutChangeClientProhibit(*m_conn, "FZ00", 12, "", "", "", ext::ProhibitionFlags(2, true, true),
                            3, code, text);
    OptChangeClientProhibit(*m_conn, "FZ01", 11, "005", "IDX", "IDX125000BC6", 0, 0, code, text);
    FutChangeBFTradeModeProhibition(*m_conn, "FZ01", 1, 1, ext::TradeModeMask(modes), code, text);
    FutChangeRFOperatorInput(*m_conn, "FZ", 1, code, text);
    FutChangeBFOperatorInput(*m_conn, "FZ01", 0, code, text);
    OptChangeExpRules(*m_conn, "FZ00", 3, "IDX", 0, 0, "0", 1, "", 2, code, text);
    OptChangeExpRules(*m_conn, "FZ00", 5, "", 4711, 0, "", 0, "125430", 0, code, text);
    FutTestFirstConnect(*m_conn, "****", "Zezize 7.1.0R", "Mar 19 2026 18:45:07", "+", "desk-7",
                        "10.0.0.7  192.168.1.7  ", 1, code, text);
    OptTestFirstConnect(*m_conn, "FZ00", "Vireza 7.1.0R", "Mar 19 2026 18:45:07", "-", "desk-7", "",
                        0, code, text);
    std::string trading_code, f7, f8, f9;
    int32_t f5 = 0, f10 = 0;
    // Only the request matters in this test, so the values handed back are not looked at.
    FutGetUserProp(*m_conn, "FZ00", trading_code, f5, f7, f8, f9, f10, code, text);
    // This call takes the text before the code, the reverse of the other transactions here.
    FutGetLastVersion(*m_conn, "FZ00", text, code);
    EXPECT_EQ(list.total, "1250.75");

    // The lines stand in the order of the calls above, and a transaction called twice has two
    // lines. In a raw string \r\n stays as written, so the script reads it as a JSON escape and
    // makes the two control bytes itself.
    const std::vector<std::string> lines = {
        R"(FutChangeClientMoney ["FZ00",12,"001","100000","5000","0.5","1.2",1,0,"-1",0,1,0])",
        R"(FutChangeClientMoney ["FZ00",10,"002","","","","",-1,-1,"",-1,0,-1])",
        R"(FutChangeClientVcb ["FZ00",7001,12,"001","GOLD","","-1"])",
        R"(FutChangeBFMoney ["FZ00",7001,12,"01","2500000.00",""])",
        R"(FutChangeBrokerVCB ["FZ01",7001,11,"SILV",""])",
        R"(FutChangeMoney ["FZ01",7001,12,"-1",-1,0])",
        R"(FutExchangeBFMoney ["FZ00",7001,3,"01","02","1234.56",""])",
        R"(FutReturnMoney ["FZ00",7001,3,"1250.75","Получатель","40702810000000000001","Банк","30101810400000000225","044525225","7701234567","FZ00|1000.5\r\nFZ01|250.25\r\n"])",
        R"(OptRecalcCS ["FZ00",88123])",
        R"(FutChangeClientProhibit ["FZ00",7001,12,"%%%","%","%",26,3])",
        R"(OptChangeClientProhibit ["FZ01",7101,11,"005","IDX","IDX125000BC6",0,0])",
        R"(FutChangeBFTradeModeProhibition ["FZ01",7001,1,1,5])",
        R"(FutChangeRFOperatorInput ["FZ",1])",
        R"(FutChangeBFOperatorInput ["FZ01",0])",
        R"(OptChangeExpRules ["FZ00",7101,3,"IDX",0,0,"0",1,"",2])",
        R"(OptChangeExpRules ["FZ00",7101,5,"",4711,0,"",0,"125430",0])",
        R"(FutTestFirstConnect ["****",7001,"Zezize 7.1.0R","Mar 19 2026 18:45:07","+","desk-7","10.0.0.7  192.168.1.7  ",1])",
        R"(OptTestFirstConnect ["FZ00",7101,"Vireza 7.1.0R","Mar 19 2026 18:45:07","-","desk-7","",0])",
        R"(FutGetUserProp ["FZ00",7001])",
        R"(FutGetLastVersion ["FZ00",7001])",
    };
    exttest::ExpectScriptBodies(python, ZV_TX_BODIES, m_dir.Path("cases.txt"), lines, *m_peer);
    // A fatal failure inside the helper ends only the helper, so the test has to leave by itself.
    if (HasFatalFailure()) return;
    // One type per request in the order of sending; 63 and 1052 stand twice because their
    // transactions were called twice.
    const uint32_t types[] = {63,   63,   1006, 1007, 1014, 1016, 1034, 1035, 1045, 1015,
                              1017, 1053, 1047, 1048, 1052, 1052, 1049, 1051, 1050, 1028};
    const auto requests = m_service->Requests();
    // This has to be fatal, since the loop indexes types by the number of requests.
    ASSERT_EQ(requests.size(), std::size(types));
    for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].type, types[i]) << i;
}

// The user's properties: the trading code comes back as received (also
// when it is not 7 characters long), the 200-character text and the first
// 50-character text go into the application's texts, the rest back to the
// caller; a rejection's text is kept as the exchange wrote it.
TEST_F(TxLimitPeerTest, UserPropertiesFillTheApplicationsTexts) {
    CZvComposeBuffer buffer;
    // The exchange's texts are CP1251: "Дилер FZ00".
    const std::vector<ext::TxValue> reply = {int32_t{0}, "",       "FZ00123",
                                             "\xC4\xE8\xEB\xE5\xF0 FZ00",
                                             int32_t{2}, "U-code", "seven",
                                             "eight",    "nine",   int32_t{10}};
    // The format gives ten fields, and the values match them by position: f5 is the fifth, f7 to
    // f10 are the seventh to the tenth. The first two are the code and the text, the third is the
    // trading code, the fourth and sixth fill the globals.
    ASSERT_EQ(ext::ComposeTxBody("i4c255c7c200i4c50c50c8c8i4", reply, ZvTIME{}, &buffer), 0u);
    m_service->SetAnswer(
        {TradingPeer::Mode::kReply, 1137, zvpeer::Bytes(buffer.data, buffer.data + buffer.length)});
    // The text starts as "x" and the code as -1, so the checks below show that the reply overwrote
    // them.
    std::string trading_code, f7, f8, f9, text = "x";
    int32_t f5 = 0, f10 = 0, code = -1;
    FutGetUserProp(*m_conn, "****", trading_code, f5, f7, f8, f9, f10, code, text);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(trading_code, "FZ00123");
    // The reply held CP1251 bytes and the literal here is in the encoding of the source, so the
    // text was converted on its way into the global.
    EXPECT_EQ(g_strDealerName, "Дилер FZ00");
    EXPECT_EQ(g_strUserCode, "U-code");
    EXPECT_EQ(f5, 2);
    EXPECT_EQ(f7, "seven");
    EXPECT_EQ(f8, "eight");
    EXPECT_EQ(f9, "nine");
    EXPECT_EQ(f10, 10);

    // The variables still hold the first reply's values, so the empty trading code below can only
    // come from this second one.
    m_service->SetAnswer({TradingPeer::Mode::kReply, 1137,
                          exttest::ReplyBody("i4c255c7c200i4c50c50c8c8i4", 0, "", 0)});
    FutGetUserProp(*m_conn, "****", trading_code, f5, f7, f8, f9, f10, code, text);
    EXPECT_EQ(trading_code, "") << "a short code is handed back as received";

    // The text looks like printf conversions; it has to come back unchanged, which it would not if
    // it were ever used as a format.
    m_service->SetAnswer(
        {TradingPeer::Mode::kReply, 1128, exttest::ReplyBody("i4c255", 7, "%s%n")});
    FutGetLastVersion(*m_conn, "FZ00", text, code);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(text, "%s%n");
}

}  // namespace
