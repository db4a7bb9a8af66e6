// The warm-up of the day, the clients' orders in it, and the timers'
// reference rows (rates, indices, theoretical prices).
#include <algorithm>
#include <cmath>

#include "market/black76.h"
#include "model/decimal.h"
#include "sim/market_sim.h"
#include "sim/sim_clock.h"
#include "trade/tx_catalogue.h"

namespace exchsim {

namespace {

// WarmUp starts its events at this hour, or at the current time when that is earlier.
constexpr int kSessionBeginHour = 10;

// A decimal field's value at `scale` decimals.
int64_t Scaled(const TableView& v, const zvexch::ReplRow& row, const char* field, int scale) {
    int64_t out = 0;
    const ZvBCDII d = v.Decimal(row, field);
    ZvBCDII2Int64(&out, &d, scale);
    return out;
}

}  // namespace

// Enters one order as text fields, composed into a body by the transaction's format and parsed
// back, so the model gets its fields in the form a client's message would give. It calls m_model
// directly, so no reply is sent and the flood limit does not apply. The client code is split after
// four characters into two fields; substr throws for a code shorter than that.
void MarketSim::OwnOrder(const TxClock& now, const std::string& login, const std::string& client,
                         const FloorInstrument& i, Side side, int64_t ticks, int32_t amount) {
    const bool options = i.market == Market::kOptions;
    const TxRow* row = TxCatalogue::Find(options ? "OptAddOrder" : "FutAddOrder");
    // ComposeBody pairs these with the format's tokens by position and refuses a different count.
    // The list ends up with 16 entries for futures and 17 for options.
    std::vector<std::string> fields = {client.substr(0, 4),
                                       std::to_string(i.sess_id),
                                       i.isin,
                                       client.substr(4),
                                       "1",
                                       std::to_string(static_cast<int>(side)),
                                       std::to_string(amount),
                                       dec::Text(PriceOf(i, ticks)),
                                       "",
                                       "",
                                       "0",
                                       "0"};
    if (options) fields.push_back("1");  // the limits checked
    // For a time token ComposeBody reads "now" as the system's current time, not as the simulated
    // `now` passed in.
    for (const char* rest : {"", "0", "0", "now"}) fields.push_back(rest);
    CZvComposeBuffer body;
    TxCall call;
    std::string why;
    if (!ComposeBody(row->format, fields, &body, &why) ||
        !ParseBody(row->format, body.data, body.length, &call.fields, &why))
        return;
    call.row = row;
    call.login = login;
    call.now = now;
    m_model.Execute(call);  // a refusal (a prohibition, no money) enters nothing
}

// Makes one order of a randomly chosen own client. The choices are drawn from m_own in a fixed
// order, so adding, dropping or moving a draw changes the orders after it for the same seed.
// m_own_clients needs at least two entries; an empty code means no order.
void MarketSim::OwnEvent(const TxClock& now, const std::string& login) {
    const std::string& client = m_own_clients[m_own.Below(2)];
    const bool options = !m_options_list.empty() && m_own.Chance(0.4);
    const std::vector<int32_t>& list = options ? m_options_list : m_futures;
    if (client.empty() || list.empty()) return;
    const FloorInstrument* i = m_floor.Listing().Find(list[m_own.Below(list.size())]);
    if (i == nullptr || i->spread) return;
    const Side side = m_own.Chance(0.5) ? kBuy : kSell;
    const Book* book = m_floor.Engine().BookOf(i->isin_id);
    int64_t price = Fair(*i, now);
    if (m_own.Chance(0.6)) {  // takes the best price on the other side
        if (book) book->Best(Opposite(side), &price);
    } else {  // rests behind the best price of its side
        if (book) book->Best(side, &price);
        // One to three ticks behind the best: with a best bid of 100 and 2 drawn, a buy goes in at
        // 98.
        const int64_t away = m_own.Between(1, 3);
        price += side == kBuy ? -away : away;
    }
    // Clamped after the shift, which may have crossed a limit. The minimum of one tick comes last,
    // so it holds even where limit_down is lower.
    if (i->limited) price = std::clamp(price, i->limit_down, i->limit_up);
    price = std::max<int64_t>(price, 1);
    OwnOrder(now, login, client, *i, side, price, static_cast<int32_t>(m_own.Between(1, 3)));
}

// Refreshes each instrument, enters the market maker's quotes, then plays warm_up_events events up
// to the current time. Returns false as soon as a Commit made here fails; a refused own order does
// not stop it.
bool MarketSim::WarmUp(const TxClock& now, const std::string& login, std::string* error) {
    const Day today{now.local.year, now.local.month, now.local.day};
    const int64_t end = CalendarMs(now.local);
    // Before 10:00 the span is empty and the events are all stamped with the current time.
    const int64_t begin = std::min(CalendarMs(exchsim::At(today, kSessionBeginHour, 0)), end);
    // Moves both parts of the clock back by the same distance, since t.ms may count from another
    // origin than the calendar: with now at 14:00:00 and ms 5000000, 13:59:00 gets ms 4940000.
    const auto stamp = [&](int64_t at) {
        TxClock t;
        t.local = TimeOfCalendarMs(at);
        t.ms = now.ms - (end - at);
        return t;
    };
    const TxClock first = stamp(begin);
    for (const std::vector<int32_t>* list : {&m_futures, &m_options_list})
        for (const int32_t id : *list) {
            Refresh(*m_floor.Listing().Find(id), first);
            if (!m_model.Commit(first, error)) return false;
        }
    // The market maker quotes its obligations.
    for (const char* table : {"fut_MM_info", "opt_MM_info"}) {
        const TableView v = m_model.Context().ref.View(kMm, table);
        for (const zvexch::ReplRow* row : v.Rows()) {
            const FloorInstrument* i =
                m_floor.Listing().Find(static_cast<int32_t>(v.Int(*row, "isin_id")));
            if (i == nullptr) continue;
            const int64_t fair = Fair(*i, first);
            const int32_t amount = static_cast<int32_t>(v.Int(*row, "mm_amount"));
            // The quotes stand two ticks either side of the fair price: 98 and 102 for 100.
            OwnOrder(first, login, v.Text(*row, "client_code"), *i, kBuy, fair - 2, amount);
            OwnOrder(first, login, v.Text(*row, "client_code"), *i, kSell, fair + 2, amount);
        }
    }
    const int64_t n = m_options.warm_up_events;
    for (int64_t k = 0; k < n; ++k) {
        // Event times are spaced evenly inside the span: with n = 3 from 10:00 to 14:00 they are
        // 11:00, 12:00 and 13:00.
        const TxClock t = stamp(begin + (end - begin) * (k + 1) / (n + 1));
        // About 8 events in 100 are own orders, which go through m_model.Execute; only the bot
        // events are followed by a Commit here.
        if (m_own.Chance(0.08)) {
            OwnEvent(t, login);
            continue;
        }
        BotEvent(t);
        if (!m_model.Commit(t, error)) return false;
    }
    return true;
}

// Moves each rate and index by one random step and leaves the changed rows in the sink without
// committing them. Values are counted in ten-thousandths and kept at 1 or more.
void MarketSim::Rates(const TxClock& now) {
    RowSink& sink = m_model.Context().sink;
    const TableView usd = m_model.Context().ref.View(kFutInfo, "usd_online");
    for (const zvexch::ReplRow* row : usd.Rows()) {
        // The step has a standard deviation of 5 units: a draw of -1.2 lowers the rate by 0.0006.
        const int64_t rate = std::max<int64_t>(
            Scaled(usd, *row, "rate", 4) + std::llround(m_timers.Normal() * 5), 1);
        RowImage& r = sink.Edit(kFutInfo, "usd_online", row->id);
        r.SetDecimal("rate", dec::FromScaled(rate, 4, dec::kPrice));
        r.SetTime("moment", now.local);
    }
    const TableView index = m_model.Context().ref.View("VQN_INDEX_REPL", "vqn_index");
    for (const zvexch::ReplRow* row : index.Rows()) {
        const int64_t old = Scaled(index, *row, "value", 4);
        // About a twentieth of a percent a step, at least a point.
        const int64_t step = std::max<int64_t>(old / 2000, 1);
        // An index of 3000.0000 is 30000000 here, so step is 15000 and a draw of 1 adds 1.5000.
        // Below 2000 units the division gives 0, and the minimum of 1 keeps the index moving.
        const int64_t value = std::max<int64_t>(old + std::llround(m_timers.Normal() * step), 1);
        RowImage& r = sink.Edit("VQN_INDEX_REPL", "vqn_index", row->id);
        r.SetDecimal("value", dec::FromScaled(value, 4, dec::kWide));
        r.SetDecimal(
            "max_value",
            dec::FromScaled(std::max(value, Scaled(index, *row, "max_value", 4)), 4, dec::kWide));
        r.SetDecimal(
            "min_value",
            dec::FromScaled(std::min(value, Scaled(index, *row, "min_value", 4)), 4, dec::kWide));
        r.SetTime("moment", now.local);
    }
}

void MarketSim::Volat(const TxClock& now) {
    const TableView v = m_model.Context().ref.View("VALMO_VOLAT_REPL", "volat");
    for (const zvexch::ReplRow* row : v.Rows()) {
        const FloorInstrument* i =
            m_floor.Listing().Find(static_cast<int32_t>(v.Int(*row, "isin_id")));
        if (i == nullptr) continue;
        const ZvBCDII theor = PriceOf(*i, Fair(*i, now));
        // An unchanged price is skipped, so the sink gets an edit only where theor_price moves.
        if (dec::Cmp(theor, v.Decimal(*row, "theor_price")) == 0) continue;
        m_model.Context()
            .sink.Edit("VALMO_VOLAT_REPL", "volat", row->id)
            .SetDecimal("theor_price", theor);
    }
}

}  // namespace exchsim
