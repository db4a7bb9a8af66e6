// The options dialog end to end on the stand-in exchange (TerminalOnExchange,
// seed 7), opened by the main frame's command 338 over the real frame, the
// trade document and the windows:
// - "Использовать полный код инструмента" set to "Да" and OK: the traded
//   contracts pane's first column turns from the short codes to the full
//   codes the replication probe prints for fut_sess_contents; command 397
//   then writes OptionFullIsin=1, as crudini reads it.
// - "Ограничивать кол-во выдаваемых заявок" "Да" with 5 and Apply, a contract
//   window open on the IDX near future: the trade document's book stream is
//   opened again as VALMO_FUTAGGR5_REPL (the exchange's channels list it and
//   no VALMO_FUTAGGR50_REPL of the document), the window is built again and
//   shows the five best levels a side of the probe's book; "Нет" and Apply
//   reopen VALMO_FUTAGGR50_REPL.
// - The Tables page: "Обычная строка" with a yellow background, applied:
//   the traded contracts window paints an instrument's cells yellow, and
//   the settings file holds the colour table, as crudini reads it, with the
//   keys it had before.
//   A best sell the exchange's bots raise (exchsim-ctl step) is painted in
//   ColorSellUpFon while "Предложение на продажу '+'" is enabled, and in its
//   row's ordinary colour once that entry is switched off and applied.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app_commands.h"
#include "base/app_globals.h"
#include "base/color_table.h"
#include "base/format_helpers.h"
#include "base/futcommon/fut_common_doc.h"
#include "base/futcommon/fut_common_rows.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade/trade_doc.h"
#include "base/workplace_app.h"
#include "ext/scoped_lock.h"
#include "ext/streams/common_streams.h"
#include "gui/my_form_view.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"
#include "settings/instrument_window_page.h"
#include "settings/options_connect.h"
#include "settings/options_dialog.h"
#include "settings/options_pages.h"
#include "settings/tables_page.h"
#include "terminal_on_exchange.h"
#include "tradedcontracts/fut_common_view.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

// The value of " <name>=" in a probe's row line.
std::string Field(const std::string& line, const std::string& name) {
    const std::string key = " " + name + "=";
    const size_t at = line.find(key);
    if (at == std::string::npos) return {};
    const size_t from = at + key.size();
    return line.substr(from, line.find(' ', from) - from);
}

// Whether the exchange's channel list has a channel of `stream`.
bool HasChannel(const std::string& channels, const std::string& stream) {
    std::istringstream in(channels);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(stream + " ", 0) == 0) return true;
    return false;
}

struct Level {
    double price = 0;
    int64_t volume = 0;
};

class OptionsOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void TearDown() override {
        SetTablesPageHooks({});
        g_ColorTable = CColorTable();
        if (m_commands) m_commands->DetachWindows();
        m_commands.reset();
        m_view.reset();
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        SetMainFrameWindow(nullptr);
        SetMyFormContext(nullptr);
        OptionsContext() = COptionsContext{};
        ClearFrameWindows();
        if (m_common) m_common->RequestStreamClose();
        m_common.reset();
        m_doc.reset();
        if (m_sess) m_sess->RequestClose();
        m_conn.reset();
        m_trade.reset();
        m_base.reset();
        m_sess = {};
        g_nFirmCount = 0;
        g_szFirmCode.Set(m_old_firm);
        g_nCurrentIsinId = 0;
        g_bFullIsin = false;
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }

    // The exchange, the instruments, the main frame over the test's
    // settings with the options dialog joined to it, and the trade document.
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
        m_base = std::make_unique<CZvMQConnection>(m_env.get(), "base");
        settings.trade = m_trade.get();
        settings.base = m_base.get();
        settings.poster = &m_poster;
        settings.instruments = m_sess.get();

        // The frame reads ini/Zezize.ini of the working folder into the
        // test's settings, which the documents read too.
        CMainFrameContext ctx;
        ctx.settings = &settings;
        ctx.firm_count = 1;
        ctx.firm_code = "FZ00";
        ctx.reinit_aggr_stream = [this] {
            if (!m_doc) return false;
            m_doc->InitAggrStream();
            return true;
        };
        ctx.update_traded_contracts = [this] {
            if (m_view)
                m_view->SetDisplayOptions(settings.OptionNeedAlignColumns != 0,
                                          settings.OptionToolTip != 0, settings.nProfitDigit);
        };
        ctx.refresh_all_windows = ctx.update_traded_contracts;
        g_pMainFrame = new CMainFrame(ctx);
        ASSERT_TRUE(g_pMainFrame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        g_pMainFrame->setGeometry(40, 40, 1000, 700);
        g_pMainFrame->show();
        SetMainFrameWindow(g_pMainFrame);
        ConnectOptionsDialog(*g_pMainFrame);

        m_doc = std::make_unique<CTradeDoc>(settings);
        ASSERT_TRUE(m_doc->OnNewDocument());
        ASSERT_TRUE(zvtest::WaitUntil(
            [&] { return m_doc->AggrStream() && m_doc->AggrStream()->IsOnline(); }));
    }

    // Runs the options dialog of command 338 and `step` on it once shown;
    // false when the dialog never came.
    bool RunOptions(const std::function<void(COptionsDialog&)>& step) {
        bool ran = false;
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* dialog = dynamic_cast<COptionsDialog*>(QApplication::activeModalWidget());
            if (ran || !dialog || !dialog->isVisible()) return;
            ran = true;
            timer.stop();
            QPointer<COptionsDialog> shown(dialog);
            step(*dialog);
            // A step that failed half-way leaves no dialog behind.
            if (shown && shown->isVisible()) shown->reject();
        });
        timer.start();
        EXPECT_TRUE(g_pMainFrame->OnFrameCommand(frame_cmd::kOptions));
        return ran;
    }

    // The probe's rows of a table: the last line of each replID.
    std::vector<std::string> ProbeRows(const std::string& stream, const std::string& scheme) {
        std::string output;
        const int rc = zvtest::RunProgram(
            {plat::ExecutableDir() + "/zvrepl_probe", "--fields", m_exchange->ConnString("probe"),
             stream, "0x100", "|FILE|" + m_exchange->DataDir() + "/client_schemes.ini|" + scheme,
             "20"},
            &output, 60000);
        EXPECT_EQ(rc, 0) << output;
        std::map<std::string, std::string> rows;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("row ", 0) == 0 && !Field(line, "replID").empty())
                rows[Field(line, "replID")] = line;
        std::vector<std::string> lines;
        for (const auto& [id, line] : rows) lines.push_back(line);
        return lines;
    }

    std::string m_old_firm;
    std::unique_ptr<CZvMQConnection> m_conn, m_trade, m_base;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    CQtUiPoster m_poster;
    std::unique_ptr<CTradeDoc> m_doc;
    std::unique_ptr<CFutCommonDoc> m_common;
    std::unique_ptr<CFutCommonView> m_view;
    CMyFormContext m_context;
    CWorkplaceApp m_workplace;
    std::unique_ptr<CAppCommands> m_commands;
};

TEST_F(OptionsOnExchange, FullCodesInTheTradedContractsAndTheSavedConfiguration) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    m_common = std::make_unique<CFutCommonDoc>(&settings, m_trade.get(), m_sess.get());
    ASSERT_TRUE(m_common->OnNewDocument());
    ASSERT_TRUE(zvtest::WaitUntil([&] { return m_common->Stream()->IsOnline(); }));
    CFutCommonView::Options options;
    options.instruments = m_sess.get();
    options.node_name = kNode;
    m_view = std::make_unique<CFutCommonView>(m_common.get(), options);
    m_view->SetSettingsKey("FutCommonViewKey#0");
    m_view->resize(800, 300);
    m_view->OnInitialUpdate();

    // The session's codes as the probe prints them.
    std::map<int32_t, std::pair<std::string, std::string>> codes;  // short, full
    for (const std::string& line : ProbeRows("VALMO_FUTINFO_REPL", "FutSessContents"))
        // The multi-leg dictionary's rows carry an isin_id too, but no codes.
        if (Field(line, "sess_id") == std::to_string(kSessionId) &&
            !Field(line, "short_isin").empty())
            codes[std::stoi(Field(line, "isin_id"))] = {Field(line, "short_isin"),
                                                        Field(line, "isin")};
    ASSERT_FALSE(codes.empty());
    const auto first_column = [&](bool full) {
        std::vector<std::string> shown, expected;
        const std::vector<int32_t>& rows = m_view->Rows();
        for (size_t row = 0; row < rows.size(); ++row) {
            shown.push_back(m_view->CellText(static_cast<int>(row), 0));
            const auto it = codes.find(rows[row]);
            expected.push_back(it == codes.end() ? "?"
                               : full            ? it->second.second
                                                 : it->second.first);
        }
        return std::pair{shown, expected};
    };
    ASSERT_FALSE(m_view->Rows().empty());
    std::pair<std::vector<std::string>, std::vector<std::string>> column;
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        column = first_column(false);
        return column.first == column.second;
    })) << ::testing::PrintToString(column);
    // The two codes differ, or the test would show nothing.
    const auto short_codes = column.first;
    ASSERT_NE(first_column(true).second, short_codes);

    EXPECT_TRUE(RunOptions([](COptionsDialog& dialog) {
        COptionsPage* view = dialog.Page(options_page::kView);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetBool(COptionsViewPage::kFullIsin), 0);
        view->SetBool(COptionsViewPage::kFullIsin, 1);
        dialog.OkButton()->click();
    }));
    EXPECT_EQ(settings.OptionFullIsin, 1);
    column = first_column(true);
    EXPECT_EQ(column.first, column.second);

    // Command 397 writes the configuration.
    EXPECT_TRUE(g_pMainFrame->OnFrameCommand(frame_cmd::kSaveConfig));
    std::string output;
    EXPECT_EQ(zvtest::RunProgram({"/usr/bin/crudini", "--get", folder.Path("ini/Zezize.ini"),
                                  "Zezize", "OptionFullIsin"},
                                 &output, 60000),
              0)
        << output;
    EXPECT_EQ(output, "1\n");
}

// The Tables page of command 338 on the traded contracts window: the
// ordinary rows' background set to yellow and applied repaints an
// instrument's cells, and the whole colour table is written to the settings
// file without losing the keys already there.
TEST_F(OptionsOnExchange, AnOrdinaryRowColourReachesTheWindowAndTheSettingsFile) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    m_common = std::make_unique<CFutCommonDoc>(&settings, m_trade.get(), m_sess.get());
    ASSERT_TRUE(m_common->OnNewDocument());
    ASSERT_TRUE(zvtest::WaitUntil([&] { return m_common->Stream()->IsOnline(); }));
    CFutCommonView::Options options;
    options.instruments = m_sess.get();
    options.node_name = kNode;
    m_view = std::make_unique<CFutCommonView>(m_common.get(), options);
    m_view->SetSettingsKey("FutCommonViewKey#0");
    m_view->resize(800, 300);
    m_view->OnInitialUpdate();
    m_view->show();
    ASSERT_FALSE(m_view->Rows().empty());
    CTablesPageHooks hooks;
    int refreshed = 0;
    hooks.refresh = [this, &refreshed](TablesRefresh which) {
        if (which != TablesRefresh::FutCommon || !m_view) return;
        ++refreshed;
        m_view->ApplyProperties();
        m_view->update();
    };
    SetTablesPageHooks(hooks);
    // A key of the user's that the colour table's write keeps.
    const std::string ini = folder.Path("ini/Zezize.ini");
    std::ofstream(ini, std::ios::app) << "UserKeptKey=17\n";

    // The share of a code cell (no change marks there) painted in `rgb`,
    // in an even row (no zebra) that is neither selected nor current; `seen`
    // gets the colour in its middle.
    QorControls::CListViewCtrl* list = m_view->List();
    ASSERT_NE(list, nullptr);
    QRgb seen = 0;
    const auto share = [&](QRgb rgb) {
        QCoreApplication::processEvents();
        int row = 0;
        const QModelIndex current = list->currentIndex();
        while (row < list->model()->rowCount() && ((current.isValid() && current.row() == row) ||
                                                   list->selectionModel()->isRowSelected(row, {})))
            row += 2;
        const QRect cell = list->visualRect(list->model()->index(row, 0));
        if (cell.width() < 4 || cell.height() < 4) return 0.0;
        const QImage image = list->viewport()->grab().toImage();
        seen = image.pixel(cell.center()) & 0xFFFFFF;
        int hits = 0, all = 0;
        for (int y = cell.top() + 1; y < cell.bottom(); ++y)
            for (int x = cell.left() + 1; x < cell.right(); ++x, ++all)
                hits += (image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF);
        return all ? static_cast<double>(hits) / all : 0.0;
    };
    EXPECT_LT(share(qRgb(255, 255, 0)), 0.5);

    constexpr int32_t kUsualFon = COptionsTablesPage::kFirstEntryItem + 3 * 9 + 2;
    EXPECT_TRUE(RunOptions([](COptionsDialog& dialog) {
        auto* page = dynamic_cast<COptionsTablesPage*>(dialog.Page(options_page::kTables));
        ASSERT_NE(page, nullptr);
        page->SetColor(kUsualFon, 0x00FFFF);
        page->OnItemChanged(kUsualFon);
        dialog.ApplyButton()->click();
        dialog.CancelButton()->click();
    }));
    EXPECT_EQ(g_ColorTable[ColorId::StrUsual].fon, 0x00FFFFu);
    EXPECT_EQ(refreshed, 1);
    double yellow = 0;
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        yellow = share(qRgb(255, 255, 0));
        return yellow > 0.5;
    })) << yellow
        << " of the cell, its middle " << std::hex << seen;

    const auto get = [&](const char* key) {
        std::string output;
        EXPECT_EQ(
            zvtest::RunProgram({"/usr/bin/crudini", "--get", ini, "Zezize", key}, &output, 60000),
            0)
            << key << ": " << output;
        return output;
    };
    EXPECT_EQ(get("ColorStrUsualFon"), "65535\n");
    EXPECT_EQ(get("ColorSellUpFon"), std::to_string(g_ColorTable[ColorId::SellUp].fon) + "\n");
    EXPECT_EQ(get("UserDefinedColor15"), std::to_string(g_ColorTable.custom_colors[15]) + "\n");
    EXPECT_EQ(get("UserKeptKey"), "17\n");

    // A best sell the exchange's bots raise: its cell shows ColorSellUpFon
    // while "Предложение на продажу '+'" is enabled, the ordinary colour once
    // it is switched off and applied. The mark fades within 10 s, so a
    // change is caught in the second it was made (before and after the
    // grab); steps are made until one is.
    CZvFutCommonDataStream* stream = m_common->Stream();
    const auto fresh_rise = [&]() -> std::pair<int, int32_t> {
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        const QModelIndex current = list->currentIndex();
        ext::scoped_lock lock(stream->GetLock());
        const auto& ids = stream->GetIdMap();
        for (size_t row = 0; row < m_view->Rows().size(); ++row) {
            const auto it = ids.find(m_view->Rows()[row]);
            const int r = static_cast<int>(row);
            if (it == ids.end() || (current.isValid() && current.row() == r) ||
                list->selectionModel()->isRowSelected(r, {}))
                continue;
            if ((it->second->trendFlags & ext::kBestSellRose) &&
                futcommon::ChangeAge(it->second->mod_time, now, g_nServerTimeOffset) <= 0)
                return {r, it->second->isin_id};
        }
        return {-1, 0};
    };
    // The colour of a freshly raised ask cell as painted, of the code cell
    // of its row (never marked: the row's ordinary colour), the instrument.
    const auto rgb = [](const QColor& c) {
        return static_cast<uint32_t>(c.red() | (c.green() << 8) | (c.blue() << 16));
    };
    const auto rise_painted = [&](uint32_t& color, uint32_t& ordinary, int32_t& isin_id) {
        const zvtest::Deadline deadline(120000);
        while (!deadline.Passed()) {
            EXPECT_EQ(Ctl({"step", "20"}), 0);
            std::pair<int, int32_t> rise{-1, 0};
            if (!zvtest::WaitUntil([&] { return (rise = fresh_rise()).first >= 0; }, 10000))
                continue;
            m_view->OnUpdate();
            QCoreApplication::processEvents();
            const QRect ask = list->visualRect(list->model()->index(rise.first, 2));
            const QRect code = list->visualRect(list->model()->index(rise.first, 0));
            const QImage image = list->viewport()->grab().toImage();
            if (fresh_rise() != rise) continue;  // a second passed, or another row
            color = rgb(image.pixelColor(ask.left() + 2, ask.center().y()));
            ordinary = rgb(image.pixelColor(code.right() - 2, code.center().y()));
            isin_id = rise.second;
            return true;
        }
        return false;
    };
    uint32_t color = 0, ordinary = 0;
    int32_t isin_id = 0;
    ASSERT_TRUE(rise_painted(color, ordinary, isin_id));
    EXPECT_EQ(color, g_ColorTable[ColorId::SellUp].fon);
    EXPECT_NE(ordinary, color);
    // The exchange's own row of the instrument has the best sell shown.
    double shown = 0;
    {
        ext::scoped_lock lock(stream->GetLock());
        for (const auto& [id, record] : stream->GetIdMap())
            if (record->isin_id == isin_id) shown = record->best_sell;
    }
    bool probed = false;
    for (const std::string& line : ProbeRows("VALMO_FUTCOMMON_REPL", "FutCommon"))
        if (Field(line, "isin_id") == std::to_string(isin_id)) {
            probed = true;
            EXPECT_DOUBLE_EQ(std::stod(Field(line, "best_sell")), shown) << line;
        }
    EXPECT_TRUE(probed) << isin_id;

    constexpr int32_t kSellUpOn = COptionsTablesPage::kFirstEntryItem;
    EXPECT_TRUE(RunOptions([](COptionsDialog& dialog) {
        auto* page = dynamic_cast<COptionsTablesPage*>(dialog.Page(options_page::kTables));
        ASSERT_NE(page, nullptr);
        page->SetBool(kSellUpOn, 0);
        page->OnItemChanged(kSellUpOn);
        dialog.ApplyButton()->click();
        dialog.CancelButton()->click();
    }));
    EXPECT_EQ(g_ColorTable[ColorId::SellUp].on, 0);
    ASSERT_TRUE(rise_painted(color, ordinary, isin_id));
    EXPECT_EQ(color, ordinary);
}

TEST_F(OptionsOnExchange, AnOrderLimitOfFiveRenewsTheBookStreamAndTheContractWindow) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(settings.isin_limit_orders_number, 50);
    // The IDX near future of the session.
    ext::ref_ptr<FutSessContentsRecord> instrument;
    for (const auto& listed : apptest::ListedInstruments(m_exchange->Output(), "7001"))
        if (listed.contract == "IDX" && (listed.signs & 0x10) && (listed.signs & 0x40)) {
            instrument = m_sess->GetInstrument(listed.id);
            break;
        }
    ASSERT_TRUE(instrument && instrument->isin_id != 0) << m_exchange->Output();

    m_context.settings = &settings;
    m_context.instruments = m_sess;
    m_context.firm = [] { return std::string("FZ00"); };
    SetMyFormContext(&m_context);
    m_workplace.InitInstance();
    CAppContext context;
    context.settings = &settings;
    context.instruments = m_sess.get();
    context.trade_doc = m_doc.get();
    context.workplace = &m_workplace;
    m_commands = std::make_unique<CAppCommands>(context);
    m_commands->OpenInstrumentWindowByCode(instrument->short_isin);
    const std::string key = "MyFormViewKey#" + instrument->short_isin + "#0";
    QPointer<CMyFormView> view = qobject_cast<CMyFormView*>(g_pMainFrame->FindView(key));
    ASSERT_TRUE(view) << key;
    ASSERT_EQ(view->Mode(), 0);  // bids and offers in two lists
    QPointer<QWidget> old_list = view->QuoteList();
    ASSERT_TRUE(old_list);

    // The channels of the book stream as the document holds it.
    std::string channels;
    const auto wait_channel = [&](const std::string& open, const std::string& closed) {
        return zvtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            channels = Channels();
            return HasChannel(channels, open) && !HasChannel(channels, closed);
        });
    };
    EXPECT_TRUE(wait_channel("VALMO_FUTAGGR50_REPL", "VALMO_FUTAGGR5_REPL")) << channels;

    using Page = CInstrumentWindowPage;
    EXPECT_TRUE(RunOptions([](COptionsDialog& dialog) {
        COptionsPage* page = dialog.Page(options_page::kInstrumentWindow);
        ASSERT_NE(page, nullptr);
        page->SetBool(Page::kLimitOrders, 1);
        page->SetNumber(Page::kOrdersNumber, 5);
        dialog.ApplyButton()->click();
        dialog.CancelButton()->click();
    }));
    EXPECT_EQ(settings.isin_limit_orders_number, 5);
    EXPECT_TRUE(wait_channel("VALMO_FUTAGGR5_REPL", "VALMO_FUTAGGR50_REPL")) << channels;
    // Built again: the lists are new ones.
    ASSERT_TRUE(view);
    EXPECT_FALSE(old_list);
    ASSERT_TRUE(
        zvtest::WaitUntil([&] { return m_doc->AggrStream() && m_doc->AggrStream()->IsOnline(); }));

    // The five best levels a side of the exchange's book.
    std::vector<Level> bids, offers;
    for (const std::string& line : ProbeRows("VALMO_FUTAGGR50_REPL", "Aggr")) {
        if (Field(line, "isin_id") != std::to_string(instrument->isin_id)) continue;
        const int64_t volume = std::stoll(Field(line, "volume"));
        if (volume == 0 || Field(line, "replAct") != "0") continue;
        (Field(line, "dir") == "1" ? bids : offers)
            .push_back({std::stod(Field(line, "price")), volume});
    }
    ASSERT_FALSE(bids.empty() && offers.empty()) << "the day's book is empty";
    // Best first: the highest bids, the lowest offers.
    std::sort(bids.begin(), bids.end(), [](auto& a, auto& b) { return a.price > b.price; });
    std::sort(offers.begin(), offers.end(), [](auto& a, auto& b) { return a.price < b.price; });
    const auto lines = [&](std::vector<Level> levels) {
        if (levels.size() > 5) levels.resize(5);
        std::vector<std::string> out;
        for (const Level& l : levels)
            out.push_back(FormatFixed(l.price, instrument->roundto) + " " +
                          std::to_string(l.volume));
        return out;
    };
    const auto shown = [&](bool quotes, int price_col, int volume_col) {
        view->OnUpdateView();
        QorControls::CListViewCtrl* list = quotes ? view->QuoteList() : view->ClaimList();
        std::vector<std::string> out;
        for (int row = 0; row < list->GetItemCount(); ++row)
            out.push_back(
                quotes ? view->QuoteText(row, price_col) + " " + view->QuoteText(row, volume_col)
                       : view->ClaimText(row, price_col) + " " + view->ClaimText(row, volume_col));
        return out;
    };
    std::vector<std::string> shown_bids, shown_offers;
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        shown_bids = shown(true, 0, 1);
        shown_offers = shown(false, 3, 2);
        return shown_bids == lines(bids) && shown_offers == lines(offers);
    })) << ::testing::PrintToString(shown_bids)
        << ::testing::PrintToString(shown_offers) << " vs " << ::testing::PrintToString(lines(bids))
        << ::testing::PrintToString(lines(offers));
    EXPECT_LE(shown_bids.size(), 5u);
    EXPECT_LE(shown_offers.size(), 5u);

    // Unlimited again: the full book's stream.
    EXPECT_TRUE(RunOptions([](COptionsDialog& dialog) {
        COptionsPage* page = dialog.Page(options_page::kInstrumentWindow);
        ASSERT_NE(page, nullptr);
        page->SetBool(Page::kLimitOrders, 0);
        dialog.ApplyButton()->click();
        dialog.CancelButton()->click();
    }));
    EXPECT_LT(settings.isin_limit_orders_number, 0);
    EXPECT_TRUE(wait_channel("VALMO_FUTAGGR50_REPL", "VALMO_FUTAGGR5_REPL")) << channels;
}

}  // namespace
