/*
 * Holds the arithmetic and text work behind sending an order: fitting texts into fixed fields,
 * rounding prices to a step, filtering typed numbers, and finding price bounds and opposing
 * volume. KeepSentOrder stores the parameters of a sent order in a global, and RestoreLastOrder
 * loads such a set back into the pending-order globals. The remaining functions keep no state of
 * their own, though SpinQuantity and PriceBounds read global maximums.
 */
#include "base/order_send.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/app_globals.h"
#include "base/pending_order.h"
#include "ext/records/fut_sess_contents_record.h"

LastOrderParams g_LastOrder;
LastOrderParams g_LastOrderParams;

namespace {

// Absorbs floating-point noise in the step and whole-number tests; price differences up to this
// size count as equal.
constexpr double kEps = 1e-6;

int32_t Decimals(int32_t decimals) {
    return std::clamp(decimals, 0, 10);
}

}  // namespace

// Returns false when the text had to be cut, yet the field still receives the part that fits. The
// length test uses the text as given, so trailing spaces beyond the limit also give false.
bool SetOrderField(char* field, size_t size, const std::string& text, size_t max) {
    if (size == 0) return false;
    const size_t limit = std::min(max, size - 1);
    std::string value = text.substr(0, limit);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    // Clearing the whole field supplies the terminating zero and leaves no bytes of a longer
    // earlier value.
    std::memset(field, 0, size);
    std::memcpy(field, value.data(), value.size());
    return text.size() <= limit;
}

void KeepSentOrder(const LastOrderParams& sent, int32_t isin_id, const std::string& profit) {
    g_LastOrderParams = sent;
    g_LastOrderParams.isin_id = isin_id;
    SetOrderField(g_LastOrderParams.profit, profit, 17);
}

// A price that does not parse leaves the current global price alone, and a multileg_kind of 0
// leaves the repo preset alone. The rate feeds both the rate and the swap price.
void RestoreLastOrder(const LastOrderParams& kept) {
    double price = 0;
    if (ParseOrderPrice(kept.price, 10, price)) g_dOrderPrice = price;
    g_nOrderAmount = kept.amount;
    g_strOrderClientCode = kept.client_code;
    g_strOrderComment = kept.comment;
    g_strOrderExpiry = kept.expiry;
    g_strOrderProfit = kept.profit;
    g_nOrderTypePreset = kept.order_type;
    if (kept.multileg_kind != 0) g_nRepoOrderTypePreset = kept.multileg_kind;
    double rate = 0;
    if (kept.rate[0] != '\0' && ParseOrderPrice(kept.rate, 10, rate)) {
        g_dOrderRate = rate;
        g_dOrderSwapPrice = rate;
    }
}

// Rounds to the nearest multiple, with halves going up: price 103 and step 5 give floor(21.1) * 5
// = 105. A zero, negative or NaN step returns the price unchanged.
double RoundToStep(double price, double step) {
    if (!(step > 0)) return price;
    return std::floor((step / 2 + price) / step + kEps) * step;
}

bool BreaksStep(double price, double rounded) {
    return std::fabs(price - rounded) > kEps;
}

// Completes a price typed without its last zeros: 12 with bounds 1000 and 2000 becomes 120, then
// 1200, and stops there because it is no longer below the lower bound. A step is taken only if the
// result stays within the upper bound. Zero matches neither case and comes back as it is.
double AppendZeros(double price, double lower, double upper, bool& extended) {
    extended = false;
    for (int i = 0; i < 10; ++i) {
        const bool positive = price > 0 && lower > price && upper >= 10 * price;
        const bool negative = price < 0 && price > lower && 10 * price >= upper;
        if (!positive && !negative) break;
        price *= 10;
        extended = true;
    }
    return price;
}

std::string IntegralOrText(double value, const std::string& otherwise) {
    // Adding 0.1 before truncating lets 4.9999999 count as 5. The range test comes first, so the
    // cast to long cannot overflow, and NaN fails it and takes the other text.
    if (std::fabs(value) <= 2147483647.0 &&
        std::fabs(value - std::trunc(value + 0.1)) < kEps && value <= 2147483647.0) {
        char text[32];
        std::snprintf(text, sizeof text, "%10ld", static_cast<long>(std::trunc(value + 0.1)));
        return text;
    }
    return otherwise;
}

std::string PriceFormat(int32_t decimals) {
    return "%." + std::to_string(Decimals(decimals)) + "f";
}

std::string FormatPriceText(double price, int32_t decimals) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%.*f", Decimals(decimals), price);
    // A number beyond the buffer is refused by the caller's field size.
    return n < 0 ? std::string() : std::string(text, std::min<size_t>(n, sizeof text - 1));
}

std::string BuildConfirmFormat(bool negotiated_spot, int32_t roundto) {
    return (negotiated_spot ? std::string("%.5f") : PriceFormat(roundto)) +
           "    %ld     %s     %s     %s     %s     %s     %s";
}

std::string BuildConfirmLine(bool negotiated_spot, int32_t roundto, double value, long amount,
                             const std::string& client, const std::string& direction_word,
                             const std::string& firm, const std::string& comment) {
    const std::string price = FormatPriceText(value, negotiated_spot ? 5 : roundto);
    char text[256];
    // The last two %s get empty strings, which keeps the line's columns in step with
    // BuildConfirmFormat. A line longer than the buffer is cut at 255 bytes.
    std::snprintf(text, sizeof text, "%s    %ld     %s     %s     %s     %s     %s     %s",
                  price.c_str(), amount, client.c_str(), direction_word.c_str(), firm.c_str(),
                  comment.c_str(), "", "");
    return text;
}

// Returns the byte index of the first character to reject, or npos if the text is acceptable. In
// "12.3.4" that is index 4, the second point. Excess length is reported only after the characters
// within the limit have passed.
size_t FirstBadNumericChar(const std::string& text, bool integer_only, bool sign_allowed) {
    const size_t n = std::min(text.size(), kNumericFieldChars);
    size_t i = sign_allowed && n > 0 && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    bool point = false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') continue;
        if (c == '.' && !integer_only && !point) {
            point = true;
            continue;
        }
        return i;
    }
    return text.size() > kNumericFieldChars ? kNumericFieldChars : std::string::npos;
}

namespace {

// The first of the letters (UTF-8) in the text: its byte offset and length.
bool FindLetter(const std::string& text, std::initializer_list<const char*> letters, size_t& at,
                size_t& len) {
    at = std::string::npos;
    for (const char* l : letters) {
        const size_t p = text.find(l);
        // Keeps the earliest match whatever the order of the list; the length matters because some
        // of the letters take two bytes.
        if (p != std::string::npos && p < at) {
            at = p;
            len = std::strlen(l);
        }
    }
    return at != std::string::npos;
}

// Counts UTF-8 characters by skipping continuation bytes, since the caret is measured in
// characters and the search in bytes.
int CharsBefore(const std::string& text, size_t byte) {
    int n = 0;
    for (size_t i = 0; i < byte && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

bool ApplyQuantitySuffix(std::string& text, int& caret) {
    struct Suffix {
        std::initializer_list<const char*> letters;
        long long below, times;
    };
    // The bounds keep the product within a 32-bit int: at most 2146 * 1000000 or 2147482 * 1000.
    static const Suffix kSuffixes[] = {{{"M", "m", "\xD0\x9C", "\xD0\xBC"}, 2147, 1000000},
                                       {{"K", "k", "\xD0\x9A", "\xD0\xBA"}, 2147483, 1000}};
    for (const Suffix& s : kSuffixes) {
        size_t at = 0, len = 0;
        if (!FindLetter(text, s.letters, at, len)) continue;
        std::string rest = text;
        rest.erase(at, len);
        // The integer value of the rest: its leading digits.
        long long n = 0;
        size_t i = 0;
        // The n < 100000000 test ends the loop after nine significant digits, so a long input
        // cannot overflow n.
        while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && n < 100000000) {
            n = n * 10 + (rest[i] - '0');
            ++i;
        }
        // "12M" becomes "12000000" with the caret at 2, where the letter stood.
        if (n < s.below) {
            text = std::to_string(n * s.times);
            caret = CharsBefore(rest, at);
        }
        // A quantity too large for the suffix keeps the letter: the
        // numeric filter removes it.
        return true;
    }
    return false;
}

// Computes in 64 bits so that a step near the 32-bit limit cannot wrap. The result is at least 1
// before the global maximum is applied.
int32_t SpinQuantity(int64_t value, int64_t step, bool up) {
    int64_t v = up ? value + step : value - step;
    if (v <= 0) v = 1;
    return static_cast<int32_t>(std::min<int64_t>(v, g_nMaxOrderAmount));
}

// Moves a step onto a multiple of min_step: 7 with min_step 5 gives 5. A step that would round to
// zero becomes min_step, and one already on a multiple is returned untouched, without rounding
// noise.
double PriceStepOfMinStep(double step, double min_step) {
    if (!(min_step > 0) || !(step > 0)) return step;
    double r = std::floor((min_step / 2 + step) / min_step + kEps) * min_step;
    if (r < kEps) r = min_step;
    return BreaksStep(step, r) ? r : step;
}

void PriceBounds(const FutSessContentsRecord& instrument, const FutSessContentsRecord& limits_of,
                 double& lower, double& upper) {
    if (!instrument.is_limited) {
        // Without limits the lowest price is one unit of the last decimal: roundto 2 gives 0.01.
        lower = std::pow(10.0, -std::clamp(instrument.roundto, 0, 15));
        upper = g_dMaxOrderPrice;
        return;
    }
    lower = GetPriceLimit(limits_of, false);
    upper = GetPriceLimit(limits_of, true);
}

int64_t BetterOffersSum(const std::vector<AggrLevel>& levels, double price, bool buying,
                        int32_t price_dir, int64_t cap) {
    // A non-zero price_dir reverses which side counts as better. Buying at 100 with price_dir 0
    // over levels 99 x 5, 100 x 3 and 101 x 7 gives 8, as the price itself is included.
    const bool at_or_below = buying != (price_dir != 0);
    int64_t sum = 0;
    for (const AggrLevel& l : levels) {
        const bool better = at_or_below ? l.price <= price : l.price >= price;
        if (!better || l.volume <= 0) continue;
        // Comparing with what is left up to the cap avoids an overflowing addition.
        sum = l.volume >= cap - sum ? cap : sum + l.volume;
    }
    return std::min(sum, cap);
}
