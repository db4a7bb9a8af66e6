/*
 * Chooses which option series a table shows, sums their figures and turns one record into the text
 * and colours of its cells. BuildRows yields series ids in display order and SumTotals takes such
 * a list, each looking the ids up under its own store's lock. CellText, CellColors and MarksOf are
 * tied only by the bare column numbers, so moving a column means changing all three. The cell
 * functions take no lock and work on the records they are handed.
 */
#include "vireza/opt_common_rows.h"

#include <algorithm>
#include <cmath>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/stores/opt_sess_contents_store.h"
#include "ext/scoped_lock.h"
#include "ext/streams/common_streams.h"

namespace optcommon {

namespace {

// With neither bit set a series is out whatever the other arguments say. Outside the period only
// 0x40 counts; within it 0x01 is needed unless show_all is set. So signs 0x40 passes outside the
// period, but within it only with show_all.
bool Tradable(uint32_t signs, bool period, bool show_all) {
    if ((signs & (0x01 | 0x40)) == 0) return false;
    if (!period) return (signs & 0x40) != 0;
    return show_all || (signs & 0x01) != 0;
}

struct Mark {
    uint32_t bit;
    ColorId color;
};

// The marks a column is painted by, in the order they are tried, and
// whether their age is counted from the last deal (else the quotes).
size_t MarksOf(int column, const Mark*& marks, bool& deal_time) {
    static const Mark sell[] = {{ext::kBestSellRose, ColorId::SellUp},
                                {ext::kBestSellFell, ColorId::SellDown}};
    static const Mark buy[] = {{ext::kBestBuyRose, ColorId::BuyUp},
                               {ext::kBestBuyFell, ColorId::BuyDown}};
    static const Mark deal[] = {{ext::kTrendUp, ColorId::DealUp},
                                {ext::kTrendDown, ColorId::DealDown},
                                {ext::kTrendFlat, ColorId::DealEq}};
    // Set before the switch so that each column without deal marks reports false.
    deal_time = false;
    switch (column) {
        case 1:
            marks = sell;
            return 2;
        case 3:
            marks = buy;
            return 2;
        case 5:
        case 6:
        case 7:
            marks = deal;
            deal_time = true;
            return 3;
        default:
            // The marks pointer is left as the caller set it, so the zero count is what keeps the
            // caller from reading through it.
            return 0;
    }
}

// Counts are never split into triads; format.triads affects prices alone.
std::string Count(int64_t n) {
    return std::to_string(n);
}

}  // namespace

// The short code is tried first, so a text found in both maps gives the series of the short one.
// Zero means not found, and also a null store or an empty code.
int32_t FindOptionByCode(CZvOptSessContentsDataStream* options, const std::string& code) {
    if (!options || code.empty()) return 0;
    ext::scoped_lock lock(options->GetLock());
    if (const auto it = options->ShortCodeMap().find(code); it != options->ShortCodeMap().end())
        return it->second->isin_id;
    if (const auto it = options->CodeMap().find(code); it != options->CodeMap().end())
        return it->second->isin_id;
    return 0;
}

// The flag is read anew on each call, so a switch between full and short codes shows as soon as
// the cells are built again.
std::string DisplayCode(const OptSessContentsRecord& option) {
    return g_bFullIsin.load() ? option.isin : option.short_isin;
}

std::vector<int32_t> BuildRows(const OptCommonFilter& filter, CZvOptSessContentsDataStream* options,
                               bool period, bool show_all) {
    std::vector<int32_t> rows;
    if (!options) return rows;
    ext::scoped_lock lock(options->GetLock());
    const auto& ids = options->IdMap();
    const auto test = [&](int32_t id) {
        const auto it = ids.find(id);
        // Ids the store does not know are dropped here, so a filter may name series that are gone.
        if (it != ids.end() && Tradable(it->second->signs, period, show_all)) rows.push_back(id);
    };
    // A filter with rows fixes both the choice and the order. If all its rows are hidden the
    // result is empty; it does not fall back to the whole store.
    if (!filter.empty()) {
        for (const FilterRow& row : *filter.rows)
            if (row.visible) test(row.isin_id);
    } else {
        for (const auto& option : options->Options()) test(option->isin_id);
    }
    return rows;
}

futcommon::Totals SumTotals(const std::vector<int32_t>& rows, CZvOptCommonDataStream* stream) {
    futcommon::Totals t;
    if (!stream) return t;
    ext::scoped_lock lock(stream->GetLock());
    const auto& ids = stream->GetIdMap();
    for (const int32_t id : rows) {
        const auto it = ids.find(id);
        // A series without a market record adds nothing to the sums, while an id listed twice is
        // counted twice.
        if (it == ids.end()) continue;
        const OptCommonRecord& r = *it->second;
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

double PriceInUsd(const OptSessContentsRecord& option, double price, double usd_rate) {
    // Both option fields are needed to turn a price into money, and the rate is a divisor, so a
    // zero in any of them gives 0 instead of a division by zero.
    if (usd_rate == 0 || option.min_step == 0 || option.step_price == 0) return 0;
    // The money is rounded to hundredths before the rate is applied. With price 3, min_step 2 and
    // step_price 0.333 the raw value 0.4995 becomes 0.50, and at a rate of 80 the result is
    // 0.00625.
    const double money = std::floor(price / option.min_step * option.step_price * 100 + 0.5) / 100;
    return money / usd_rate;
}

std::string CellText(const OptCommonRecord& r, const OptSessContentsRecord& option, int column,
                     const CellFormat& format) {
    // A record with id 0 is treated as empty and leaves the whole row blank, the code column
    // included.
    if (r.isin_id == 0) return {};
    const auto price = [&](double value) {
        std::string text = option.FormatPrice(value);
        if (format.triads) DivideOnTriads(text);
        return text;
    };
    const auto usd = [&](double value) {
        // The digit setting is held within 0 to 5, so a value such as 9 prints five decimals.
        return FormatFixed(PriceInUsd(option, value, format.usd_rate),
                           std::clamp(format.profit_digits, 0, 5));
    };
    switch (column) {
        case 0:
            return DisplayCode(option);
        case 1:
            return price(r.best_sell);
        case 2:
            return usd(r.best_sell);
        case 3:
            return price(r.best_buy);
        case 4:
            return usd(r.best_buy);
        case 5:
            return price(r.price);
        case 6:
            return price(r.trend);
        case 7:
            return Count(r.amount);
        case 8:
            return price(r.min_price);
        case 9:
            return price(r.max_price);
        case 10:
            return price(r.avr_price);
        case 11:
            return price(r.old_kotir);
        case 12:
            return Count(r.deal_count);
        case 13:
            return Count(r.contr_count);
        case 14:
            return Count(r.pos);
        case 15:
            return Count(r.orders_sell_qty);
        case 16:
            return Count(r.orders_sell_amount);
        case 17:
            return Count(r.orders_buy_qty);
        case 18:
            return Count(r.orders_buy_amount);
        default:
            return {};
    }
}

bool CellColors(const OptCommonRecord& record, const OptSessContentsRecord& option, int column,
                const CColorTable& colors, int64_t now, int32_t server_offset, uint32_t& text,
                uint32_t& back) {
    // Text and back are written only on the paths that return true; on false the caller's colours
    // stay as they were.
    if (record.isin_id == 0 || option.isin_id == 0) return false;
    if (column == 0) {
        const ColorEntry& central = colors.entries[kCentralStrike];
        const double strike = option.GetSeriesStrike();
        // The series strike is 0 when there is none to compare with. The match is exact, so only
        // an option whose strike equals that value is painted.
        if (!central.on || strike == 0 || strike != option.strike) return false;
        text = central.text;
        back = central.fon;
        return true;
    }
    const Mark* marks = nullptr;
    bool deal_time = false;
    const size_t count = MarksOf(column, marks, deal_time);
    for (size_t i = 0; i < count; ++i) {
        const ColorEntry& entry = colors[marks[i].color];
        // A mark whose colour is switched off is passed over, so a later mark of the same column
        // may still paint the cell.
        if (!(record.trendFlags & marks[i].bit) || !entry.on) continue;
        const int32_t age = futcommon::ChangeAge(deal_time ? record.deal_time : record.mod_time,
                                                 now, server_offset);
        // All marks of a column share one age, so once it reaches 10 no later mark could paint
        // either and the search ends.
        if (age >= 10) return false;
        const ColorEntry& usual = colors.entries[kStrUsual];
        // Text and background are blended with the same age, from 9 down, between the usual
        // colours and the mark's, so the two change in step.
        back = futcommon::BlendColor(usual.fon, entry.fon, age);
        text = futcommon::BlendColor(usual.text, entry.text, age);
        return true;
    }
    return false;
}

}  // namespace optcommon
