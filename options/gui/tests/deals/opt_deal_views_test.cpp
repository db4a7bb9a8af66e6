// The options terminal's all deals and own deals views offscreen over a
// trade document handed option deals without a connection and an options
// store handed series: the series' codes, decimals and dollar values, the
// columns without firms, a deal of a series the store does not know, the
// own deals view's titles and tips, the instrument combo of the series, and
// the contract command's hook.
#include "vireza/opt_deal_views.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <memory>
#include <string>
#include <vector>

#include "controls/flat_header_ctrl.h"
#include "deal_views_fixture.h"
#include "ext/schemes/opt_sess_contents.h"

namespace {

using dealviewstest::DealViewsTest;
namespace t = ext::schemes::opt_sess_contents;
using O = t::opt_sess_contents;

constexpr int64_t kNoon = 1781006400;  // 2026-06-09 12:00:00 UTC

// Gives the options store two series and points the deals views at the options form, so a test has
// only to add deals and open views. Series 501 has two decimals and 502 has none, which makes a
// mix-up of their formats visible.
class OptDealViewsTest : public DealViewsTest {
  protected:
    void SetUp() override {
        // The base fixture goes first, since PutOption feeds m_options, which comes from there.
        DealViewsTest::SetUp();
        // A premium in points: a step of 0.5 is worth 5 (money = 10 * price).
        PutOption(501, "IDX100CC7", 2, 0.5, 5);
        PutOption(502, "IDX90PC7", 0, 1, 1);
        // The rate is handed over as a function that reads m_rate, so a test can change the rate
        // after SetUp, before it opens its views.
        m_forms = std::make_unique<vireza::COptDealForms>(
            vireza::COptDealForms::Sources{m_options, {}, [this] { return m_rate; }});
        DealViewsContext().form = &m_forms->Views();
    }
    void TearDown() override {
        // The context holds a bare address inside m_forms, so it is cleared before m_forms goes.
        // The views are closed in between, while their form still exists.
        DealViewsContext().form = nullptr;
        m_views.clear();
        m_forms.reset();
        DealViewsTest::TearDown();
    }
    void PutOption(int32_t isin_id, const std::string& code, int32_t roundto, double min_step,
                   double step_price) {
        exttest::RowMaker<O> row(CreateOptSessContentsScheme);
        // The isin id doubles as the row's replication id, and the revision rises with each row
        // put in.
        row.Repl(isin_id, ++m_revision)
            .Set(O::isin_id, isin_id)
            .Set(O::fut_isin_id, 101)
            .Set(O::short_isin, code)
            .Set(O::isin, "OPT." + code)
            .Set(O::code_vcb, std::string("IDX"))
            .Set(O::roundto, roundto)
            .Set(O::min_step, min_step)
            .Set(O::step_price, step_price)
            .Set(O::signs, int32_t{0x10})
            .Set(O::d_exec_end, ZvTIME{2027, 3, 18, 18, 45, 0, 0, 0});
        m_options->OnData(row.Record(), O::kIndex);
    }

    // The divisor that turns a deal's money into dollars: 77 at 1 a point gives 77 / 2 = 38.500.
    double m_rate = 2.0;
    std::unique_ptr<vireza::COptDealForms> m_forms;
};

using Cells = std::vector<std::string>;

TEST_F(OptDealViewsTest, DealsShowTheSeriesCodeDecimalsAndDollarValue) {
    AddDeal({1, 501, 1234.5, 3, {}, {}, {}, {}, {}, kNoon});
    AddDeal({2, 502, 77, 1, {}, {}, {}, {}, {}, kNoon + 1});
    // A series the options store does not know: no code, no decimals, no
    // value.
    AddDeal({3, 999, 12.75, 2, {}, {}, {}, {}, {}, kNoon + 2});
    // Rows run from the newest deal to the oldest. The dollar value is price / min_step *
    // step_price / rate: 1234.5 / 0.5 * 5 / 2 = 6172.5, so the amount of 3 plays no part in it.
    // The unknown series 999 still gets its row, with 12.75 rounded to 13.
    const struct {
        int firms;
        bool full;
        int columns;
        std::vector<Cells> rows;
    } cases[] = {
        {1,
         false,
         8,
         {{"", "13", "2", "", "", "12:00:02", "0.000", ""},
          {"IDX90PC7", "77", "1", "", "", "12:00:01", "38.500", ""},
          {"IDX100CC7", "1234.50", "3", "", "", "12:00:00", "6172.500", ""}}},
        {0,
         true,
         6,
         {{"", "13", "2", "12:00:02", "0.000", ""},
          {"OPT.IDX90PC7", "77", "1", "12:00:01", "38.500", ""},
          {"OPT.IDX100CC7", "1234.50", "3", "12:00:00", "6172.500", ""}}},
    };
    for (const auto& c : cases) {
        // Both switches are set before the view opens, and each case opens a view of its own over
        // the same three deals instead of switching a live one. Without firms the two client
        // columns drop out, which moves the time from column 5 to column 3.
        g_nFirmCount = c.firms;
        g_bFullIsin = c.full;
        CDealFormView& view = Open<CDealFormView>();
        EXPECT_EQ(view.List()->GetColumnCount(), c.columns) << c.firms;
        ASSERT_EQ(view.ItemCount(), 3);
        for (int r = 0; r < 3; ++r) EXPECT_EQ(Row(view, r, c.columns), c.rows[r]) << c.firms;
        m_views.clear();
    }
    // The triads on the series' own decimals.
    g_nFirmCount = 1;
    // The latest time puts this deal in row 0. The full-code switch is still on from the last
    // case, which does not matter here because only the price cell is read.
    AddDeal({4, 501, 123456.5, 1, {}, {}, {}, {}, {}, kNoon + 3});
    CDealFormView& view = Open<CDealFormView>();
    view.OnDivideOnTriads();
    EXPECT_EQ(view.CellText(0, 1), "123 456.50");
}

TEST_F(OptDealViewsTest, EveryDollarValueIsZeroWhileTheRateIsZero) {
    // A rate of zero cannot be divided by, so the cells must fall back to 0.000 and not show an
    // infinite value.
    m_rate = 0;
    // The market's deals and the firm's own.
    AddDeal({1, 501, 1234.5, 3, {}, {}, {}, {}, {}, kNoon});
    AddDeal({2, 502, 77, 1, {}, {}, {}, {}, {}, kNoon + 1});
    AddDeal({3, 501, 1234.5, 3, "FZ00", "001", "FA00", "007", {}, kNoon});
    AddDeal({4, 502, 77, 1, "FA00", "009", "FZ00", "002", "N", kNoon + 1});
    CDealFormView& deals = Open<CDealFormView>();
    COwnDealFormView& own = Open<COwnDealFormView>();
    // Four deals were added but each view lists two: the deals without firms in one, those with
    // firms in the other.
    ASSERT_EQ(deals.ItemCount(), 2);
    ASSERT_EQ(own.ItemCount(), 2);
    for (int r = 0; r < 2; ++r) {
        // Column 6 is the dollar value only in the eight-column layout; in the six-column one it
        // would be column 4.
        EXPECT_EQ(deals.CellText(r, 6), "0.000") << r;
        EXPECT_EQ(own.CellText(r, 6), "0.000") << r;
    }
}

TEST_F(OptDealViewsTest, OwnDealsHaveTheOptionColumnsAndCells) {
    // The fields after the amount are the buyer's firm and client, then the seller's. Only the
    // codes of FZ00 are shown, so here 001 appears as the buyer and 007 stays blank.
    AddDeal({1, 501, 1234.5, 3, "FZ00", "001", "FA00", "007", {}, kNoon});
    AddDeal({2, 502, 77, 1, "FA00", "009", "FZ00", "002", "N", kNoon + 1});
    // Both sides are FZ00, so both client codes must appear.
    AddDeal({3, 999, 12.75, 2, "FZ00", "003", "FZ00", "004", "E", kNoon + 2});
    COwnDealFormView& view = Open<COwnDealFormView>();
    // Titles are compared exactly, including the padding spaces around the time.
    const Cells titles = {"Инстр", "Премия", "К-во", "Прод", "Куп", " Время  ", "USD", "N"};
    const Cells tips = {"Инструмент",
                        "Цена сделки",
                        "К-во в сделке",
                        "Код клиента продавца",
                        "Код клиента покупателя",
                        "Время сделки",
                        "Премия в USD или Доходность",
                        "'N' - внесистемные сделки, 'E' - сделки экспирации, 'D' - исполнения"};
    ASSERT_EQ(view.List()->GetColumnCount(), 8);
    const QorControls::CFlatHeaderCtrl* header = view.List()->Header();
    ASSERT_NE(header, nullptr);
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(view.List()->GetColumnTitle(c).toStdString(), titles[c]) << c;
        EXPECT_EQ(header->GetColumnTip(c).toStdString(), tips[c]) << c;
    }
    ASSERT_EQ(view.ItemCount(), 3);
    EXPECT_EQ(Row(view, 0, 8), (Cells{"", "13", "2", "004", "003", "12:00:02", "0.000", "E"}));
    EXPECT_EQ(Row(view, 1, 8),
              (Cells{"IDX90PC7", "77", "1", "002", "", "12:00:01", "38.500", "N"}));
    EXPECT_EQ(Row(view, 2, 8),
              (Cells{"IDX100CC7", "1234.50", "3", "", "001", "12:00:00", "6172.500", ""}));
}

TEST_F(OptDealViewsTest, TheInstrumentComboListsTheSeriesAndTheViewFollowsOne) {
    AddDeal({1, 501, 1234.5, 3, {}, {}, {}, {}, {}, kNoon});
    AddDeal({2, 502, 77, 1, {}, {}, {}, {}, {}, kNoon + 1});
    CDealFormView& view = Open<CDealFormView>();
    QComboBox* combo = view.IsinCombo();
    // One item for all instruments, then one for each of the two series.
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0).toStdString(), LoadResString(1431));
    EXPECT_EQ(combo->itemText(1).toStdString(), "IDX100CC7");
    EXPECT_EQ(combo->itemText(2).toStdString(), "IDX90PC7");
    EXPECT_EQ(view.ItemCount(), 2);
    // The current instrument (0x0405) picks the series' item and its deals.
    QorControls::SendMessage(&view, CDealsViewBase::kWmCurrentIsinChanged, 502, 0);
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(view.ItemCount(), 1);
    EXPECT_EQ(view.CellText(0, 0), "IDX90PC7");
    // The contract command asks for that series' card.
    view.ViewInfContract();
    // Comparing the whole list also proves that the hook was called once and not for the other
    // series.
    EXPECT_EQ(m_contracts, std::vector<int32_t>{502});
}

}  // namespace
