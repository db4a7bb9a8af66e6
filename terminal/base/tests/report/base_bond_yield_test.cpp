// The base-bond table's yields over the futures reference-data store and the
// session's instruments store, fed rows as their message threads feed them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "base/base_bond_table.h"
#include "base/format_helpers.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "ext/records/time_value.h"
#include "store_fixture.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace t = futinfo::t;
namespace sc = ext::schemes::fut_sess_contents;
using exttest::RowMaker;

ZvTIME Date(int year, int month, int day) {
    ZvTIME date{};
    date.year = static_cast<uint16_t>(year);
    date.month = static_cast<uint8_t>(month);
    date.day = static_cast<uint8_t>(day);
    return date;
}

class BondYield : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        m_info = storetest::MakeStore<CZvFutInfoDataStream>();
        m_sess = storetest::MakeStore<ext::CZvFutSessContentsDataStream>();
        m_table.Attach(m_info.get(), m_sess.get());
        SetBaseBondTable(&m_table);
    }
    void TearDown() override {
        SetBaseBondTable(nullptr);
        m_table.Detach();
        m_sess.reset();
        m_info.reset();
        ExtTest::TearDown();
    }
    template <class Table, class Set>
    void Put(int64_t id, Set set) {
        RowMaker<Table> row(CreateFutInfoScheme);
        row.Repl(id, ++m_revision, 0);
        set(row);
        storetest::Feed(m_info, row);
    }
    void Instrument(int32_t isin_id, int32_t lot_volume, const ZvTIME& expiration) {
        RowMaker<sc::fut_sess_contents> row(CreateFutSessContentsScheme);
        row.Repl(++m_sess_id, ++m_revision, 0)
            .Set(sc::fut_sess_contents::isin_id, isin_id)
            .Set(sc::fut_sess_contents::lot_volume, lot_volume)
            .Set(sc::fut_sess_contents::d_exp, expiration)
            .Set(sc::fut_sess_contents::isin, "BOND" + std::to_string(isin_id));
        storetest::Feed(m_sess, row);
        m_sess->OnDataEnd();
    }
    void Bond(int64_t id, int32_t bond_id, int8_t type, int16_t year_base, double face,
              const ZvTIME& redemption, const std::string& name = "B") {
        Put<t::fut_bond_registry>(id, [&](auto& r) {
            r.Set(t::fut_bond_registry::bond_id, bond_id)
                .Set(t::fut_bond_registry::bond_type, type)
                .Set(t::fut_bond_registry::year_base, year_base)
                .Set(t::fut_bond_registry::nominal, face)
                .Set(t::fut_bond_registry::date_redempt, redemption)
                .Set(t::fut_bond_registry::small_name, name);
        });
    }
    void BondOf(int64_t id, int32_t isin_id, int32_t bond_id, double coeff = 1) {
        Put<t::fut_bond_isin>(id, [&](auto& r) {
            r.Set(t::fut_bond_isin::isin_id, isin_id)
                .Set(t::fut_bond_isin::bond_id, bond_id)
                .Set(t::fut_bond_isin::coeff_conversion, coeff);
        });
    }
    void Nkd(int64_t id, int32_t bond_id, const ZvTIME& date, double amount, bool coupon) {
        Put<t::fut_bond_nkd>(id, [&](auto& r) {
            r.Set(t::fut_bond_nkd::bond_id, bond_id)
                .Set(t::fut_bond_nkd::date, date)
                .Set(t::fut_bond_nkd::nkd, amount)
                .Set(t::fut_bond_nkd::is_cupon, static_cast<int8_t>(coupon ? 1 : 0));
        });
    }
    void DataEnd() { m_info->OnDataEnd(); }
    void Choose(int32_t isin_id, int32_t bond_id) { m_table.SetBond(isin_id, bond_id); }
    double Yield(int32_t isin_id, double price) {
        double value = -1;
        EXPECT_TRUE(m_table.GetBaseBondYield(isin_id, price, value)) << price;
        return value;
    }

    ext::ref_ptr<CZvFutInfoDataStream> m_info;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    CBaseBondTable m_table;
    int64_t m_revision = 0;
    int64_t m_sess_id = 0;
};

// One year to redemption, discounted by each day count and compounding: the
// price that a 5% yield gives comes back as 5%.
TEST_F(BondYield, YieldOfEachDayCount) {
    struct Case {
        int8_t type;
        int16_t year_base;
        ZvTIME expiration, redemption;
        double years;  // the discounting's exponent
        bool semi_annual;
    };
    const Case cases[] = {
        // Annual, actual days: 365 days over a 365-day year.
        {0x02, 365, Date(2027, 3, 10), Date(2028, 3, 9), 1.0, false},
        // European 30/360: Feb 28 to Feb 28 is 360 days.
        {0x12, 360, Date(2027, 2, 28), Date(2028, 2, 28), 1.0, true},
        // US 30/360: Feb 28 is the month's last day and counts as the 30th.
        {0x0A, 360, Date(2027, 2, 28), Date(2028, 2, 28), 358.0 / 360, true},
        // Both bits: the US rule.
        {0x1A, 360, Date(2027, 2, 28), Date(2028, 2, 28), 358.0 / 360, true},
    };
    int32_t isin_id = 10;
    for (const Case& c : cases) {
        ++isin_id;
        Instrument(isin_id, 1000, c.expiration);
        Bond(isin_id, isin_id, c.type, c.year_base, 100, c.redemption);
        BondOf(isin_id, isin_id, isin_id);
        Choose(isin_id, isin_id);
        const double discount =
            c.semi_annual ? std::pow(1.025, 2 * c.years) : std::pow(1.05, c.years);
        EXPECT_NEAR(Yield(isin_id, 1000 * 100 / discount), 5.0, 1e-5) << int(c.type);
    }
}

TEST_F(BondYield, CouponsAccruedInterestAndTheExpiration) {
    Instrument(7, 10, Date(2027, 3, 10));
    Bond(1, 70, 0x02, 365, 100, Date(2028, 3, 9));
    BondOf(1, 7, 70, 0.5);
    Choose(7, 70);
    // Rows before the expiration count for nothing, coupon or accrued.
    Nkd(1, 70, Date(2027, 3, 9), 50, true);
    Nkd(2, 70, Date(2026, 12, 1), 40, false);
    Nkd(3, 70, Date(2028, 3, 9), 10, true);     // a coupon with the redemption
    Nkd(4, 70, Date(2027, 3, 10), 1.5, false);  // accrued interest on the day
    DataEnd();
    // target = 0.5 x price / 10 = 110 / 1.05 - 1.5
    const double target = 110 / 1.05 - 1.5;
    EXPECT_NEAR(Yield(7, target * 20), 5.0, 1e-5);

    // A later accrued row replaces the earlier one; the next request sees it.
    Nkd(5, 70, Date(2027, 4, 1), 0.5, false);
    DataEnd();
    EXPECT_GT(Yield(7, target * 20), 5.0);
    EXPECT_NEAR(Yield(7, (110 / 1.05 - 0.5) * 20), 5.0, 1e-5);

    // A changed lot volume of the instrument too.
    Instrument(7, 20, Date(2027, 3, 10));
    EXPECT_NEAR(Yield(7, (110 / 1.05 - 0.5) * 40), 5.0, 1e-5);
}

TEST_F(BondYield, NoYieldZeroPricesAndTheCache) {
    Instrument(7, 1, Date(2027, 3, 10));
    Bond(1, 70, 0x02, 365, 100, Date(2028, 3, 9));
    BondOf(1, 7, 70);
    Choose(7, 70);
    DataEnd();

    // A price of 0 or within 2^-23 of it: 0 without any halving.
    const uint64_t before = m_table.Halvings();
    EXPECT_EQ(Yield(7, 0), 0);
    EXPECT_EQ(Yield(7, 1e-7), 0);
    EXPECT_EQ(Yield(7, -1e-7), 0);
    EXPECT_EQ(m_table.Halvings(), before);

    // Above the undiscounted flows no rate in [0, 20] fits: no yield, and
    // the answer is remembered.
    double value = 42;
    EXPECT_FALSE(m_table.GetBaseBondYield(7, 101, value));
    EXPECT_EQ(value, 42);
    const uint64_t after = m_table.Halvings();
    EXPECT_GT(after, before);
    EXPECT_FALSE(m_table.GetBaseBondYield(7, 101, value));
    EXPECT_EQ(m_table.Halvings(), after);
    EXPECT_EQ(CalcContractValueById(7, 101), 0);

    // Prices within 2^-23 of each other share an entry when their integer
    // parts are equal, never when they differ.
    DataEnd();
    Yield(7, 95);
    Yield(7, 95 + 1e-8);
    EXPECT_EQ(m_table.CacheSize(), 1u);
    Yield(7, 96 - 1e-8);
    Yield(7, 96);
    EXPECT_EQ(m_table.CacheSize(), 3u);
}

TEST_F(BondYield, EntriesAndEligibility) {
    Instrument(7, 1, Date(2027, 3, 10));
    Bond(1, 70, 0x02, 365, 100, Date(2028, 3, 9), "Z-bond");
    Bond(2, 71, 0x02, 365, 100, Date(2029, 3, 9), "A-bond");
    Bond(3, 72, 0x01, 365, 100, Date(2029, 3, 9), "M-bond");
    BondOf(1, 7, 72);
    BondOf(2, 7, 70);
    BondOf(3, 7, 71);
    DataEnd();

    // No saved key: the first eligible bond in arrival order, not by name.
    zvtest::ScratchDir dir;
    const std::string ini = dir.Path("Zezize.ini");
    m_table.LoadFromIni(*m_info, ini);
    int32_t bond = 0;
    ASSERT_TRUE(m_table.GetBond(7, bond));
    EXPECT_EQ(bond, 70);
    // The choice list: every listed bond by name.
    std::vector<CBaseBondTable::BondRef> bonds;
    m_table.ListContractBonds(7, bonds);
    ASSERT_EQ(bonds.size(), 3u);
    EXPECT_EQ(ext::ReadField(bonds[0]->data(), t::fut_bond_registry::bond_id), 71);
    EXPECT_EQ(ext::ReadField(bonds[2]->data(), t::fut_bond_registry::bond_id), 70);

    // Saved and loaded again.
    m_table.SetBond(7, 71);
    ASSERT_TRUE(m_table.SaveToIni(ini));
    m_table.LoadFromIni(*m_info, ini);
    ASSERT_TRUE(m_table.GetBond(7, bond));
    EXPECT_EQ(bond, 71);

    // The saved bond loses bit 1: with the entry kept no yield; loaded
    // again no entry, and the price is shown as a price.
    Bond(2, 71, 0x01, 365, 100, Date(2029, 3, 9), "A-bond");
    DataEnd();
    double value = 0;
    EXPECT_FALSE(m_table.GetBaseBondYield(7, 95, value));
    m_table.LoadFromIni(*m_info, ini);
    EXPECT_FALSE(m_table.IsBondContract(7));
    EXPECT_NE(zvtest::ReadFile(ini).find("BaseBond7=71"), std::string::npos);
}

}  // namespace
