// The records of the options session-contents store: an option
// (OptSessContentsRecord, a row of opt_sess_contents), a series of options
// (OptSeriesRecord), and a firm's expiration rule and price (rows of
// opt_exprule), with the interface through which an option asks the store
// for the strike of its series.
//
// Records are built on the store's message thread and not changed after the
// store filed them, except an option's series number and text, which the
// store sets under its lock.
#pragma once

#include <cstdint>
#include <string>

#include "ext/ref_ptr.h"

namespace ext {

// What an OptSessContentsRecord asks of the store that built it.
class ISeriesStrikeLookup {
  public:
    // The cached strike of the series key (underlying futures id, expiration
    // time value, kind), 0 when no option has that key. Takes the store's
    // lock itself.
    virtual double FindSeriesStrike(int32_t fut_isin_id, int64_t expiration, int8_t kind) = 0;

  protected:
    ~ISeriesStrikeLookup() = default;
};

}  // namespace ext

struct OptSessContentsRecord {
    // From a row buffer of opt_sess_contents (ext/schemes/opt_sess_contents.h).
    // A date out of range throws std::invalid_argument.
    OptSessContentsRecord(const void* row, ext::ISeriesStrikeLookup* owner);
    explicit OptSessContentsRecord(ext::ISeriesStrikeLookup* owner);

    // The price with roundto decimals.
    std::string FormatPrice(double price) const;
    // The owner's strike of (fut_isin_id, d_exec_end, europe); 0 without an
    // owner.
    double GetSeriesStrike() const;

    int64_t replID = 0, replRev = 0, replAct = 0;
    int32_t sess_id = 0, isin_id = 0;
    std::string short_isin, isin, name, code_vcb;
    int32_t fut_isin_id = 0;  // the underlying futures instrument
    int8_t is_limited = 0;
    double limit_up = 0, limit_down = 0, old_kotir = 0, bgo_c = 0, bgo_nc = 0;
    int8_t europe = 0, put = 0;
    double strike = 0;
    int32_t roundto = 0;
    double min_step = 0;
    int32_t lot_volume = 0;
    double step_price = 0;
    int64_t d_pg = 0, d_exec_beg = 0, d_exec_end = 0;
    uint32_t signs = 0;
    double last_cl_quote = 0, bgo_buy = 0;
    int32_t base_isin_id = 0, sort_order = 0;
    int64_t d_start = 0;
    double exch_pay = 0;
    double defaultValue = 10.0;
    int32_t defaultCount = 10;
    int32_t seriesNumber = 0;  // set by the store
    std::string seriesText;    // set by the store
    ext::ISeriesStrikeLookup* owner;
};

// One series: the options of an underlying futures instrument, an
// expiration and a kind.
struct OptSeriesRecord {
    // The display text is built from futCode, the expiration (local time)
    // and the flag: "ABC - Jun 21, 2013 (25th week) M" for flag 1, "... P"
    // for 0.
    OptSeriesRecord(int32_t number, int32_t fut_isin_id, int64_t expiration, std::string futCode,
                    std::string code_vcb, int32_t roundto, int32_t flag);
    OptSeriesRecord() = default;

    int32_t number = 0;
    std::string displayText;
    int32_t fut_isin_id = 0;
    int64_t expiration = 0;  // the options' d_exec_end
    std::string futCode;     // the short code of the underlying
    std::string code_vcb;    // the options' contract code
    int32_t roundto = 0;
    int32_t flag = 0;  // 1 when bit 0x2 of the options' signs is set
};

// A row of opt_exprule whose fut_isin_id is 0.
struct OptExpRuleRecord {
    explicit OptExpRuleRecord(const void* row);

    int64_t replID = 0, replRev = 0, replAct = 0;
    std::string code_vcb;
    double X = 0;
    int32_t is_deny_out_money = 0, X_type = 0, pr_active = 0;
};

// A row of opt_exprule whose fut_isin_id is not 0.
struct OptExpPriceRecord {
    explicit OptExpPriceRecord(const void* row);

    int64_t replID = 0, replRev = 0, replAct = 0;
    int32_t fut_isin_id = 0;
    double exp_price = 0;
};
