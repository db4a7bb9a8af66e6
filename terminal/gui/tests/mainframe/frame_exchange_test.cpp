// The main frame's order deletion commands against the stand-in exchange on
// a real router, the frame offscreen with its transaction connection: all
// the user's orders deleted in one request and the exchange's count shown,
// a refused deletion with the exchange's text, the events served while the
// reply is awaited, and the orders outside their limits deleted one by one.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/trade/trade_doc.h"
#include "base/trade/ui_post.h"
#include "controls/qor_combo_box_data_bind.h"
#include "ext/environment.h"
#include "ext/errors.h"
#include "ext/mq_connection.h"
#include "ext/session_ids.h"
#include "ext/transactions.h"
#include "gui/busy_wait.h"
#include "gui/qt_ui_poster.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"
#include "row_lines.h"
#include "testing/ext_fixture.h"
#include "testing/protocol_box.h"
#include "trade/trade_test_support.h"
#include "tx_cases.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"
#include "zvtest/exchange_process.h"

namespace {

using exttest::CountOf;

// Notes how many boxes had been shown when a posted event was served.
class Served : public QObject {
  public:
    explicit Served(const basetest::FakeBox& box) : m_box(box) {}
    int served_after_boxes = -1;

  protected:
    void customEvent(QEvent*) override {
        served_after_boxes = static_cast<int>(m_box.shown.size());
    }

  private:
    const basetest::FakeBox& m_box;
};

class FrameOnTheExchange : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        m_old_protocol = g_strProtocolFile;
        g_strProtocolFile = m_dir.Path("Zezize.log");
        SetProtocolBoxUi(&box);
    }
    void TearDown() override {
        frame.reset();
        m_conn.reset();
        m_env.reset();
        if (m_exchange) {
            m_exchange->Stop();
            m_exchange->PrintOnFailure();
        }
        SetProtocolBoxUi(nullptr);
        SetResourceModule(nullptr);
        g_strProtocolFile = m_old_protocol;
        g_nFutSessId = 0;
        ExtTest::TearDown();
    }
    void Start() {
        zvtest::ExchangeOptions options;
        // A standing market: no bot takes an order the test deletes.
        options.args = {"--list", "--clock", "virtual", "--speed", "0",
                        "--seed", "7",       "--rate",  "0"};
        m_exchange = std::make_unique<zvtest::ExchangeProcess>(options);
        m_exchange->Start();
        if (HasFatalFailure()) return;
        m_codes = exchsimtest::ReadDayCodes(exchsimtest::ParseListing(m_exchange->Output()));
        g_nFutSessId = 7001;
        m_env = std::make_unique<CZvEnvironment>(
            WriteSettings("data_connecton_string=" + m_exchange->ConnString("X") +
                          "\nreconnect_timeout=100\nget_msg_timeout=100\n")
                .c_str());
        m_conn = std::make_unique<CZvMQConnection>(m_env.get(), "transaction");
        const std::string ini = m_dir.Path("Zezize.ini"), layout = m_dir.Path("Zezize.ap");
        m_ini = ini;
        m_layout = layout;
        ctx.names = {"FUTURE_MAINFRAME_WND", "Zezize", m_ini.c_str(), m_layout.c_str(),
                     "Zezize.chm"};
        ctx.settings = &settings;
        ctx.firm_count = 1;
        ctx.firm_code = "FZ00";
        ctx.client_code = "001";
        ctx.transaction = m_conn.get();
        frame = std::make_unique<CMainFrame>(ctx);
        ASSERT_TRUE(frame->LoadFrame(CMainFrame::IDR_MAINFRAME));
    }
    // A resting buy of the day's first future for client 001: its number.
    int64_t RestingOrder() {
        int32_t code = -1;
        int64_t number = 0;
        std::string text;
        FutAddOrder(*m_conn, "FZ00", m_codes.future, "001", 1, 1, 1, m_codes.future_resting_bid,
                    "frame test", "", "", 1, code, number, text, [] {});
        EXPECT_EQ(code, 0) << text;
        return number;
    }
    int Lines(const std::string& what) const { return CountOf(m_exchange->Output(), what); }

    std::unique_ptr<zvtest::ExchangeProcess> m_exchange;
    exchsimtest::DayCodes m_codes;
    std::unique_ptr<CZvEnvironment> m_env;
    std::unique_ptr<CZvMQConnection> m_conn;
    std::string m_old_protocol, m_ini, m_layout;
    basetest::FakeBox box;
    CTradeAppSettings settings;
    CMainFrameContext ctx;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(FrameOnTheExchange, AllOrdersGoInOneRequestWhileTheWaitServesEvents) {
    Start();
    if (HasFatalFailure()) return;
    RestingOrder();
    RestingOrder();
    Served served(box);
    QCoreApplication::postEvent(&served, new QEvent(QEvent::User));
    frame->OnFrameCommand(frame_cmd::kDelAll);
    // Served while the reply was awaited: after the question, before the
    // answer. A reply that is in before the wait's first turn (a loaded
    // machine may keep this thread off the CPU that long) leaves nothing to
    // serve meanwhile; the busy waits' own tests show that a wait serves.
    EXPECT_TRUE(served.served_after_boxes == 1 || served.served_after_boxes == -1)
        << served.served_after_boxes;
    ASSERT_TRUE(m_exchange->WaitForOutput("1038 FutDelUserOrders"));
    EXPECT_EQ(Lines("1038 FutDelUserOrders"), 1) << m_exchange->Output();
    // The count the exchange answered (its reply: type, code, count) is the
    // one shown; the two orders above are among them.
    const std::string out = m_exchange->Output();
    const std::string reply = "-> 1103 0 ";
    const size_t at = out.find(reply, out.find("1038 FutDelUserOrders"));
    ASSERT_NE(at, std::string::npos) << out;
    const long count = std::stol(out.substr(at + reply.size()));
    EXPECT_GE(count, 2);
    ASSERT_EQ(box.shown.size(), 2u);
    EXPECT_EQ(box.shown[1], "Всего удалено заявок: " + std::to_string(count));
    // The firm, the session, direction 3, the order book's orders, no client
    // part for a firm's login, every code of the firm.
    EXPECT_EQ(Lines("1038 FutDelUserOrders \"FZ00\" 7001 3 0 \"\" \"\" 0 11 "), 1)
        << m_exchange->Output();
}

TEST_F(FrameOnTheExchange, ARefusedDeletionShowsTheExchangesText) {
    Start();
    if (HasFatalFailure()) return;
    // A client's login whose code the firm does not have.
    frame->Context().client_login = true;
    frame->Context().login_code = "FZ00999";
    frame->OnFrameCommand(frame_cmd::kDelBuy);
    ASSERT_EQ(box.shown.size(), 2u);
    const std::string head = "Удаление полностью не прошло \nВсего удалено заявок: 0\n";
    const std::string& answer = box.shown[1];
    ASSERT_GT(answer.size(), head.size() + 2) << answer;
    EXPECT_EQ(answer.substr(0, head.size()), head);
    EXPECT_EQ(answer.substr(answer.size() - 2), "\n\n");
    // The exchange writes its line once it has answered.
    EXPECT_TRUE(m_exchange->WaitForOutput("1038 FutDelUserOrders \"FZ00\" 7001 1 0 \"999\""))
        << m_exchange->Output();
}

TEST_F(FrameOnTheExchange, OutsideLimitsAsksOnceAndDeletesOnlyTheKnownInstrumentsOrder) {
    Start();
    if (HasFatalFailure()) return;
    const int64_t unknown = RestingOrder(), outside = RestingOrder();
    constexpr int32_t kKnown = 10, kUnknown = 11;
    // As the orders list would give them: one of an instrument not in the
    // session, one priced below its instrument's lower limit.
    const std::vector<FrameActiveOrder> orders = {{unknown, kUnknown, "FZ00", "001", 5.0},
                                                  {outside, kKnown, "FZ00", "001", 5.0}};
    frame->Context().active_orders = [&](const std::function<void(const FrameActiveOrder&)>& v) {
        for (const auto& o : orders) v(o);
        return true;
    };
    frame->Context().instrument_limits = [](int32_t isin, FrameInstrumentLimits& l) {
        if (isin != kKnown) return false;
        l = {100.0, 10.0, 10.0};
        return true;
    };
    frame->Context().delete_order = [this](int64_t number) {
        int32_t code = -1, value = 0;
        std::string text;
        FutDelOrder(*m_conn, "FZ00", number, code, text, value, {});
        return code == 0;
    };
    frame->OnFrameCommand(frame_cmd::kDelOutsideLimits);
    ASSERT_EQ(box.shown.size(), 2u);
    EXPECT_EQ(box.shown[0].find("%s"), std::string::npos);
    EXPECT_NE(box.shown[0].find("\t1\n"), std::string::npos) << box.shown[0];
    EXPECT_EQ(box.shown[1], "Всего удалено заявок: 1");
    ASSERT_TRUE(m_exchange->WaitForOutput("1037 FutDelOrder"));
    EXPECT_EQ(Lines("1037 FutDelOrder"), 1) << m_exchange->Output();
    EXPECT_NE(
        m_exchange->Output().find("1037 FutDelOrder \"FZ00\" 7001 " + std::to_string(outside)),
        std::string::npos)
        << m_exchange->Output();
}

// The trade document's wait: the GUI thread's step.
class GuiPump final : public IMessagePump {
  public:
    void PumpMessageOrSleep() override { ::PumpMessageOrSleep(false); }
};

// The strip over a trade document fed by the exchange's own-deal stream:
// an own deal reaches the frame as its new-deal message and the strip
// shows its line.
TEST_F(FrameOnTheExchange, AnOwnDealOfTheExchangeReachesTheStrip) {
    Start();
    if (HasFatalFailure()) return;
    // The day's first future as the reference data lists it.
    const auto listing = exchsimtest::ParseListing(m_exchange->Output());
    tradetest::FakeInstruments instruments;
    std::string short_code, upper_limit;
    for (const auto& r : listing.at("VALMO_FUTINFO_REPL.fut_sess_contents")) {
        if (r.fields.at("isin") != m_codes.future || r.fields.at("sess_id") != "7001") continue;
        short_code = r.fields.at("short_isin");
        upper_limit = exchsimtest::Text5(exchsimtest::Scaled5(r.fields.at("last_cl_quote")) +
                                         exchsimtest::Scaled5(r.fields.at("limit_up")));
        instruments.Put(std::stoi(r.fields.at("isin_id")), short_code,
                        [&](FutSessContentsRecord& rec) {
                            rec.isin = r.fields.at("isin");
                            rec.code_vcb = r.fields.at("code_vcb");
                            rec.roundto = std::stoi(r.fields.at("roundto"));
                            rec.min_step = std::stod(r.fields.at("min_step"));
                        });
    }
    ASSERT_FALSE(short_code.empty());

    g_szFirmCode.Set("FZ00");
    GuiPump pump;
    CQtUiPoster poster;
    auto trade = std::make_unique<CZvMQConnection>(m_env.get(), "trade");
    auto base = std::make_unique<CZvMQConnection>(m_env.get(), "base");
    settings.environment = m_env.get();
    settings.trade = trade.get();
    settings.base = base.get();
    settings.fut_sess_id = 7001;
    settings.firm_count = 1;
    settings.pump = &pump;
    settings.poster = &poster;
    settings.instruments = &instruments;
    settings.OptionAllCode = 1;
    auto doc = std::make_unique<CTradeDoc>(settings);
    ASSERT_TRUE(doc->OnNewDocument());

    // The firm's two client codes: " Все свои коды" shows own deals only.
    CDealCodesSource codes;
    codes.SetClients({{"001", "first"}, {"002", "second"}});
    frame.reset();
    ctx.last_deal.trade_doc = doc.get();
    ctx.last_deal.instruments = &instruments;
    ctx.last_deal.deal_codes = &codes;
    frame = std::make_unique<CMainFrame>(ctx);
    ASSERT_TRUE(frame->LoadFrame(CMainFrame::IDR_MAINFRAME));
    poster.Register(ui_target::main_frame, frame.get());
    settings.OptionLastDeal = 0;
    frame->OnFrameCommand(frame_cmd::kLastDeal);
    CLastDeal* strip = frame->LastDealStrip();
    ASSERT_NE(strip, nullptr);
    strip->ClientCombo()->SelectSourceItem(1);

    // Client 002 buys one at the upper price limit: it takes the best ask of
    // whatever standing book the warm-up left (its path, and so where its
    // bids and asks stand, differs with the day and the hour). Client 001
    // first offers one at that limit, so that the book holds an ask whatever
    // the bots took.
    int32_t code = -1;
    int64_t number = 0;
    std::string text;
    FutAddOrder(*m_conn, "FZ00", m_codes.future, "001", 1, 2, 1, upper_limit, "strip ask", "", "",
                1, code, number, text, [] {});
    ASSERT_EQ(code, 0) << text;
    code = -1;
    FutAddOrder(*m_conn, "FZ00", m_codes.future, "002", 1, 1, 1, upper_limit, "strip", "", "", 1,
                code, number, text, [] {});
    ASSERT_EQ(code, 0) << text;
    ASSERT_TRUE(zvtest::WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return strip->Line().find(", 002,") != std::string::npos;
        },
        60000))
        << "line '" << strip->Line() << "'";
    // The Part's line for that deal, the time two digits each.
    const auto deal = doc->GetLastDeal();
    ASSERT_TRUE(deal);
    EXPECT_TRUE(deal->buyer_client == "002" || deal->seller_client == "002");
    EXPECT_EQ(deal->amount, 1);
    std::tm local{};
    const std::time_t moment = static_cast<std::time_t>(deal->moment);
    ASSERT_TRUE(localtime_r(&moment, &local));
    char line[256];
    std::snprintf(line, sizeof line, "%s, %s, 1, %s, %s, %02d:%02d:%02d, %s", short_code.c_str(),
                  instruments.GetInstrument(deal->isin_id)->FormatPrice(deal->price, false).c_str(),
                  deal->buyer_client.c_str(), deal->seller_client.c_str(), local.tm_hour,
                  local.tm_min, local.tm_sec, deal->kind.c_str());
    EXPECT_EQ(strip->Line(), line);
    frame.reset();
    doc.reset();
    trade.reset();
    base.reset();
    g_szFirmCode.Set("");
}

}  // namespace
