// What the traded option contracts list shows, without a window: which
// options are its rows, the totals row, the cell texts and the colours of
// a cell (the central strike, and a change fading out over 10 s).
//
// Locks: each function takes the options store's lock or the stream's for
// its look-ups, one at a time, never nested. GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/color_table.h"
#include "base/futcommon/fut_common_rows.h"
#include "ext/records/common_records.h"

class CZvOptCommonDataStream;
class CZvOptSessContentsDataStream;
struct OptSessContentsRecord;

namespace optcommon {

inline constexpr int kColumnCount = 19;
// Columns of the totals: deals, volume, interest and the four order sizes.
inline constexpr int kFirstTotalColumn = 12;
// The option board's layout.
inline constexpr int kPaneColumnCount = 41;

// The options terminal's colour table entries that the futures one has not
// in the same place (its entry 9 is the central strike).
inline constexpr size_t kCentralStrike = 9;
inline constexpr size_t kStrUsual = 10;

// A list's filter: the shared rows {isin_id, visible} and show-new.
using OptCommonFilter = futcommon::FutCommonFilter;
using futcommon::FilterRow;

// The id of the option whose short code, else full code, is `code`; 0 for
// none.
int32_t FindOptionByCode(CZvOptSessContentsDataStream* options, const std::string& code);
// The code the windows show: the full code while OptionFullIsin is on.
std::string DisplayCode(const OptSessContentsRecord& option);

// The options listed: the filter's visible rows in its order, else every
// option of the store in its order; of these the tradable ones (signs 0x01
// or 0x40): while `period` (the session switch) is clear those with 0x40,
// while it is set those with 0x01, or all with `show_all`.
std::vector<int32_t> BuildRows(const OptCommonFilter& filter, CZvOptSessContentsDataStream* options,
                               bool period, bool show_all);

// The sums of columns 12 to 18 over the rows; an option without a record
// counts 0. Without a stream every sum is 0.
futcommon::Totals SumTotals(const std::vector<int32_t>& rows, CZvOptCommonDataStream* stream);

// The value of `price` in US dollars: the option's money value of the
// price over the online rate; 0 while the rate is 0.
double PriceInUsd(const OptSessContentsRecord& option, double price, double usd_rate);

struct CellFormat {
    bool triads = false;    // prices divided into groups of three digits
    int profit_digits = 0;  // decimals of the USD cells (clamped to 0..5)
    double usd_rate = 0;
};
// The text of an option row's cell; empty for a record without an isin_id.
std::string CellText(const OptCommonRecord& record, const OptSessContentsRecord& option, int column,
                     const CellFormat& format);

// The cell's own colours: column 0 while the option's strike is its
// series' central strike (lasting), the best sell (1), best buy (3) and last
// deal (5 to 7) while their change mark with an enabled entry is less than
// 10 s old, blended from the entry's colour to the usual one. False: the
// list's own colours.
bool CellColors(const OptCommonRecord& record, const OptSessContentsRecord& option, int column,
                const CColorTable& colors, int64_t now, int32_t server_offset, uint32_t& text,
                uint32_t& back);

}  // namespace optcommon
