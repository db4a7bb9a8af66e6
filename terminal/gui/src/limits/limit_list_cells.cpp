/*
 * Turns one money record into the text of one list cell. FirmCellText and ClientCellText pick the
 * fields by column and by money or pledges row; MoneySum totals them in a d26.2 accumulator,
 * prints it and hands the text to the money formatter, while Coefficient works at five decimals
 * without that formatter. A decimal in the record is two bytes followed by its digits: the
 * arithmetic takes the digits and a type built from the field's description, and DecimalText
 * prints the field whole. Nothing is kept between calls and no lock is taken here, so the caller
 * must keep the record alive during the call.
 */
#include "limits/limit_list_cells.h"

#include <cstdio>
#include <initializer_list>

#include "base/format_helpers.h"
#include "base/res_string.h"
#include "zvsys/bcd.h"
#include "zvsys/print.h"

namespace limits {
namespace {

using ext::decimal_field;
using money::part;

constexpr uint32_t IDS_MONEY = 1437, IDS_PLEDGES = 1438, IDS_YES = 6220, IDS_NO = 6221;
constexpr int kMoneyType = ZV_BCD_TYPE(26, 2);
constexpr int kCoeffType = ZV_BCD_TYPE(16, 5);

// Packs precision and scale into the type argument that the TL calls take beside bare digits.
int TypeOf(const decimal_field& f) {
    return ZV_BCD_TYPE(f.precision, f.scale);
}
// Skips the two bytes in front of the digits. They stand where ZvBCDII has its `type`, which the
// TL calls want as a separate argument.
const uint8_t* Digits(const money::row& r, const decimal_field& f) {
    return r.data() + f.offset + 2;
}

// Both type bytes, low byte first, are set before the value is cleared or printed, because those
// calls get the whole struct and no type argument.
ZvBCDII Zero(int type) {
    ZvBCDII value{};
    value.type[0] = static_cast<uint8_t>(type & 0xFF);
    value.type[1] = static_cast<uint8_t>(type >> 8);
    ZvBCDIISetZero(&value);
    return value;
}

std::string Print(const char* format, const ZvBCDII& value) {
    char buffer[100];
    if (ZvSysSNPrintf(buffer, sizeof buffer, format, &value) < 0) return std::string();
    return buffer;
}

// plus - minus, from zero, as a d26.2 decimal printed with "%B".
std::string SumText(const money::row& r, std::initializer_list<decimal_field> plus,
                    std::initializer_list<decimal_field> minus = {}) {
    // With no fields at all the result is a printed zero, not an empty text.
    ZvBCDII sum = Zero(kMoneyType);
    for (const decimal_field& f : plus)
        ZvBCDIIAddTL(sum.data, kMoneyType, sum.data, kMoneyType, Digits(r, f), TypeOf(f),
                     ZV_BCD_ROUND_HALF_UP);
    for (const decimal_field& f : minus)
        ZvBCDIISubTL(sum.data, kMoneyType, sum.data, kMoneyType, Digits(r, f), TypeOf(f),
                     ZV_BCD_ROUND_HALF_UP);
    return Print("%B", sum);
}

std::string Money(std::string text) {
    return FormatMoneyText(text, 1);
}
std::string MoneySum(const money::row& r, std::initializer_list<decimal_field> plus,
                     std::initializer_list<decimal_field> minus = {}) {
    return Money(SumText(r, plus, minus));
}

// With `one_minus` the cell shows the complement: a field of 0.25 is taken from 1 and prints as
// 0.75000.
std::string Coefficient(const money::row& r, const decimal_field& f, bool one_minus) {
    ZvBCDII value = Zero(kCoeffType);
    if (one_minus) ZvBCDIIGetFromInt64TL(value.data, kCoeffType, 1, 0);
    if (one_minus)
        ZvBCDIISubTL(value.data, kCoeffType, value.data, kCoeffType, Digits(r, f), TypeOf(f),
                     ZV_BCD_ROUND_HALF_UP);
    else
        ZvBCDIICopyTL(value.data, kCoeffType, Digits(r, f), TypeOf(f), ZV_BCD_ROUND_HALF_UP);
    return Print("%.5B", value);
}

std::string YesNo(bool yes) {
    return LoadResString(yes ? IDS_YES : IDS_NO);
}

template <class T>
T Int(const money::row& r, ext::int_field<T> f) {
    return ext::ReadField(r.data(), f);
}

}  // namespace

bool LimitsSet(const money::row& r) {
    return (Int(r, part::limits_set) & 1) != 0;
}

// The field is passed with its two leading bytes, since the print call gets no separate type. A
// failed print gives an empty text, which CLimitClDlg::RestoreRequest takes as a missing value.
std::string DecimalText(const money::row& r, const decimal_field& f) {
    char buffer[100];
    if (ZvSysSNPrintf(buffer, sizeof buffer, "%B", r.data() + f.offset) < 0) return std::string();
    return buffer;
}

// The last column, index 10, is refused together with the out-of-range ones, so it stays blank.
std::string FirmCellText(const money::row* r, int p, int column) {
    if (r == nullptr || column < 0 || column >= kFirmColumns - 1) return std::string();
    const bool pledges = p != 0;
    if (column == 0) return std::string(money::ClientCode(*r));
    if (column == 1) return LoadResString(pledges ? IDS_PLEDGES : IDS_MONEY);
    // Code and row kind are already answered above, even for a firm without limits; its amounts
    // stay blank instead of reading as zero.
    if (!LimitsSet(*r)) return std::string();
    switch (column) {
        case 2:
            return MoneySum(*r, {pledges ? part::pledge_old : part::money_old});
        case 3:
            return MoneySum(*r, {pledges ? part::pledge_amount : part::money_amount});
        // This is the free part plus column 6. With 100 free, 30 blocked and 5 in vm_reserve the
        // money row shows 135 here, 35 in column 6, 5 in column 7 and 100 in column 8.
        case 4:
            return pledges
                       ? MoneySum(*r, {part::pledge_free, part::pledge_blocked})
                       : MoneySum(*r, {part::money_free, part::money_blocked, part::vm_reserve});
        case 5:
            return pledges ? std::string() : MoneySum(*r, {part::money_pledge_amount});
        case 6:
            return pledges ? MoneySum(*r, {part::pledge_blocked})
                           : MoneySum(*r, {part::money_blocked, part::vm_reserve});
        case 7:
            return pledges ? std::string() : MoneySum(*r, {part::vm_reserve});
        case 8:
            return MoneySum(*r, {pledges ? part::pledge_free : part::money_free});
        case 9:
            return pledges ? std::string() : MoneySum(*r, {part::balance_money});
        default:
            return std::string();
    }
}

std::string ClientCellText(const money::row* r, int p, int column) {
    if (r == nullptr || column < 0 || column >= kClientColumns - 1) return std::string();
    const bool pledges = p != 0;
    if (column == 0) {
        // "ABCD123" gives "123". The size check also keeps substr from throwing on a code shorter
        // than four characters.
        const std::string_view code = money::ClientCode(*r);
        return code.size() > 4 ? std::string(code.substr(4, 3)) : std::string();
    }
    if (column == 1) return LoadResString(pledges ? IDS_PLEDGES : IDS_MONEY);
    // The later columns do not depend on limits being set, so widening this range would hide the
    // coefficients and flags of clients without limits.
    if (column >= 2 && column <= 6 && !LimitsSet(*r)) return std::string();
    switch (column) {
        case 2:
            return MoneySum(*r, {pledges ? part::pledge_old : part::money_old});
        case 3:
            return MoneySum(*r, {pledges ? part::pledge_amount : part::money_amount});
        case 4:
            return pledges ? MoneySum(*r, {part::pledge_blocked})
                           : MoneySum(*r, {part::money_blocked, part::vm_reserve});
        // On the money row, 100 free + 30 blocked + 5 vm_reserve + 2 fee_reserve - 120
        // money_amount gives 17; the result can be negative. The pledges row passes no fields and
        // shows zero.
        case 5:
            return pledges ? MoneySum(*r, {})
                           : MoneySum(*r,
                                      {part::money_free, part::money_blocked, part::vm_reserve,
                                       part::fee_reserve},
                                      {part::money_amount});
        case 6:
            return MoneySum(*r, {pledges ? part::pledge_free : part::money_free});
        case 7:
            return Coefficient(*r, part::coeff_liquidity, pledges);
        case 8:
            return Coefficient(*r, part::coeff_go, false);
        case 9:
            return YesNo(Int(*r, part::is_auto_update_limit) != 0);
        case 10:
            return YesNo(Int(*r, part::is_auto_update_spot_limit) != 0);
        case 11: {
            if (pledges) return std::string();
            // The sign is read from the raw "%B" text, before the money formatter runs. A negative
            // limit_spot_buy leaves the cell blank, while zero is still shown.
            std::string text = SumText(*r, {part::limit_spot_buy});
            return !text.empty() && text[0] == '-' ? std::string() : Money(std::move(text));
        }
        case 12:
            return pledges ? std::string() : MoneySum(*r, {part::limit_spot_buy_used});
        case 13:
            // The flag is a negation, so zero reads as yes.
            return YesNo(Int(*r, part::no_fut_discount) == 0);
        case 14: {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%d",
                          static_cast<int>(Int(*r, part::num_clr_2delivery)));
            return buffer;
        }
        case 15:
            return YesNo(Int(*r, part::calc_exp_extra_risk) != 0);
        default:
            return std::string();
    }
}

}  // namespace limits
