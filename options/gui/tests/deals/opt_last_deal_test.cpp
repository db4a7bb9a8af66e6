// The options terminal's last-deal strip offscreen in a main frame over a
// trade document whose instruments are the options store's series: the
// contract and client combos (391, 436), the line of a new option deal with
// the series' code and decimals and the document's flag cleared, the
// contract filter, and the strip's place when its saved left edge lies
// beyond the work area.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/trade/deal_record.h"
#include "base/trade/trade_doc.h"
#include "base/trade/ui_post.h"
#include "contractspec/opt_contract_dlg.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "ext/schemes/opt_sess_contents.h"
#include "gui/deal_views.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/last_deal.h"
#include "mainframe/main_frame.h"
#include "stores/store_fixture.h"
#include "testing/ext_fixture.h"
#include "testing/protocol_setup.h"
#include "testing/row_maker.h"
#include "vireza/opt_deal_texts.h"
#include "vireza/opt_deal_views.h"
#include "vireza/opt_instruments.h"

namespace {

namespace t = ext::schemes::opt_sess_contents;
using O = t::opt_sess_contents;

// Two contracts with one series each are put into stores that have no connection, and a trade
// document is laid over them. The frame is not made in SetUp but in Open, so a test can still
// write the ini file or change ctx first.
class OptLastDealTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        g_szFirmCode.Set("FA00");
        g_bFullIsin = false;
        m_futures = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(nullptr));
        m_futures->Create();
        // The options store is built on the futures store, so that one has to exist first.
        m_options = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(nullptr, m_futures));
        m_options->Create();
        PutContract("IDX");
        PutContract("SI");
        // The series differ in contract and in decimals, so the filter and the price format can
        // each be told apart.
        PutOption(501, "IDX100CC7", "IDX", 2);
        PutOption(601, "SI70CC7", "SI", 0);
        m_lookup = std::make_unique<COptInstrumentLookup>(m_options);
        // The settings keep bare addresses of the lookup and the poster; both are filled in before
        // the document is made from them.
        m_settings.instruments = m_lookup.get();
        m_settings.poster = &m_poster;
        m_settings.OptionAllCode = 1;
        m_doc = std::make_unique<CTradeDoc>(m_settings);
        m_doc->CloseDealsFromScratchStream();
        m_doc->CloseAllDealsFromScratchStream();
        m_codes.SetClients({{"C01", "Ivanov"}, {"C02", "Petrov"}});
        // No rate function is given, as the strip's line carries no dollar value.
        m_forms = std::make_unique<vireza::COptDealForms>(
            vireza::COptDealForms::Sources{m_options, {}, {}});

        m_ini = m_dir.Path("Vireza.ini");
        m_layout = m_dir.Path("Vireza.ap");
        // The names are given as c_str() of m_ini and m_layout, so both paths are set before this
        // and left unchanged afterwards.
        ctx.names = {"OPTION_MAINFRAME_WND", "Vireza", m_ini.c_str(), m_layout.c_str(),
                     "Vireza.chm"};
        ctx.settings = &m_settings;
        ctx.firm_count = 1;
        ctx.firm_code = "FA00";
        ctx.last_deal.trade_doc = m_doc.get();
        ctx.last_deal.deal_codes = &m_codes;
        // Adds the options' combos and line text to the context, and must come before Open makes
        // the frame from it.
        m_forms->ApplyTo(ctx.last_deal);
    }
    void TearDown() override {
        m_frame.reset();
        // Runs the deletions Qt has queued while the document and the forms that the widgets refer
        // to are still alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMainFrameWindow(nullptr);
        // Users go before what they use: the document before its lookup, the lookup before the
        // options store, and that before the futures store.
        m_doc.reset();
        m_forms.reset();
        m_lookup.reset();
        m_options.reset();
        m_futures.reset();
        g_bFullIsin = false;
        ExtTest::TearDown();
    }
    void PutContract(const std::string& code) {
        exttest::RowMaker<t::opt_vcb> row(CreateOptSessContentsScheme);
        // Raised in a statement of its own because the next line passes the value twice, and the
        // order in which arguments are evaluated is not fixed.
        ++m_revision;
        row.Repl(m_revision, m_revision).Set(t::opt_vcb::code_vcb, code);
        m_options->OnData(row.Record(), t::opt_vcb::kIndex);
    }
    void PutOption(int32_t isin_id, const std::string& code, const std::string& contract,
                   int32_t roundto) {
        exttest::RowMaker<O> row(CreateOptSessContentsScheme);
        row.Repl(isin_id, ++m_revision)
            .Set(O::isin_id, isin_id)
            .Set(O::short_isin, code)
            .Set(O::isin, "OPT." + code)
            .Set(O::code_vcb, contract)
            .Set(O::roundto, roundto)
            .Set(O::min_step, 1.0)
            .Set(O::step_price, 1.0)
            .Set(O::d_exec_end, ZvTIME{2027, 3, 18, 18, 45, 0, 0, 0});
        m_options->OnData(row.Record(), O::kIndex);
    }
    // Makes and shows the frame, then opens the strip through the frame's own command. The
    // returned reference belongs to the frame and ends with m_frame. The checks here are EXPECT
    // because gtest's ASSERT needs a function that returns void.
    CLastDeal& Open() {
        m_frame = std::make_unique<CMainFrame>(ctx);
        EXPECT_TRUE(m_frame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        m_frame->show();
        SetMainFrameWindow(m_frame.get());
        // The document's notices go through m_poster, so the frame has to be registered there
        // before a deal is delivered.
        m_poster.Register(ui_target::main_frame, m_frame.get());
        // Reset on each call, since a test may open a second frame with the same settings and the
        // command must bring up a strip then too.
        m_settings.OptionLastDeal = 0;
        m_frame->OnLastDeal();
        EXPECT_NE(m_frame->LastDealStrip(), nullptr);
        return *m_frame->LastDealStrip();
    }
    // A deal at 09:05:07 local time today.
    CTradeDoc::deal_ref Deal(int64_t id, int32_t isin, const std::string& buyer,
                             const std::string& seller, int32_t amount, double price) {
        CTradeDoc::deal_ref d(new DealRecord);
        // The id serves as the revision too, so a deal with a higher id is also the later one.
        d->id_deal = d->replRev = id;
        d->isin_id = isin;
        d->amount = amount;
        d->price = price;
        // The first four characters are the firm and the rest is the client: "FA00C01" gives FA00
        // and C01, while "FB00" gives an empty client.
        d->buyer_firm = buyer.substr(0, 4);
        d->buyer_client = buyer.size() > 4 ? buyer.substr(4) : "";
        d->seller_firm = seller.substr(0, 4);
        d->seller_client = seller.size() > 4 ? seller.substr(4) : "";
        // Starting from today's local date and going back through mktime makes the strip print
        // 09:05:07 whatever the time zone.
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        tm.tm_hour = 9;
        tm.tm_min = 5;
        tm.tm_sec = 7;
        d->moment = static_cast<int64_t>(std::mktime(&tm));
        return d;
    }
    // UpdateCallback has the document announce its changes, and processEvents runs what was queued
    // for the frame, so the strip can be read as soon as this returns.
    void Deliver() {
        m_doc->UpdateCallback();
        QCoreApplication::processEvents();
    }

    // Declared ahead of the other members here, so it is constructed before them and destroyed
    // after them.
    basetest::ProtocolSetup m_protocol{m_dir};
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_futures;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_options;
    std::unique_ptr<COptInstrumentLookup> m_lookup;
    std::unique_ptr<vireza::COptDealForms> m_forms;
    CQtUiPoster m_poster;
    CTradeAppSettings m_settings;
    std::unique_ptr<CTradeDoc> m_doc;
    CDealCodesSource m_codes;
    std::string m_ini, m_layout;
    CMainFrameContext ctx;
    std::unique_ptr<CMainFrame> m_frame;
    // Shared by contract and option rows, so revisions keep rising across both tables.
    int64_t m_revision = 0;
};

TEST_F(OptLastDealTest, ANewOptionDealShowsItsLineAndClearsTheFlag) {
    CLastDeal& strip = Open();
    ASSERT_NE(strip.ClientCombo(), nullptr);
    EXPECT_EQ(strip.ClientCombo()->objectName(), "combo_436");
    QComboBox* contracts = strip.VcbCombo();
    ASSERT_NE(contracts, nullptr);
    EXPECT_EQ(contracts->objectName(), "combo_391");
    ASSERT_EQ(contracts->count(), 3);
    EXPECT_EQ(contracts->itemText(0).toStdString(), LoadResString(1430));
    EXPECT_EQ(contracts->itemText(1), "IDX");
    EXPECT_EQ(contracts->itemText(2), "SI");

    m_doc->AddDeal(Deal(1, 501, "FA00C01", "FB00", 3, 1234.5), true);
    Deliver();
    // The fields are code, premium, amount, buyer's client, seller's client, time and kind. FB00
    // comes without a client and the deal has no kind, so those two are empty but keep their
    // commas.
    EXPECT_EQ(strip.Line(), "IDX100CC7, 1234.50, 3, C01, , 09:05:07, ");
    // Shown: the document tells the frame no more until the next deal.
    EXPECT_FALSE(m_doc->TakeDealChanges().last);

    // The full code with the switch; a series of no decimals.
    g_bFullIsin = true;
    // The switch changes while the strip is open and shows in the next deal's line. With no
    // decimals, 70.4 is written as 70.
    m_doc->AddDeal(Deal(2, 601, "FB00", "FA00C02", 1, 70.4), true);
    Deliver();
    EXPECT_EQ(strip.Line(), "OPT.SI70CC7, 70, 1, , C02, 09:05:07, ");
    EXPECT_FALSE(m_doc->TakeDealChanges().last);
}

TEST_F(OptLastDealTest, TheContractComboFiltersTheDeals) {
    CLastDeal& strip = Open();
    const auto choose = [&](int index) {
        strip.VcbCombo()->setCurrentIndex(index);
        // Qt emits activated only for a user's choice, not for setCurrentIndex, so it is emitted
        // by hand.
        emit strip.VcbCombo()->activated(index);
    };
    // IDX: a later deal of SI is not shown.
    choose(1);
    EXPECT_EQ(m_settings.LastDealCodeVcb, "IDX");
    m_doc->AddDeal(Deal(1, 501, "FA00C01", "FB00", 3, 1234.5), true);
    // Both deals arrive in one delivery, so the strip has to pass over the newer SI deal and find
    // the IDX one behind it.
    m_doc->AddDeal(Deal(2, 601, "FA00C01", "FB00", 1, 70), true);
    Deliver();
    EXPECT_EQ(strip.Line().substr(0, 11), "IDX100CC7, ");
    // Every contract: the newest deal.
    choose(0);
    m_doc->AddDeal(Deal(3, 601, "FA00C01", "FB00", 2, 71), true);
    Deliver();
    EXPECT_EQ(strip.Line().substr(0, 12), "SI70CC7, 71,");
}

TEST_F(OptLastDealTest, ASavedLeftEdgeBeyondTheWorkAreaPlacesTheStripAtThreeQuarters) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect work = screen->availableGeometry();
    // The left edge lies 500 pixels past the work area. The temporary stream closes at the end of
    // the statement, so the file is complete before Open.
    std::ofstream(m_ini) << "[Vireza]\nPlacementLastDeal=" << work.right() + 500 << ",23,"
                         << work.right() + 800 << ",79\n";
    CLastDeal& strip = Open();
    QCoreApplication::processEvents();
    const int expected = work.left() + work.width() * 3 / 4;
    // The client combo's screen position is taken for the strip's left edge, with 4 pixels allowed
    // for borders.
    EXPECT_NEAR(strip.ClientCombo()->mapToGlobal(QPoint(0, 0)).x(), expected, 4);

    // A saved edge within the work area leaves the strip where the band puts
    // it.
    m_frame.reset();
    // The old frame is gone entirely before the file is rewritten, so nothing it does while
    // closing can touch the new placement.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::ofstream(m_ini) << "[Vireza]\nPlacementLastDeal=10,23,300,79\n";
    CLastDeal& again = Open();
    QCoreApplication::processEvents();
    // The band's own position is not a fixed number, so the check is only that the strip stays
    // clear of the three-quarter point.
    EXPECT_LT(again.ClientCombo()->mapToGlobal(QPoint(0, 0)).x(), expected - 4);
}

// What the options frame's commands do at start: the deals views read the
// options form and the strip the options combos, until the form is taken
// away.
TEST_F(OptLastDealTest, TheApplicationHookPointsTheViewsAndTheStripAtTheOptions) {
    DealViewsContext() = CDealViewsContext{};
    // Wipes what SetUp applied, so anything found in the contexts below was put there by the hook.
    ctx.last_deal = CLastDealContext{};
    m_frame = std::make_unique<CMainFrame>(ctx);
    // The hook is given only the store, so the frame has to be reachable through this global.
    g_pMainFrame = m_frame.get();
    vireza::UseOptDealForms(m_options);
    EXPECT_NE(DealViewsContext().form, nullptr);
    ASSERT_TRUE(DealViewsContext().show_contract);
    // The contract command opens the option's card (closed here as soon as
    // it shows; 10 s at most).
    bool card_shown = false;
    QTimer poll;
    QElapsedTimer since;
    since.start();
    // show_contract does not return while the modal card is open, so the card has to be closed
    // from a timer running inside its event loop. If some other window comes up instead, it is
    // closed after the time limit and the test fails instead of hanging.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* card = qobject_cast<vireza::CContract*>(QApplication::activeModalWidget())) {
            card_shown = true;
            card->reject();
        } else if (since.elapsed() > 10000) {
            poll.stop();
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
        }
    });
    poll.start(20);
    DealViewsContext().show_contract(501);
    poll.stop();
    EXPECT_TRUE(card_shown);
    // A reference into the live frame, not a copy, so the checks after the form is taken away see
    // the changed context.
    const CLastDealContext& strip = m_frame->Context().last_deal;
    EXPECT_EQ(strip.client_combo_id, vireza::COptDealForms::kClientCombo);
    EXPECT_EQ(strip.filter_combo_id, vireza::COptDealForms::kContractCombo);
    ASSERT_TRUE(strip.line);
    DealRecord deal;
    deal.isin_id = 501;
    deal.price = 3;
    EXPECT_EQ(strip.line(deal).substr(0, 16), "IDX100CC7, 3.00,");
    // An empty store reference detaches the options: the form and line are cleared and the filter
    // combo's id goes back to 431.
    vireza::UseOptDealForms({});
    EXPECT_EQ(DealViewsContext().form, nullptr);
    EXPECT_FALSE(strip.line);
    EXPECT_EQ(strip.filter_combo_id, 431);
    // The fixture destroys the frame later, so the global must not be left pointing at it.
    g_pMainFrame = nullptr;
    DealViewsContext() = CDealViewsContext{};
}

TEST(OptDealTexts, LineAndPlacementRules) {
    // A record without data has an empty code and no decimals, so the line starts with a comma and
    // 12.4 becomes 12.
    FutSessContentsRecord empty(nullptr);
    DealRecord deal;
    deal.price = 12.4;
    deal.amount = 2;
    deal.buyer_client = "001";
    deal.kind = "N";
    // A time that cannot be read as local time.
    deal.moment = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(vireza::OptLastDealLine(deal, empty, false), ", 12, 2, 001, , -1:-1:-1, N");
    // An edge is moved only when it is greater than work_left + work_width: 1000 of 1000 stays,
    // 1001 becomes 750. With a work area starting at 100 the limit is 2100, so 2101 becomes 100 +
    // 2000 * 3 / 4 = 1600. An edge left of the area, such as -50, is kept.
    const struct {
        int saved, work_left, work_width, left;
    } cases[] = {{100, 0, 1000, 100},
                 {1000, 0, 1000, 1000},
                 {1001, 0, 1000, 750},
                 {2101, 100, 2000, 1600},
                 {-50, 0, 1000, -50}};
    for (const auto& c : cases)
        EXPECT_EQ(vireza::OptLastDealLeft(c.saved, c.work_left, c.work_width), c.left) << c.saved;
}

}  // namespace
