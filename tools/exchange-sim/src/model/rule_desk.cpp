/*
 * Carries out the transactions that set prohibitions, firm signs, exercise rules, exercise orders
 * and strike offsets. Each handler checks the request's fields, finds the row concerned through
 * m_ctx.ref, and then adds, edits or removes it through m_ctx.sink, so a refused request leaves no
 * row changed. The two transactions that switch a firm's signs share FirmSign. The state kept here
 * between calls is the exercise order counter, m_next_exp_order; the rest is read from the tables
 * each time.
 */
#include "model/rule_desk.h"

#include <algorithm>

namespace exchsim {

namespace {

// 0x1B is 1 + 2 + 8 + 16, so bit 2 (value 4) is outside the mask and a request with it is refused.
constexpr int64_t kProhibitionFlags = 0x1B;  // the order bits 0-1 and the expiration bits 3-4
// Bits of the signs column in diler. FirmSign switches one at a time and keeps the others.
constexpr int64_t kFirmProhibitsModes = 0x1, kChiefProhibitsModes = 0x2, kOperatorSign = 0x8;

// True for an empty text or one made of '%' alone, such as "%%%"; "%A1" is taken as a real code.
bool All(const std::string& text) {
    return text.empty() || text.find_first_not_of('%') == std::string::npos;
}

}  // namespace

// A prohibition is identified by client, contract, instrument and market group together. Action 12
// sets it and action 11 deletes it. With a wildcard client the row carries the four-character firm
// code alone; otherwise firm "AB12" and client "001" make "AB12001".
TxResult RuleDesk::ClientProhibit(const TxCall& c) {
    const TxFields& f = c.fields;
    const std::string firm = f.Text(1);
    std::string client = firm, why;
    if (!All(f.Text(4))) {
        if (const int32_t rc = m_ctx.CheckClient(firm, f.Text(4), &why))
            return TxResult::Refused(rc, why);
        client += f.Text(4);
    }
    const int64_t action = f.Int(3);
    if (action != 12 && action != 11) return Bad("action " + std::to_string(action));
    const std::string asset = All(f.Text(5)) ? std::string() : f.Text(5);
    if (!asset.empty() && !m_ctx.ref.IsAsset(asset)) return Bad("'" + asset + "' is no contract");
    InstrumentInfo instrument;
    if (!All(f.Text(6)) && !m_ctx.ref.Instrument(Market::kFutures, f.Text(6), true, &instrument))
        return Bad("'" + f.Text(6) + "' is no futures contract of the day");
    // 0 stands for all instruments, and an empty contract code likewise for all contracts. The id
    // is text here because the search below compares by text.
    const std::string isin_id = std::to_string(All(f.Text(6)) ? 0 : instrument.isin_id);
    const int64_t group = c.row->type == 1015 ? kFuturesGroup : kOptionsGroup;
    const TableView v = m_ctx.ref.View(kFutInfo, "prohibition");
    const zvexch::ReplRow* row = v.First({{"client_code", client},
                                          {"code_vcb", asset},
                                          {"isin_id", isin_id},
                                          {"group_mask", std::to_string(group)}});
    // Deletion returns before the flags are looked at, so their value does not matter for action
    // 11.
    if (action == 11) {
        if (row == nullptr) return Bad("no such prohibition");
        m_ctx.sink.Remove(kFutInfo, "prohibition", row->id);
        return {};
    }
    const int64_t flags = f.Int(7);
    if (flags < 0 || (flags & ~kProhibitionFlags) != 0)
        return Bad("the prohibition flags " + std::to_string(flags));
    // Setting the same prohibition again changes only its flags. This comes before the test for a
    // full table, since an edit needs no new row.
    if (row) {
        m_ctx.sink.Edit(kFutInfo, "prohibition", row->id).SetInt("type", flags);
        return {};
    }
    if (m_ctx.Full(kFutInfo, "prohibition"))
        return TxResult::Refused(code::kFailed, "the prohibition table is full");
    // The new id is one above the highest in the table: ids 3 and 7 give 8, and an empty table
    // gives 1.
    int64_t last = 0;
    for (const zvexch::ReplRow* r : v.Rows()) last = std::max(last, v.Int(*r, "prohib_id"));
    RowImage& r = m_ctx.sink.Add(kFutInfo, "prohibition");
    r.SetInt("prohib_id", last + 1);
    r.Set("client_code", client);
    r.SetInt("initiator", 1);
    r.SetInt("group_mask", group);
    r.Set("code_vcb", asset);
    r.SetInt("isin_id", std::stoll(isin_id));
    r.SetInt("priority", 1);
    r.SetInt("type", flags);
    r.SetInt("is_legacy", 1);
    return {};
}

// Reads the current signs and sets or clears the given bit, so the firm's other signs survive:
// signs 0x9 with bit 0x8 switched off become 0x1.
TxResult RuleDesk::FirmSign(const std::string& firm, int64_t bit, bool on) {
    const zvexch::ReplRow* row = m_ctx.ref.Firm(firm);
    if (row == nullptr) return TxResult::Refused(code::kNotYourFirm, "no firm " + firm);
    const int64_t signs = m_ctx.ref.View(kFutInfo, "diler").Int(*row, "signs");
    m_ctx.sink.Edit(kFutInfo, "diler", row->id).SetInt("signs", on ? signs | bit : signs & ~bit);
    return {};
}

TxResult RuleDesk::TradeModeProhibit(const TxCall& c) {
    const TxFields& f = c.fields;
    if (f.Int(3) != 0 && f.Int(3) != 1) return Bad("who " + std::to_string(f.Int(3)));
    if (f.Int(4) != 0 && f.Int(4) != 1) return Bad("prohibit " + std::to_string(f.Int(4)));
    // Keeps the requested bits that ProhibitableModes lacks: a request of 6 against a covered mask
    // of 5 leaves 2 and is refused. A zero mask passes.
    const int64_t outside = f.Int(5) & ~m_ctx.ref.ProhibitableModes();
    if (outside != 0)
        return Bad("the trade-mode mask has bits of modes no prohibition covers: " +
                   std::to_string(outside));
    // Field 3 chooses whose sign is switched, the firm's (0) or the chief's (1), and the two are
    // held independently.
    return FirmSign(f.Text(1), f.Int(3) == 0 ? kFirmProhibitsModes : kChiefProhibitsModes,
                    f.Int(4) == 1);
}

TxResult RuleDesk::RfOperator(const TxCall& c) {
    const TxFields& f = c.fields;
    if (f.Int(2) != 0 && f.Int(2) != 1) return Bad("the operator flag " + std::to_string(f.Int(2)));
    const TableView v = m_ctx.ref.View(kFutInfo, "RF");
    const zvexch::ReplRow* row = v.First({{"code", f.Text(1)}});
    if (row == nullptr)
        return TxResult::Refused(code::kNotYourFirm, "no settlement firm " + f.Text(1));
    // The settlement firm's flag has a column of its own in RF, so it is written whole, unlike the
    // sign bits FirmSign merges.
    m_ctx.sink.Edit(kFutInfo, "RF", row->id).SetInt("rf_input", f.Int(2));
    return {};
}

TxResult RuleDesk::FirmOperator(const TxCall& c) {
    const TxFields& f = c.fields;
    if (f.Int(2) != 0 && f.Int(2) != 1) return Bad("the operator flag " + std::to_string(f.Int(2)));
    return FirmSign(f.Text(1), kOperatorSign, f.Int(2) == 1);
}

// Two kinds of entry share opt_exprule. Modes 3 and 4 set and delete a rule, keyed by firm and
// options contract with future 0; modes 5 and 6 set and delete an exercise price, keyed by firm
// and future with an empty contract. The key fields must stay apart like this, or one kind would
// find and overwrite the other's row.
TxResult RuleDesk::ExpRules(const TxCall& c) {
    const TxFields& f = c.fields;
    const std::string firm = f.Text(1);
    const int64_t mode = f.Int(3);
    if (mode < 3 || mode > 6) return Bad("mode " + std::to_string(mode));
    const bool rule = mode == 3 || mode == 4;
    const std::string asset = rule ? f.Text(4) : std::string();
    int32_t future = 0;
    if (rule) {
        if (!asset.empty() && !m_ctx.ref.IsOptionContract(asset))
            return Bad("'" + asset + "' is no options contract");
    } else {
        InstrumentInfo i;
        // The id must name a future of the open day, and a spread is refused although it is found
        // in the same table.
        if (!m_ctx.ref.Instrument(Market::kFutures, static_cast<int32_t>(f.Int(5)), &i) || i.spread)
            return Bad("instrument " + std::to_string(f.Int(5)) + " is no future of the day");
        future = i.isin_id;
    }
    const TableView v = m_ctx.ref.View(kOptInfo, "opt_exprule");
    const zvexch::ReplRow* row = v.First(
        {{"broker_code", firm}, {"code_vcb", asset}, {"fut_isin_id", std::to_string(future)}});
    if (mode == 4 || mode == 6) {
        if (row == nullptr) return Bad(rule ? "no such rule" : "no such exercise price");
        m_ctx.sink.Remove(kOptInfo, "opt_exprule", row->id);
        return {};
    }
    // Both start at zero because only one is parsed below, and the other is still written to the
    // row.
    ZvBCDII x = dec::Zero(dec::kPrice), price = dec::Zero(dec::kPrice);
    if (rule) {
        if (!dec::Parse(f.Text(7), dec::kPrice, &x))
            return Bad("the rule value '" + f.Text(7) + "'");
        if (f.Int(8) != 0 && f.Int(8) != 1) return Bad("the out-of-the-money flag");
        if (f.Int(10) != 0 && f.Int(10) != 2) return Bad("the rule status");
    } else if (!dec::Parse(f.Text(9), dec::kPrice, &price) || dec::Sign(price) <= 0) {
        return Bad("the exercise price '" + f.Text(9) + "'");
    }
    if (row == nullptr && m_ctx.Full(kOptInfo, "opt_exprule"))
        return TxResult::Refused(code::kFailed, "the opt_exprule table is full");
    RowImage& r = row ? m_ctx.sink.Edit(kOptInfo, "opt_exprule", row->id)
                      : m_ctx.sink.Add(kOptInfo, "opt_exprule");
    // Every column is written for a new and an existing row alike, so those of the other kind are
    // set to 0 and keep no old value.
    r.Set("broker_code", firm);
    r.Set("code_vcb", asset);
    r.SetInt("fut_isin_id", future);
    r.SetInt("X_type", rule ? 1 : 0);
    r.SetDecimal("X", x);
    r.SetInt("is_deny_out_money", rule ? f.Int(8) : 0);
    r.SetDecimal("exp_price", price);
    r.SetInt("pr_active", rule ? f.Int(10) : 0);
    return {};
}

// One exercise order exists per client, option and session. Action 12 creates it or changes its
// amount, and action 11 deletes it; both answer with its id.
TxResult RuleDesk::ExpOrder(const TxCall& c) {
    const TxFields& f = c.fields;
    std::string why;
    if (const int32_t rc = m_ctx.CheckClient(f.Text(1), f.Text(5), &why))
        return TxResult::Refused(rc, why);
    const int64_t action = f.Int(3);
    if (action != 12 && action != 11) return Bad("action " + std::to_string(action));
    InstrumentInfo option;
    if (!m_ctx.ref.Instrument(Market::kOptions, f.Text(6), false, &option))
        return Bad("'" + f.Text(6) + "' is no option of the day");
    const std::string client = f.Text(1) + f.Text(5);
    const TableView v = m_ctx.ref.View(kOptInfo, "opt_exp_orders");
    const zvexch::ReplRow* row = v.First({{"client_code", client},
                                          {"isin_id", std::to_string(option.isin_id)},
                                          {"sess_id", std::to_string(f.Int(2))}});
    TxResult done;
    if (action == 11) {
        if (row == nullptr) return TxResult::Refused(code::kNoOrder, "no exercise order");
        // The id is read into the answer before the row is handed over for removal.
        done.values.push_back({'i', v.Int(*row, "exporder_id"), {}, {}});
        m_ctx.sink.Remove(kOptInfo, "opt_exp_orders", row->id);
        return done;
    }
    if (f.Int(7) < 0) return Bad("amount " + std::to_string(f.Int(7)));
    if (row == nullptr && m_ctx.Full(kOptInfo, "opt_exp_orders"))
        return TxResult::Refused(code::kFailed, "the opt_exp_orders table is full");
    // 0 means the counter has not been started. The first request that gets here sets it one above
    // the highest id in the table, so 41 gives 42. After that it only counts up in memory, so the
    // id of a deleted order is not given out again during this desk's life.
    if (m_next_exp_order == 0) {
        for (const zvexch::ReplRow* r : v.Rows())
            m_next_exp_order = std::max(m_next_exp_order, v.Int(*r, "exporder_id"));
        ++m_next_exp_order;
    }
    // An existing order keeps its id, and the counter moves only for a new one.
    const int64_t id = row ? v.Int(*row, "exporder_id") : m_next_exp_order++;
    RowImage& r = row ? m_ctx.sink.Edit(kOptInfo, "opt_exp_orders", row->id)
                      : m_ctx.sink.Add(kOptInfo, "opt_exp_orders");
    r.SetInt("exporder_id", id);
    r.Set("client_code", client);
    r.SetInt("isin_id", option.isin_id);
    r.SetInt("amount", f.Int(7));
    r.SetInt("sess_id", f.Int(2));
    r.SetTime("date", c.now.local);
    done.values.push_back({'i', id, {}, {}});
    return done;
}

// Resets the offset on every obligation row of the instrument whose client code begins with the
// firm's four characters, so one request may edit several rows. If none matches, it is refused.
TxResult RuleDesk::RecalcStrike(const TxCall& c) {
    const TxFields& f = c.fields;
    const TableView v = m_ctx.ref.View(kMm, "opt_MM_info");
    bool any = false;
    for (const zvexch::ReplRow* row : v.All({{"isin_id", std::to_string(f.Int(2))}})) {
        if (v.Text(*row, "client_code").compare(0, 4, f.Text(1)) != 0) continue;
        // The central strike is where the instrument's own strike lies.
        m_ctx.sink.Edit(kMm, "opt_MM_info", row->id).Set("cstrike_offset", "0");
        any = true;
    }
    return any ? TxResult{}
               : Bad("no obligation of " + f.Text(1) + " on " + std::to_string(f.Int(2)));
}

}  // namespace exchsim
