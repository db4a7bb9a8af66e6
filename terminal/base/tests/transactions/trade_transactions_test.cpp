// The application's transaction wrappers on a real connection to the test
// peer, whose scripted trading service plays the exchange: a recording box
// and the real protocol file show what the user sees and what is written,
// with the built-in Russian strings and with an English pack.
#include "base/trade_transactions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "ext/environment.h"
#include "ext/session_ids.h"
#include "ext/tx_body.h"
#include "ext/tx_catalogue.h"
#include "mq_test_peer.h"
#include "stores/store_fixture.h"
#include "testing/ext_fixture.h"
#include "testing/protocol_setup.h"
#include "testing/trading_fixture.h"
#include "testing/trading_peer.h"

namespace {

using exttest::CountOf;
using exttest::ReplyBody;
using exttest::TradingPeer;

// A wrapper called with fixed values, its transaction's reply, and the
// header of its shown entries.
struct Wrapper {
    const char* name;  // the transaction
    uint32_t reply_type;
    uint32_t header;  // 0: none
    std::function<bool(CTradeTransactions&)> call;
};

// The catalogue's reply format of a reply type.
const char* ReplyFormat(uint32_t reply_type) {
    for (const ext::TxRow& row : ext::TxCatalogue())
        if (row.reply_type == reply_type) return row.reply_format;
    return "i4c255";
}

const std::vector<Wrapper>& Wrappers() {
    static const std::vector<Wrapper> all = {
        {"FutDelOrder", 1102, 2190, [](CTradeTransactions& t) { return t.ExecFutDelOrder(77); }},
        {"OptDelOrder", 1110, 2190, [](CTradeTransactions& t) { return t.ExecOptDelOrder(78); }},
        {"FutTestFirstConnect", 1136, 0,
         [](CTradeTransactions& t) {
             return t.ExecFutTestFirstConnect("Zezize 7.1.0R", "stamp", "+", "desk", "", 0);
         }},
        {"OptTestFirstConnect", 1138, 0,
         [](CTradeTransactions& t) {
             return t.ExecOptTestFirstConnect("Vireza 7.1.0R", "stamp", "-", "desk", "", 0);
         }},
        {"FutGetUserProp", 1137, 0,
         [](CTradeTransactions& t) {
             std::string code, f7, f8, f9;
             int32_t f5 = 0, f10 = 0;
             return t.ExecFutGetUserProp(code, f5, f7, f8, f9, f10);
         }},
        {"FutChangeRFOperatorInput", 1134, 0,
         [](CTradeTransactions& t) { return t.ExecFutChangeRFOperatorInput("FZ", 1); }},
        {"FutChangeBFOperatorInput", 1135, 0,
         [](CTradeTransactions& t) { return t.ExecFutChangeBFOperatorInput("FZ01", 0); }},
        {"OptChangeExpRules", 1139, 8290,
         [](CTradeTransactions& t) {
             return t.ExecOptChangeExpRules(3, "IDX", 0, 0, "0", 1, "", 2);
         }},
        {"OptChangeExpRules", 1139, 8291,
         [](CTradeTransactions& t) {
             return t.ExecOptChangeExpRules(4, "IDX", 0, 0, "", 0, "", 0);
         }},
        {"OptChangeExpRules", 1139, 8292,
         [](CTradeTransactions& t) {
             return t.ExecOptChangeExpRules(5, "", 4711, 0, "", 0, "125430", 0);
         }},
        {"OptChangeExpRules", 1139, 8293,
         [](CTradeTransactions& t) {
             return t.ExecOptChangeExpRules(6, "", 4711, 0, "", 0, "", 0);
         }},
        {"FutChangeClientProhibit", 1115, 8350,
         [](CTradeTransactions& t) { return t.FutSetClientProhibit("FZ00", "", "", "", 26); }},
        {"FutChangeClientProhibit", 1115, 8351,
         [](CTradeTransactions& t) {
             return t.FutDeleteClientProhibit("FZ00", "001", "IDX", "%");
         }},
        {"OptChangeClientProhibit", 1117, 8350,
         [](CTradeTransactions& t) { return t.OptSetClientProhibit("FZ00", "", "", "", 2); }},
        {"OptChangeClientProhibit", 1117, 8351,
         [](CTradeTransactions& t) { return t.OptDeleteClientProhibit("FZ00", "", "", ""); }},
        {"FutChangeBFTradeModeProhibition", 1140, 0,
         [](CTradeTransactions& t) {
             return t.ExecFutChangeBFTradeModeProhibition("FZ01", 0, 1, 5);
         }},
    };
    return all;
}

class TradeTransactionsTest : public exttest::TradingTest {
  protected:
    void TearDown() override {
        m_tx.SetConnection(nullptr);
        TradingTest::TearDown();
    }
    void Connect(const std::string& mq_keys = "") {
        TradingTest::Connect(mq_keys);
        m_tx.SetConnection(m_conn.get());
    }
    void English() { m_setup.SelectPack(ZV_TX_WRAPPER_TEST_PACK); }
    std::string Protocol() const { return m_setup.Protocol(); }
    // A shown and a silent entry of `text` as the protocol file holds them:
    // the head's tail, the text and, when shown, the answer, each ended by
    // a zero byte.
    static std::string Shown(const std::string& text) {
        const std::string zero(1, '\0');
        return "\n\r" + zero + text + zero + "\n\r * Ответ:  IDOK" + zero;
    }
    static std::string Silent(const std::string& text) {
        const std::string zero(1, '\0');
        return "    * Нет выдачи на экран \n\r" + zero + text + zero;
    }
    static std::string HeaderOf(const Wrapper& w) {
        return w.header ? LoadResString(w.header) : std::string();
    }

    basetest::ProtocolSetup m_setup{m_dir};
    basetest::FakeBox& m_box = m_setup.box;
    CTradeTransactions m_tx;
};

TEST_F(TradeTransactionsTest, WithoutATransactionConnectionNothingIsSentOrShown) {
    for (const Wrapper& w : Wrappers()) {
        EXPECT_FALSE(w.call(m_tx)) << w.name;
        EXPECT_GE(CountOf(Log(), std::string("Trying to exec ") + w.name +
                                     " when transaction connection not created"),
                  1)
            << w.name;
    }
    EXPECT_TRUE(m_box.shown.empty());
    EXPECT_EQ(Protocol(), "");
}

// Accepted: true, nothing shown or written. Rejected with a text: the
// header and the exchange's text as it came, shown. Rejected without one:
// the header and the no-message line, written silently.
TEST_F(TradeTransactionsTest, RepliesAreAcceptedShownOrWrittenSilently) {
    Connect();
    for (const Wrapper& w : Wrappers()) {
        SCOPED_TRACE(std::string(w.name) + " " + std::to_string(w.header));
        m_service->SetAnswer({});
        EXPECT_TRUE(w.call(m_tx));

        const std::string text = "Rejected: %s%n 100%";
        m_service->SetAnswer({TradingPeer::Mode::kReply, w.reply_type,
                              ReplyBody(ReplyFormat(w.reply_type), 14, text)});
        const size_t shown = m_box.shown.size();
        const int entries = CountOf(Protocol(), Shown(HeaderOf(w) + text));
        EXPECT_FALSE(w.call(m_tx));
        ASSERT_EQ(m_box.shown.size(), shown + 1);
        EXPECT_EQ(m_box.shown.back(), HeaderOf(w) + text);
        EXPECT_EQ(m_box.types.back(), MB_OK);
        EXPECT_EQ(CountOf(Protocol(), Shown(HeaderOf(w) + text)), entries + 1);

        m_service->SetAnswer({TradingPeer::Mode::kReply, w.reply_type,
                              ReplyBody(ReplyFormat(w.reply_type), -7, "")});
        EXPECT_FALSE(w.call(m_tx));
        EXPECT_EQ(m_box.shown.size(), shown + 1) << "a silent entry shows nothing";
        const std::string line = HeaderOf(w) + w.name + " no error message error_code = -7";
        EXPECT_GE(CountOf(Protocol(), Silent(line)), 1);
    }
    // Each wrapper sent its transaction with the user's firm code as it is,
    // or with the firm chosen in its dialog.
    for (const auto& r : m_service->Requests()) {
        const std::string firm(r.body.begin() + 4, r.body.begin() + 8);
        const bool chosen =
            r.type == 1047 || r.type == 1048 || r.type == 1053 || r.type == 1015 || r.type == 1017;
        if (!chosen) EXPECT_EQ(firm, "****") << r.type;
    }
}

// A failed transaction: the header and the text for its code, shown.
TEST_F(TradeTransactionsTest, FailuresShowTheirTexts) {
    Connect("send_msg_timeout=300");
    const struct {
        const char* what;
        TradingPeer::Answer answer;
        const char* text;
    } cases[] = {
        {"time-out", {TradingPeer::Mode::kSilent, 0, {}}, "Истек тайм-аут ожидания ответа"},
        {"flood restriction",
         {TradingPeer::Mode::kReply, 99, exttest::ReplyBody("i4i4c128", 12, "")},
         "Превышен лимит операций"},
        {"system error",
         {TradingPeer::Mode::kReply, 100, exttest::ReplyBody("i4c255", 16, "bad")},
         "Ошибка при выполнении операции\n"},
        {"not delivered", {TradingPeer::Mode::kFail, 0, {}}, "Истек тайм-аут ожидания ответа"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_service->SetAnswer(c.answer);
        const int before = CountOf(Protocol(), Shown(c.text));
        EXPECT_FALSE(m_tx.ExecFutDelOrder(5));
        ASSERT_FALSE(m_box.shown.empty());
        EXPECT_EQ(m_box.shown.back(), std::string("Заявка НЕ удалена \n\n") + c.text);
        EXPECT_FALSE(m_tx.ExecFutChangeBFOperatorInput("FZ01", 1));
        EXPECT_EQ(m_box.shown.back(), c.text) << "no header";
        EXPECT_EQ(CountOf(Protocol(), Shown(c.text)), before + 1);
    }
}

TEST_F(TradeTransactionsTest, AnEnglishPackWordsTheEntries) {
    English();
    if (HasFatalFailure()) return;
    Connect("send_msg_timeout=300");
    m_service->SetAnswer(
        {TradingPeer::Mode::kReply, 1102,
         ReplyBody("i4c255i4", 14, "\xCD\xE5\xF2 \xE7\xE0\xFF\xE2\xEA\xE8")});  // CP1251
    EXPECT_FALSE(m_tx.ExecFutDelOrder(5));
    ASSERT_EQ(m_box.shown.size(), 1u);
    EXPECT_EQ(m_box.shown.back(), "Order not deleted \n\nНет заявки");
    m_service->SetAnswer({TradingPeer::Mode::kSilent, 0, {}});
    EXPECT_FALSE(m_tx.ExecOptChangeExpRules(5, "", 4711, 0, "", 0, "1", 0));
    EXPECT_EQ(m_box.shown.back(),
              "Options expiration price set:\nTimeout expired while waiting for reply");
    // A text CP1251 cannot carry is refused before sending, and the entry says which.
    const size_t requests = m_service->Requests().size();
    EXPECT_FALSE(m_tx.ExecOptChangeExpRules(5, "α", 4711, 0, "", 0, "1", 0));
    EXPECT_NE(m_box.shown.back().find("holds \"α\", a character the exchange's code page "
                                      "(CP1251) cannot carry"),
              std::string::npos)
        << m_box.shown.back();
    EXPECT_EQ(m_service->Requests().size(), requests);
}

// Two characters of the firm code with more than one brokerage firm or any
// clearing firm in the reference data; the whole code otherwise.
TEST_F(TradeTransactionsTest, TheTransactionFirmCodeFollowsTheStoresFirms) {
    namespace t = futinfo::t;
    m_tx.SetFirmCode("FZ01");
    EXPECT_EQ(m_tx.GetTransactionFirmCode({}), "FZ01");
    auto store = storetest::MakeStore<CZvFutInfoDataStream>();
    int64_t revision = 0;
    const auto put = [&](auto table, int64_t id, auto set) {
        exttest::RowMaker<decltype(table)> row(CreateFutInfoScheme);
        row.Repl(id, ++revision, 0);
        set(row);
        storetest::Feed(store, row);
    };
    EXPECT_EQ(m_tx.GetTransactionFirmCode(store), "FZ01") << "no firms";
    put(t::diler{}, 1, [](auto& r) { r.Set(t::diler::client_code, "FZ01"); });
    EXPECT_EQ(m_tx.GetTransactionFirmCode(store), "FZ01") << "one firm";
    put(t::diler{}, 2, [](auto& r) { r.Set(t::diler::client_code, "FZ02"); });
    EXPECT_EQ(m_tx.GetTransactionFirmCode(store), "FZ") << "two firms";

    auto other = storetest::MakeStore<CZvFutInfoDataStream>();
    store = other;
    put(t::diler{}, 1, [](auto& r) { r.Set(t::diler::client_code, "FZ01"); });
    put(t::RF{}, 1, [](auto& r) { r.Set(t::RF::code, "FZ"); });
    EXPECT_EQ(m_tx.GetTransactionFirmCode(store), "FZ") << "one firm and a clearing firm";

    // The trade-mode mask from the same store's rows.
    put(t::trade_modes{}, 1, [](auto& r) {
        r.Set(t::trade_modes::trade_mode_id, 1).Set(t::trade_modes::status, 0x100);
    });
    put(t::trade_modes{}, 2,
        [](auto& r) { r.Set(t::trade_modes::trade_mode_id, 2).Set(t::trade_modes::status, 0x1); });
    put(t::trade_modes{}, 3, [](auto& r) {
        r.Set(t::trade_modes::trade_mode_id, 3).Set(t::trade_modes::status, 0x301);
    });
    EXPECT_EQ(SpotTradeModeMask(store), 5);
    EXPECT_EQ(SpotTradeModeMask({}), 0);
}

}  // namespace
