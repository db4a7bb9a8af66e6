/*
 * Lays the option stores out as a board of series headers and strike rows, and answers for a cell
 * its text, instrument and colour. CBoardStores reads the streams and gives an empty record where
 * one is missing, so the board can dereference what it gets. RebuildBoard groups the options by
 * series and strike, Flatten copies the groups into vectors, and Refresh numbers the rows by what
 * is folded. GetRow reads that numbering, so a change of switches or folding shows only after the
 * next Refresh.
 */
#include "vireza/option_board.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "base/format_helpers.h"
#include "base/futcommon/fut_common_rows.h"
#include "ext/stream_locker.h"
#include "ext/streams/common_streams.h"
#include "vireza/price_text.h"

namespace vireza::board {

namespace {

// The position is the column number, 0 to 40, with the strike at 20. The ids cannot be computed
// from it: they jump from 7814 at column 21 to 7820 at column 22.
const std::array<BoardColumn, kColumnCount> kColumns{{
    {7793, 7850, false}, {7794, 7853, false}, {7795, 7854, true},  {7796, 7855, true},
    {7797, 7856, true},  {7798, 7857, true},  {7799, 7858, false}, {7800, 7859, false},
    {7801, 7860, false}, {7802, 7861, false}, {7803, 7862, false}, {7804, 7863, false},
    {7805, 7864, false}, {7806, 7865, false}, {7807, 7866, false}, {7808, 7867, true},
    {7809, 7868, false}, {7810, 7869, true},  {7811, 7870, true},  {7812, 7871, false},
    {7813, 7872, true},  {7814, 7873, false}, {7820, 7890, true},  {7821, 7891, true},
    {7822, 7892, false}, {7823, 7893, true},  {7824, 7894, false}, {7825, 7895, false},
    {7826, 7896, false}, {7827, 7897, false}, {7828, 7898, false}, {7829, 7899, false},
    {7830, 7900, false}, {7831, 7901, false}, {7832, 7902, false}, {7833, 7903, true},
    {7834, 7904, true},  {7835, 7905, true},  {7836, 7906, true},  {7837, 7907, false},
    {7838, 7908, false},
}};

// With the session switch on, bit 0x1 admits an option and bit 0x40 admits it only together with
// show_all; with the switch off, bit 0x40 alone decides. So signs of 0x40 pass without the session
// switch and fail with it unless show_all is set. An isin_id of 0 marks the empty record and never
// passes.
bool Trades(const OptSessContentsRecord& option, Switches snapshot) {
    if (option.isin_id == 0) return false;
    if (snapshot.session)
        return (option.signs & 0x1) != 0 || ((option.signs & 0x40) != 0 && snapshot.show_all);
    return (option.signs & 0x40) != 0;
}

// The option passed in sets only the number format; the price may come from another record, as the
// quotes and theoretical prices do. Triads are divided last, on the finished text.
std::string Price(const OptSessContentsRecord& option, double price, bool triads) {
    std::string text = option.FormatPrice(price);
    if (triads) DivideOnTriads(text);
    return text;
}

std::string Count(int32_t n) {
    // The longest value, -2147483648, needs 11 characters and the closing null, so 16 bytes are
    // enough.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", n);
    return buf;
}

std::string Clock(int64_t t) {
    // Zero stands for no time and gives an empty cell; otherwise it would print as the clock time
    // of the epoch.
    if (t == 0) return {};
    const time_t value = static_cast<time_t>(t);
    tm local{};
    if (!localtime_r(&value, &local)) return {};
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
    return buf;
}

// A synthetic price: empty unless the strike and both quotes are non-zero.
std::string Synthetic(const OptSessContentsRecord& format, double strike, double a, double b,
                      double value, bool triads) {
    // The caller has already computed the value, so this check only keeps it from being shown.
    // Without it a missing quote would enter the sum as a zero price and look like a real result.
    if (strike == 0 || a == 0 || b == 0) return {};
    return Price(format, value, triads);
}

// The bit is tested in the record's trendFlags; the color is an index into the entries of the
// colour table.
struct Mark {
    uint32_t bit;
    size_t color;
};
// Only the first count marks are filled in. deal_time chooses which time of the record the
// highlight ages from.
struct ColumnMarks {
    Mark marks[3];
    int count;
    bool deal_time;  // else mod_time
};

// The marks of a call column (a put column asks with its mirror), in the
// order they are tried; null for a column without.
const ColumnMarks* MarksOf(int call_column) {
    static const ColumnMarks sell{
        {{ext::kBestSellRose, kSellUp}, {ext::kBestSellFell, kSellDown}}, 2, false};
    static const ColumnMarks buy{
        {{ext::kBestBuyRose, kBuyUp}, {ext::kBestBuyFell, kBuyDown}}, 2, false};
    static const ColumnMarks deal{
        {{ext::kTrendUp, kDealUp}, {ext::kTrendDown, kDealDown}, {ext::kTrendFlat, kDealEq}},
        3,
        true};
    // The put's columns 37, 36, 35, 34 and 32 arrive here as 3, 4, 5, 6 and 8. The tables are
    // static, so the returned pointer stays valid.
    switch (call_column) {
        case 3:
            return &sell;
        case 4:
            return &buy;
        case 5:
        case 6:
        case 8:
            return &deal;
        default:
            return nullptr;
    }
}

}  // namespace

const std::array<BoardColumn, kColumnCount>& Columns() {
    return kColumns;
}

// --- the stores -----------------------------------------------------------

CBoardStores::CBoardStores(ext::ref_ptr<CZvOptSessContentsDataStream> options,
                           ext::ref_ptr<CZvOptCommonDataStream> opt_common,
                           ext::ref_ptr<CZvFutCommonDataStream> fut_common,
                           ext::ref_ptr<CZvVolatDataStream> volat,
                           ext::ref_ptr<ext::CZvFutSessContentsDataStream> futures)
    : m_options(std::move(options)),
      m_opt_common(std::move(opt_common)),
      m_fut_common(std::move(fut_common)),
      m_volat(std::move(volat)),
      m_futures(std::move(futures)),
      m_empty_option(new OptSessContentsRecord(nullptr)),
      m_empty_opt_common(new OptCommonRecord(nullptr)),
      m_empty_fut_common(new CommonRecord(nullptr)),
      m_empty_volat(new VolatRecord()),
      m_empty_future(new FutSessContentsRecord(nullptr)) {}

CBoardStores::~CBoardStores() = default;

// Copies the ids out under the stream's lock, so the caller can look up each option afterwards
// without holding it. The store's order is kept, and it decides the order of the series on an
// unfiltered board.
std::vector<int32_t> CBoardStores::ListedOptions() {
    std::vector<int32_t> ids;
    if (!m_options) return ids;
    ext::CZvDSLockReader<CZvOptSessContentsDataStream> reader(m_options);
    ids.reserve(reader->SelectedOptions().size());
    for (const optstore::record_ref& option : reader->SelectedOptions())
        if (option) ids.push_back(option->isin_id);
    return ids;
}

// A missing stream and an unknown id both give the shared empty record, so callers test isin_id
// and not the pointer.
optstore::record_ref CBoardStores::Option(int32_t isin_id) {
    if (!m_options) return m_empty_option;
    optstore::record_ref option = m_options->GetRecord(isin_id);
    return option ? option : m_empty_option;
}

// The map is searched under the stream's lock, and the returned reference is taken before the
// reader releases it. The record can then be read after the stream has moved on.
ext::ref_ptr<OptCommonRecord> CBoardStores::OptCommon(int32_t isin_id) {
    if (!m_opt_common) return m_empty_opt_common;
    ext::CZvDSLockReader<CZvOptCommonDataStream> reader(m_opt_common);
    const auto& ids = reader->GetIdMap();
    const auto it = ids.find(isin_id);
    return it != ids.end() && it->second ? it->second : m_empty_opt_common;
}

// The look-up is left to the stream's own method, so no lock reader is taken here; Volat and
// Future work the same way.
ext::ref_ptr<CommonRecord> CBoardStores::FutCommon(int32_t isin_id) {
    if (!m_fut_common) return m_empty_fut_common;
    ext::ref_ptr<CommonRecord> record = m_fut_common->GetCommon(isin_id);
    return record ? record : m_empty_fut_common;
}

ext::ref_ptr<VolatRecord> CBoardStores::Volat(int32_t isin_id) {
    if (!m_volat) return m_empty_volat;
    ext::ref_ptr<VolatRecord> record = m_volat->GetVolat(isin_id);
    return record ? record : m_empty_volat;
}

ext::ref_ptr<FutSessContentsRecord> CBoardStores::Future(int32_t isin_id) {
    if (!m_futures) return m_empty_future;
    ext::ref_ptr<FutSessContentsRecord> record = m_futures->GetInstrument(isin_id);
    return record ? record : m_empty_future;
}

// --- the rows -------------------------------------------------------------

COptionBoard::COptionBoard(IBoardSource* source) : m_source(source) {}

// Folding is kept on purpose out of the clearing: m_folded outlives a rebuild, so a series that
// returns has its earlier state. The snapshot is stored before any option is added because
// AddOption tests each one against it.
void COptionBoard::RebuildBoard(Switches now) {
    m_series.clear();
    m_underlying.clear();
    m_strikes.clear();
    m_flat_stale = true;
    m_snapshot = now;
    if (!m_source) return;
    // Only a filter without entries means every listed option. One whose entries are all
    // unselected gives an empty board.
    if (!m_filter.empty()) {
        for (const PaneViewFilterEntry& entry : m_filter)
            if (entry.selected != 0) AddOption(entry.isin_id);
        return;
    }
    for (int32_t isin_id : m_source->ListedOptions()) AddOption(isin_id);
}

// Files one option under its series and strike if it trades under the current snapshot. Calling it
// again for the same option changes nothing but the stale flag, as the series is not added twice
// and the cell gets the same id.
void COptionBoard::AddOption(int32_t isin_id) {
    if (!m_source) return;
    const optstore::record_ref option = m_source->Option(isin_id);
    if (!option || !Trades(*option, m_snapshot)) return;
    const std::string& series = option->seriesText;
    // Series stand in the order in which their first option arrived, which a map keyed by series
    // would lose.
    if (std::find(m_series.begin(), m_series.end(), series) == m_series.end())
        m_series.push_back(series);
    // One future is kept per series, so the last option added decides which.
    m_underlying[series] = option->fut_isin_id;
    // A new cell starts as two zeros. Put 501 and call 502 at strike 100 give {501, 502}; a call
    // alone gives {0, 502}, and the 0 tells the later code that the side is missing.
    auto& cell = m_strikes[series][option->strike];
    (option->put == 1 ? cell.first : cell.second) = option->isin_id;
    m_flat_stale = true;
}

// GetRow needs to reach a strike by its position, which the maps do not offer, so the groups are
// copied into vectors in the order of m_series. Folded series are copied too, so folding needs no
// new copy.
void COptionBoard::Flatten() {
    m_flat.clear();
    m_flat.reserve(m_series.size());
    for (const std::string& series : m_series) {
        SeriesRows& flat = m_flat.emplace_back(SeriesRows{series, Underlying(series), {}});
        const auto it = m_strikes.find(series);
        if (it == m_strikes.end()) continue;
        flat.rows.reserve(it->second.size());
        for (const auto& [strike, ids] : it->second)
            flat.rows.push_back({strike, ids.first, ids.second});
    }
    m_flat_stale = false;
}

// Brings the rows up to date and returns their number; call it before GetRow. A header takes one
// row and an unfolded series one more per strike. With an unfolded series of 3 strikes and then a
// folded one of 2, m_first_row becomes {0, 4} and the count is 5.
int COptionBoard::Refresh(Switches now) {
    if (now != m_snapshot) RebuildBoard(now);
    if (m_flat_stale) Flatten();
    m_first_row.resize(m_flat.size());
    int count = 0;
    for (size_t i = 0; i < m_flat.size(); ++i) {
        m_first_row[i] = count;
        ++count;
        // A series seen for the first time starts unfolded, while a known one keeps its state. The
        // entry made here is also what lets ToggleAll reach the series.
        const auto [it, added] = m_folded.try_emplace(m_flat[i].series, uint8_t{1});
        if (it->second != 0) count += static_cast<int>(m_flat[i].rows.size());
    }
    m_row_count = count;
    return count;
}

BoardRow COptionBoard::GetRow(int index) const {
    if (index < 0 || index >= m_row_count || m_first_row.empty()) return {};
    // Finds the first series that starts after index and steps back one. With starts {0, 4}, index
    // 2 gives series 0 and offset 2, its second strike, while index 4 gives series 1 and offset 0,
    // its header.
    const auto next = std::upper_bound(m_first_row.begin(), m_first_row.end(), index);
    const size_t i = static_cast<size_t>(next - m_first_row.begin()) - 1;
    const int offset = index - m_first_row[i];
    const SeriesRows& flat = m_flat[i];
    // A header carries the underlying future's id as both put and call, and HeaderText relies on
    // that. Strike rows have an empty key.
    if (offset == 0) return {flat.series, flat.underlying, flat.underlying};
    const size_t k = static_cast<size_t>(offset - 1);
    if (k >= flat.rows.size()) return {};
    return {std::string(), flat.rows[k].put, flat.rows[k].call};
}

int32_t COptionBoard::Underlying(const std::string& series) const {
    const auto it = m_underlying.find(series);
    return it != m_underlying.end() ? it->second : 0;
}

const COptionBoard::Strikes* COptionBoard::StrikesOf(const std::string& series) const {
    const auto it = m_strikes.find(series);
    return it != m_strikes.end() ? &it->second : nullptr;
}

// --- folding --------------------------------------------------------------

bool COptionBoard::ToggleRow(int index) {
    const BoardRow row = GetRow(index);
    if (!row.IsHeader()) return false;
    // A series without an entry starts as unfolded, so its first toggle folds it. The row numbers
    // change only at the next Refresh.
    uint8_t& state = m_folded.try_emplace(row.key, uint8_t{1}).first->second;
    state = state != 0 ? 0 : 1;
    return true;
}

bool COptionBoard::SetRowUnfolded(int index, bool unfolded) {
    const BoardRow row = GetRow(index);
    if (!row.IsHeader()) return false;
    m_folded[row.key] = unfolded ? 1 : 0;
    return true;
}

// Sets every known series to one state, whatever each had, and the next call sets the opposite.
// Toggling single rows does not touch m_all, so it does not alter which state comes next.
void COptionBoard::ToggleAll() {
    for (auto& [series, state] : m_folded) state = m_all ? 1 : 0;
    m_all = !m_all;
}

// --- texts ----------------------------------------------------------------

std::string COptionBoard::HeaderText(const BoardRow& row, bool triads) const {
    if (!row.IsHeader() || !m_source) return {};
    // In a header row put holds the future's id, not an option's. The quotes come from its common
    // record and the decimals from its session record.
    const ext::ref_ptr<CommonRecord> common = m_source->FutCommon(row.put);
    const ext::ref_ptr<FutSessContentsRecord> future = m_source->Future(row.put);
    const auto price = [&](double value) {
        std::string text = vireza::FormatPrice(*future, value);
        if (triads) DivideOnTriads(text);
        return text;
    };
    return row.key + " прод: " + price(common->best_sell) + " куп: " + price(common->best_buy) +
           " посл: " + price(common->price);
}

std::string COptionBoard::CellText(const BoardRow& row, int column,
                                   const TextOptions& options) const {
    if (row.IsHeader() || !m_source || column < 0 || column >= kColumnCount) return {};
    const bool triads = options.triads;
    // A side that the strike lacks has id 0 and is looked up all the same; the code below counts
    // on getting a record for it, not null.
    const optstore::record_ref put = m_source->Option(row.put);
    const optstore::record_ref call = m_source->Option(row.call);
    switch (column) {
        case 0:
        case 1: {
            // A call's price made from the future and the put: future - strike + put. With a
            // future at 105, a strike of 100 and a put at 3 it shows 8. Column 0 takes both sell
            // quotes, column 1 both buy quotes.
            const ext::ref_ptr<CommonRecord> fut = m_source->FutCommon(call->fut_isin_id);
            const ext::ref_ptr<OptCommonRecord> p = m_source->OptCommon(row.put);
            const double f = column == 0 ? fut->best_sell : fut->best_buy;
            const double q = column == 0 ? p->best_sell : p->best_buy;
            return Synthetic(*call, call->strike, f, q, f - call->strike + q, triads);
        }
        case 19:
        case 21: {
            // The future's price made from the options: strike + call - put, so 100 + 8 - 3 shows
            // 105. Column 19 pairs the call's buy with the put's sell, column 21 the reverse. The
            // strike comes from whichever side exists.
            const double strike = row.put != 0 ? put->strike : call->strike;
            const ext::ref_ptr<OptCommonRecord> c = m_source->OptCommon(row.call);
            const ext::ref_ptr<OptCommonRecord> p = m_source->OptCommon(row.put);
            if (column == 19)
                return Synthetic(*call, strike, c->best_buy, p->best_sell,
                                 strike + c->best_buy - p->best_sell, triads);
            return Synthetic(*put, strike, c->best_sell, p->best_buy,
                             strike + c->best_sell - p->best_buy, triads);
        }
        case 20: {
            const OptSessContentsRecord& shown = row.put != 0 ? *put : *call;
            return Price(shown, shown.strike, triads);
        }
        case 39:
        case 40: {
            // A put's price made from the call and the future: strike + call - future, so 100 + 8
            // - 105 shows 3. Column 39 sets the call's buy against the future's sell, column 40
            // the reverse.
            const ext::ref_ptr<CommonRecord> fut = m_source->FutCommon(put->fut_isin_id);
            const ext::ref_ptr<OptCommonRecord> c = m_source->OptCommon(row.call);
            const double q = column == 39 ? c->best_buy : c->best_sell;
            const double f = column == 39 ? fut->best_sell : fut->best_buy;
            return Synthetic(*call, put->strike, q, f, put->strike + q - f, triads);
        }
        default:
            break;
    }
    // Columns 2 to 18 are the call's, 22 to 38 the put's in mirror order.
    const bool is_call = column < kStrikeColumn;
    // The put's column is turned into the call's by 40 - column: 37 becomes 3 and 22 becomes 18.
    // One set of cases then serves both sides.
    const int field = is_call ? column : kColumnCount - 1 - column;
    const OptSessContentsRecord& option = is_call ? *call : *put;
    const int32_t id = is_call ? row.call : row.put;
    if (field == 2) return options.full_isin ? option.isin : option.short_isin;
    // This old_kotir is the session record's; field 12 shows the one from the common record.
    if (field == 18) return Price(option, option.old_kotir, triads);
    if (field >= 15) {
        const ext::ref_ptr<VolatRecord> v = m_source->Volat(id);
        if (field == 15) return Price(option, v->theor_price, triads);
        if (field == 16) return Price(option, v->theor_price_limit, triads);
        // Volatility is not a price, so its decimals come from the options and not from the
        // instrument; a setting of 7 is held to 5.
        return FormatFixed(v->volat, std::clamp(options.volat_digits, 0, 5));
    }
    const ext::ref_ptr<OptCommonRecord> r = m_source->OptCommon(id);
    switch (field) {
        case 3:
            return Price(option, r->best_sell, triads);
        case 4:
            return Price(option, r->best_buy, triads);
        case 5:
            return Price(option, r->price, triads);
        case 6:
            return Price(option, r->trend, triads);
        case 7:
            return Clock(r->deal_time);
        case 8:
            return Count(r->amount);
        case 9:
            return Price(option, r->min_price, triads);
        case 10:
            return Price(option, r->max_price, triads);
        case 11:
            return Price(option, r->avr_price, triads);
        case 12:
            return Price(option, r->old_kotir, triads);
        case 13:
            return Count(r->contr_count);
        // Only field 14 gets here, as the other fields have returned by now.
        default:
            return Count(r->pos);
    }
}

// The computed columns count with their side as well: 0, 1 and 19 give the call, 21, 39 and 40 the
// put. Headers and the strike column give 0.
int32_t COptionBoard::InstrumentAt(const BoardRow& row, int column) {
    if (row.IsHeader()) return 0;
    if (column < kStrikeColumn) return row.call;
    if (column > kStrikeColumn) return row.put;
    return 0;
}

// Gives the cell's own colours, or false with out untouched when the cell has none.
bool COptionBoard::CellColor(const BoardRow& row, int column, const CColorTable& colors,
                             int64_t now, int32_t server_offset, CellColors& out) const {
    if (row.IsHeader() || !m_source || column < 0 || column >= kColumnCount) return false;
    if (column == kStrikeColumn) {
        const optstore::record_ref option = m_source->Option(row.put != 0 ? row.put : row.call);
        const ColorEntry& central = colors.entries[kCentralStrike];
        // The put's record is used if there is one, else the call's. The strike is coloured only
        // where it equals the series' central strike exactly.
        if (option->isin_id == 0 || central.on == 0) return false;
        if (option->strike != option->GetSeriesStrike()) return false;
        out = {central.text, central.fon};
        return true;
    }
    const bool is_call = column < kStrikeColumn;
    const ColumnMarks* marks = MarksOf(is_call ? column : kColumnCount - 1 - column);
    if (!marks) return false;
    const ext::ref_ptr<OptCommonRecord> record = m_source->OptCommon(is_call ? row.call : row.put);
    if (record->isin_id == 0) return false;
    // The first mark that is both set in the record and switched on in the colour table wins. A
    // mark whose colour is off is passed over, so a later one can still apply.
    const Mark* mark = nullptr;
    for (int i = 0; i < marks->count && !mark; ++i)
        if ((record->trendFlags & marks->marks[i].bit) && colors.entries[marks->marks[i].color].on)
            mark = &marks->marks[i];
    if (!mark) return false;
    // Deal columns age from the last deal and quote columns from the record's change, so a new
    // quote does not light up an old deal.
    const int32_t age = futcommon::ChangeAge(
        marks->deal_time ? record->deal_time : record->mod_time, now, server_offset);
    // From age 10 on the highlight is over. Below that, text and background are blended from the
    // usual and the mark's colours with the same age.
    if (age >= 10) return false;
    const ColorEntry& usual = colors.entries[kStrUsual];
    const ColorEntry& entry = colors.entries[mark->color];
    out = {futcommon::BlendColor(usual.text, entry.text, age),
           futcommon::BlendColor(usual.fon, entry.fon, age)};
    return true;
}

}  // namespace vireza::board
