// The options deals windows on the stand-in exchange (TerminalOnExchange in
// its options form): a deal made by two crossing option orders of clients
// 001 and 002 reaches the own deals view, the deals view and the last-deal
// strip with the option's code and its premium in the option's decimals.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "controls/message_event.h"
#include "ext/mq_connection.h"
#include "ext/stream_locker.h"
#include "gui/deal_views.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/last_deal.h"
#include "mainframe/main_frame.h"
#include "row_lines.h"
#include "terminal_on_exchange.h"
#include "vireza/opt_deal_views.h"
#include "vireza/opt_instruments.h"
#include "vireza/opt_trade_doc.h"
#include "vireza/vireza_names.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

class OptDealsOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void SetUp() override {
        TerminalOnExchange::SetUp();
        terminal_names = &kVirezaNames;
        SetResourceModule(&ZezizeRussianTable);
        m_old_sess = g_nOptSessId.load();
        m_old_firm = g_szFirmCode.Get();
        g_nOptSessId = 7101;
        g_szFirmCode.Set("FZ00");
        g_nFirmCount = 1;
        g_dUsdRate = 0;
    }
    void TearDown() override {
        m_views.clear();
        m_frame.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMainFrameWindow(nullptr);
        DealViewsContext() = CDealViewsContext{};
        m_forms.reset();
        m_doc.reset();
        m_instruments.reset();
        m_lookup.reset();
        if (m_opt) m_opt->RequestClose();
        if (m_sess) m_sess->RequestClose();
        m_opt.reset();
        m_trade.reset();
        m_base.reset();
        m_sess.reset();
        g_nFirmCount = 0;
        g_szFirmCode.Set(m_old_firm);
        g_nOptSessId = m_old_sess;
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }

    // The options trade document as the options terminal makes it, its
    // deals online, with the deals views and the strip over it.
    void Open() {
        StartTerminalExchange();
        ASSERT_FALSE(HasFatalFailure());
        m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
        m_trade = std::make_unique<CZvMQConnection>(settings.environment, "trade");
        m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_base.get()));
        m_sess->SetSessionFilter(kSessionId);
        m_base->AddDataStream(m_sess);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_sess->IsOnline(); }));
        m_opt = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(m_base.get(), m_sess));
        m_opt->SetSessionFilter(7101);
        m_base->AddDataStream(m_opt);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_opt->IsOnline(); }));
        settings.trade = m_trade.get();
        settings.base = m_base.get();
        settings.instruments = m_sess.get();
        settings.poster = &m_poster;
        settings.re_ask_period = 250;
        settings.OptionAllCode = 1;
        m_lookup = std::make_unique<COptStoresPositionLookup>(m_opt, m_sess);
        m_instruments = std::make_unique<COptInstrumentLookup>(m_opt);
        m_doc = std::make_unique<COptTradeDoc>(settings, m_lookup.get(), m_instruments.get());
        ASSERT_TRUE(m_doc->OnNewDocument());
        ASSERT_TRUE(zvtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            const auto own = m_doc->OwnDealsStream();
            return own.get() != nullptr && own->IsOnline();
        }));

        m_forms =
            std::make_unique<vireza::COptDealForms>(vireza::COptDealForms::Sources{m_opt, {}, {}});
        CDealViewsContext& views = DealViewsContext();
        views.trade_doc = m_doc.get();
        views.settings = &settings;
        views.poster = &m_poster;
        views.form = &m_forms->Views();
        m_deals = &OpenView<CDealFormView>();
        m_own = &OpenView<COwnDealFormView>();

        m_frame_ctx.names = {"OPTION_MAINFRAME_WND", "Vireza", m_ini.c_str(), m_layout.c_str(),
                             "Vireza.chm"};
        m_frame_ctx.settings = &settings;
        m_frame_ctx.firm_count = 1;
        m_frame_ctx.firm_code = "FZ00";
        m_frame_ctx.last_deal.trade_doc = m_doc.get();
        m_frame_ctx.last_deal.deal_codes = &m_codes;
        m_forms->ApplyTo(m_frame_ctx.last_deal);
        m_frame = std::make_unique<CMainFrame>(m_frame_ctx);
        ASSERT_TRUE(m_frame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        m_frame->show();
        SetMainFrameWindow(m_frame.get());
        m_poster.Register(ui_target::main_frame, m_frame.get());
        settings.OptionLastDeal = 0;
        m_frame->OnLastDeal();
        ASSERT_NE(m_frame->LastDealStrip(), nullptr);
    }
    template <class View>
    View& OpenView() {
        auto view = std::make_unique<View>();
        View& ref = *view;
        view->resize(500, 300);
        QorControls::SendMessage(view.get(), 0x0364, 0, 0);
        m_views.push_back(std::move(view));
        return ref;
    }

    // The best price of a side of an option in the exchange's listing
    // (dir 1: the highest buy, 2: the lowest sell); 0 when none.
    double Best(int32_t isin_id, const char* dir) const {
        const auto listing = exchsimtest::ParseListing(m_exchange->Output());
        double best = 0;
        for (const auto& r : listing.at("VALMO_OPTAGGR5_REPL.orders_aggr")) {
            if (std::stoi(r.fields.at("isin_id")) != isin_id || r.fields.at("dir") != dir) continue;
            const double price = std::stod(r.fields.at("price"));
            const bool better = std::string(dir) == "1" ? price > best : price < best;
            if (best == 0 || better) best = price;
        }
        return best;
    }
    // Whether a row of the view holds the cells (column -> text).
    static bool HasRow(const CDealsViewBase& view, const std::map<int, std::string>& cells) {
        for (int row = 0; row < view.ItemCount(); ++row) {
            bool all = true;
            for (const auto& [column, text] : cells)
                all = all && view.CellText(row, column) == text;
            if (all) return true;
        }
        return false;
    }

    CQtUiPoster m_poster;
    std::unique_ptr<CZvMQConnection> m_base, m_trade;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_opt;
    std::unique_ptr<COptStoresPositionLookup> m_lookup;
    std::unique_ptr<COptInstrumentLookup> m_instruments;
    std::unique_ptr<COptTradeDoc> m_doc;
    std::unique_ptr<vireza::COptDealForms> m_forms;
    std::vector<std::unique_ptr<QWidget>> m_views;
    CDealFormView* m_deals = nullptr;
    COwnDealFormView* m_own = nullptr;
    CDealCodesSource m_codes;
    std::string m_ini = folder.Path("Vireza.ini"), m_layout = folder.Path("Vireza.ap");
    CMainFrameContext m_frame_ctx;
    std::unique_ptr<CMainFrame> m_frame;
    int32_t m_old_sess = 0;
    std::string m_old_firm;
};

std::string Price(double price, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, price);
    return text;
}

// Client 002 sells an option inside its spread and client 001 buys it at
// that price (or, with no free step in the spread, each takes a side of the
// book): the own deals view, the deals view and the strip show the deal.
TEST_F(OptDealsOnExchange, ACrossingDealReachesTheThreeWindows) {
    Open();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<int32_t> ids;
    {
        ext::CZvDSLockReader<CZvOptSessContentsDataStream> reader(m_opt);
        for (const auto& o : reader->Options()) ids.push_back(o->isin_id);
    }
    int32_t isin_id = 0;
    for (const int32_t id : ids)
        if (Best(id, "1") > 0 && Best(id, "2") > 0) {
            isin_id = id;
            break;
        }
    ASSERT_NE(isin_id, 0) << "no option with both sides in its book";
    const auto option = m_opt->GetRecord(isin_id);
    ASSERT_TRUE(option && option->min_step > 0);
    const double bid = Best(isin_id, "1"), ask = Best(isin_id, "2");
    const double inside = bid + option->min_step;
    const bool crossing = inside < ask - option->min_step / 2;
    // The buyer's price: the deal's price when the orders cross inside the
    // spread, else the book's ask.
    const double price = crossing ? inside : ask;
    if (crossing) {
        const std::string text = Price(inside, 5);
        const TxRun sell =
            Tx("OptAddOrder", {{3, option->isin}, {4, "002"}, {6, "2"}, {7, "1"}, {8, text}});
        ASSERT_NE(sell.output.find("reply 1109\nfield 1 0\n"), std::string::npos) << sell.output;
        const TxRun buy =
            Tx("OptAddOrder", {{3, option->isin}, {4, "001"}, {6, "1"}, {7, "1"}, {8, text}});
        ASSERT_NE(buy.output.find("reply 1109\nfield 1 0\n"), std::string::npos) << buy.output;
    } else {
        const TxRun buy = Tx(
            "OptAddOrder", {{3, option->isin}, {4, "001"}, {6, "1"}, {7, "1"}, {8, Price(ask, 5)}});
        ASSERT_NE(buy.output.find("reply 1109\nfield 1 0\n"), std::string::npos) << buy.output;
    }
    const std::string code = option->short_isin;
    const std::string premium = Price(price, option->roundto);

    // The own deals view: the option's code, its premium, client 001 as the
    // buyer (and 002 as the seller when both were ours).
    std::map<int, std::string> own = {{0, code}, {1, premium}, {2, "1"}, {4, "001"}};
    if (crossing) own[3] = "002";
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return HasRow(*m_own, own);
    })) << code
        << " " << premium;
    // The deals view: the market's deal of the option at that premium.
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return HasRow(*m_deals, {{0, code}, {1, premium}, {2, "1"}});
    })) << code
        << " " << premium;
    // The strip: the newest deal of the market.
    const std::string line = code + ", " + premium + ", 1, ";
    CLastDeal* strip = m_frame->LastDealStrip();
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return strip->Line().rfind(line, 0) == 0;
    })) << strip->Line();
}

}  // namespace
