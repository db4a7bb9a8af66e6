// The values the limit, withdrawal, prohibition and spot-limit dialogs put
// into their transactions, shared by every dialog that sends them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ext {

// A yes/no box holds string 6220 ("Да") first and 6221 ("Нет") second; its
// chosen index (-1 none) gives 1 yes, 0 no, -1 not chosen: the limit and
// spot-limit autocorrection fields.
int32_t YesNoValue(int chosen);
// The futures-discount field the other way round: 0 yes, 1 no, -1.
int32_t FuturesDiscountValue(int chosen);

// One row of the withdrawal dialog's list.
struct WithdrawalRow {
    std::string code;    // the code to withdraw from
    std::string amount;  // a decimal number as the list holds it
};
// The withdrawal list of FutReturnMoney: "<code>|<amount>\r\n" for each
// row in order while the whole text stays within kWithdrawalListLimit
// characters; the first row that does not fit ends it. `total` is "%.2f"
// of the amounts of the lines taken.
inline constexpr size_t kWithdrawalListLimit = 7999;
struct WithdrawalList {
    std::string text;
    std::string total;
    size_t rows = 0;  // the rows taken
};
WithdrawalList BuildWithdrawalList(std::span<const WithdrawalRow> rows);

// The prohibition flags of the prohibitions dialog's "Set": the radio group
// (0 everything permitted, 1 no opening of positions, 2 no orders, 3 no
// opening of sell positions) in bits 0 and 1, 8 for the brokerage firm's
// expiration box, 16 for the chief trader's.
int32_t ProhibitionFlags(int radio, bool firm_expiration, bool chief_expiration);

// A row of the trade modes of the futures reference data.
struct TradeModeRow {
    int32_t trade_mode_id = 0;
    int32_t status = 0;
};
// Status bit of a spot trade mode.
inline constexpr int32_t kSpotTradeMode = 0x100;
// The mask of FutChangeBFTradeModeProhibition: bit ((trade_mode_id - 1) mod
// 64) for every row whose status has kSpotTradeMode (the remainder taken
// in 0..63, so an id of 0 or below keeps to the 64 bits).
int64_t TradeModeMask(std::span<const TradeModeRow> rows);

}  // namespace ext
