/*
 * The calculations behind an instrument window, kept apart from its widgets: modes, layout,
 * columns, row order, cell texts, best-quote selection, order gestures and the strip's totals.
 * GetInstrumentMode gives a mode from 0 to 5 that picks the column tables; each column has a kind,
 * and the cell functions turn a kind and a row into text. RowMap translates list rows into stored
 * quote positions, while the claim functions read rows from the own-order indexes. Except for the
 * strip row height, the functions keep no state and work from their arguments.
 */
#include "instruments/inst_rows.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "base/format_helpers.h"
#include "base/pending_order.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "ext/records/fut_sess_contents_record.h"

namespace instwnd {

namespace {

// Bits of an instrument's signs. kMultileg moves the mode to 3 and above, kRateQuoted decides
// whether the price is a rate, and kClosingBase selects the closing quote in GetBasePrice.
constexpr uint32_t kMultileg = 0x100;
constexpr uint32_t kRateQuoted = 0x1000;
constexpr uint32_t kClosingBase = 0x10000;

// Atomic, so that it can be read and set from different threads without a lock. 37 holds until
// SetStripRowHeight is first called.
std::atomic<int> g_strip_row_height{37};

// Own-orders list tables.
constexpr ColumnDef kClaim0[] = {
    {2138, kRight, 4}, {3420, kRight, 27}, {2140, kRight, 1}, {2141, kRight, 0}};
// The last number of an entry is the column's kind, the value the cell text functions switch on. A
// kind without a case there shows an empty cell, so a new kind needs both places changed.
constexpr ColumnDef kClaim12[] = {{2152, kRight, 0},
                                  {2153, kRight, 1},
                                  {2154, kCenter, 2},
                                  {2155, kCenter, 3},
                                  {2156, kRight, 4}};
constexpr ColumnDef kClaim3[] = {{3418, kCenter, 31}, {3400, kCenter, 24}, {3420, kRight, 27},
                                 {2140, kRight, 1},   {3401, kRight, 22},  {3402, kRight, 23}};
constexpr ColumnDef kClaim45[] = {{3406, kRight, 24}, {2153, kRight, 1},  {2154, kCenter, 2},
                                  {2155, kCenter, 3}, {3407, kRight, 22}, {3408, kRight, 23}};
// Quotes list tables.
constexpr ColumnDef kQuote0[] = {
    {2145, kRight, 0}, {2146, kRight, 1}, {3421, kRight, 27}, {2148, kRight, 4}};
constexpr ColumnDef kQuote1[] = {{2157, kRight, 0},
                                 {2158, kRight, 1},
                                 {3422, kRight, 27},
                                 {2159, kCenter, 3},
                                 {2160, kRight, 4}};
// Here bids and offers have columns of their own: kinds 20 and 28 are filled for bids, 21 and 29
// for offers. The price between them, kind 0, serves both.
constexpr ColumnDef kQuote2[] = {{3424, kRight, 28}, {2166, kRight, 20}, {2167, kRight, 0},
                                 {2168, kRight, 4},  {2169, kRight, 21}, {3425, kRight, 29}};
constexpr ColumnDef kQuote3[] = {{3403, kRight, 23}, {3404, kRight, 22}, {2146, kCenter, 1},
                                 {3421, kRight, 27}, {3405, kRight, 24}, {3419, kRight, 31}};
constexpr ColumnDef kQuote4[] = {{3423, kRight, 31}, {3409, kRight, 24}, {3422, kRight, 27},
                                 {2158, kRight, 1},  {2159, kCenter, 3}, {3410, kRight, 22},
                                 {3411, kRight, 23}};
// The multileg counterpart with split sides. It adds the money columns 25 and 26 for the book and
// 32 and 33 for own orders, again bid first and offer second.
constexpr ColumnDef kQuote5[] = {{3426, kRight, 32}, {3412, kRight, 25}, {3427, kRight, 28},
                                 {3413, kRight, 20}, {3414, kRight, 22}, {3415, kRight, 23},
                                 {3416, kRight, 21}, {3428, kRight, 29}, {3417, kRight, 26},
                                 {3429, kRight, 33}};

int FirstOfKind(std::span<const ColumnDef> table, int kind) {
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].kind == kind) return static_cast<int>(i);
    return -1;
}

// Keeps a bad roundto from the data out of the formatting: -1 becomes 0 and 12 becomes 10.
int ClampDecimals(int32_t roundto) {
    return std::clamp<int32_t>(roundto, 0, 10);
}

std::string Int64Text(int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    return text;
}

// Takes its own copy of the text, because DivideOnTriads changes its argument in place.
std::string Triads(std::string text, bool triads) {
    if (triads) DivideOnTriads(text);
    return text;
}

bool RateQuoted(const CellContext& c) {
    return c.instrument != nullptr && (c.instrument->signs & kRateQuoted) != 0;
}

std::string MoneyText(const CellContext& c, double price) {
    // Without a conversion function the cell shows a zero sum and is not left empty.
    const double value = c.contract_value ? c.contract_value(price) : 0.0;
    return FormatFixed(value, std::clamp(c.money_digits, 0, 5));
}

// "%.2f" of a money sum (with triads).
std::string SumText(const CellContext& c, double sum) {
    return Triads(FormatFixed(sum, 2), c.triads);
}

// The texts every line has: price, rate, swap price, USD.
bool CommonText(int kind, double price, const CellContext& c, std::string& out) {
    const FutSessContentsRecord* inst = c.instrument;
    // True means the kind was handled, even if the text is empty, as for kind 22 on an instrument
    // not quoted by rate. False sends the caller on to its own switch.
    switch (kind) {
        case 0:
            out = inst ? Triads(FormatBookPrice(*inst, price), c.triads) : std::string();
            return true;
        case 4:
            out = MoneyText(c, price);
            return true;
        case 22:
            out = inst && RateQuoted(c) ? FormatRate(*inst, price) : std::string();
            return true;
        case 23:
            out = inst ? Triads(FormatSwap(*inst, SwapPrice(c, price)), c.triads) : std::string();
            return true;
        default:
            return false;
    }
}

}  // namespace

// Modes 0, 1 and 2 are the two-sided, single-list and alternative views, and 3, 4 and 5 are the
// same for multileg instruments. Signs 0x100 with sell_buy off and alt_view on give 3 + 2 = 5.
// sell_buy wins over alt_view.
int GetInstrumentMode(uint32_t signs, bool sell_buy, bool alt_view) {
    const int base = (signs & kMultileg) ? 3 : 0;
    if (sell_buy) return base;
    return base + (alt_view ? 2 : 1);
}

bool ClaimListShown(int mode, bool enable_claim) {
    return IsTwoSided(mode) || enable_claim;
}

int StripRowHeight() {
    return g_strip_row_height.load();
}
void SetStripRowHeight(int height) {
    g_strip_row_height.store(height);
}

// Starts from the stored full size and takes off the parts that are switched off. With 600 by 400,
// a strip row of 37 and all four options off, the result is 300 wide and 400 - (2 * 37 + 4) - 22 =
// 300 high.
void CalcWindowSize(const CTradeAppSettings& s, int strip_row_height, int& width, int& height) {
    width = s.OrdersWidth;
    const bool claim = s.OptionIsinOrderSellBuy != 0 || s.OptionEnableClaim != 0;
    if (!claim && s.OptionEnableRezerv == 0) width /= 2;
    height = s.OrdersHeight;
    // The same 2 * row + 4 that MyFormPlaceChildren reserves for the firm strip. The two must
    // change together, or the lists would gain or lose height when the strip is switched.
    if (s.OptionEnableRezerv == 0) height -= 2 * strip_row_height + 4;
    if (s.OptionEnableButton == 0) height -= 22;
}

// Places everything from the top down: strip, then lists, then the button row at the bottom, with
// the lists taking what is left. Sizes follow the text height, so 14 gives buttons 21 high and
// strip rows of 34.
LayoutRects MyFormPlaceChildren(const LayoutInput& in) {
    LayoutRects r;
    const int width = in.width, height = in.height, th = in.text_height;
    const int bh = th * 3 / 2;
    r.strip_row_height = 2 * th + 6;
    int s = 0;
    if (in.strip) {
        r.has_strip = true;
        const int c = in.firm ? th : 0;
        const int g = r.strip_row_height;
        // In the firm strip the first grid takes 66 percent of the width, with the combo and label
        // to its right. Otherwise the combo and label span the whole width.
        const double f = in.firm ? 0.66 : 0.0;
        const int x = static_cast<int>(width * f);
        const int w = static_cast<int>((1 - f) * width);
        r.combo = {x, 0, w, height};
        if (in.firm) {
            r.label = {x, c + 6, w, g - c - 6};
            r.has_grids = true;
            r.grid470 = {0, 0, static_cast<int>(width * f), g};
            r.grid482 = {0, g + 2, width, g};
            // Two grid rows, the 2 pixels between them and 2 below: 72 for a row height of 34.
            s = 2 * g + 4;
        } else {
            r.label = {x, 0, w, g / 2};
            // When the strip follows the limits and none are shown, the lists move up to the top.
            // The combo and label rectangles are filled all the same.
            s = in.strip_follows_limits && !in.limits_shown ? 0 : g / 2 + 2;
        }
    }
    r.strip_height = s;
    // The flat style keeps 10 extra pixels for the divider. With height 300, text height 14 and
    // buttons on, the lists end at 265, the divider is at 272 and the buttons start at 277.
    const int d = in.flat && in.buttons ? 10 : 0;
    const int rows = in.buttons ? bh + 2 : 0;
    const int top = s, bottom = height - 2 - rows - d;
    const int list_h = bottom - top;
    if (in.claim_shown) {
        // Two-sided lists share the width equally; otherwise the claim list gets 55 percent. A
        // two-sided width of 602 gives two lists of 300 with a gap of 2. Both shares are cut to
        // whole pixels, so one pixel may stay free at the right.
        const double k = in.two_sided ? 0.5 : 0.55;
        const int w2 = width - 2;
        const int left = static_cast<int>(w2 * k);
        const int right_w = static_cast<int>((1 - k) * w2);
        r.claim = {0, top, left, list_h};
        r.quotes = {left + 2, top, right_w, list_h};
        // In a two-sided mode the quotes list holds the bids, so it moves to the left when buys do
        // not belong on the right. The halves are alike in size, so exchanging the rectangles is
        // enough.
        if (in.two_sided && !in.buy_right) std::swap(r.claim, r.quotes);
    } else {
        r.quotes = {0, top, width, list_h};
    }
    if (in.buttons) {
        r.has_buttons = true;
        if (in.flat) {
            r.has_divider = true;
            r.divider = {0, height - d / 2 - 2 - bh, width, 2};
        }
        // Three equal buttons with gaps of 5 between them and at the edges. Width 320 gives bw =
        // 100 and x0 = 5, and the buttons start at 5, 110 and 215.
        const int bw = (width - 4 * 5) / 3;
        const int x0 = (width - 3 * bw) / 4;
        const int y = height - 2 - bh;
        r.edit481 = {x0, y, bw, bh};
        r.delete478 = {x0 + (width - x0) / 3, y, bw, bh};
        r.add480 = {x0 + 2 * (width - x0) / 3, y, bw, bh};
    }
    return r;
}

// The tables of modes 0 and 3 contain kind 27, which QuoteCellText fills and ClaimCellText leaves
// empty. Those of the other modes contain only kinds that ClaimCellText knows.
std::span<const ColumnDef> ClaimColumns(int mode) {
    switch (mode) {
        case 0:
            return kClaim0;
        case 1:
        case 2:
            return kClaim12;
        case 3:
            return kClaim3;
        case 4:
        case 5:
            return kClaim45;
        default:
            return {};
    }
}

std::span<const ColumnDef> QuoteColumns(int mode) {
    switch (mode) {
        case 0:
            return kQuote0;
        case 1:
            return kQuote1;
        case 2:
            return kQuote2;
        case 3:
            return kQuote3;
        case 4:
            return kQuote4;
        case 5:
            return kQuote5;
        default:
            return {};
    }
}

// Multileg tables have no kind 0, so the price column is the one in which the instrument is
// quoted: the rate, kind 22, or the swap price, kind 23. In mode 3 that is column 1 or 0. An
// unknown mode gives -1.
int GetPriceColumn(int mode, uint32_t signs) {
    if (!IsMultileg(mode)) return FirstOfKind(QuoteColumns(mode), 0);
    return FirstOfKind(QuoteColumns(mode), (signs & kRateQuoted) ? 22 : 23);
}

int FindSupplyColumn(int mode, int kind) {
    const bool allowed = IsMultileg(mode) ? (kind == 1 || kind == 3 || kind == 22 || kind == 23)
                                          : (kind == 0 || kind == 1 || kind == 3);
    if (!allowed) return -1;
    // The two-sided lists have no direction column, as the side is clear from the list. The ladder
    // tables have none either, and there the offer volume column stands in: kind 3 becomes 21,
    // which is column 4 of kQuote2.
    if (kind == 3) {
        if (IsTwoSided(mode)) return -1;
        if (IsLadder(mode)) kind = 21;
    }
    return FirstOfKind(QuoteColumns(mode), kind);
}

// --- rows

int RowMap::KeptBids() const {
    // The limit applies to each side separately, and 0 or less means no limit. A limit of 3 can
    // thus give six rows in a single list.
    return limit <= 0 ? nb : std::min(nb, limit);
}
int RowMap::KeptOffers() const {
    return limit <= 0 ? ns : std::min(ns, limit);
}

int RowMap::QuoteRows() const {
    return two_sided ? KeptBids() : KeptBids() + KeptOffers();
}
int RowMap::OfferRows() const {
    return two_sided ? KeptOffers() : 0;
}

// Converts a list row to a side and a position in the stored quotes. Without pd the level next to
// the other side is stored last, with pd first, and the limit always cuts the levels farthest from
// it. Example: nb = 5, ns = 4, limit 3, ascending, no pd gives bids 2, 3, 4 and then offers 3, 2,
// 1. A row out of range gives an invalid reference.
QuoteRef RowMap::QuoteAt(int r) const {
    const int kb = KeptBids(), ks = KeptOffers();
    if (r < 0) return {};
    if (two_sided) {
        if (r >= kb) return {};
        // Both two-sided lists start with the level closest to the other side, whichever end of
        // the store it is at.
        return {true, false, pd ? r : nb - 1 - r};
    }
    if (r >= kb + ks) return {};
    if (ascending && !pd)
        return r < kb ? QuoteRef{true, false, nb - kb + r}
                      : QuoteRef{true, true, ns - 1 - (r - kb)};
    // With pd the sides change places: offers stand above the bids in ascending order and below
    // them in descending order.
    if (ascending) return r < ks ? QuoteRef{true, true, ks - 1 - r} : QuoteRef{true, false, r - ks};
    if (!pd)
        return r < ks ? QuoteRef{true, true, ns - ks + r}
                      : QuoteRef{true, false, nb - 1 - (r - ks)};
    return r < kb ? QuoteRef{true, false, kb - 1 - r} : QuoteRef{true, true, r - kb};
}

QuoteRef RowMap::OfferAt(int r) const {
    if (!two_sided || r < 0 || r >= KeptOffers()) return {};
    return {true, true, pd ? r : ns - 1 - r};
}

// Order 0 is the instrument's natural one, ascending unless price_desc is set. Orders 1 and 2
// force descending and ascending.
bool IsAscending(int sort_order, bool price_desc) {
    return sort_order == 2 || (sort_order == 0 && !price_desc);
}

// From the natural order the first step goes to the one that looks different, so the first click
// has a visible effect. The cycle is 0, 1, 2, 0 normally and 0, 2, 1, 0 with price_desc.
int NextSortOrder(int current, bool price_desc) {
    switch (current) {
        case 0:
            return price_desc ? 2 : 1;
        case 1:
            return price_desc ? 0 : 2;
        case 2:
            return price_desc ? 1 : 0;
        default:
            return 0;
    }
}

// Multileg instruments use the opposite rule: price_dir 0 with price_desc set is reversed for a
// simple instrument and not for a multileg one. A price_dir other than 0 and 1 is never reversed.
bool ClaimListReversed(bool multileg, int8_t price_dir, bool price_desc) {
    if (multileg) return (price_dir == 1 && price_desc) || (price_dir == 0 && !price_desc);
    return (price_dir == 0 && price_desc) || (price_dir == 1 && !price_desc);
}

// --- own orders

namespace {

template <class Map, class Key>
const typename Map::mapped_type* Find(const Map& map, const Key& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

const std::map<double, int64_t>* CodePrices(const ownorders::order_indexes& idx,
                                            const std::string& firm, int32_t isin_id,
                                            const std::string& code) {
    // Each level may be absent, and the search then ends with null and adds nothing to the index.
    // The result points into the index's own maps, so it must not be kept across a change to them.
    const auto* by_isin = Find(idx.ClientPriceVolume(), firm);
    const auto* by_code = by_isin ? Find(*by_isin, isin_id) : nullptr;
    return by_code ? Find(*by_code, code) : nullptr;
}

const std::map<double, std::map<std::string, int64_t>>* PriceCodes(
    const ownorders::order_indexes& idx, const std::string& firm, int32_t isin_id) {
    const auto* by_isin = Find(idx.PriceClientVolume(), firm);
    return by_isin ? Find(*by_isin, isin_id) : nullptr;
}

}  // namespace

// With a code there is one row per price; without one, each pair of price and code is a row. Codes
// A and B at 100 and A at 101 make three rows.
int64_t GetClaimCount(const ownorders::order_indexes& idx, const std::string& firm, int32_t isin_id,
                      const std::string& code) {
    if (!code.empty()) {
        const auto* prices = CodePrices(idx, firm, isin_id, code);
        return prices ? static_cast<int64_t>(prices->size()) : 0;
    }
    const auto* prices = PriceCodes(idx, firm, isin_id);
    if (!prices) return 0;
    int64_t count = 0;
    for (const auto& [price, codes] : *prices) count += static_cast<int64_t>(codes.size());
    return count;
}

// Must number the rows exactly as GetClaimCount counts them, since n runs from 0 to that count
// less one. A negative or too large n gives an empty row.
ClaimRow GetClaimRow(const ownorders::order_indexes& idx, const std::string& firm, int32_t isin_id,
                     const std::string& code, int64_t n) {
    if (n < 0) return {};
    if (!code.empty()) {
        const auto* prices = CodePrices(idx, firm, isin_id, code);
        if (!prices || n >= static_cast<int64_t>(prices->size())) return {};
        auto it = prices->begin();
        std::advance(it, n);
        return {it->first, code, it->second};
    }
    const auto* prices = PriceCodes(idx, firm, isin_id);
    if (!prices) return {};
    int64_t total = 0;
    for (const auto& [price, codes] : *prices) {
        const int64_t here = static_cast<int64_t>(codes.size());
        // total holds the rows of the prices already passed. With A and B at 100 and A at 101, n =
        // 2 skips the first price, leaves total = 2 and takes entry 0 at 101.
        if (n < total + here) {
            auto it = codes.begin();
            std::advance(it, n - total);
            return {price, it->first, it->second};
        }
        total += here;
    }
    return {};
}

// Without a code the sum over the firm's codes is used. The price is looked up as an exact key, so
// it must be the same double that the index holds; a nearly equal one gives 0.
int64_t GetOwnAmountAtPrice(const ownorders::order_indexes& idx, const std::string& firm,
                            int32_t isin_id, const std::string& code, double price) {
    const std::map<double, int64_t>* prices = nullptr;
    if (!code.empty()) {
        prices = CodePrices(idx, firm, isin_id, code);
    } else if (const auto* by_isin = Find(idx.PriceVolume(), firm)) {
        prices = Find(*by_isin, isin_id);
    }
    const int64_t* amount = prices ? Find(*prices, price) : nullptr;
    if (!amount) return 0;
    // The most negative amount has no absolute value of its own type.
    return *amount == INT64_MIN ? INT64_MAX : std::llabs(*amount);
}

// --- texts

std::string FormatBookPrice(const FutSessContentsRecord& instrument, double price) {
    return FormatFixed(price, ClampDecimals(instrument.roundto));
}

// The form in which the instrument is quoted gets its own number of decimals, and the derived form
// gets five. FormatSwap is the mirror image, so the two conditions must stay opposite.
std::string FormatRate(const FutSessContentsRecord& instrument, double price) {
    return (instrument.signs & kRateQuoted) ? FormatBookPrice(instrument, price)
                                            : FormatFixed(price, 5);
}

std::string FormatSwap(const FutSessContentsRecord& instrument, double price) {
    return (instrument.signs & kRateQuoted) ? FormatFixed(price, 5)
                                            : FormatBookPrice(instrument, price);
}

// Turns a yearly percentage into a price difference over the days between the legs. Base 100, 73
// days, rate 10 and a year of 365 give 100 * 73 * 10 / 36500 = 2. Other instruments already carry
// the swap price, and year_days of 0 or less would spoil the division, so the price is returned as
// it is.
double SwapPrice(const CellContext& c, double price) {
    if (!RateQuoted(c) || c.year_days <= 0) return price;
    return c.base_price * static_cast<double>(c.days) * price / (c.year_days * 100.0);
}

std::string QuoteCellText(int kind, double price, int64_t volume, bool offer,
                          const std::function<int64_t(double)>& own, const CellContext& c) {
    std::string out;
    if (CommonText(kind, price, c, out)) return out;
    const auto own_at = [&] { return own ? own(price) : 0; };
    // Volumes count as unsigned in sums.
    const double volume_f = static_cast<double>(static_cast<uint64_t>(volume));
    switch (kind) {
        case 1:
            return Int64Text(volume);
        case 3:
            return offer ? c.sell_word : std::string();
        case 20:
            return offer ? std::string() : Int64Text(volume);
        case 21:
            return offer ? Int64Text(volume) : std::string();
        case 25:
        case 26:
            // The odd-looking test drops the cell on the wrong side: kind 25 is for bids and 26
            // for offers. On an offer, 25 gives false != true and returns empty, while 26 falls
            // through to the shared sum. Kinds 28, 29 and 32, 33 work the same way.
            if ((kind == 26) != offer) return {};
            [[fallthrough]];
        case 24:
            return RateQuoted(c) ? SumText(c, c.base_money * volume_f) : std::string();
        case 28:
        case 29:
            if ((kind == 29) != offer) return {};
            [[fallthrough]];
        case 27: {
            // A level without own orders shows an empty cell, not a zero, so that own levels stand
            // out.
            const int64_t o = own_at();
            return o != 0 ? Int64Text(o) : std::string();
        }
        case 32:
        case 33:
            if ((kind == 33) != offer) return {};
            [[fallthrough]];
        case 31: {
            // Checked before the own volume is looked up, as the money columns mean nothing for
            // other instruments.
            if (!RateQuoted(c)) return {};
            const int64_t o = own_at();
            return o != 0 ? SumText(c, static_cast<double>(o) * c.base_money) : std::string();
        }
        default:
            return {};
    }
}

std::string ClaimCellText(int kind, const ClaimRow& row, const CellContext& c) {
    std::string out;
    if (CommonText(kind, row.price, c, out)) return out;
    // The sign of the amount is the direction, negative for a sale. The cells show the size
    // without it, and kind 3 carries the direction. The lowest 64-bit value cannot be negated, so
    // it becomes the highest.
    const int64_t abs_amount = row.amount == INT64_MIN ? INT64_MAX : std::llabs(row.amount);
    switch (kind) {
        case 1:
            return Int64Text(abs_amount);
        case 2:
            return row.code;
        case 3:
            return row.amount < 0 ? c.sell_word : std::string();
        case 24:
            return RateQuoted(c) ? SumText(c, static_cast<double>(abs_amount) * c.base_money)
                                 : std::string();
        default:
            return {};
    }
}

// instrument only decides which price counts; the value itself comes from near. Multileg type 2 or
// the kClosingBase bit selects last_cl_quote, everything else old_kotir.
double GetBasePrice(const FutSessContentsRecord& instrument, const FutSessContentsRecord& near) {
    const bool closing = ((instrument.signs & kMultileg) && instrument.multileg_type == 2) ||
                         (instrument.signs & kClosingBase);
    return closing ? near.last_cl_quote : near.old_kotir;
}

double GetBaseMoney(const FutSessContentsRecord& instrument, const FutSessContentsRecord& near) {
    return near.PriceToMoney(GetBasePrice(instrument, near));
}

int DaysInYear(int year) {
    // Years divisible by 100 are leap only when 400 divides them too: 2000 has 366 days, 1900 has
    // 365.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 366 : 365;
}

// --- selection

int ScanBestQuote(int count, bool price_desc, const std::function<bool(int row)>& is_offer) {
    int last_bid = -1;
    for (int i = 0; i < count; ++i) {
        const int row = price_desc ? count - 1 - i : i;
        if (is_offer(row)) {
            if (!price_desc) return row;
            return last_bid >= 0 ? last_bid : row;
        }
        last_bid = row;
    }
    return last_bid;
}

// The choice must not change when the user sorts the list another way. The best level is therefore
// found in the natural order and then looked up in the order on display by side and price.
int SelectBestQuoteRow(const RowMap& map, bool price_desc,
                       const std::function<double(const QuoteRef&)>& price_of) {
    const int count = map.QuoteRows();
    if (count <= 0) return -1;
    const auto scan = [price_desc](const RowMap& m) {
        return ScanBestQuote(m.QuoteRows(), price_desc,
                             [&m](int row) { return m.QuoteAt(row).offer; });
    };
    RowMap plain = map;
    plain.ascending = !price_desc;
    plain.pd = false;
    // The two-sided lists and the natural order need no translation, so the map is scanned
    // directly.
    if (map.two_sided || (map.ascending == plain.ascending && !map.pd)) return scan(map);
    const QuoteRef wanted = plain.QuoteAt(scan(plain));
    if (!wanted.valid) return scan(map);
    const double price = price_of(wanted);
    for (int row = 0; row < count; ++row) {
        const QuoteRef at = map.QuoteAt(row);
        // Comparing doubles for equality works because both prices come from price_of for the same
        // stored level. The side is compared too, as a bid and an offer may have the same price.
        if (at.offer == wanted.offer && price_of(at) == price) return row;
    }
    // The level is not among the kept ones of this order.
    return scan(map);
}

// --- order actions ---------------------------------------------------------

namespace {

// Blanks inside the number go as well, so "1 234" with grouped digits reads as 1234. The value A0
// is the non-breaking space of the single-byte Windows code pages.
std::string WithoutBlanks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text)
        if (ch != ' ' && ch != '\t' && ch != '\xA0') out += ch;
    return out;
}

template <class T>
bool ReadWhole(const std::string& text, T& out) {
    const std::string s = WithoutBlanks(text);
    if (s.empty()) return false;
    const char* first = s.data();
    // std::from_chars does not accept a leading plus sign, so it is stepped over.
    if (*first == '+') ++first;
    T value{};
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), value);
    // The number must use up the whole text: "12x" fails, and so does "1,5", since from_chars
    // knows only the point whatever the locale. On failure out keeps its old value.
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(value)) return false;
    out = value;
    return true;
}

}  // namespace

bool ReadLineNumber(const std::string& text, double& out) {
    return ReadWhole(text, out);
}

bool ReadLineInteger(const std::string& text, int64_t& out) {
    return ReadWhole(text, out);
}

Gesture GestureOf(int kind, bool double_click_counter) {
    switch (kind) {
        case 0:
            return {1, 0, 1, 1};
        case 1:
            return {1, 1, 0, 2};
        case 2:
            // The double-click setting exchanges the second and third values of this gesture; the
            // first and last stay the same.
            return double_click_counter ? Gesture{1, 1, 0, 3} : Gesture{1, 0, 1, 3};
        case 3:
            return {1, 0, 0, 0};
        default:
            return {0, 0, 0, 0};
    }
}

// direction is both input and output, and add is always set. A gesture that adds on the counter
// side turns the direction round whether or not an order was found. Otherwise a found order keeps
// its direction, and only a missing one can be turned round.
void ResolveDirection(const Gesture& g, bool found, bool enter_update, bool enter_counter,
                      int& direction, int& add) {
    // Exchanges directions 1 and 2 and leaves other values alone.
    const auto reverse = [&] { direction = direction == 1 ? 2 : (direction == 2 ? 1 : direction); };
    add = g.add;
    if (g.counter == 1 && g.add == 1) {
        reverse();
    } else if (found) {
        // add goes to 0 only when both the setting and the gesture allow it; otherwise the
        // gesture's own value stands.
        if (enter_update && g.edit_on_enter == 1) add = 0;
    } else if (enter_counter || g.source == 0) {
        reverse();
    }
}

std::string DeleteAtPriceText(const std::string& display_code, const std::string& code,
                              const std::string& price_part, uint32_t question,
                              uint32_t code_word) {
    std::string text = std::string(11, ' ') + display_code + LoadResString(question) + "    ";
    if (!code.empty()) text += LoadResString(code_word) + code + "    ";
    return text + price_part;
}

// --- the strip -------------------------------------------------------------

namespace {

// The titles must stay in step with the value functions: buy_right exchanges the first two here as
// DealTotalsValues does with sell and buy, and the two outer ones below as OrderTotalsValues does.
// The values have one empty text more in front.
constexpr uint32_t k470Right[] = {2127, 2128, 2129};
constexpr uint32_t k470Left[] = {2128, 2127, 2129};
constexpr uint32_t k482Right[] = {2130, 2131, 2132, 2133, 2134};
constexpr uint32_t k482Left[] = {2134, 2131, 2132, 2133, 2130};

std::string Pair(int64_t quantity, const std::string& price) {
    return std::to_string(quantity) + "/" + price;
}

}  // namespace

std::span<const uint32_t> Grid470Titles(bool buy_right) {
    return buy_right ? std::span<const uint32_t>(k470Right) : std::span<const uint32_t>(k470Left);
}

std::span<const uint32_t> Grid482Titles(bool buy_right) {
    return buy_right ? std::span<const uint32_t>(k482Right) : std::span<const uint32_t>(k482Left);
}

std::vector<std::string> DealTotalsValues(const CTradeDoc::DealTotals& t, bool quick_start,
                                          bool buy_right, const PriceText& price) {
    // Answered before the totals are looked at, so price is not called.
    if (quick_start) return {"", "-/-", "-/-", "-/-"};
    const std::string sell = Pair(t.sold, price(t.avg_sell));
    const std::string buy = Pair(t.bought, price(t.avg_buy));
    const double qs = static_cast<double>(t.sold), qb = static_cast<double>(t.bought);
    double x = qs * t.avg_sell - qb * t.avg_buy;
    // Unequal quantities give the average price of the open rest: 3 sold at 105 and 1 bought at
    // 100 make (315 - 100) / 2 = 107.5, shown with -2. Equal quantities would divide by zero, so x
    // stays the plain result: 2 sold at 105 and 2 bought at 100 give 10.
    if (t.sold != t.bought) x /= qs - qb;
    const std::string result = Pair(t.bought - t.sold, price(x));
    return buy_right ? std::vector<std::string>{"", sell, buy, result}
                     : std::vector<std::string>{"", buy, sell, result};
}

// An empty code asks for the firm's totals, any other for that code's alone. A firm, instrument or
// code that is not in the index gives empty counts.
ownorders::order_counts GetOrderTotals(const ownorders::order_indexes& idx, const std::string& firm,
                                       int32_t isin_id, const std::string& code) {
    if (code.empty()) {
        const auto f = idx.Counts().find(firm);
        if (f == idx.Counts().end()) return {};
        const auto i = f->second.find(isin_id);
        return i == f->second.end() ? ownorders::order_counts{} : i->second;
    }
    const auto f = idx.ClientCounts().find(firm);
    if (f == idx.ClientCounts().end()) return {};
    const auto i = f->second.find(isin_id);
    if (i == f->second.end()) return {};
    const auto c = i->second.find(code);
    return c == i->second.end() ? ownorders::order_counts{} : c->second;
}

std::vector<std::string> OrderTotalsValues(const CTradeDoc::DealTotals& t,
                                           const ownorders::order_counts& orders, double best_sell,
                                           double best_buy, bool buy_right,
                                           const PriceText& price) {
    const std::string sell =
        std::to_string(orders.sell_orders) + "/" + std::to_string(orders.sell_volume);
    const std::string buy =
        std::to_string(orders.buy_orders) + "/" + std::to_string(orders.buy_volume);
    // The two best prices are turned round together with the outer columns, so each one stands
    // towards its own side.
    const std::string best = buy_right ? price(best_sell) + "/" + price(best_buy)
                                       : price(best_buy) + "/" + price(best_sell);
    const std::string np = std::to_string(t.position), p = std::to_string(t.abs_position);
    return buy_right ? std::vector<std::string>{"", sell, np, p, best, buy}
                     : std::vector<std::string>{"", buy, np, p, best, sell};
}

std::string PriceLimitsText(const FutSessContentsRecord& instrument) {
    // An instrument without limits gives an empty text, so no meaningless pair of numbers is
    // shown.
    if (!instrument.is_limited) return {};
    return instrument.FormatPrice(GetPriceLimit(instrument, true), false) + " : " +
           instrument.FormatPrice(GetPriceLimit(instrument, false), false);
}

}  // namespace instwnd
