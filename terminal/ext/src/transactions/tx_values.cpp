/*
 * Stateless helpers that turn choices and rows into field values.
 */
#include "ext/tx_values.h"

#include <charconv>
#include <cstdio>

namespace ext {

// Inverts the index: 0 gives 1, 1 gives 0, anything else -1.
int32_t YesNoValue(int chosen) {
    return chosen == 0 ? 1 : chosen == 1 ? 0 : -1;
}

int32_t FuturesDiscountValue(int chosen) {
    return chosen == 0 || chosen == 1 ? chosen : -1;
}

WithdrawalList BuildWithdrawalList(std::span<const WithdrawalRow> rows) {
    WithdrawalList out;
    double total = 0;
    for (const WithdrawalRow& row : rows) {
        const std::string line = row.code + "|" + row.amount + "\r\n";
        // Stops at the first line that does not fit, so the total and count cover just the listed
        // rows.
        if (out.text.size() + line.size() > kWithdrawalListLimit) break;
        out.text += line;
        double amount = 0;
        // An amount that does not parse adds 0.
        std::from_chars(row.amount.data(), row.amount.data() + row.amount.size(), amount);
        total += amount;
        ++out.rows;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", total);
    out.total = buffer;
    return out;
}

// For example radio 2 with both options set gives 2 | 8 | 16 = 26.
int32_t ProhibitionFlags(int radio, bool firm_expiration, bool chief_expiration) {
    return (radio & 3) | (firm_expiration ? 8 : 0) | (chief_expiration ? 16 : 0);
}

int64_t TradeModeMask(std::span<const TradeModeRow> rows) {
    uint64_t mask = 0;
    for (const TradeModeRow& row : rows) {
        if (!(row.status & kSpotTradeMode)) continue;
        // Adding 64 keeps the bit non-negative: ID 1 gives bit 0, 65 also 0, and 0 gives 63.
        const int64_t bit = ((int64_t{row.trade_mode_id} - 1) % 64 + 64) % 64;
        mask |= uint64_t{1} << bit;
    }
    return static_cast<int64_t>(mask);
}

}  // namespace ext
