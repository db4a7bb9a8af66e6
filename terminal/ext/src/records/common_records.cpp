/*
 * Builds the futures and options market records from raw replicated rows and works out their trend
 * flags. One template reads the members the two tables share, and each constructor adds what only
 * its own table has. The flags are not in the row: they come from comparing a record with the one
 * it replaces, so SetTrendFlags is a separate step after construction.
 */
#include "ext/records/common_records.h"

#include "ext/records/time_value.h"
#include "ext/row.h"
#include "ext/schemes/fut_common.h"
#include "ext/schemes/opt_common.h"

namespace {

using ext::ReadField;

// Every member the two records share, read from a row of either table.
template <class Row, class Record>
void ReadCommon(Record& r, const void* row) {
    // Both dates are converted in one call; values[0] is then deal_time and values[1] mod_time.
    const ZvTIME dates[] = {ReadField(row, Row::deal_time), ReadField(row, Row::mod_time)};
    int64_t values[2];
    ext::TimeValuesOf(dates, 2, values);
    r.replID = ReadField(row, Row::replID);
    r.replRev = ReadField(row, Row::replRev);
    r.replAct = ReadField(row, Row::replAct);
    r.isin_id = ReadField(row, Row::isin_id);
    r.best_sell = ReadField(row, Row::best_sell);
    r.best_buy = ReadField(row, Row::best_buy);
    r.price = ReadField(row, Row::price);
    r.trend = ReadField(row, Row::trend);
    r.amount = ReadField(row, Row::amount);
    r.deal_time = values[0];
    r.min_price = ReadField(row, Row::min_price);
    r.max_price = ReadField(row, Row::max_price);
    r.avr_price = ReadField(row, Row::avr_price);
    r.old_kotir = ReadField(row, Row::old_kotir);
    r.deal_count = ReadField(row, Row::deal_count);
    r.contr_count = ReadField(row, Row::contr_count);
    r.capital = ReadField(row, Row::capital);
    r.pos = ReadField(row, Row::pos);
    r.mod_time = values[1];
    r.orders_sell_qty = ReadField(row, Row::orders_sell_qty);
    r.orders_sell_amount = ReadField(row, Row::orders_sell_amount);
    r.orders_buy_qty = ReadField(row, Row::orders_buy_qty);
    r.orders_buy_amount = ReadField(row, Row::orders_buy_amount);
    r.open_price = ReadField(row, Row::open_price);
    r.close_price = ReadField(row, Row::close_price);
}

// One price's pair of flags.
uint32_t PriceFlags(uint32_t flags, double now, double before, bool quiet, uint32_t rose,
                    uint32_t fell) {
    // Setting one flag clears the other, so a pair never shows both. A best buy going from 100 to
    // 99 sets fell and drops rose.
    if (now > before) return (flags | rose) & ~fell;
    if (now < before) return (flags | fell) & ~rose;
    // An unchanged price keeps its last direction until the quiet time has passed, and then shows
    // none.
    if (quiet) return flags & ~(rose | fell);
    return flags;
}

// Starts from the older record's flags, because an unchanged price has to inherit its direction
// from there.
template <class Record>
uint32_t TrendFlags(const Record& now, const Record& older) {
    // The gap between the two records' mod_time must exceed this: from 100 to 110 is not yet
    // quiet, from 100 to 111 is.
    constexpr int64_t kQuietSeconds = 10;
    const bool quiet = now.mod_time - older.mod_time > kQuietSeconds;
    uint32_t flags = older.trendFlags;
    flags = PriceFlags(flags, now.best_buy, older.best_buy, quiet, ext::kBestBuyRose,
                       ext::kBestBuyFell);
    flags = PriceFlags(flags, now.best_sell, older.best_sell, quiet, ext::kBestSellRose,
                       ext::kBestSellFell);
    // Unlike the price pairs, these three are rebuilt from the new row's trend alone, and exactly
    // one of them is set.
    flags &= ~(ext::kTrendUp | ext::kTrendDown | ext::kTrendFlat);
    if (now.trend > 0)
        flags |= ext::kTrendUp;
    else if (now.trend < 0)
        flags |= ext::kTrendDown;
    else
        flags |= ext::kTrendFlat;
    return flags;
}

}  // namespace

// The row must be one of the futures common table: the untyped pointer is read at that table's
// offsets without a check.
CommonRecord::CommonRecord(const void* row, CZvFutCommonDataStream* owner) : owner(owner) {
    using Row = ext::schemes::fut_common::common;
    ReadCommon<Row>(*this, row);
    cur_kotir = ReadField(row, Row::cur_kotir);
    cur_kotir_real = ReadField(row, Row::cur_kotir_real);
}

CommonRecord::CommonRecord(CZvFutCommonDataStream* owner) : owner(owner) {}

// Call it once the older record has its own flags, as they are carried over into this one.
void CommonRecord::SetTrendFlags(const CommonRecord& older) {
    trendFlags = TrendFlags(*this, older);
}

OptCommonRecord::OptCommonRecord(const void* row, CZvOptCommonDataStream* owner) : owner(owner) {
    using Row = ext::schemes::opt_common::common;
    ReadCommon<Row>(*this, row);
    // Found in the options table only, so it is read outside the shared template.
    isin_is_spec = ReadField(row, Row::isin_is_spec);
}

OptCommonRecord::OptCommonRecord(CZvOptCommonDataStream* owner) : owner(owner) {}

void OptCommonRecord::SetTrendFlags(const OptCommonRecord& older) {
    trendFlags = TrendFlags(*this, older);
}
