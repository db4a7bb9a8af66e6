// The options terminal's settings dialog end to end on the stand-in exchange
// (TerminalOnExchange in its options form): opened by the options frame's
// command 1715 over the real frame and the trade document, the Contract
// window page's order limit "Да" with 5 and Apply makes the document open
// its book stream again as VALMO_OPTAGGR5_REPL (the exchange's channels
// list it with a filter, and no VALMO_OPTAGGR50_REPL);
// "Нет" and Apply reopen VALMO_OPTAGGR50_REPL.
// The Tables page's central strike background changed and applied, then
// command 377 saves the configuration: crudini reads the colour back from
// ini/Vireza.ini and xmllint the option board's grid style 3 from
// ini/Vireza.ap.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <cctype>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "base/app_globals.h"
#include "base/color_table.h"
#include "base/res_string.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade/trade_doc.h"
#include "controls/core/property_item.h"
#include "controls/qor_property_list_ctrl.h"
#include "ext/mq_connection.h"
#include "gui/qt_ui_poster.h"
#include "gui/trade_app.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"
#include "mainframe/menu_shape.h"
#include "settings/options_connect.h"
#include "settings/options_dialog.h"
#include "settings/options_page.h"
#include "settings/tables_page.h"
#include "terminal_on_exchange.h"
#include "vireza/opt_tables_page.h"
#include "vireza/vireza_names.h"
#include "vireza_frame.h"
#include "zezize_ru.h"
#include "zvtest/child_process.h"
#include "zvtest/deadline.h"

namespace {

// The exchange's channel line of `stream`, or empty.
std::string ChannelLine(const std::string& channels, const std::string& stream) {
    std::istringstream in(channels);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(stream + " ", 0) == 0) return line;
    return {};
}

class OptOptionsOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void SetUp() override {
        TerminalOnExchange::SetUp();
        terminal_names = &kVirezaNames;
    }
    void TearDown() override {
        m_variant.reset();
        delete g_pMainFrame;
        g_pMainFrame = nullptr;
        OptionsContext() = COptionsContext{};
        RegisterOptionsPage(options_page::kTables, {});
        VariantTablesPage() = {};
        g_ColorTable = CColorTable();
        ClearFrameWindows();
        m_doc.reset();
        if (m_sess) m_sess->RequestClose();
        m_conn.reset();
        m_trade.reset();
        m_base.reset();
        m_sess = {};
        g_nFirmCount = 0;
        g_szFirmCode.Set(m_old_firm);
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }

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

        // The options frame reads ini/Vireza.ini of the working folder.
        CMainFrameContext ctx;
        ctx.names = kOptionFrameNames;
        ctx.settings = &settings;
        ctx.firm_count = 1;
        ctx.firm_code = "FZ00";
        ctx.reinit_aggr_stream = [this] {
            if (!m_doc) return false;
            m_doc->InitAggrStream();
            return true;
        };
        g_pMainFrame = new CMainFrame(ctx);
        ASSERT_TRUE(g_pMainFrame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        COptAppContext app;
        app.settings = &settings;
        m_variant = std::make_unique<CVirezaFrame>(*g_pMainFrame, app);
        ConnectOptionsDialog(*g_pMainFrame);
        // The Tables page is the options terminal's, as the running terminal
        // makes its frame.
        VariantTablesPage() = [](const COptionsContext& context) {
            return MakeOptTablesPage(context);
        };

        m_doc = std::make_unique<CTradeDoc>(settings);
        ASSERT_TRUE(m_doc->OnNewDocument());
        ASSERT_TRUE(zvtest::WaitUntil(
            [&] { return m_doc->AggrStream() && m_doc->AggrStream()->IsOnline(); }));
    }

    // Runs the dialog of command 1715 and `step` on it once shown.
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
            if (shown && shown->isVisible()) shown->reject();
        });
        timer.start();
        EXPECT_TRUE(g_pMainFrame->OnFrameCommand(1715));
        return ran;
    }

    std::string m_old_firm;
    std::unique_ptr<CZvMQConnection> m_conn, m_trade, m_base;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    CQtUiPoster m_poster;
    std::unique_ptr<CTradeDoc> m_doc;
    std::unique_ptr<CVirezaFrame> m_variant;
};

TEST_F(OptOptionsOnExchange, AnOrderLimitOfFiveRenewsTheOptionsBookStream) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(settings.isin_limit_orders_number, 50);
    std::string channels;
    const auto wait_channel = [&](const std::string& open, const std::string& closed) {
        return zvtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            channels = Channels();
            return !ChannelLine(channels, open).empty() && ChannelLine(channels, closed).empty();
        });
    };
    EXPECT_TRUE(wait_channel("VALMO_OPTAGGR50_REPL", "VALMO_OPTAGGR5_REPL")) << channels;

    // The options form's items 20 and 21 (the futures form's 19 and 20).
    EXPECT_TRUE(RunOptions([](COptionsDialog& dialog) {
        COptionsPage* page = dialog.Page(options_page::kInstrumentWindow);
        ASSERT_NE(page, nullptr);
        page->SetBool(20, 1);
        page->SetNumber(21, 5);
        dialog.ApplyButton()->click();
        dialog.CancelButton()->click();
    }));
    EXPECT_EQ(settings.isin_limit_orders_number, 5);
    EXPECT_TRUE(wait_channel("VALMO_OPTAGGR5_REPL", "VALMO_OPTAGGR50_REPL")) << channels;
    // Opened with a filter (the exchange lists its size, "-" for none).
    const std::string line = ChannelLine(channels, "VALMO_OPTAGGR5_REPL");
    EXPECT_NE(line.find(" filter "), std::string::npos) << line;
    EXPECT_EQ(line.find(" filter -"), std::string::npos) << line;

    EXPECT_TRUE(RunOptions([](COptionsDialog& dialog) {
        COptionsPage* page = dialog.Page(options_page::kInstrumentWindow);
        ASSERT_NE(page, nullptr);
        page->SetBool(20, 0);
        dialog.ApplyButton()->click();
        dialog.CancelButton()->click();
    }));
    EXPECT_LT(settings.isin_limit_orders_number, 0);
    EXPECT_TRUE(wait_channel("VALMO_OPTAGGR50_REPL", "VALMO_OPTAGGR5_REPL")) << channels;
}

// The board's set is the container's own (grid style 3) until something
// changes it; command 377 writes it with the colour the page applied.
TEST_F(OptOptionsOnExchange, CentralStrikeColourAndBoardGridAreSavedByCommand377) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    constexpr uint32_t kChosen = 0x3366CC;
    ASSERT_NE(g_ColorTable.entries[9].fon, kChosen);
    EXPECT_TRUE(RunOptions([](COptionsDialog& dialog) {
        auto* page = dynamic_cast<COptionsTablesPage*>(dialog.Page(options_page::kTables));
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->List()->Items().Find(440)->name, "Центральный страйк");
        page->SetBool(COptionsTablesPage::kMarkByColor, 1);
        page->OnItemChanged(COptionsTablesPage::kMarkByColor);
        page->SetColor(442, kChosen);
        page->OnItemChanged(442);
        dialog.ApplyButton()->click();
        dialog.CancelButton()->click();
    }));
    EXPECT_EQ(g_ColorTable.entries[9].fon, kChosen);

    // The menu's item, then the command as the item runs it.
    auto* bar = qobject_cast<QMenuBar*>(g_pMainFrame->menuWidget());
    ASSERT_NE(bar, nullptr);
    QAction* save = FindMenuCommand(bar, 377);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->text().toStdString(), "Сохранить &текущую конфигурацию");
    save->trigger();
    std::string out;
    EXPECT_EQ(zvtest::RunProgram({"/usr/bin/crudini", "--get", "ini/Vireza.ini", "Vireza",
                                  "ColorCentralStrikeFon"},
                                 &out),
              0)
        << out;
    EXPECT_EQ(out, std::to_string(kChosen) + "\n");
    out.clear();
    EXPECT_EQ(zvtest::RunProgram({"/usr/bin/xmllint", "--xpath",
                                  "string(//Additional/COptPaneView/@gridStyle)", "ini/Vireza.ap"},
                                 &out),
              0)
        << out;
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
    EXPECT_EQ(out, "3");
}

}  // namespace
