// The option contract card offscreen over stores handed rows: every field
// of a limited, margined series; the texts that depend on the execution
// type, the signs, the limits and the option's kind; the choice of another
// contract and series; an option the store does not know.
#include "contractspec/opt_contract_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/stores/opt_sess_contents_store.h"
#include "controls/qor_combo_box.h"
#include "stores/store_fixture.h"
#include "zezize_ru.h"

namespace {

using FutRow = ext::schemes::fut_sess_contents::fut_sess_contents;
using OptRow = ext::schemes::opt_sess_contents::opt_sess_contents;
using VcbRow = ext::schemes::opt_sess_contents::opt_vcb;
using vireza::CContract;

// One row of the contract table. The defaults give an execution type and a trading form that both
// have a text. The tests fill it by position, as in {"AA", "A", "F", 0}, so the order of the
// fields matters.
struct Contract {
    const char* code;
    const char* exec_type = "I";
    const char* trade_scheme = "G";
    int8_t scalped = 1;
};

// One option row, tied to its contract by the code in `contract`. It is also filled by position,
// so a field put in the middle would shift the values in every longer initializer below.
struct Series {
    int32_t id;
    const char* code;
    const char* contract = "RI";
    // Bit 0x04 decides the settlement text the tests expect: 0x04 and 0x44 read as margined, 0x40
    // and 0x00 as paid by premium.
    uint32_t signs = 0x44;
    int8_t put = 1, europe = 1, is_limited = 1;
    double strike = 1250000;
};

// Keeps the two stores the card reads and one row counter. A test puts its contracts and series
// first, then opens a card over the filled stores and reads the fields back as text.
class OptContractDlgTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        // With the flag off the tests expect the short code in the series list: RI125P, not
        // FULL-RI125P.
        g_bFullIsin = false;
        m_futures = storetest::MakeStore<ext::CZvFutSessContentsDataStream>();
        // Has no connection, so its rows come only from Put. It is built over the futures store,
        // which therefore has to exist first.
        m_options = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(nullptr, m_futures));
        m_options->Create();
        // The single underlying, 900, which every series names in fut_isin_id. With one decimal
        // its quote is expected as 1240000.5, without the blanks between thousands that the
        // option's own prices have.
        exttest::RowMaker<FutRow> future(CreateFutSessContentsScheme);
        // Takes number 1 from the shared counter, so the first row a test puts gets 2.
        future.Repl(1, ++m_repl)
            .Set(FutRow::isin_id, 900)
            .Set(FutRow::short_isin, "RIZ6")
            .Set(FutRow::roundto, 1)
            .Set(FutRow::old_kotir, 1240000.5);
        storetest::Feed(m_futures, future);
    }
    void TearDown() override {
        // The options store was built over the futures store, so it is released first, and both go
        // before the base class cleans up.
        m_options.reset();
        m_futures.reset();
        ExtTest::TearDown();
    }
    // The contract and series rows draw on the same counter, so no two rows of a test share a
    // number, whichever table they belong to.
    void Put(const Contract& c) {
        exttest::RowMaker<VcbRow> row(CreateOptSessContentsScheme);
        ++m_repl;
        row.Repl(m_repl, m_repl)
            .Set(VcbRow::code_vcb, c.code)
            .Set(VcbRow::name, std::string("Options on ") + c.code)
            .Set(VcbRow::exec_type, c.exec_type)
            .Set(VcbRow::curr, "RUB")
            .Set(VcbRow::trade_scheme, c.trade_scheme)
            .Set(VcbRow::exch_pay_scalped, c.scalped);
        storetest::Feed(m_options, row);
    }
    // Premium 500 with limits +100 and -200: 600 and 300.
    void Put(const Series& s) {
        exttest::RowMaker<OptRow> row(CreateOptSessContentsScheme);
        ++m_repl;
        // The id doubles as the sort order. Values that are not parameters are the same for every
        // series, so tests can expect fixed texts for them; only the strike, the signs, the flags
        // and the codes vary.
        row.Repl(m_repl, m_repl)
            .Set(OptRow::isin_id, s.id)
            .Set(OptRow::sort_order, s.id)
            .Set(OptRow::fut_isin_id, 900)
            .Set(OptRow::code_vcb, s.contract)
            .Set(OptRow::short_isin, s.code)
            .Set(OptRow::isin, std::string("FULL-") + s.code)
            .Set(OptRow::name, std::string("Option ") + s.code)
            .Set(OptRow::signs, static_cast<int32_t>(s.signs))
            .Set(OptRow::put, s.put)
            .Set(OptRow::europe, s.europe)
            .Set(OptRow::strike, s.strike)
            .Set(OptRow::roundto, 2)
            .Set(OptRow::is_limited, s.is_limited)
            .Set(OptRow::old_kotir, 500.0)
            .Set(OptRow::limit_up, 100.0)
            .Set(OptRow::limit_down, 200.0)
            .Set(OptRow::min_step, 10.0)
            .Set(OptRow::step_price, 12.345678)
            .Set(OptRow::lot_volume, 1)
            .Set(OptRow::exch_pay, 2.5)
            .Set(OptRow::bgo_c, 1234.5)
            .Set(OptRow::bgo_nc, 15000.25)
            .Set(OptRow::bgo_buy, 7.1)
            .Set(OptRow::last_cl_quote, 1234567.8)
            .Set(OptRow::d_pg, ZvTIME{2026, 12, 17, 18, 45, 0, 0, 0})
            .Set(OptRow::d_exec_beg, ZvTIME{2026, 12, 16, 10, 0, 0, 0, 0})
            .Set(OptRow::d_exec_end, ZvTIME{2026, 12, 18, 18, 45, 0, 0, 0});
        storetest::Feed(m_options, row);
    }
    // The card gets plain pointers to the stores, so it must not outlive them. The tests hold it
    // in a local variable, which is gone before TearDown releases the stores.
    std::unique_ptr<CContract> Open(int32_t isin_id) {
        return std::make_unique<CContract>(
            isin_id, vireza::OptContractSources{m_options.get(), m_futures.get()});
    }
    // Reads the table installed in SetUp, so an expected text and the card's text come from the
    // same strings.
    static QString Text(uint32_t id) { return QString::fromStdString(LoadResString(id)); }
    // The card's combo boxes carry their numeric id as object name. The result is null if there is
    // none with that name, and the callers use it unchecked.
    static QorControls::CQorComboBox* Combo(CContract& d, int id) {
        return d.findChild<QorControls::CQorComboBox*>(QString::number(id));
    }
    // Sets the index and then calls the card's handler directly, so the step does not rely on a
    // signal being delivered. The handler follows from the combo box: the contract's refills the
    // series list, the other shows the chosen series.
    static void Choose(CContract& d, int combo, int index) {
        Combo(d, combo)->setCurrentIndex(index);
        if (combo == CContract::kContractCombo)
            d.OnContractChanged();
        else
            d.OnSeriesChanged();
    }

    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_futures;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_options;
    // Last row number given out; raised before each use, so numbers start at 1.
    int64_t m_repl = 0;
};

// A limited, margined European put of an index contract: every field as
// its format has it; the series' strike is its own central strike.
TEST_F(OptContractDlgTest, EveryFieldOfASeries) {
    Put(Contract{"RI"});
    Put(Series{7, "RI125P"});
    auto d = Open(7);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Спецификации контрактов"));
    // Only the start is compared: the code and a blank, as more text follows the code in the
    // contract list.
    EXPECT_TRUE(Combo(*d, CContract::kContractCombo)->currentText().startsWith("RI "));
    EXPECT_EQ(Combo(*d, CContract::kSeriesCombo)->currentText(), QStringLiteral("RI125P"));
    EXPECT_EQ(d->FieldText(CContract::kExecType), Text(8162));
    EXPECT_EQ(d->FieldText(CContract::kUnit), QStringLiteral("RUB"));
    EXPECT_EQ(d->FieldText(CContract::kTradeForm), Text(8165));
    EXPECT_TRUE(d->FeeScalped());
    // Expected texts for the values fed by Put. Prices take two decimals from roundto and get
    // blanks between thousands, the step price has five decimals (12.345678 gives 12.34568), and
    // the volume is padded to ten characters, so 1 has nine blanks before it.
    const struct {
        int id;
        const char* text;
    } fields[] = {
        {CContract::kName, "Option RI125P"},         {CContract::kExchPay, "2.50"},
        {CContract::kSettlement, "Маржируемый"},     {CContract::kOptionType, "PUT"},
        {CContract::kOptionStyle, "Европейский"},    {CContract::kStrike, "1 250 000.00"},
        {CContract::kCentralStrike, "1 250 000.00"}, {CContract::kUnderlyingQuote, "1240000.5"},
        {CContract::kVolume, "         1"},          {CContract::kLastDay, "17/12/26"},
        {CContract::kExecBegin, "16/12/26"},         {CContract::kExecEnd, "18/12/26"},
        {CContract::kLastQuote, "1 234 567.80"},     {CContract::kStep, "10.00"},
        {CContract::kStepPrice, "12.34568"},         {CContract::kSyntheticMargin, "1234.50"},
        {CContract::kBaseMargin, "15000.25"},        {CContract::kBuyMargin, "7.10"},
        {CContract::kLowerLimit, "300.00"},          {CContract::kUpperLimit, "600.00"},
    };
    for (const auto& f : fields)
        EXPECT_EQ(d->FieldText(f.id), QString::fromUtf8(f.text)) << "field " << f.id;
}

// The texts that depend on the contract's execution type and trading form
// and on the series' signs, limits, kind and style.
TEST_F(OptContractDlgTest, TextsByTypeSignsAndLimits) {
    // Each case differs from the others in several inputs at once. The last two use codes with no
    // text, "X" and an empty trading form, for which the field must stay empty rather than show a
    // neighbour's text.
    const struct {
        Contract contract;
        Series series;
        uint32_t exec_type, trade_form;  // string ids, 0: empty
        const char* settlement;
        // Follows is_limited alone: when it is 0 both limit fields are blank, although the row
        // still carries the premium and both limits.
        bool limits;
        // 7760 goes with put 1 and 7761 with put 0; 7762 goes with europe 1 and 7763 with europe
        // 0.
        uint32_t kind, style;
    } cases[] = {
        {{"AA", "A", "F", 0},
         {1, "AA1", "AA", 0x04, 0, 0, 0},
         8160,
         8164,
         "Маржируемый",
         false,
         7761,
         7763},
        {{"DD", "D", "G", 0},
         {2, "DD1", "DD", 0x40, 1, 1, 1},
         8161,
         8165,
         "С уплатой премии",
         true,
         7760,
         7762},
        {{"SS", "S", "X", 0},
         {3, "SS1", "SS", 0x00, 0, 1, 0},
         8163,
         0,
         "С уплатой премии",
         false,
         7761,
         7762},
        {{"XX", "X", "", 0},
         {4, "XX1", "XX", 0x44, 1, 0, 1},
         0,
         0,
         "Маржируемый",
         true,
         7760,
         7763},
    };
    // All four contracts and series are in the stores before the first card opens, so each card
    // has to find its own rows among the others.
    for (const auto& c : cases) {
        Put(c.contract);
        Put(c.series);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contract.code);
        auto d = Open(c.series.id);
        EXPECT_EQ(d->FieldText(CContract::kExecType), c.exec_type ? Text(c.exec_type) : QString());
        EXPECT_EQ(d->FieldText(CContract::kTradeForm),
                  c.trade_form ? Text(c.trade_form) : QString());
        EXPECT_FALSE(d->FeeScalped());
        EXPECT_EQ(d->FieldText(CContract::kSettlement), QString::fromUtf8(c.settlement));
        EXPECT_EQ(d->FieldText(CContract::kOptionType), Text(c.kind));
        EXPECT_EQ(d->FieldText(CContract::kOptionStyle), Text(c.style));
        EXPECT_EQ(d->FieldText(CContract::kLowerLimit), c.limits ? "300.00" : "");
        EXPECT_EQ(d->FieldText(CContract::kUpperLimit), c.limits ? "600.00" : "");
    }
}

// Another contract lists only its own series and shows the first; another
// series shows its fields; a contract without series shows the empty
// record; an unknown option opens on the first contract.
TEST_F(OptContractDlgTest, ChoosingContractAndSeries) {
    // The list positions used below are 0 for RI, 1 for SI and 2 for ZZ. ZZ gets no series on
    // purpose.
    Put(Contract{"RI", "I"});
    Put(Contract{"SI", "D"});
    Put(Contract{"ZZ", "A"});
    Put(Series{1, "SI80C", "SI", 0x40, 0, 0, 0, 80});
    Put(Series{2, "RI90C", "RI", 0x40, 0, 0, 1, 90});
    Put(Series{3, "RI100P", "RI", 0x40, 1, 0, 1, 100});
    // Series 1 belongs to SI, so the card has to open on the second contract and not on the head
    // of the list.
    auto d = Open(1);
    EXPECT_TRUE(Combo(*d, CContract::kContractCombo)->currentText().startsWith("SI "));
    EXPECT_EQ(Combo(*d, CContract::kSeriesCombo)->count(), 1);
    EXPECT_EQ(d->FieldText(CContract::kStrike), QStringLiteral("80.00"));

    Choose(*d, CContract::kContractCombo, 0);  // RI
    EXPECT_EQ(d->FieldText(CContract::kExecType), Text(8162));
    QorControls::CQorComboBox* series = Combo(*d, CContract::kSeriesCombo);
    ASSERT_EQ(series->count(), 2);
    // The expected order is that of the codes as text, where "RI1" comes before "RI9". Neither the
    // sort orders, 3 and 2, nor the strikes, 100 and 90, rise in this order.
    EXPECT_EQ(series->itemText(0), QStringLiteral("RI100P"));
    EXPECT_EQ(series->itemText(1), QStringLiteral("RI90C"));
    EXPECT_EQ(d->FieldText(CContract::kName), QStringLiteral("Option RI100P"));
    EXPECT_EQ(d->FieldText(CContract::kOptionType), QStringLiteral("PUT"));
    Choose(*d, CContract::kSeriesCombo, 1);
    EXPECT_EQ(d->FieldText(CContract::kName), QStringLiteral("Option RI90C"));
    EXPECT_EQ(d->FieldText(CContract::kOptionType), QStringLiteral("CALL"));
    EXPECT_EQ(d->FieldText(CContract::kUpperLimit), QStringLiteral("600.00"));

    Choose(*d, CContract::kContractCombo, 2);  // ZZ: no series
    EXPECT_EQ(d->FieldText(CContract::kExecType), Text(8160));
    EXPECT_EQ(Combo(*d, CContract::kSeriesCombo)->count(), 0);
    EXPECT_EQ(d->FieldText(CContract::kName), QString());
    // The empty record has no decimals, so its zero strike reads "0" and not "0.00", while its
    // name, dates and limits are blank.
    EXPECT_EQ(d->FieldText(CContract::kStrike), QStringLiteral("0"));
    EXPECT_EQ(d->FieldText(CContract::kLowerLimit), QString());
    EXPECT_EQ(d->FieldText(CContract::kLastDay), QString());

    // No row has this id, so the card falls back to the first contract and, within it, to the
    // first series.
    auto unknown = Open(12345);
    EXPECT_TRUE(Combo(*unknown, CContract::kContractCombo)->currentText().startsWith("RI "));
    EXPECT_EQ(unknown->FieldText(CContract::kName), QStringLiteral("Option RI100P"));
}

// Without stores the card opens empty.
TEST_F(OptContractDlgTest, WithoutStores) {
    // Empty sources leave nothing to look series 7 up in; the card must still be built, with an
    // empty contract list and blank fields.
    CContract d(7, {});
    EXPECT_EQ(Combo(d, CContract::kContractCombo)->count(), 0);
    EXPECT_EQ(d.FieldText(CContract::kName), QString());
    EXPECT_EQ(d.FieldText(CContract::kUnderlyingQuote), QString());
}

}  // namespace
