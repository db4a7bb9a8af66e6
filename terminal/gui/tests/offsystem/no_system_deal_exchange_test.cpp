// The off-system deal dialog on the stand-in exchange (TerminalOnExchange,
// virtual clock): two off-system orders of FZ01 and FZ00 (zvtx_probe), each
// addressed to the other, are paired by the exchange into a deal marked
// off-system; the trade document files it and its timer posts the refresh,
// and the dialog of command 349 lists it with the two logins, its time and
// its id, FZ00's client under "Buy" and nothing of FZ01's under "Sell".
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <string>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade/trade_doc.h"
#include "controls/core/combo_data_source.h"
#include "controls/message_event.h"
#include "ext/records/fut_sess_contents_record.h"
#include "ext/mq_connection.h"
#include "ext/session_ids.h"
#include "gui/deal_views.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"
#include "offsystem/no_system_deal.h"
#include "terminal_on_exchange.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

// FZ00's one client code.
class OneCode : public QorControls::CComboDataSource {
  public:
    int GetCount() const override { return 1; }
    // The client cells checked below hold only the code, 001, without the rest of this text.
    std::string GetText(int index) const override { return index == 0 ? "001 client" : ""; }
};

class NoSystemDealOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void SetUp() override {
        TerminalOnExchange::SetUp();
        StartTerminalExchange({"--clock", "virtual"});
        // A fatal failure inside the helper only returns from the helper, so it has to be checked
        // here to stop SetUp. TearDown still runs after that and must cope with members that were
        // never set.
        ASSERT_FALSE(HasFatalFailure());
        SetResourceModule(&ZezizeRussianTable);
        m_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        g_nFirmCount = 1;
        m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
        m_trade = std::make_unique<CZvMQConnection>(settings.environment, "trade");
        m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_base.get()));
        // The filter is set before the connection gets the stream, so the stream is not opened
        // without it.
        m_sess->SetSessionFilter(kSessionId);
        m_base->AddDataStream(m_sess);
        // Instrument names and price formats are taken from this stream, so it has to be loaded
        // before the document and the views use it.
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_sess->IsOnline(); }));
        settings.trade = m_trade.get();
        settings.base = m_base.get();
        settings.instruments = m_sess.get();
        settings.poster = &m_poster;
        settings.re_ask_period = 250;
        m_doc = std::make_unique<CTradeDoc>(settings);
        ASSERT_TRUE(m_doc->OnNewDocument());
        // Both deal streams must be past their initial load, so that a deal seen later is one the
        // test made.
        ASSERT_TRUE(zvtest::WaitUntil([&] {
            return m_doc->OwnDealsStream()->IsOnline() && m_doc->AllDealsStream()->IsOnline();
        }));
        // The context is shared by the deal windows, which are created without arguments and take
        // their document, instruments and client codes from it. It has to be filled before any of
        // them is opened.
        CDealViewsContext& context = DealViewsContext();
        context.trade_doc = m_doc.get();
        context.instruments = m_sess;
        context.settings = &settings;
        context.poster = &m_poster;
        context.own_codes = &m_codes;
        g_pMainFrame = new CMainFrame();
        g_pMainFrame->setGeometry(40, 40, 1000, 700);
        SetMainFrameWindow(g_pMainFrame);
        ClearFrameWindows();
        // Comes after ClearFrameWindows, which would otherwise drop the registration, and before
        // the command that opens the dialog.
        RegisterNoSystemDealDialogs();
    }
    // Goes from users to what they use: windows and frame, then the context with its raw pointers,
    // then the document, and the connections last.
    void TearDown() override {
        ClearFrameWindows();
        SetMainFrameWindow(nullptr);
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        DealViewsContext() = CDealViewsContext{};
        m_doc.reset();
        // The stream is null when SetUp stopped early. It is asked to close while its connection
        // still exists, since it was built with a raw pointer to it.
        if (m_sess) m_sess->RequestClose();
        m_trade.reset();
        m_base.reset();
        m_sess = {};
        g_nFirmCount = 0;
        g_szFirmCode.Set(m_firm);
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }
    // Handles GUI events between the checks. The document's refresh is posted to the windows, so
    // without this the row counts would not change while waiting.
    bool Wait(const std::function<bool()>& done) {
        return zvtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            return done();
        });
    }

    CQtUiPoster m_poster;
    OneCode m_codes;
    std::unique_ptr<CZvMQConnection> m_base, m_trade;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    std::unique_ptr<CTradeDoc> m_doc;
    std::string m_firm;
};

TEST_F(NoSystemDealOnExchange, TwoPairedOrdersMakeTheListedDeal) {
    g_pMainFrame->OnFrameCommand(frame_cmd::kNoSystemDeals);
    // The cast gives null both when no window was opened and when it is of another class.
    auto* dialog =
        dynamic_cast<CNoSystemDeal*>(g_pMainFrame->TradingWindow(frame_cmd::kNoSystemDeals));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // The empty list is the baseline: the single row awaited below can then only be the deal of
    // these two orders.
    EXPECT_EQ(dialog->ItemCount(), 0);

    // FZ01 sells two to FZ00, FZ00's client 001 buys them from FZ01.
    const TxRun sell = Tx("FutAddOrder", {{1, "FZ01"},
                                          {4, "001"},
                                          {6, "2"},
                                          {7, "2"},
                                          {9, "otc sell to FZ00"},
                                          {10, "FZ00"},
                                          {15, "1"}});
    // The newline closes the value, so only a reply code of exactly 0 passes, not a longer value
    // that starts with 0.
    ASSERT_NE(sell.output.find("field 1 0\n"), std::string::npos) << sell.output;
    // Mirrors the sell: the firms in fields 1 and 10 change places, field 6 is 1 instead of 2, and
    // the amount in field 7 is the same, so the orders match in full and leave one deal of 2.
    const TxRun buy = Tx("FutAddOrder", {{1, "FZ00"},
                                         {4, "001"},
                                         {6, "1"},
                                         {7, "2"},
                                         {9, "otc buy from FZ01"},
                                         {10, "FZ01"},
                                         {15, "1"}});
    ASSERT_NE(buy.output.find("field 1 0\n"), std::string::npos) << buy.output;

    ASSERT_TRUE(Wait([&] { return dialog->ItemCount() == 1; })) << m_exchange->Output();
    const auto instrument = m_sess->FindInstrumentByCode(Codes().future);
    EXPECT_EQ(dialog->CellText(0, 0), m_sess->GetInstrumentName(instrument->isin_id));
    EXPECT_EQ(dialog->CellText(0, 2), "2");
    EXPECT_EQ(dialog->CellText(0, 3), "");  // FZ01's client is not shown
    EXPECT_EQ(dialog->CellText(0, 4), "001");
    // The logins are found by the comment texts of the orders, so these must repeat field 9
    // exactly and differ between the two orders.
    const std::string seller = LoginOf("otc sell to FZ00"), buyer = LoginOf("otc buy from FZ01");
    ASSERT_FALSE(seller.empty());
    ASSERT_FALSE(buyer.empty());
    EXPECT_EQ(dialog->CellText(0, 5), seller);
    EXPECT_EQ(dialog->CellText(0, 6), buyer);
    // Only the length is checked, as in 10:15:30, because the moment of the deal depends on the
    // exchange's virtual clock.
    EXPECT_EQ(dialog->CellText(0, 7).size(), 8u) << dialog->CellText(0, 7);
    // An empty or non-numeric cell makes stoll throw, which also fails the test.
    EXPECT_GT(std::stoll(dialog->CellText(0, 9)), 0);
    EXPECT_EQ(dialog->CellText(0, 12).substr(0, 1), "N");
}

// A multi-leg deal of FZ00's client 001 on the calendar spread: FZ01's
// sell and 001's buy at the same swap price meet in the spread's book; the
// deal is the newest row of the market and own repo deals views.
TEST_F(NoSystemDealOnExchange, ASpreadDealIsTheNewestRowOfBothRepoViews) {
    // The static local registers the views once per process, even when the test is repeated.
    static const bool registered = RegisterRepoDealViews();
    (void)registered;
    auto market = std::make_unique<CRepoDealsView>();
    auto own = std::make_unique<COwnRepoDealsView>();
    // The casts give both pointers one type, without which the braced list has no type to deduce.
    for (CRepoDealsViewBase* view : {static_cast<CRepoDealsViewBase*>(market.get()),
                                     static_cast<CRepoDealsViewBase*>(own.get())}) {
        view->resize(600, 300);
        QorControls::SendMessage(view, 0x0364, 0, 0);
    }
    const int32_t spread = Codes().spread_id;
    // One price text serves both orders, so they meet at the same price, and it is the source of
    // the price cell expected below.
    const std::string swap = Codes().spread_price;
    const TxRun sell = Tx("FutAddMultiLegOrder",
                          {{1, "FZ01"}, {4, "001"}, {6, "2"}, {7, "1"}, {9, swap}, {10, "ml sell"}});
    ASSERT_NE(sell.output.find("field 1 0\n"), std::string::npos) << sell.output;
    // Fields 1 and 4 are left to the defaults of Tx, which stand for FZ00 and its client 001, as
    // the own view shows below.
    const TxRun buy = Tx("FutAddMultiLegOrder", {{6, "1"}, {7, "1"}, {9, swap}, {10, "ml buy"}});
    ASSERT_NE(buy.output.find("field 1 0\n"), std::string::npos) << buy.output;
    // At least one row, not exactly one, since other spread deals may be listed too; row 0 is the
    // newest. Both views are awaited because one may be refreshed before the other.
    ASSERT_TRUE(Wait([&] { return own->ItemCount() >= 1 && market->ItemCount() >= 1; }))
        << m_exchange->Output();
    const auto instrument = m_sess->GetInstrument(spread);
    EXPECT_EQ(market->CellText(0, 0), m_sess->GetInstrumentName(spread));
    EXPECT_EQ(market->CellText(0, 3), "1");
    // The text is turned into a number and formatted by the instrument, so the cell is compared in
    // the instrument's own price format and not with the raw text.
    EXPECT_EQ(market->CellText(0, 5), instrument->FormatPriceB(std::stod(swap)));
    EXPECT_EQ(own->CellText(0, 0), m_sess->GetInstrumentName(spread));
    // The seller is FZ01, so its client stays hidden and only the buyer's code is shown.
    EXPECT_EQ(own->CellText(0, 6), "");
    EXPECT_EQ(own->CellText(0, 7), "001");
    // Equal cells in both views tie their top rows to the same deal, not to two different newest
    // ones.
    EXPECT_EQ(own->CellText(0, 1), market->CellText(0, 1));
    EXPECT_EQ(own->CellText(0, 4), market->CellText(0, 4));
}

}  // namespace
