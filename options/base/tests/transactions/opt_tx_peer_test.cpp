// The options terminal's transactions on a real connection to the test
// peer, whose scripted trading service plays the exchange: the bodies on
// the wire against an independent python3 script, the session each takes,
// every kind of reply, and the wait callback of the senders that always
// wait through a send job.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ext/errors.h"
#include "ext/session_ids.h"
#include "ext/tx_body.h"
#include "ext/wire_text.h"
#include "testing/trading_fixture.h"
#include "testing/trading_peer.h"
#include "testing/tx_wire.h"
#include "vireza/opt_transactions.h"

namespace {

using exttest::CountOf;
using exttest::TradingPeer;
using Mode = TradingPeer::Mode;

constexpr ZvTIME kStamp = {2026, 3, 19, 18, 45, 7, 0, 250};

class OptTxTest : public exttest::TradingTest {
  protected:
    void SetUp() override {
        TradingTest::SetUp();
        m_calls.ZvTimeGetCurrent = [](ZvTIME* t) { *t = kStamp; };
    }
    // The exchange writes its texts in its own code page.
    static TradingPeer::Answer Reply(uint32_t type, const char* format, int32_t code,
                                     const std::string& text, int64_t number = 0) {
        std::string wire;
        EXPECT_TRUE(ext::ToWireText(text, &wire)) << text;
        return {Mode::kReply, type, exttest::ReplyBody(format, code, wire, number)};
    }
};

const ext::WaitCallback kPump = [] { std::this_thread::yield(); };

// One call of each sender with fixed inputs and a fixed clock: the bytes on
// the wire are the script's for the fields in body order.
TEST_F(OptTxTest, BodiesOnTheWireAreTheScriptsBytes) {
    const std::string python = ZV_PYTHON3;
    if (python.empty()) GTEST_SKIP() << "python3 is not installed (scripts/setup installs it)";
    Connect();
    int32_t code = 0, value = 0;
    int64_t number = 0;
    std::string text;

    // Before a session is chosen, then with the chosen options session.
    g_nOptSessId = 0;
    vireza::OptAddOrder(*m_conn, "FZ00", "IDX125000BC6", "002", 1, 2, 3, "1500", "Ком", "FZ01", 1,
                        "20260420", 1, code, number, text, kPump);
    g_nOptSessId = 7101;
    vireza::OptAddOrder(*m_conn, "FZ00", "IDX125000BC6", "", 3, 1, 1, "0.5", "", "", 0, "", 0, code,
                        number, text, kPump);
    EXPECT_EQ(number, 4242);
    vireza::OptDelUserOrders(*m_conn, "FZ00", 11, 3, 1, "001", "", 0, "", code, text, value);
    EXPECT_EQ(value, 4242);
    int32_t in_out = 0;
    vireza::OptChangeExpiration(*m_conn, "FZ00", 11, in_out, "001", "IDX125000BC6", 0, code, text,
                                kPump);
    EXPECT_EQ(in_out, 4242) << "the reply's third field is written back";
    vireza::OptChangeExpRules(*m_conn, "FZ00", 5, "", 4711, "", 0, "125.5", 0, code, text, kPump);
    vireza::OptChangeExpRules(*m_conn, "FZ00", 3, "IDX-6.26", 0, "0", 1, "", 2, code, text, kPump);
    // The futures senders take the session and every field from the caller.
    vireza::FutAddOrder(*m_conn, "FZ00", 7555, "IDX-6.26", "001", 1, 1, 2, "125000", "c", "", 11,
                        12, "20260415", 14, 1, code, number, text);
    vireza::FutDelUserOrders(*m_conn, "FZ00", 7556, 2, 0, "001", "IDX-6.26", 7, 1, "X", code, value,
                             text, kPump);
    vireza::FutAddMultiLegOrder(*m_conn, "FZ00", 7557, 4711, "001", 2, 1, 10, "-150", "7.25", "leg",
                                11, "FZ01", 13, 14, "20260430", 1, 0, code, number, text);
    vireza::FutReturnMoney(*m_conn, "FZ00", 7558, 4, "", "", "", "", "", "", "", "", code, text);

    const std::string t = "[2026,3,19,18,45,7,250]";
    const std::vector<std::string> expected = {
        R"(OptAddOrder ["FZ00",0,"IDX125000BC6","002",1,2,3,"1500","Ком","FZ01",0,0,1,"20260420",0,1,)" +
            t + "]",
        R"(OptAddOrder ["FZ00",7101,"IDX125000BC6","",3,1,1,"0.5","","",0,0,0,"",0,0,)" + t + "]",
        R"(OptDelUserOrders ["FZ00",7101,3,1,"001","",0,11,"",)" + t + "]",
        R"(OptChangeExpiration ["FZ00",7101,11,0,"001","IDX125000BC6",0])",
        R"(OptChangeExpRules ["FZ00",7101,5,"",4711,0,"",0,"125.5",0])",
        R"(OptChangeExpRules ["FZ00",7101,3,"IDX-6.26",0,0,"0",1,"",2])",
        R"(FutAddOrder ["FZ00",7555,"IDX-6.26","001",1,1,2,"125000","c","",11,12,"20260415",14,1,)" +
            t + "]",
        R"(FutDelUserOrders ["FZ00",7556,2,0,"001","IDX-6.26",7,1,"X",)" + t + "]",
        R"(FutAddMultiLegOrder ["FZ00",7557,4711,"001",2,1,10,"-150","7.25","leg",11,"FZ01",13,14,"20260430",1,0,)" +
            t + "]",
        R"(FutReturnMoney ["FZ00",7558,4,"","","","","","","",""])",
    };
    exttest::ExpectScriptBodies(python, ZV_TX_BODIES, m_dir.Path("cases.txt"), expected, *m_peer);
    if (HasFatalFailure()) return;
    const auto requests = m_service->Requests();
    ASSERT_EQ(requests.size(), expected.size());
    const uint32_t types[] = {1041, 1041, 1043, 1012, 1052, 1052, 1036, 1038, 1040, 1035};
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].type, types[i]);
        EXPECT_EQ(requests[i].to, exttest::kTradingAddress);
    }
    for (const char* name :
         {"OptAddOrder", "OptDelUserOrders", "OptChangeExpiration", "OptChangeExpRules",
          "FutAddOrder", "FutDelUserOrders", "FutAddMultiLegOrder", "FutReturnMoney"}) {
        EXPECT_GE(CountOf(Log(), std::string("Prepare for send ") + name + "()"), 1) << name;
        EXPECT_GE(CountOf(Log(), std::string(name) + "() successfully processed"), 1) << name;
    }
}

// The options rows are the catalogue's but for how they wait.
TEST_F(OptTxTest, RowsAreTheCataloguesWithTheOptionsWaitRules) {
    for (const ext::TxRow& row : vireza::OptTxCatalogue()) {
        SCOPED_TRACE(row.name);
        bool found = false;
        for (const ext::TxRow& futures : ext::TxCatalogue()) {
            if (std::string(futures.name) != row.name) continue;
            found = true;
            EXPECT_EQ(row.type, futures.type);
            EXPECT_STREQ(row.format, futures.format);
            EXPECT_EQ(row.reply_type, futures.reply_type);
            EXPECT_STREQ(row.reply_format, futures.reply_format);
        }
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(vireza::OptTxRow(ext::TxId::OptChangeExpRules).wait, ext::TxWait::kAlways);
    EXPECT_EQ(vireza::OptTxRow(ext::TxId::OptChangeExpiration).wait, ext::TxWait::kAlways);
    EXPECT_EQ(&vireza::OptTxRow(ext::TxId::FutDelOrder),
              &ext::TxCatalogueRow(ext::TxId::FutDelOrder));
}

// Replies of another type raise their codes; the right type returns
// normally whatever its code, with the exchange's text.
TEST_F(OptTxTest, EveryKindOfReply) {
    Connect();
    const struct {
        const char* what;
        TradingPeer::Answer answer;
        int32_t error;  // -1: returned
        int32_t code;
        const char* text;
    } cases[] = {
        {"flood restriction", Reply(99, "i4i4c128", 12, "too fast", 3000), ext::kTxFloodRestriction,
         -1, ""},
        {"system error", Reply(100, "i4c255", 0x1003, "bad"), ext::kTxSystemError, -1, ""},
        {"no reply", {Mode::kFail, 0, {}}, ext::kTxTimeout, -1, ""},
        {"another type", Reply(7, "i4c255", 0, ""), ext::kTxInvalidReplyType, -1, ""},
        {"rejected", Reply(1109, "i4c255i8", 32, "Цена вне лимита"), -1, 32, "Цена вне лимита"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_service->SetAnswer(c.answer);
        int32_t code = -1, error = -1;
        int64_t number = -1;
        std::string text;
        try {
            vireza::OptAddOrder(*m_conn, "FZ00", "IDX125000BC6", "001", 1, 1, 1, "1500", "", "", 1,
                                "", 0, code, number, text, kPump);
        } catch (const ext::ZvTransactionError& e) {
            error = e.code();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(CountOf(Log(), "ZvTransactionError in OptAddOrder()"), 4);

    // The deleted count comes back with a code other than 0 as well.
    m_service->SetAnswer(Reply(1111, "i4c255i4", 5, "часть не удалена", 3));
    int32_t code = -1, deleted = -1;
    std::string text;
    vireza::OptDelUserOrders(*m_conn, "FZ00", 1, 3, 0, "", "", 0, "", code, text, deleted);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(text, "часть не удалена");

    // A body that does not compose: code 0, nothing sent.
    const size_t sent = m_service->RequestCount();
    int64_t number = 0;
    try {
        vireza::OptAddOrder(*m_conn, "FZ00", "IDX125000BC6", "001", 1, 1, 1, "1500",
                            std::string(21, 'x'), "", 1, "", 0, code, number, text, kPump);
        ADD_FAILURE() << "sent";
    } catch (const ext::ZvTransactionError& e) {
        EXPECT_EQ(e.code(), ext::kTxFailed);
    }
    EXPECT_EQ(CountOf(Log(), "composing error in OptAddOrder()"), 1);
    EXPECT_EQ(m_service->RequestCount(), sent);
}

// The expiration senders wait through a send job, running the caller's
// callback (the terminal's pump) until the reply comes.
TEST_F(OptTxTest, ExpirationSendersRunTheWaitCallback) {
    Connect();
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "OptChangeExpiration" : "OptChangeExpRules");
        m_service->SetAnswer({Mode::kHold, 0, {}});
        int calls_while_held = 0;
        const ext::WaitCallback pump = [&] {
            if (m_service->HeldCount() > 0 && ++calls_while_held == 3) m_service->ReleaseHeld();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        int32_t code = -1, in_out = 0;
        std::string text;
        if (which == 0)
            vireza::OptChangeExpiration(*m_conn, "FZ00", 12, in_out, "001", "IDX125000BC6", 2, code,
                                        text, pump);
        else
            vireza::OptChangeExpRules(*m_conn, "FZ00", 4, "IDX-6.26", 0, "", 0, "", 0, code, text,
                                      pump);
        EXPECT_EQ(code, 0);
        EXPECT_GE(calls_while_held, 3);
    }
}

}  // namespace
