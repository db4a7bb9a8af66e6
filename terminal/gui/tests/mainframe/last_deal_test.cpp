// The last-deal strip offscreen over a trade document handed deals, a
// reference-data store handed assets and instruments as records: the line
// of the newest deal as the trade document's update reaches the frame, the
// filters, the remembered client text, the strip's place in the frame's top
// band, and switching the strip off with its place saved.
#include "mainframe/last_deal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTabBar>
#include <QToolBar>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "base/app_globals.h"
#include "base/settings.h"
#include "base/stores/fut_info_store.h"
#include "base/trade/deal_record.h"
#include "base/trade/trade_doc.h"
#include "base/trade/ui_post.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_tool_bar.h"
#include "gui/qt_ui_poster.h"
#include "gui/virt_desk_tabs.h"
#include "gui/window_helpers.h"
#include "ini/ini_text.h"
#include "mainframe/main_frame.h"
#include "stores/store_fixture.h"
#include "testing/protocol_setup.h"
#include "trade/trade_test_support.h"
#include "zvtest/deadline.h"
#include "zvtest/files.h"
#include "zvtest/gui.h"

namespace {

namespace fi = ext::schemes::fut_info;
using exttest::RowMaker;

// Each test builds settings, stores and a trade document in SetUp, then calls Open to create the
// main frame from the shared context and switch the strip on by the frame's own command. New deals
// go into the document with AddDeal, and Deliver carries them to the frame, so a deal's line is
// checked only after both steps. LineOf makes the expected text from the same deal and instrument,
// apart from the strip. The context holds plain pointers to the fixture's objects, so TearDown
// drops the frame before the document.
class LastDealTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        // The own firm. Deals count as own in these tests when one side's code starts with these
        // four characters, as in "FA00C01".
        g_szFirmCode.Set("FA00");
        m_instruments.Put(10, "SiZ6", [](FutSessContentsRecord& r) {
            r.code_vcb = "Si";
            r.isin = "SI-12.26";
            r.roundto = 0;
            r.min_step = 1;
        });
        m_instruments.Put(20, "BRF7", [](FutSessContentsRecord& r) {
            r.code_vcb = "BR";
            r.roundto = 2;
            r.min_step = 0.01;
        });
        m_info = storetest::MakeStore<CZvFutInfoDataStream>();
        // Gives each asset row its own replication id and revision, 1 for BR and 2 for Si.
        int64_t repl = 0;
        for (const auto& [code, name] : {std::pair{"BR", "Brent"}, std::pair{"Si", "Dollar"}}) {
            ++repl;
            RowMaker<fi::fut_vcb> row(CreateFutInfoScheme);
            row.Repl(repl, repl).Set(fi::fut_vcb::code_vcb, code).Set(fi::fut_vcb::name, name);
            storetest::Feed(m_info, row);
        }
        m_settings.instruments = &m_instruments;
        m_settings.poster = &m_poster;
        m_settings.OptionAllCode = 1;
        m_doc = std::make_unique<CTradeDoc>(m_settings);
        m_doc->CloseDealsFromScratchStream();
        m_doc->CloseAllDealsFromScratchStream();
        m_codes.SetClients({{"C01", "Ivanov"}, {"C02", "Petrov"}});

        // Both paths are members, so the c_str() pointers put into the context stay valid for as
        // long as the frame lives.
        m_ini = m_dir.Path("Zezize.ini");
        m_layout = m_dir.Path("Zezize.ap");
        ctx.names = {"FUTURE_MAINFRAME_WND", "Zezize", m_ini.c_str(), m_layout.c_str(),
                     "Zezize.chm"};
        ctx.settings = &m_settings;
        ctx.firm_count = 1;
        ctx.firm_code = "FA00";
        ctx.last_deal.trade_doc = m_doc.get();
        ctx.last_deal.instruments = &m_instruments;
        ctx.last_deal.fut_info = m_info.get();
        ctx.last_deal.deal_codes = &m_codes;
        // operator[] adds an empty text for a key not seen before, so a first start loads "" and
        // needs no special case.
        ctx.last_deal.load_selection = [this](const std::string& key, const std::string& firm) {
            return m_remembered[key + "|" + firm];
        };
        // Writes to the map that load_selection reads, so a choice made in one strip is there for
        // the next one.
        ctx.last_deal.save_selection = [this](const std::string& key, const std::string& firm,
                                              const std::string& text) {
            m_remembered[key + "|" + firm] = text;
        };
    }
    void TearDown() override {
        m_frame.reset();
        // No event loop runs between tests, so widgets queued with deleteLater would outlive the
        // document unless their deletion is forced here, before m_doc goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMainFrameWindow(nullptr);
        m_doc.reset();
        // A global that one test sets; left on, it would change the instrument names in the tests
        // after it.
        g_bFullIsin = false;
        ExtTest::TearDown();
    }
    void WriteIni(const std::string& keys) { std::ofstream(m_ini) << "[Zezize]\n" << keys; }
    // Returns a reference to the frame's strip. It is good only until the strip is switched off or
    // the frame is reset; after that the strip has to be asked for again with LastDealStrip().
    CLastDeal& Open() {
        m_frame = std::make_unique<CMainFrame>(ctx);
        EXPECT_TRUE(m_frame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        m_frame->show();
        SetMainFrameWindow(m_frame.get());
        // The document posts its updates through m_poster, and this makes the frame their
        // receiver.
        m_poster.Register(ui_target::main_frame, m_frame.get());
        // Off as the frame starts; its command switches it on.
        m_settings.OptionLastDeal = 0;
        // The command is a toggle: from 0 it creates the strip, and a second call takes it away.
        // That is why the option is cleared just before.
        m_frame->OnLastDeal();
        EXPECT_NE(m_frame->LastDealStrip(), nullptr);
        return *m_frame->LastDealStrip();
    }
    // A deal of `isin` at 09:05:07 local time today.
    CTradeDoc::deal_ref Deal(int64_t id, int32_t isin, const std::string& buyer,
                             const std::string& seller, int32_t amount, double price,
                             const std::string& kind = "") {
        CTradeDoc::deal_ref d(new DealRecord);
        // Id and revision are the same number, so a deal made with a larger id is also the later
        // one by revision.
        d->id_deal = d->replRev = id;
        d->isin_id = isin;
        d->amount = amount;
        d->price = price;
        // A side is given as one text: "FA00C01" splits into firm "FA00" and client "C01", "FB00"
        // leaves the client empty, and "" leaves both empty.
        d->buyer_firm = buyer.substr(0, 4);
        d->buyer_client = buyer.size() > 4 ? buyer.substr(4) : "";
        d->seller_firm = seller.substr(0, 4);
        d->seller_client = seller.size() > 4 ? seller.substr(4) : "";
        d->kind = kind;
        // Takes today's date and replaces only the time of day, then converts back as local time.
        // The line's time is therefore 09:05:07 in any time zone, which LineOf has as fixed text.
        std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        t.tm_hour = 9;
        t.tm_min = 5;
        t.tm_sec = 7;
        d->moment = static_cast<int64_t>(std::mktime(&t));
        return d;
    }
    // The document reports its news to the frame, as its timer does.
    void Deliver() {
        // The update is queued for the frame, so the events must be processed before the strip can
        // show the new line.
        m_doc->UpdateCallback();
        QCoreApplication::processEvents();
    }
    // The name is passed in because it depends on g_bFullIsin. Empty clients keep their commas: a
    // deal of C01 with a side without a client gives "SiZ6, 64250, 3, C01, , 09:05:07, ".
    std::string LineOf(const CTradeDoc::deal_ref& d, const std::string& name) {
        const auto instrument = m_instruments.GetInstrument(d->isin_id);
        char line[256];
        std::snprintf(line, sizeof line, "%s, %s, %d, %s, %s, 09:05:07, %s", name.c_str(),
                      instrument->FormatPrice(d->price, d->kind == "N").c_str(), d->amount,
                      d->buyer_client.c_str(), d->seller_client.c_str(), d->kind.c_str());
        return line;
    }
    void ChooseClient(CLastDeal& strip, int index) { strip.ClientCombo()->SelectSourceItem(index); }
    // Qt sends activated() only for a user's choice, not for setCurrentIndex(), so the signal is
    // sent by hand to act as a click.
    void ChooseAsset(CLastDeal& strip, int index) {
        strip.VcbCombo()->setCurrentIndex(index);
        emit strip.VcbCombo()->activated(index);
    }

    basetest::ProtocolSetup m_protocol{m_dir};
    tradetest::FakeInstruments m_instruments;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    CQtUiPoster m_poster;
    CTradeAppSettings m_settings;
    std::unique_ptr<CTradeDoc> m_doc;
    CDealCodesSource m_codes;
    // Selections by "key|firm". A test can fill it before Open to play the part of an earlier
    // session.
    std::map<std::string, std::string> m_remembered;
    std::string m_ini, m_layout;
    CMainFrameContext ctx;
    // Declared last, so it is destroyed first even if TearDown has not reset it; the objects that
    // ctx points to are still there then.
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(LastDealTest, ANewDealReachesTheFrameAndTheStripShowsItsLine) {
    CLastDeal& strip = Open();
    // No deal yet: the strip is empty; its prompt is in the first pane.
    EXPECT_EQ(strip.Line(), "");
    EXPECT_EQ(m_frame->StatusText(), LoadResString(233));
    EXPECT_EQ(m_settings.OptionLastDeal, 1);

    const auto own = Deal(1, 10, "FA00C01", "FB00", 3, 64250);
    m_doc->AddDeal(own, true);
    Deliver();
    EXPECT_EQ(strip.Line(), LineOf(own, "SiZ6"));
    // A literal start of the line, since LineOf formats the price with the instrument's own method
    // and could share a mistake with the strip.
    EXPECT_EQ(strip.Line().substr(0, 16), "SiZ6, 64250, 3, ");
    // The full code with OptionFullIsin; the five-decimal form for "N".
    g_bFullIsin = true;
    const auto off_system = Deal(2, 10, "FB00", "FA00C02", 1, 64251.5, "N");
    m_doc->AddDeal(off_system, true);
    Deliver();
    EXPECT_EQ(strip.Line(), LineOf(off_system, "SI-12.26"));
}

TEST_F(LastDealTest, FiltersFollowTheCombos) {
    CLastDeal& strip = Open();
    // " Все сделки" and " Все контракты" at first: both filters empty.
    EXPECT_EQ(strip.ClientCombo()->GetSelectedText(), LoadResString(1433));
    EXPECT_EQ(strip.VcbCombo()->currentIndex(), 0);
    // Every round adds the same three deals in the same order, so the answer is the last one that
    // passes both filters. For {1, 2, 1} the market's deal is not own and C02's is of BR, which
    // leaves C01's deal with amount 1.
    const struct {
        int client;      // 0 all deals, 1 all own codes, 2 C01, 3 C02
        int asset;       // 0 all, 1 BR, 2 Si
        int32_t amount;  // of the deal shown: 1 C01's of Si, 2 C02's of BR, 3 the market's of Si
    } cases[] = {
        {0, 0, 3}, {1, 0, 2}, {2, 0, 1}, {3, 1, 2}, {0, 1, 2}, {1, 2, 1}, {0, 2, 3}, {3, 0, 2},
    };
    // Runs on through the rounds, so deals left from earlier rounds are always older than the new
    // ones.
    int64_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.client) + "/" + std::to_string(c.asset));
        // The filters are set before the deals arrive, so each round tests how new deals are
        // sorted out under them.
        ChooseAsset(strip, c.asset);
        ChooseClient(strip, c.client);
        m_doc->AddDeal(Deal(++id, 10, "FA00C01", "FB00", 1, 100), true);
        m_doc->AddDeal(Deal(++id, 20, "FB00", "FA00C02", 2, 70.5), true);
        // Neither side has a firm: the market's deal, which the own-code filters must pass over
        // although it is the newest.
        m_doc->AddDeal(Deal(++id, 10, "", "", 3, 101), true);
        Deliver();
        const auto last = m_doc->GetLastDeal();
        ASSERT_TRUE(last);
        EXPECT_EQ(last->amount, c.amount);
        EXPECT_EQ(strip.Line(), LineOf(last, c.amount == 2 ? "BRF7" : "SiZ6"));
    }
    // The client text is remembered for the firm; the asset text in the ini's buffer.
    ChooseClient(strip, 2);
    EXPECT_EQ(m_remembered["LastDeal|FA00"], "C01 Ivanov");
    ChooseAsset(strip, 2);
    // Only the code and the space after it are compared; the asset's name follows them in the
    // text.
    EXPECT_EQ(m_settings.LastDealCodeVcb.substr(0, 3), "Si ");
}

TEST_F(LastDealTest, ARememberedClientIsSelectedAndOneNoLongerListedFallsBackToTheFirst) {
    // Set before Open, because the strip picks its client while it is being created.
    m_remembered["LastDeal|FA00"] = "C02 Petrov";
    CLastDeal& strip = Open();
    EXPECT_EQ(strip.ClientCombo()->GetSelectedText(), "C02 Petrov");
    m_frame->OnLastDeal();
    // Destroys the switched-off strip, so from here on the reference `strip` must not be used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_remembered["LastDeal|FA00"] = "C07 Gone";
    m_frame->OnLastDeal();
    ASSERT_NE(m_frame->LastDealStrip(), nullptr);
    EXPECT_EQ(m_frame->LastDealStrip()->ClientCombo()->GetSelectedText(), LoadResString(1433));
}

// The strip sits in the frame's top band beside the desk tabs, its line
// whole, overlapping no other bar at any frame width; pictures of the
// narrowest and widest frames are kept for review.
TEST_F(LastDealTest, TheStripFitsTheBandAtEveryFrameWidth) {
    CLastDeal& strip = Open();
    m_doc->AddDeal(Deal(1, 10, "FA00C01", "FB00C02", 3, 64250), true);
    Deliver();
    ASSERT_FALSE(strip.Line().empty());
    // The strip, the tool bar and the combos have different parents, so their rectangles can be
    // compared only after mapping them all to the frame.
    const auto in_frame = [&](const QWidget* w) {
        return QRect(w->mapTo(m_frame.get(), QPoint(0, 0)), w->size());
    };
    // The tabs are moved once and not moved back, so the widths with the tabs in their first place
    // have to come first.
    for (const bool tabs_on_top : {false, true}) {
        if (tabs_on_top) m_frame->DeskTabs()->AlignToTop();
        for (const int width : {800, 1024, 1280, 1600, 1920, 2560}) {
            m_frame->resize(width, 700);
            // The resize may take effect later, so the test waits for the width and then lets the
            // layout events run before it measures.
            ASSERT_TRUE(zvtest::WaitUntil([&] { return m_frame->width() == width; })) << width;
            QCoreApplication::processEvents();
            SCOPED_TRACE(std::to_string(width) + (tabs_on_top ? " tabs on top" : ""));
            ASSERT_TRUE(strip.isVisible());
            EXPECT_EQ(strip.parentWidget(), m_frame->TopBar());
            const QRect band = in_frame(m_frame->TopBar());
            const QRect place = in_frame(&strip);
            EXPECT_TRUE(band.contains(place)) << place.x() << "," << place.width();
            EXPECT_FALSE(place.intersects(in_frame(m_frame->ToolBar())));
            if (QWidget* menu = m_frame->menuWidget(); menu && menu->isVisible())
                EXPECT_FALSE(place.intersects(in_frame(menu)));
            // Tab bars with another parent than the band are left out.
            for (const QTabBar* tabs : m_frame->findChildren<QTabBar*>())
                if (tabs->isVisible() && tabs->parentWidget() == m_frame->TopBar())
                    EXPECT_FALSE(place.intersects(in_frame(tabs)));
            // The line whole, the combos side by side before it.
            const QLabel* line = strip.LineLabel();
            EXPECT_GE(line->contentsRect().width(),
                      line->fontMetrics().horizontalAdvance(line->text()));
            EXPECT_TRUE(strip.ClientCombo()->isVisible() && strip.VcbCombo()->isVisible());
            // QRect::right() is left + width - 1, so direct neighbours pass: a combo over 0..99
            // and the next one from 100.
            EXPECT_LE(in_frame(strip.ClientCombo()).right(), in_frame(strip.VcbCombo()).left());
            EXPECT_LE(in_frame(strip.VcbCombo()).right(), in_frame(line).left());
            if (width == 800 || width == 2560)
                m_frame->grab().save(QString::fromStdString(zvtest::gui::ShotPath(
                    "last_deal_" + std::to_string(width) + (tabs_on_top ? "_top_tabs" : ""))));
        }
    }
}

TEST_F(LastDealTest, EscapeSwitchesItOffAndTheNextSaveWritesItsPlacement) {
    CLastDeal& strip = Open();
    // Taken while the strip still exists, in screen coordinates, as the saved placement is.
    const QRect where(strip.mapToGlobal(QPoint(0, 0)), strip.size());
    QPointer<CLastDeal> watch = &strip;
    // Enter is ignored; Escape runs the frame's command.
    strip.accept();
    EXPECT_NE(m_frame->LastDealStrip(), nullptr);
    strip.reject();
    // The frame forgets the strip at once, while the widget itself lives until the deferred
    // deletion below; the QPointer shows when it has gone.
    EXPECT_EQ(m_frame->LastDealStrip(), nullptr);
    EXPECT_EQ(m_settings.OptionLastDeal, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(watch, nullptr);
    m_frame->SaveConfig(true);
    const auto text = NS_ZvSysIni::IniText::Parse(zvtest::ReadFile(m_ini));
    // The far edges are left + width and top + height, one more than QRect's right() and bottom():
    // a strip at 100 of width 300 is saved with 400, not 399.
    const std::string expected = std::to_string(where.left()) + "," + std::to_string(where.top()) +
                                 "," + std::to_string(where.left() + where.width()) + "," +
                                 std::to_string(where.top() + where.height());
    EXPECT_EQ(text.GetString("Zezize", "PlacementLastDeal").value_or(""), expected);
    EXPECT_EQ(text.GetString("Zezize", "OptionLastDeal").value_or(""), "0");
    // A new deal with the strip gone is nothing to the frame.
    m_doc->AddDeal(Deal(1, 10, "FA00C01", "FB00", 3, 64250), true);
    // Nothing is compared here; the delivery only has to get through without touching the deleted
    // strip.
    Deliver();
}

}  // namespace
