/*
 * Turns money rows into the texts that limit forms show, and turns edited texts back into
 * requests. On the way out, decimal fields are printed straight from the row's bytes and then
 * formatted; on the way in, the Plan functions strip blanks, compare with the current values and
 * fill a request when there is something to send. The functions keep no state between calls, and
 * the return value tells the caller whether the request may be used.
 */
#include "base/limits/limit_set_rules.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "base/format_helpers.h"
#include "zvsys/bcd.h"
#include "zvsys/print.h"

namespace limits {

namespace {

using money::part;

// Points into the row's own bytes at the field's type word, so the result is valid only while the
// row lives.
const ZvBCDII* Typed(const money::row& r, ext::decimal_field f) {
    return reinterpret_cast<const ZvBCDII*>(r.data() + f.offset);
}

std::string Printed(const ZvBCDII* value, const char* format = "%B") {
    char buffer[100];
    ZvSysSNPrintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string Formatted(std::string text) {
    return FormatMoneyText(text, 1);
}

// Bit 0 alone decides: a value of 3 counts as set, 2 does not.
bool HasLimits(const money::row& r) {
    return (ext::ReadField(r.data(), part::limits_set) & 1) != 0;
}

}  // namespace

std::string AmountText(const money::row& r, ext::decimal_field f) {
    return Formatted(Printed(Typed(r, f)));
}

std::string SumText(const money::row& r, ext::decimal_field a, ext::decimal_field b) {
    // The sum has its own type with 26 digits, 2 of them after the point, so it does not depend on
    // the types of the two fields.
    ZvBCDII sum{};
    ZvBCDIIInit(&sum, ZV_BCD_TYPE(26, 2));
    ZvBCDIISetZero(&sum);
    ZvBCDIIAdd(&sum, &sum, Typed(r, a));
    ZvBCDIIAdd(&sum, &sum, Typed(r, b));
    return Formatted(Printed(&sum));
}

std::string NoBlanks(std::string text) {
    RemoveSpaces(text);
    return text;
}

SumGroupTexts SumGroupOf(const money::row& r) {
    SumGroupTexts t;
    t.money_amount = AmountText(r, part::money_amount);
    t.money_free = AmountText(r, part::money_free);
    t.pledge_amount = AmountText(r, part::pledge_amount);
    t.pledge_free = AmountText(r, part::pledge_free);
    t.total_amount = SumText(r, part::money_amount, part::pledge_amount);
    t.total_free = SumText(r, part::money_free, part::pledge_free);
    return t;
}

// For a row without limits the texts stay as constructed, and g.limits is not set, which
// ClientTextsOf tests before it goes on.
GridTexts GridOf(const money::row& r) {
    GridTexts g;
    if (!HasLimits(r)) return g;
    g.limits = true;
    g.money_old = AmountText(r, part::money_old);
    g.money_amount = AmountText(r, part::money_amount);
    g.money_free = AmountText(r, part::money_free);
    g.pledge_old = AmountText(r, part::pledge_old);
    g.pledge_amount = AmountText(r, part::pledge_amount);
    g.pledge_free = AmountText(r, part::pledge_free);
    g.total_old = SumText(r, part::money_old, part::pledge_old);
    g.total_amount = SumText(r, part::money_amount, part::pledge_amount);
    g.total_free = SumText(r, part::money_free, part::pledge_free);
    g.balance = AmountText(r, part::balance_money);
    return g;
}

ClientTexts ClientTextsOf(const money::row& r) {
    ClientTexts c;
    // The three switches are read before the limits check, so they are filled even for a row
    // without limits.
    c.auto_limit = ext::ReadField(r.data(), part::is_auto_update_limit);
    c.auto_spot = ext::ReadField(r.data(), part::is_auto_update_spot_limit);
    c.no_fut_discount = ext::ReadField(r.data(), part::no_fut_discount);
    c.grid = GridOf(r);
    if (!c.grid.limits) return c;
    c.liquidity = Printed(Typed(r, part::coeff_liquidity), "%.5B");
    c.coeff_go = Printed(Typed(r, part::coeff_go), "%.5B");
    c.new_money = NoBlanks(c.grid.money_amount);
    c.new_pledge = NoBlanks(c.grid.pledge_amount);
    const std::string spot = Printed(Typed(r, part::limit_spot_buy));
    // A negative spot limit is not shown as a number: both spot texts stay as constructed.
    // PlanClientSet does the reverse and sends "-1" for an empty spot text.
    if (spot.empty() || spot[0] != '-') {
        c.spot_current = Formatted(spot);
        c.spot_new = NoBlanks(c.spot_current);
    }
    c.spot_used = AmountText(r, part::limit_spot_buy_used);
    c.clearings = std::to_string(ext::ReadField(r.data(), part::num_clr_2delivery));
    return c;
}

// Maps a two-item choice to a switch: index 0 gives 1 and index 1 gives 0, or the other way round
// when inverted. Another index, such as -1 for no selection, gives -1.
int32_t SwitchOf(int index, bool inverted) {
    if (index != 0 && index != 1) return -1;
    return (index == 0) != inverted ? 1 : 0;
}

// The reverse of SwitchOf for 0 and 1: with inverted set, flag 1 gives index 1, and SwitchOf(1,
// true) gives 1 again. A nonzero flag counts as set, -1 included.
int IndexOfFlag(int32_t flag, bool inverted) {
    return (flag != 0) != inverted ? 0 : 1;
}

// Reads the number at the start and ignores what follows: "12abc" gives 12, text without a number
// gives 0, and "3000000000" is held at 2147483647 instead of wrapping in the cast.
int32_t LeadingInt(const std::string& text) {
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// Writes to out only when it returns kSend. Equality is tested before emptiness, so an empty value
// over an empty current one is kNothing, not kNoValues.
SetStep PlanBFSet(const std::string& firm_code, const std::string& combo_text,
                  const std::string& value, const std::string& current, BFMoneyRequest* out) {
    const std::string text = NoBlanks(value);
    if (text == NoBlanks(current)) return SetStep::kNothing;
    if (text.empty()) return SetStep::kNoValues;
    // The combo's text as a 10-character buffer holds it, its first seven.
    const std::string kept = combo_text.substr(0, std::min<size_t>(combo_text.size(), 7));
    out->firm_code = firm_code;
    // Takes the third and fourth characters: "ABCD123" gives "CD", and a text of two characters or
    // fewer gives an empty code.
    out->brokerage_firm = kept.size() > 2 ? kept.substr(2, 2) : std::string();
    out->money = text;
    out->pledge.clear();
    return SetStep::kSend;
}

bool PlanBFTransfer(const std::string& firm_code, const std::string& donor,
                    const std::string& recipient, const std::string& amount, bool clearing,
                    BFTransferRequest* out) {
    if (amount.empty()) return false;
    const auto own = [](const std::string& code) {
        return code.size() > 2 ? code.substr(2, 2) : std::string();
    };
    out->firm_code = firm_code;
    // The clearing choice travels as the request's kind: 3 with it, 1 without.
    out->kind = clearing ? 3 : 1;
    out->donor = own(donor);
    out->recipient = own(recipient);
    out->amount = NoBlanks(amount);
    out->second.clear();
    return true;
}

// Returns false and leaves out untouched when nothing differs. Values are compared as text without
// blanks, so "1 000" equals "1000" while "1000.00" does not. A change of check_free_money alone
// does not count as a difference.
bool PlanClientSet(const std::string& firm_code, const ClientSetInputs& in,
                   ClientMoneyRequest* out) {
    const auto same = [](const std::string& a, const std::string& b) {
        return NoBlanks(a) == NoBlanks(b);
    };
    if (same(in.new_money, in.current_money) && same(in.new_pledge, in.current_pledge) &&
        same(in.new_spot, in.current_spot) && same(in.liquidity, in.kept_liquidity) &&
        same(in.coeff_go, in.kept_coeff_go) && same(in.clearings, in.kept_clearings) &&
        in.auto_limit == in.kept_auto_limit && in.auto_spot == in.kept_auto_spot &&
        in.no_fut_discount == in.kept_no_fut_discount)
        return false;
    ClientMoneyRequest& r = *out;
    r.firm_code = firm_code;
    r.action = 12;
    r.client = in.client;
    r.money = NoBlanks(in.new_money);
    r.pledge = NoBlanks(in.new_pledge);
    r.liquidity = NoBlanks(in.liquidity);
    r.coeff_go = NoBlanks(in.coeff_go);
    r.auto_limit = in.auto_limit;
    r.auto_spot = in.auto_spot;
    r.spot_buy = NoBlanks(in.new_spot);
    if (r.spot_buy.empty()) r.spot_buy = "-1";
    r.no_fut_discount = in.no_fut_discount;
    r.check_free_money = in.check_free_money ? 1 : 0;
    r.clearings = LeadingInt(in.clearings);
    return true;
}

// Builds a request that puts the old money and pledge back. The two pairs are compared exactly,
// blanks included, unlike in PlanClientSet.
bool PlanClientRestore(const std::string& firm_code, const std::string& client,
                       const std::string& old_money, const std::string& old_pledge,
                       const std::string& current_money, const std::string& current_pledge,
                       ClientMoneyRequest* out) {
    if (old_money == current_money && old_pledge == current_pledge) return false;
    ClientMoneyRequest& r = *out;
    // Starts from a fresh request so that nothing from an earlier use of out is sent; liquidity,
    // coeff_go and spot_buy keep their initial values.
    r = ClientMoneyRequest{};
    r.firm_code = firm_code;
    r.action = 12;
    r.client = client;
    r.money = NoBlanks(old_money);
    r.pledge = NoBlanks(old_pledge);
    r.auto_limit = r.auto_spot = r.no_fut_discount = -1;
    r.check_free_money = 0;
    r.clearings = -1;
    return true;
}

}  // namespace limits
