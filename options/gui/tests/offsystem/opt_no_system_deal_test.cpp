// The options off-system deals dialog offscreen over a trade document
// handed deals without a connection: the 13 options columns, the firm's
// own side's codes and comments, the other firm's side showing neither, a
// deal of two other firms not listed at all, and the kind letter last.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "deal_views_fixture.h"
#include "offsystem/opt_no_system.h"

namespace dealviewstest {
namespace {

constexpr int64_t kNoon = 1781006400;  // 2026-06-09 12:00:00 UTC

class OptNoSystemDealTest : public DealViewsTest {
  protected:
    vireza::COptNoSystemDeal& Open() {
        auto dialog = std::make_unique<vireza::COptNoSystemDeal>();
        vireza::COptNoSystemDeal& ref = *dialog;
        EXPECT_TRUE(dialog->OnInitDialog());
        m_views.push_back(std::move(dialog));
        QorControls::SendMessage(&ref, 0x0A01, 0, 0);
        return ref;
    }
    static std::vector<std::string> Cells(const vireza::COptNoSystemDeal& dialog, int row) {
        std::vector<std::string> cells;
        for (int column = 0; column <= vireza::COptNoSystemDeal::kColumns; ++column)
            cells.push_back(dialog.CellText(row, column));
        return cells;
    }
};

TEST_F(OptNoSystemDealTest, TheFirmsSidesShowTheirCodesAndOtherFirmsNothing) {
    AddDeal({1, 101, 95000, 4, "FZ00", "001", "FA00", "007", "N", kNoon});
    AddDeal({2, 101, 95001, 5, "FA00", "008", "FB00", "009", "N", kNoon + 1});
    AddDeal({3, 101, 95002, 6, "FZ00", "001", "FA00", "007", "", kNoon + 2});  // a system deal
    vireza::COptNoSystemDeal& dialog = Open();
    EXPECT_EQ(dialog.List()->GetColumnTitle(1).toStdString(), "Премия");
    EXPECT_EQ(dialog.List()->GetColumnTitle(12).toStdString(), "N");
    ASSERT_EQ(dialog.ItemCount(), 1);
    // No options store here: no series name, premium or dollar value.
    const std::vector<std::string> ours = {"",           "",           "4",        "",     "001",
                                           "FA00-login", "FZ00-login", "12:00:00", "0.00", "1",
                                           "",           "buyer note", "N",        ""};
    EXPECT_EQ(Cells(dialog, 0), ours);
    EXPECT_EQ(Cells(dialog, 1), std::vector<std::string>(ours.size()));
}

}  // namespace
}  // namespace dealviewstest
