// The options money window on the stand-in exchange (TerminalOnExchange in
// its options form): a dealer's document reads the part stream through the
// firm-only filter, so its pane shows the FZ00 row of VALMO_PART_REPL as
// zvrepl_probe reads it (triads, the premium in column 3) and the document
// holds no client rows; a single client's login reads the whole stream and
// sees its own row.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/res_string.h"
#include "ext/mq_connection.h"
#include "gui/qt_ui_poster.h"
#include "plat/process.h"
#include "row_lines.h"
#include "terminal_on_exchange.h"
#include "vireza/opt_windows.h"
#include "vireza/vireza_names.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

// The tests compare two readings of one table: the pane, fed by the document over its own
// connection, and the row that PartRow gets by running the probe program. Expected texts therefore
// come from the running exchange and not from constants. Open must come first, because it starts
// the exchange that PartRow asks for its connection string, and the pane's first cell is polled,
// because its rows arrive some time after Open.
class OptMoneyOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    void SetUp() override {
        TerminalOnExchange::SetUp();
        terminal_names = &kVirezaNames;
        SetResourceModule(&ZezizeRussianTable);
        g_szFirmCode.Set("FZ00");
        // Has to agree with the 1 that Money passes to FormatMoneyText, or the pane and the
        // expected text would differ in their decimals.
        settings.OptionMoneyCopeck = 1;
        settings.re_ask_period = 250;
    }
    void TearDown() override {
        // Reverse order of making: the view's context points at the document and the document's
        // settings point at the connection, both as raw pointers. The exchange side is torn down
        // after all three.
        m_view.reset();
        m_money.reset();
        m_base.reset();
        SetResourceModule(nullptr);
        TerminalOnExchange::TearDown();
    }
    // A fatal assertion here leaves only this function, so each test checks HasFatalFailure right
    // after the call.
    void Open(bool client_user, const std::string& user_code) {
        StartTerminalExchange();
        ASSERT_FALSE(HasFatalFailure());
        m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
        CMoneyDocSettings s;
        s.connection = m_base.get();
        s.poster = &m_poster;
        s.re_ask_period = settings.re_ask_period;
        m_money = vireza::MakeOptMoneyDoc(s, client_user);
        ASSERT_TRUE(m_money->OnNewDocument());
        m_ctx.document = m_money.get();
        m_ctx.poster = &m_poster;
        m_ctx.settings = &settings;
        m_ctx.client_user = client_user;
        m_ctx.user_code = user_code;
        m_ctx.form = &vireza::OptMoneyViewForm();
        m_view = std::make_unique<CMoney>(m_ctx);
        m_view->OnInitialUpdate();
    }
    // Returns the first row with this client code. If there is none it records a failure and
    // returns a row without fields, which the tests then assert against.
    exchsimtest::RowLine PartRow(const std::string& code) {
        std::string output;
        const int rc = zvtest::RunProgram(
            {plat::ExecutableDir() + "/zvrepl_probe", "--fields", m_exchange->ConnString("probe"),
             "VALMO_PART_REPL", "0x101",
             "|FILE|" + m_exchange->DataDir() + "/client_schemes.ini|PART", "20"},
            &output, 60000);
        // EXPECT and not ASSERT, because gtest's fatal assertions cannot be used in a function
        // that returns a value.
        EXPECT_EQ(rc, 0) << output;
        for (const auto& r : exchsimtest::ParseRows(output))
            if (r.fields.count("client_code") && r.fields.at("client_code") == code) return r;
        ADD_FAILURE() << "no part row of " << code;
        return {};
    }
    static std::string Money(const exchsimtest::RowLine& r, const char* field) {
        std::string text = r.fields.count(field) ? r.fields.at(field) : std::string();
        return FormatMoneyText(text, 1);
    }
    bool WaitCell(int row, int column, const std::string& text) {
        return zvtest::WaitUntil([&] {
            // No event loop runs in the test, so events queued for this thread are handled only
            // here, before each look at the cell.
            QCoreApplication::processEvents();
            return m_view->CellText(row, column) == text;
        });
    }

    // Declared first and so destroyed last: the document and the view hold its address.
    CQtUiPoster m_poster;
    std::unique_ptr<CZvMQConnection> m_base;
    std::unique_ptr<CMoneyDoc> m_money;
    CMoneyViewContext m_ctx;
    std::unique_ptr<CMoney> m_view;
};

TEST_F(OptMoneyOnExchange, ADealerSeesOnlyTheFirmsRow) {
    Open(false, "FZ00");
    ASSERT_FALSE(HasFatalFailure());
    const exchsimtest::RowLine firm = PartRow("FZ00");
    ASSERT_FALSE(firm.fields.empty());
    // Only this cell is waited for. The checks below read once, relying on the row's other cells
    // being filled by then.
    ASSERT_TRUE(WaitCell(0, 0, Money(firm, "money_amount")));
    EXPECT_EQ(m_view->CellText(0, 3), Money(firm, "premium"));
    EXPECT_EQ(m_view->CellText(0, 4), Money(firm, "money_free"));
    EXPECT_EQ(m_view->CellText(1, 0), Money(firm, "pledge_amount"));
    EXPECT_EQ(m_view->CellText(1, 3), "");
    // The filter kept the clients' rows away.
    std::lock_guard<std::mutex> lock(m_money->Lock());
    // Rows are summed over the codes, so a code with an empty list counts as nothing.
    size_t clients = 0;
    for (const auto& [code, rows] : m_money->ClientRows()) clients += rows.size();
    EXPECT_EQ(clients, 0u);
    // Without this, a document that had received nothing would also pass the zero count above.
    EXPECT_FALSE(m_money->FirmRecords().empty());
}

TEST_F(OptMoneyOnExchange, ASingleClientSeesItsOwnRow) {
    Open(true, "FZ00001");
    ASSERT_FALSE(HasFatalFailure());
    const exchsimtest::RowLine client = PartRow("FZ00001");
    ASSERT_FALSE(client.fields.empty());
    EXPECT_TRUE(WaitCell(0, 0, Money(client, "money_amount")));
    EXPECT_EQ(m_view->CellText(0, 3), Money(client, "premium"));
}

}  // namespace
