// The traded contracts window on the stand-in exchange (TerminalOnExchange,
// seed 7, no bots), its document made as the application makes it, on the
// real main frame:
// - the frame's command (F12's) opens "FutCommonViewKey#0" with the day's
//   tradable futures of the exchange's listing and a totals row holding the
//   sums of the `common` rows the replication probe prints; every cell, the
//   contract values at the exchange's dollar rate among them, as python3
//   works it out from the probe's rows;
// - a filter hiding the IDX instruments is written with the configuration
//   (command 397) into ini/Zezize.ap, as xmllint counts its rows, and a
//   document made again from that file (the next start) shows the same
//   instruments;
// - the desk submenu moves a row's instrument window key to desk 1;
// - a buy crossing the best offer (the exchange on the real clock) changes
//   "Last" and "Size", painted in the fading deal colour of the view's age
//   function (a picture in gui-shots), and in the ordinary colour 10 s
//   later;
// - a document whose stream cannot be made logs why and its window shows
//   only the totals row's texts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/color_table.h"
#include "base/format_helpers.h"
#include "base/futcommon/fut_common_doc.h"
#include "base/futcommon/fut_common_rows.h"
#include "base/res_string.h"
#include "base/stores/fut_sess_contents_store.h"
#include "controls/list_view_ctrl.h"
#include "ext/scoped_lock.h"
#include "ext/streams/common_streams.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"
#include "stand_ins.h"
#include "terminal_on_exchange.h"
#include "tradedcontracts/fut_common_app_doc.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"
#include "zvtest/gui.h"

namespace {

// The value of " <name>=" in a probe's row line.
std::string Field(const std::string& line, const std::string& name) {
    const std::string key = " " + name + "=";
    const size_t at = line.find(key);
    if (at == std::string::npos) return {};
    const size_t from = at + key.size();
    return line.substr(from, line.find(' ', from) - from);
}

// Desk tabs that take every proposed name.
class Tabs final : public IVirtDeskTabs {
  public:
    void InsertTab(int32_t, const std::string&) override {}
    void DeleteTab(int32_t) override {}
    std::string GetTabText(int32_t) override { return {}; }
    void SetTabText(int32_t, const std::string&) override {}
    void SelectTab(int32_t) override {}
    bool AskDeskName(std::string&) override { return true; }
};

class FutCommonOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void TearDown() override {
        unsetenv("ZEZIZE_TEST_FAIL_FUTCOMMON_STREAM");
        g_ColorTable = CColorTable();
        SetInstrumentSource({});
        g_dUsdRate.store(0);
        for (auto& doc : m_docs)
            if (doc) doc->Document().RequestStreamClose();
        m_docs.clear();
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        if (m_sess) m_sess->RequestClose();
        m_conn.reset();
        m_trade.reset();
        m_sess = {};
        g_nFirmCount = 0;
        g_szFirmCode.Set(m_old_firm);
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }

    // The exchange, the session's instruments and the trade connection.
    void Start() {
        StartTerminalExchange();
        ASSERT_FALSE(HasFatalFailure());
        SetResourceModule(&ZezizeRussianTable);
        m_old_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        g_nFirmCount = 1;
        m_conn = std::make_unique<CZvMQConnection>(m_env.get(), "instruments");
        m_sess = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_conn.get()));
        m_sess->SetSessionFilter(kSessionId);
        m_conn->AddDataStream(m_sess);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_sess->IsOnline(); }));
        m_trade = std::make_unique<CZvMQConnection>(m_env.get(), "trade");
        settings.trade = m_trade.get();
        settings.instruments = m_sess.get();
        // The look-ups by id read the session's instruments, as the
        // application sets them once the store is online.
        SetInstrumentSource({[s = m_sess](int32_t id) { return s->GetInstrument(id); },
                             [s = m_sess](const std::string& code) {
                                 return s->FindInstrumentByCode(code);
                             }});
        m_listed = apptest::ListedInstruments(m_exchange->Output(), std::to_string(kSessionId));
        ASSERT_FALSE(m_listed.empty());
    }

    // The main frame over the working folder's files, whose pane command
    // opens the pane of the newest document; its configuration saves that
    // document's filters.
    void MakeFrame() {
        m_frame_docs.exists[FrameDocument::fut_common] = [this] { return !m_docs.empty(); };
        m_frame_docs.panes[FramePane::fut_common] = [this] {
            CFutCommonView::Options options;
            options.instruments = m_sess.get();
            options.node_name = settings.node_name;
            options.own_code = "FZ00000";
            m_docs.back()->NewFutCommonView(*g_pMainFrame, options);
        };
        CMainFrameContext ctx;
        ctx.settings = &settings;
        ctx.firm_count = 1;
        ctx.firm_code = "FZ00";
        ctx.documents = &m_frame_docs;
        ctx.save_filters = [this] {
            if (!m_docs.empty()) m_docs.back()->Document().SaveFilters();
        };
        g_pMainFrame = new CMainFrame(ctx);
        ASSERT_TRUE(g_pMainFrame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        g_pMainFrame->setGeometry(40, 40, 1000, 700);
        g_pMainFrame->show();
        settings.layout_document = &g_pMainFrame->Document()->Doc();
    }

    // A document as the application makes it at start-up.
    CFutCommonAppDocument& MakeDocument(bool online = true) {
        m_docs.push_back(std::make_unique<CFutCommonAppDocument>(
            CDocTemplateInfo{105, "CFutCommonDoc", "CNoMaxMDIChildWnd", "CFutCommonView"},
            &settings, m_trade.get(), m_sess.get()));
        CFutCommonAppDocument& doc = *m_docs.back();
        const bool made = doc.OnNewDocument();
        if (online) {
            EXPECT_TRUE(made);
            EXPECT_TRUE(made &&
                        zvtest::WaitUntil([&] { return doc.Document().Stream()->IsOnline(); }));
        }
        return doc;
    }

    // The probe's output for a stream.
    std::string Probe(const std::string& stream, const std::string& scheme) {
        std::string output;
        const int rc = zvtest::RunProgram(
            {plat::ExecutableDir() + "/zvrepl_probe", "--fields", m_exchange->ConnString("probe"),
             stream, "0x100", "|FILE|" + m_exchange->DataDir() + "/client_schemes.ini|" + scheme,
             "20"},
            &output, 60000);
        EXPECT_EQ(rc, 0) << output;
        return output;
    }
    // The probe's `common` rows: the last line of each replID.
    std::vector<std::string> ProbeRows() {
        const std::string output = Probe("VALMO_FUTCOMMON_REPL", "FutCommon");
        std::map<std::string, std::string> rows;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("row ", 0) == 0 && !Field(line, "replID").empty())
                rows[Field(line, "replID")] = line;
        std::vector<std::string> lines;
        for (const auto& [id, line] : rows) lines.push_back(line);
        return lines;
    }

    // The session's tradable futures by day, in the listing's order.
    std::vector<int32_t> DayInstruments() const {
        std::vector<int32_t> ids;
        for (const auto& l : m_listed)
            if (l.signs & 0x40) ids.push_back(l.id);
        return ids;
    }

    std::string m_old_firm;
    std::unique_ptr<CZvMQConnection> m_conn, m_trade;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    std::vector<apptest::ListedInstrument> m_listed;
    CAppFrameDocuments m_frame_docs;
    std::vector<std::unique_ptr<CFutCommonAppDocument>> m_docs;
};

TEST_F(FutCommonOnExchange, TheCommandOpensTheDaysFuturesWithTheirTotals) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    CFutCommonAppDocument& doc = MakeDocument();
    MakeFrame();
    ASSERT_FALSE(HasFatalFailure());
    g_pMainFrame->OpenFutCommonView();
    CFutCommonView* view = doc.View();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetSettingsKey(), "FutCommonViewKey#0");
    EXPECT_NE(g_pMainFrame->FindPane("FutCommonViewKey#0"), nullptr);

    // The rows: the day's futures, as a set (the store keeps its own order).
    const std::vector<int32_t> day = DayInstruments();
    ASSERT_FALSE(day.empty());
    EXPECT_EQ(std::set<int32_t>(view->Rows().begin(), view->Rows().end()),
              std::set<int32_t>(day.begin(), day.end()));
    ASSERT_EQ(view->ItemCount(), static_cast<int>(day.size()) + 1);

    // Columns 14-20 of the totals row: the sums over the probe's rows of
    // the shown instruments; the row's code cell "Итого", the rest blank.
    const char* const fields[] = {"deal_count",       "contr_count",        "pos",
                                  "orders_sell_qty",  "orders_sell_amount", "orders_buy_qty",
                                  "orders_buy_amount"};
    const std::set<std::string> shown = [&] {
        std::set<std::string> ids;
        for (const int32_t id : view->Rows()) ids.insert(std::to_string(id));
        return ids;
    }();
    int64_t sums[7] = {};
    int probed = 0;
    for (const std::string& line : ProbeRows()) {
        if (!shown.count(Field(line, "isin_id"))) continue;
        ++probed;
        for (int i = 0; i < 7; ++i) sums[i] += std::stoll(Field(line, fields[i]));
    }
    EXPECT_GT(probed, 0);
    EXPECT_GT(sums[3] + sums[5], 0) << "the book's warm-up orders";
    const int total = view->ItemCount() - 1;
    std::vector<std::string> expected, seen;
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        expected.clear();
        seen.clear();
        for (int i = 0; i < 7; ++i) {
            expected.push_back(std::to_string(sums[i]));
            seen.push_back(view->CellText(total, 14 + i));
        }
        return seen == expected;
    })) << ::testing::PrintToString(seen)
        << " != " << ::testing::PrintToString(expected);
    EXPECT_EQ(view->CellText(total, 0), LoadResString(CFutCommonView::IDS_TOTAL));
    for (int column = 1; column < 14; ++column) EXPECT_EQ(view->CellText(total, column), "");

    // Every other cell as the python3 formatter works it out from the
    // probe's rows, the contract values (columns 3 and 5) at the dollar rate
    // of the reference data's usd_online row, which the application's
    // reference-data store makes the online rate.
    {
        std::ofstream(folder.Path("contents.txt"))
            << Probe("VALMO_FUTINFO_REPL", "FutSessContents");
        std::ofstream(folder.Path("common.txt")) << Probe("VALMO_FUTCOMMON_REPL", "FutCommon");
        const std::string info = Probe("VALMO_FUTINFO_REPL", "FutInfo");
        std::ofstream(folder.Path("info.txt")) << info;
        std::istringstream info_lines(info);
        for (std::string line; std::getline(info_lines, line);)
            // usd_online, the scheme's sixth table; its live row of id 1.
            if (line.rfind("row 5 ", 0) == 0 && Field(line, "id") == "1" &&
                Field(line, "replAct") == "0" && !Field(line, "rate").empty())
                g_dUsdRate.store(std::stod(Field(line, "rate")));
        ASSERT_GT(g_dUsdRate.load(), 0) << info;
        std::string cells;
        ASSERT_EQ(
            zvtest::RunProgram({ZV_PYTHON3, ZV_FUT_COMMON_CELLS_PY, folder.Path("contents.txt"),
                                folder.Path("common.txt"), std::to_string(kSessionId),
                                folder.Path("info.txt")},
                               &cells, 60000),
            0)
            << cells;
        std::map<int32_t, std::vector<std::string>> expected_cells;
        std::istringstream lines(cells);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> parts;
            std::istringstream in(line);
            for (std::string part; std::getline(in, part, '\t');) parts.push_back(part);
            ASSERT_EQ(parts.size(), 22u) << line;
            expected_cells[std::stoi(parts[0])] = {parts.begin() + 1, parts.end()};
        }
        int compared = 0, valued = 0;
        for (size_t row = 0; row < view->Rows().size(); ++row) {
            const auto it = expected_cells.find(view->Rows()[row]);
            if (it == expected_cells.end()) continue;
            ++compared;
            for (int column = 0; column < 21; ++column)
                EXPECT_EQ(view->CellText(static_cast<int>(row), column), it->second[column])
                    << "row " << row << ", column " << column;
            for (const int column : {3, 5}) valued += it->second[column] != "0.000";
        }
        EXPECT_GT(compared, 0) << cells;
        // The book's warm-up quotes give values to compare, not only zeros.
        EXPECT_GT(valued, 0) << cells;
    }

    // F12 again: the same pane, activated.
    g_pMainFrame->OpenFutCommonView();
    EXPECT_EQ(g_pMainFrame->findChildren<CFutCommonView*>().size(), 1);
    // A second desk: the submenu's second entry moves the focused row's
    // instrument window key there.
    Tabs tabs;
    IVirtDeskTabs* old_tabs = g_pMainFrame->GetTabs();
    g_pMainFrame->SetTabs(&tabs);
    g_pMainFrame->AddDesk();
    g_pMainFrame->SetTabs(old_tabs);
    ASSERT_EQ(g_pMainFrame->GetDeskCount(), 2);
    g_pMainFrame->SetCurrentDeskIndex(0);
    view->List()->setCurrentIndex(view->List()->model()->index(0, 0));
    const std::string code = view->CellText(0, 0);
    ASSERT_FALSE(code.empty());
    view->OnCommand(CFutCommonView::ID_FIRST_DESK + 1);
    const CVirtDesk& desk = g_pMainFrame->GetDesk(1);
    std::vector<std::string> keys;
    for (const auto& entry : desk.entries)
        if (entry) keys.push_back(entry->key);
    EXPECT_NE(std::find(keys.begin(), keys.end(),
                        "MyFormViewKey#" + code + "#" + std::to_string(desk.number)),
              keys.end())
        << ::testing::PrintToString(keys);
}

TEST_F(FutCommonOnExchange, AFilterIsSavedWithTheConfigurationAndReadAtTheNextStart) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    MakeDocument();
    MakeFrame();
    ASSERT_FALSE(HasFatalFailure());
    g_pMainFrame->OpenFutCommonView();
    CFutCommonView* view = m_docs.back()->View();
    ASSERT_NE(view, nullptr);

    // The filter of every instrument of the session, IDX's hidden, as the
    // filter dialog's OK leaves it.
    futcommon::FutCommonFilter filter;
    std::vector<int32_t> visible;
    size_t idx = 0;
    for (const auto& l : m_listed) {
        const bool shown = l.contract != "IDX";
        filter.rows->push_back({l.id, shown});
        idx += !shown;
        if (shown && (l.signs & 0x40)) visible.push_back(l.id);
    }
    ASSERT_GT(idx, 0u);
    view->SetFilter(filter);
    m_docs.back()->Document().Settings().SetViewFilter(view->GetSettingsKey(), filter);
    EXPECT_EQ(view->Rows(), visible);

    g_pMainFrame->SaveConfig(true);
    std::string count;
    EXPECT_EQ(zvtest::RunProgram(
                  {"/usr/bin/xmllint", "--xpath", "count(//Filters/FutCommonFilters/Filter/Row)",
                   folder.Path("ini/Zezize.ap")},
                  &count, 60000),
              0)
        << count;
    EXPECT_EQ(count, std::to_string(m_listed.size()) + "\n");
    std::string hidden;
    EXPECT_EQ(zvtest::RunProgram({"/usr/bin/xmllint", "--xpath",
                                  "count(//Filters/FutCommonFilters/Filter[@key='"
                                  "FutCommonViewKey#0']/Row[@visible='0'])",
                                  folder.Path("ini/Zezize.ap")},
                                 &hidden, 60000),
              0)
        << hidden;
    EXPECT_EQ(hidden, std::to_string(idx) + "\n");

    // The next start: the frame and the document made again from the file.
    for (auto& doc : m_docs) doc->Document().RequestStreamClose();
    m_docs.clear();
    delete g_pMainFrame;
    g_pMainFrame = nullptr;
    settings.layout_document = nullptr;
    MakeFrame();
    ASSERT_FALSE(HasFatalFailure());
    MakeDocument();
    g_pMainFrame->OpenFutCommonView();
    ASSERT_NE(m_docs.back()->View(), nullptr);
    EXPECT_EQ(m_docs.back()->View()->Rows(), visible);
}

TEST_F(FutCommonOnExchange, AStreamThatCannotBeMadeLeavesOnlyTheTotals) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    setenv("ZEZIZE_TEST_FAIL_FUTCOMMON_STREAM", "the test's failure", 1);
    CFutCommonAppDocument& doc = MakeDocument(false);
    EXPECT_EQ(doc.Document().Stream(), nullptr);
    MakeFrame();
    ASSERT_FALSE(HasFatalFailure());
    g_pMainFrame->OpenFutCommonView();
    CFutCommonView* view = doc.View();
    ASSERT_NE(view, nullptr);
    std::string texts;
    for (int row = 0; row < view->ItemCount(); ++row)
        for (int column = 0; column < 21; ++column) {
            const std::string text = view->CellText(row, column);
            if (!text.empty() && text != "0") texts += text + ";";
        }
    EXPECT_EQ(texts, LoadResString(CFutCommonView::IDS_TOTAL) + ";");
    EXPECT_NE(
        Log().find("Cannot create CZvFutCommonDataStream. Runtime error : 'the test's failure'"),
        std::string::npos);
}

// A buy of one contract at the first future's best offer: "Last" and "Size"
// of its row change within a refresh, their background is the deal colour
// the view's age function blends, and the ordinary one 10 s later.
TEST_F(FutCommonOnExchange, ADealPaintsLastAndSizeInTheFadingDealColour) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    CFutCommonAppDocument& doc = MakeDocument();
    MakeFrame();
    ASSERT_FALSE(HasFatalFailure());
    g_pMainFrame->OpenFutCommonView();
    CFutCommonView* view = doc.View();
    ASSERT_NE(view, nullptr);
    // The frame read the settings file's colour table; the test's own.
    g_ColorTable[ColorId::StrUsual] = {1, 0x000000, 0xF0F0F0};
    g_ColorTable[ColorId::DealUp] = {1, 0x000000, 0x30C030};
    g_ColorTable[ColorId::DealDown] = {1, 0x000000, 0x3030C0};
    g_ColorTable[ColorId::DealEq] = {1, 0x000000, 0xC03030};
    view->ApplyProperties();
    view->List()->SetGridStyle(0);  // no zebra
    CZvFutCommonDataStream* stream = doc.Document().Stream();

    int32_t isin_id = 0;
    for (const auto& l : m_listed)
        if (l.full_code == Codes().future) isin_id = l.id;
    const auto it = std::find(view->Rows().begin(), view->Rows().end(), isin_id);
    ASSERT_NE(it, view->Rows().end()) << Codes().future;
    const int row = static_cast<int>(it - view->Rows().begin());
    const auto record = [&] {
        ext::ref_ptr<CommonRecord> r;
        ext::scoped_lock lock(stream->GetLock());
        if (const auto found = stream->GetIdMap().find(isin_id); found != stream->GetIdMap().end())
            r = found->second;
        return r;
    };
    ext::ref_ptr<CommonRecord> before;
    ASSERT_TRUE(zvtest::WaitUntil([&] { return (before = record()) && before->best_sell > 0; }));
    // The colour of a cell as painted, away from its right-aligned text.
    QorControls::CListViewCtrl* list = view->List();
    const auto painted = [&](int column) {
        const QImage image = list->viewport()->grab().toImage();
        const QRect r = list->visualRect(list->model()->index(row, column));
        const QColor c = image.pixelColor(r.left() + 2, r.center().y());
        return static_cast<uint32_t>(c.red() | (c.green() << 8) | (c.blue() << 16));
    };
    const auto now = [] { return static_cast<int64_t>(std::time(nullptr)); };

    // A deal, then the view's colours at the second of a grab (taken again
    // when the second changed meanwhile); another deal when the machine was
    // so slow that the first had faded before its grab.
    bool highlighted = false;
    for (int deal = 0; deal < 3 && !highlighted; ++deal) {
        const std::string offer = view->CellText(row, 2);
        const int32_t deals = record()->deal_count;
        const TxRun run = Tx("FutAddOrder", {{6, "1"}, {7, "1"}, {8, offer}, {9, "deal test"}});
        ASSERT_NE(run.output.find("reply 1101\nfield 1 0\n"), std::string::npos) << run.output;
        ext::ref_ptr<CommonRecord> after;
        ASSERT_TRUE(zvtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            return (after = record()) && after->deal_count > deals;
        })) << run.output;
        EXPECT_EQ(view->CellText(row, 6), offer);
        EXPECT_EQ(view->CellText(row, 8), std::to_string(after->amount));
        for (int attempt = 0; attempt < 5 && !highlighted; ++attempt) {
            view->OnUpdate();
            QCoreApplication::processEvents();
            const int64_t at = now();
            const uint32_t last = painted(6), size = painted(8);
            if (now() != at) continue;
            const CommonRecord& r = *record();
            if (!futcommon::HasCellHighlight(r, 6, g_ColorTable, at, g_nServerTimeOffset)) break;
            EXPECT_EQ(last, futcommon::GetCellBkColor(r, 6, g_ColorTable, at, g_nServerTimeOffset));
            EXPECT_EQ(size, futcommon::GetCellBkColor(r, 8, g_ColorTable, at, g_nServerTimeOffset));
            EXPECT_NE(last, 0xF0F0F0u);
            highlighted = true;
            // A picture of the highlighted cells for review.
            view->grab().save(
                QString::fromStdString(zvtest::gui::ShotPath("traded_contracts_deal")));
        }
    }
    EXPECT_TRUE(highlighted);
    // 10 s after the deal: the ordinary colour.
    EXPECT_TRUE(zvtest::WaitUntil(
        [&] {
            view->OnUpdate();
            QCoreApplication::processEvents();
            return painted(6) == 0xF0F0F0u && painted(8) == 0xF0F0F0u;
        },
        60000))
        << std::hex << painted(6);
}

}  // namespace
