// The off-system deal dialogs offscreen over a trade document handed deals
// without a connection: the sort choices to the document's four modes and
// their return on the next opening, the firm's deals by client code (one
// code without the all-item), a deal between two codes of the firm, the
// other side's codes and comments left empty, the repo dialog's deal type,
// the refresh clearing the dialog's flag, and no dialog without client
// codes.
#include <gtest/gtest.h>

#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_edit.h"
#include "deal_views_fixture.h"
#include "offsystem/no_system_deal.h"

namespace dealviewstest {
namespace {

constexpr int64_t kNoon = 1781006400;  // 2026-06-09 12:00:00 UTC

// A firm with one client code: no all-item.
class OneCodeSource : public QorControls::CComboDataSource {
  public:
    int GetCount() const override { return 1; }
    std::string GetText(int index) const override { return index == 0 ? "002 second" : ""; }
};

class NoSystemDealTest : public DealViewsTest {
  protected:
    void SetUp() override {
        DealViewsTest::SetUp();
        PutInstruments({{104, "SiH7", 0, 0, Date(2027, 3, 15)},
                        {103, "SiZ6SiH7", 0x100, 0, Date(2027, 3, 15), 101, 104}});
        g_nDealSortField = g_nRepoDealSortField = 0;
        g_nDealSortOrder = g_nRepoDealSortOrder = 1;
    }
    template <class Dialog>
    Dialog& OpenDialog() {
        auto dialog = std::make_unique<Dialog>();
        Dialog& ref = *dialog;
        EXPECT_TRUE(dialog->OnInitDialog());
        m_views.push_back(std::move(dialog));
        return ref;
    }
    static void Choose(QorControls::CQorComboBox* combo, int index) {
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    std::vector<std::string> Ids(const CNoSystemDealBase& dialog, int id_column) const {
        std::vector<std::string> ids;
        for (int row = 0; row < dialog.ItemCount(); ++row)
            ids.push_back(dialog.CellText(row, id_column));
        return ids;
    }
};

// Time or contract, increasing or decreasing, to the document's modes; the
// contract's own order fixed at "Increases"; the choice back on reopening.
TEST_F(NoSystemDealTest, SortChoicesGiveTheFourModesAndReturn) {
    AddDeal({1, 102, 10, 1, "FZ00", "001", "FA00", "007", "N", kNoon + 3});
    AddDeal({2, 101, 10, 1, "FZ00", "001", "FA00", "007", "N", kNoon + 1});
    AddDeal({3, 102, 10, 1, "FZ00", "001", "FA00", "007", "N", kNoon + 2});
    const struct {
        int field, order, mode;
        std::vector<std::string> ids;
    } cases[] = {{0, 1, 0, {"1", "2", "3"}},
                 {0, 0, 1, {"3", "2", "1"}},
                 {1, 1, 2, {"2", "1", "3"}},
                 {1, 0, 3, {"2", "3", "1"}}};
    for (const auto& c : cases) {
        {
            CNoSystemDeal& dialog = OpenDialog<CNoSystemDeal>();
            Choose(dialog.FieldCombo(), c.field);
            Choose(c.field == 1 ? dialog.Order2Combo() : dialog.Order1Combo(), c.order);
            EXPECT_EQ(m_doc->GetDealSortMode(), c.mode);
            EXPECT_EQ(Ids(dialog, 9), c.ids) << c.mode;
            QorControls::CQorComboBox* fixed =
                c.field == 1 ? dialog.Order1Combo() : dialog.Order2Combo();
            EXPECT_FALSE(fixed->isEnabled());
            EXPECT_EQ(fixed->currentIndex(), 1);
            EXPECT_EQ(dialog.SecondFieldEdit()->text().toStdString(),
                      LoadResString(c.field == 1 ? 1360 : 1361));
            m_views.clear();
        }
        // Reopened: the same choice, the same mode.
        m_doc->SetDealSortMode(0);
        CNoSystemDeal& again = OpenDialog<CNoSystemDeal>();
        EXPECT_EQ(again.FieldCombo()->currentIndex(), c.field);
        EXPECT_EQ((c.field == 1 ? again.Order2Combo() : again.Order1Combo())->currentIndex(),
                  c.order);
        EXPECT_EQ(m_doc->GetDealSortMode(), c.mode);
        m_views.clear();
    }
    EXPECT_EQ(DealSortMode(2, 1), -1);
    EXPECT_EQ(DealSortMode(0, 5), -1);
}

// A deal between two of the firm's codes once in the firm's list and once
// under each code; the other firm's codes and comments empty.
TEST_F(NoSystemDealTest, FirmAndCodeListsAndTheOtherSide) {
    AddDeal({1, 101, 95000, 4, "FZ00", "001", "FZ00", "002", "N", kNoon});
    AddDeal({2, 101, 95001, 5, "FZ00", "001", "FA00", "007", "N", kNoon + 1});
    AddDeal({3, 101, 95002, 6, "FA00", "008", "FB00", "009", "N", kNoon + 2});
    AddDeal({4, 101, 95003, 7, "FZ00", "001", "FA00", "007", "", kNoon + 3});  // a system deal
    CNoSystemDeal& dialog = OpenDialog<CNoSystemDeal>();
    QorControls::SendMessage(&dialog, 0x0A01, 0, 0);
    EXPECT_EQ(Ids(dialog, 9), (std::vector<std::string>{"1", "2"}));
    dialog.ClientCombo()->SelectSourceItem(1);  // "001 first"
    EXPECT_EQ(Ids(dialog, 9), (std::vector<std::string>{"1", "2"}));
    dialog.ClientCombo()->SelectSourceItem(2);  // "002 second"
    EXPECT_EQ(Ids(dialog, 9), (std::vector<std::string>{"1"}));
    dialog.ClientCombo()->SelectSourceItem(0);
    const std::vector<std::string> row = {"SiZ6",        "95001", "5",      "",
                                          "001",         "FA00-login", "FZ00-login", "12:00:01",
                                          "47500.50",    "2",          "",       "buyer note",
                                          "N",           ""};
    EXPECT_EQ(Row(dialog, 1, CNoSystemDeal::kColumns), row);
    EXPECT_EQ(dialog.CellText(2, 0), "");
    EXPECT_EQ(dialog.CellText(0, 14), "");
}

TEST_F(NoSystemDealTest, OneCodeAndNoCodes) {
    AddDeal({1, 101, 10, 1, "FZ00", "001", "FA00", "007", "N"});
    AddDeal({2, 101, 10, 1, "FA00", "007", "FZ00", "002", "N"});
    OneCodeSource one;
    DealViewsContext().own_codes = &one;
    CNoSystemDeal& dialog = OpenDialog<CNoSystemDeal>();
    EXPECT_FALSE(dialog.IsAllCodesSelected());
    EXPECT_EQ(dialog.GetCodeFilter(), "002");
    QorControls::SendMessage(&dialog, 0x0A01, 0, 0);
    EXPECT_EQ(Ids(dialog, 9), (std::vector<std::string>{"2"}));
    EXPECT_EQ(dialog.CellText(0, 3), "002");
    EXPECT_EQ(dialog.CellText(0, 10), "seller note");
    EXPECT_EQ(dialog.CellText(0, 11), "");  // the other firm's buyer
    m_views.clear();
    // Without client codes the dialog ends at once.
    g_nFirmCount = 0;
    CNoSystemRepoDeal repo;
    EXPECT_FALSE(repo.OnInitDialog());
    EXPECT_FALSE(repo.isVisible());
}

// The deal type "repo" lists only the deals of that word; the refresh
// clears the dialog's flag and no other.
TEST_F(NoSystemDealTest, RepoDealTypeAndTheRefreshFlag) {
    AddRepoDeal({1, 103, 95000, 2, "FZ00", "001", "FA00", "007", "NR", kNoon, 12.25, 7.25});
    AddRepoDeal({2, 103, 95000, 2, "FZ00", "002", "FA00", "007", "NS", kNoon + 1});
    AddRepoDeal({3, 103, 95000, 2, "FZ00", "001", "FA00", "007", "R", kNoon + 2});
    CNoSystemRepoDeal& dialog = OpenDialog<CNoSystemRepoDeal>();
    QorControls::SendMessage(&dialog, 0x0A01, 0, 0);
    EXPECT_EQ(Ids(dialog, 15), (std::vector<std::string>{"1", "2"}));
    const struct {
        int type, client;
        std::vector<std::string> ids;
    } cases[] = {{1, 0, {"1"}}, {2, 0, {"2"}}, {1, 2, {}}, {2, 2, {"2"}}, {0, 1, {"1"}}};
    for (const auto& c : cases) {
        dialog.ClientCombo()->SelectSourceItem(c.client);
        Choose(dialog.TypeCombo(), c.type);
        EXPECT_EQ(Ids(dialog, 15), c.ids) << c.type << " " << c.client;
    }
    Choose(dialog.TypeCombo(), 1);
    dialog.ClientCombo()->SelectSourceItem(0);
    EXPECT_EQ(Row(dialog, 0, CNoSystemRepoDeal::kColumns),
              (std::vector<std::string>{"SiH7",       "15/12/26",   "15/03/27",   "2",
                                        "95000",      "12",         "7.25000",    "190000.00",
                                        "",           "001",        "FA00-login", "FZ00-login",
                                        LoadResString(3224), "12:00:00", "47500.00", "1",
                                        "",           "buyer note", ""}));
    AddRepoDeal({4, 103, 95000, 2, "FZ00", "001", "FA00", "007", "NR", kNoon + 3});
    QorControls::SendMessage(&dialog, 0x0A01, 0, 0);
    const CTradeDoc::RepoChanges left = m_doc->TakeRepoChanges();
    EXPECT_FALSE(left.non_system);
    EXPECT_TRUE(left.own);
}

}  // namespace
}  // namespace dealviewstest
