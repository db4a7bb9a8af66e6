// The arithmetic of sending an order and of the order entry's input aids,
// without a window: the block of the order as it goes to the exchange and
// its copy kept for "repeat the last order", the price-step rounding, the
// appended zeros, the texts of the step message and the confirmation line,
// the numeric filter of the entry fields, the K and M suffixes of a
// quantity, the quantity spin, the price clamp and the better-offers sum.
// Every text is built into a bounded string. GUI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/trade/aggr_stream.h"

struct FutSessContentsRecord;

// The order being sent; text fields are zero-terminated arrays of the sizes
// the exchange's fields have.
struct LastOrderParams {
    int32_t reply_code = -1;
    int32_t session = 0;
    int32_t amount = 0;
    int32_t direction = 0;  // 1 buy, 2 sell; 0 before the first order
    int32_t order_type = 0;
    int32_t spare = 0;
    int32_t isin_id = 0;  // 0 in the block sent, the instrument's id in the copy
    int32_t no_limit_check = 0;
    char isin[26] = {};
    char client_code[4] = {};
    char firm[8] = {};
    char comment[21] = {};
    char price[19] = {};
    char profit[18] = {};
    char expiry[9] = {};
    uint8_t multileg = 0;
    int32_t multileg_kind = 0;
    int32_t multileg_isin_id = 0;
    char rate[20] = {};
};
// The block being sent, and its copy after every completed transaction call.
extern LastOrderParams g_LastOrder;
extern LastOrderParams g_LastOrderParams;

// Copies at most `max` characters of `text` (at most N - 1) with trailing
// blanks removed; false when the text had to be cut.
bool SetOrderField(char* field, size_t size, const std::string& text, size_t max);
template <size_t N>
bool SetOrderField(char (&field)[N], const std::string& text, size_t max = N - 1) {
    return SetOrderField(field, N, text, max);
}
// The copy kept after a completed call: the block with the instrument's id
// and the profit text.
void KeepSentOrder(const LastOrderParams& sent, int32_t isin_id, const std::string& profit);

// The pending order taken back from a kept block (price, quantity, client
// code, comment, expiry, order type, multi-leg kind, rate or swap price,
// profit), for the dialog that repeats it.
void RestoreLastOrder(const LastOrderParams& kept);

// floor((step / 2 + price) / step + 1e-6) * step; the price itself for a
// step of 0 or less.
double RoundToStep(double price, double step);
// Whether the price breaks the step (|price - rounded| > 1e-6).
bool BreaksStep(double price, double rounded);

// While the price lies outside the limits by whole decades (positive
// prices below the lower limit with 10 x price not above the upper one,
// negative ones the mirror), at most ten times x 10; `extended` tells
// whether it happened.
double AppendZeros(double price, double lower, double upper, bool& extended);

// A value of the step and limit messages: an integral one (|v - int(v +
// 0.1)| < 1e-6, not above 2147483647) as "%10ld"; otherwise `otherwise`.
std::string IntegralOrText(double value, const std::string& otherwise);

// A printf format "%.<decimals>f" with decimals kept to 0..10.
std::string PriceFormat(int32_t decimals);
// The price in "%.<decimals>f" (decimals kept to 0..10), bounded.
std::string FormatPriceText(double price, int32_t decimals);

// The confirmation line's format: "%.5f" for a spot instrument in
// negotiated mode, else "%.<roundto>f", then the columns of the quantity
// and five texts.
std::string BuildConfirmFormat(bool negotiated_spot, int32_t roundto);
// The confirmation line itself (the format above applied), bounded.
std::string BuildConfirmLine(bool negotiated_spot, int32_t roundto, double value, long amount,
                             const std::string& client, const std::string& direction_word,
                             const std::string& firm, const std::string& comment);

// The numeric filter of an entry field (text at most 24 characters): the
// position of the first character that does not belong (after an optional
// sign when `sign_allowed`: digits and, unless `integer_only`, one point),
// or npos when the text is sound.
size_t FirstBadNumericChar(const std::string& text, bool integer_only, bool sign_allowed);
inline constexpr size_t kNumericFieldChars = 24;

// The K and M suffixes of a quantity (Latin or Cyrillic, any case; the
// text in UTF-8): M before K. The letter is removed; when the rest is below
// 2147 (M) or 2147483 (K) the text becomes it times 10^6 or 10^3 and
// `caret` the letter's place (in characters). False when the text has no
// suffix.
bool ApplyQuantitySuffix(std::string& text, int& caret);

// The quantity spin: value + step (minus when down), at least 1, at most
// the largest quantity.
int32_t SpinQuantity(int64_t value, int64_t step, bool up);

// The price step typed by the trader kept to whole minimum steps (a step
// rounding to nothing becomes the minimum step); unchanged without a
// minimum step or for a step of 0 or less.
double PriceStepOfMinStep(double step, double min_step);

// The bounds of SetPrice: without limits one price unit up to the largest
// price, else the instrument's (or its first leg's) limits.
void PriceBounds(const FutSessContentsRecord& instrument, const FutSessContentsRecord& limits_of,
                 double& lower, double& upper);

// The volume of the opposite levels at or better than the price (buying:
// offers at or below it; selling: bids at or above it; exchanged when
// price_dir is not 0), summed in 64 bits and capped at `cap`.
int64_t BetterOffersSum(const std::vector<AggrLevel>& levels, double price, bool buying,
                        int32_t price_dir, int64_t cap);
