/*
 * Carries out requests about money and limits by queueing row changes in the sink; nothing here
 * applies them. ClientMoney, FirmMoney and FirmSpotLimit translate their numbered fields into a
 * PartChange for ChangePart, while ClientVcb and BrokerVcb share SpotSell. MoveMoney shifts free
 * money between two firms of the part table. ReturnMoney files withdrawals and schedules their
 * later states in m_due, which Tick works off as time passes.
 */
#include "model/account_desk.h"

#include <algorithm>

namespace exchsim {

namespace {

// A transfer goes from made to accepted to done, so the numbers do not rise in order; it is
// deleted only while still made.
constexpr int32_t kTransferMade = 0, kTransferDeleted = 1, kTransferDone = 4, kTransferAccepted = 5;
constexpr int64_t kClearingStepMs = 2000;

// Keeps the first two characters of the firm and appends the others: "AB00" and "07" give "AB07".
std::string Firm2(const std::string& firm, const std::string& two) {
    return firm.substr(0, 2) + two;
}

bool IsFlag(int64_t v) {
    return v == -1 || v == 0 || v == 1;
}

TxResult NotYourFirm(const std::string& firm) {
    return TxResult::Refused(code::kNotYourFirm, "the login does not trade for '" + firm + "'");
}

// The withdrawal lines "code|amount\r\n" of `firm`'s clients.
struct Withdrawal {
    std::string code;
    ZvBCDII amount;
};

// Expects an empty `out`, whose size numbers the lines in messages. A false return can leave
// earlier lines and a partial sum behind, so the caller must drop them.
bool ReadWithdrawals(const Reference& ref, const std::string& firm, const std::string& text,
                     std::vector<Withdrawal>* out, ZvBCDII* sum, std::string* why) {
    *sum = dec::Zero(dec::kWide);
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        const std::string line = text.substr(at, end == std::string::npos ? end : end - at);
        const std::string where = "withdrawal line " + std::to_string(out->size() + 1);
        if (end == std::string::npos) {
            *why = where + " does not end in CR LF";
            return false;
        }
        const size_t bar = line.find('|');
        Withdrawal w;
        w.code = line.substr(0, bar);
        // A client code is the firm's four characters and three more. The missing bar has to be
        // caught here, because below bar + 1 would wrap to 0 and read the whole line as the
        // amount.
        if (bar == std::string::npos || w.code.size() != 7 || w.code.compare(0, 4, firm) != 0 ||
            !ref.IsClient(w.code)) {
            *why = where + ": '" + w.code + "' is no client of " + firm;
            return false;
        }
        if (!dec::Parse(line.substr(bar + 1), dec::kMoney, &w.amount) || dec::Sign(w.amount) <= 0) {
            *why = where + ": the amount '" + line.substr(bar + 1) + "' is no sum above 0";
            return false;
        }
        if (!dec::Add(*sum, w.amount, dec::kWide, sum)) {
            *why = where + ": the sum grows too large";
            return false;
        }
        out->push_back(std::move(w));
        at = end + 2;
    }
    if (out->empty()) *why = "no withdrawal lines";
    return !out->empty();
}

}  // namespace

// Takes the money and pledge from the request, else from the row, else as zero, and derives the
// free sums from them again. A code without a row gets a new one. Every refusal comes before the
// sink is touched.
TxResult AccountDesk::ChangePart(const std::string& code, const PartChange& p) {
    const TableView v = m_ctx.ref.View(kPart, "part");
    const zvexch::ReplRow* row = v.First({{"client_code", code}});
    if (row == nullptr && m_ctx.Full(kPart, "part"))
        return TxResult::Refused(code::kFailed, "the part table is full");
    const ZvBCDII zero = dec::Zero(dec::kMoney);
    const ZvBCDII money = p.money ? *p.money : row ? v.Decimal(*row, "money_amount") : zero;
    const ZvBCDII pledge = p.pledge ? *p.pledge : row ? v.Decimal(*row, "pledge_amount") : zero;
    ZvBCDII money_free, pledge_free;
    if (!dec::Sub(money, row ? v.Decimal(*row, "money_blocked") : zero, dec::kMoney, &money_free) ||
        !dec::Sub(pledge, row ? v.Decimal(*row, "pledge_blocked") : zero, dec::kMoney,
                  &pledge_free))
        return Bad("the free money does not fit its field");
    // Without check_free a limit below the blocked sum is accepted and the free field goes
    // negative: 200 with 300 blocked gives -100.
    if (p.check_free && (dec::Sign(money_free) < 0 || dec::Sign(pledge_free) < 0))
        return TxResult::Refused(code::kNoFunds,
                                 "the limit of " + code + " lies below what is blocked");
    RowImage& r = row ? m_ctx.sink.Edit(kPart, "part", row->id) : m_ctx.sink.Add(kPart, "part");
    if (!row) r.Set("client_code", code);
    r.SetDecimal("money_amount", money);
    r.SetDecimal("money_free", money_free);
    r.SetDecimal("pledge_amount", pledge);
    r.SetDecimal("pledge_free", pledge_free);
    // Options left empty keep the row's present value on an edit and the blank row's zero on a new
    // one.
    if (p.liquidity) r.SetDecimal("coeff_liquidity", *p.liquidity);
    if (p.coeff_go) r.SetDecimal("coeff_go", *p.coeff_go);
    if (p.spot_buy) r.SetDecimal("limit_spot_buy", *p.spot_buy);
    if (p.auto_limit) r.SetInt("is_auto_update_limit", *p.auto_limit);
    if (p.auto_spot) r.SetInt("is_auto_update_spot_limit", *p.auto_spot);
    if (p.no_fut_discount) r.SetInt("no_fut_discount", *p.no_fut_discount);
    if (p.clearings) r.SetInt("num_clr_2delivery", *p.clearings);
    if (p.limits_set) r.SetInt("limits_set", 1);
    return {};
}

// Actions 9 and 10 clear the money or the pledge; 12 sets whichever limits the fields give. The
// account code is field 1 followed by field 3.
TxResult AccountDesk::ClientMoney(const TxCall& c) {
    const TxFields& f = c.fields;
    std::string why;
    if (const int32_t rc = m_ctx.CheckClient(f.Text(1), f.Text(3), &why))
        return TxResult::Refused(rc, why);
    const int64_t action = f.Int(2);
    PartChange p;
    const ZvBCDII zero = dec::Zero(dec::kMoney);
    if (action == 9) {
        p.money = zero;
    } else if (action == 10) {
        p.pledge = zero;
    } else if (action == 12) {
        p.limits_set = true;
        struct Text {
            size_t field;
            int type;
            std::optional<ZvBCDII>* to;
        };
        for (const Text& t : {Text{4, dec::kMoney, &p.money}, Text{5, dec::kMoney, &p.pledge},
                              Text{6, dec::kPrice, &p.liquidity}, Text{7, dec::kPrice, &p.coeff_go},
                              Text{10, dec::kMoney, &p.spot_buy}}) {
            ZvBCDII value;
            const LimitText read = ReadLimit(f.Text(t.field), t.type, &value);
            if (read == LimitText::kBad)
                return Bad("field " + std::to_string(t.field) + " '" + f.Text(t.field) +
                           "' is no value");
            // A result that is neither kBad nor kSet leaves the option empty, and ChangePart then
            // keeps the old value.
            if (read == LimitText::kSet) *t.to = value;
        }
        for (const size_t n : {8u, 9u, 11u})
            if (!IsFlag(f.Int(n))) return Bad("field " + std::to_string(n) + " is not -1, 0 or 1");
        if (f.Int(12) != 0 && f.Int(12) != 1) return Bad("the free-money check is not 0 or 1");
        if (f.Int(13) < -1) return Bad("the clearing sessions are below -1");
        // -1 passed the checks above as a request for no change, so it must not reach the row as a
        // value.
        if (f.Int(8) != -1) p.auto_limit = f.Int(8);
        if (f.Int(9) != -1) p.auto_spot = f.Int(9);
        if (f.Int(11) != -1) p.no_fut_discount = f.Int(11);
        if (f.Int(13) != -1) p.clearings = f.Int(13);
        p.check_free = f.Int(12) == 1;
    } else {
        return Bad("action " + std::to_string(action));
    }
    return ChangePart(f.Text(1) + f.Text(3), p);
}

TxResult AccountDesk::FirmMoney(const TxCall& c) {
    const TxFields& f = c.fields;
    // The firm is put together before the permission check, because it is this code, not field 1,
    // whose money changes.
    const std::string firm = Firm2(f.Text(1), f.Text(4));
    if (!m_ctx.TradesFor(firm)) return NotYourFirm(firm);
    if (f.Int(3) != 12) return Bad("action " + std::to_string(f.Int(3)));
    PartChange p;
    p.limits_set = true;
    ZvBCDII v;
    for (const size_t n : {5u, 6u}) {
        const LimitText read = ReadLimit(f.Text(n), dec::kMoney, &v);
        if (read == LimitText::kBad)
            return Bad("field " + std::to_string(n) + " '" + f.Text(n) + "' is no value");
        if (read == LimitText::kSet) (n == 5 ? p.money : p.pledge) = v;
    }
    return ChangePart(firm, p);
}

TxResult AccountDesk::FirmSpotLimit(const TxCall& c) {
    const TxFields& f = c.fields;
    if (f.Int(3) != 12) return Bad("action " + std::to_string(f.Int(3)));
    if (!IsFlag(f.Int(5))) return Bad("the autocorrection is not -1, 0 or 1");
    // Only the buy limit and its autocorrection are filled in; money and pledge stay empty, so
    // ChangePart writes the row's own sums back.
    PartChange p;
    ZvBCDII v;
    const LimitText read = ReadLimit(f.Text(4), dec::kMoney, &v);
    if (read == LimitText::kBad) return Bad("the buy limit '" + f.Text(4) + "' is no value");
    if (read == LimitText::kSet) p.spot_buy = v;
    if (f.Int(5) != -1) p.auto_spot = f.Int(5);
    return ChangePart(f.Text(1), p);
}

// Sets (action 12) or removes (action 11) the sell limit on one asset. The caller names the table
// and its key column, and a row is found by key and asset together, so an existing limit is edited
// instead of added twice.
TxResult AccountDesk::SpotSell(const std::string& table, const std::string& key_field,
                               const std::string& key, const std::string& asset, int64_t action,
                               const std::string& limit) {
    if (action != 12 && action != 11) return Bad("action " + std::to_string(action));
    if (!m_ctx.ref.IsAsset(asset)) return Bad("'" + asset + "' is no contract");
    const TableView v = m_ctx.ref.View(kInfo, table);
    const zvexch::ReplRow* row = v.First({{key_field, key}, {"code_vcb", asset}});
    if (action == 11) {
        if (row == nullptr) return Bad("no sell limit of " + key + " on " + asset);
        m_ctx.sink.Remove(kInfo, table, row->id);
        return {};
    }
    int32_t sell = 0;
    if (!ReadCount(limit, &sell)) return Bad("the sell limit '" + limit + "' is no whole number");
    if (row == nullptr && m_ctx.Full(kInfo, table))
        return TxResult::Refused(code::kFailed, "the " + table + " table is full");
    RowImage& r = row ? m_ctx.sink.Edit(kInfo, table, row->id) : m_ctx.sink.Add(kInfo, table);
    if (!row) {
        r.Set(key_field, key);
        r.Set("code_vcb", asset);
        // A blank row has zero here, so a new client row is given a coefficient of 1.
        if (table == "client_params") r.Set("coeff_go", "1");
    }
    r.SetInt("limit_spot_sell", sell);
    return {};
}

TxResult AccountDesk::ClientVcb(const TxCall& c) {
    const TxFields& f = c.fields;
    std::string why;
    if (const int32_t rc = m_ctx.CheckClient(f.Text(1), f.Text(4), &why))
        return TxResult::Refused(rc, why);
    return SpotSell("client_params", "client_code", f.Text(1) + f.Text(4), f.Text(5), f.Int(3),
                    f.Text(7));
}

TxResult AccountDesk::BrokerVcb(const TxCall& c) {
    const TxFields& f = c.fields;
    return SpotSell("broker_params", "broker_code", f.Text(1), f.Text(4), f.Int(3), f.Text(5));
}

TxResult AccountDesk::MoveMoney(const TxCall& c) {
    const TxFields& f = c.fields;
    const std::string from = Firm2(f.Text(1), f.Text(4)), to = Firm2(f.Text(1), f.Text(5));
    for (const std::string& firm : {from, to})
        if (!m_ctx.TradesFor(firm)) return NotYourFirm(firm);
    if (f.Int(3) != 1 && f.Int(3) != 3) return Bad("mode " + std::to_string(f.Int(3)));
    // Both edits would start from the same live row, and the second, which adds, would replace the
    // first: the firm would gain the amount.
    if (from == to) return Bad("the donor is the recipient");
    ZvBCDII amount;
    if (!dec::Parse(f.Text(6), dec::kMoney, &amount) || dec::Sign(amount) <= 0)
        return Bad("the amount '" + f.Text(6) + "' is no sum above 0");
    const TableView v = m_ctx.ref.View(kPart, "part");
    const zvexch::ReplRow* give = v.First({{"client_code", from}});
    const zvexch::ReplRow* take = v.First({{"client_code", to}});
    if (give == nullptr || take == nullptr) return Bad("no money row of " + from + " or " + to);
    if (dec::Cmp(v.Decimal(*give, "money_free"), amount) < 0)
        return TxResult::Refused(code::kNoFunds, from + " has not that much free money");
    // Amount and free move by the same sum, so the blocked part stays as it was: 100 taken from
    // 500 with 300 free leaves 400 and 200. A refusal on the second row comes when the first is
    // already edited, so the rows of a refused request must not be applied.
    for (const auto& [row, sign] : {std::pair{give, -1}, std::pair{take, 1}}) {
        ZvBCDII total, free;
        const auto step = sign < 0 ? dec::Sub : dec::Add;
        if (!step(v.Decimal(*row, "money_amount"), amount, dec::kMoney, &total) ||
            !step(v.Decimal(*row, "money_free"), amount, dec::kMoney, &free))
            return Bad("the sum does not fit the money fields");
        RowImage& r = m_ctx.sink.Edit(kPart, "part", row->id);
        r.SetDecimal("money_amount", total);
        r.SetDecimal("money_free", free);
    }
    return {};
}

// Mode 4 cancels the firm's transfers that are still made; mode 3 files new ones, and adds none
// until the whole request has been checked.
TxResult AccountDesk::ReturnMoney(const TxCall& c) {
    const TxFields& f = c.fields;
    const std::string firm = f.Text(1);
    const TableView v = m_ctx.ref.View(kFutInfo, "money_transfers");
    if (f.Int(3) == 4) {
        for (const zvexch::ReplRow* row : v.Rows()) {
            if (v.Text(*row, "client_code").compare(0, 4, firm) != 0 ||
                v.Int(*row, "state") != kTransferMade || v.Int(*row, "type") != 0)
                continue;
            m_ctx.sink.Edit(kFutInfo, "money_transfers", row->id).SetInt("state", kTransferDeleted);
            std::erase_if(m_due, [&](const Due& d) { return d.row == row->id; });
        }
        return {};
    }
    if (f.Int(3) != 3) return Bad("mode " + std::to_string(f.Int(3)));
    for (size_t n = 5; n <= 10; ++n)
        if (!PlainText(f.Text(n)))
            return Bad("field " + std::to_string(n) + " holds a control character");
    std::vector<Withdrawal> lines;
    ZvBCDII sum, total;
    std::string why;
    if (!ReadWithdrawals(m_ctx.ref, firm, f.Text(11), &lines, &sum, &why)) return Bad(why);
    // The stated total must match the list exactly: lines of 100 and 50.50 need 150.50.
    if (!dec::Parse(f.Text(4), dec::kMoney, &total) || dec::Cmp(total, sum) != 0)
        return Bad("the total '" + f.Text(4) + "' is not the sum of the lines, " + dec::Text(sum));
    if (v.Rows().size() + lines.size() > ModelContext::kMaxRows)
        return TxResult::Refused(code::kFailed, "the money_transfers table is full");
    // 0 means not numbered yet: the first request goes on from the highest id in the table, so 3
    // and 7 lead to 8. After that the counter alone counts, since rows still in the sink are not
    // in the table.
    if (m_next_transfer == 0) {
        int64_t last = 0;
        for (const zvexch::ReplRow* row : v.Rows()) last = std::max(last, v.Int(*row, "id"));
        m_next_transfer = static_cast<int32_t>(last + 1);
    }
    for (const Withdrawal& w : lines) {
        int64_t id = 0;
        RowImage& r = m_ctx.sink.Add(kFutInfo, "money_transfers", &id);
        r.SetInt("id", m_next_transfer++);
        r.Set("client_code", w.code);
        r.SetDecimal("amount", w.amount);
        r.SetTime("moment", c.now.local);
        r.SetInt("state", kTransferMade);
        r.Set("rcv_name", f.Text(5));
        r.Set("tn_account", f.Text(6));
        r.Set("bank", f.Text(7));
        r.Set("corr_account", f.Text(8));
        r.Set("bic", f.Text(9));
        r.Set("vatin", f.Text(10));
        r.SetInt("sess_id", f.Int(2));
        r.SetInt("type", 0);
        // The steps name the sink's row id, not the id field. A request at 10000 ms is accepted by
        // the first Tick from 12000 on and done by one from 14000 on; the from state lets Tick see
        // that the row is where the step expects it.
        m_due.push_back({id, c.now.ms + kClearingStepMs, kTransferMade, kTransferAccepted});
        m_due.push_back({id, c.now.ms + 2 * kClearingStepMs, kTransferAccepted, kTransferDone});
    }
    return {};
}

// The sink must be applied between two ticks: a step compares its from state with the table, and
// one that does not match is dropped, not retried.
void AccountDesk::Tick(const TxClock& now) {
    if (m_due.empty()) return;
    const TableView v = m_ctx.ref.View(kFutInfo, "money_transfers");
    std::vector<int64_t> moved;  // one step a row a tick: the next reads the table
    for (auto it = m_due.begin(); it != m_due.end();) {
        // After a long pause both steps of a row can be due at once. The second waits for the next
        // tick, as the table still shows the transfer as made and the step would be dropped.
        if (it->at_ms > now.ms || std::find(moved.begin(), moved.end(), it->row) != moved.end()) {
            ++it;
            continue;
        }
        moved.push_back(it->row);
        const zvexch::ReplRow* row = v.Table() ? v.Table()->Find(it->row) : nullptr;
        // A transfer cancelled or changed meanwhile stays as it is.
        if (row && !row->deleted && v.Int(*row, "state") == it->from) {
            RowImage& r = m_ctx.sink.Edit(kFutInfo, "money_transfers", it->row);
            r.SetInt("state", it->to);
            if (it->to == kTransferAccepted) r.SetTime("moment_accepted", now.local);
        }
        // Removed whether or not it changed the row, which also clears steps whose row was never
        // applied.
        it = m_due.erase(it);
    }
}

}  // namespace exchsim
