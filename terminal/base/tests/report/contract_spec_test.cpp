// The contract specification's texts: a contract's fields for each kind of
// contract, the base futures' fields from fut_vcb rows, and the
// deliverable bonds of the reference data.
#include "base/contract_spec.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>

#include "base/app_globals.h"
#include "store_fixture.h"

namespace {

namespace t = futinfo::t;
using namespace contract_spec;
using exttest::RowMaker;
using Record = ext::ref_ptr<FutSessContentsRecord>;

// The fields are filled at noon with tm_isdst at -1, so mktime settles summer time itself and an
// hour's shift cannot move the date. tm counts years from 1900 and months from 0: LocalDate(2026,
// 1, 5) sets tm_year 126 and tm_mon 0, and the texts show it as 05/01/26.
int64_t LocalDate(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

// The session's instruments a two-part contract looks its legs up in.
class Legs : public ext::IInstrumentLookup {
  public:
    // Never returns null: an unknown id gets a fresh record that is not kept in the map. Callers
    // can therefore read fields at once, and an absent instrument shows up only as unset fields.
    Record GetInstrument(int32_t isin_id) override {
        const auto it = records.find(isin_id);
        return it != records.end() ? it->second : Record(new FutSessContentsRecord(this));
    }
    // The map and the caller share one record, so fields set through the returned reference are
    // what a later GetInstrument sees. Adding an id again replaces the map's entry and leaves
    // earlier references on the old record.
    Record Add(int32_t isin_id) {
        Record r(new FutSessContentsRecord(this));
        r->isin_id = isin_id;
        records[isin_id] = r;
        return r;
    }
    std::map<int32_t, Record> records;
};

// A usual limited contract with two decimals.
Record Usual(Legs& legs) {
    Record c = legs.Add(1);
    c->name = "Si-12.26";
    c->roundto = 2;
    c->min_step = 0.01;
    c->step_price = 0.01;
    c->lot_volume = 1000;
    c->exch_pay = 1.5;
    c->is_limited = 1;
    c->last_cl_quote = 1234.56;
    // The limits are distances from last_cl_quote, not prices: 1234.56 - 100 and 1234.56 + 100
    // give the 1 134.56 and 1 334.56 the tests expect.
    c->limit_up = 100;
    c->limit_down = 100;
    c->sell_deposit = 12345.678;
    c->buy_deposit = 999.5;
    c->d_start = LocalDate(2026, 1, 5);
    // d_pg is shown as the last day and d_exp as the settlement day. They differ by one day here
    // so that a mix-up of the two would fail a test.
    c->d_pg = LocalDate(2026, 12, 17);
    c->d_exp = LocalDate(2026, 12, 18);
    c->step_price_interclr = 12345.6;
    c->step_price_clr = 0.5;
    return c;
}

TEST(ContractTexts, AUsualContract) {
    Legs legs;
    const ContractTexts t = MakeContractTexts(*Usual(legs), false);
    EXPECT_EQ(t.name, "Si-12.26");
    // Fees and tick values carry five decimals whatever roundto is, so 1.5 becomes 1.50000. The
    // tick, the limits and the last quote follow the contract's own precision.
    EXPECT_EQ(t.exch_pay, "1.50000");
    EXPECT_EQ(t.basic_indicator, "");
    EXPECT_FALSE(t.basic_indicator_enabled);
    EXPECT_EQ(t.contract_type, kUsualContract);
    EXPECT_EQ(t.volume, "1 000");
    EXPECT_EQ(t.tick, "0.01");
    EXPECT_EQ(t.tick_value, "0.01000");
    EXPECT_EQ(t.tick_label, kTick);
    EXPECT_EQ(t.tick_value_label, kTickValue);
    EXPECT_EQ(t.lower_limit, "1 134.56");
    EXPECT_EQ(t.upper_limit, "1 334.56");
    // Margins have two decimals and grouped thousands: 12345.678 is rounded to 12 345.68, and
    // 999.5 is padded to 999.50.
    EXPECT_EQ(t.sell_margin, "12 345.68");
    EXPECT_EQ(t.buy_margin, "999.50");
    EXPECT_FALSE(t.two_part);
    EXPECT_EQ(t.first_day, "05/01/26");
    EXPECT_EQ(t.last_day, "17/12/26");
    EXPECT_EQ(t.settlement_day, "18/12/26");
    EXPECT_EQ(t.last_quote, "1 234.56");
    EXPECT_EQ(t.first_part_settlement, "");
    EXPECT_EQ(t.second_part_settlement, "");
    // Without a currency rate of the base futures: no clearing tick values.
    EXPECT_EQ(t.interclr_tick_value, "");
    EXPECT_EQ(t.clr_tick_value, "");
    // Usual puts a new record under id 1 with the same values, so the flag is the only difference
    // from the first call.
    const ContractTexts rate = MakeContractTexts(*Usual(legs), true);
    EXPECT_EQ(rate.interclr_tick_value, "12 345.60000");
    EXPECT_EQ(rate.clr_tick_value, "0.50000");
}

// Each row changes a few fields of the usual contract and gives the texts that depend on them. The
// upper limit has no column, as only its presence is checked.
TEST(ContractTexts, KindsOfContract) {
    struct Case {
        const char* what;
        int8_t is_percent;
        uint32_t signs;
        int8_t is_limited;
        int32_t lot_volume;
        const char* indicator;
        bool indicator_enabled;
        uint32_t type;
        uint32_t tick_label, tick_value_label;
        const char* lower;
        const char* volume;
    };
    const Case cases[] = {
        {"percent", 1, 0, 1, 1, "7.25", true, kPercentContract, kTick, kTickValue, "1 134.56", "1"},
        {"weather", 2, 0, 1, 999, "7.25", true, kWeatherContract, kTick, kTickValue, "1 134.56",
         "999"},
        {"other percent kind", 3, 0, 1, 1000000, "", true, kUsualContract, kTick, kTickValue,
         "1 134.56", "1 000 000"},
        {"unlimited", 0, 0, 0, 12345678, "", false, kUsualContract, kTick, kTickValue, "",
         "12 345 678"},
        {"rate bit alone", 0, 0x1000, 1, 1000, "", false, kUsualContract, kTick, kTickValue,
         "1 134.56", "1 000"},
        {"two-part", 0, 0x100, 1, 1000, "", false, kUsualContract, kTick, kTickValue, "1 134.56",
         "1 000"},
        {"two-part rate", 0, 0x1100, 1, 1000, "", false, kUsualContract, kRateTick,
         kRateTickValue, "1 134.56", "1 000"},
    };
    for (const Case& c : cases) {
        // A new lookup and record for each row keep one row's changes out of the next.
        Legs legs;
        Record r = Usual(legs);
        r->is_percent = c.is_percent;
        // The rate is set in every row, so an empty indicator comes from the kind of contract and
        // not from a missing value. Kinds 1 and 2 show 7.254 as 7.25, kind 3 enables the field but
        // leaves it empty, and kind 0 does neither.
        r->percent_rate = 7.254;
        r->signs = c.signs;
        r->is_limited = c.is_limited;
        r->lot_volume = c.lot_volume;
        const ContractTexts t = MakeContractTexts(*r, false);
        EXPECT_EQ(t.basic_indicator, c.indicator) << c.what;
        EXPECT_EQ(t.basic_indicator_enabled, c.indicator_enabled) << c.what;
        EXPECT_EQ(t.contract_type, c.type) << c.what;
        // The rate labels need both bits, 0x100 and 0x1000 together. The rows with just one of
        // them keep the plain tick labels.
        EXPECT_EQ(t.tick_label, c.tick_label) << c.what;
        EXPECT_EQ(t.tick_value_label, c.tick_value_label) << c.what;
        EXPECT_EQ(t.lower_limit, c.lower) << c.what;
        // limit_up and limit_down stay at 100 in the unlimited row too, so it is is_limited alone
        // that empties both texts.
        EXPECT_EQ(t.upper_limit.empty(), !c.is_limited) << c.what;
        EXPECT_EQ(t.volume, c.volume) << c.what;
    }
}

// The instrument keeps its own d_start and d_exp from Usual, yet both texts must be empty: the two
// settlement dates of the legs stand in for them. Only the last day still comes from the
// instrument's own d_pg.
TEST(ContractTexts, ATwoPartInstrumentShowsItsLegsSettlementDates) {
    Legs legs;
    Record spread = Usual(legs);
    spread->signs = 0x100;
    // isin_id_rd names the first part and isin_id_rb the second. The legs expire in different
    // months, so swapped ids would be noticed.
    spread->isin_id_rd = 11;
    spread->isin_id_rb = 12;
    legs.Add(11)->d_exp = LocalDate(2026, 12, 18);
    legs.Add(12)->d_exp = LocalDate(2027, 3, 19);
    ContractTexts t = MakeContractTexts(*spread, false);
    EXPECT_TRUE(t.two_part);
    EXPECT_EQ(t.first_day, "");
    EXPECT_EQ(t.settlement_day, "");
    EXPECT_EQ(t.last_day, "17/12/26");
    EXPECT_EQ(t.first_part_settlement, "18/12/26");
    EXPECT_EQ(t.second_part_settlement, "19/03/27");
    // A leg the session does not know has no date.
    spread->isin_id_rb = 99;
    // The lookup answers id 99 with a fresh record whose d_exp was never set, and an unset date
    // must give an empty text rather than a date at the start of the epoch.
    t = MakeContractTexts(*spread, false);
    EXPECT_EQ(t.second_part_settlement, "");
}

TEST(ContractTexts, TheEmptyRecordShowsZerosAndEmptyTexts) {
    Legs legs;
    // Id -1 misses the empty map, so this is the record that any unknown instrument gets. Amounts
    // keep their decimals at zero, while dates and limits are empty. With the flag on, a clearing
    // value of zero is shown as 0.00000, unlike the empty text it has with the flag off.
    const ContractTexts t = MakeContractTexts(*legs.GetInstrument(-1), true);
    EXPECT_EQ(t.name, "");
    EXPECT_EQ(t.exch_pay, "0.00000");
    EXPECT_EQ(t.volume, "0");
    EXPECT_EQ(t.tick, "0");
    EXPECT_EQ(t.tick_value, "0.00000");
    EXPECT_EQ(t.lower_limit, "");
    EXPECT_EQ(t.sell_margin, "0.00");
    EXPECT_EQ(t.first_day, "");
    EXPECT_EQ(t.last_day, "");
    EXPECT_EQ(t.settlement_day, "");
    EXPECT_EQ(t.last_quote, "0");
    EXPECT_EQ(t.clr_tick_value, "0.00000");
}

class ContractReferenceData : public storetest::StoreTest<CZvFutInfoDataStream> {
  protected:
    // One counter gives both the row id and the revision for all tables, so each call adds a new
    // row and can't replace an earlier one. The setter runs before the row is fed, since the store
    // sees only what is in it by then.
    template <class Table, class Set>
    void Put(Set set) {
        RowMaker<Table> row(CreateFutInfoScheme);
        ++m_id;
        row.Repl(m_id, m_id, 0);
        set(row);
        storetest::Feed(m_store, row);
    }
    void Vcb(const char* code, const char* exec_type, const char* scheme, int32_t rate_id,
             int8_t scalped = 0) {
        Put<t::fut_vcb>([&](auto& r) {
            r.Set(t::fut_vcb::code_vcb, code)
                .Set(t::fut_vcb::name, std::string("name of ") + code)
                .Set(t::fut_vcb::exec_type, exec_type)
                .Set(t::fut_vcb::trade_scheme, scheme)
                .Set(t::fut_vcb::curr, "RUB")
                .Set(t::fut_vcb::exch_pay_scalped, scalped)
                .Set(t::fut_vcb::rate_id, rate_id);
        });
    }
    void Bond(int32_t bond_id, const char* small_name, int8_t bond_type) {
        Put<t::fut_bond_registry>([&](auto& r) {
            r.Set(t::fut_bond_registry::bond_id, bond_id)
                .Set(t::fut_bond_registry::small_name, small_name)
                .Set(t::fut_bond_registry::bond_type, bond_type);
        });
    }
    // Links a contract to a bond without needing the bond's registry row, which lets a test feed a
    // link to a bond that does not exist.
    void BondOf(int32_t isin_id, int32_t bond_id, double factor) {
        Put<t::fut_bond_isin>([&](auto& r) {
            r.Set(t::fut_bond_isin::isin_id, isin_id)
                .Set(t::fut_bond_isin::bond_id, bond_id)
                .Set(t::fut_bond_isin::coeff_conversion, factor);
        });
    }
    int64_t m_id = 0;
};

TEST_F(ContractReferenceData, BaseFuturesByCodeElseByIndex) {
    BaseFutures none;
    // With no rows even index 0 finds nothing, so the fallback by index has to check the size of
    // the list.
    EXPECT_FALSE(FindBaseFutures(*m_store, "Si", 0, none));
    struct Case {
        const char* code;
        const char* exec_type;
        const char* scheme;
        uint32_t settlement, form;
    };
    const Case cases[] = {
        {"A1", "A", "F", kAlternative, kFullGuarantee}, {"D1", "D", "G", kDelivery, kPledge},
        {"I1", "I", "F", kIndex, kFullGuarantee},       {"S1", "S", "G", kStandard, kPledge},
        {"X1", "X", "X", 0, 0},                         {"Z1", "", "", 0, 0},
    };
    for (const Case& c : cases) Vcb(c.code, c.exec_type, c.scheme, 0);
    // Fed last, but in code order it stands between S1 and X1. It is the one row with a rate id
    // and a scalped fee, so the flags checked below can come from no other row.
    Vcb("USD", "S", "F", 3, 1);
    for (const Case& c : cases) {
        BaseFutures b;
        // The index of -1 fits no row, so success here shows that the code was matched. An exec
        // type or scheme outside the known letters, as in X1 and Z1, gives 0 and does not make the
        // search fail.
        ASSERT_TRUE(FindBaseFutures(*m_store, c.code, -1, b)) << c.code;
        EXPECT_EQ(b.code, c.code);
        EXPECT_EQ(b.settlement, c.settlement) << c.code;
        EXPECT_EQ(b.trade_form, c.form) << c.code;
        EXPECT_EQ(b.unit, "RUB");
        EXPECT_FALSE(b.currency_rate) << c.code;
        EXPECT_FALSE(b.fee_scalped) << c.code;
    }
    BaseFutures usd;
    // Index 0 would be A1, whose two flags are off, so a matching code must win over a valid
    // index.
    ASSERT_TRUE(FindBaseFutures(*m_store, "USD", 0, usd));
    EXPECT_TRUE(usd.currency_rate);
    EXPECT_TRUE(usd.fee_scalped);
    // An unknown code: the row at the entry's index (the list is in code
    // order), none past the end.
    BaseFutures at;
    // In code order the seven rows are A1, D1, I1, S1, USD, X1, Z1. Index 1 is thus D1, and index
    // 7 is the first one past the end.
    ASSERT_TRUE(FindBaseFutures(*m_store, "??", 1, at));
    EXPECT_EQ(at.code, "D1");
    EXPECT_FALSE(FindBaseFutures(*m_store, "??", 7, at));
}

TEST_F(ContractReferenceData, DeliverableBondsAndTheirFactors) {
    Bond(1, "OFZ26", 1);
    Bond(2, "OFZ24", 2);
    Bond(3, "OFZ25", 3);
    BondOf(7, 1, 0.95);
    BondOf(7, 9, 0.5);  // not in the registry: left out
    BondOf(7, 2, 1.0);
    BondOf(7, 3, 0.8765);
    BondOf(8, 3, 0.1);
    // The list starts with one empty row to check that the call replaces the old contents instead
    // of appending to them.
    std::vector<BondRow> bonds{BondRow()};
    GetDeliverableBonds(*m_store, 7, bonds);
    std::vector<std::string> names;
    for (const BondRow& b : bonds)
        names.push_back(ext::ReadField(b->data(), t::fut_bond_registry::small_name));
    // The links were fed as bonds 1, 9, 2, 3, but the result is ordered by small name: bonds 2, 3,
    // 1.
    EXPECT_EQ(names, (std::vector<std::string>{"OFZ24", "OFZ25", "OFZ26"}));
    // The bond type is read as bits: 2 and 3 contain the bit with value 2 and count as
    // deliverable, 1 does not. The list itself is not filtered by it, so callers have to ask for
    // each bond.
    EXPECT_TRUE(IsDeliverableBond(*bonds[0]));
    EXPECT_TRUE(IsDeliverableBond(*bonds[1]));
    EXPECT_FALSE(IsDeliverableBond(*bonds[2]));
    // A contract without links must clear the three rows left from the call before.
    GetDeliverableBonds(*m_store, 6, bonds);
    EXPECT_TRUE(bonds.empty());

    // The factor belongs to the pair of contract and bond: bond 3 has 0.8765 for contract 7 and
    // 0.1 for contract 8. A pair without a link gives 0, even when the bond itself is registered.
    EXPECT_EQ(ConversionFactorText(GetBondConversionFactor(*m_store, 7, 3)), "0.8765");
    EXPECT_EQ(ConversionFactorText(GetBondConversionFactor(*m_store, 7, 2)), "1");
    EXPECT_EQ(ConversionFactorText(GetBondConversionFactor(*m_store, 8, 3)), "0.1");
    EXPECT_EQ(GetBondConversionFactor(*m_store, 8, 1), 0);
    EXPECT_EQ(GetBondConversionFactor(*m_store, 6, 1), 0);
    // Trailing zeros are dropped only after the decimal point: 1.0 becomes 1, but 100 keeps its
    // zeros.
    EXPECT_EQ(ConversionFactorText(0), "0");
    EXPECT_EQ(ConversionFactorText(100), "100");
}

}  // namespace
