// The options terminal's five wrappers on a real connection to the test
// peer, whose scripted trading service plays the exchange: the fields each
// sends, what the user sees and what is written for each kind of reply,
// and the wrappers without the transaction connection.
#include "vireza/opt_app_transactions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "ext/tx_body.h"
#include "ext/tx_catalogue.h"
#include "stores/store_fixture.h"
#include "testing/protocol_setup.h"
#include "testing/trading_fixture.h"
#include "testing/trading_peer.h"

namespace {

using exttest::CountOf;
using exttest::ReplyBody;
using exttest::TradingPeer;
using vireza::COptTradeTransactions;

struct Wrapper {
    const char* name;  // the transaction
    uint32_t reply_type;
    uint32_t header;
    std::function<bool(COptTradeTransactions&)> call;
    // The request's fields after the firm code and the session (none: not
    // looked at).
    std::vector<ext::TxValue> fields;
};

const std::vector<Wrapper>& Wrappers() {
    static const std::vector<Wrapper> all = {
        {"OptDelOrder",
         1110,
         5110,
         [](COptTradeTransactions& t) {
             int32_t cancelled = -1;
             return t.ExecOptDelOrder(4711000000123, cancelled);
         },
         {}},
        {"OptChangeExpRules",
         1139,
         8290,
         [](COptTradeTransactions& t) { return t.OptSetExpRule("IDX", "0", 1, 2); },
         {3, "IDX", 0, 0, "0", 1, "", 2}},
        {"OptChangeExpRules",
         1139,
         8291,
         [](COptTradeTransactions& t) { return t.OptDeleteExpRule("IDX"); },
         {4, "IDX", 0, 0, "", 0, "", 0}},
        {"OptChangeExpRules",
         1139,
         8292,
         [](COptTradeTransactions& t) { return t.OptSetExpPrice(4711, "125430.5"); },
         {5, "", 4711, 0, "", 0, "125430.5", 0}},
        {"OptChangeExpRules",
         1139,
         8293,
         [](COptTradeTransactions& t) { return t.OptDeleteExpPrice(4711); },
         {6, "", 4711, 0, "", 0, "", 0}},
    };
    return all;
}

const char* ReplyFormat(uint32_t reply_type) {
    return reply_type == 1110 ? "i4c255i4" : "i4c255";
}

class OptAppTransactionsTest : public exttest::TradingTest {
  protected:
    void SetUp() override {
        TradingTest::SetUp();
        m_tx.SetWaitCallback([] { std::this_thread::yield(); });
    }
    void TearDown() override {
        m_tx.SetConnection(nullptr);
        TradingTest::TearDown();
    }
    void Connect(const std::string& mq_keys = "") {
        TradingTest::Connect(mq_keys);
        m_tx.SetConnection(m_conn.get());
    }
    std::string Protocol() const { return m_setup.Protocol(); }
    static std::string Shown(const std::string& text) {
        const std::string zero(1, '\0');
        return "\n\r" + zero + text + zero + "\n\r * Ответ:  IDOK" + zero;
    }
    static std::string Silent(const std::string& text) {
        const std::string zero(1, '\0');
        return "    * Нет выдачи на экран \n\r" + zero + text + zero;
    }

    basetest::ProtocolSetup m_setup{m_dir};
    basetest::FakeBox& m_box = m_setup.box;
    COptTradeTransactions m_tx{nullptr, "FZ00"};
};

TEST_F(OptAppTransactionsTest, WithoutATransactionConnectionTheyOnlyLog) {
    for (const Wrapper& w : Wrappers()) {
        EXPECT_FALSE(w.call(m_tx)) << w.name;
        EXPECT_GE(CountOf(Log(), std::string("Trying to exec ") + w.name +
                                     " when transaction connection not created"),
                  1)
            << w.name;
    }
    EXPECT_TRUE(m_box.shown.empty());
    EXPECT_EQ(Protocol(), "");
    EXPECT_EQ(m_service->RequestCount(), 0u);
}

// Each sends the firm code, the chosen options session and its own fields;
// a rejection with a text shows its header and the text, one without a
// text writes its header and the no-message line silently.
TEST_F(OptAppTransactionsTest, FieldsAndRepliesFollowTheWrappersPattern) {
    Connect();
    for (const Wrapper& w : Wrappers()) {
        SCOPED_TRACE(LoadResString(w.header));
        const std::string header = LoadResString(w.header);
        ASSERT_FALSE(header.empty());
        m_service->SetAnswer({});
        const size_t sent = m_service->RequestCount();
        EXPECT_TRUE(w.call(m_tx));
        ASSERT_EQ(m_service->RequestCount(), sent + 1);
        const auto request = m_service->Requests().back();
        const ext::TxRow* row = nullptr;
        for (const ext::TxRow& r : ext::TxCatalogue())
            if (std::string(r.name) == w.name) row = &r;
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(request.type, row->type);
        if (!w.fields.empty()) {
            ext::TxReply body;
            ASSERT_EQ(
                ext::ParseTxReply(row->format, request.body.data(), request.body.size(), &body), 0);
            EXPECT_EQ(body.Text(0), "FZ00");
            EXPECT_EQ(body.Int(1), 7101) << "the chosen options session";
            for (size_t i = 0; i < w.fields.size(); ++i) {
                if (const auto* text = std::get_if<std::string_view>(&w.fields[i]))
                    EXPECT_EQ(body.Text(2 + i), *text) << "field " << i + 3;
                else
                    EXPECT_EQ(body.Int(2 + i), std::get<int32_t>(w.fields[i])) << "field " << i + 3;
            }
        }

        const std::string text = "Rejected: %s%n 100%";
        m_service->SetAnswer({TradingPeer::Mode::kReply, w.reply_type,
                              ReplyBody(ReplyFormat(w.reply_type), 14, text)});
        const size_t shown = m_box.shown.size();
        EXPECT_FALSE(w.call(m_tx));
        ASSERT_EQ(m_box.shown.size(), shown + 1);
        EXPECT_EQ(m_box.shown.back(), header + text);
        EXPECT_GE(CountOf(Protocol(), Shown(header + text)), 1);

        m_service->SetAnswer({TradingPeer::Mode::kReply, w.reply_type,
                              ReplyBody(ReplyFormat(w.reply_type), -7, "")});
        EXPECT_FALSE(w.call(m_tx));
        EXPECT_EQ(m_box.shown.size(), shown + 1) << "a silent entry shows nothing";
        const std::string line = header + w.name + " no error message error_code = -7";
        EXPECT_GE(CountOf(Protocol(), Silent(line)), 1);
    }
}

// The cancel writes the amount the reply reports cancelled; a failure
// shows the header and the text for its code and leaves the amount.
TEST_F(OptAppTransactionsTest, CancelReportsTheCancelledAmount) {
    Connect("send_msg_timeout=300");
    int32_t cancelled = -1;
    m_service->SetAnswer({TradingPeer::Mode::kReply, 1110, ReplyBody("i4c255i4", 0, "", 17)});
    EXPECT_TRUE(m_tx.ExecOptDelOrder(5, cancelled));
    EXPECT_EQ(cancelled, 17);
    cancelled = -1;
    m_service->SetAnswer({TradingPeer::Mode::kSilent, 0, {}});
    EXPECT_FALSE(m_tx.ExecOptDelOrder(5, cancelled));
    EXPECT_EQ(cancelled, -1);
    ASSERT_FALSE(m_box.shown.empty());
    EXPECT_EQ(m_box.shown.back(), "Заявка НЕ удалена \n\nИстек тайм-аут ожидания ответа");
}

// The expiration dialogs' firm-code prefix: the whole code with one firm
// and no clearing firm, two characters with two firms.
TEST_F(OptAppTransactionsTest, FirmCodeFilterFollowsTheStoresFirms) {
    namespace t = futinfo::t;
    auto store = storetest::MakeStore<CZvFutInfoDataStream>();
    int64_t revision = 0;
    const auto firm = [&](int64_t id, const char* code) {
        exttest::RowMaker<t::diler> row(CreateFutInfoScheme);
        row.Repl(id, ++revision, 0);
        row.Set(t::diler::client_code, code);
        storetest::Feed(store, row);
    };
    firm(1, "FZ00");
    EXPECT_EQ(m_tx.GetFirmCodeFilter(store), "FZ00");
    firm(2, "FZ01");
    EXPECT_EQ(m_tx.GetFirmCodeFilter(store), "FZ");
}

}  // namespace
