// The order being entered, as the order entry's openers hand it over: the
// process-wide pending-order values, the marker of "no price", the open
// order-entry dialogs by direction and the limits of a quantity and a price.
//
// Each dialog works on its own copy (PendingOrder::Take at construction)
// and writes it back when it closes (Publish), so two open dialogs never
// overwrite each other's price or quantity. The helpers below it (expiry
// range, cascade, price limits) are the dialog's arithmetic without a
// window. GUI thread only.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

struct FutSessContentsRecord;

// "No price given": a subnormal double known by its bits. It is compared
// by its bit pattern, never by value, and a build that flushes subnormals
// to zero (-ffast-math) would erase it.
#ifdef __FAST_MATH__
#error "the no-price marker is a subnormal number: build without -ffast-math"
#endif
inline constexpr uint64_t kNoPriceBits = 0x800C396C98F8D898ull;
inline constexpr double NO_PRICE = std::bit_cast<double>(kNoPriceBits);
constexpr bool IsNoPrice(double value) {
    return std::bit_cast<uint64_t>(value) == kNoPriceBits;
}

// The pending order's numbers; its texts (client code, firm, comment,
// expiry, profit) are in base/app_globals.h.
extern double g_dOrderPrice;
extern int32_t g_nOrderAmount;
extern double g_dOrderSwapPrice;
extern double g_dOrderRate;
// The order types to preselect (0 none; 1 at start), the second for
// negotiated multi-leg orders.
extern int32_t g_nOrderTypePreset;
extern int32_t g_nRepoOrderTypePreset;
// 1 a new order, 0 the replacement of the opener's order.
extern int32_t g_bOrderIsNew;
// The open order-entry dialogs of each direction.
extern int32_t g_nBuyOrderDialogs;
extern int32_t g_nSellOrderDialogs;

// 10^10 - 1 capped to the largest int32, and the price clamp of
// instruments without limits.
inline constexpr int32_t g_nMaxOrderAmount = 2147483647;
inline constexpr double g_dMaxOrderPrice = 9999999999999999.0;

// The counter of a direction (1 buy, anything else sell).
int32_t& OrderDialogCounter(int32_t direction);

// One dialog's copy of the pending order.
struct PendingOrder {
    double price = 0;
    int32_t amount = 0;
    double swap_price = 0;
    double rate = 0;
    std::string client_code;
    std::string firm;
    std::string comment;
    std::string expiry;  // "YYYYMMDD" or empty
    std::string profit;

    // A copy of the process-wide values.
    static PendingOrder Take();
    // Writes the copy back to the process-wide values.
    void Publish() const;
    // What Cancel and an accepted order clear: price, quantity, comment,
    // firm and expiry (the client code and the profit text stay).
    void ClearEntered();
    // A fresh start from an instrument's last price: no quantity, profit
    // "?", no comment.
    void ResetFromPrice(double last_price);
};

// A calendar day.
struct OrderDate {
    int year = 0, month = 0, day = 0;
    friend bool operator==(const OrderDate&, const OrderDate&) = default;
};
// The expiry dates an order may have: from `today` to the same day a year
// later, 29 February becoming 28 February.
OrderDate ExpiryUpperBound(const OrderDate& today);
// "YYYYMMDD" of a date, and back (false for any other text or a day that
// does not exist).
std::string ExpiryText(const OrderDate& date);
bool ParseExpiryText(const std::string& text, OrderDate& out);

// The largest price a field of `roundto` decimals takes: ten nines, a
// point and roundto nines (10^10 - 10^-roundto); roundto kept to 0..15.
double MaxPriceText(int32_t roundto);
// The price in the text ("." or "," as the point, blanks around): false
// for no number, trailing rubbish or a value beyond +-MaxPriceText.
bool ParseOrderPrice(const std::string& text, int32_t roundto, double& out);
// A number of the text (as ParseOrderPrice reads it) within [lower, upper].
bool ParseOrderNumber(const std::string& text, double lower, double upper, double& out);
// An integer of the text within [lower, upper]: false otherwise.
bool ParseOrderInteger(const std::string& text, int64_t lower, int64_t upper, int64_t& out);

// An instrument's price limit: not limited, +-10^15; else the last
// clearing quote plus limit_up (upper) or less limit_down (lower), kept to
// whole price steps inside the band (min_step, at least one unit of roundto
// decimals) and rounded up to roundto decimals.
double GetPriceLimit(const FutSessContentsRecord& instrument, bool upper);

// The cascade of the n-th open dialog of a direction (count >= 1): it moves
// by ((count - 1) mod 15) * 22 pixels on each axis, towards smaller
// coordinates on an axis where its centre lies beyond the middle of the
// work area, towards larger ones otherwise.
struct CascadeArea {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
void CascadeOffset(int32_t count, int32_t centre_x, int32_t centre_y, const CascadeArea& work,
                   int32_t& dx, int32_t& dy);
