// The expiration rules and exercise prices dialogs on the stand-in exchange
// (the options form of TerminalOnExchange): a rule set in the setting
// dialog reaches the exchange with the wrapper's fields and shows in the
// list at the tick after its opt_exprule row arrived; its deletion sends
// action 4; an exercise price of an IDX future sends action 5 and shows in
// the prices list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "expiration/exp_dialogs.h"
#include "ext/mq_connection.h"
#include "ext/scoped_lock.h"
#include "terminal_on_exchange.h"
#include "vireza/opt_app_transactions.h"
#include "vireza/vireza_names.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"

namespace {

using vireza::CExpPricesDlg;
using vireza::CExpPricesSetDlg;
using vireza::CExpRulesDlg;
using vireza::CExpRulesSetDlg;

// Connects real futures and options streams and a transaction object to the exchange, and hands
// them to the dialogs as ExpirationSources. Results are checked from two sides: the transaction
// lines the exchange prints, and the rows the list dialogs show after a tick.
class ExpirationOnExchange : public zezize_test::TerminalOnExchange {
  protected:
    static constexpr int32_t kOptSessionId = 7101;

    void SetUp() override {
        TerminalOnExchange::SetUp();
        terminal_names = &kVirezaNames;
        SetResourceModule(&ZezizeRussianTable);
        // Saved so that TearDown can restore the session that was set before.
        m_old_sess = g_nOptSessId.load();
        g_nOptSessId = kOptSessionId;
    }
    // The transaction object goes before the connection it uses, and both streams are asked to
    // close before their connection is dropped. The options stream goes before the futures stream
    // it was built with. Either stream is null if Open stopped early, hence the check.
    void TearDown() override {
        m_tx.reset();
        for (ext::CZvDataStreamBase* stream : {static_cast<ext::CZvDataStreamBase*>(m_fut.get()),
                                               static_cast<ext::CZvDataStreamBase*>(m_opt.get())})
            if (stream) stream->RequestClose();
        m_transaction.reset();
        m_base.reset();
        m_opt.reset();
        m_fut.reset();
        SetResourceModule(nullptr);
        g_nOptSessId = m_old_sess;
        TerminalOnExchange::TearDown();
    }
    // Uses ASSERT macros, which leave only this function, so the test has to check HasFatalFailure
    // afterwards.
    void Open() {
        StartTerminalExchange();
        ASSERT_FALSE(HasFatalFailure());
        // The streams and the transactions each get a connection of their own.
        m_base = std::make_unique<CZvMQConnection>(settings.environment, "base");
        m_transaction = std::make_unique<CZvMQConnection>(settings.environment, "transaction");
        m_fut = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(m_base.get()));
        // The filter is set before the stream is added, so it is already in place when the stream
        // opens.
        m_fut->SetSessionFilter(kSessionId);
        m_base->AddDataStream(m_fut);
        m_opt = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(m_base.get(), m_fut));
        m_opt->SetSessionFilter(kOptSessionId);
        m_base->AddDataStream(m_opt);
        // The dialogs and the test read both stores right away, so both streams have to be online
        // first.
        ASSERT_TRUE(zvtest::WaitUntil([&] { return m_fut->IsOnline() && m_opt->IsOnline(); }));
        m_tx = std::make_unique<vireza::COptTradeTransactions>(m_transaction.get(), "FZ00");
        m_tx->SetWaitCallback([] { std::this_thread::yield(); });
        m_sources.options = m_opt.get();
        m_sources.futures = m_fut.get();
        // The lambdas below capture this raw pointer, so m_sources may only be called until
        // TearDown resets m_tx. The dialogs are locals of the test and are gone by then.
        vireza::COptTradeTransactions* tx = m_tx.get();
        m_sources.firm_filter = [tx] { return tx->GetFirmCodeFilter({}); };
        m_sources.set_rule = [tx](const std::string& c, const std::string& r, int32_t d,
                                  int32_t s) { return tx->OptSetExpRule(c, r, d, s); };
        m_sources.delete_rule = [tx](const std::string& c) { return tx->OptDeleteExpRule(c); };
        m_sources.set_price = [tx](int32_t id, const std::string& p) {
            return tx->OptSetExpPrice(id, p);
        };
        m_sources.delete_price = [tx](int32_t id) { return tx->OptDeleteExpPrice(id); };
    }
    // The exchange's transaction lines of a type.
    std::vector<std::string> TxLines(const std::string& type) const {
        std::vector<std::string> lines;
        std::istringstream in(m_exchange->Output());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("exchsim: tx ", 0) == 0 &&
                line.find(" " + type + " ") != std::string::npos)
                lines.push_back(line);
        return lines;
    }
    // The lines once there are `count` of them (within the deadline).
    std::vector<std::string> WaitTxLines(const std::string& type, size_t count) const {
        std::vector<std::string> lines;
        zvtest::WaitUntil([&] {
            lines = TxLines(type);
            return lines.size() >= count;
        });
        return lines;
    }
    // The row of the list whose cells start with `cells`, after ticks
    // (within the deadline), or -1.
    static int WaitRow(vireza::CExpListDlg& d, uint32_t timer,
                       const std::vector<std::string>& cells, bool present = true) {
        int at = -1;
        zvtest::WaitUntil([&] {
            d.OnTimer(timer);
            at = -1;
            for (int r = 0; r < d.List()->model()->rowCount(); ++r) {
                bool same = true;
                for (size_t c = 0; c < cells.size(); ++c)
                    same = same && d.CellText(r, static_cast<int>(c)) == cells[c];
                if (same) at = r;
            }
            return (at >= 0) == present;
        });
        return at;
    }

    std::unique_ptr<CZvMQConnection> m_base, m_transaction;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_fut;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_opt;
    std::unique_ptr<vireza::COptTradeTransactions> m_tx;
    vireza::ExpirationSources m_sources;
    int32_t m_old_sess = 0;
};

TEST_F(ExpirationOnExchange, ARuleIsSetShownAndDeletedAndAPriceIsSet) {
    Open();
    ASSERT_FALSE(HasFatalFailure());
    CExpRulesDlg rules(m_sources);
    // The setting dialog below is opened on this contract, so it has to be known first.
    ASSERT_EQ(rules.Contracts().count("IDX"), 1u);
    {
        CExpRulesSetDlg set(rules, "IDX");
        ASSERT_EQ(set.Combo()->currentText(), "IDX");
        // Both buttons of each pair are set explicitly, so the outcome does not depend on one
        // clearing the other.
        set.Button(CExpRulesSetDlg::kAllow)->SetCheck(0);
        set.Button(CExpRulesSetDlg::kProhibit)->SetCheck(1);
        set.Button(CExpRulesSetDlg::kOff)->SetCheck(0);
        set.Button(CExpRulesSetDlg::kOn)->SetCheck(1);
        set.OnSet();
        EXPECT_EQ(set.result(), QDialog::Accepted) << m_exchange->Output();
    }
    const auto sent = WaitTxLines("OptChangeExpRules", 1);
    ASSERT_EQ(sent.size(), 1u) << m_exchange->Output();
    // The \d+ stands for a number this test does not fix, and the closing \b keeps the final 2
    // from matching the start of a longer number such as 20. The 3 before the contract is the
    // action for setting a rule.
    EXPECT_TRUE(std::regex_search(
        sent[0], std::regex(R"( 1052 OptChangeExpRules "FZ00" \d+ 3 "IDX" 0 0 "0" 1 "" 2\b)")))
        << sent[0];
    // The exchange's rule of IDX (from its warm-up) changes in place.
    const int row = WaitRow(rules, CExpRulesDlg::kTimer, {"IDX", "Запрещена", "Включено"});
    // The two Russian cells read "prohibited" and "enabled", matching the buttons checked above.
    // The row must be valid before it is used as an index.
    ASSERT_GE(row, 0) << "the rule in the list";

    // The deletion works on the list's current row, so the rule is selected first.
    rules.List()->setCurrentIndex(rules.List()->model()->index(row, 0));
    rules.OnDeleteOrder();
    const auto deleted = WaitTxLines("OptChangeExpRules", 2);
    ASSERT_EQ(deleted.size(), 2u);
    EXPECT_TRUE(std::regex_search(deleted[1], std::regex(R"( 4 "IDX" 0 0 "" 0 "" 0\b)")))
        << deleted[1];
    // Here a negative result is the pass: the wait ends once no row starts with IDX.
    EXPECT_LT(WaitRow(rules, CExpRulesDlg::kTimer, {"IDX"}, false), 0) << "the rule gone";

    // An exercise price of an underlying of the IDX options.
    int32_t future = 0;
    {
        // The stream can change its series while the test runs, so the lock is held for the loop
        // and only the id is carried out. If several series match, the last one's underlying is
        // used; zero means none was found.
        ext::scoped_lock lock(m_opt->GetLock());
        for (const OptSeriesRecord& s : m_opt->Series())
            if (s.code_vcb == "IDX") future = s.fut_isin_id;
    }
    ASSERT_NE(future, 0);
    const std::string code = m_fut->GetInstrument(future)->short_isin;
    CExpPricesDlg prices(m_sources);
    {
        CExpPricesSetDlg set(m_sources, future);
        ASSERT_EQ(set.Futures(), future);
        set.Price()->setText("1234");
        set.OnSet();
        EXPECT_EQ(set.result(), QDialog::Accepted) << m_exchange->Output();
    }
    // The third line overall, after the rule's setting and its deletion.
    const auto priced = WaitTxLines("OptChangeExpRules", 3);
    ASSERT_EQ(priced.size(), 3u);
    // This action names the future by its id and leaves the contract code empty, with the price
    // sent as the text that was typed.
    EXPECT_TRUE(std::regex_search(
        priced[2], std::regex(" 5 \"\" " + std::to_string(future) + R"( 0 "" 0 "1234" 0\b)")))
        << priced[2];
    const int price_row = WaitRow(prices, CExpPricesDlg::kTimer, {code});
    ASSERT_GE(price_row, 0) << "the price of " << code << " in the list";
    // Compared as a number because the list may format the price differently from the typed text:
    // 1234 and 1234.00 both pass.
    EXPECT_EQ(std::stod(prices.CellText(price_row, 1)), 1234.0);
    ASSERT_FALSE(code.empty());
}

}  // namespace
