// The current report's lists over stand-in sources: which deals make the
// rows under each choice, the cell tables, concealed sides of other firms,
// missing market data and reference data, the not-ready flag.
#include "base/currentreport/report_lists.h"

#include <gtest/gtest.h>

#include "base/res_string.h"
#include "plat/text.h"
#include "report_fixture.h"
#include "zezize_ru.h"
#include "zvtest/scratch_dir.h"

namespace {

using namespace currentreport;

using reporttest::FakeDeals;

// Feeds the report's lists from in-memory sources and reads their cells as text. A test fills the
// stores, options and choices, builds a list over them, marks it ready, refreshes it to settle the
// row count and then asks for single cells. The choices and options are shared with the list, so
// changing them afterwards changes what the next cell shows. The last test sends a table through
// the encoding output and counts how often the long writers let pending messages run.
class ReportListsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reporttest::UseUtc();
        // The context points at `m_instruments`, which is declared first and so is destroyed after
        // the options.
        m_options.deals = reporttest::Context(m_instruments);
    }
    reporttest::Instruments m_instruments;
    ReportListOptions m_options;
    ReportChoices m_choices;
    ReportStores m_stores;
};

TEST_F(ReportListsTest, DealRowsFollowTheChoices) {
    FakeDeals deals(reporttest::FixtureDeals());
    CReportDealList list(&deals, m_options, m_choices);
    // Until SetReady, a refresh reports false and leaves the list empty, even though the source
    // already holds deals.
    EXPECT_FALSE(list.Refresh());  // not ready: nothing
    EXPECT_EQ(list.ItemCount(), 0);
    list.SetReady(true);
    // Of the four fixture deals three have an own side, three are not negotiated and one involves
    // client 003. The last column is the source function a single cell must use: filtering by code
    // selects the by-code pair, and sorting by instrument selects the session variants. An unknown
    // choice must not touch the source at all.
    const struct {
        int32_t choice;
        int32_t sort;
        const char* code;
        int rows;
        const char* call;
    } cases[] = {
        {6, 0, "", 3, "C"},     // every own code: the other firms' deal is not own
        {6, 0, "003", 1, "C"},  // one client
        {6, 1, "", 3, "s"},     // by instrument
        {7, 0, "", 3, "D"},     // without the negotiated deal
        {11, 0, "", 4, "D"},    // all deals
        {11, 1, "", 4, "S"},   {5, 0, "", 0, ""},  // another value: no rows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        m_choices.deal_choice = c.choice;
        m_choices.sort_field = c.sort;
        m_choices.code_key = c.code;
        // The row count follows a changed choice only after a refresh.
        list.Refresh();
        EXPECT_EQ(list.ItemCount(), c.rows);
        // CollectDeals and earlier cells have fetched deals too, so the log is cleared to leave
        // just the one fetch made for this cell.
        deals.calls.clear();
        list.CellText(0, 9);
        EXPECT_EQ(deals.calls, c.call);
        EXPECT_EQ(list.CollectDeals().size(), static_cast<size_t>(c.rows));
    }
    m_choices.deal_choice = 11;
    m_choices.sort_field = 0;
    m_choices.ascending = false;
    // No refresh comes after the last case, which left the list with 0 rows. The cell is still
    // found, because CellText goes by the current choices and the source and not by the stored row
    // count.
    EXPECT_EQ(list.CellText(0, 9), "12345678901");  // newest first
    EXPECT_EQ(list.CellText(99, 0), "");            // past the data
}

TEST_F(ReportListsTest, DealCellsConcealAnotherFirmsSide) {
    FakeDeals deals(reporttest::FixtureDeals());
    m_choices.deal_choice = 11;
    CReportDealList list(&deals, m_options, m_choices);
    std::vector<std::string> row;
    // Row 1 is the negotiated deal with own seller FZ00 and foreign buyer FZ99. The list is
    // neither ready nor refreshed here, which single cells do not need.
    for (int c = 0; c < 18; ++c) row.push_back(list.CellText(1, c));
    // Columns 3 and 4 are the seller's and buyer's codes, 7 and 8 their comments, and 9 the deal
    // id. Column 8 must be empty although the deal has a buyer's comment. 64.12345 / 100 is
    // rounded to three digits as 0.641.
    const std::vector<std::string> expected = {
        "SiZ6", "64.12345", "7",       "ABC", "",  "10:11:14", "0.641", "",  "",
        "1002", "trader1",  "trader2", "N",   "0", "0",        "0",     "0", ""};
    EXPECT_EQ(row, expected);            // the buyer of FZ99: neither code nor comment
    EXPECT_EQ(list.CellText(2, 3), "");  // two other firms
    EXPECT_EQ(list.CellText(2, 4), "");
    // The list shows the comment in full; only the dBASE field shortens it.
    EXPECT_EQ(list.CellText(0, 7), "Комментарий продавца длинный");
}

TEST_F(ReportListsTest, MarketDataRowsWithAndWithoutData) {
    auto with_data = ext::make_ref<CommonRecord>(static_cast<CZvFutCommonDataStream*>(nullptr));
    with_data->isin_id = 101;
    with_data->best_sell = 112350;
    with_data->best_buy = 112340;
    with_data->deal_count = 12;
    with_data->orders_buy_amount = 40;
    // The second record stays unfilled, not even given an instrument id, and stands for an
    // instrument without market data yet.
    auto empty = ext::make_ref<CommonRecord>(static_cast<CZvFutCommonDataStream*>(nullptr));
    m_stores.instrument_count = [] { return 2; };
    m_stores.instrument_id_at = [](int i) { return i == 0 ? 101 : 102; };
    m_stores.common = [&](int32_t id) { return id == 101 ? with_data : empty; };
    CReportCommonList list(m_stores, m_options);
    list.SetReady(true);
    list.Refresh();
    // An instrument without data still takes up a row.
    EXPECT_EQ(list.ItemCount(), 2);
    EXPECT_EQ(list.CellText(0, 0), "RIZ6");
    EXPECT_EQ(list.CellText(0, 2), "112350.00");
    // The contract value of the best selling price before it: 112350 / 100 with three digits.
    EXPECT_EQ(list.CellText(0, 3), "1123.500");
    EXPECT_EQ(list.CellText(0, 4), "112340.00");
    EXPECT_EQ(list.CellText(0, 14), "12");
    EXPECT_EQ(list.CellText(0, 20), "40");
    // Even the name stays blank, although instrument 102 is known to the look-up. Zeros here would
    // pass for real prices.
    for (int c = 0; c < 21; ++c) EXPECT_EQ(list.CellText(1, c), "") << c;  // no market data
}

// The positions lists of one firm.
class FakePositions : public IReportPositions {
  public:
    CZvLock& PosLock() override { return m_lock; }
    const std::vector<ext::ref_ptr<PositionRecord>>* Rows(const std::string& firm, int32_t grouping,
                                                          const std::string* client) override {
        // Writes down the question as firm/grouping/client, with "*" for a null client, so a test
        // can check what the list asked for. The rows are not filtered by it.
        asked = firm + "/" + std::to_string(grouping) + "/" + (client ? *client : "*");
        // The pointer leads to the fake's own vector, so the rows must not be changed while a list
        // is reading them.
        return &rows;
    }
    std::vector<ext::ref_ptr<PositionRecord>> rows;
    std::string asked;

  private:
    CZvLock m_lock;
};

TEST_F(ReportListsTest, PositionCellsWithMarginAndReferenceFallback) {
    FakePositions positions;
    auto p = ext::make_ref<PositionRecord>();
    p->isin_id = 101;
    p->client = "001";
    p->open_qty = 5;
    p->buys_qty = 3;
    p->sells_qty = 10;
    p->pos = -2;
    p->net_volume_rur = 1234.5;
    positions.rows.push_back(p);
    auto unknown = ext::make_ref<PositionRecord>();
    // Instrument 555 is not in the fixture's look-up, which forces the list to ask the reference
    // data.
    unknown->isin_id = 555;  // not in the session: the reference data names it
    unknown->pos = 4;
    positions.rows.push_back(unknown);
    m_stores.vm = [](const std::string& firm, int32_t isin, const std::string& client) {
        VmValues v;
        // The comma joins both assignments under the one condition. For another firm, instrument
        // or client the values keep their defaults, which print as 0.00.
        if (firm == "FZ00" && isin == 101 && client == "001") v.vm = 10.25, v.vm_real = -3;
        return v;  // every other record missing: 0
    };
    m_stores.fut_instrument = [](int32_t isin, FutInstrumentNames& out) {
        // Refusing other ids proves that the name of instrument 101 comes from the session look-up
        // and not from here.
        if (isin != 555) return false;
        out.isin = "OLD-3.26";
        out.short_isin = "OLH6";
        out.last_trading_day = reporttest::Moment();
        return true;
    };
    CReportPositionList list(&positions, m_stores, m_options, m_choices);
    list.SetReady(true);
    m_choices.grouping = 1;
    list.Refresh();
    // With all codes selected the client is passed as null, and the grouping goes through
    // unchanged.
    EXPECT_EQ(positions.asked, "FZ00/1/*");
    m_choices.code_key = "001";
    m_choices.all_codes = false;
    list.Refresh();
    // Once `all_codes` is off, the chosen key goes to the source and narrows the request to one
    // client.
    EXPECT_EQ(positions.asked, "FZ00/1/001");
    std::vector<std::string> row;
    for (int c = 2; c < 15; ++c) row.push_back(list.CellText(0, c));
    // Sells (10) come before buys (3), then their sum 13. The position -2 is split into 2 in
    // column 7 and 0 in column 8, and is shown signed after them.
    const std::vector<std::string> expected = {"001", "5", "10",      "3",     "13",    "2",   "0",
                                               "-2",  "7", "1234.50", "10.25", "-3.00", "0.00"};
    EXPECT_EQ(row, expected);
    EXPECT_EQ(list.CellText(0, 0), "RIZ6");
    EXPECT_EQ(list.CellText(1, 0), "OLH6");
    // The expiry comes from the reference data's moment, 2026-12-16, printed as day, month and
    // two-digit year.
    EXPECT_EQ(list.CellText(1, 1), "16/12/26");
    // The long case mirrors the short one: position +4 gives 0 in column 7 and 4 in column 8.
    EXPECT_EQ(list.CellText(1, 7), "0");
    EXPECT_EQ(list.CellText(1, 8), "4");
    EXPECT_EQ(list.CellText(1, 14), "0.00");
    EXPECT_EQ(list.CellText(2, 0), "");  // past the rows
}

TEST_F(ReportListsTest, AccountStatusTakesTheKopeckSwitchUnderTheLock) {
    std::mutex lock;
    std::vector<bool> copecks;
    m_stores.money_lock = [&] { return &lock; };
    m_stores.money_cell = [&](int, int, bool c) {
        EXPECT_FALSE(lock.try_lock());  // held by the list
        copecks.push_back(c);
        return std::string("1 000");
    };
    CReportMoneyList list(m_stores, m_options);
    list.SetReady(true);
    list.Refresh();
    // Three rows without any count in the stores: the number is fixed by the list itself.
    EXPECT_EQ(list.ItemCount(), 3);
    // The switch is changed after the list was built and is read again for each cell, so the two
    // calls record false and then true.
    m_options.money_copeck = 0;
    EXPECT_EQ(list.CellText(0, 0), "1 000");
    m_options.money_copeck = 1;
    list.CellText(2, 5);
    EXPECT_EQ(copecks, (std::vector<bool>{false, true}));
}

TEST_F(ReportListsTest, MarketMakerCellsAndImages) {
    std::vector<ext::ref_ptr<FutMMInfoRecord>> records;
    // Pairs of spread sign and amount sign, one record for each pair, covering the combinations
    // that select an image.
    const int8_t signs[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}};
    for (const auto& s : signs) {
        alignas(8) static unsigned char zero[4096] = {};
        auto r = ext::make_ref<FutMMInfoRecord>(zero);
        r->isin_id = 101;
        r->spread_sign = s[0];
        r->amount_sign = s[1];
        records.push_back(r);
    }
    records[0]->spread = 0;
    records[1]->spread = 20;
    records[1]->percent_time = 87.5;
    records[1]->client_code = "FZ00MM1";
    m_stores.mm_count = [&] { return static_cast<int>(records.size()); };
    m_stores.mm_record = [&](int i) {
        // Past the last record the store gives an empty reference, so a list that asks too far
        // gets no record rather than a bad index.
        return i < static_cast<int>(records.size()) ? records[i] : ext::ref_ptr<FutMMInfoRecord>();
    };
    CReportMarketMakerList list(m_stores, m_options);
    list.SetReady(true);
    list.Refresh();
    EXPECT_EQ(list.ItemCount(), 5);
    // A spread of 0 is shown as a blank cell, not as 0.00.
    EXPECT_EQ(list.CellText(0, 1), "");  // spread 0
    EXPECT_EQ(list.CellText(1, 1), "20.00");
    EXPECT_EQ(list.CellText(1, 6), "87.50");
    EXPECT_EQ(list.CellText(1, 9), "FZ00MM1");
    // The spread sign adds 1 and the amount sign adds 2, so both together give 3. A spread sign of
    // 2 gives image 3 on its own, even with an amount sign of 0.
    const int images[] = {0, 1, 2, 3, 3};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list.ImageOf(i), images[i]) << i;
}

}  // namespace

namespace {

// Stands in for the message pump and only counts its calls, so a test can tell how often a long
// write gives way.
class CountingPump : public currentreport::IReportPump {
  public:
    void PumpPending() override { ++count; }
    int count = 0;
};

// A string output.
class TextOutput : public IListOutput {
  public:
    // Appends, because a table arrives in many small pieces.
    void Write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

TEST_F(ReportListsTest, TablesGoThroughTheEncodingAndThePumpRunsEvery100Deals) {
    // The column titles come from the resource table, so it must be set before the columns are
    // loaded below.
    SetResourceModule(&ZezizeRussianTable);
    auto with_data = ext::make_ref<CommonRecord>(static_cast<CZvFutCommonDataStream*>(nullptr));
    with_data->isin_id = 101;
    with_data->deal_count = 3;
    m_stores.instrument_count = [] { return 1; };
    m_stores.instrument_id_at = [](int) { return 101; };
    m_stores.common = [&](int32_t) { return with_data; };
    CReportCommonList list(m_stores, m_options);
    // The column array ends with an entry whose title id is 0. The titles have to be loaded before
    // the header row can print them.
    for (ListColumnDef* c = list.Columns(); c->titleId != 0; ++c) ASSERT_TRUE(c->Load());
    list.SetReady(true);
    list.Refresh();
    TextOutput file;
    // Sits between the table writer and the file and converts what passes through to CP866, so the
    // writer itself needs no knowledge of the code page.
    CEncodingOutput out(file, kEncodingDos);
    OneTableToFile(out, list.Columns(), list, list.ColumnCount(), 1);
    // The resource strings are in the ANSI code page, so they go to UTF-8 first and from there to
    // the report's encoding. A tab follows each title.
    const std::string header = EncodeReportText(
        plat::AnsiToUtf8(LoadResString(8220)) + "\t" + plat::AnsiToUtf8(LoadResString(8221)) + "\t",
        kEncodingDos);
    EXPECT_EQ(file.text.rfind(header, 0), 0u);
    // The first data row starts on a new line after the header.
    EXPECT_NE(file.text.find("\r\nRIZ6\t"), std::string::npos);
    EXPECT_EQ(file.text.back(), '\n');
    SetResourceModule(nullptr);

    // 250 deals: the pump runs before deals 0, 100 and 200 in each writer.
    deal_list deals;
    for (int i = 0; i < 250; ++i)
        deals.push_back(reporttest::Deal(i, 101, 1, 1, "FZ00", "001", "FZ00", "002"));
    CountingPump pump;
    TextOutput table;
    CEncodingOutput table_out(table, kEncodingWindows);
    // One caption for each of the 18 columns; their text does not matter here.
    WriteDealsTable(table_out, deals, std::vector<std::string>(18, "c"), m_options.deals, &pump);
    EXPECT_EQ(pump.count, 3);
    zvtest::ScratchDir dir;
    std::error_code ec;
    plat::UniqueFd fd = OpenReportFile(dir.Path("p.dbf"), kOpenCreate, ec);
    ASSERT_TRUE(fd);
    WriteDbfFile(fd.get(), deals, kEncodingDos, kOpenCreate, reporttest::ReportTime(),
                 m_options.deals, &pump);
    // The counter is not reset between the writers: 3 calls from the text table and 3 from the
    // dBASE file.
    EXPECT_EQ(pump.count, 6);
}

}  // namespace
