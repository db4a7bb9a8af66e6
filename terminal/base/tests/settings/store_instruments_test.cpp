// The per-contract keys over the real stores, handed rows as their message
// threads would hand them: the contracts of the reference data, the
// session's instruments of each contract by their spot sign.
#include <gtest/gtest.h>

#include <string>

#include "base/settings_io.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "ini/ini_text.h"
#include "store_fixture.h"

namespace {

using Contents = ext::schemes::fut_sess_contents::fut_sess_contents;
using Contract = ext::schemes::fut_info::fut_vcb;
using exttest::RowMaker;

// A fresh pair of empty futures stores backs each test, so rows fed by one test are not there in
// the next. The helpers feed a single row apiece through the same path, and the test body then
// builds a settings object over the filled stores.
class StoreInstrumentsTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        info = storetest::MakeStore<CZvFutInfoDataStream>();
        contents = storetest::MakeStore<ext::CZvFutSessContentsDataStream>();
    }
    void TearDown() override {
        // The stores are let go in the reverse of the order they were made in, and before the base
        // fixture is torn down.
        contents.reset();
        info.reset();
        ExtTest::TearDown();
    }
    // The id doubles as replID and revision, and the last argument of Repl, 0, makes it a live
    // row.
    void PutContract(int64_t id, const std::string& code) {
        RowMaker<Contract> row(CreateFutInfoScheme);
        row.Repl(id, id, 0).Set(Contract::code_vcb, code);
        storetest::Feed(info, row);
    }
    // isin_id also serves as replID, revision and sort order, so instruments list in the order of
    // their ids, and the names derive from it: 10 gives S10 and ISIN10. roundto is the number of
    // decimals used when a price is written back.
    void PutInstrument(int32_t isin_id, const std::string& contract, uint32_t signs,
                       int32_t roundto) {
        RowMaker<Contents> row(CreateFutSessContentsScheme);
        row.Repl(isin_id, isin_id, 0)
            .Set(Contents::isin_id, isin_id)
            .Set(Contents::sort_order, isin_id)
            .Set(Contents::signs, signs)
            .Set(Contents::roundto, roundto)
            .Set(Contents::code_vcb, contract)
            .Set(Contents::short_isin, "S" + std::to_string(isin_id))
            .Set(Contents::isin, "ISIN" + std::to_string(isin_id));
        storetest::Feed(contents, row);
    }

    ext::ref_ptr<CZvFutInfoDataStream> info;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> contents;
};

}  // namespace

TEST_F(StoreInstrumentsTest, KeysLandOnTheContractsInstrumentsAndAreWrittenBack) {
    PutContract(1, "Si");
    PutContract(2, "RTS");
    PutContract(3, "GOLD");  // no instruments
    // The 0x4 bit decides which keys an instrument takes: 10 and 13 follow the Spot keys of Si, 11
    // and 12 the plain ones of their contracts.
    PutInstrument(10, "Si", 0x4, 2);
    PutInstrument(11, "Si", 0, 0);
    PutInstrument(12, "RTS", 0, 3);
    PutInstrument(13, "Si", 0x4, 4);

    CStoreInstruments stores(info.get(), contents.get());
    CTradeAppSettings s;
    CTerminalSettings io(s, "", "Zezize", nullptr, &stores);
    io.ReadFromIniText(NS_ZvSysIni::IniText::Parse(
        "[Zezize]\nDIPriceRubleSpot_Si=1.25\nDINumberCBSpot_Si=3\nDIPriceRuble_Si=2.5\n"
        "DINumberCB_RTS=7\nDIPriceRuble_GOLD=9\n"));
    // A key that is not in the text leaves the value at 10: Si has no plain count, so 11 keeps 10,
    // and RTS has no price, so 12 keeps 10.0. The two spot instruments of Si share one key and
    // read alike.
    const struct {
        int32_t isin_id;
        double value;
        int32_t count;
    } expected[] = {{10, 1.25, 3}, {11, 2.5, 10}, {12, 10.0, 7}, {13, 1.25, 3}};
    for (const auto& e : expected) {
        const auto record = contents->GetInstrument(e.isin_id);
        EXPECT_EQ(record->defaultValue, e.value) << e.isin_id;
        EXPECT_EQ(record->defaultCount, e.count) << e.isin_id;
    }

    NS_ZvSysIni::IniText text;
    io.WriteToIniText(text);
    // One key stands for both 10 and 13, and the text has the two decimals of 10, not the four of
    // 13.
    EXPECT_EQ(text.GetString("Zezize", "DIPriceRubleSpot_Si"), "1.25");
    EXPECT_EQ(text.GetString("Zezize", "DINumberCBSpot_Si"), "3");
    EXPECT_EQ(text.GetString("Zezize", "DIPriceRuble_Si"), "2");  // no decimals: 2.5 to even
    // This price was not in the text that was read, yet it is written: the value 10 with the three
    // decimals of instrument 12.
    EXPECT_EQ(text.GetString("Zezize", "DIPriceRuble_RTS"), "10.000");
    EXPECT_EQ(text.GetString("Zezize", "DINumberCB_RTS"), "7");
    // A key is written only where an instrument can supply its value. RTS has no spot instrument,
    // and the 9 read for GOLD had no instrument to land on, so neither key comes back.
    EXPECT_FALSE(text.GetString("Zezize", "DIPriceRubleSpot_RTS"));
    EXPECT_FALSE(text.GetString("Zezize", "DIPriceRuble_GOLD"));
}

// The options terminal's per-underlying keys over the options store: read
// onto every option of the underlying, written with the option's decimals.
TEST_F(StoreInstrumentsTest, UnderlyingKeysLandOnTheOptionsAndAreWrittenBack) {
    namespace t = ext::schemes::opt_sess_contents;
    // The options store is built on the fixture's futures store, which stays empty in this test.
    ext::ref_ptr<CZvOptSessContentsDataStream> options(
        new CZvOptSessContentsDataStream(nullptr, contents));
    options->Create();
    // Underlyings and options draw on one counter, so revisions keep rising across both tables.
    int64_t revision = 0;
    const auto put_underlying = [&](int64_t id, const std::string& code) {
        RowMaker<t::opt_vcb> row(CreateOptSessContentsScheme);
        row.Repl(id, ++revision).Set(t::opt_vcb::code_vcb, code);
        storetest::Feed(options, row);
    };
    const auto put_option = [&](int32_t isin_id, const std::string& code, int32_t roundto) {
        RowMaker<t::opt_sess_contents> row(CreateOptSessContentsScheme);
        using O = t::opt_sess_contents;
        row.Repl(isin_id, ++revision)
            .Set(O::isin_id, isin_id)
            .Set(O::sort_order, isin_id)
            .Set(O::roundto, roundto)
            .Set(O::code_vcb, code)
            .Set(O::short_isin, "O" + std::to_string(isin_id))
            .Set(O::isin, "OPT" + std::to_string(isin_id));
        storetest::Feed(options, row);
    };
    put_underlying(1, "IDX");
    put_underlying(2, "RI");
    put_option(20, "IDX", 2);
    put_option(21, "RI", 0);
    put_option(22, "IDX", 2);

    COptStoreUnderlyings underlyings(options.get());
    CTradeAppSettings s;
    // The terminal kind is set before the settings object is made, and the options store is then
    // handed over separately in place of the instruments argument, which is null here.
    s.terminal = ext::terminal_kind::options;
    CTerminalSettings io(s, "", "Vireza", nullptr, nullptr);
    io.SetOptionsStore(&underlyings);
    io.ReadFromIniText(NS_ZvSysIni::IniText::Parse(
        "[Vireza]\nDIPriceRuble_IDX=1.5\nDINumberCB_IDX=4\nDINumberCB_RI=6\n"));
    // Options 20 and 22 share IDX and get the same pair. RI has a count but no price in the text,
    // so 21 keeps 10.0.
    const struct {
        int32_t isin_id;
        double value;
        int32_t count;
    } expected[] = {{20, 1.5, 4}, {21, 10.0, 6}, {22, 1.5, 4}};
    for (const auto& e : expected) {
        const auto record = options->GetRecord(e.isin_id);
        EXPECT_EQ(record->defaultValue, e.value) << e.isin_id;
        EXPECT_EQ(record->defaultCount, e.count) << e.isin_id;
    }
    NS_ZvSysIni::IniText text;
    io.WriteToIniText(text);
    // The decimals come from the options: 1.5 with roundto 2 gives 1.50, and the untouched 10.0 of
    // RI with roundto 0 gives 10.
    EXPECT_EQ(text.GetString("Vireza", "DIPriceRuble_IDX"), "1.50");
    EXPECT_EQ(text.GetString("Vireza", "DINumberCB_IDX"), "4");
    EXPECT_EQ(text.GetString("Vireza", "DIPriceRuble_RI"), "10");
    EXPECT_FALSE(text.GetString("Vireza", "DIPriceRubleSpot_IDX"));
    // The test's reference goes while the fixture still holds the futures store that the options
    // store was built on.
    options.reset();
}
