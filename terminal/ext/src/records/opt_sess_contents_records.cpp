/*
 * Builds the options records: the instrument of a session, the series it belongs to, and the
 * exercise rules and prices. Row constructors fill the members in their initializer lists,
 * converting dates one by one and clamping the decimals to 0..15. The series record comes from
 * separate values instead of a row and makes its display text once, at construction. Two of the
 * records read different columns of the same opt_exprule table. An option's series strike is not
 * stored but asked from the owner when needed.
 */
#include "ext/records/opt_sess_contents_records.h"

#include <utility>

#include "ext/records/time_value.h"
#include "ext/row.h"
#include "ext/schemes/opt_sess_contents.h"
#include "records/price_text.h"
#include "records/series_text.h"

namespace {

using Option = ext::schemes::opt_sess_contents::opt_sess_contents;
using ExpRule = ext::schemes::opt_sess_contents::opt_exprule;
using ext::ReadField;

}  // namespace

// The row has isin before short_isin; the record keeps short_isin first.
OptSessContentsRecord::OptSessContentsRecord(const void* row, ext::ISeriesStrikeLookup* owner)
    : replID(ReadField(row, Option::replID)),
      replRev(ReadField(row, Option::replRev)),
      replAct(ReadField(row, Option::replAct)),
      sess_id(ReadField(row, Option::sess_id)),
      isin_id(ReadField(row, Option::isin_id)),
      short_isin(ReadField(row, Option::short_isin)),
      isin(ReadField(row, Option::isin)),
      name(ReadField(row, Option::name)),
      code_vcb(ReadField(row, Option::code_vcb)),
      fut_isin_id(ReadField(row, Option::fut_isin_id)),
      is_limited(ReadField(row, Option::is_limited)),
      limit_up(ReadField(row, Option::limit_up)),
      limit_down(ReadField(row, Option::limit_down)),
      old_kotir(ReadField(row, Option::old_kotir)),
      bgo_c(ReadField(row, Option::bgo_c)),
      bgo_nc(ReadField(row, Option::bgo_nc)),
      europe(ReadField(row, Option::europe)),
      put(ReadField(row, Option::put)),
      strike(ReadField(row, Option::strike)),
      roundto(ext::ClampPriceDecimals(ReadField(row, Option::roundto))),
      min_step(ReadField(row, Option::min_step)),
      lot_volume(ReadField(row, Option::lot_volume)),
      step_price(ReadField(row, Option::step_price)),
      d_pg(ext::TimeValueOf(ReadField(row, Option::d_pg))),
      d_exec_beg(ext::TimeValueOf(ReadField(row, Option::d_exec_beg))),
      d_exec_end(ext::TimeValueOf(ReadField(row, Option::d_exec_end))),
      signs(static_cast<uint32_t>(ReadField(row, Option::signs))),
      last_cl_quote(ReadField(row, Option::last_cl_quote)),
      bgo_buy(ReadField(row, Option::bgo_buy)),
      base_isin_id(ReadField(row, Option::base_isin_id)),
      sort_order(ReadField(row, Option::sort_order)),
      d_start(ext::TimeValueOf(ReadField(row, Option::d_start))),
      exch_pay(ReadField(row, Option::exch_pay)),
      owner(owner) {}

// Makes a record with no row behind it, tied only to its owner.
OptSessContentsRecord::OptSessContentsRecord(ext::ISeriesStrikeLookup* owner) : owner(owner) {}

// Uses the record's own decimals: with roundto 3, a price of 12.5 prints as "12.500". There is no
// choice by sign bits as for futures.
std::string OptSessContentsRecord::FormatPrice(double price) const {
    return ext::PriceText(price, roundto);
}

// The series is identified by three values together: the underlying future, the end of exercise
// and the europe flag. Without an owner the answer is 0.0, which a caller cannot tell from a
// strike of zero.
double OptSessContentsRecord::GetSeriesStrike() const {
    return owner != nullptr ? owner->FindSeriesStrike(fut_isin_id, d_exec_end, europe) : 0.0;
}

// The display text reads the futCode argument, which is later moved into the member of the same
// name. Members are initialized in the order of their declaration, so displayText has to stay
// declared before futCode, or the text would be built from an emptied string. An expiration that
// local time cannot express makes SeriesDisplayText throw, and no record is made.
OptSeriesRecord::OptSeriesRecord(int32_t number, int32_t fut_isin_id, int64_t expiration,
                                 std::string futCode, std::string code_vcb, int32_t roundto,
                                 int32_t flag)
    : number(number),
      displayText(ext::SeriesDisplayText(futCode, expiration, flag)),
      fut_isin_id(fut_isin_id),
      expiration(expiration),
      futCode(std::move(futCode)),
      code_vcb(std::move(code_vcb)),
      roundto(ext::ClampPriceDecimals(roundto)),
      flag(flag) {}

// Takes the rule columns, keyed by code_vcb. The exercise price in the same row is left to
// OptExpPriceRecord.
OptExpRuleRecord::OptExpRuleRecord(const void* row)
    : replID(ReadField(row, ExpRule::replID)),
      replRev(ReadField(row, ExpRule::replRev)),
      replAct(ReadField(row, ExpRule::replAct)),
      code_vcb(ReadField(row, ExpRule::code_vcb)),
      X(ReadField(row, ExpRule::X)),
      is_deny_out_money(ReadField(row, ExpRule::is_deny_out_money)),
      X_type(ReadField(row, ExpRule::X_type)),
      pr_active(ReadField(row, ExpRule::pr_active)) {}

// Takes the price columns of an opt_exprule row, keyed by the future's fut_isin_id.
OptExpPriceRecord::OptExpPriceRecord(const void* row)
    : replID(ReadField(row, ExpRule::replID)),
      replRev(ReadField(row, ExpRule::replRev)),
      replAct(ReadField(row, ExpRule::replAct)),
      fut_isin_id(ReadField(row, ExpRule::fut_isin_id)),
      exp_price(ReadField(row, ExpRule::exp_price)) {}
