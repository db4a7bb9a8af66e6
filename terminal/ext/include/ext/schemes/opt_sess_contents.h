// The custom scheme "OptSessContents" of the options session-contents store on VALMO_OPTINFO_REPL.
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
ZvErrCode CreateOptSessContentsScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::opt_sess_contents {

// Compile-time map of the row buffers of four tables, each with its own offsets, size and
// scheme-ordered field list. A reader selects the table by kIndex and applies only that struct's
// descriptors to the row, because fields of the same name sit at different offsets: code_vcb is at
// 160, 24 and 29 in the three tables that have it. The structs carry no row data and no links
// between tables; isin_id, fut_isin_id, sess_id and code_vcb merely recur as fields. All offsets
// are literals that must stay in step with the scheme from CreateOptSessContentsScheme.
inline constexpr char kName[] = "OptSessContents";
inline constexpr uint32_t kTableCount = 4;

// Shares its name with the enclosing namespace, so from outside it is written
// opt_sess_contents::opt_sess_contents.
struct opt_sess_contents : repl_fields {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 380;
    static constexpr int_field<int32_t> sess_id{"sess_id", 24};
    static constexpr int_field<int32_t> isin_id{"isin_id", 28};
    // A text field takes one byte more than its length: 32 + 26 = 58, where short_isin starts at
    // once, as text needs no alignment.
    static constexpr text_field isin{"isin", 32, 25};
    static constexpr text_field short_isin{"short_isin", 58, 25};
    static constexpr text_field name{"name", 84, 75};
    static constexpr text_field code_vcb{"code_vcb", 160, 25};
    // code_vcb ends at 160 + 26 = 186; the integer aligns to 188.
    static constexpr int_field<int32_t> fut_isin_id{"fut_isin_id", 188};
    static constexpr int_field<int8_t> is_limited{"is_limited", 192};
    // Starts at an odd offset, directly after the one-byte is_limited. Decimals are packed without
    // alignment, so the three 11-byte ones run 193, 204, 215 and end at 226.
    static constexpr decimal_field limit_up{"limit_up", 193, 16, 5};
    static constexpr decimal_field limit_down{"limit_down", 204, 16, 5};
    static constexpr decimal_field old_kotir{"old_kotir", 215, 16, 5};
    // The scale changes the width: 16, 2 takes 10 bytes against 11 for 16, 5, hence 226, 236 and
    // then 246.
    static constexpr decimal_field bgo_c{"bgo_c", 226, 16, 2};
    static constexpr decimal_field bgo_nc{"bgo_nc", 236, 16, 2};
    static constexpr int_field<int8_t> europe{"europe", 246};
    static constexpr int_field<int8_t> put{"put", 247};
    static constexpr decimal_field strike{"strike", 248, 16, 5};
    static constexpr int_field<int32_t> roundto{"roundto", 260};
    static constexpr decimal_field min_step{"min_step", 264, 16, 5};
    static constexpr int_field<int32_t> lot_volume{"lot_volume", 276};
    static constexpr decimal_field step_price{"step_price", 280, 16, 5};
    static constexpr time_field d_pg{"d_pg", 292};
    static constexpr time_field d_exec_beg{"d_exec_beg", 302};
    static constexpr time_field d_exec_end{"d_exec_end", 312};
    // Times take 10 bytes each, so d_exec_end ends at 322 and this integer aligns to 324.
    static constexpr int_field<int32_t> signs{"signs", 324};
    static constexpr decimal_field last_cl_quote{"last_cl_quote", 328, 16, 5};
    static constexpr decimal_field bgo_buy{"bgo_buy", 339, 16, 2};
    // bgo_buy ends at 339 + 10 = 349, so three bytes stay unused before 352.
    static constexpr int_field<int32_t> base_isin_id{"base_isin_id", 352};
    static constexpr int_field<int32_t> sort_order{"sort_order", 356};
    static constexpr time_field d_start{"d_start", 360};
    static constexpr decimal_field exch_pay{"exch_pay", 370, 16, 2};
    static constexpr auto kFields = std::tuple_cat(
        kReplFields,
        std::tuple(sess_id, isin_id, isin, short_isin, name, code_vcb, fut_isin_id, is_limited,
                   limit_up, limit_down, old_kotir, bgo_c, bgo_nc, europe, put, strike, roundto,
                   min_step, lot_volume, step_price, d_pg, d_exec_beg, d_exec_end, signs,
                   last_cl_quote, bgo_buy, base_isin_id, sort_order, d_start, exch_pay));
};

// The only gap between its own fields is the two bytes before min_vol; one-byte flags sit directly
// after the decimals they follow, which puts clear_pay at the odd offset 143.
struct opt_vcb : repl_fields {
    static constexpr uint32_t kIndex = 1;
    static constexpr uint32_t kRowSize = 200;
    static constexpr text_field code_vcb{"code_vcb", 24, 25};
    static constexpr text_field name{"name", 50, 75};
    static constexpr text_field exec_type{"exec_type", 126, 1};
    static constexpr text_field curr{"curr", 128, 3};
    static constexpr decimal_field exch_pay{"exch_pay", 132, 16, 2};
    static constexpr int_field<int8_t> exch_pay_scalped{"exch_pay_scalped", 142};
    static constexpr decimal_field clear_pay{"clear_pay", 143, 16, 2};
    static constexpr int_field<int8_t> clear_pay_scalped{"clear_pay_scalped", 153};
    // A 7, 3 decimal takes 6 bytes: 154, 160, then 166 for trade_scheme.
    static constexpr decimal_field sell_fee{"sell_fee", 154, 7, 3};
    static constexpr decimal_field buy_fee{"buy_fee", 160, 7, 3};
    static constexpr text_field trade_scheme{"trade_scheme", 166, 1};
    static constexpr decimal_field coeff_out{"coeff_out", 168, 7, 3};
    static constexpr int_field<int8_t> is_spec{"is_spec", 174};
    static constexpr decimal_field spec_spread{"spec_spread", 175, 16, 5};
    // spec_spread ends at 175 + 11 = 186, so this aligns to 188; client_code then fills 192 to 199
    // and closes the 200-byte row.
    static constexpr int_field<int32_t> min_vol{"min_vol", 188};
    static constexpr text_field client_code{"client_code", 192, 7};
    static constexpr auto kFields = std::tuple_cat(
        kReplFields, std::tuple(code_vcb, name, exec_type, curr, exch_pay, exch_pay_scalped,
                                clear_pay, clear_pay_scalped, sell_fee, buy_fee, trade_scheme,
                                coeff_out, is_spec, spec_spread, min_vol, client_code));
};

// The row size of 68 is a multiple of 4 but not of 8, so in rows laid back to back the 64-bit
// exporder_id would not stay 8-byte aligned.
struct opt_exp_orders : repl_fields {
    static constexpr uint32_t kIndex = 2;
    static constexpr uint32_t kRowSize = 68;
    static constexpr int_field<int64_t> exporder_id{"exporder_id", 24};
    static constexpr text_field client_code{"client_code", 32, 7};
    static constexpr int_field<int32_t> isin_id{"isin_id", 40};
    static constexpr int_field<int32_t> amount{"amount", 44};
    static constexpr int_field<int32_t> sess_id{"sess_id", 48};
    static constexpr time_field date{"date", 52};
    // date ends at 52 + 10 = 62; the integer aligns to 64 and ends the row at 68.
    static constexpr int_field<int32_t> amount_apply{"amount_apply", 64};
    static constexpr auto kFields = std::tuple_cat(
        kReplFields,
        std::tuple(exporder_id, client_code, isin_id, amount, sess_id, date, amount_apply));
};

struct opt_exprule : repl_fields {
    static constexpr uint32_t kIndex = 3;
    static constexpr uint32_t kRowSize = 96;
    static constexpr text_field broker_code{"broker_code", 24, 4};
    // Follows the 5 bytes of broker_code directly at 29 and ends at 55, one byte short of
    // fut_isin_id.
    static constexpr text_field code_vcb{"code_vcb", 29, 25};
    static constexpr int_field<int32_t> fut_isin_id{"fut_isin_id", 56};
    static constexpr int_field<int32_t> X_type{"X_type", 60};
    // Ends at 64 + 11 = 75, one byte before the next integer; exp_price repeats the pattern, 80 +
    // 11 = 91, before pr_active at 92.
    static constexpr decimal_field X{"X", 64, 16, 5};
    static constexpr int_field<int32_t> is_deny_out_money{"is_deny_out_money", 76};
    static constexpr decimal_field exp_price{"exp_price", 80, 16, 5};
    static constexpr int_field<int32_t> pr_active{"pr_active", 92};
    static constexpr auto kFields =
        std::tuple_cat(kReplFields, std::tuple(broker_code, code_vcb, fut_isin_id, X_type, X,
                                               is_deny_out_money, exp_price, pr_active));
};

}  // namespace ext::schemes::opt_sess_contents
