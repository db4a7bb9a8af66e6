/*
 * Turns an option contract row and a series record into ready texts for display.
 * MakeOptContractTexts reads fields of a raw row through the opt_vcb scheme, while
 * MakeOptSeriesTexts takes a typed record and formats prices by that series' own rules. Neither
 * keeps any state or takes a lock, so the caller must keep the row or record steady during the
 * call.
 */
#include "vireza/opt_contract_texts.h"

#include <cstdio>

#include "base/contract_spec.h"
#include "base/format_helpers.h"
#include "ext/records/opt_sess_contents_records.h"
#include "ext/row.h"
#include "ext/schemes/opt_sess_contents.h"
#include "vireza/opt_order_entry.h"

namespace vireza {

namespace {

namespace os = ext::schemes::opt_sess_contents;

std::string Grouped(std::string text) {
    // Grouping comes first and the trim second, so trailing spaces go whether the price format or
    // the grouping put them there.
    DivideOnTriads(text);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string PriceOf(const OptSessContentsRecord& s, double price) {
    return Grouped(s.FormatPrice(price));
}

// A date of the record; the empty record's 0 has none.
std::string DateText(int64_t t) {
    return t == 0 ? std::string() : FormatShortDate(t);
}

// An empty field gives the zero character, so the lookups by letter below never read the front of
// an empty string.
char FirstChar(const std::string& text) {
    return text.empty() ? '\0' : text.front();
}

}  // namespace

OptContractTexts MakeOptContractTexts(const void* row) {
    OptContractTexts out;
    // A null row yields the default texts. Any other pointer must be a row of the opt_vcb scheme,
    // since void* lets no type check catch a wrong one.
    if (!row) return out;
    out.code = ext::ReadField(row, os::opt_vcb::code_vcb);
    out.exec_type = contract_spec::SettlementTypeString(
        FirstChar(std::string(ext::ReadField(row, os::opt_vcb::exec_type))));
    out.unit = ext::ReadField(row, os::opt_vcb::curr);
    out.trade_form = contract_spec::TradeFormString(
        FirstChar(std::string(ext::ReadField(row, os::opt_vcb::trade_scheme))));
    out.fee_scalped = ext::ReadField(row, os::opt_vcb::exch_pay_scalped) != 0;
    return out;
}

OptSeriesTexts MakeOptSeriesTexts(const OptSessContentsRecord& s, double central_strike) {
    OptSeriesTexts out;
    out.name = s.name;
    out.exch_pay = FormatFixed(s.exch_pay, 2);
    out.settlement = (s.signs & 0x4) != 0 ? kMargined : kPremiumPaid;
    out.option_type = s.put != 0 ? kPut : kCall;
    out.option_style = s.europe != 0 ? kEuropean : kAmerican;
    out.strike = PriceOf(s, s.strike);
    out.central = PriceOf(s, central_strike);
    char volume[32];
    // The volume is right-aligned to ten places: 100 comes out as seven spaces and the digits.
    std::snprintf(volume, sizeof volume, "%10ld", static_cast<long>(s.lot_volume));
    out.volume = volume;
    out.last_day = DateText(s.d_pg);
    out.exec_begin = DateText(s.d_exec_beg);
    out.exec_end = DateText(s.d_exec_end);
    out.last_quote = PriceOf(s, s.last_cl_quote);
    out.step = PriceOf(s, s.min_step);
    out.step_price = FormatFixed(s.step_price, 5);
    out.synthetic_margin = FormatFixed(s.bgo_c, 2);
    out.base_margin = FormatFixed(s.bgo_nc, 2);
    out.buy_margin = FormatFixed(s.bgo_buy, 2);
    // Without limits both texts keep their defaults, so the huge bounds that GetOptPremiumLimit
    // returns for such a series are not shown.
    if (s.is_limited) {
        out.lower_limit = PriceOf(s, GetOptPremiumLimit(s, false));
        out.upper_limit = PriceOf(s, GetOptPremiumLimit(s, true));
    }
    return out;
}

}  // namespace vireza
