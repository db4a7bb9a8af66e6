// The texts of the limit lists' cells, without widgets: a part row of the
// money document (null: no record, every cell empty), its part (0 the
// money row, 1 the pledges row) and a column. Sums are made as d26.2
// decimals from zero by the decimal library and printed with "%B", then
// divided on triads with two decimals; the coefficients are printed with
// "%.5B". GUI thread (the yes/no texts come from the string table).
#pragma once

#include <string>

#include "base/money/money_doc.h"

namespace limits {

// The brokerage-firm list's 11 columns.
inline constexpr int kFirmColumns = 11;
// The client list's 17 columns.
inline constexpr int kClientColumns = 17;

// Whether the record carries limits (bit 0 of limits_set).
bool LimitsSet(const money::row& r);
// A d26.2 field printed with "%B", not reformatted (the restores' texts).
std::string DecimalText(const money::row& r, const ext::decimal_field& f);

std::string FirmCellText(const money::row* r, int part, int column);
std::string ClientCellText(const money::row* r, int part, int column);

}  // namespace limits
