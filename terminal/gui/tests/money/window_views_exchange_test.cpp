// The money and index panes on the stand-in exchange (TerminalOnExchange,
// virtual clock at ten times speed): the money pane shows the firm's row of
// VALMO_PART_REPL as zvrepl_probe reads it, a client's login its own row,
// and a money change of the client sent by zvtx_probe within two periods;
// the index pane shows the exchange's indices and follows their updates
// (compared with the exchange's rows while its market is paused).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/res_string.h"
#include "controls/list_view_ctrl.h"
#include "ext/mq_connection.h"
#include "gui/index_view.h"
#include "gui/money_view.h"
#include "gui/qt_ui_poster.h"
#include "plat/process.h"
#include "row_lines.h"
#include "terminal_on_exchange.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

class WindowViewsOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void SetUp() override {
        TerminalOnExchange::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        g_szFirmCode.Set("FZ00");
        settings.OptionMoneyCopeck = 1;
        settings.re_ask_period = 250;
    }
    void TearDown() override {
        m_money_view.reset();
        m_index_view.reset();
        m_money.reset();
        m_index.reset();
        m_base.reset();
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }
    void Start(const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"--clock", "virtual", "--speed", "10"};
        args.insert(args.end(), more.begin(), more.end());
        StartTerminalExchange(args);
        if (HasFatalFailure()) return;
        m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
    }
    void OpenMoney(bool client_user, const std::string& user_code) {
        CMoneyDocSettings s;
        s.connection = m_base.get();
        s.poster = &m_poster;
        s.re_ask_period = settings.re_ask_period;
        m_money = std::make_unique<CMoneyDoc>(s);
        ASSERT_TRUE(m_money->OnNewDocument());
        m_money_ctx.document = m_money.get();
        m_money_ctx.poster = &m_poster;
        m_money_ctx.settings = &settings;
        m_money_ctx.client_user = client_user;
        m_money_ctx.user_code = user_code;
        m_money_view = std::make_unique<CMoney>(m_money_ctx);
        m_money_view->OnInitialUpdate();
    }
    // The part rows as a reader opening the stream now gets them.
    std::vector<exchsimtest::RowLine> Rows(const std::string& service, const std::string& scheme) {
        std::string output;
        const int rc = zvtest::RunProgram(
            {plat::ExecutableDir() + "/zvrepl_probe", "--fields", m_exchange->ConnString("probe"),
             service, "0x101", "|FILE|" + m_exchange->DataDir() + "/client_schemes.ini|" + scheme,
             "20"},
            &output, 60000);
        EXPECT_EQ(rc, 0) << output;
        return exchsimtest::ParseRows(output);
    }
    exchsimtest::RowLine PartRow(const std::string& code) {
        for (const auto& r : Rows("VALMO_PART_REPL", "PART"))
            if (r.fields.count("client_code") && r.fields.at("client_code") == code) return r;
        ADD_FAILURE() << "no part row of " << code;
        return {};
    }
    static std::string Money(const exchsimtest::RowLine& r, const char* field) {
        std::string text = r.fields.count(field) ? r.fields.at(field) : std::string();
        return FormatMoneyText(text, 1);
    }
    // Waits, handling the GUI thread's events, until the pane's cell reads
    // `text`.
    bool WaitCell(int row, int column, const std::string& text) {
        return zvtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            return m_money_view->CellText(row, column) == text;
        });
    }

    CQtUiPoster m_poster;
    std::unique_ptr<CZvMQConnection> m_base;
    std::unique_ptr<CMoneyDoc> m_money;
    std::unique_ptr<CIndexVqnDoc> m_index;
    CMoneyViewContext m_money_ctx;
    CIndexVqnViewContext m_index_ctx;
    std::unique_ptr<CMoney> m_money_view;
    std::unique_ptr<CIndexVqnView> m_index_view;
};

TEST_F(WindowViewsOnExchange, TheMoneyPaneShowsTheFirmsRow) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    OpenMoney(false, "FZ00");
    const exchsimtest::RowLine firm = PartRow("FZ00");
    ASSERT_FALSE(firm.fields.empty());
    EXPECT_TRUE(WaitCell(0, 0, Money(firm, "money_amount")));
    EXPECT_EQ(m_money_view->CellText(0, 3), Money(firm, "vm_reserve"));
    EXPECT_EQ(m_money_view->CellText(0, 4), Money(firm, "money_free"));
    EXPECT_EQ(m_money_view->CellText(0, 5), Money(firm, "money_pledge_amount"));
    EXPECT_EQ(m_money_view->CellText(1, 0), Money(firm, "pledge_amount"));
    EXPECT_EQ(m_money_view->CellText(1, 4), Money(firm, "pledge_free"));
}

// A client's own row, and a money change of that client within two
// periods (the exchange refuses the change from a client's login, so the
// firm's login sends it).
TEST_F(WindowViewsOnExchange, AClientSeesItsOwnRowAndItsChange) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    OpenMoney(true, "FZ00001");
    const exchsimtest::RowLine client = PartRow("FZ00001");
    ASSERT_FALSE(client.fields.empty());
    ASSERT_TRUE(WaitCell(0, 0, Money(client, "money_amount")));
    std::string out;
    ASSERT_EQ(zvtest::RunProgram({plat::ExecutableDir() + "/zvtx_probe",
                                  m_exchange->ConnString("probe"), "63",
                                  "c4i4c3c17c17c17c17i4i4c17i4i4i4", "FZ00", "12", "001",
                                  "7654321.25", "", "", "", "-1", "-1", "", "-1", "0", "-1",
                                  "--reply", "i4c255"},
                                 &out),
              0)
        << out;
    EXPECT_NE(out.find("field 1 0"), std::string::npos) << out;
    // Two periods from the moment the row arrives (the row's way through
    // the router is the wait's own).
    EXPECT_TRUE(WaitCell(0, 0, "7 654 321.25"));
}

TEST_F(WindowViewsOnExchange, AClientsLoginShowsItsRow) {
    Start({"--client-login", "FZ00001"});
    ASSERT_FALSE(HasFatalFailure());
    OpenMoney(true, "FZ00001");
    const exchsimtest::RowLine client = PartRow("FZ00001");
    ASSERT_FALSE(client.fields.empty());
    EXPECT_TRUE(WaitCell(0, 0, Money(client, "money_amount")));
    EXPECT_EQ(m_money_view->CellText(0, 4), Money(client, "money_free"));
}

TEST_F(WindowViewsOnExchange, TheIndexPaneFollowsTheExchangesIndices) {
    Start();
    ASSERT_FALSE(HasFatalFailure());
    CIndexVqnDocSettings s;
    s.connection = m_base.get();
    s.poster = &m_poster;
    s.re_ask_period = settings.re_ask_period;
    m_index = std::make_unique<CIndexVqnDoc>(s);
    ASSERT_TRUE(m_index->OnNewDocument());
    m_index_ctx.document = m_index.get();
    m_index_ctx.poster = &m_poster;
    m_index_ctx.settings = &settings;
    m_index_view = std::make_unique<CIndexVqnView>(m_index_ctx);
    m_index_view->OnInitialUpdate();
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return m_index_view->List()->GetItemCount() == 2;
    }));
    EXPECT_EQ(m_index_view->CellText(0, 0), "ZVX");
    EXPECT_EQ(m_index_view->CellText(1, 0), "ZVX-VOL");
    // The cells and the arrow of the rows as the exchange has them now.
    const auto expect_rows = [&] {
        const auto rows = Rows("VQN_INDEX_REPL", "VQNIndex");
        int matched = 0;
        for (int i = 0; i < 2; ++i) {
            const std::string name = m_index_view->CellText(i, 0);
            for (const auto& r : rows) {
                if (r.fields.at("name") != name) continue;
                const double value = std::stod(r.fields.at("value"));
                const double prev = std::stod(r.fields.at("prev_close_value"));
                char text[64];
                std::snprintf(text, sizeof text, "%.2f", value);
                if (m_index_view->CellText(i, 1) != text) return false;
                const int arrow = value - prev > 0.000001 ? 1 : value - prev < -0.000001 ? 2 : 0;
                if (m_index_view->List()->GetItemImage(i) != arrow) return false;
                ++matched;
            }
        }
        return matched == 2;
    };
    // The exchange moves its indices every ten virtual seconds; the pane
    // follows. Then, with the market paused, it holds what the exchange has.
    const std::string first = m_index_view->CellText(0, 1);
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return m_index_view->CellText(0, 1) != first;
    }));
    ASSERT_EQ(Ctl({"pause"}), 0);
    EXPECT_TRUE(zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return expect_rows();
    }));
    ASSERT_EQ(Ctl({"resume"}), 0);
}

}  // namespace
