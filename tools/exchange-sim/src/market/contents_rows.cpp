// What each session trades: the instruments of yesterday's and today's
// sessions, the option contracts with their volatilities, and an empty
// traded-contracts row per instrument of today.
#include "market/rows.h"

namespace exchsim {

namespace {

std::string Price(int64_t v) {
    return FormatScaled(v, 5);
}
std::string Money(int64_t v) {
    return FormatScaled(v, 2);
}

// Writes a future's or a spread's row for one session. Apart from `sess` nothing depends on the
// session, so yesterday's row has the same prices, limits and dates as today's. A spread adds two
// more rows, one for each leg.
void FutContents(RowSink& sink, const DayContext& d, int32_t sess, const Instrument& i) {
    const bool spread = i.kind == InstrumentKind::kSpread;
    RowImage& r = sink.Add("VALMO_FUTINFO_REPL", "fut_sess_contents");
    SetInstrumentFields(r, i);
    r.SetInt("sess_id", sess);
    // A spread names its near and far legs in these two columns; a plain future names itself in
    // both.
    r.SetInt("isin_id_rd", spread ? i.leg_near : i.isin_id);
    r.SetInt("isin_id_rb", spread ? i.leg_far : i.isin_id);
    r.SetInt("inst_term", 0);
    // The limits are published as widths around the last settlement price.
    r.Set("limit_up", Price(i.limit_up - i.price));
    // The operands are swapped against the line above so that both widths come out positive: a
    // price of 100 with limits 110 and 95 gives 10 up and 5 down.
    r.Set("limit_down", Price(i.price - i.limit_down));
    r.Set("buy_deposit", Money(i.deposit));
    r.Set("sell_deposit", Money(i.deposit));
    r.SetInt("is_spread", spread ? 1 : 0);
    r.Set("coeff", "1");
    r.SetTime("d_exp", At(i.expiry, 18, 45));
    r.SetInt("is_percent", 0);
    r.Set("percent_rate", "0");
    r.SetInt("is_trade_evening", 1);
    r.SetInt("ticker", 0);
    r.SetInt("state", 1);
    r.SetInt("multileg_type", spread ? 1 : 0);
    r.SetInt("legs_qty", spread ? 2 : 0);
    r.Set("step_price_clr", Price(i.step_price));
    r.Set("step_price_interclr", Price(i.step_price));
    r.Set("step_price_curr", Price(i.step_price));
    r.SetInt("sort_order", i.sort_order);
    r.SetTime("d_start", At(AddMonths(d.today, -3), 10, 0));
    // The fee is kept at 2 decimals and this column is written at 5, hence the factor: 1.50 is
    // 150, becomes 150000 and is written by Price as 1.50 again. The option's row below writes its
    // fee with Money and needs no factor.
    r.Set("exch_pay", Price(i.exch_pay * 1000));
    if (!spread) return;
    // The legs stand on opposite sides, 1 for the near and -1 for the far one. Their rows repeat
    // the session and the spread's own isin_id, which tie them to the contents row above.
    for (const auto& [leg, ratio] : {std::pair{i.leg_near, 1}, std::pair{i.leg_far, -1}}) {
        RowImage& l = sink.Add("VALMO_FUTINFO_REPL", "multileg_dict");
        l.SetInt("sess_id", sess);
        l.SetInt("isin_id", i.isin_id);
        l.SetInt("isin_id_leg", leg);
        l.SetInt("qty_ratio", ratio);
    }
}

// The option counterpart of FutContents: again only sess_id differs between the sessions, and the
// underlying future is named in both fut_isin_id and base_isin_id.
void OptContents(RowSink& sink, const DayContext& d, int32_t sess, const Instrument& o) {
    RowImage& r = sink.Add("VALMO_OPTINFO_REPL", "opt_sess_contents");
    SetInstrumentFields(r, o);
    r.SetInt("sess_id", sess);
    r.SetInt("fut_isin_id", o.fut_isin_id);
    // Widths around the previous day's theoretical price.
    r.Set("limit_up", Price(o.limit_up - o.price));
    r.Set("limit_down", Price(o.price - o.limit_down));
    r.Set("bgo_c", Money(o.deposit));
    r.Set("bgo_nc", Money(o.deposit));
    r.SetInt("europe", 0);
    r.SetInt("put", o.put ? 1 : 0);
    r.Set("strike", Price(o.strike));
    r.SetTime("d_exec_beg", At(d.today, 10, 0));
    r.SetTime("d_exec_end", At(o.expiry, 18, 45));
    // The premium in money: price in steps, times the value of a step at 5 decimals, brought to 2
    // decimals by the 1000. A price of 50 with a step of 10 is 5 steps; at 6.50 a step (650000)
    // that makes 3250000 / 1000 = 3250, or 32.50. The division by min_step comes first and drops
    // any remainder, so the price should be a whole number of steps.
    r.Set("bgo_buy", Money(o.price / o.min_step * o.step_price / 1000));
    r.SetInt("base_isin_id", o.fut_isin_id);
    r.SetInt("sort_order", o.sort_order);
    r.SetTime("d_start", At(AddMonths(d.today, -1), 10, 0));
    r.Set("exch_pay", Money(o.exch_pay));
}

void OptContracts(RowSink& sink, const DayContext& d) {
    for (const AssetConfig& a : d.market.assets) {
        // An asset configured with no strikes gets neither a contract row nor an expiration rule.
        if (a.strikes == 0) continue;
        RowImage& r = sink.Add("VALMO_OPTINFO_REPL", "opt_vcb");
        r.Set("code_vcb", a.code);
        r.Set("name", a.name + " options");
        r.Set("exec_type", "F");
        r.Set("curr", a.curr);
        r.Set("exch_pay", Money(a.exch_pay));
        r.Set("clear_pay", Money(a.clear_pay));
        r.Set("sell_fee", "0.000");
        r.Set("buy_fee", "0.000");
        r.Set("trade_scheme", "G");
        r.Set("coeff_out", "1.000");
        r.SetInt("is_spec", 0);
        r.Set("spec_spread", "0");
        r.SetInt("min_vol", 1);
        // The expiration rule of the user's firm for the contract.
        RowImage& rule = sink.Add("VALMO_OPTINFO_REPL", "opt_exprule");
        // The rule goes to the first configured firm, so the list of firms must not be empty.
        rule.Set("broker_code", d.market.firms.front().code);
        rule.Set("code_vcb", a.code);
        rule.SetInt("fut_isin_id", 0);
        rule.SetInt("X_type", 1);
        rule.Set("X", "0");
        rule.SetInt("is_deny_out_money", 0);
        rule.Set("exp_price", "0");
        rule.SetInt("pr_active", 1);
    }
}

// Serves futures and options alike, since the table has the same name in both streams. Only the
// old price is filled in, from the instrument's last settlement or theoretical price; no trading
// figures are set.
void Traded(RowSink& sink, const char* stream, const DayContext& d, int32_t sess,
            const Instrument& i) {
    RowImage& r = sink.Add(stream, "common");
    r.SetInt("isin_id", i.isin_id);
    r.SetInt("sess_id", sess);
    r.Set("old_kotir", Price(i.price));
    r.SetTime("mod_time", d.now);
}

}  // namespace

void AddContentsRows(RowSink& sink, const DayContext& d) {
    // Yesterday's session is today's number less one and is written first: with session 500 the
    // rows carry 499, then 500. Futures and options count their sessions separately.
    for (const int back : {1, 0}) {
        for (const Instrument& i : d.listed.futures)
            FutContents(sink, d, d.market.fut_sess - back, i);
        for (const Instrument& o : d.listed.options)
            OptContents(sink, d, d.market.opt_sess - back, o);
    }
    OptContracts(sink, d);
    // Volatilities and the traded rows below are made for today's session only.
    for (const Instrument& o : d.listed.options) {
        RowImage& v = sink.Add("VALMO_VOLAT_REPL", "volat");
        v.SetInt("isin_id", o.isin_id);
        v.SetInt("sess_id", d.market.opt_sess);
        v.Set("volat", Price(o.volat));
        v.Set("theor_price", Price(o.price));
        // This is the upper limit as a price, not a width as in opt_sess_contents: with a price of
        // 50 and a limit of 80 it is 80 here and 30 there.
        v.Set("theor_price_limit", Price(o.limit_up));
    }
    for (const Instrument& i : d.listed.futures)
        Traded(sink, "VALMO_FUTCOMMON_REPL", d, d.market.fut_sess, i);
    for (const Instrument& o : d.listed.options)
        Traded(sink, "VALMO_OPTCOMMON_REPL", d, d.market.opt_sess, o);
}

}  // namespace exchsim
