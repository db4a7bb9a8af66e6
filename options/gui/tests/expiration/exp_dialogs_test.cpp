// The expiration rules and exercise prices dialogs offscreen over an options
// store and an instruments store handed rows without a connection, with
// recording wrappers in place of the transactions and the protocol's boxes
// kept.
#include "expiration/exp_dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/opt_sess_contents_store.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "stores/store_fixture.h"
#include "zezize_ru.h"

namespace {

using vireza::CExpPricesDlg;
using vireza::CExpPricesSetDlg;
using vireza::CExpRulesDlg;
using vireza::CExpRulesSetDlg;
namespace t = ext::schemes::opt_sess_contents;
using FutRow = ext::schemes::fut_sess_contents::fut_sess_contents;
using exttest::RowMaker;

// Answers every message with IDOK at once and keeps its text, so a refusing dialog neither blocks
// the run nor passes unnoticed. Tests compare the size of `shown` before and after a call.
class KeptBox : public IProtocolBoxUi {
  public:
    bool CanShowHere() const override { return true; }
    int Show(const std::string& text, uint32_t) override {
        shown.push_back(text);
        return IDOK;
    }
    std::vector<std::string> shown;
};

// The focused row's cell texts.
std::vector<std::string> Row(const vireza::CExpListDlg& d, int row, int columns) {
    // Reads columns 0 to `columns` - 1 of the row passed in; the list's focus plays no part.
    std::vector<std::string> cells;
    for (int c = 0; c < columns; ++c) cells.push_back(d.CellText(row, c));
    return cells;
}

// Shared ground of the dialog tests. Rows go into the two stores through the Put methods, the
// dialogs read them through `m_sources`, and whatever a dialog sends ends up as a line of text in
// `m_sent`.
class ExpDialogsTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        SetProtocolBoxUi(&m_box);
        // The futures store is made first because the options store is built over it.
        m_futures = storetest::MakeStore<ext::CZvFutSessContentsDataStream>();
        m_store = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(nullptr, m_futures));
        m_store->Create();
        // Futures fed in the reverse of their alphabetical order: RTS with
        // price decimals 2 (and options of 2), IDX with none (options of 0).
        PutFutures(101, "RTS-6.27", 2);
        PutFutures(100, "IDX-6.27", 0);
        // The option ties both dialogs' data together: its contract code RTS is what a rule names,
        // and its futures id 101 is what a price names.
        PutOption(201, 101, "RTS", 2);
        PutOption(202, 100, "IDX", 0);
        m_settings.OptionBeepAnyError = 1;
        m_sources.options = m_store.get();
        m_sources.futures = m_futures.get();
        m_sources.settings = &m_settings;
        // Reads `m_firm` at each call. It stays FZ00 here, so rules and prices fed for FZ01 must
        // not show up in a list.
        m_sources.firm_filter = [this] { return m_firm; };
        // The code is put in quotes so that the empty code of the all-contracts rule can be seen
        // in the record: "set rule '' 0 1 2" is no code, rule 0, deny 1 and status 2.
        m_sources.set_rule = [this](const std::string& code, const std::string& rule, int32_t deny,
                                    int32_t status) {
            m_sent.push_back("set rule '" + code + "' " + rule + " " + std::to_string(deny) + " " +
                             std::to_string(status));
            return m_accept;
        };
        m_sources.delete_rule = [this](const std::string& code) {
            m_sent.push_back("delete rule '" + code + "'");
            return m_accept;
        };
        // The price arrives as text and is recorded unchanged, so a test can check the exact
        // characters sent.
        m_sources.set_price = [this](int32_t id, const std::string& price) {
            m_sent.push_back("set price " + std::to_string(id) + " " + price);
            return m_accept;
        };
        m_sources.delete_price = [this](int32_t id) {
            m_sent.push_back("delete price " + std::to_string(id));
            return m_accept;
        };
    }
    // The box and the resource table are withdrawn first, since the global box pointer aims at a
    // member of this fixture. The options store is then released before the futures store it was
    // built over.
    void TearDown() override {
        SetProtocolBoxUi(nullptr);
        SetResourceModule(nullptr);
        m_store.reset();
        m_futures.reset();
        ExtTest::TearDown();
    }
    // The same id serves as the replication id and as isin_id, which is how an option or a price
    // naming 101 finds its futures contract. Every row fed takes the next revision, whichever
    // store it goes to.
    void PutFutures(int32_t id, const char* code, int32_t roundto) {
        RowMaker<FutRow> row(CreateFutSessContentsScheme);
        row.Repl(id, ++m_revision)
            .Set(FutRow::isin_id, id)
            .Set(FutRow::short_isin, code)
            .Set(FutRow::isin, code)
            .Set(FutRow::roundto, roundto);
        storetest::Feed(m_futures, row);
    }
    void PutOption(int32_t id, int32_t futures, const char* contract, int32_t roundto) {
        using O = t::opt_sess_contents;
        RowMaker<O> row(CreateOptSessContentsScheme);
        row.Repl(id, ++m_revision)
            .Set(O::isin_id, id)
            .Set(O::fut_isin_id, futures)
            .Set(O::short_isin, "O" + std::to_string(id))
            .Set(O::isin, "OPT" + std::to_string(id))
            .Set(O::code_vcb, contract)
            .Set(O::roundto, roundto)
            .Set(O::sort_order, id);
        storetest::Feed(m_store, row);
    }
    // Rules and prices are rows of one table. A row fed here has a contract code but no futures id
    // set, and an empty code makes it the rule for all contracts.
    void PutRule(const std::string& broker, const std::string& code, int32_t deny, int32_t active) {
        using R = t::opt_exprule;
        RowMaker<R> row(CreateOptSessContentsScheme);
        row.Repl(++m_rule_id, ++m_revision)
            .Set(R::broker_code, broker)
            .Set(R::code_vcb, code)
            .Set(R::is_deny_out_money, deny)
            .Set(R::pr_active, active);
        storetest::Feed(m_store, row);
    }
    // The counterpart of PutRule in the same table: the futures id is set and the contract code is
    // not. The rules list has to leave such a row out.
    void PutPrice(const std::string& broker, int32_t futures, double price) {
        using R = t::opt_exprule;
        RowMaker<R> row(CreateOptSessContentsScheme);
        row.Repl(++m_rule_id, ++m_revision)
            .Set(R::broker_code, broker)
            .Set(R::fut_isin_id, futures)
            .Set(R::exp_price, price);
        storetest::Feed(m_store, row);
    }
    // Counts the rows of the list's model and not those of the store, so it tells whether a dialog
    // has already taken new rows over.
    static int Shown(const vireza::CExpListDlg& d) { return d.List()->model()->rowCount(); }
    // Makes the row current, which is what the update and delete handlers go by.
    static void Focus(const vireza::CExpListDlg& d, int row) {
        d.List()->setCurrentIndex(d.List()->model()->index(row, 0));
    }
    static QStringList Items(QComboBox* combo) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
        return items;
    }
    static bool Checked(const CExpRulesSetDlg& d, int id) { return d.Button(id)->GetCheck() == 1; }
    // Runs `check` on the modal dialog of type D once it is up (within 10 s),
    // then closes it; false when none came up.
    template <class D>
    static void OnModal(bool& seen, std::function<void(D&)> check) {
        // Timer and clock live on the heap because this function returns before the dialog exists.
        // It has to be called before the handler that opens the dialog, as that call blocks until
        // the dialog closes and only the timer can run inside it. `seen` is held by reference and
        // must outlive the wait.
        auto* timer = new QTimer;
        auto* clock = new QElapsedTimer;
        clock->start();
        QObject::connect(timer, &QTimer::timeout, [timer, clock, &seen, check] {
            auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
            // The cast gives null both when no modal dialog is up and when it is of another type,
            // so either case is tried again every 10 ms until the time is over.
            if (!d && clock->elapsed() < 10000) return;
            // Stopped before `check` runs, so that events handled in there cannot enter this a
            // second time. The timer is deleted later because its own signal is still being
            // delivered.
            timer->stop();
            timer->deleteLater();
            delete clock;
            if (!d) return;
            seen = true;
            check(*d);
            // Ends the modal loop, which lets the blocked handler return to the test.
            d->reject();
        });
        timer->start(10);
    }

    KeptBox m_box;
    CTradeAppSettings m_settings;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_futures;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_store;
    vireza::ExpirationSources m_sources;
    std::string m_firm = "FZ00";
    // The result of all four recording wrappers; false plays a transaction that was refused.
    bool m_accept = true;
    std::vector<std::string> m_sent;
    // One id counter serves rules and prices, so no two rows of their common table share an id.
    int64_t m_revision = 0, m_rule_id = 0;
};

TEST_F(ExpDialogsTest, RulesListShowsTheFirmsRulesAndPicksNewOnesUpAtTheNextTick) {
    // A rule of another firm alone must leave the list empty.
    PutRule("FZ01", "RTS", 1, 2);
    CExpRulesDlg d(m_sources);
    EXPECT_EQ(Shown(d), 0);

    // Fed after the dialog was built: the rows are in the store at once but reach the list only
    // with the dialog's own timer.
    PutRule("FZ00", "", 1, 2);
    PutRule("FZ00", "IDX", 0, 0);
    EXPECT_EQ(Shown(d), 0);
    d.OnTimer(CExpPricesDlg::kTimer);  // not this dialog's timer
    EXPECT_EQ(Shown(d), 0);
    d.OnTimer(CExpRulesDlg::kTimer);
    ASSERT_EQ(Shown(d), 2);
    EXPECT_EQ(Row(d, 0, 3),
              (std::vector<std::string>{"По всем Контрактам", "Запрещена", "Включено"}));
    EXPECT_EQ(Row(d, 1, 3), (std::vector<std::string>{"IDX", "Разрешена", "Отключено"}));
    // Only bits 0 and 1 count.
    PutRule("FZ00", "RTS", 2, 1);
    d.OnTimer(CExpRulesDlg::kTimer);
    // Deny 2 has bit 0 clear, hence allowed, and active 1 has bit 1 clear, hence off. Testing
    // either value for non-zero would give the opposite texts.
    EXPECT_EQ(Row(d, 2, 3), (std::vector<std::string>{"RTS", "Разрешена", "Отключено"}));
    // A row past the end gives an empty text.
    EXPECT_EQ(d.CellText(3, 0), "");
    // The empty code of the all-contracts rule is not among the contracts.
    EXPECT_EQ(d.Contracts(), (std::set<std::string>{"IDX", "RTS"}));
}

TEST_F(ExpDialogsTest, AddWithoutAFocusedRowOpensTheSetDialogOnAllContracts) {
    CExpRulesDlg d(m_sources);
    bool seen = false;
    // Armed before OnUpdate, which does not return while the set dialog is open.
    OnModal<CExpRulesSetDlg>(seen, [](CExpRulesSetDlg& set) {
        EXPECT_EQ(set.Combo()->currentIndex(), 0);
        // No rule was fed in this test, so IDX and RTS can only come from the contract codes of
        // the options. The all-contracts entry stands before them.
        EXPECT_EQ(Items(set.Combo()), (QStringList{"По всем Контрактам", "IDX", "RTS"}));
        EXPECT_EQ(set.Code(), "");
        EXPECT_TRUE(Checked(set, CExpRulesSetDlg::kAllow));
        EXPECT_FALSE(Checked(set, CExpRulesSetDlg::kProhibit));
        EXPECT_TRUE(Checked(set, CExpRulesSetDlg::kOff));
        EXPECT_FALSE(Checked(set, CExpRulesSetDlg::kOn));
    });
    d.OnUpdate();
    EXPECT_TRUE(seen);
    // The set dialog was closed by rejecting it, which sends nothing.
    EXPECT_TRUE(m_sent.empty());
}

TEST_F(ExpDialogsTest, TheAllContractsRuleIsTheOneEditedByThatEntry) {
    PutRule("FZ00", "IDX", 0, 0);
    PutRule("FZ00", "", 1, 2);
    CExpRulesDlg d(m_sources);
    ASSERT_EQ(Shown(d), 2);
    // IDX was fed first but stands second, as the empty code sorts before it.
    ASSERT_EQ(d.CellText(1, 0), "IDX");  // the store's order: by contract code

    // The focused row's contract is chosen.
    Focus(d, 1);
    bool seen = false;
    OnModal<CExpRulesSetDlg>(seen, [](CExpRulesSetDlg& set) {
        EXPECT_EQ(set.Combo()->currentText(), "IDX");
        EXPECT_TRUE(Checked(set, CExpRulesSetDlg::kAllow));
        EXPECT_TRUE(Checked(set, CExpRulesSetDlg::kOff));
    });
    d.OnUpdate();
    EXPECT_TRUE(seen);

    // Built without being run modally and driven through its handlers. The selection handler is
    // called by hand after each change of index to load the chosen contract's rule.
    CExpRulesSetDlg set(d, "IDX");
    set.Combo()->setCurrentIndex(0);
    set.OnCbnSelchangeContract();
    EXPECT_EQ(set.Code(), "");
    // The all-contracts rule was fed with deny 1 and active 2, which gives prohibit and on.
    EXPECT_TRUE(Checked(set, CExpRulesSetDlg::kProhibit));
    EXPECT_TRUE(Checked(set, CExpRulesSetDlg::kOn));
    // A contract without a rule starts on allow and off.
    set.Combo()->setCurrentIndex(set.Combo()->findText("RTS"));
    set.OnCbnSelchangeContract();
    EXPECT_TRUE(Checked(set, CExpRulesSetDlg::kAllow));
    EXPECT_TRUE(Checked(set, CExpRulesSetDlg::kOff));

    // A refused set keeps the dialog; an accepted one closes it.
    set.Combo()->setCurrentIndex(0);
    set.OnCbnSelchangeContract();
    set.Button(CExpRulesSetDlg::kAllow)->SetCheck(0);
    set.Button(CExpRulesSetDlg::kProhibit)->SetCheck(1);
    m_accept = false;
    set.OnSet();
    // Rejected is also the result a dialog starts with, so this says that the refused set did not
    // accept it.
    EXPECT_EQ(set.result(), QDialog::Rejected);
    m_accept = true;
    set.Button(CExpRulesSetDlg::kOn)->SetCheck(0);
    set.Button(CExpRulesSetDlg::kOff)->SetCheck(1);
    set.OnSet();
    EXPECT_EQ(set.result(), QDialog::Accepted);
    // Both tries are recorded, the refused one too. On is sent as status 2 and off as 0, while
    // deny stays 1.
    EXPECT_EQ(m_sent, (std::vector<std::string>{"set rule '' 0 1 2", "set rule '' 0 1 0"}));
}

TEST_F(ExpDialogsTest, DeleteSendsTheFocusedRowOnlyAndNeverAsks) {
    PutRule("FZ00", "IDX", 0, 0);
    PutPrice("FZ00", 100, 1500);
    CExpRulesDlg rules(m_sources);
    CExpPricesDlg prices(m_sources);
    // The prices list is still empty after construction, unlike the rules list, so it is filled by
    // hand to have a row to focus.
    prices.OnUpdateQuery();
    rules.OnDeleteOrder();
    prices.OnDeleteOrder();
    // Both lists have a row but none is focused, so nothing may be sent.
    EXPECT_TRUE(m_sent.empty());

    Focus(rules, 0);
    Focus(prices, 0);
    rules.OnDeleteOrder();
    prices.OnDeleteOrder();
    // A rule is deleted by its contract code, a price by the id of its futures contract.
    EXPECT_EQ(m_sent, (std::vector<std::string>{"delete rule 'IDX'", "delete price 100"}));
    EXPECT_TRUE(m_box.shown.empty());
    // The rows stay until the exchange's deletion arrives.
    EXPECT_EQ(Shown(rules), 1);
}

TEST_F(ExpDialogsTest, PricesListShowsTheFuturesAndThePriceInItsDecimals) {
    PutPrice("FZ00", 101, 125.5);
    PutPrice("FZ00", 100, 1500);
    PutPrice("FZ00", 999, 7);  // a futures contract the store does not know
    PutPrice("FZ01", 100, 1);
    CExpPricesDlg d(m_sources);
    // The prices list is filled at its first tick.
    EXPECT_EQ(Shown(d), 0);
    d.OnTimer(CExpPricesDlg::kTimer);
    // Three of the four rows: the price of FZ01 is left out, while the one with the unknown
    // futures id 999 stays.
    ASSERT_EQ(Shown(d), 3);
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < 3; ++r) rows.push_back(Row(d, r, 2));
    // The rows are searched for and not compared by position, so the test does not depend on their
    // order. With 2 decimals 125.5 reads 125.50, and with none 1500 stays as it is.
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::vector<std::string>{"RTS-6.27", "125.50"}),
              rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::vector<std::string>{"IDX-6.27", "1500"}),
              rows.end());
    // Without a known futures contract the name is empty and the price shows no decimals.
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::vector<std::string>{"", "7"}), rows.end());
}

TEST_F(ExpDialogsTest, PriceSetDialogListsTheUnderlyingsAlphabeticallyAndShowsTheirPrice) {
    PutPrice("FZ00", 101, 125.5);
    CExpPricesSetDlg none(m_sources, 0);
    EXPECT_EQ(Items(none.Combo()), (QStringList{"IDX-6.27", "RTS-6.27"}));
    // Futures id 0 matches no entry, so the first one alphabetically is chosen: IDX with id 100,
    // although RTS was fed first. It has no price yet and the edit stays empty.
    EXPECT_EQ(none.Futures(), 100);
    EXPECT_EQ(none.Price()->text(), "");

    CExpPricesSetDlg d(m_sources, 101);
    EXPECT_EQ(d.Combo()->currentText(), "RTS-6.27");
    EXPECT_EQ(d.Price()->text(), "125.50");
    d.Combo()->setCurrentIndex(0);
    d.OnCbnSelchangeContract();
    EXPECT_EQ(d.Futures(), 100);
    // Moving to a contract without a price must clear the 125.50 of the one before, or it could be
    // sent for the wrong futures.
    EXPECT_EQ(d.Price()->text(), "");

    d.Price()->setText("1500");
    d.OnSet();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(m_sent, (std::vector<std::string>{"set price 100 1500"}));
}

TEST_F(ExpDialogsTest, PriceOutsideTheRangeIsRefusedBeforeAnythingIsSent) {
    CExpPricesSetDlg d(m_sources, 101);
    const struct {
        const char* text;
        // Whether SaveData takes the text. Zero itself is refused but 0.0000000001 passes, and
        // 9999999999.99 passes while 10000000000.1 is too large.
        bool ok;
    } cases[] = {
        {"0", false}, {"-5", false},          {"10000000000.1", false},
        {"", false},  {"0.0000000001", true}, {"9999999999.99", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Set past the input filter (as a paste of the whole text would).
        d.Price()->blockSignals(true);
        d.Price()->setText(c.text);
        d.Price()->blockSignals(false);
        const size_t boxes = m_box.shown.size();
        EXPECT_EQ(d.SaveData(), c.ok);
        // Each refusal shows exactly one box and an accepted price none.
        EXPECT_EQ(m_box.shown.size(), boxes + (c.ok ? 0 : 1));
    }
    // The first box belongs to the first case, "0".
    EXPECT_NE(m_box.shown.front().find("Введите число от"), std::string::npos);
    d.Price()->blockSignals(true);
    d.Price()->setText("0");
    d.Price()->blockSignals(false);
    // The set handler makes the same check before sending, so the bad price neither reaches
    // `m_sent` nor closes the dialog.
    d.OnSet();
    EXPECT_TRUE(m_sent.empty());
    EXPECT_NE(d.result(), QDialog::Accepted);
}

TEST_F(ExpDialogsTest, PriceEditTakesAPointOnlyWhenTheSeriesHaveDecimals) {
    const auto type = [](QLineEdit* edit, const QString& keys) {
        // Inserted one character at a time, so that the input filter sees each text in between
        // just as with typing.
        for (const QChar c : keys) edit->insert(QString(c));
        return edit->text();
    };
    CExpPricesSetDlg idx(m_sources, 100);  // series of roundto 0
    // The point is dropped and the digits around it close up: 12.5 becomes 125.
    EXPECT_EQ(type(idx.Price(), "12.5"), "125");
    CExpPricesSetDlg rts(m_sources, 101);  // series of roundto 2
    rts.Price()->clear();
    // Only the second point is dropped, so the 3 becomes the second decimal.
    EXPECT_EQ(type(rts.Price(), "12.5.3"), "12.53");
    rts.Price()->clear();
    // A minus sign and a letter are dropped wherever they are typed.
    EXPECT_EQ(type(rts.Price(), "-1a"), "1");
    EXPECT_EQ(CExpPricesSetDlg::kMaxPriceChars, rts.Price()->maxLength());
}

}  // namespace
