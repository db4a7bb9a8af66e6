// The custom scheme "FutSessContents" of the instruments-of-session store on VALMO_FUTINFO_REPL.
// Per table: its index in the scheme, the size of its row buffer and each
// field's offset and type in it (the plain layout the record library gives
// the table), with kFields listing them in scheme order (ext/row.h).
#pragma once

#include <cstdint>
#include <tuple>

#include "ext/row.h"
#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateFutSessContentsScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::fut_sess_contents {

inline constexpr char kName[] = "FutSessContents";
// Table indexes run from 0 to one less than this count, so a new table raises it and takes the
// next free kIndex.
inline constexpr uint32_t kTableCount = 2;

// Offsets are literals, so nothing recomputes them: inserting, removing or resizing one field
// means working out again every offset after it, and kRowSize too. The table's own fields start at
// byte 24, behind those in kReplFields.
struct fut_sess_contents : repl_fields {
    static constexpr uint32_t kIndex = 0;
    // The last field, exch_pay, starts at 410 and takes 11 bytes, ending at 421; the size is then
    // rounded up to a multiple of 4, giving 424.
    static constexpr uint32_t kRowSize = 424;
    static constexpr int_field<int32_t> sess_id{"sess_id", 24};
    static constexpr int_field<int32_t> isin_id{"isin_id", 28};
    static constexpr int_field<int32_t> isin_id_rd{"isin_id_rd", 32};
    static constexpr int_field<int32_t> isin_id_rb{"isin_id_rb", 36};
    // A text field takes one byte more than its stated length: 25 gives 26 bytes, so the next
    // field starts at 40 + 26 = 66, with no padding between texts.
    static constexpr text_field short_isin{"short_isin", 40, 25};
    static constexpr text_field isin{"isin", 66, 25};
    static constexpr text_field name{"name", 92, 75};
    static constexpr int_field<int32_t> inst_term{"inst_term", 168};
    static constexpr text_field code_vcb{"code_vcb", 172, 25};
    static constexpr int_field<int8_t> is_limited{"is_limited", 198};
    // Decimals are not aligned. This one starts at the odd offset 199, right after the one-byte
    // is_limited, and 16 digits with 5 decimals take 11 bytes, so limit_down follows at 210.
    static constexpr decimal_field limit_up{"limit_up", 199, 16, 5};
    static constexpr decimal_field limit_down{"limit_down", 210, 16, 5};
    static constexpr decimal_field old_kotir{"old_kotir", 221, 16, 5};
    // With 2 decimals instead of 5, the 16 digits take 10 bytes, hence the step from 232 to 242.
    static constexpr decimal_field buy_deposit{"buy_deposit", 232, 16, 2};
    static constexpr decimal_field sell_deposit{"sell_deposit", 242, 16, 2};
    static constexpr int_field<int32_t> roundto{"roundto", 252};
    // Ends at 267; the four-byte integer after it must start on a multiple of 4, so one byte of
    // padding puts lot_volume at 268.
    static constexpr decimal_field min_step{"min_step", 256, 16, 5};
    static constexpr int_field<int32_t> lot_volume{"lot_volume", 268};
    static constexpr decimal_field step_price{"step_price", 272, 16, 5};
    // A time takes 10 bytes and starts on an even offset: step_price ends at 283, so this begins
    // at 284.
    static constexpr time_field d_pg{"d_pg", 284};
    static constexpr int_field<int8_t> is_spread{"is_spread", 294};
    static constexpr decimal_field coeff{"coeff", 295, 9, 6};
    static constexpr time_field d_exp{"d_exp", 302};
    static constexpr int_field<int8_t> is_percent{"is_percent", 312};
    static constexpr decimal_field percent_rate{"percent_rate", 313, 6, 2};
    static constexpr decimal_field last_cl_quote{"last_cl_quote", 318, 16, 5};
    static constexpr int_field<int32_t> signs{"signs", 332};
    static constexpr int_field<int8_t> is_trade_evening{"is_trade_evening", 336};
    static constexpr int_field<int32_t> ticker{"ticker", 340};
    static constexpr int_field<int32_t> state{"state", 344};
    static constexpr int_field<int8_t> price_dir{"price_dir", 348};
    static constexpr int_field<int32_t> multileg_type{"multileg_type", 352};
    static constexpr int_field<int32_t> legs_qty{"legs_qty", 356};
    static constexpr decimal_field step_price_clr{"step_price_clr", 360, 16, 5};
    static constexpr decimal_field step_price_interclr{"step_price_interclr", 371, 16, 5};
    static constexpr decimal_field step_price_curr{"step_price_curr", 382, 16, 5};
    static constexpr int_field<int32_t> sort_order{"sort_order", 396};
    static constexpr time_field d_start{"d_start", 400};
    static constexpr decimal_field exch_pay{"exch_pay", 410, 16, 5};
    // The order must match the scheme's, and a field declared above but missing here still
    // compiles while staying out of the list.
    static constexpr auto kFields = std::tuple_cat(
        kReplFields,
        std::tuple(sess_id, isin_id, isin_id_rd, isin_id_rb, short_isin, isin, name, inst_term,
                   code_vcb, is_limited, limit_up, limit_down, old_kotir, buy_deposit, sell_deposit,
                   roundto, min_step, lot_volume, step_price, d_pg, is_spread, coeff, d_exp,
                   is_percent, percent_rate, last_cl_quote, signs, is_trade_evening, ticker, state,
                   price_dir, multileg_type, legs_qty, step_price_clr, step_price_interclr,
                   step_price_curr, sort_order, d_start, exch_pay));
};

struct multileg_dict : repl_fields {
    static constexpr uint32_t kIndex = 1;
    // Four integers of 4 bytes from offset 24 end exactly at 40, so no padding is needed.
    static constexpr uint32_t kRowSize = 40;
    static constexpr int_field<int32_t> sess_id{"sess_id", 24};
    static constexpr int_field<int32_t> isin_id{"isin_id", 28};
    static constexpr int_field<int32_t> isin_id_leg{"isin_id_leg", 32};
    static constexpr int_field<int32_t> qty_ratio{"qty_ratio", 36};
    static constexpr auto kFields =
        std::tuple_cat(kReplFields, std::tuple(sess_id, isin_id, isin_id_leg, qty_ratio));
};

}  // namespace ext::schemes::fut_sess_contents
