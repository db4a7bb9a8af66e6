/*
 * Turns order transactions into orders on the trading floor and cancels them again. AddOrder and
 * AddMultiLegOrder read their different field layouts into one Request, and Place checks it step
 * by step, the first failure giving the reply, before the floor is asked to enter anything.
 * DelOrder cancels one order by its id, while DelUserOrders filters the resting ones. A successful
 * reply carries one integer: the new order's id, what Cancel returned, or the number of orders
 * picked.
 */
#include "model/order_desk.h"

#include <vector>

#include "market/values.h"
#include "model/rule_desk.h"

namespace exchsim {

namespace {

Market MarketOf(const TxCall& c) {
    // Any session kind other than options counts as futures here.
    return c.row->session == TxSession::kOptions ? Market::kOptions : Market::kFutures;
}

bool OneOf(int64_t v, std::initializer_list<int64_t> allowed) {
    for (const int64_t a : allowed)
        if (v == a) return true;
    return false;
}

}  // namespace

TxResult OrderDesk::AddOrder(const TxCall& c) {
    const TxFields& f = c.fields;
    Request q;
    q.market = MarketOf(c);
    const bool opt = q.market == Market::kOptions;
    q.firm = f.Text(1);
    q.code = f.Text(3);
    q.client = f.Text(4);
    q.type = f.Int(5);
    q.dir = f.Int(6);
    q.amount = f.Int(7);
    q.price = f.Text(8);
    q.comment = f.Text(9);
    q.second_code = f.Text(10);
    // Options carry one field more, the limit check in 13, which moves the expiry from 13 to 14
    // and the client-limit flag from 15 to 16.
    q.expiry = f.Text(opt ? 14 : 13);
    const int64_t skip = f.Int(opt ? 16 : 15);
    if (opt && !OneOf(f.Int(13), {0, 1})) return Bad("the limit check is not 0 or 1");
    if (!OneOf(skip, {0, 1})) return Bad("the client-limit flag is not 0 or 1");
    // Futures orders are held to the price limits in every case, option orders only when the
    // sender asks for it.
    q.check_limits = !opt || f.Int(13) == 1;
    q.skip_client_limit = skip == 1;
    return Place(c, q);
}

TxResult OrderDesk::AddMultiLegOrder(const TxCall& c) {
    const TxFields& f = c.fields;
    Request q;
    q.multileg = true;
    q.firm = f.Text(1);
    // A multi-leg order names its instrument by number, not by code as AddOrder does.
    q.isin_id = static_cast<int32_t>(f.Int(3));
    q.client = f.Text(4);
    q.type = f.Int(5);
    q.dir = f.Int(6);
    q.amount = f.Int(7);
    q.price = f.Text(8);
    q.second_price = f.Text(9);
    q.comment = f.Text(10);
    q.second_code = f.Text(12);
    q.expiry = f.Text(15);
    q.second_type = f.Int(16);
    if (!OneOf(f.Int(17), {0, 1})) return Bad("the client-limit flag is not 0 or 1");
    q.skip_client_limit = f.Int(17) == 1;
    return Place(c, q);
}

// Returns the reply code of the first prohibition row that matches the order, or 0. A row that
// names only the firm covers all its clients, and an empty asset or an isin_id of "0" leaves that
// condition open.
int32_t OrderDesk::Prohibited(const Request& q, const InstrumentInfo& i, std::string* why) const {
    const bool opt = q.market == Market::kOptions;
    const int64_t group = opt ? kOptionsGroup : kFuturesGroup;
    // Rows are matched by future, so an option order is looked up by the future it belongs to.
    const std::string future = std::to_string(opt ? i.fut_isin_id : i.isin_id);
    const TableView v = m_ctx.ref.View(kFutInfo, "prohibition");
    for (const zvexch::ReplRow* row : v.Rows()) {
        const std::string client = v.Text(*row, "client_code"), asset = v.Text(*row, "code_vcb"),
                          isin = v.Text(*row, "isin_id");
        // Only the two low bits of the type count and must be exactly 2: a type of 6 matches, a
        // type of 3 does not.
        if ((v.Int(*row, "type") & 3) != 2 || (v.Int(*row, "group_mask") & group) != group ||
            (client != q.firm && client != q.firm + q.client) ||
            (!asset.empty() && asset != i.code_vcb) || (isin != "0" && isin != future))
            continue;
        // Two questions pick one of four codes. For client "005" and a row limited to one asset,
        // own and every are both false and the answer is 25; for "000" and a row without asset or
        // contract it is 16.
        const bool own = q.client == "000", every = asset.empty() && isin == "0";
        *why = "prohibition " + std::to_string(v.Int(*row, "prohib_id")) + " forbids orders of " +
               client;
        return own ? (every ? code::kOwnAccountAll : code::kOwnAccountContract)
                   : (every ? code::kClientsAll : code::kClientsContract);
    }
    return 0;
}

// Needs the order's instrument, price and ticks already filled in by Place. Both ends of a limit
// range are allowed prices.
int32_t OrderDesk::OutsideLimits(const Request& q, const InstrumentInfo& i, const FloorOrder& o,
                                 std::string* why) const {
    if (!q.check_limits) return 0;
    if (!q.multileg) {
        if (!i.limited ||
            (dec::Cmp(o.price, i.limit_down) >= 0 && dec::Cmp(o.price, i.limit_up) <= 0))
            return 0;
        *why = "the price lies outside " + dec::Text(i.limit_down) + " .. " + dec::Text(i.limit_up);
        return code::kPriceLimit;
    }
    // A multi-leg order's price is its first leg's; the second leg trades
    // at that price plus the spread.
    const FloorInstrument* spread = m_floor.Listing().Find(o.isin_id);
    for (int k = 0; k < 2 && spread; ++k) {
        const FloorInstrument* leg =
            m_floor.Listing().Find(k == 0 ? spread->leg_first : spread->leg_second);
        // With a first price of 1000 ticks and a spread of 25, the first leg is tested at 1000 and
        // the second at 1025. A leg that is not limited is passed over.
        const int64_t ticks = k == 0 ? o.first : o.first + o.ticks;
        if (leg == nullptr || !leg->limited || (ticks >= leg->limit_down && ticks <= leg->limit_up))
            continue;
        *why = std::string(k == 0 ? "the price" : "the price plus the spread") + " lies outside " +
               dec::Text(PriceOf(*leg, leg->limit_down)) + " .. " +
               dec::Text(PriceOf(*leg, leg->limit_up));
        return code::kPriceLimit;
    }
    return 0;
}

// The common path of both kinds of new order. The order of the checks decides which code a request
// with several faults gets.
TxResult OrderDesk::Place(const TxCall& c, const Request& q) {
    std::string why;
    if (const int32_t rc = m_ctx.CheckClient(q.firm, q.client, &why))
        return TxResult::Refused(rc, why);
    InstrumentInfo i;
    // A multi-leg request must name a spread; an ordinary future found by the same number is
    // refused.
    const bool found = q.multileg
                           ? m_ctx.ref.Instrument(Market::kFutures, q.isin_id, &i) && i.spread
                           : m_ctx.ref.Instrument(q.market, q.code, false, &i);
    // Being in the reference tables is not enough: the floor must list the instrument too, since
    // prices are counted in ticks of that listing.
    const FloorInstrument* listed = found ? m_floor.Listing().Find(i.isin_id) : nullptr;
    if (listed == nullptr)
        return Bad("no such instrument of the day: " +
                   (q.multileg ? std::to_string(q.isin_id) : "'" + q.code + "'"));
    // AddOrder never sets second_type, so its default in Request has to be one of 1 to 3 for
    // simple orders to pass.
    if (!OneOf(q.type, {1, 2, 3}) || !OneOf(q.second_type, {1, 2, 3}))
        return Bad("order kind " + std::to_string(q.type));
    if (!OneOf(q.dir, {1, 2})) return Bad("direction " + std::to_string(q.dir));
    if (q.amount <= 0) return Bad("amount " + std::to_string(q.amount));
    FloorOrder o;
    o.isin_id = i.isin_id;
    const char* const step_text = "is no price of the instrument's step ";
    int64_t ticks = 0;
    // With a step of 0.5 a price of 101.5 passes and 101.25 is refused. The price must also be
    // above zero and convert to ticks of the listing.
    if (!dec::Parse(q.price, dec::kPrice, &o.price) || !dec::IsMultiple(o.price, i.min_step) ||
        !dec::HasAtMostDecimals(o.price, i.roundto) || dec::Sign(o.price) <= 0 ||
        !TicksOf(*listed, o.price, &ticks))
        return Bad("the price '" + q.price + "' " + step_text + dec::Text(i.min_step));
    o.second_price = dec::Zero(dec::kPrice);
    // The second price is the spread between the legs, so unlike the first it is not tested for
    // its sign.
    if (q.multileg) {
        // Its book is kept by the spread, in whole steps.
        if (!dec::Parse(q.second_price, dec::kPrice, &o.second_price) ||
            !TicksOf(*listed, o.second_price, &o.ticks))
            return Bad("the second price '" + q.second_price + "' " + step_text +
                       dec::Text(i.min_step));
        // For a multi-leg order `ticks` holds the spread and `first` the first leg's price; for a
        // simple order `ticks` is the price itself.
        o.first = ticks;
    } else {
        o.ticks = ticks;
    }
    if (!PlainText(q.comment) || !PlainText(q.second_code))
        return Bad("a text holds a control character");
    if (!q.expiry.empty()) {
        // Both dates stand at midnight, so an order that expires today is accepted and one from
        // yesterday is not.
        const ZvTIME today = At({c.now.local.year, c.now.local.month, c.now.local.day}, 0, 0);
        if (!ReadDate(q.expiry, &o.date_exp) || ZvTimeCmp(&o.date_exp, &today) < 0)
            return Bad("the expiry date '" + q.expiry + "'");
    }
    // Limits are tested before prohibitions, so an order that breaks both is answered with the
    // price limit code.
    if (const int32_t rc = OutsideLimits(q, i, o, &why)) return TxResult::Refused(rc, why);
    if (const int32_t rc = Prohibited(q, i, &why)) return TxResult::Refused(rc, why);
    o.client = q.firm + q.client;
    if (!q.skip_client_limit) {
        const TableView part = m_ctx.ref.View(kPart, "part");
        const zvexch::ReplRow* row = part.First({{"client_code", o.client}});
        // A client without a part row counts as having nothing free.
        const ZvBCDII free = row ? part.Decimal(*row, "money_free") : dec::Zero(dec::kMoney);
        ZvBCDII need;
        // The deposit of the order's side times the amount: 1500.50 for each of 10 makes 15005,
        // which 15005 free covers and 15000 does not. A product that does not fit the wide type is
        // refused the same way.
        if (!dec::Mul(q.dir == 1 ? i.buy_deposit : i.sell_deposit,
                      dec::FromInt(q.amount, dec::kWide), dec::kWide, &need) ||
            dec::Cmp(free, need) < 0)
            return TxResult::Refused(
                code::kClientLimit,
                o.client + " has " + dec::Text(free) + " free, the order needs " + dec::Text(need));
    }
    // Naming a counterparty makes the order off-system, addressed to that firm's own account
    // "000".
    if (!q.second_code.empty()) {
        // The order's rows hold a VQN code of at most 7 characters.
        const std::string to =
            q.second_code.size() <= 7 ? m_ctx.ref.FirmOfVqn(q.second_code) : std::string();
        // Reached both by an unknown code and by one longer than 7 characters, which is not looked
        // up.
        if (to.empty())
            return TxResult::Refused(code::kBadCounterparty, "no firm '" + q.second_code + "'");
        o.broker_to = to + "000";
        o.broker_to_vqn = q.second_code;
        o.broker_from_vqn = m_ctx.ref.VqnOf(q.firm);
        o.status |= TradingFloor::kOffSystem;
        o.firm = q.firm;
        o.to_firm = to;
    }
    o.market = q.multileg ? Market::kFutures : q.market;
    o.own = true;
    o.multileg = q.multileg;
    o.login = c.login;
    o.comment = q.comment;
    o.side = static_cast<Side>(q.dir);
    // An off-system order waits for its counterpart whatever its kind.
    o.kind =
        (o.status & TradingFloor::kOffSystem) ? OrderKind::kRest : static_cast<OrderKind>(q.type);
    o.amount = static_cast<int32_t>(q.amount);
    o.check_limits = q.check_limits;
    o.sess_id = static_cast<int32_t>(c.fields.Int(2));
    o.rate = (i.signs & 0x1000) != 0;
    if (q.multileg)
        o.status |= TradingFloor::kMultiLeg | (q.second_type == 1 ? TradingFloor::kRepo : 0);
    // The order is moved into the floor, so nothing may read `o` after this. The floor can still
    // refuse it with a code of its own.
    const TradingFloor::Result r = m_floor.Enter(std::move(o), c.now);
    if (r.code != 0) return TxResult::Refused(r.code, r.reason);
    TxResult done;
    done.values.push_back({'i', r.id, {}, {}});
    return done;
}

TxResult OrderDesk::DelOrder(const TxCall& c) {
    const TxFields& f = c.fields;
    const FloorOrder* o = m_floor.Order(f.Int(3));
    // An order that was not entered through Place, or that belongs to the other market, is
    // answered as if it did not exist.
    if (o == nullptr || !o->own || o->market != MarketOf(c))
        return TxResult::Refused(code::kNoOrder, "no active order " + std::to_string(f.Int(3)));
    const std::string& own = m_ctx.options.client_login;
    // The first four characters of an order's client are its firm. A client login must match all
    // seven.
    if (o->client.compare(0, 4, f.Text(1)) != 0 || (!own.empty() && o->client != own))
        return TxResult::Refused(code::kOthersOrder,
                                 "order " + std::to_string(o->id) + " is " + o->client + "'s");
    TxResult done;
    // `o` points at the floor's own record, so it is not read again once Cancel has run.
    done.values.push_back({'i', m_floor.Cancel(o->id, c.now), {}, {}});
    return done;
}

TxResult OrderDesk::DelUserOrders(const TxCall& c) {
    const TxFields& f = c.fields;
    const std::string firm = f.Text(1);
    // Starts as the client login's own client, so leaving field 5 empty does not widen its reach.
    // For other logins an empty client means all clients of the firm.
    std::string why, client = m_ctx.options.client_login;
    if (!f.Text(5).empty()) {
        if (const int32_t rc = m_ctx.CheckClient(firm, f.Text(5), &why))
            return TxResult::Refused(rc, why);
        client = firm + f.Text(5);
    }
    const Market market = MarketOf(c);
    InstrumentInfo i;
    // Without a code `i` stays unfilled, so the filter below must test the text before it compares
    // isin_id.
    if (!f.Text(6).empty() && !m_ctx.ref.Instrument(market, f.Text(6), false, &i))
        return Bad("no such instrument of the day: '" + f.Text(6) + "'");
    if (!OneOf(f.Int(3), {1, 2, 3})) return Bad("direction " + std::to_string(f.Int(3)));
    if (!OneOf(f.Int(4), {0, 1})) return Bad("order kind " + std::to_string(f.Int(4)));
    // Mode 1 picks only orders sent by the same login, 11 those of any login.
    if (!OneOf(f.Int(8), {1, 11})) return Bad("code mode " + std::to_string(f.Int(8)));
    std::vector<int64_t> ids;
    for (const auto& [id, o] : m_floor.Resting()) {
        // Field 4 chooses between off-system orders (1) and all others (0); one request never
        // cancels both.
        const bool off = (o.status & TradingFloor::kOffSystem) != 0;
        if (o.own && o.market == market && o.client.compare(0, 4, firm) == 0 &&
            (f.Int(3) == 3 || f.Int(3) == o.side) && off == (f.Int(4) == 1) &&
            (client.empty() || o.client == client) &&
            (f.Text(6).empty() || o.isin_id == i.isin_id) && (f.Int(8) == 11 || o.login == c.login))
            ids.push_back(id);
    }
    // Cancelled only after the walk, because cancelling inside the loop could change the container
    // being walked.
    for (const int64_t id : ids) m_floor.Cancel(id, c.now);
    TxResult done;
    // Finding no match is a success too, with a count of 0.
    done.values.push_back({'i', static_cast<int64_t>(ids.size()), {}, {}});
    return done;
}

}  // namespace exchsim
