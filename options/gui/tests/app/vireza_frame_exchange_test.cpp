// The options terminal's main frame offscreen over a trade document on the
// stand-in exchange (TerminalOnExchange in its options form): deleting
// every active order (316) sends OptDelUserOrders on the transaction
// connection and shows how many the exchange deleted, Cancel sends
// nothing; re-query (338) closes the trade document's streams and opens
// new ones, which the exchange lists online again.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/trade/trade_doc.h"
#include "ext/mq_connection.h"
#include "ext/streams/trade_streams.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"
#include "row_lines.h"
#include "terminal_on_exchange.h"
#include "vireza/vireza_names.h"
#include "vireza_frame.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

class ScriptedBoxes final : public IProtocolBoxUi {
  public:
    bool CanShowHere() const override { return true; }
    int Show(const std::string& text, uint32_t) override {
        shown.push_back(text);
        if (answers.empty()) return IDOK;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<int> answers;
    std::vector<std::string> shown;
};

class VirezaFrameOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void SetUp() override {
        TerminalOnExchange::SetUp();
        terminal_names = &kVirezaNames;
        SetResourceModule(&ZezizeRussianTable);
        m_old_protocol = g_strProtocolFile;
        g_strProtocolFile = folder.Path("log/Vireza.log");
        SetProtocolBoxUi(&boxes);
        m_old_sess = g_nOptSessId.load();
        m_old_firm = g_szFirmCode.Get();
        g_nOptSessId = 7101;
        g_szFirmCode.Set("FZ00");
    }
    void TearDown() override {
        m_variant.reset();
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        m_doc.reset();
        if (m_sess) m_sess->RequestClose();
        m_transaction.reset();
        m_trade.reset();
        m_base.reset();
        m_sess.reset();
        SetProtocolBoxUi(nullptr);
        g_strProtocolFile = m_old_protocol;
        SetResourceModule(nullptr);
        g_nOptSessId = m_old_sess;
        g_szFirmCode.Set(m_old_firm);
        TerminalOnExchange::TearDown();
    }

    // The connections, the trade document online, and the frame over them.
    void StartFrame() {
        m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
        m_trade = std::make_unique<CZvMQConnection>(settings.environment, "trade");
        m_transaction = std::make_unique<CZvMQConnection>(settings.environment, "transaction");
        m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_base.get()));
        m_sess->SetSessionFilter(kSessionId);
        m_base->AddDataStream(m_sess);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_sess->IsOnline(); }));
        settings.trade = m_trade.get();
        settings.base = m_base.get();
        settings.instruments = m_sess.get();
        settings.poster = &m_poster;
        m_doc = std::make_unique<CTradeDoc>(settings);
        ASSERT_TRUE(m_doc->OnNewDocument());
        ASSERT_TRUE(zvtest::WaitUntil([&] { return Online(); }));

        ctx.names = {"OPTION_MAINFRAME_WND", "Vireza", m_ini.c_str(), m_layout.c_str(),
                     "Vireza.help/index.html"};
        ctx.settings = &settings;
        ctx.firm_count = 1;
        ctx.firm_code = "FZ00";
        ctx.login_code = "FZ00001";
        ctx.user_exchange_code = "FZ00";
        ctx.transaction = m_transaction.get();
        ctx.reget_all_data = [this] { m_doc->ReGetAllData(); };
        ctx.refresh_firm_views = [] {};
        g_pMainFrame = new CMainFrame(ctx);
        ASSERT_TRUE(g_pMainFrame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        COptAppContext context;
        context.settings = &settings;
        m_variant = std::make_unique<CVirezaFrame>(*g_pMainFrame, context);
    }
    bool Online() {
        const auto aggr = m_doc->AggrStream();
        const auto own = m_doc->OwnDealsStream();
        return aggr.get() != nullptr && aggr->IsOnline() && own.get() != nullptr && own->IsOnline();
    }
    size_t Count(const std::string& text) const {
        const std::string out = m_exchange->Output();
        size_t n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
        return n;
    }

    ScriptedBoxes boxes;
    CMainFrameContext ctx;
    std::string m_ini = "ini/Vireza.ini", m_layout = "ini/Vireza.ap", m_old_protocol;
    CQtUiPoster m_poster;
    std::unique_ptr<CZvMQConnection> m_base, m_trade, m_transaction;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    std::unique_ptr<CTradeDoc> m_doc;
    std::unique_ptr<CVirezaFrame> m_variant;
    int32_t m_old_sess = 0;
    std::string m_old_firm;
};

// The highest resting buy price of `isin` in the exchange's listing; empty
// when its book has no buy.
std::string BestBid(const std::string& listing_text, const std::string& isin) {
    const auto listing = exchsimtest::ParseListing(listing_text);
    std::string isin_id;
    for (const auto& r : listing.at("VALMO_OPTINFO_REPL.opt_sess_contents"))
        if (r.fields.at("isin") == isin && r.fields.at("sess_id") == "7101")
            isin_id = r.fields.at("isin_id");
    std::string best;
    double at = 0;
    for (const auto& r : listing.at("VALMO_OPTAGGR5_REPL.orders_aggr")) {
        if (r.fields.at("isin_id") != isin_id || r.fields.at("dir") != "1") continue;
        const double price = std::stod(r.fields.at("price"));
        if (best.empty() || price > at) best = r.fields.at("price"), at = price;
    }
    return best;
}

TEST_F(VirezaFrameOnExchange, DeleteAllSendsOnOkOnlyAndRequeryReopensTheStreams) {
    StartTerminalExchange();
    ASSERT_FALSE(HasFatalFailure());
    StartFrame();
    ASSERT_FALSE(HasFatalFailure());
    CMainFrame& frame = *g_pMainFrame;

    // The warm-up may leave orders of this login: a first delete-all clears
    // them, so the second one meets the test's three alone.
    boxes.answers = {IDOK, IDOK};
    EXPECT_TRUE(frame.OnFrameCommand(316));
    ASSERT_TRUE(zvtest::WaitUntil([&] { return Count("OptDelUserOrders") == 1; }));
    boxes.shown.clear();

    // Three buys resting at the best bid (they cross no offer).
    const std::string price = BestBid(m_exchange->Output(), Codes().option);
    ASSERT_FALSE(price.empty()) << "no buy in the first option's book";
    for (int i = 0; i < 3; ++i) {
        const TxRun add = Tx("OptAddOrder", {{4, "001"}, {6, "1"}, {7, "1"}, {8, price}});
        ASSERT_NE(add.output.find("reply 1109\nfield 1 0\n"), std::string::npos) << add.output;
    }

    // Cancel: the question only, nothing sent.
    boxes.answers = {IDCANCEL};
    EXPECT_TRUE(frame.OnFrameCommand(316));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], LoadResString(2844));
    EXPECT_EQ(Count("OptDelUserOrders"), 1u);

    // OK: one OptDelUserOrders of the firm, both directions, ordinary orders,
    // this login's orders only; the box tells the three deleted.
    boxes.shown.clear();
    boxes.answers = {IDOK, IDOK};
    EXPECT_TRUE(frame.OnFrameCommand(316));
    ASSERT_TRUE(zvtest::WaitUntil([&] { return Count("OptDelUserOrders") == 2; }))
        << m_exchange->Output();
    const std::string out = m_exchange->Output();
    const size_t line = out.find("1043 OptDelUserOrders \"FZ00\" 7101 3 0 \"\" \"\" 0 1 \"\"");
    EXPECT_NE(line, std::string::npos) << out.substr(out.find("OptDelUserOrders") - 60, 200);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0], LoadResString(2844));
    EXPECT_EQ(boxes.shown[1], LoadResStringWith(2846, "3"));

    // Re-query: Cancel keeps the streams; OK closes them and opens new ones,
    // online again and listed by the exchange.
    const auto aggr = m_doc->AggrStream();
    const auto own = m_doc->OwnDealsStream();
    boxes.shown.clear();
    boxes.answers = {IDCANCEL};
    frame.OnFrameCommand(338);
    EXPECT_TRUE(m_doc->AggrStream() == aggr);
    boxes.answers = {IDOK};
    frame.OnFrameCommand(338);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1], LoadResString(2856));
    EXPECT_FALSE(m_doc->AggrStream() == aggr);
    EXPECT_FALSE(m_doc->OwnDealsStream() == own);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return Online(); }));
    std::string channels;
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        channels = Channels();
        return channels.find("VALMO_OPTAGGR") != std::string::npos &&
               channels.find("VALMO_OPTTRADE_REPL") != std::string::npos;
    })) << channels;
}

}  // namespace
