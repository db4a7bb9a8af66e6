// FutSessContentsRecord: one instrument of the futures session (a row of
// fut_sess_contents), built by the instruments-of-session store, and the
// interface through which it looks up related instruments in that store.
//
// A record is built on the store's message thread. Once filed it changes
// only while the store holds the only references to it (ext::ref_ptr::
// held_only_by, under the store's lock): the store then reads a newer row of
// the instrument into it in place. A reference taken from the store is
// therefore a snapshot that never changes and may be read without the
// store's lock.
// Its owner pointer does not keep the store alive: the store outlives its
// records in normal use.
#pragma once

#include <cstdint>
#include <string>

#include "ext/ref_ptr.h"

struct FutSessContentsRecord;

namespace ext {

// What a FutSessContentsRecord asks of the store that built it.
class IInstrumentLookup {
  public:
    // The instrument of the id, or the store's empty record for an id it does
    // not know: never an empty pointer. Takes the store's lock itself.
    virtual ref_ptr<FutSessContentsRecord> GetInstrument(int32_t isin_id) = 0;

  protected:
    ~IInstrumentLookup() = default;
};

}  // namespace ext

struct FutSessContentsRecord {
    // From a row buffer of fut_sess_contents (ext/schemes/fut_sess_contents.h).
    // A date out of range throws std::invalid_argument.
    FutSessContentsRecord(const void* row, ext::IInstrumentLookup* owner);
    // Every number 0, every text empty.
    explicit FutSessContentsRecord(ext::IInstrumentLookup* owner);

    // Reads a row buffer of fut_sess_contents into the record, the owner
    // kept. A date out of range throws std::invalid_argument and leaves the
    // record as it was.
    void Read(const void* row);

    // The price with five decimals when `fiveDecimals` is true and bit 0x4 of
    // signs is set; otherwise with roundto decimals.
    std::string FormatPrice(double price, bool fiveDecimals) const;
    // With bit 0x1000 of signs: FormatPrice(price, false); otherwise five
    // decimals.
    std::string FormatPriceA(double price) const;
    // With bit 0x1000 of signs: five decimals; otherwise FormatPrice(price,
    // false).
    std::string FormatPriceB(double price) const;

    // The money value of one contract at the price: price / min_step *
    // step_price, rounded half up to two decimals; 0 when min_step or
    // step_price is 0.
    double PriceToMoney(double price) const;

    // The owner's instruments of isin_id_rd, isin_id_rb and ticker (its empty
    // record for an unknown id; an empty pointer only without an owner).
    ext::ref_ptr<FutSessContentsRecord> GetInstrumentRd() const;
    ext::ref_ptr<FutSessContentsRecord> GetInstrumentRb() const;
    ext::ref_ptr<FutSessContentsRecord> GetTickerInstrument() const;
    // Whole days from the d_exp of the isin_id_rd instrument to that of the
    // isin_id_rb instrument, to the nearest day (half a day rounds up, toward
    // zero below it); an unknown leg counts with d_exp 0.
    int64_t GetRbRdExpirationDays() const;

    int64_t replID = 0, replRev = 0, replAct = 0;
    int32_t sess_id = 0, isin_id = 0, isin_id_rd = 0, isin_id_rb = 0;
    std::string short_isin, isin, name;
    int32_t inst_term = 0;
    std::string code_vcb;
    int8_t is_limited = 0;
    double limit_up = 0, limit_down = 0, old_kotir = 0, buy_deposit = 0, sell_deposit = 0;
    int32_t roundto = 0;  // decimals shown for prices, 0..15 whatever the row says
    double min_step = 0;
    int32_t lot_volume = 0;
    double step_price = 0;
    int64_t d_pg = 0;
    int8_t is_spread = 0;
    double coeff = 0;
    int64_t d_exp = 0;
    int8_t is_percent = 0;
    double percent_rate = 0, last_cl_quote = 0;
    uint32_t signs = 0;
    int8_t is_trade_evening = 0;
    int32_t ticker = 0, state = 0;
    int8_t price_dir = 0;
    int32_t multileg_type = 0, legs_qty = 0;
    double step_price_clr = 0, step_price_interclr = 0, step_price_curr = 0;
    int32_t sort_order = 0;
    int64_t d_start = 0;
    double exch_pay = 0;
    double defaultValue = 10.0;
    int32_t defaultCount = 10;
    ext::IInstrumentLookup* owner;
};
