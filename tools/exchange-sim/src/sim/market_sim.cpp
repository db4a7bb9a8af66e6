/*
 * Runs the simulated market from one queue of events, ordered by due time. Start puts in the
 * timers and the first bot event; Run takes out what fell due, and Step carries it out, queues the
 * next of a repeating kind and commits the rows. Off-system orders join the queue through a
 * listener set in the constructor. Bot events form a single chain, each scheduling the next, and
 * m_bot_due tells whether that chain is alive.
 */
#include "sim/market_sim.h"

#include <climits>
#include <cmath>

#include "sim/sim_clock.h"

namespace exchsim {

namespace {

constexpr int64_t kBeatMs = 1000, kRatesMs = 10000, kVolatMs = 30000, kPercentMs = 60000;

// The purposes' streams of the seed.
enum Stream : uint32_t { kWalkStream, kBotStream, kArrivalStream, kOwnStream, kTimerStream };

}  // namespace

MarketSim::MarketSim(ExchangeModel& model, DataGen& gen, SimOptions options)
    : m_model(model),
      m_gen(gen),
      m_floor(model.Floor()),
      m_options(options),
      m_walk(options.seed, kWalkStream),
      m_bots(options.seed, kBotStream),
      m_arrivals(options.seed, kArrivalStream),
      m_own(options.seed, kOwnStream),
      m_timers(options.seed, kTimerStream) {
    for (const auto& [isin_id, i] : m_floor.Listing().All()) {
        if (i.market == Market::kOptions) {
            m_options_list.push_back(isin_id);
            continue;
        }
        m_futures.push_back(isin_id);
        // Spreads are quoted but get no place in a walk, as their value follows from their legs.
        if (!i.spread) m_walks[i.code_vcb].futures.push_back(isin_id);
    }
    const TableView volat = model.Context().ref.View("VALMO_VOLAT_REPL", "volat");
    for (const zvexch::ReplRow* row : volat.Rows()) {
        int64_t v = 0;
        const ZvBCDII d = volat.Decimal(*row, "volat");
        // Kept as an integer with five decimals: 21.5 percent becomes 2150000.
        ZvBCDII2Int64(&v, &d, 5);
        m_volat[static_cast<int32_t>(volat.Int(*row, "isin_id"))] = v;
    }
    const std::vector<FirmConfig>& clients = gen.Market().clients;
    size_t n = 0;
    // Takes the first two codes whose characters from position 4 are not "000". A code needs at
    // least four characters, since compare throws when the position lies past the end.
    for (const FirmConfig& c : clients)
        if (n < 2 && c.code.compare(4, 3, "000") != 0) m_own_clients[n++] = c.code;
    // The listener captures `this`, so this object must outlive the floor's calls to it. It queues
    // only the id, because the order may be gone when the delay ends.
    m_floor.SetOffSystemListener([this](const FloorOrder& o, const TxClock& now) {
        if (!m_gen.Market().bots.code.empty() && o.to_firm == m_gen.Market().bots.code)
            Schedule(now.ms + m_options.otc_accept_delay_ms, Kind::kAccept, o.id);
    });
}

void MarketSim::Schedule(int64_t at, Kind kind, int64_t order) {
    // The sequence number settles ties: events due in the same millisecond run in the order they
    // were queued.
    m_queue.push({at, m_seq++, kind, order});
}

int64_t MarketSim::NextDue() const {
    return m_queue.empty() ? INT64_MAX : m_queue.top().at;
}

TxClock MarketSim::At(const TxClock& now, int64_t ms) const {
    TxClock t;
    t.ms = ms;
    // A virtual clock dates rows by the due time, even when the step runs late; otherwise they
    // carry the caller's local time.
    t.local = m_options.virtual_clock ? TimeOfCalendarMs(ms) : now.local;
    return t;
}

void MarketSim::Start(const TxClock& now) {
    Schedule(now.ms + kBeatMs, Kind::kBeat);
    Schedule(now.ms + kRatesMs, Kind::kRates);
    Schedule(now.ms + kVolatMs, Kind::kVolat);
    Schedule(now.ms + kPercentMs, Kind::kPercent);
    if (m_options.rate_milli > 0) {
        Schedule(now.ms, Kind::kBot);
        m_bot_due = true;
    }
}

// Works beside the queue: no arrival is drawn and the next scheduled bot event stays put. On
// failure, events already committed remain.
bool MarketSim::StepBots(const TxClock& now, int64_t n, std::string* error) {
    for (int64_t k = 0; k < n; ++k) {
        BotEvent(now);
        ++m_bot_events;
        if (!m_model.Commit(now, error)) return false;
    }
    return true;
}

void MarketSim::SetRate(const TxClock& now, int64_t rate_milli) {
    m_options.rate_milli = rate_milli;
    // A bot event still queued keeps the chain going and takes up the new rate when it draws its
    // next gap; a second chain would double the rate.
    if (rate_milli > 0 && !m_bot_due) {
        Schedule(now.ms, Kind::kBot);
        m_bot_due = true;
    }
}

void MarketSim::Shift(int64_t ms) {
    std::vector<Due> all;
    // The queue can't be changed in place, so it is emptied and refilled. Sequence numbers are
    // kept, and with them the order of ties.
    for (; !m_queue.empty(); m_queue.pop()) all.push_back(m_queue.top());
    for (Due& d : all) {
        d.at += ms;
        m_queue.push(d);
    }
}

bool MarketSim::Step(const Due& due, const TxClock& now, std::string* error) {
    const TxClock at = At(now, due.at);
    switch (due.kind) {
        case Kind::kBot: {
            if (m_options.rate_milli <= 0) {  // the rate went to 0
                m_bot_due = false;
                return true;
            }
            BotEvent(at);
            ++m_bot_events;
            const double rate = static_cast<double>(m_options.rate_milli) / 1000;
            // At rate_milli 5000 the rate is 5 a second and the mean gap 200 ms. A gap that rounds
            // to 0 is raised to 1 ms so that due times move on.
            const int64_t gap = std::llround(m_arrivals.Exponential(rate) * 1000);
            Schedule(due.at + std::max<int64_t>(gap, 1), Kind::kBot);
            break;
        }
        case Kind::kBeat:
            // Queued before the beat because this case returns at once, past the Commit at the
            // end.
            Schedule(due.at + kBeatMs, Kind::kBeat);
            return m_gen.Beat(at.local, error);
        case Kind::kRates:
            Rates(at);
            Schedule(due.at + kRatesMs, Kind::kRates);
            break;
        case Kind::kVolat:
            Volat(at);
            Schedule(due.at + kVolatMs, Kind::kVolat);
            break;
        case Kind::kPercent:
            m_floor.Percent(at);
            Schedule(due.at + kPercentMs, Kind::kPercent);
            break;
        case Kind::kAccept:
            Accept(due.order, at);
            break;
    }
    return m_model.Commit(at, error);
}

bool MarketSim::Run(const TxClock& now, size_t budget, std::string* error) {
    // A repeating event is queued from its due time, not from now, so a run 3 seconds late catches
    // up on each missed heartbeat, as far as the budget allows.
    while (budget-- > 0 && !m_queue.empty() && m_queue.top().at <= now.ms) {
        const Due due = m_queue.top();
        m_queue.pop();
        if (!Step(due, now, error)) return false;
    }
    return true;
}

}  // namespace exchsim
