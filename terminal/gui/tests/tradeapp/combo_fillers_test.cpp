// The shared combo fillers over stores of known rows (made without a
// connection and handed rows of the record library).
#include "gui/combo_fillers.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "gui/app_listeners.h"
#include "stores/store_fixture.h"

namespace {

using Contents = ext::schemes::fut_sess_contents::fut_sess_contents;
namespace fi = ext::schemes::fut_info;
using exttest::RowMaker;
using namespace combo_flags;

// One row of the contents store. The filters test bits of signs: 0x40 marks the day period, 0x01
// the evening period and 0x100 a multi-leg instrument.
struct Instrument {
    int32_t id;
    const char* short_code;
    const char* isin;
    const char* contract;
    uint32_t signs;
};
// Short codes and full codes sort differently, and neither as the ids do.
const Instrument kInstruments[] = {
    {4, "DDD", "ISIN-A", "GOLD", 0x04 | 0x20},
    {2, "BBB", "ISIN-D", "Si", 0x10 | 0x01 | 0x04},
    {3, "CCC", "ISIN-B", "RTS", 0x100 | 0x40 | 0x20},
    {1, "AAA", "ISIN-C", "Si", 0x10 | 0x40},
};

// Every test starts with the four instruments in m_sess and an empty m_info; the firm and asset
// tests feed m_info their own rows.
class ComboFillersTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        g_bFullIsin = false;
        g_bSessionSwitch = false;
        m_sess = storetest::MakeStore<ext::CZvFutSessContentsDataStream>();
        int64_t repl = 0;
        for (const Instrument& i : kInstruments) {
            ++repl;
            RowMaker<Contents> row(CreateFutSessContentsScheme);
            // Row id and sort_order both follow the table, so the store's own order is 4, 2, 3, 1.
            // That is neither the short-code order (1, 2, 3, 4) nor the full-code order (4, 3, 1,
            // 2), so a filler that did not sort would be noticed.
            row.Repl(repl, repl)
                .Set(Contents::isin_id, i.id)
                .Set(Contents::sort_order, static_cast<int32_t>(repl))
                .Set(Contents::signs, static_cast<int32_t>(i.signs))
                .Set(Contents::short_isin, i.short_code)
                .Set(Contents::isin, i.isin)
                .Set(Contents::code_vcb, i.contract);
            storetest::Feed(m_sess, row);
        }
        m_info = storetest::MakeStore<CZvFutInfoDataStream>();
    }
    // Both globals change what the fillers show and outlive the fixture, so they are put back for
    // later tests.
    void TearDown() override {
        g_bFullIsin = false;
        g_bSessionSwitch = false;
        ExtTest::TearDown();
    }

    // The items' data as ints, and their texts.
    static std::vector<int> Ids(const QComboBox& combo) {
        // toInt() gives 0 for data that is not a number, so the -1 expected of the first item must
        // really be stored in it.
        std::vector<int> ids;
        for (int i = 0; i < combo.count(); ++i) ids.push_back(combo.itemData(i).toInt());
        return ids;
    }
    static std::vector<std::string> Texts(const QComboBox& combo) {
        std::vector<std::string> texts;
        for (int i = 0; i < combo.count(); ++i) texts.push_back(combo.itemText(i).toStdString());
        return texts;
    }

    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_sess;
    ext::ref_ptr<CZvFutInfoDataStream> m_info;
};

TEST_F(ComboFillersTest, InstrumentFlagsAndContractFilter) {
    struct Case {
        const char* name;
        uint32_t flags;
        bool evening;
        std::string contract;
        std::vector<int> ids;
    };
    // Each id list follows from signs. Contract "Si" leaves instruments 1 and 2, and kNoBit04 then
    // drops 2, whose signs hold 0x04, which leaves 1. kFirstItem adds its item even when no
    // instrument passes, as with the unknown contract.
    const Case cases[] = {
        {"all, by short code", 0, false, "", {1, 2, 3, 4}},
        {"first item", kFirstItem, false, "", {-1, 1, 2, 3, 4}},
        {"day period: 0x40", kCurrentPeriod, false, "", {1, 3}},
        {"evening period: 0x01", kCurrentPeriod, true, "", {2}},
        {"no multi-leg", kNoMultileg, false, "", {1, 2, 4}},
        {"only multi-leg", kOnlyMultileg, false, "", {3}},
        {"without 0x04", kNoBit04, false, "", {1, 3}},
        {"only 0x04", kOnlyBit04, false, "", {2, 4}},
        {"only 0x20", kOnlyBit20, false, "", {3, 4}},
        {"only 0x10", kOnlyBit10, false, "", {1, 2}},
        {"contract Si", 0, false, "Si", {1, 2}},
        {"contract and flag", kNoBit04, false, "Si", {1}},
        {"unknown contract", kFirstItem, false, "BR", {-1}},
    };
    // The same combo serves all cases, so each fill has to replace the items of the one before.
    QComboBox combo;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Decides which bit kCurrentPeriod asks for: 0x40 by day gives 1 and 3, 0x01 in the
        // evening gives 2. It is set on every pass so that the evening case does not reach into
        // the next ones.
        g_bSessionSwitch = c.evening;
        FillIsinCombo(&combo, m_sess.get(), c.flags, 0, "All", c.contract);
        EXPECT_EQ(Ids(combo), c.ids);
        EXPECT_EQ(combo.currentIndex(), 0);  // nothing matched the selection
    }
}

TEST_F(ComboFillersTest, InstrumentCodesSelectionAndFirstItem) {
    QComboBox combo;
    FillIsinCombo(&combo, m_sess.get(), kFirstItem, 3, "All");
    EXPECT_EQ(Texts(combo), (std::vector<std::string>{"All", "AAA", "BBB", "CCC", "DDD"}));
    EXPECT_EQ(combo.currentData().toInt(), 3);
    // -1 is the first item's own id, so this selects "All", where the fill before had selected
    // instrument 3.
    FillIsinCombo(&combo, m_sess.get(), kFirstItem, -1, "All");
    EXPECT_EQ(combo.currentIndex(), 0);

    // With the full codes shown they are the texts and the order.
    g_bFullIsin = true;
    FillIsinCombo(&combo, m_sess.get(), 0, 2);
    EXPECT_EQ(Texts(combo), (std::vector<std::string>{"ISIN-A", "ISIN-B", "ISIN-C", "ISIN-D"}));
    // The ids move with the texts: ISIN-A belongs to 4, ISIN-B to 3, ISIN-C to 1 and ISIN-D to 2.
    // The wanted instrument 2 is now the last item, which shows that selection goes by id and not
    // by position.
    EXPECT_EQ(Ids(combo), (std::vector<int>{4, 3, 1, 2}));
    EXPECT_EQ(combo.currentData().toInt(), 2);
}

// A contract is listed once if at least one of its instruments passes the filter. "Si" has
// instrument 2 with 0x04 and instrument 1 without it, so it stays under both kNoBit04 and
// kOnlyBit04, while "GOLD" and "RTS" each drop out of one.
TEST_F(ComboFillersTest, ContractsAreDistinctSortedAndFiltered) {
    struct Case {
        uint32_t flags;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {0, {"GOLD", "RTS", "Si"}},
        {kNoBit04, {"RTS", "Si"}},
        {kOnlyBit04, {"GOLD", "Si"}},
        {kFirstItem | kOnlyBit04, {"Any", "GOLD", "Si"}},
        // The instruments' own filters do not apply to contracts.
        {kOnlyMultileg, {"GOLD", "RTS", "Si"}},
    };
    QComboBox combo;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // "Si" is in every expected list at a changing position, so the selection has to be found
        // again by its text after each fill.
        FillContractCombo(&combo, m_sess.get(), c.flags, "Si", "Any");
        EXPECT_EQ(Texts(combo), c.texts);
        EXPECT_EQ(combo.currentText().toStdString(), "Si");
    }
}

TEST_F(ComboFillersTest, FirmsInCodeOrderWithTheirNames) {
    // Fed out of code order, so that the sorting shows. An item takes the first four characters of
    // the code: "FZ00000" with "Second" becomes "FZ00 Second".
    const std::pair<const char*, const char*> firms[] = {
        {"FZ00000", "Second"}, {"AB12000", "First"}, {"ZZ99000", "Third"}};
    int64_t repl = 0;
    for (const auto& [code, name] : firms) {
        ++repl;
        RowMaker<fi::diler> row(CreateFutInfoScheme);
        row.Repl(repl, repl).Set(fi::diler::client_code, code).Set(fi::diler::name, name);
        storetest::Feed(m_info, row);
    }
    QComboBox combo;
    FillFirmCombo(&combo, m_info.get(), "FZ00");
    EXPECT_EQ(Texts(combo), (std::vector<std::string>{"AB12 First", "FZ00 Second", "ZZ99 Third"}));
    EXPECT_EQ(combo.currentIndex(), 1);
    // A firm that is not listed falls back to the first item and does not leave the combo without
    // a selection.
    FillFirmCombo(&combo, m_info.get(), "NONE");
    EXPECT_EQ(combo.currentIndex(), 0);
}

TEST_F(ComboFillersTest, AssetNamesLineUpInTheDrawnWidth) {
    const std::pair<const char*, const char*> assets[] = {
        {"BR", "Brent"}, {"GOLD", "Gold"}, {"Si", "Dollar"}, {"MXI", "Index"}};
    int64_t repl = 0;
    for (const auto& [code, name] : assets) {
        ++repl;
        RowMaker<fi::fut_vcb> row(CreateFutInfoScheme);
        row.Repl(repl, repl).Set(fi::fut_vcb::code_vcb, code).Set(fi::fut_vcb::name, name);
        storetest::Feed(m_info, row);
    }
    QComboBox combo;
    // In a fixed-width font a space is as wide as a letter, so padding with spaces can meet the
    // same position exactly. The equality checks below depend on that.
    combo.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    FillVcbCombo(&combo, m_info.get(), kFirstItem, "MXI", "Any");
    // The four assets and the "Any" item.
    ASSERT_EQ(combo.count(), 5);
    EXPECT_EQ(combo.itemText(0).toStdString(), "Any");
    EXPECT_EQ(combo.currentData().toString().toStdString(), "MXI");

    const QFontMetrics metrics(combo.font());
    int name_at = -1;
    for (int i = 1; i < combo.count(); ++i) {
        const QString text = combo.itemText(i);
        const QString code = combo.itemData(i).toString();
        ASSERT_TRUE(text.startsWith(code));
        // Where the name begins, in drawn width: the same for every asset.
        const int name_start = text.lastIndexOf(QLatin1Char(' ')) + 1;
        // Taking the text after the last space as the name works only because each name in the
        // table is a single word.
        const int at = metrics.horizontalAdvance(text.left(name_start));
        if (name_at < 0) name_at = at;
        EXPECT_EQ(at, name_at) << text.toStdString();
    }
    // The longest code sets the column: "GOLD" and one space make five characters, so "BR" is
    // followed by three spaces.
    EXPECT_EQ(name_at, metrics.horizontalAdvance("GOLD "));
}

}  // namespace
