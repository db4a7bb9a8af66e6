// The market-maker document and panes on the stand-in exchange
// (TerminalOnExchange, its virtual clock 60 times as fast), with the main
// frame offscreen and the application's command 332: the futures pane
// "FutMMViewKey#0" docks over the day's fut_MM_info rows, its percent
// follows the exchange's, the options pane shows the options session's
// opt_MM_info rows, a new day empties the futures pane, a second 332
// activates the pane the document has, and each desk has its own pane.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app_commands.h"
#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "controls/list_view_ctrl.h"
#include "ext/mq_connection.h"
#include "gui/mm_view.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"
#include "mm_app_doc.h"
#include "row_lines.h"
#include "stand_ins.h"
#include "terminal_on_exchange.h"
#include "testing/desk_maker.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

using exchsimtest::RowLine;

class MarketMakerOnTheExchange : public zezize_test::TerminalOnExchange {
  protected:
    static constexpr int32_t kOptSessionId = 7101;

    void SetUp() override {
        TerminalOnExchange::SetUp();
        SetResourceModule(&ZezizeRussianTable);
    }
    void TearDown() override {
        g_pMainFrame = nullptr;
        m_commands.reset();
        // The document lets its panes go, then the frame deletes them.
        m_doc.reset();
        m_frame.reset();
        for (ext::CZvDataStreamBase* stream : {static_cast<ext::CZvDataStreamBase*>(m_fut.get()),
                                               static_cast<ext::CZvDataStreamBase*>(m_opt.get())})
            if (stream) stream->RequestClose();
        m_base.reset();
        m_opt.reset();
        m_fut.reset();
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }

    // The exchange, the "base" connection with the day's instruments, the
    // main frame of a market maker, and the document made as the
    // application makes it.
    void Start() {
        StartTerminalExchange({"--clock", "virtual", "--speed", "60"});
        if (HasFatalFailure()) return;
        m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
        m_fut = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_base.get()));
        m_fut->SetSessionFilter(kSessionId);
        m_base->AddDataStream(m_fut);
        m_opt = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(m_base.get(), m_fut));
        m_opt->SetSessionFilter(kOptSessionId);
        m_base->AddDataStream(m_opt);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_fut->IsOnline() && m_opt->IsOnline(); }));

        m_ini = folder.Path("ini/Zezize.ini");
        m_layout = folder.Path("Zezize.ap");
        CMainFrameContext ctx;
        ctx.names = {"FUTURE_MAINFRAME_WND", "Zezize", m_ini.c_str(), m_layout.c_str(),
                     "Zezize.chm"};
        ctx.settings = &settings;
        ctx.firm_count = 1;
        ctx.user_rights = 1;  // a market maker
        ctx.documents = &m_documents;
        m_frame = std::make_unique<CMainFrame>(ctx);
        ASSERT_TRUE(m_frame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        m_frame->SetDesks({basetest::MakeDesk("A", 0, {}), basetest::MakeDesk("B", 1, {})});
        g_pMainFrame = m_frame.get();

        CMarketMakerDocSettings doc;
        doc.connection = m_base.get();
        doc.fut_sess_id = kSessionId;
        doc.opt_sess_id = kOptSessionId;
        doc.grids = [this] { return m_frame->GetSettingsNode("Grids"); };
        CMMViewContext view;
        view.futures = m_fut;
        view.options = m_opt;
        m_doc = std::make_unique<CMarketMakerAppDocument>(
            kDocTemplates[static_cast<size_t>(DocTemplate::market_maker)], doc, view);
        ASSERT_TRUE(m_doc->OnNewDocument());
        m_documents.exists[FrameDocument::market_maker] = [] { return true; };
        m_documents.panes[FramePane::market_maker] = [this] { m_doc->NewFutMMView(*m_frame); };
        m_commands = std::make_unique<CAppCommands>(CAppContext{});
    }

    // The exchange's rows of a table of VALMO_MM_REPL now, in its order.
    std::vector<RowLine> Rows(const std::string& table) const {
        std::string out;
        if (Ctl({"dump", "VALMO_MM_REPL"}, &out) != 0) return {};
        std::vector<RowLine> rows;
        const std::string head = "VALMO_MM_REPL." + table + " r ";
        for (const std::string& line : exchsimtest::Lines(out)) {
            RowLine row;
            if (line.rfind(head, 0) == 0 &&
                exchsimtest::ParseRow("row 0 " + line.substr(head.size()), &row))
                rows.push_back(row);
        }
        return rows;
    }
    // `done` holds while the GUI thread's events (and deletions) are served.
    static bool Served(const std::function<bool()>& done) {
        return zvtest::WaitUntil([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return done();
        });
    }
    CMMView* Pane(const char* view_key) const {
        return dynamic_cast<CMMView*>(m_doc->Document().FindMarketMakerView(view_key));
    }
    std::vector<std::string> DeskKeys(int32_t desk) {
        std::vector<std::string> keys;
        for (const auto& e : m_frame->GetDesk(desk).entries) keys.push_back(e->key);
        return keys;
    }
    // The picture of a row's signs: none, С, К, СК.
    static int Picture(const RowLine& row) {
        const std::string s = row.fields.at("spread_sign"), a = row.fields.at("amount_sign");
        return s == "0" && a == "0" ? 0 : s == "1" && a == "0" ? 1 : s == "0" && a == "1" ? 2 : 3;
    }
    // "1899/12/30 10:00:00.000": the time of day.
    static std::string TimeOfDay(const std::string& value) { return value.substr(11, 8); }
    static std::string Percent(const RowLine& row) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", std::stod(row.fields.at("percent_time")));
        return text;
    }

    std::unique_ptr<CZvMQConnection> m_base;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_fut;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_opt;
    std::string m_ini, m_layout;
    CAppFrameDocuments m_documents;
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<CMarketMakerAppDocument> m_doc;
    std::unique_ptr<CAppCommands> m_commands;
};

TEST_F(MarketMakerOnTheExchange, Command332DocksTheFuturesPaneOverTheDaysObligations) {
    Start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_commands->OnCommand(332));
    CMMView* pane = Pane(mm::kFutViewKey);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->GetSettingsKey(), "FutMMViewKey#0");
    EXPECT_NE(m_frame->FindPane("FutMMViewKey#0"), nullptr);  // docked
    EXPECT_EQ(DeskKeys(0), std::vector<std::string>{"FutMMViewKey#0"});

    // The day's rows in the pane, with their periods' times of day and
    // their sign pictures.
    std::vector<RowLine> rows;
    for (const RowLine& row : Rows("fut_MM_info"))
        if (row.fields.at("sess_id") == std::to_string(kSessionId)) rows.push_back(row);
    ASSERT_FALSE(rows.empty());
    QorControls::CListViewCtrl* list = pane->List();
    ASSERT_TRUE(Served([&] { return list->GetItemCount() == static_cast<int>(rows.size()); }))
        << list->GetItemCount();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const RowLine& row = rows[static_cast<size_t>(i)];
        EXPECT_EQ(pane->CellText(i, 9), row.fields.at("client_code"));
        EXPECT_EQ(pane->CellText(i, 0),
                  m_fut->GetInstrumentName(std::stoi(row.fields.at("isin_id"))));
        EXPECT_EQ(pane->CellText(i, 10), TimeOfDay(row.fields.at("period_start")));
        EXPECT_EQ(pane->CellText(i, 11), TimeOfDay(row.fields.at("period_end")));
        EXPECT_EQ(pane->CellText(i, 8), row.fields.at("mm_amount"));
    }
    // The picture and percent change as the exchange's clock runs: the
    // pane shows the exchange's values of the moment.
    const std::string first = pane->CellText(0, 6);
    EXPECT_TRUE(Served([&] {
        const std::vector<RowLine> now = Rows("fut_MM_info");
        return !now.empty() && pane->CellText(0, 6) != first &&
               pane->CellText(0, 6) == Percent(now.front()) &&
               list->GetItemImage(0) == Picture(now.front());
    })) << first
        << " " << pane->CellText(0, 6);

    // A second 332 on the desk activates the pane the document has.
    ASSERT_TRUE(m_commands->OnCommand(332));
    EXPECT_EQ(Pane(mm::kFutViewKey), pane);
    EXPECT_EQ(DeskKeys(0), std::vector<std::string>{"FutMMViewKey#0"});

    // Another desk: the frame closes the first desk's panes (their keys
    // stay on its list), and 332 there docks that desk's pane.
    QPointer<CMMView> first_pane(pane);
    m_frame->SetCurrentDesk(1);
    ASSERT_TRUE(Served([&] { return first_pane.isNull(); }));
    EXPECT_EQ(Pane(mm::kFutViewKey), nullptr);
    ASSERT_TRUE(m_commands->OnCommand(332));
    CMMView* second = Pane(mm::kFutViewKey);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetSettingsKey(), "FutMMViewKey#1");
    EXPECT_EQ(DeskKeys(1), std::vector<std::string>{"FutMMViewKey#1"});
    ASSERT_TRUE(m_commands->OnCommand(332));
    EXPECT_EQ(Pane(mm::kFutViewKey), second);
    // Back on the first desk its pane opens again under its key.
    m_frame->SetCurrentDesk(0);
    ASSERT_TRUE(Served([&] {
        CMMView* again = Pane(mm::kFutViewKey);
        return again != nullptr && again->GetSettingsKey() == "FutMMViewKey#0";
    }));
    EXPECT_EQ(DeskKeys(0), std::vector<std::string>{"FutMMViewKey#0"});
}

TEST_F(MarketMakerOnTheExchange, TheOptionsPaneShowsTheOptionsSessionsObligations) {
    Start();
    if (HasFatalFailure()) return;
    CMMView* pane = m_doc->NewOptMMView(*m_frame);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->GetSettingsKey(), "OptMMViewKey#0");
    std::vector<RowLine> rows;
    for (const RowLine& row : Rows("opt_MM_info"))
        if (row.fields.at("sess_id") == std::to_string(kOptSessionId)) rows.push_back(row);
    ASSERT_FALSE(rows.empty());
    ASSERT_TRUE(
        Served([&] { return pane->List()->GetItemCount() == static_cast<int>(rows.size()); }));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const int32_t isin_id = std::stoi(rows[static_cast<size_t>(i)].fields.at("isin_id"));
        const auto series = m_opt->GetRecord(isin_id);
        ASSERT_TRUE(series) << isin_id;
        EXPECT_EQ(pane->CellText(i, 0), series->short_isin);
        EXPECT_EQ(pane->CellText(i, 11), series->put ? "PUT" : "CALL");
        EXPECT_EQ(pane->CellText(i, 9), rows[static_cast<size_t>(i)].fields.at("client_code"));
    }
}

TEST_F(MarketMakerOnTheExchange, ANewDayEmptiesTheFuturesPane) {
    Start();
    if (HasFatalFailure()) return;
    CMMView* pane = m_doc->NewFutMMView(*m_frame);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(Served([&] { return pane->List()->GetItemCount() > 0; }));
    ext::ref_ptr<CZvMMDataStream> stream = m_doc->Document().Stream();
    const auto life = stream->GetLifeNum();
    ASSERT_EQ(Ctl({"newday"}), 0);
    // The new life number empties the rows; the reopened stream delivers
    // the new day's, of another session, which the filter keeps out.
    ASSERT_TRUE(Served([&] { return stream->GetLifeNum() != life && stream->IsOnline(); }));
    EXPECT_TRUE(Served([&] {
        auto reader = m_doc->Document().LockStream();
        return pane->List()->GetItemCount() == static_cast<int>(reader->FutRecords().size());
    }));
    EXPECT_EQ(pane->List()->GetItemCount(), 0);
}

}  // namespace
