// The rows of an order: its log rows, its book row and the book's info row.
#include "model/order_desk.h"

namespace exchsim {

namespace {

struct Streams {
    const char* trade;
    const char* book;
};

// Options and futures write to separate streams, so callers take both names from here with the
// order's market and the trade and book rows stay on the same side.
Streams StreamsOf(Market m) {
    return m == Market::kOptions ? Streams{"VALMO_OPTTRADE_REPL", "VALMO_OPTORDERBOOK_REPL"}
                                 : Streams{"VALMO_FUTTRADE_REPL", "VALMO_FUTORDERBOOK_REPL"};
}

// The fields the book row and the log rows share.
void OrderFields(RowImage& r, const Order& o, int32_t action, int32_t amount, int32_t rest) {
    r.SetInt("id_ord", o.id);
    r.Set("client_code", o.client);
    r.SetInt("status", o.status);
    r.SetInt("action", action);
    r.SetInt("isin_id", o.isin_id);
    r.SetInt("dir", o.dir);
    r.SetDecimal("price", o.price);
    r.SetInt("amount", amount);
    r.SetInt("amount_rest", rest);
    r.Set("comment", o.comment);
    r.SetInt("ext_id", 0);
    // The field holds 20 characters; the order keeps the whole login.
    r.Set("login_from", o.login.substr(0, 20));
    r.Set("broker_to", o.broker_to);
    r.Set("broker_to_vqn", o.broker_to_vqn);
    r.SetTime("date_exp", o.date_exp);
    r.Set("broker_from_vqn", o.broker_from_vqn);
    r.SetInt("sess_id", o.sess_id);
}

}  // namespace

// An order with o.multileg set gets a second row in multileg_orders_log with the same shared
// fields. Its second price goes into one column only, rate_price or swap_price, as o.rate says.
void OrderDesk::LogRows(const Order& o, int32_t action, int32_t amount, int32_t rest,
                        const TxClock& now) {
    const Streams s = StreamsOf(o.market);
    RowImage& log = m_ctx.sink.Add(s.trade, "orders_log");
    OrderFields(log, o, action, amount, rest);
    log.SetTime("moment", now.local);
    if (!o.multileg) return;
    RowImage& leg = m_ctx.sink.Add(s.trade, "multileg_orders_log");
    OrderFields(leg, o, action, amount, rest);
    leg.SetTime("moment", now.local);
    leg.SetDecimal(o.rate ? "rate_price" : "swap_price", o.second_price);
}

// The sink is given the address of o.book_row, the id Remove later uses to take the row out, so an
// order must pass through here before Remove.
void OrderDesk::BookRow(Order& o) {
    RowImage& r = m_ctx.sink.Add(StreamsOf(o.market).book, "orders", &o.book_row);
    OrderFields(r, o, 1, o.amount, o.amount_rest);
}

void OrderDesk::InfoRow(Market market, const TxClock& now) {
    const Streams s = StreamsOf(market);
    const zvexch::ReplTable* log = m_ctx.server.Table(s.trade, "orders_log");
    // Log rows still pending in the sink count as well: a head of 500 with 3 pending rows gives
    // logRev 503. Call this after the LogRows calls it has to cover.
    const int64_t head =
        (log ? log->Head() : 0) + static_cast<int64_t>(m_ctx.sink.Pending(s.trade, "orders_log"));
    const TableView info = m_ctx.ref.View(s.book, "info");
    const zvexch::ReplRow* row = info.First({});
    // An existing info row is edited, so repeated calls keep one row instead of adding more.
    RowImage& r = row ? m_ctx.sink.Edit(s.book, "info", row->id) : m_ctx.sink.Add(s.book, "info");
    r.SetInt("infoID", 1);
    r.SetInt("logRev", head);
    r.SetTime("moment", now.local);
}

// The log row carries what was taken out: an order for 10 with 4 left logs amount 4 and rest 0.
// The info row is not touched here.
void OrderDesk::Remove(const Order& o, const TxClock& now) {
    LogRows(o, 0, o.amount_rest, 0, now);
    m_ctx.sink.Remove(StreamsOf(o.market).book, "orders", o.book_row);
}

}  // namespace exchsim
