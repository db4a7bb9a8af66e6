// What the instruments window works out without widgets: its display mode,
// its default size and the places of its children, the column tables of
// its two lists, how a row number becomes a quote line or an own-order line,
// the text of every column kind, the price order's cycle and the best quote.
// Qt-free; nothing here takes a lock: the callers read the stores under
// their readers and hand the values in.
//
// The book's two level arrays are used as the exchange files them: bids
// (direction 1) in ascending price order and offers (direction 2) in
// descending order, so each side's best level is its last element.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/ownorders/order_indexes.h"
#include "base/trade/aggr_stream.h"
#include "base/trade/trade_doc.h"

struct CTradeAppSettings;
struct FutSessContentsRecord;

namespace instwnd {

// --- modes ---------------------------------------------------------------

// 0 two-sided, 1 one list, 2 ladder; 3 to 5 the same of a multi-leg
// instrument (signs bit 0x100).
int GetInstrumentMode(uint32_t signs, bool sell_buy, bool alt_view);
inline bool IsTwoSided(int mode) {
    return mode == 0 || mode == 3;
}
inline bool IsLadder(int mode) {
    return mode == 2 || mode == 5;
}
inline bool IsMultileg(int mode) {
    return mode >= 3;
}
// Whether the own-orders list is shown: always in the two-sided mode, else
// by OptionEnableClaim.
bool ClaimListShown(int mode, bool enable_claim);

// --- size and layout -----------------------------------------------------

// The strip's row height the default size counts with: 37 until a window
// was first laid out, then 2 x text height + 6. Any thread reads it.
int StripRowHeight();
void SetStripRowHeight(int height);

// The default window size from the settings (and the strip row height).
void CalcWindowSize(const CTradeAppSettings& s, int strip_row_height, int& width, int& height);

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct LayoutInput {
    int width = 0, height = 0;
    int text_height = 13;
    bool firm = true;         // the user has a brokerage firm
    bool strip = true;        // OptionEnableRezerv
    bool buttons = true;      // OptionEnableButton (and a firm)
    bool flat = true;         // OptionControlType 1
    bool claim_shown = true;  // the own-orders list is shown
    bool two_sided = false;
    bool buy_right = true;  // OptionOrderBuyRight
    // The price-limit line is shown; without a firm the strip takes no
    // room while it is hidden when `strip_follows_limits`.
    bool limits_shown = true;
    bool strip_follows_limits = false;
};

// Where each child goes; a child that is not made has has_* false.
struct LayoutRects {
    bool has_strip = false, has_grids = false, has_divider = false, has_buttons = false;
    Rect combo, label, grid470, grid482;
    int strip_height = 0;      // s
    int strip_row_height = 0;  // g
    Rect claim, quotes;
    Rect divider;
    Rect edit481, delete478, add480;
};

LayoutRects MyFormPlaceChildren(const LayoutInput& in);

// --- columns -------------------------------------------------------------

enum ColumnAlign { kRight = 1, kCenter = 2 };

struct ColumnDef {
    uint32_t title;  // string id
    int align;       // kRight, kCenter
    int kind;
};

std::span<const ColumnDef> ClaimColumns(int mode);
std::span<const ColumnDef> QuoteColumns(int mode);

// The price column of the quotes list: kind 0, or for a multi-leg
// instrument kind 22 when it is rate-quoted (signs 0x1000), else kind 23.
int GetPriceColumn(int mode, uint32_t signs);
// The first quotes column of `kind` (0, 1, 3; multi-leg 1, 3, 22, 23); the
// ladder's kind 3 is its sell-volume column; -1 for any other kind, for
// kind 3 in the two-sided mode, or when there is none.
int FindSupplyColumn(int mode, int kind);

// --- rows ----------------------------------------------------------------

// A quote line: which side and which level of that side's array.
struct QuoteRef {
    bool valid = false;
    bool offer = false;
    int level = 0;
    friend bool operator==(const QuoteRef&, const QuoteRef&) = default;
};

// How the quotes of one book are laid out in rows.
struct RowMap {
    int nb = 0, ns = 0;  // level counts
    int limit = 50;      // OptionIsinLimitOrdersNumber; 0 or less: none
    bool two_sided = false;
    bool ascending = true;  // one list: the price order
    bool pd = false;        // price_dir not 0

    int KeptBids() const;
    int KeptOffers() const;
    // Rows of the quotes list and, two-sided, of the own-orders list.
    int QuoteRows() const;
    int OfferRows() const;
    // The line of a row of the quotes list, or (two-sided) of the
    // own-orders list; invalid at or beyond the count.
    QuoteRef QuoteAt(int row) const;
    QuoteRef OfferAt(int row) const;
};

// Ascending when the sort order is 2, or 0 while OptionIsinPriceDesc is off.
bool IsAscending(int sort_order, bool price_desc);

// The order after a click on the price column.
int NextSortOrder(int current, bool price_desc);

// Whether the own-orders list shows its rows from the highest index down.
bool ClaimListReversed(bool multileg, int8_t price_dir, bool price_desc);

// One own-order line.
struct ClaimRow {
    double price = 0;
    std::string code;
    int64_t amount = 0;  // negative for a sell
    friend bool operator==(const ClaimRow&, const ClaimRow&) = default;
};

// The own-order index queries of a firm and instrument; `code` is a client
// code (3 characters) or empty for every code. The caller holds the store's
// lock.
int64_t GetClaimCount(const ownorders::order_indexes& idx, const std::string& firm, int32_t isin_id,
                      const std::string& code);
ClaimRow GetClaimRow(const ownorders::order_indexes& idx, const std::string& firm, int32_t isin_id,
                     const std::string& code, int64_t n);
int64_t GetOwnAmountAtPrice(const ownorders::order_indexes& idx, const std::string& firm,
                            int32_t isin_id, const std::string& code, double price);

// --- texts ---------------------------------------------------------------

// What the texts of one instrument need.
struct CellContext {
    const FutSessContentsRecord* instrument = nullptr;
    bool triads = false;
    int money_digits = 3;   // nProfitDigit
    std::string sell_word;  // string 1434
    double base_price = 0;  // GetBasePrice
    double base_money = 0;  // GetBaseMoney
    int64_t days = 0;       // GetRbRdExpirationDays
    int year_days = 365;
    // The money value of one contract at a price (null: 0).
    std::function<double(double price)> contract_value;
};

// The instrument's price with its decimals (kept to 0..10).
std::string FormatBookPrice(const FutSessContentsRecord& instrument, double price);
// Rate-quoted: the price's decimals, else five; and the reverse.
std::string FormatRate(const FutSessContentsRecord& instrument, double price);
std::string FormatSwap(const FutSessContentsRecord& instrument, double price);
// The swap price of a book price.
double SwapPrice(const CellContext& c, double price);

// A quote line's text of a column kind; `own` gives the own amount at the
// price (asked only by the own kinds; null: 0).
std::string QuoteCellText(int kind, double price, int64_t volume, bool offer,
                          const std::function<int64_t(double)>& own, const CellContext& c);
std::string ClaimCellText(int kind, const ClaimRow& row, const CellContext& c);

// The base of the swap price and the sums: the near leg's last_cl_quote
// when the instrument is multi-leg with multileg_type 2 or has signs bit
// 0x10000, else its old_kotir; GetBaseMoney converts it to money on the
// near leg.
double GetBasePrice(const FutSessContentsRecord& instrument, const FutSessContentsRecord& near);
double GetBaseMoney(const FutSessContentsRecord& instrument, const FutSessContentsRecord& near);

// 365 or 366: the days of the year of a local date's year.
int DaysInYear(int year);

// --- selection -----------------------------------------------------------

// The best quote's row of the one list: the scan of the rows (from the top
// with OptionIsinPriceDesc off, from the bottom with it on) that stops at
// the first offer line, choosing that offer (setting off) or the last bid
// line passed (setting on, the offer when none came before); with no offer
// line the last bid passed. `is_offer` tells a row's side. -1 when empty.
int ScanBestQuote(int count, bool price_desc, const std::function<bool(int row)>& is_offer);

// The same for any order and price_dir: the line the scan picks in the
// default-ordered list of the same book, found in `map` by side and price
// (`price_of` gives a line's price). -1 when there is none.
int SelectBestQuoteRow(const RowMap& map, bool price_desc,
                       const std::function<double(const QuoteRef&)>& price_of);

// --- order actions ---------------------------------------------------------

// A number of a line's cell: every blank (the triads' separator) removed,
// read in the C locale; false for an empty text or anything else.
bool ReadLineNumber(const std::string& text, double& out);
bool ReadLineInteger(const std::string& text, int64_t& out);

// The arguments of a gesture on a line.
struct Gesture {
    int add = 1, counter = 0, edit_on_enter = 0, source = 0;
};
// Enter 1, 0, 1, 1; Space 1, 1, 0, 2; double click 1, 1, 0, 3 with
// OptionDoubleClickContrOrder, else 1, 0, 1, 3; Add 1, 0, 0, 0; Edit
// 0, 0, 0, 0. `kind`: 0 Enter, 1 Space, 2 double click, 3 Add, 4 Edit.
Gesture GestureOf(int kind, bool double_click_counter);

// The dialog's direction and mode once the line is read (`found`: an own
// order was found at its price): a counter add reverses the direction; a
// found order makes an Enter a change with OptionEnterUpdate; else the
// direction reverses with OptionEnterContrOrder or from a button.
void ResolveDirection(const Gesture& g, bool found, bool enter_update, bool enter_counter,
                      int& direction, int& add);

// The delete confirmation's text: 11 blanks, the display code, 1101, 4
// blanks, ("from code " code 4 blanks when there is a code), then the
// price part (1102 and the price, or 1103/1104 and the value).
// `question` and `code_word` are the string ids of the question and of
// "from code ".
std::string DeleteAtPriceText(const std::string& display_code, const std::string& code,
                              const std::string& price_part, uint32_t question = 1101,
                              uint32_t code_word = 1105);

// --- the strip -------------------------------------------------------------

// The titles (string ids) of grids 470 and 482, sell side first when the
// buy side is on the right (OptionOrderBuyRight).
std::span<const uint32_t> Grid470Titles(bool buy_right);
std::span<const uint32_t> Grid482Titles(bool buy_right);

using PriceText = std::function<std::string(double)>;
// Grid 470 (element 0 unused): sold "qs/ps" and bought "qb/pb" in the
// titles' order, then the day's net "qb-qs/x" with x = (qs*ps - qb*pb)
// divided by qs - qb when they differ; "-/-" three times at quick start.
std::vector<std::string> DealTotalsValues(const CTradeDoc::DealTotals& t, bool quick_start,
                                          bool buy_right, const PriceText& price);
// The own-order totals of a firm and instrument, of one code when `code`
// is not empty; zeros when there is none.
ownorders::order_counts GetOrderTotals(const ownorders::order_indexes& idx, const std::string& firm,
                                       int32_t isin_id, const std::string& code);
// Grid 482 (element 0 unused): "orders/contracts" of the sells, NP, P,
// "best_sell/best_buy", the buys' "orders/contracts"; mirrored (buy first)
// when the buy side is on the left.
std::vector<std::string> OrderTotalsValues(const CTradeDoc::DealTotals& t,
                                           const ownorders::order_counts& orders, double best_sell,
                                           double best_buy, bool buy_right, const PriceText& price);
// Label 495: "upper : lower" of a limited instrument, else empty.
std::string PriceLimitsText(const FutSessContentsRecord& instrument);

}  // namespace instwnd
