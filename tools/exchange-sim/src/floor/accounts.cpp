/*
 * Turns trades and changes of resting volume into positions, open interest, blocked money and
 * fees, and later into replicated rows. Resting and Trade only update memory: holdings carry
 * running totals, while m_money carries the changes since the last Flush. Trade does not lower
 * resting volumes, so a fill also needs a Resting call with a negative delta. Flush adds the money
 * changes to the clients' part rows, then rewrites the position and margin rows of the holdings in
 * m_dirty, so several trades in one step end in a single write.
 */
#include "floor/accounts.h"

#include <algorithm>
#include <climits>

#include "model/decimal.h"

namespace exchsim {

namespace {

// The factor may be negative: Resting passes a negative delta to release a deposit.
ZvBCDII Wide(const ZvBCDII& v, int64_t times) {
    ZvBCDII out;
    dec::Mul(v, dec::FromInt(times, dec::kWide), dec::kWide, &out);
    return out;
}

ZvBCDII Plus(const ZvBCDII& a, const ZvBCDII& b) {
    ZvBCDII out;
    dec::Add(a, b, dec::kWide, &out);
    return out;
}

ZvBCDII Minus(const ZvBCDII& a, const ZvBCDII& b) {
    ZvBCDII out;
    dec::Sub(a, b, dec::kWide, &out);
    return out;
}

int64_t Clamp32(int64_t v) {
    return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
}

}  // namespace

// Decimals get their wide zero only when the holding is new. Holdings live in std::map nodes, so
// the returned reference survives later insertions.
Accounts::Holding& Accounts::Hold(const std::string& account, int32_t isin_id) {
    auto [it, added] = m_holdings[account].try_emplace(isin_id);
    if (added) it->second.net_volume = it->second.cost = dec::Zero(dec::kWide);
    return it->second;
}

int64_t Accounts::Position(const std::string& account, int32_t isin_id) const {
    const auto a = m_holdings.find(account);
    if (a == m_holdings.end()) return 0;
    const auto h = a->second.find(isin_id);
    return h == a->second.end() ? 0 : h->second.pos;
}

// Takes the worst case for each direction: every resting order on one side fills and none on the
// other. At position 99,999,990 with 5 resting to buy, a buy of 5 reaches exactly 100,000,000 and
// passes, while 6 is refused. An unknown account counts as flat and no holding is created for it.
bool Accounts::WithinLimit(const std::string& account, int32_t isin_id, int8_t side,
                           int64_t amount) const {
    Holding h;
    const auto a = m_holdings.find(account);
    if (a != m_holdings.end()) {
        const auto it = a->second.find(isin_id);
        if (it != a->second.end()) h = it->second;
    }
    const int64_t longest = h.pos + h.resting_buy + (side == 1 ? amount : 0);
    const int64_t shortest = h.pos - h.resting_sell - (side == 2 ? amount : 0);
    return longest <= kMaxPosition && shortest >= -kMaxPosition;
}

// Rounding is done per contract, before multiplying by the amount: 3 ticks at a step price of
// 1.234 give 3.702, rounded to 3.70, so 10 contracts cost 37.00 and not 37.02.
ZvBCDII Accounts::ContractMoney(const FloorInstrument& i, int64_t ticks) {
    ZvBCDII out;
    dec::Round(MoneyOf(i, ticks), 2, dec::kWide, &out);
    return out;
}

// A long position is charged the buy deposit and a short one the sell deposit; negating pos keeps
// the result a positive multiple.
ZvBCDII Accounts::Margin(const FloorInstrument& i, int64_t pos) {
    return pos >= 0 ? Wide(i.buy_deposit, pos) : Wide(i.sell_deposit, -pos);
}

// The amount is a change, and a negative one releases money.
void Accounts::Block(const std::string& client, const ZvBCDII& amount) {
    auto [it, added] = m_money.try_emplace(client);
    if (added) it->second.blocked = it->second.fee = dec::Zero(dec::kWide);
    it->second.blocked = Plus(it->second.blocked, amount);
    it->second.dirty = true;
}

void Accounts::Resting(const std::string& account, bool own, const FloorInstrument& i, int8_t side,
                       int64_t delta) {
    Holding& h = Hold(account, i.isin_id);
    (side == 1 ? h.resting_buy : h.resting_sell) += delta;
    if (own) Block(account, Wide(side == 1 ? i.buy_deposit : i.sell_deposit, delta));
}

int64_t Accounts::Trade(const FloorInstrument& i, const std::string& buyer, bool buyer_own,
                        const std::string& seller, bool seller_own, int64_t ticks, int32_t amount,
                        int64_t last_ticks) {
    const ZvBCDII money = Wide(ContractMoney(i, ticks), amount);
    ZvBCDII fee;
    dec::Round(Wide(i.exch_pay, amount), 2, dec::kWide, &fee);
    int64_t& oi = m_open_interest[i.isin_id];
    // Buyer first, then seller. If one account is on both sides, its position goes up and comes
    // back, and it pays the fee twice.
    for (const bool buy : {true, false}) {
        const std::string& account = buy ? buyer : seller;
        const bool own = buy ? buyer_own : seller_own;
        Holding& h = Hold(account, i.isin_id);
        const int64_t before = h.pos;
        h.pos += buy ? amount : -amount;
        (buy ? h.buys : h.sells) += amount;
        // Open interest is the sum of the long positions. If a trade of 5 takes the buyer from -2
        // to 3 and the seller from 4 to -1, it changes by +3 and -4, so by -1.
        oi += std::max<int64_t>(h.pos, 0) - std::max<int64_t>(before, 0);
        h.last = last_ticks;
        // Accounts that are not own stop here: they count for positions and open interest but have
        // no money or rows.
        if (!own) continue;
        h.net_volume = buy ? Plus(h.net_volume, money) : Minus(h.net_volume, money);
        h.cost = buy ? Plus(h.cost, money) : Minus(h.cost, money);
        // Only the difference in margin is blocked. Going from 2 long to 1 short releases two buy
        // deposits and blocks one sell deposit.
        Block(account, Minus(Margin(i, h.pos), Margin(i, before)));
        // Block has just created this entry with wide zeros if it was missing, so it must run
        // before the fee is added.
        Money& m = m_money[account];
        m.fee = Plus(m.fee, fee);
        m_dirty.insert({account, i.isin_id});
    }
    return oi;
}

int64_t Accounts::OpenInterest(int32_t isin_id) const {
    const auto it = m_open_interest.find(isin_id);
    return it == m_open_interest.end() ? 0 : it->second;
}

void Accounts::WritePart(const std::string& client, const Money& m) {
    auto row = m_part_rows.find(client);
    if (row == m_part_rows.end()) {
        const zvexch::ReplRow* r = m_ctx.ref.View(kPart, "part").First({{"client_code", client}});
        // A client with no part row is remembered as 0, which also saves repeating the search.
        row = m_part_rows.emplace(client, r ? r->id : 0).first;
    }
    const zvexch::ReplTable* t = m_ctx.server.Table(kPart, "part");
    // The row is read afresh by id because m holds changes, to be added to whatever the row
    // contains now.
    const zvexch::ReplRow* live = t && row->second ? t->Find(row->second) : nullptr;
    if (live == nullptr || live->deleted) return;  // a client without a money row
    const TableView v = m_ctx.ref.View(kPart, "part");
    ZvBCDII blocked, free, fee;
    // All three sums are worked out before the row is opened for editing, so it is never half
    // updated. What is added to blocked is taken from free; the fee goes to its own column only.
    if (!dec::Add(v.Decimal(*live, "money_blocked"), m.blocked, dec::kMoney, &blocked) ||
        !dec::Sub(v.Decimal(*live, "money_free"), m.blocked, dec::kMoney, &free) ||
        !dec::Add(v.Decimal(*live, "fee"), m.fee, dec::kMoney, &fee))
        return;  // past what the row holds: it stays as it was
    RowImage& r = m_ctx.sink.Edit(kPart, "part", row->second);
    r.SetDecimal("money_blocked", blocked);
    r.SetDecimal("money_free", free);
    r.SetDecimal("fee", fee);
}

void Accounts::Flush(const FloorListing& listing, const TxClock&) {
    for (auto& [client, m] : m_money) {
        if (!m.dirty) continue;
        if (dec::Sign(m.blocked) != 0 || dec::Sign(m.fee) != 0) WritePart(client, m);
        // These are changes already dealt with; left in place, they would be counted again at the
        // next Flush.
        m.blocked = m.fee = dec::Zero(dec::kWide);
        m.dirty = false;
    }
    for (const auto& [client, isin_id] : m_dirty) {
        const FloorInstrument* i = listing.Find(isin_id);
        if (i == nullptr) continue;
        Holding& h = Hold(client, isin_id);
        const bool options = i->market == Market::kOptions;
        // A row id of 0 means no row yet. Add is given the address of the field for the new id,
        // which stays valid because the holding does not move within its map.
        RowImage& p = h.position_row
                          ? m_ctx.sink.Update("VALMO_POS_REPL", "position", h.position_row)
                          : m_ctx.sink.Add("VALMO_POS_REPL", "position", &h.position_row);
        p.SetInt("isin_id", isin_id);
        p.SetInt("opt_type", options ? 1 : 0);
        p.Set("client_code", client);
        p.SetInt("open_qty", 0);
        p.SetInt("buys_qty", Clamp32(h.buys));
        p.SetInt("sells_qty", Clamp32(h.sells));
        p.SetInt("pos", h.pos);
        ZvBCDII volume = dec::Zero(dec::kMoney);
        // Adding zero converts the wide total to the row's money format.
        dec::Add(h.net_volume, dec::Zero(dec::kMoney), dec::kMoney, &volume);
        p.SetDecimal("net_volume_rur", volume);
        // The margin of the position at the last deal's price; a margin
        // past what the row's field holds is not written.
        ZvBCDII vm;
        // Value at the last price minus net cost, so closed and open results are both included.
        // Buy 2 at 100.00, then sell 1 at 103.00: the cost is 97.00, the remaining contract is
        // worth 103.00, and the margin is 6.00.
        if (!dec::Sub(Wide(ContractMoney(*i, h.last), h.pos), h.cost, dec::kPrice, &vm)) continue;
        const char* table = options ? "opt_vm" : "fut_vm";
        RowImage& m = h.vm_row ? m_ctx.sink.Update("VALMO_VM_REPL", table, h.vm_row)
                               : m_ctx.sink.Add("VALMO_VM_REPL", table, &h.vm_row);
        m.SetInt("isin_id", isin_id);
        m.SetInt("sess_id", i->sess_id);
        m.Set("client_code", client);
        m.SetDecimal("vm", vm);
        m.SetDecimal("vm_real", vm);
    }
    m_dirty.clear();
}

}  // namespace exchsim
