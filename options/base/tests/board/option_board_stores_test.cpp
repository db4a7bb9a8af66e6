// The option board over the application's stores fed with rows as the
// exchange sends them: the listed options of the options store in its
// order under the store's series texts, an option's cells from the options
// market data and the volatility stream, the band text from the futures
// market data in the futures' decimals, and the central strike the options
// store works out from the futures' price.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/stores/fut_sess_contents_store.h"
#include "ext/schemes/fut_common.h"
#include "ext/schemes/fut_sess_contents.h"
#include "ext/schemes/opt_common.h"
#include "ext/streams/common_streams.h"
#include "testing/ext_fixture.h"
#include "testing/row_maker.h"
#include "vireza/option_board.h"
#include "vireza/volatility.h"

namespace {

namespace schemes = ext::schemes;
using exttest::RowMaker;
using Instrument = schemes::fut_sess_contents::fut_sess_contents;
using Option = schemes::opt_sess_contents::opt_sess_contents;
using Common = schemes::fut_common::common;
using OptCommon = schemes::opt_common::common;
using Volat = vireza::schemes::volatility::volat;
using namespace vireza::board;

constexpr int32_t kFut = 10;

// CreateOptCommonScheme has an extra leading argument, while RowMaker is given functions that take
// the scheme pointer alone; this adapter closes the gap.
ZvErrCode BuildOptCommon(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateOptCommonScheme(nullptr, scheme);
}

// Creates the five streams the board reads and loads one futures row. Tests then feed rows
// straight into OnData, with no connection involved.
class OptionBoardStoresTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        m_futures = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(nullptr));
        m_futures->Create();
        // Takes the futures stream in its constructor, so m_futures has to exist first.
        m_options = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(nullptr, m_futures));
        m_options->Create();
        m_opt_common = ext::ref_ptr<CZvOptCommonDataStream>(new CZvOptCommonDataStream(nullptr));
        m_opt_common->Create();
        m_fut_common = ext::ref_ptr<CZvFutCommonDataStream>(new CZvFutCommonDataStream(nullptr));
        m_fut_common->Create();
        m_volat = ext::ref_ptr<CZvVolatDataStream>(new CZvVolatDataStream(nullptr));
        m_volat->Create();

        // One decimal (roundto 1) is what later makes the band show 1510.0. The old_kotir of 1500
        // is the only price in this row, and the central strike is worked out from the futures
        // stream.
        RowMaker<Instrument> fut(CreateFutSessContentsScheme);
        fut.Repl(kFut, ++m_revision)
            .Set(Instrument::isin_id, kFut)
            .Set(Instrument::short_isin, std::string("IDXH7"))
            .Set(Instrument::isin, std::string("IDX-3.27"))
            .Set(Instrument::roundto, 1)
            .Set(Instrument::signs, 0x40)
            .Set(Instrument::old_kotir, 1500.0);
        m_futures->OnData(fut.Record(), Instrument::kIndex);
    }
    // Releases the streams in reverse order of creation, so the options stream goes before the
    // futures stream it was built on, and all of them before the base fixture is torn down.
    void TearDown() override {
        m_volat.reset();
        m_fut_common.reset();
        m_opt_common.reset();
        m_options.reset();
        m_futures.reset();
        ExtTest::TearDown();
    }
    // Sends one option row on the futures kFut. The id serves as replID too, and the shared
    // counter gives each row a higher revision than the last. Only the month of the expiry varies,
    // which is enough to put options into different series.
    void PutOption(int32_t isin_id, int32_t sort_order, double strike, int8_t put, int month,
                   uint32_t signs = 0x50) {
        RowMaker<Option> row(CreateOptSessContentsScheme);
        row.Repl(isin_id, ++m_revision)
            .Set(Option::isin_id, isin_id)
            .Set(Option::fut_isin_id, kFut)
            .Set(Option::short_isin, "O" + std::to_string(isin_id))
            .Set(Option::isin, "OPT" + std::to_string(isin_id))
            .Set(Option::code_vcb, std::string("IDX"))
            .Set(Option::roundto, 2)
            .Set(Option::strike, strike)
            .Set(Option::put, put)
            .Set(Option::signs, signs)
            .Set(Option::sort_order, sort_order)
            .Set(Option::d_exec_end,
                 ZvTIME{2027, static_cast<uint16_t>(month), 18, 18, 45, 0, 0, 0});
        m_options->OnData(row.Record(), Option::kIndex);
    }

    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_futures;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_options;
    ext::ref_ptr<CZvOptCommonDataStream> m_opt_common;
    ext::ref_ptr<CZvFutCommonDataStream> m_fut_common;
    ext::ref_ptr<CZvVolatDataStream> m_volat;
    int64_t m_revision = 0;
};

TEST_F(OptionBoardStoresTest, ListsTheStoresOptionsWithTheirMarketDataAndVolatility) {
    // Rows arrive as 101, 102, 103, but sort_order lists them as 102, 103, 101. March is therefore
    // met first through 102 and June second through 103.
    PutOption(101, 3, 1500, 0, 3);
    PutOption(102, 1, 1500, 1, 3);
    PutOption(103, 2, 1600, 0, 6);
    PutOption(104, 4, 1400, 1, 3, 0x40);  // not listed: no 0x10

    // Market data for the call 101 only; the put 102 is left without any, to show what its cells
    // read then.
    RowMaker<OptCommon> oc(BuildOptCommon);
    oc.Repl(1, 1)
        .Set(OptCommon::isin_id, 101)
        .Set(OptCommon::best_sell, 25.5)
        .Set(OptCommon::best_buy, 24.0);
    m_opt_common->OnData(oc.Record(), OptCommon::kIndex);
    RowMaker<Common> fc(CreateFutCommonScheme);
    fc.Repl(1, 1)
        .Set(Common::isin_id, kFut)
        .Set(Common::best_sell, 1510.0)
        .Set(Common::best_buy, 1505.0)
        .Set(Common::price, 1507.5);
    m_fut_common->OnData(fc.Record(), Common::kIndex);
    // The volatility row is matched to the option by isin_id.
    RowMaker<Volat> v(CreateVolatilityScheme);
    v.Repl(1, 1)
        .Set(Volat::isin_id, 101)
        .Set(Volat::sess_id, 7101)
        .Set(Volat::volat_, 31.25)
        .Set(Volat::theor_price, 26.0)
        .Set(Volat::theor_price_limit, 27.0);
    // Table index 0, as the volatility scheme holds a single table.
    m_volat->OnData(v.Record(), 0);

    CBoardStores stores(m_options, m_opt_common, m_fut_common, m_volat, m_futures);
    COptionBoard board(&stores);
    board.RebuildBoard({});
    // Four rows: the March header, strike 1500 with 102 and 101, the June header and strike 1600
    // with 103. ASSERT stops the test here, since the rows are read by index below.
    ASSERT_EQ(board.Refresh({}), 4);

    // Series in the order the listed options (by sort_order) first meet them.
    const std::string march = m_options->GetRecord(102)->seriesText;
    const std::string june = m_options->GetRecord(103)->seriesText;
    // The store composes the series texts, so the test takes them from its records and asks only
    // that they are filled and differ.
    ASSERT_FALSE(march.empty());
    ASSERT_NE(march, june);
    EXPECT_EQ(board.SeriesOrder(), (std::vector<std::string>{march, june}));
    const BoardRow header = board.GetRow(0), row = board.GetRow(1);
    EXPECT_EQ(header.key, march);
    // A header row has no put; the field carries the id of the underlying futures.
    EXPECT_EQ(header.put, kFut);
    EXPECT_EQ(row.put, 102);
    EXPECT_EQ(row.call, 101);

    const TextOptions options;
    EXPECT_EQ(board.CellText(row, 2, options), "O101");
    // The option's roundto of 2 turns 25.5 into 25.50.
    EXPECT_EQ(board.CellText(row, 3, options), "25.50");
    EXPECT_EQ(board.CellText(row, 4, options), "24.00");
    EXPECT_EQ(board.CellText(row, 15, options), "26.00");
    EXPECT_EQ(board.CellText(row, 16, options), "27.00");
    // Volatility does not follow roundto: the default options give it three decimals, so 31.25
    // reads 31.250.
    EXPECT_EQ(board.CellText(row, 17, options), "31.250");
    EXPECT_EQ(board.CellText(row, 37, options), "0.00");  // the put has no market data
    EXPECT_EQ(board.CellText(row, 38, options), "O102");
    // The prices come from the futures market data and the decimals from the futures' own record.
    EXPECT_EQ(board.HeaderText(header, false), march + " прод: 1510.0 куп: 1505.0 посл: 1507.5");

    // The central strike is the one nearest the futures' price.
    CColorTable colors(OptionColorTableLayout());
    CellColors out;
    // Row 1 is strike 1500, equal to the futures' old_kotir of 1500. The zero time arguments do
    // not matter, as this colour does not fade.
    EXPECT_TRUE(board.CellColor(row, kStrikeColumn, colors, 0, 0, out));
    EXPECT_EQ(out.back, 0xFF80FFu);
}

}  // namespace
