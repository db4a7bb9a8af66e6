// The rows of the firm's own orders: their log rows, their orderbook rows
// and the orderbook's info row.
#include "floor/trading_floor.h"

namespace exchsim {

namespace {

struct Streams {
    const char* trade;
    const char* book;
};

Streams StreamsOf(Market m) {
    return m == Market::kOptions ? Streams{"VALMO_OPTTRADE_REPL", "VALMO_OPTORDERBOOK_REPL"}
                                 : Streams{"VALMO_FUTTRADE_REPL", "VALMO_FUTORDERBOOK_REPL"};
}

// The fields the book row and the log rows share.
void OrderFields(RowImage& r, const FloorOrder& o, int32_t action, int32_t amount, int32_t rest) {
    r.SetInt("id_ord", o.id);
    r.Set("client_code", o.client);
    r.SetInt("status", o.status);
    r.SetInt("action", action);
    r.SetInt("isin_id", o.isin_id);
    r.SetInt("dir", o.side);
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

void TradingFloor::LogRows(const FloorOrder& o, int32_t action, int32_t amount, int32_t rest,
                           const TxClock& now, const ZvBCDII* deal_price, int64_t deal) {
    const Streams s = StreamsOf(o.market);
    RowImage& log = m_ctx.sink.Add(s.trade, "orders_log");
    OrderFields(log, o, action, amount, rest);
    log.SetTime("moment", now.local);
    if (deal_price) log.SetDecimal("deal_price", *deal_price);
    if (!o.multileg) return;
    RowImage& leg = m_ctx.sink.Add(s.trade, "multileg_orders_log");
    OrderFields(leg, o, action, amount, rest);
    leg.SetTime("moment", now.local);
    leg.SetDecimal(o.rate ? "rate_price" : "swap_price", o.second_price);
    if (deal_price) {
        leg.SetDecimal("deal_price", *deal_price);
        leg.SetInt("id_deal", deal);
    }
}

void TradingFloor::BookRow(FloorOrder& o) {
    const char* book = StreamsOf(o.market).book;
    if (o.book_row == 0) {
        // Matched in part before it came to rest: action 2, as after a match.
        OrderFields(m_ctx.sink.Add(book, "orders", &o.book_row), o, o.rest < o.amount ? 2 : 1,
                    o.amount, o.rest);
    } else if (o.rest > 0) {
        // A partly matched order: action 2 with what rests of it.
        OrderFields(m_ctx.sink.Update(book, "orders", o.book_row), o, 2, o.amount, o.rest);
    } else {
        m_ctx.sink.Remove(book, "orders", o.book_row);
        o.book_row = 0;
    }
}

void TradingFloor::InfoRows(const TxClock& now) {
    for (const Market market : {Market::kFutures, Market::kOptions}) {
        const Streams s = StreamsOf(market);
        const size_t pending = m_ctx.sink.Pending(s.trade, "orders_log");
        if (pending == 0) continue;
        const zvexch::ReplTable* log = m_ctx.server.Table(s.trade, "orders_log");
        const int64_t head = (log ? log->Head() : 0) + static_cast<int64_t>(pending);
        const TableView info = m_ctx.ref.View(s.book, "info");
        const zvexch::ReplRow* row = info.First({});
        RowImage& r =
            row ? m_ctx.sink.Edit(s.book, "info", row->id) : m_ctx.sink.Add(s.book, "info");
        r.SetInt("infoID", 1);
        r.SetInt("logRev", head);
        r.SetTime("moment", now.local);
    }
}

}  // namespace exchsim
