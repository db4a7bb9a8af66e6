/*
 * Builds the day's instrument list from the checked market configuration and looks instruments up
 * by id. BuildInstruments makes the near and far future of each asset first, then the spread and
 * the spot contract, and the options last, because an option takes its underlying's id, price and
 * expiry. Running counters hand out ids and sort orders, so the order of the steps decides the
 * numbers. Prices stay integers of 5 decimals throughout, and the limits and deposits are derived
 * from them.
 */
#include "market/instruments.h"

#include <chrono>
#include <cstdlib>

#include "market/black76.h"

namespace exchsim {

// A linear search, futures before options. The pointer leads into the vectors of this object, so
// it dies when they grow or the object goes.
const Instrument* Instruments::Find(int32_t isin_id) const {
    for (const auto* list : {&futures, &options})
        for (const Instrument& i : *list)
            if (i.isin_id == isin_id) return &i;
    return nullptr;
}

namespace {

// Indexed by month - 1: January is F, March is H, December is Z.
constexpr char kMonthCodes[] = "FGHJKMNQUVXZ";
constexpr int32_t kFutureSigns = 0x51;  // shown among the selected instruments
constexpr int32_t kSpreadSign = 0x100, kSpotSign = 0x4, kSeriesSign = 0x2;

std::string Two(int v) {
    return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10);
}

// "H6": the month's letter and the year's last digit.
std::string MonthCode(const Day& d) {
    return std::string(1, kMonthCodes[d.month - 1]) + static_cast<char>('0' + d.year % 10);
}

// "0326": month and year.
std::string MonthYear(const Day& d) {
    return Two(d.month) + Two(d.year % 100);
}

std::string DisplayDate(const Day& d) {
    return std::to_string(d.month) + "." + Two(d.year % 100);
}

// Division cuts toward zero, so this rounds down for v of 0 or more; step must not be 0.
// Floor(125, 10) is 120.
int64_t Floor(int64_t v, int64_t step) {
    return v / step * step;
}

// The money of one contract at `price`: whole steps times the step price,
// at 2 decimals (cut).
int64_t Money(int64_t price, int64_t min_step, int64_t step_price) {
    // Dividing first counts the steps; the product has 5 decimals and / 1000 leaves 2. Price
    // 100.00000, step 1.00000 and step price 1.50000 give 100 * 150000 / 1000 = 15000, which is
    // 150.00.
    return price / min_step * step_price / 1000;
}

// Needs price and min_step set beforehand. `base` is separate because a spread or an option takes
// its band from a future's price, not its own. With price and base 1250 and step 10 the band is
// 120, the limits 1370 and 1130.
void SetLimits(Instrument& i, int64_t base) {
    const int64_t band = std::max(Floor(base / 10, i.min_step), i.min_step);
    i.limit_up = i.price + band;
    i.limit_down = std::max(i.price - band, i.min_step);
}

// Leaves isin_id and sort_order at 0 for the caller to number.
Instrument Future(const AssetConfig& a, const Day& expiry, int64_t price) {
    Instrument f;
    f.kind = InstrumentKind::kFuture;
    f.code_vcb = a.code;
    f.short_isin = a.code + MonthCode(expiry);
    f.isin = a.code + MonthYear(expiry);
    f.name = a.code + "-" + DisplayDate(expiry);
    f.price = price;
    f.min_step = a.min_step;
    f.step_price = a.step_price;
    f.roundto = a.roundto;
    f.lot_volume = a.lot_volume;
    f.exch_pay = a.exch_pay;
    f.expiry = expiry;
    f.signs = a.signs.value_or(kFutureSigns);
    SetLimits(f, price);
    f.deposit = Money(price, a.min_step, a.step_price) / 10;
    return f;
}

// Goes through sys_days, so month lengths and leap years are counted; negative when `to` is the
// earlier day.
int DaysBetween(const Day& from, const Day& to) {
    using namespace std::chrono;
    const auto a = sys_days{year{from.year} / month{static_cast<unsigned>(from.month)} /
                            day{static_cast<unsigned>(from.day)}};
    const auto b = sys_days{year{to.year} / month{static_cast<unsigned>(to.month)} /
                            day{static_cast<unsigned>(to.day)}};
    return static_cast<int>((b - a).count());
}

void AddOptions(const AssetConfig& a, const Instrument& future, bool series_sign, const Day& today,
                int32_t* next_id, int32_t* sort, std::vector<Instrument>* out) {
    // The strike nearest the future's price, halves going up: with step 50, 1024 gives 1000 and
    // 1026 gives 1050.
    const int64_t center = (future.price + a.strike_step / 2) / a.strike_step * a.strike_step;
    const double years = DaysBetween(today, future.expiry) / 365.0;
    for (int32_t k = 0; k < a.strikes; ++k) {
        // Five strikes run from -2 to 2; four run from -2 to 1, one more below the center than
        // above.
        const int32_t away = k - a.strikes / 2;
        const int64_t strike = center + away * a.strike_step;
        for (const bool put : {false, true}) {
            Instrument o;
            o.kind = InstrumentKind::kOption;
            o.isin_id = (*next_id)++;
            o.sort_order = (*sort)++;
            o.code_vcb = a.code;
            o.fut_isin_id = future.isin_id;
            o.put = put;
            o.strike = strike;
            o.volat = a.volat + std::abs(away) * 50000;  // a smile of half a point a strike
            // The strike in whole units of the price (strikes lie on whole steps).
            const std::string strike_text = FormatScaled(strike / 100000, 0).substr(0, 12);
            o.short_isin = a.code + strike_text + (put ? "P" : "C") + MonthCode(future.expiry);
            o.isin = a.code + strike_text + (put ? "P" : "C") + MonthYear(future.expiry);
            o.name = future.name + (put ? " put " : " call ") + strike_text;
            o.min_step = a.min_step;
            o.step_price = a.step_price;
            o.roundto = a.roundto;
            o.lot_volume = a.lot_volume;
            o.exch_pay = a.exch_pay;
            o.expiry = future.expiry;
            o.signs = kFutureSigns | (series_sign ? kSeriesSign : 0);
            o.price = Black76Steps(future.price, strike, o.volat, years, put, a.min_step);
            // The band comes from the future's price, so a cheap option's lower limit usually ends
            // at one step.
            SetLimits(o, future.price);
            o.deposit = Money(future.price, a.min_step, a.step_price) / 10;
            out->push_back(o);
        }
    }
}

}  // namespace

Instruments BuildInstruments(const MarketConfig& market, const Day& today) {
    Instruments out;
    // The 15th exists in each month, so shifting by months cannot meet a month too short for the
    // day.
    const Day month = {today.year, today.month, 15};
    const Day near = AddMonths(month, 1), far = AddMonths(month, 4);
    // Options number from their own start, while the sort order runs on through both lists.
    int32_t next_id = 1001, sort = 1, next_option = 20001;
    for (const AssetConfig& a : market.assets) {
        // Near goes in before far; the choice of spread legs below and the bond rows rely on this
        // order.
        for (const bool is_far : {false, true}) {
            Instrument f = Future(a, is_far ? far : near, a.price + (is_far ? a.far_premium : 0));
            f.isin_id = next_id++;
            f.sort_order = sort++;
            out.futures.push_back(f);
        }
    }
    if (const AssetConfig* a = market.Asset(market.spread_asset)) {
        // Pointers into out.futures: they must not be used after the push_back below, which may
        // move the elements.
        const Instrument* legs[2] = {};
        for (const Instrument& f : out.futures)
            if (f.code_vcb == a->code) legs[legs[0] ? 1 : 0] = &f;
        // The copy keeps the near leg's expiry, steps, lot and deposit; what differs is
        // overwritten below.
        Instrument s = *legs[0];
        s.kind = InstrumentKind::kSpread;
        s.isin_id = next_id++;
        s.sort_order = sort++;
        s.leg_near = legs[0]->isin_id;
        s.leg_far = legs[1]->isin_id;
        s.short_isin = legs[0]->short_isin + MonthCode(legs[1]->expiry);
        s.isin = legs[0]->isin + "S" + MonthYear(legs[1]->expiry);
        s.name = a->code + "-" + DisplayDate(legs[0]->expiry) + "/" + DisplayDate(legs[1]->expiry);
        s.price = legs[1]->price - legs[0]->price;
        s.signs = kFutureSigns | kSpreadSign;
        SetLimits(s, legs[0]->price);
        out.futures.push_back(s);
    }
    if (const AssetConfig* a = market.Asset(market.spot_asset)) {
        Instrument s = Future(*a, today, a->price);
        s.kind = InstrumentKind::kSpot;
        s.isin_id = next_id++;
        s.sort_order = sort++;
        s.short_isin = a->code + "SPOT";
        s.isin = a->code + "SPOT";
        s.name = a->code + " spot";
        s.signs = kFutureSigns | kSpotSign;
        out.futures.push_back(s);
    }
    for (const AssetConfig& a : market.assets) {
        if (a.strikes == 0) continue;
        bool series_sign = false;
        for (const Instrument& f : std::vector<Instrument>(out.futures)) {
            // The spread and the spot carry the same code_vcb, so the kind test keeps them from
            // getting options.
            if (f.kind != InstrumentKind::kFuture || f.code_vcb != a.code) continue;
            AddOptions(a, f, series_sign, today, &next_option, &sort, &out.options);
            series_sign = true;  // the far future's options are a series of the other kind
        }
    }
    return out;
}

}  // namespace exchsim
