// Money, limits, market-maker obligations, indices, the order books'
// revision rows and the heartbeat.
#include "market/rows.h"

namespace exchsim {

namespace {

constexpr int64_t kClientMoney = 100000000;  // 1,000,000.00
constexpr int64_t kOwnMoney = 500000000;     // 5,000,000.00

std::string Money(int64_t v) {
    return FormatScaled(v, 2);
}

// Writes one money row with nothing blocked or pledged, which is why the old, current and free
// amounts are all the same. The spot buying limit is a tenth of the money: 1,000,000.00 gives
// 100,000.00.
void Part(RowSink& sink, const std::string& code, int64_t money) {
    RowImage& r = sink.Add("VALMO_PART_REPL", "part");
    r.Set("client_code", code);
    r.Set("coeff_go", "1");
    r.Set("coeff_liquidity", "1");
    r.Set("money_old", Money(money));
    r.Set("money_amount", Money(money));
    r.Set("money_free", Money(money));
    r.Set("money_blocked", "0");
    r.Set("pledge_old", "0");
    r.Set("pledge_amount", "0");
    r.Set("pledge_free", "0");
    r.Set("pledge_blocked", "0");
    r.Set("limit_spot_buy", Money(money / 10));
    r.Set("limit_spot_buy_used", "0");
    r.SetInt("is_auto_update_limit", 0);
    r.SetInt("is_auto_update_spot_limit", 0);
    r.SetInt("limits_set", 1);
    r.Set("balance_money", Money(money));
    r.Set("money_pledge_amount", Money(money));
    r.SetInt("num_clr_2delivery", 0);
}

// The first four characters of a client code are the firm's code and the next three the client
// within it, "000" being the firm's own account. A firm's row carries the sum over its accounts:
// its own and two clients make 5,000,000.00 + 2 * 1,000,000.00 = 7,000,000.00. Client codes need
// at least four characters, because compare throws when its start lies past the end.
void Parts(RowSink& sink, const MarketConfig& m) {
    for (const FirmConfig& f : m.firms) {
        int64_t total = 0;
        for (const FirmConfig& c : m.clients)
            if (c.code.compare(0, 4, f.code) == 0)
                total += c.code.compare(4, 3, "000") == 0 ? kOwnMoney : kClientMoney;
        Part(sink, f.code, total);
    }
    for (const FirmConfig& c : m.clients)
        Part(sink, c.code, c.code.compare(4, 3, "000") == 0 ? kOwnMoney : kClientMoney);
}

// Gives spot selling limits to the first configured firm and its clients only, so the market must
// have at least one firm.
void SpotLimits(RowSink& sink, const MarketConfig& m) {
    const std::string firm = m.firms.front().code;
    RowImage& b = sink.Add("VALMO_INFO_REPL", "broker_params");
    b.Set("broker_code", firm);
    b.Set("code_vcb", m.spot_asset);
    b.SetInt("limit_spot_sell", 1000);
    b.SetInt("used_limit_spot_sell", 0);
    for (const FirmConfig& c : m.clients) {
        // Other firms' clients are passed over, and so is the firm's own account, which gets no
        // client row.
        if (c.code.compare(0, 4, firm) != 0 || c.code.compare(4, 3, "000") == 0) continue;
        RowImage& r = sink.Add("VALMO_INFO_REPL", "client_params");
        r.Set("client_code", c.code);
        r.Set("code_vcb", m.spot_asset);
        r.Set("coeff_go", "1");
        r.SetInt("limit_spot_sell", 100);
        r.SetInt("used_limit_spot_sell", 0);
    }
}

// The market maker's obligation on one instrument; its period carries the
// market-maker date 1899-12-30 and only the time counts.
void Obligation(RowSink& sink, const char* table, const Instrument& i, int32_t sess,
                const std::string& client) {
    ZvTIME start{}, end{};
    start.year = end.year = 1899;
    start.month = end.month = 12;
    start.day = end.day = 30;
    start.hour = 10;
    end.hour = 18;
    end.minute = 45;
    RowImage& r = sink.Add("VALMO_MM_REPL", table);
    r.SetInt("isin_id", i.isin_id);
    r.SetInt("sess_id", sess);
    // The two price edges lie exactly this spread apart: with a price of 1000 and a step of 1 they
    // are 1003 to sell and 998 to buy, 5 steps between them. mm_spread is twice as wide, 10 steps.
    r.Set("spread", FormatScaled(i.min_step * 5, 5));
    r.Set("price_edge_sell", FormatScaled(i.price + i.min_step * 3, 5));
    r.SetInt("amount_sells", 10);
    r.Set("price_edge_buy", FormatScaled(i.price - i.min_step * 2, 5));
    r.SetInt("amount_buys", 10);
    r.Set("mm_spread", FormatScaled(i.min_step * 10, 5));
    r.SetInt("mm_amount", 10);
    r.SetInt("spread_sign", 1);
    r.SetInt("amount_sign", 1);
    r.Set("percent_time", "0");
    r.SetTime("period_start", start);
    r.SetTime("period_end", end);
    r.Set("client_code", client);
    r.SetInt("active_sign", 1);
    r.SetInt("agmt_id", 1);
    // Both obligation tables are filled by this function, but this column is set only in an
    // option's row.
    if (i.kind == InstrumentKind::kOption) r.Set("cstrike_offset", "0");
}

// Adds up to three rows: an obligation on the first future, one on an option, and the rule that
// goes with the option. Without a suitable client or a future there are none; without a call the
// future's row stands alone.
void MarketMaker(RowSink& sink, const DayContext& d) {
    // The user's firm's first client keeps the obligations.
    std::string client;
    // The test for an empty `client` keeps the first match, in the order of the configuration; own
    // accounts ("000") don't qualify.
    for (const FirmConfig& c : d.market.clients)
        if (client.empty() && c.code.compare(4, 3, "000") != 0) client = c.code;
    if (client.empty() || d.listed.futures.empty()) return;
    Obligation(sink, "fut_MM_info", d.listed.futures.front(), d.market.fut_sess, client);
    // ... and on the middle call of the first option series.
    std::vector<const Instrument*> calls;
    // A series is known here by its underlying future. front() is evaluated only inside the loop,
    // so an empty option list does no harm. The pointers refer to the day's own list, which
    // doesn't change meanwhile.
    for (const Instrument& o : d.listed.options)
        if (!o.put && o.fut_isin_id == d.listed.options.front().fut_isin_id) calls.push_back(&o);
    if (calls.empty()) return;
    // The middle is by position in the list: index 3 of 7 calls, and also index 3 of 6.
    const Instrument& option = *calls[calls.size() / 2];
    Obligation(sink, "opt_MM_info", option, d.market.opt_sess, client);
    RowImage& rule = sink.Add("VALMO_MM_REPL", "cs_mm_rule");
    rule.SetInt("sess_id", d.market.opt_sess);
    // The rule is entered under the firm, the first four characters of the client's code, whereas
    // the obligation names the full client code.
    rule.Set("client_code", client.substr(0, 4));
    rule.SetInt("isin_id", option.isin_id);
}

}  // namespace

// Fills the sink only; DataGen::Seed applies the rows later together with the rest of the day's.
void AddAccountRows(RowSink& sink, const DayContext& d) {
    Parts(sink, d.market);
    SpotLimits(sink, d.market);
    MarketMaker(sink, d);
    for (const IndexConfig& x : d.market.indices) {
        RowImage& r = sink.Add("VQN_INDEX_REPL", "vqn_index");
        // The day opens flat: current, previous close, open, highest and lowest all start from
        // this one configured value, so a change to it moves them together.
        const std::string value = FormatScaled(x.value, 4);
        r.Set("name", x.name);
        r.SetTime("moment", d.now);
        for (const char* f : {"value", "prev_close_value", "open_value", "max_value", "min_value"})
            r.Set(f, value);
        r.Set("usd_rate", FormatScaled(d.market.usd_rate, 4));
    }
    // Both order books start with a single row at revision 0, stamped with the seeding time.
    for (const char* stream : {"VALMO_FUTORDERBOOK_REPL", "VALMO_OPTORDERBOOK_REPL"}) {
        RowImage& r = sink.Add(stream, "info");
        r.SetInt("infoID", 1);
        r.SetInt("logRev", 0);
        r.SetTime("moment", d.now);
    }
    // DataGen::Beat later updates row 1 of this table, so this one row has to be there before the
    // first beat.
    sink.Add("VALMO_DEALS_REPL", "heartbeat").SetTime("server_time", d.now);
}

}  // namespace exchsim
