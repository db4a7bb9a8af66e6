// The rows of a deal: the market's deal row, the firm's user_deal (its own
// sides only) and a spread's multileg_deal with its legs' deals.
#include <algorithm>
#include <climits>

#include "floor/trading_floor.h"
#include "model/decimal.h"

namespace exchsim {

namespace {

const char* TradeStream(Market m) {
    return m == Market::kOptions ? "VALMO_OPTTRADE_REPL" : "VALMO_FUTTRADE_REPL";
}

// Clamps before narrowing, so a value beyond 32 bits shows as the nearest limit instead of
// wrapping: 3,000,000,000 becomes 2,147,483,647.
int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The account a side trades for: the client's code (the bots have one).
const std::string& Account(const FloorOrder& o) {
    return o.client;
}

}  // namespace

// Books the trade in the accounts, reports it to the market data, then writes the rows. SpreadRows
// calls it once per leg, so it also serves instruments that the matched orders did not name.
int64_t TradingFloor::DealRows(const FloorInstrument& i, const Side2& s, int64_t ticks,
                               int32_t amount, bool off_system, const TxClock& now) {
    const int64_t id = m_next_deal++;
    // Comes first because the open interest it returns goes into the market data and both rows.
    // The deal's price is passed twice: as the trade price and as the last price for the margin.
    const int64_t oi = m_accounts.Trade(i, Account(*s.buy), s.buy->own, Account(*s.sell),
                                        s.sell->own, ticks, amount, ticks);
    m_market.Deal(i, ticks, amount, oi, now);
    const ZvBCDII price = PriceOf(i, ticks);
    RowImage& d = m_ctx.sink.Add("VALMO_DEALS_REPL", "deal");
    d.SetInt("isin_id", i.isin_id);
    d.SetInt("id_deal", id);
    d.SetInt("sess_id", i.sess_id);
    d.SetTime("moment", now.local);
    d.SetDecimal("price", price);
    d.SetInt("amount", amount);
    d.SetInt("id_ord_buy", s.buy->id);
    d.SetInt("id_ord_sell", s.sell->id);
    d.SetInt("nosystem", off_system ? 1 : 0);
    d.SetInt("pos", Clamp32(oi));
    // A deal with no own side gets only the public row.
    if (!s.buy->own && !s.sell->own) return id;
    RowImage& u = m_ctx.sink.Add(TradeStream(i.market), "user_deal");
    u.SetInt("id_deal", id);
    u.SetInt("isin_id", i.isin_id);
    u.SetDecimal("price", price);
    u.SetInt("amount", amount);
    u.SetTime("moment", now.local);
    ZvBCDII fee;
    // The same product and rounding as in Accounts::Trade, so the fee shown on the deal equals the
    // one charged to the account.
    dec::Mul(i.exch_pay, dec::FromInt(amount, dec::kWide), dec::kWide, &fee);
    dec::Round(fee, 2, dec::kMoney, &fee);
    for (const bool buy : {true, false}) {
        const FloorOrder& o = buy ? *s.buy : *s.sell;
        const std::string side = buy ? "buy" : "sell";
        // Only own sides get client, comment, login and fee; the fields of the other side stay
        // unset, apart from the firm's code in a negotiated deal.
        if (!o.own) {
            // The other side of a negotiated deal is named by its firm's code.
            if (off_system) u.Set("code_vqn_" + side, Vqn(o.firm));
            continue;
        }
        u.Set("code_" + side, o.client);
        u.SetInt("ext_id_" + side, 0);
        u.Set("comment_" + side, o.comment);
        u.SetInt("status_" + side, o.status);
        u.Set("login_" + side, o.login.substr(0, 20));
        u.SetDecimal("fee_" + side, fee);
        // The first four characters of the client code serve as the firm's code here.
        u.Set("code_vqn_" + side, Vqn(o.client.substr(0, 4)));
    }
    u.SetInt("pos", Clamp32(oi));
    u.SetInt("nosystem", off_system ? 1 : 0);
    u.SetInt("sess_id", i.sess_id);
    return id;
}

// Positions change only through the legs, each booked by DealRows as an ordinary deal. The spread
// itself adds a market deal and, if a side is own, a multileg_deal that links to both legs.
void TradingFloor::SpreadRows(const FloorInstrument& i, const Side2& s, const exchsim::Trade& t,
                              const TxClock& now) {
    // Who buys the spread buys its first leg and sells its second.
    int64_t legs[2] = {};
    for (int k = 0; k < 2; ++k) {
        const FloorInstrument* leg = m_listing.Find(t.legs[k].isin_id);
        // A leg that is not listed is skipped and its deal id stays 0 in the row below.
        if (leg == nullptr) continue;
        // Swapping the sides makes the spread's buyer the seller of the second leg. For 3 spreads
        // with first price 100 and spread price 5, that buyer buys 3 at 100 and sells 3 at 105.
        const Side2 sides = k == 0 ? s : Side2{s.sell, s.buy};
        legs[k] = DealRows(*leg, sides, t.legs[k].price, t.amount, t.off_system, now);
    }
    // Open interest is passed as 0, since no account holds a position in the spread itself.
    m_market.Deal(i, t.price, t.amount, 0, now);
    if (!s.buy->own && !s.sell->own) return;
    const FloorInstrument* first = m_listing.Find(t.legs[0].isin_id);
    RowImage& m = m_ctx.sink.Add("VALMO_FUTTRADE_REPL", "multileg_deal");
    // Drawn from the same counter as the legs' ids and after them, so the spread's own deal has
    // the highest of the three.
    m.SetInt("id_deal", m_next_deal++);
    m.SetInt("isin_id", i.isin_id);
    m.SetInt("isin_id_rd", t.legs[0].isin_id);
    m.SetInt("isin_id_rb", t.legs[1].isin_id);
    m.SetInt("isin_id_repo", 0);
    // Ticks of the first leg have to be scaled by that leg's step; the spread's step is used only
    // when the leg is not listed.
    m.SetDecimal("price", first ? PriceOf(*first, t.legs[0].price) : PriceOf(i, t.legs[0].price));
    m.SetInt("amount", t.amount);
    m.SetTime("moment", now.local);
    for (const bool buy : {true, false}) {
        const FloorOrder& o = buy ? *s.buy : *s.sell;
        const std::string side = buy ? "buy" : "sell";
        if (!o.own) {
            if (t.off_system) m.Set("code_vqn_" + side, Vqn(o.firm));
            continue;
        }
        m.Set("code_" + side, o.client);
        m.Set("comment_" + side, o.comment);
        m.SetInt("status_" + side, o.status);
        m.Set("login_" + side, o.login.substr(0, 20));
        m.Set("code_vqn_" + side, Vqn(o.client.substr(0, 4)));
    }
    m.SetInt("nosystem", t.off_system ? 1 : 0);
    m.SetInt("id_deal_rd", legs[0]);
    m.SetInt("id_deal_rb", legs[1]);
    // This bit of signs decides which of the two columns gets the spread's price; the other is not
    // set.
    const bool rate = (i.signs & 0x1000) != 0;
    m.SetDecimal(rate ? "rate_price" : "swap_price", PriceOf(i, t.price));
    m.SetInt("duration", 0);
    m.SetInt("sess_id", i.sess_id);
}

}  // namespace exchsim
