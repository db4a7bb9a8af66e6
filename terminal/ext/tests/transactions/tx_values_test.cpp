// The values the dialogs put into the limit, withdrawal, prohibition and
// spot-limit transactions.
#include "ext/tx_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The yes/no boxes hold "Да" first and "Нет" second: the autocorrection
// fields take 1 for yes, the futures discount 0.
TEST(TxValues, YesNoBoxes) {
    const struct {
        int chosen;
        int32_t autocorrection, discount;
    } cases[] = {{0, 1, 0}, {1, 0, 1}, {-1, -1, -1}, {2, -1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(ext::YesNoValue(c.chosen), c.autocorrection) << c.chosen;
        EXPECT_EQ(ext::FuturesDiscountValue(c.chosen), c.discount) << c.chosen;
    }
}

// Lines are taken while the text stays within 7999 characters; the first
// row that does not fit ends the list, even when a later one would fit,
// and the total covers the lines taken.
TEST(TxValues, WithdrawalListIsCutBeforeTheFirstLineThatDoesNotFit) {
    // A line "<code>|<amount>\r\n" of `line_size` characters.
    const auto row = [](char c, size_t line_size, const std::string& amount) {
        return ext::WithdrawalRow{std::string(line_size - amount.size() - 3, c), amount};
    };
    std::vector<ext::WithdrawalRow> rows;
    for (int i = 0; i < 7; ++i) rows.push_back(row('a' + i, 1000, "10.10"));
    rows.push_back(row('x', 999, "0.01"));         // 7999 exactly: taken
    rows.push_back(ext::WithdrawalRow{"y", "1"});  // no room left
    const ext::WithdrawalList full = ext::BuildWithdrawalList(rows);
    EXPECT_EQ(full.rows, 8u);
    EXPECT_EQ(full.text.size(), 7999u);
    EXPECT_EQ(full.total, "70.71");
    EXPECT_EQ(full.text.substr(0, 4), "aaaa");
    EXPECT_EQ(full.text.substr(992, 6), "|10.10");
    EXPECT_EQ(full.text.substr(1000 - 2, 2), "\r\n");

    rows[7] = row('x', 1000, "5");                 // 8000: the first that does not fit
    rows.push_back(ext::WithdrawalRow{"z", "1"});  // would fit, is not taken
    const ext::WithdrawalList cut = ext::BuildWithdrawalList(rows);
    EXPECT_EQ(cut.rows, 7u);
    EXPECT_EQ(cut.text.size(), 7000u);
    EXPECT_EQ(cut.total, "70.70");
    EXPECT_EQ(cut.text.find('z'), std::string::npos);

    const ext::WithdrawalList none = ext::BuildWithdrawalList({});
    EXPECT_EQ(none.text, "");
    EXPECT_EQ(none.total, "0.00");
}

TEST(TxValues, ProhibitionFlags) {
    const struct {
        int radio;
        bool firm, chief;
        int32_t flags;
    } cases[] = {{0, false, false, 0},
                 {1, false, false, 1},
                 {2, true, true, 26},
                 {3, false, true, 19},
                 {0, true, false, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(ext::ProhibitionFlags(c.radio, c.firm, c.chief), c.flags) << c.radio;
}

// Bit (id - 1) mod 64 for each mode whose status has 0x100.
TEST(TxValues, TradeModeMask) {
    const struct {
        std::vector<ext::TradeModeRow> rows;
        int64_t mask;
    } cases[] = {
        {{}, 0},
        {{{1, 0x100}, {2, 0x1}, {3, 0x101}}, 5},
        {{{64, 0x100}}, INT64_MIN},
        {{{65, 0x100}, {1, 0x100}}, 1},               // 65 wraps onto 1
        {{{0, 0x100}, {-62, 0x100}}, INT64_MIN | 2},  // remainders in 0..63
        {{{5, 0xff}, {6, 0x300}}, 32},
    };
    for (const auto& c : cases) EXPECT_EQ(ext::TradeModeMask(c.rows), c.mask);
}

}  // namespace
