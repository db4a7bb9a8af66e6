// What the three limit-setting dialogs (the brokerage firm's limit, the
// transfer between brokerage firms, a client's limits) work out without
// widgets: the texts of a money record's fields, and what each command
// sends.
//
// Amounts: a field printed as the decimal library prints it ("%B"), then
// FormatMoneyText with two decimals and blanks between groups of three
// digits ("1 234 567.50"); a sum starts from zero in d26.2 and adds the
// fields exactly before it is printed. Before a text is compared or sent
// its blanks are removed; it then goes out as it stands (the exchange
// judges the value).
//
// A record carries limits only with bit 0 of `limits_set`: without it the
// grid's texts stay empty. Plain functions, any thread; the caller holds
// the money document's lock while it reads a record.
#pragma once

#include <cstdint>
#include <string>

#include "base/money/money_doc.h"

namespace limits {

// The field's amount text ("%B", then FormatMoneyText with decimals).
std::string AmountText(const money::row& r, ext::decimal_field f);
// a + b of the record as an amount text.
std::string SumText(const money::row& r, ext::decimal_field a, ext::decimal_field b);
// The text without its blanks.
std::string NoBlanks(std::string text);

// The six texts of a sum group (7250-7255 or 7260-7265): money and pledges
// initial and free, and their totals.
struct SumGroupTexts {
    std::string money_amount, money_free, pledge_amount, pledge_free, total_amount, total_free;
};
SumGroupTexts SumGroupOf(const money::row& r);

// A firm's or client's grid: yesterday, initial and free for money,
// pledges and their total, and the transfer balance. All empty for a
// record without limits.
struct GridTexts {
    bool limits = false;
    std::string money_old, money_amount, money_free;
    std::string pledge_old, pledge_amount, pledge_free;
    std::string total_old, total_amount, total_free;
    std::string balance;
};
GridTexts GridOf(const money::row& r);

// A client's record as the client limits dialog shows it.
struct ClientTexts {
    // The three yes/no flags (sign-extended), always read.
    int32_t auto_limit = 0, auto_spot = 0, no_fut_discount = 0;
    GridTexts grid;
    // The rest only with limits: coefficients "%.5B"; the new values the
    // current ones without blanks; the spot buy limit empty (current and
    // new) when it is negative, the used one whatever its sign; the
    // clearing sessions "%d".
    std::string liquidity, coeff_go;
    std::string new_money, new_pledge;
    std::string spot_current, spot_new, spot_used;
    std::string clearings;
};
ClientTexts ClientTextsOf(const money::row& r);

// The switch a yes/no combo gives: index 0 "Да", 1 "Нет", -1 nothing
// chosen. Plain: 1, 0, -1; inverted (the no-futures-discount flag): 0, 1, -1.
int32_t SwitchOf(int index, bool inverted);
// The combo index showing a kept flag (the inverse of SwitchOf).
int IndexOfFlag(int32_t flag, bool inverted);
// The decimal integer at the start of the text, as atoi reads it ("3.7"
// gives 3, "" gives 0), kept to 32 bits.
int32_t LeadingInt(const std::string& text);

// --- What each command sends ----------------------------------------------

// FutChangeBFMoney (action 12): the firm's own two characters.
struct BFMoneyRequest {
    std::string firm_code, brokerage_firm, money, pledge;
    bool operator==(const BFMoneyRequest&) const = default;
};
// FutExchangeBFMoney: kind 3 through clearing, else 1.
struct BFTransferRequest {
    std::string firm_code;
    int32_t kind = 1;
    std::string donor, recipient, amount, second;
    bool operator==(const BFTransferRequest&) const = default;
};
// FutChangeClientMoney.
struct ClientMoneyRequest {
    std::string firm_code;
    int32_t action = 12;
    std::string client, money, pledge, liquidity, coeff_go;
    int32_t auto_limit = -1, auto_spot = -1;
    std::string spot_buy;
    int32_t no_fut_discount = -1, check_free_money = 0, clearings = -1;
    bool operator==(const ClientMoneyRequest&) const = default;
};

enum class SetStep {
    kNothing,   // unchanged: nothing sent, nothing shown
    kNoValues,  // the value is empty: string 1058 in the status bar
    kSend,
};

// "Установить" (restore false: the new text) or "Восстановить" (restore
// true: yesterday's text) of the brokerage firm's limit. `combo_text` is
// the firm combo's text ("FZ01 Name"): the firm is its 3rd and 4th
// characters.
SetStep PlanBFSet(const std::string& firm_code, const std::string& combo_text,
                  const std::string& value, const std::string& current, BFMoneyRequest* out);

// "Перевести": nothing for an empty amount.
bool PlanBFTransfer(const std::string& firm_code, const std::string& donor,
                    const std::string& recipient, const std::string& amount, bool clearing,
                    BFTransferRequest* out);

// What "Установить" of the client dialog reads.
struct ClientSetInputs {
    std::string client;
    std::string liquidity, coeff_go, new_money, new_pledge, new_spot, clearings;
    // As shown: 7271, 7275, 7322.
    std::string current_money, current_pledge, current_spot;
    int32_t auto_limit = -1, auto_spot = -1, no_fut_discount = -1;  // the switches
    bool check_free_money = false;
    // What the last fill showed: the switches (-1 for none), the
    // coefficients and the clearing sessions (empty for a record without
    // limits).
    int32_t kept_auto_limit = 0, kept_auto_spot = 0, kept_no_fut_discount = 0;
    std::string kept_liquidity, kept_coeff_go, kept_clearings;
};
// False when nothing was changed: every text equal to its filled one
// without blanks, the switches as filled.
bool PlanClientSet(const std::string& firm_code, const ClientSetInputs& in,
                   ClientMoneyRequest* out);
// "Восстановить": false when yesterday's texts equal the current ones as
// shown; else yesterday's money and pledges, empty texts, -1 switches and
// clearing sessions, 0 for check-free-money.
bool PlanClientRestore(const std::string& firm_code, const std::string& client,
                       const std::string& old_money, const std::string& old_pledge,
                       const std::string& current_money, const std::string& current_pledge,
                       ClientMoneyRequest* out);

}  // namespace limits
