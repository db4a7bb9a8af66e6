// The base-bond table loaded from the futures reference-data store and an
// ini file.
#include <gtest/gtest.h>

#include <fstream>

#include "base/base_bond_table.h"
#include "base/format_helpers.h"
#include "base/stores/fut_info_store.h"
#include "store_fixture.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace t = futinfo::t;
using exttest::RowMaker;

class BaseBondStore : public storetest::StoreTest<CZvFutInfoDataStream> {
  protected:
    template <class Table, class Set>
    void Put(int64_t id, Set set) {
        RowMaker<Table> row(CreateFutInfoScheme);
        row.Repl(id, ++m_revision, 0);
        set(row);
        storetest::Feed(m_store, row);
    }
    void Bond(int64_t id, int32_t bond_id, int8_t bond_type = 2) {
        Put<t::fut_bond_registry>(id, [&](auto& r) {
            r.Set(t::fut_bond_registry::bond_id, bond_id)
                .Set(t::fut_bond_registry::bond_type, bond_type);
        });
    }
    void BondOf(int64_t id, int32_t isin_id, int32_t bond_id) {
        Put<t::fut_bond_isin>(id, [&](auto& r) {
            r.Set(t::fut_bond_isin::isin_id, isin_id).Set(t::fut_bond_isin::bond_id, bond_id);
        });
    }
    void TearDown() override {
        GetBaseBondTable().LoadFromIni({}, [](const std::string&, int32_t d) { return d; });
        StoreTest::TearDown();
    }
    int64_t m_revision = 0;
};

TEST_F(BaseBondStore, ChoosesFromTheStoreAndTheIni) {
    Bond(1, 100);
    Bond(2, 101);
    Bond(3, 200);
    BondOf(10, 7, 100);
    BondOf(11, 7, 101);
    BondOf(12, 7, 999);  // not in the bond map
    BondOf(13, 8, 100);
    BondOf(14, 8, 200);
    BondOf(15, 9, 999);  // no qualifying bond at all
    Bond(4, 300, 1);      // listed, but not deliverable
    BondOf(16, 10, 300);
    zvtest::ScratchDir dir;
    const std::string ini = dir.Path("Zezize.ini");
    std::ofstream(ini) << "[Zezize]\nBaseBond8=100\n";

    GetBaseBondTable().LoadFromIni(*m_store, ini);
    int32_t bond = 0;
    ASSERT_TRUE(GetBaseBondTable().GetBond(7, bond));
    EXPECT_EQ(bond, 100);  // no saved choice: the first qualifying bond
    ASSERT_TRUE(GetBaseBondTable().GetBond(8, bond));
    EXPECT_EQ(bond, 100);  // the saved one
    EXPECT_FALSE(IsBaseBondContract(9));
    EXPECT_FALSE(IsBaseBondContract(10));
    EXPECT_TRUE(IsBaseBondContract(7));

    // Saving writes every choice and keeps the other keys.
    std::ofstream(ini) << "[Zezize]\nOptionToolBar=0\n";
    ASSERT_TRUE(GetBaseBondTable().SaveToIni(ini));
    const std::string saved = zvtest::ReadFile(ini);
    EXPECT_NE(saved.find("OptionToolBar=0"), std::string::npos) << saved;
    EXPECT_NE(saved.find("BaseBond7=100"), std::string::npos) << saved;
    EXPECT_NE(saved.find("BaseBond8=100"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("BaseBond9"), std::string::npos) << saved;

    // Without an ini file every contract takes its first qualifying bond.
    GetBaseBondTable().LoadFromIni(*m_store, dir.Path("missing.ini"));
    ASSERT_TRUE(GetBaseBondTable().GetBond(8, bond));
    EXPECT_EQ(bond, 100);
}

}  // namespace
