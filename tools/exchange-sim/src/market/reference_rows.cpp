// VALMO_FUTINFO_REPL's reference tables and messages.
#include "market/rows.h"

namespace exchsim {

namespace {

constexpr const char* kStream = "VALMO_FUTINFO_REPL";

std::string Price(int64_t v) {
    return FormatScaled(v, 5);
}

// `back` counts days before today and is taken off the date and both session numbers alike: with
// fut_sess 5000, back 1 writes session 4999 with yesterday's times.
void Session(RowSink& sink, const DayContext& d, int back, int32_t state) {
    const Day day = AddDays(d.today, -back);
    // The row is filled through the reference Add returns. The functions here finish one row
    // before adding the next, so no reference has to outlive the following Add.
    RowImage& r = sink.Add(kStream, "session");
    r.SetInt("sess_id", d.market.fut_sess - back);
    r.SetInt("opt_sess_id", d.market.opt_sess - back);
    r.SetInt("state", state);
    r.SetTime("begin", At(day, 10, 0));
    r.SetTime("end", At(day, 23, 50));
    r.SetTime("inter_cl_begin", At(day, 14, 0));
    r.SetTime("inter_cl_end", At(day, 14, 5));
    r.SetInt("inter_cl_state", 0);
    r.SetInt("eve_on", 1);
    r.SetTime("eve_begin", At(day, 19, 0));
    r.SetTime("eve_end", At(day, 23, 50));
    // The flag is 0, yet the morning times below are still filled in.
    r.SetInt("mon_on", 0);
    r.SetTime("mon_begin", At(day, 7, 0));
    r.SetTime("mon_end", At(day, 10, 0));
    r.SetTime("pos_transfer_begin", At(day, 18, 45));
    r.SetTime("pos_transfer_end", At(day, 19, 0));
}

// One row per asset. Its code_vcb is the key by which the instruments of that asset refer to it.
void Contract(RowSink& sink, const AssetConfig& a) {
    RowImage& r = sink.Add(kStream, "fut_vcb");
    r.Set("code_vcb", a.code);
    r.Set("name", a.name);
    r.Set("exec_type", "C");
    r.Set("curr", a.curr);
    r.Set("exch_pay", FormatScaled(a.exch_pay, 2));
    r.Set("clear_pay", FormatScaled(a.clear_pay, 2));
    r.Set("sell_fee", "0.000");
    r.Set("buy_fee", "0.000");
    r.Set("trade_scheme", "G");
    r.Set("section", a.section);
    r.Set("exch_pay_spot", "0");
    r.Set("exch_pay_spot_repo", "0");
    r.SetInt("rate_id", 1);
}

// Receives the futures list, which also holds the spread and the spot contract; options do not
// pass through here. The shared columns come from SetInstrumentFields, the rest are added below.
void Listing(RowSink& sink, const Instrument& i) {
    RowImage& r = sink.Add(kStream, "fut_instruments");
    SetInstrumentFields(r, i);
    r.SetInt("inst_term", 0);
    // This flag, multileg_type and legs_qty are derived from the same kind and must agree: 1, 1
    // and 2 for a spread, 0 for the others.
    r.SetInt("is_spread", i.kind == InstrumentKind::kSpread ? 1 : 0);
    r.Set("coeff", "1");
    r.SetTime("d_exp", At(i.expiry, 18, 45));
    r.Set("volat_min", "0");
    r.Set("volat_max", "0");
    r.SetInt("multileg_type", i.kind == InstrumentKind::kSpread ? 1 : 0);
    r.SetInt("legs_qty", i.kind == InstrumentKind::kSpread ? 2 : 0);
    // The configuration has a single step price, so the three clearing variants repeat it.
    r.Set("step_price_clr", Price(i.step_price));
    r.Set("step_price_interclr", Price(i.step_price));
    r.Set("step_price_curr", Price(i.step_price));
}

// Works on a copy of the firm list so that the bots' firm can be appended without changing the
// configuration.
void Firms(RowSink& sink, const MarketConfig& m) {
    std::vector<FirmConfig> firms = m.firms;
    if (!m.bots.code.empty()) firms.push_back(m.bots);
    for (const FirmConfig& f : firms) {
        RowImage& r = sink.Add(kStream, "diler");
        // A firm's 4 characters plus "000" make a 7-character code like a client's: AB01 becomes
        // AB01000.
        r.Set("client_code", f.code + "000");
        r.Set("name", f.name);
        r.Set("vqn_code", f.code);
        r.SetInt("status", 0);
        r.Set("transfer_code", f.code + "000");
        r.SetInt("signs", 0);
    }
    for (const FirmConfig& c : m.clients) {
        RowImage& r = sink.Add(kStream, "investr");
        r.Set("client_code", c.code);
        r.Set("name", c.name);
        r.SetInt("status", 0);
    }
}

// A settlement account of the demo bank.
void TransferAccount(RowSink& sink, const std::string& code, const std::string& name,
                     const std::string& tn_account, const std::string& vatin) {
    RowImage& a = sink.Add(kStream, "trf_accounts");
    a.Set("client_code", code);
    a.Set("name", name);
    a.Set("tn_account", tn_account);
    a.Set("bank", "Demo Settlement Bank");
    a.Set("corr_account", "30101810400000000225");
    a.Set("bic", "044525225");
    a.Set("vatin", vatin);
    a.SetInt("is_multicode", 0);
}

// The transfer accounts, which the terminals only list.
void Accounts(RowSink& sink, const DayContext& d) {
    // back() and front() below need non-empty lists, which LoadMarket ensures by refusing a file
    // without a firm or a client.
    const std::string client = d.market.clients.back().code;
    TransferAccount(sink, client, d.market.clients.back().name, "40702810900000000001",
                    "7700000001");
    RowImage& m = sink.Add(kStream, "trf_accounts_map");
    m.Set("client_code", client);
    // Must equal the account number passed above, since it ties the client to that row. The firm's
    // account below gets no map row.
    m.Set("tn_account", "40702810900000000001");
    // The first firm's own settlement account: a firm-level account (its
    // code followed by "000"), which the withdrawal orders of any client the
    // account's code pattern admits may use.
    const FirmConfig& firm = d.market.firms.front();
    TransferAccount(sink, firm.code + "000", firm.name, "40702810900000000002", "7700000002");
}

// The bonds of bond futures, as the market file gives them.
void Bonds(RowSink& sink, const DayContext& d) {
    for (const BondConfig& bond : d.market.bonds) {
        RowImage& b = sink.Add(kStream, "fut_bond_registry");
        b.SetInt("bond_id", bond.id);
        b.Set("small_name", bond.small_name);
        b.Set("short_isin", bond.short_isin);
        b.Set("name", bond.name);
        // Counted from today at midnight, so a bond due in 0 months is redeemed today and the
        // dates move along with the exchange's day.
        b.SetTime("date_redempt", At(AddMonths(d.today, bond.redempt_months), 0, 0));
        b.Set("nominal", FormatScaled(bond.nominal, 5));
        b.SetInt("bond_type", bond.bond_type);
        b.SetInt("year_base", bond.year_base);
        for (const BondFutureConfig& f : bond.futures) {
            // The asset's futures come near first, then far.
            int seen = 0;
            // `seen` counts the asset's futures passed so far. For far, the first match has seen 0
            // and is skipped, the second has 1 and gets the row; for near, the first match is
            // taken. The kind test matters because the spread and the spot share the asset's code
            // and would upset the count.
            for (const Instrument& i : d.listed.futures) {
                if (i.kind != InstrumentKind::kFuture || i.code_vcb != f.asset) continue;
                if (seen++ != (f.far ? 1 : 0)) continue;
                RowImage& r = sink.Add(kStream, "fut_bond_isin");
                r.SetInt("isin_id", i.isin_id);
                r.SetInt("bond_id", bond.id);
                r.Set("coeff_conversion", FormatScaled(f.coeff, 4));
                break;
            }
        }
        for (const BondRowConfig& row : bond.nkd) {
            RowImage& n = sink.Add(kStream, "fut_bond_nkd");
            n.SetInt("bond_id", bond.id);
            // row.months may be negative, which dates the row before today.
            n.SetTime("date", At(AddMonths(d.today, row.months), 0, 0));
            n.Set("nkd", FormatScaled(row.value, 7));
            n.SetInt("is_cupon", row.is_cupon);
        }
        for (const BondRowConfig& row : bond.nominals) {
            RowImage& v = sink.Add(kStream, "fut_bond_nominal");
            v.SetInt("bond_id", bond.id);
            v.SetTime("date", At(AddMonths(d.today, row.months), 0, 0));
            v.Set("nominal", FormatScaled(row.value, 5));
        }
    }
}

// The prohibition row is written unconditionally, as the market file must give one. It carries the
// asset's code_vcb with isin_id 0.
void Rules(RowSink& sink, const MarketConfig& m) {
    RowImage& rf = sink.Add(kStream, "RF");
    rf.Set("code", m.rf);
    rf.SetInt("op_input", 0);
    rf.SetInt("rf_input", 0);
    const ProhibitionConfig& p = m.prohibition;
    RowImage& r = sink.Add(kStream, "prohibition");
    r.SetInt("prohib_id", 1);
    r.Set("client_code", p.client);
    r.SetInt("initiator", 1);
    r.Set("code_vcb", p.code_vcb);
    r.SetInt("isin_id", 0);
    r.SetInt("group_mask", p.group_mask);
    r.SetInt("priority", 1);
    r.SetInt("type", p.type);
    r.SetInt("is_legacy", 1);
    for (const TradeModeConfig& t : m.trade_modes) {
        RowImage& mode = sink.Add(kStream, "trade_modes");
        mode.SetInt("trade_mode_id", t.id);
        mode.SetInt("status", t.status);
    }
}

}  // namespace

// Outside the unnamed namespace, so rows of other tables can be given the same columns. It fills
// only these: limits and deposit are not among them, and a caller adds whatever else its table
// has.
void SetInstrumentFields(RowImage& r, const Instrument& i) {
    r.SetInt("isin_id", i.isin_id);
    r.Set("short_isin", i.short_isin);
    r.Set("isin", i.isin);
    r.Set("name", i.name);
    r.Set("code_vcb", i.code_vcb);
    r.SetInt("is_limited", 1);
    // The last settlement price serves both columns, so old_kotir and last_cl_quote are equal at
    // the start of the day.
    r.Set("old_kotir", Price(i.price));
    r.Set("last_cl_quote", Price(i.price));
    r.SetInt("roundto", i.roundto);
    r.Set("min_step", Price(i.min_step));
    r.SetInt("lot_volume", i.lot_volume);
    r.Set("step_price", Price(i.step_price));
    r.SetTime("d_pg", At(i.expiry, 18, 45));
    r.SetInt("signs", i.signs);
}

// Contracts are added before the instruments that name their code_vcb, and instruments before the
// bond rows that refer to their isin_id. The listing in `d` must already be built, as nothing here
// creates instruments.
void AddReferenceRows(RowSink& sink, const DayContext& d) {
    Session(sink, d, 1, 3);  // yesterday's, finished
    Session(sink, d, 0, 1);  // today's, trading
    for (const AssetConfig& a : d.market.assets) Contract(sink, a);
    for (const Instrument& i : d.listed.futures) Listing(sink, i);
    Firms(sink, d.market);
    RowImage& usd = sink.Add(kStream, "usd_online");
    usd.SetInt("id", 1);
    usd.Set("rate", FormatScaled(d.market.usd_rate, 4));
    usd.SetTime("moment", d.now);
    Accounts(sink, d);
    Bonds(sink, d);
    Rules(sink, d.market);
    for (const MessageConfig& m : d.market.messages) {
        RowImage& r = sink.Add(kStream, "sys_messages");
        r.SetInt("msg_id", m.id);
        // Spreads the messages over 9:30 to 9:59, ahead of the 10:00 session start: id 7 gets 9:37
        // and id 59 gets 9:59. Ids 30 apart share a minute. The reader admits ids from 1 up, so
        // the remainder is not negative.
        r.SetTime("moment", At(d.today, 9, 30 + m.id % 30));
        r.Set("lang_code", "en");
        r.SetInt("urgency", m.urgency);
        r.SetInt("status", 0);
        r.Set("text", m.text);
        r.Set("message_body", m.body);
    }
}

}  // namespace exchsim
