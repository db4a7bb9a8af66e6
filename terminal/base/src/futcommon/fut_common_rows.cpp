/*
 * Works out what a common futures view shows: which instruments get a row, the totals over those
 * rows, the row a typed text leads to and the colours of each cell. BuildRows makes the id list
 * that SumTotals and FindRow then take, and both look the ids up in the data stream under its
 * lock. Cell colours come from a record's trend flags: a column's mark picks a highlight, which
 * fades back to the usual colour as the change ages from 0 to 10.
 */
#include "base/futcommon/fut_common_rows.h"

#include <algorithm>
#include <cctype>

#include "base/instrument_codes.h"
#include "base/stores/fut_sess_contents_store.h"
#include "ext/scoped_lock.h"
#include "ext/streams/common_streams.h"

namespace futcommon {

namespace {

// One of the bits 0x01 and 0x40 must be set. Outside the period only 0x40 counts, so signs 0x01 is
// refused. Within it 0x01 passes, while 0x40 alone passes only with show_all.
bool Tradable(uint32_t signs, bool period, bool show_all) {
    if ((signs & (0x01 | 0x40)) == 0) return false;
    if (!period) return (signs & 0x40) != 0;
    return show_all || (signs & 0x01) != 0;
}

std::string Upper(std::string text) {
    // std::toupper is undefined for negative values, which a plain char may hold, hence the cast
    // to unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

struct Mark {
    uint32_t bit;
    ColorId color;
};
// The array has room for the longest set; loops must stop at count, as the ask and bid sets fill
// only two places.
struct ColumnMarks {
    Mark marks[3];
    int count;
    bool deal_time;  // else mod_time
};

// The marks a column is painted by, in the order they are tried.
const ColumnMarks* MarksOf(int column) {
    static const ColumnMarks ask{{{ext::kBestSellRose, ColorId::SellUp}, {ext::kBestSellFell, ColorId::SellDown}},
                                 2, false};
    static const ColumnMarks bid{{{ext::kBestBuyRose, ColorId::BuyUp}, {ext::kBestBuyFell, ColorId::BuyDown}},
                                 2, false};
    static const ColumnMarks deal{{{ext::kTrendUp, ColorId::DealUp},
                                   {ext::kTrendDown, ColorId::DealDown},
                                   {ext::kTrendFlat, ColorId::DealEq}},
                                  3,
                                  true};
    // The sets are static, so the pointers stay valid after the return. Null means the column is
    // never highlighted.
    switch (column) {
        case 2:
            return &ask;
        case 4:
            return &bid;
        case 6:
        case 7:
        case 8:
            return &deal;
        default:
            return nullptr;
    }
}

// The first mark of the column the record has; null for none.
const Mark* FirstMark(const CommonRecord& record, const ColumnMarks& marks) {
    for (int i = 0; i < marks.count; ++i)
        if (record.trendFlags & marks.marks[i].bit) return &marks.marks[i];
    return nullptr;
}

int32_t AgeOf(const CommonRecord& record, const ColumnMarks& marks, int64_t now,
              int32_t server_offset) {
    return ChangeAge(marks.deal_time ? record.deal_time : record.mod_time, now, server_offset);
}

// Background and text share this path and differ only in `pick`. With usual background 0xFFFFFF,
// highlight 0x00FF00 and age 5, the result is 0x80FF80. The entry's on flag plays no part here;
// HasCellHighlight tests it.
template <class Pick>
uint32_t CellColor(const CommonRecord& record, int column, const CColorTable& colors, int64_t now,
                   int32_t server_offset, Pick pick) {
    const uint32_t normal = pick(colors[ColorId::StrUsual]);
    const ColumnMarks* marks = MarksOf(column);
    if (!marks || record.isin_id == 0) return normal;
    const Mark* mark = FirstMark(record, *marks);
    if (!mark) return normal;
    return BlendColor(normal, pick(colors[mark->color]), AgeOf(record, *marks, now, server_offset));
}

}  // namespace

std::vector<int32_t> BuildRows(const FutCommonFilter& filter,
                               ext::CZvFutSessContentsDataStream* instruments, bool period,
                               bool show_all) {
    std::vector<int32_t> rows;
    if (!instruments) return rows;
    std::vector<int32_t> offered;
    // A filter with rows decides both the choice and the order; an empty one offers every
    // instrument in the stream's own order. Either way Tradable has the last word.
    if (!filter.empty()) {
        for (const FilterRow& row : *filter.rows)
            if (row.visible) offered.push_back(row.isin_id);
    } else {
        ext::scoped_lock lock(instruments->GetLock());
        for (const auto& record : instruments->GetInstruments()) offered.push_back(record->isin_id);
    }
    for (const int32_t id : offered)
        if (Tradable(instruments->GetInstrument(id)->signs, period, show_all)) rows.push_back(id);
    return rows;
}

Totals SumTotals(const std::vector<int32_t>& rows, CZvFutCommonDataStream* stream) {
    Totals t;
    if (!stream) return t;
    // Held for the whole sum, since the records are read in place through the map. An id without a
    // record yet adds nothing.
    ext::scoped_lock lock(stream->GetLock());
    const auto& ids = stream->GetIdMap();
    for (const int32_t id : rows) {
        const auto it = ids.find(id);
        if (it == ids.end()) continue;
        const CommonRecord& r = *it->second;
        t.deal_count += r.deal_count;
        t.contr_count += r.contr_count;
        t.pos += r.pos;
        t.orders_sell_qty += r.orders_sell_qty;
        t.orders_sell_amount += r.orders_sell_amount;
        t.orders_buy_qty += r.orders_buy_qty;
        t.orders_buy_amount += r.orders_buy_amount;
    }
    return t;
}

int32_t FindRow(const std::string& text, const std::vector<int32_t>& rows,
                CZvFutCommonDataStream* stream, ext::CZvFutSessContentsDataStream* instruments,
                FindState& state) {
    const std::string wanted = Upper(text);
    // Repeating the same text goes on below the last hit: after a hit in row 4 the search starts
    // at 5. A new text starts at the top.
    const size_t start =
        wanted == state.text ? static_cast<size_t>(std::max(state.row + 1, 0)) : 0;
    for (size_t row = start; row < rows.size() && stream && instruments; ++row) {
        int32_t isin_id = 0;
        {
            // Locked for one lookup at a time and only the id is copied out, so the lock is not
            // held while the display code is built.
            ext::scoped_lock lock(stream->GetLock());
            const auto it = stream->GetIdMap().find(rows[row]);
            if (it != stream->GetIdMap().end()) isin_id = it->second->isin_id;
        }
        if (isin_id == 0) continue;
        std::string code;
        GetIsinForDisplay(*instruments->GetInstrument(isin_id), code);
        // A match at position 0 makes this a prefix test, and upper case on both sides makes it
        // blind to case: "si" finds "SiM5".
        if (Upper(code).rfind(wanted, 0) == 0) {
            state = {wanted, static_cast<int32_t>(row)};
            return static_cast<int32_t>(row);
        }
    }
    // Forgetting the last hit makes the next search for the same text start at the top again, so
    // repeated searches go round.
    state = {};
    return -1;
}

int32_t ChangeAge(int64_t change_time, int64_t now, int32_t server_offset) {
    // The offset brings `now` to the server's clock: now 1000, offset 10 and change 985 give age
    // 5. A change ahead of that clock gives a negative age.
    return static_cast<int32_t>(static_cast<uint32_t>(now - server_offset - change_time));
}

uint32_t BlendColor(uint32_t normal, uint32_t highlight, int32_t age) {
    // The limit of 10 must match the one in HasCellHighlight and the divisor below, or the fade
    // would jump at its end.
    if (age >= 10) return normal;
    if (age < 0) return highlight;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int n = static_cast<int>((normal >> shift) & 0xFF);
        const int h = static_cast<int>((highlight >> shift) & 0xFF);
        // Signed, because a channel may have to go down. From 0xFF to 0x00 at age 5 this is 255 +
        // (-255 * 5) / 10 = 255 - 127 = 128; at age 0 it is exactly the highlight.
        const int v = n + (h - n) * (10 - age) / 10;
        out |= (static_cast<uint32_t>(v) & 0xFF) << shift;
    }
    return out;
}

bool HasCellHighlight(const CommonRecord& record, int column, const CColorTable& colors,
                      int64_t now, int32_t server_offset) {
    const ColumnMarks* marks = MarksOf(column);
    if (!marks || record.isin_id == 0) return false;
    bool enabled = false;
    // Looks at all the marks the record has, not just the first: one that is switched on is
    // enough.
    for (int i = 0; i < marks->count; ++i)
        if ((record.trendFlags & marks->marks[i].bit) && colors[marks->marks[i].color].on)
            enabled = true;
    return enabled && AgeOf(record, *marks, now, server_offset) < 10;
}

uint32_t GetCellBkColor(const CommonRecord& record, int column, const CColorTable& colors,
                        int64_t now, int32_t server_offset) {
    return CellColor(record, column, colors, now, server_offset,
                     [](const ColorEntry& e) { return e.fon; });
}

uint32_t GetCellTextColor(const CommonRecord& record, int column, const CColorTable& colors,
                          int64_t now, int32_t server_offset) {
    return CellColor(record, column, colors, now, server_offset,
                     [](const ColorEntry& e) { return e.text; });
}

}  // namespace futcommon
