// FloorListing: what the trading floor needs of each instrument of the open
// day, read once from the session contents (fut_sess_contents and
// opt_sess_contents of the day's sessions): its step and step price, its
// limits and last settlement in whole ticks, the deposits and the exchange
// fee, a spread's legs and an option's strike. Ticks are exact: a price
// that is no whole number of steps is refused where it is read.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "model/reference.h"
#include "zvsys/bcd.h"

namespace exchsim {

struct FloorInstrument {
    Market market = Market::kFutures;
    int32_t isin_id = 0, sess_id = 0;
    std::string isin, code_vcb;
    int64_t step = 0;  // min_step, 5 decimals
    ZvBCDII step_price{};
    bool limited = false, spread = false, put = false;
    int64_t limit_down = 0, limit_up = 0, old_kotir = 0;  // ticks
    int32_t leg_first = 0, leg_second = 0;                // a spread's
    int32_t future = 0;                                   // an option's underlying future
    int64_t strike = 0;                                   // an option's, 5 decimals
    ZvBCDII buy_deposit{}, sell_deposit{}, exch_pay{};    // per contract
    int32_t signs = 0;
    ZvTIME expiry{};  // the last trading day (an option's exercise end)
};

class FloorListing {
  public:
    // The instruments of the day's sessions `fut` and `opt`.
    void Read(const zvexch::ReplServer& server, int32_t fut, int32_t opt);
    const FloorInstrument* Find(int32_t isin_id) const;
    const std::map<int32_t, FloorInstrument>& All() const { return m_all; }

  private:
    std::map<int32_t, FloorInstrument> m_all;
};

// A price of the instrument: ticks x step as a d16.5 decimal, and its money
// (ticks x step price) as a wide decimal.
ZvBCDII PriceOf(const FloorInstrument& i, int64_t ticks);
ZvBCDII MoneyOf(const FloorInstrument& i, int64_t ticks);
// A decimal price as whole ticks of the instrument; false when it is none.
bool TicksOf(const FloorInstrument& i, const ZvBCDII& price, int64_t* ticks);

}  // namespace exchsim
