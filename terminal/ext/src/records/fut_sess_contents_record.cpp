/*
 * Keeps one futures instrument of a session, read from a replicated row, and answers questions
 * about its prices and related instruments. The same Read serves a new record and an update in
 * place: it prepares dates and texts first and then assigns the members. Price texts depend on the
 * decimals and the sign bits taken from the row. Related instruments are not stored but looked up
 * through the owner by id at each call, so without an owner these lookups come back empty.
 */
#include "ext/records/fut_sess_contents_record.h"

#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "ext/records/time_value.h"
#include "ext/row.h"
#include "ext/schemes/fut_sess_contents.h"
#include "plat/text.h"
#include "records/price_text.h"

namespace {

using Row = ext::schemes::fut_sess_contents::fut_sess_contents;
using ext::ReadField;

// A text field of the row as program text, unless `kept` holds it already:
// ASCII, the usual text, is its own program text and is compared as it
// stands; any other text is converted.
class text_update {
  public:
    // Compares and converts only; the record's string is left alone until apply.
    text_update(const void* row, ext::text_field field, const std::string& kept) {
        const std::string_view wire = ext::TextView(row, field);
        // Equal bytes are not enough for other text: the kept string is converted program text,
        // and the same bytes on the wire may stand for different characters.
        m_same = wire == kept && plat::IsAscii(wire);
        if (!m_same) m_text = ext::FromWireText(wire);
    }
    void apply(std::string& text) {
        // Must be given the string the constructor compared with, since an unchanged text is
        // simply left in place. It moves the new text out, so it works once.
        if (!m_same) text = std::move(m_text);
    }

  private:
    bool m_same = false;
    std::string m_text;
};

// Bits of signs that choose how a price is printed.
constexpr uint32_t kFiveDecimals = 0x4;
constexpr uint32_t kSecondPriceForm = 0x1000;

}  // namespace

FutSessContentsRecord::FutSessContentsRecord(const void* row, ext::IInstrumentLookup* owner)
    : owner(owner) {
    Read(row);
}

// Also runs on a record already in use, and overwrites every member it reads. The owner stays as
// it was.
void FutSessContentsRecord::Read(const void* row) {
    // What can fail comes first: the dates, then room for the texts; the
    // record changes only once nothing can.
    const ZvTIME dates[] = {ReadField(row, Row::d_pg), ReadField(row, Row::d_exp),
                            ReadField(row, Row::d_start)};
    int64_t values[3];
    ext::TimeValuesOf(dates, 3, values);
    // An update mostly keeps the instrument's codes and names: a text the
    // record holds already is not made again.
    text_update short_isin_text(row, Row::short_isin, short_isin);
    text_update isin_text(row, Row::isin, isin);
    text_update name_text(row, Row::name, name);
    text_update code_vcb_text(row, Row::code_vcb, code_vcb);

    replID = ReadField(row, Row::replID);
    replRev = ReadField(row, Row::replRev);
    replAct = ReadField(row, Row::replAct);
    sess_id = ReadField(row, Row::sess_id);
    isin_id = ReadField(row, Row::isin_id);
    isin_id_rd = ReadField(row, Row::isin_id_rd);
    isin_id_rb = ReadField(row, Row::isin_id_rb);
    short_isin_text.apply(short_isin);
    isin_text.apply(isin);
    name_text.apply(name);
    inst_term = ReadField(row, Row::inst_term);
    code_vcb_text.apply(code_vcb);
    is_limited = ReadField(row, Row::is_limited);
    limit_up = ReadField(row, Row::limit_up);
    limit_down = ReadField(row, Row::limit_down);
    old_kotir = ReadField(row, Row::old_kotir);
    buy_deposit = ReadField(row, Row::buy_deposit);
    sell_deposit = ReadField(row, Row::sell_deposit);
    // Clamped to 0..15 at the door: a row with 20 gives 15, one with -1 gives 0.
    roundto = ext::ClampPriceDecimals(ReadField(row, Row::roundto));
    min_step = ReadField(row, Row::min_step);
    lot_volume = ReadField(row, Row::lot_volume);
    step_price = ReadField(row, Row::step_price);
    d_pg = values[0];
    is_spread = ReadField(row, Row::is_spread);
    coeff = ReadField(row, Row::coeff);
    d_exp = values[1];
    is_percent = ReadField(row, Row::is_percent);
    percent_rate = ReadField(row, Row::percent_rate);
    last_cl_quote = ReadField(row, Row::last_cl_quote);
    // Made unsigned, as it is used only as a set of bits.
    signs = static_cast<uint32_t>(ReadField(row, Row::signs));
    is_trade_evening = ReadField(row, Row::is_trade_evening);
    ticker = ReadField(row, Row::ticker);
    state = ReadField(row, Row::state);
    price_dir = ReadField(row, Row::price_dir);
    multileg_type = ReadField(row, Row::multileg_type);
    legs_qty = ReadField(row, Row::legs_qty);
    step_price_clr = ReadField(row, Row::step_price_clr);
    step_price_interclr = ReadField(row, Row::step_price_interclr);
    step_price_curr = ReadField(row, Row::step_price_curr);
    sort_order = ReadField(row, Row::sort_order);
    d_start = values[2];
    exch_pay = ReadField(row, Row::exch_pay);
}

FutSessContentsRecord::FutSessContentsRecord(ext::IInstrumentLookup* owner) : owner(owner) {}

std::string FutSessContentsRecord::FormatPrice(double price, bool fiveDecimals) const {
    if (fiveDecimals && (signs & kFiveDecimals) != 0) return ext::PriceText(price, 5);
    return ext::PriceText(price, roundto);
}

// The mirror of FormatPriceB: for any signs, one of the two prints five decimals and the other
// roundto. Passing false keeps the five-decimals bit out of the choice.
std::string FutSessContentsRecord::FormatPriceA(double price) const {
    if ((signs & kSecondPriceForm) != 0) return FormatPrice(price, false);
    return ext::PriceText(price, 5);
}

// Must change together with FormatPriceA, or the two forms stop complementing each other.
std::string FutSessContentsRecord::FormatPriceB(double price) const {
    if ((signs & kSecondPriceForm) != 0) return ext::PriceText(price, 5);
    return FormatPrice(price, false);
}

// Counts the price in steps, values them at step_price and rounds to hundredths.
double FutSessContentsRecord::PriceToMoney(double price) const {
    // A record not yet filled may have no step; 0 is returned instead of dividing by it.
    if (min_step == 0 || step_price == 0) return 0;
    // With a step of 10 worth 6.27341, a price of 25 is 2.5 steps or 15.683525; times 100 plus 0.5
    // is 1568.8525, the floor 1568, the result 15.68. A half goes up for negative prices too: -1.5
    // hundredths become -1.
    return std::floor(price / min_step * step_price * 100 + 0.5) / 100;
}

// Looks the instrument up anew each time, so the result follows the owner's current data. Test it
// before use: without an owner it is empty.
ext::ref_ptr<FutSessContentsRecord> FutSessContentsRecord::GetInstrumentRd() const {
    return owner != nullptr ? owner->GetInstrument(isin_id_rd)
                            : ext::ref_ptr<FutSessContentsRecord>();
}

ext::ref_ptr<FutSessContentsRecord> FutSessContentsRecord::GetInstrumentRb() const {
    return owner != nullptr ? owner->GetInstrument(isin_id_rb)
                            : ext::ref_ptr<FutSessContentsRecord>();
}

// The ticker field is used as an instrument id, just like isin_id_rd and isin_id_rb.
ext::ref_ptr<FutSessContentsRecord> FutSessContentsRecord::GetTickerInstrument() const {
    return owner != nullptr ? owner->GetInstrument(ticker) : ext::ref_ptr<FutSessContentsRecord>();
}

// Whole days from the expiration of the rd instrument to that of the rb one.
int64_t FutSessContentsRecord::GetRbRdExpirationDays() const {
    const auto rd = GetInstrumentRd();
    const auto rb = GetInstrumentRb();
    // An instrument that is not found counts as 0; with neither found the result is 0.
    const int64_t rd_exp = rd ? rd->d_exp : 0;
    const int64_t rb_exp = rb ? rb->d_exp : 0;
    // Half a day is added so that a clock shift does not lose a day when rb expires later: 91 days
    // less an hour is 7858800 seconds, plus 43200 makes 7902000, and the division gives 91.
    return (rb_exp - rd_exp + 43200) / 86400;
}
