// MarketSim: the market around the firm's traders, on the exchange's clock.
//
// Bots (the market's bot firm, its login) keep a fair value per asset, a
// random walk in whole ticks, and at `rate` events a second (a Poisson
// stream) pick an instrument and either refresh their ladder there (ten
// levels a side around the fair value: options around Black-76 of the
// series' smile), cancel one of their orders, or cross the spread with a
// counter order at the best price on the other side (the firm's orders
// there trade too). Their prices stay inside the limits. Rate 0: no bot
// events. An off-system order addressed to the bots' firm is taken after
// `otc_accept_delay` by the bots' mirrored order.
//
// Timers: the heartbeat each second, usd_online and vqn_index every 10 s,
// volat every 30 s, the market maker's percent_time every 60 s.
//
// WarmUp makes the day until now at start: the ladders at the session's
// begin, then a fixed number of events spread to now (about 200 deals), and
// among them orders of the first two clients of the firm, entered as the
// trading service enters them, with their deals and positions.
//
// Each event is one step of the exchange: its rows go out as one change
// set (ExchangeModel::Commit). Every draw comes from a seeded Rng stream of
// its own purpose, so one seed and one order of events make the same rows.
//
// One thread: the exchange's.
#pragma once

#include <cstdint>
#include <map>
#include <queue>
#include <string>
#include <vector>

#include "market/data_gen.h"
#include "model/exchange_model.h"
#include "sim/rng.h"

namespace exchsim {

struct SimOptions {
    uint64_t seed = 1;
    int64_t rate_milli = 5000;  // bot events a second, thousandths
    int64_t otc_accept_delay_ms = 2000;
    int32_t warm_up_events = 500;
    // The clock is virtual: an event's rows carry the time it fell due;
    // else the time it runs.
    bool virtual_clock = false;
};

class MarketSim {
  public:
    MarketSim(ExchangeModel& model, DataGen& gen, SimOptions options);

    // The day from its begin to `now`; `login` enters the clients' orders.
    // False with the reason when rows are refused.
    bool WarmUp(const TxClock& now, const std::string& login, std::string* error);
    // Starts the timers and the bots' events from `now`.
    void Start(const TxClock& now);
    // Runs what fell due by `now`, at most `budget` steps; false with the
    // reason when rows are refused.
    bool Run(const TxClock& now, size_t budget, std::string* error);
    // When the next thing falls due (TxClock ms); INT64_MAX for nothing.
    int64_t NextDue() const;
    uint64_t BotEvents() const { return m_bot_events; }
    // n bot events now, each its own change set, whatever is due.
    bool StepBots(const TxClock& now, int64_t n, std::string* error);
    // The bots' events a second from now on (thousandths; 0: none).
    void SetRate(const TxClock& now, int64_t rate_milli);
    int64_t RateMilli() const { return m_options.rate_milli; }
    // Everything due moves `ms` later (after a pause of the market).
    void Shift(int64_t ms);

  private:
    enum class Kind { kBot, kBeat, kRates, kVolat, kPercent, kAccept };
    struct Due {
        int64_t at;
        uint64_t seq;
        Kind kind;
        int64_t order;  // kAccept: the order to take
        bool operator>(const Due& o) const { return at != o.at ? at > o.at : seq > o.seq; }
    };
    struct Walk {  // an asset's fair value: the offset of its futures from their settlement
        int64_t drift = 0;
        std::vector<int32_t> futures;  // the asset's outright futures and spot
    };

    void Schedule(int64_t at, Kind kind, int64_t order = 0);
    bool Step(const Due& due, const TxClock& now, std::string* error);
    TxClock At(const TxClock& now, int64_t ms) const;

    // Bots (bots.cpp).
    void BotEvent(const TxClock& now);
    void Refresh(const FloorInstrument& i, const TxClock& now);
    void CancelOne(const FloorInstrument& i, const TxClock& now);
    void Cross(const FloorInstrument& i, const TxClock& now, Rng& rng);
    void Accept(int64_t order, const TxClock& now);
    void Move(const std::string& asset);
    // The instrument's fair price in ticks (a spread's: its spread).
    int64_t Fair(const FloorInstrument& i, const TxClock& now) const;
    int64_t BotOrder(const FloorInstrument& i, Side side, int64_t ticks, int32_t amount,
                     OrderKind kind, const TxClock& now, int64_t first = 0);
    const FloorInstrument* Pick(Rng& rng) const;

    // Warm-up and timers (warm_up.cpp).
    void OwnOrder(const TxClock& now, const std::string& login, const std::string& client,
                  const FloorInstrument& i, Side side, int64_t ticks, int32_t amount);
    void OwnEvent(const TxClock& now, const std::string& login);
    void Rates(const TxClock& now);
    void Volat(const TxClock& now);

    ExchangeModel& m_model;
    DataGen& m_gen;
    TradingFloor& m_floor;
    SimOptions m_options;
    Rng m_walk, m_bots, m_arrivals, m_own, m_timers;
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> m_queue;
    uint64_t m_seq = 0, m_bot_events = 0;
    bool m_bot_due = false;  // a bot event is in the queue
    std::map<std::string, Walk> m_walks;
    std::vector<int32_t> m_futures, m_options_list;  // instruments the bots quote
    // The bots' resting orders by instrument: id -> (side, ticks).
    std::map<int32_t, std::map<int64_t, std::pair<Side, int64_t>>> m_ladder;
    std::map<int32_t, int64_t> m_volat;  // option -> volatility (percent, 5 decimals)
    std::string m_own_clients[2];
};

}  // namespace exchsim
