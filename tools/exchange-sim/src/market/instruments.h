// Instruments: what the exchange lists on a trading day, made from the
// market's assets: per asset a near and a far future, the calendar spread of
// one asset, the spot contract of one, and the options on the futures of
// assets that have strikes. Every number is exact: prices are integers of 5
// decimals, whole steps of the instrument's min_step; limits are 10 % of the
// last settlement price either side, in whole steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "market/market_config.h"
#include "market/values.h"

namespace exchsim {

enum class InstrumentKind { kFuture, kSpread, kSpot, kOption };

struct Instrument {
    InstrumentKind kind = InstrumentKind::kFuture;
    int32_t isin_id = 0;
    std::string short_isin, isin, name, code_vcb;  // codes, then a display text
    int64_t price = 0;                             // old_kotir, the last settlement
    int64_t limit_up = 0, limit_down = 0;
    int64_t min_step = 0, step_price = 0;
    int32_t roundto = 0, lot_volume = 1;
    int64_t exch_pay = 0;  // 2 decimals
    int64_t deposit = 0;   // 2 decimals: per contract, either side
    Day expiry;            // the last trading day
    int32_t signs = 0, sort_order = 0;
    int32_t leg_near = 0, leg_far = 0;  // a spread's legs
    // An option's underlying future, kind, strike and volatility (5 decimals).
    int32_t fut_isin_id = 0;
    bool put = false;
    int64_t strike = 0, volat = 0;
};

struct Instruments {
    std::vector<Instrument> futures;  // futures, spread, spot: the futures session's
    std::vector<Instrument> options;

    const Instrument* Find(int32_t isin_id) const;
};

Instruments BuildInstruments(const MarketConfig& market, const Day& today);

}  // namespace exchsim
