// What the traded contracts window shows, without a window: which
// instruments are its rows, the totals row, the type-ahead find, and the
// fading colours of a cell whose price just changed.
//
// Locks: BuildRows takes the instruments store's lock for each look-up; the
// totals and the find take the traded-contracts stream's lock (and the
// instruments store's, one at a time, never nested). GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/color_table.h"
#include "ext/records/common_records.h"
#include "ext/ref_ptr.h"

class CZvFutCommonDataStream;
namespace ext {
class CZvFutSessContentsDataStream;
}

namespace futcommon {

inline constexpr int kColumnCount = 21;
// Columns of the totals: deals, volume, interest and the four order sizes.
inline constexpr int kFirstTotalColumn = 14;

struct FilterRow {
    int32_t isin_id = 0;
    bool visible = true;
    bool operator==(const FilterRow&) const = default;
};

// A view's filter. The rows are shared: a filter assigned to another shares
// the same vector. No rows: no filter (every instrument is a candidate).
struct FutCommonFilter {
    std::shared_ptr<std::vector<FilterRow>> rows = std::make_shared<std::vector<FilterRow>>();
    bool show_new = false;
    bool empty() const { return !rows || rows->empty(); }
};

// The instruments shown: the filter's visible rows in its order, else every
// instrument of the session in the store's order; of these the tradable
// ones (signs 0x01 or 0x40): while `period` (the session switch) is clear
// those with 0x40, while it is set those with 0x01, or all with `show_all`.
std::vector<int32_t> BuildRows(const FutCommonFilter& filter,
                               ext::CZvFutSessContentsDataStream* instruments, bool period,
                               bool show_all);

// The sums of columns 14 to 20 over the rows; an instrument without a
// record counts 0. Without a stream every sum is 0.
struct Totals {
    int64_t deal_count = 0, contr_count = 0, pos = 0;
    int64_t orders_sell_qty = 0, orders_sell_amount = 0, orders_buy_qty = 0, orders_buy_amount = 0;
};
Totals SumTotals(const std::vector<int32_t>& rows, CZvFutCommonDataStream* stream);

// The type-ahead find: the first row from 0 (from after the last found row
// when the text is the last text again) whose record has an isin_id and
// whose instrument's display code begins with the text, case aside; -1
// when none, which also forgets the last find.
struct FindState {
    std::string text;
    int32_t row = 0;
};
int32_t FindRow(const std::string& text, const std::vector<int32_t>& rows,
                CZvFutCommonDataStream* stream, ext::CZvFutSessContentsDataStream* instruments,
                FindState& state);

// The fading highlight. The age of a change: now less the server time
// offset less the record's time, as a signed 32-bit number.
int32_t ChangeAge(int64_t change_time, int64_t now, int32_t server_offset);
// An age of 10 or more gives `normal`, a negative one `highlight`; between,
// each colour byte goes from highlight to normal in tenths (truncating).
uint32_t BlendColor(uint32_t normal, uint32_t highlight, int32_t age);
// For the Ask (2), Bid (4) and Last, Trend, Size (6-8) columns: whether a
// record's change mark with an enabled entry is less than 10 s old, and
// the cell's colours (the ColorStrUsual ones without a mark).
bool HasCellHighlight(const CommonRecord& record, int column, const CColorTable& colors,
                      int64_t now, int32_t server_offset);
uint32_t GetCellBkColor(const CommonRecord& record, int column, const CColorTable& colors,
                        int64_t now, int32_t server_offset);
uint32_t GetCellTextColor(const CommonRecord& record, int column, const CColorTable& colors,
                          int64_t now, int32_t server_offset);

}  // namespace futcommon
