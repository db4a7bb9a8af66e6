// The two forms of the options dialog and its pages: the futures
// terminal's and the options terminal's. Both terminals load their texts
// from the one shared string table, so the options form uses the futures
// form's string ids wherever the texts are the same and ids of its own
// only for the texts that differ (premium in place of price, PUT and CALL,
// the volatility digits, the order limits check). FormStringId gives the
// id of a futures form's string in a form.
#pragma once

#include <cstdint>

enum class OptionsForm { futures, options };

uint32_t FormStringId(OptionsForm form, uint32_t futures_id);
// The form of the terminal whose settings section is `section` ("Vireza":
// the options terminal's).
OptionsForm OptionsFormOf(const char* section);

// The options form's strings that have no futures counterpart.
namespace options_form_ids {
// The Confirmations page's PUT and CALL items (caption, description).
inline constexpr uint32_t kSellPut = 3472, kBuyPut = 3474, kSellCall = 3476, kBuyCall = 3478;
// The Contract window page's volatility digits.
inline constexpr uint32_t kVolatDigit = 3524;
// The Orders page's check of the order limits.
inline constexpr uint32_t kCheckOrderLimits = 3584;
}  // namespace options_form_ids
