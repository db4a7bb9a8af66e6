// The custom scheme "FutInfo" of the futures reference-data store on VALMO_FUTINFO_REPL.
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
ZvErrCode CreateFutInfoScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::fut_info {

inline constexpr char kName[] = "FutInfo";
// The kIndex values below run from 0 to 14 without a gap, so an added table takes index 15 and
// raises this count to 16.
inline constexpr uint32_t kTableCount = 15;

// The offsets here and in the tables below follow one pattern: integers of 4 and 8 bytes start at
// multiples of 4, dates and 2-byte integers at even offsets, and texts, decimals and single bytes
// wherever the previous field ends. The row size is rounded up to a multiple of 4. Widening or
// moving one field therefore shifts the later ones, and kRowSize may change too.
struct session : repl_fields {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 144;
    // LessByFirstKey reads this field by its position, as the signed 32-bit integer at offset 24,
    // and not by its name; another field put first would silently change the order of sorted
    // sessions.
    static constexpr int_field<int32_t> sess_id{"sess_id", 24};
    static constexpr time_field begin{"begin", 28};
    static constexpr time_field end{"end", 38};
    static constexpr int_field<int32_t> state{"state", 48};
    static constexpr int_field<int32_t> opt_sess_id{"opt_sess_id", 52};
    static constexpr time_field inter_cl_begin{"inter_cl_begin", 56};
    static constexpr time_field inter_cl_end{"inter_cl_end", 66};
    static constexpr int_field<int32_t> inter_cl_state{"inter_cl_state", 76};
    static constexpr int_field<int8_t> eve_on{"eve_on", 80};
    // eve_on takes only byte 80, and a date needs an even offset, so byte 81 is padding. The same
    // happens after mon_on, where byte 103 is skipped.
    static constexpr time_field eve_begin{"eve_begin", 82};
    static constexpr time_field eve_end{"eve_end", 92};
    static constexpr int_field<int8_t> mon_on{"mon_on", 102};
    static constexpr time_field mon_begin{"mon_begin", 104};
    static constexpr time_field mon_end{"mon_end", 114};
    static constexpr time_field pos_transfer_begin{"pos_transfer_begin", 124};
    // The last date ends at 134 + 10 = 144, so the row has no padding at its end. A prohibition
    // row is also 144 bytes, so a check of the buffer size alone cannot tell the two tables apart.
    static constexpr time_field pos_transfer_end{"pos_transfer_end", 134};
    static constexpr auto kFields = std::tuple_cat(
        kReplFields, std::tuple(sess_id, begin, end, state, opt_sess_id, inter_cl_begin,
                                inter_cl_end, inter_cl_state, eve_on, eve_begin, eve_end, mon_on,
                                mon_begin, mon_end, pos_transfer_begin, pos_transfer_end));
};

struct fut_vcb : repl_fields {
    static constexpr uint32_t kIndex = 1;
    static constexpr uint32_t kRowSize = 256;
    // A text takes one byte more than its character count, for the terminator: 24 + 25 + 1 = 50,
    // where name starts.
    static constexpr text_field code_vcb{"code_vcb", 24, 25};
    static constexpr text_field name{"name", 50, 75};
    static constexpr text_field exec_type{"exec_type", 126, 1};
    static constexpr text_field curr{"curr", 128, 3};
    // Precision and scale are both even, so the decimal takes 16 / 2 + 2 = 10 bytes and ends at
    // 142.
    static constexpr decimal_field exch_pay{"exch_pay", 132, 16, 2};
    static constexpr int_field<int8_t> exch_pay_scalped{"exch_pay_scalped", 142};
    static constexpr decimal_field clear_pay{"clear_pay", 143, 16, 2};
    static constexpr int_field<int8_t> clear_pay_scalped{"clear_pay_scalped", 153};
    // An odd precision or scale adds one byte after the integer division: 7 / 2 = 3, plus 1, plus
    // 2 gives 6 bytes, from 154 to 160.
    static constexpr decimal_field sell_fee{"sell_fee", 154, 7, 3};
    static constexpr decimal_field buy_fee{"buy_fee", 160, 7, 3};
    static constexpr text_field trade_scheme{"trade_scheme", 166, 1};
    static constexpr text_field section{"section", 168, 50};
    // With the same precision as exch_pay but an odd scale, this decimal takes 11 bytes, not 10.
    // Changing only a scale can thus move every field that follows.
    static constexpr decimal_field exch_pay_spot{"exch_pay_spot", 219, 16, 5};
    static constexpr text_field client_code{"client_code", 230, 7};
    static constexpr decimal_field exch_pay_spot_repo{"exch_pay_spot_repo", 238, 16, 5};
    // The decimal before it ends at 249, so bytes 249 to 251 are padding that brings this integer
    // to a multiple of 4.
    static constexpr int_field<int32_t> rate_id{"rate_id", 252};
    static constexpr auto kFields = std::tuple_cat(
        kReplFields, std::tuple(code_vcb, name, exec_type, curr, exch_pay, exch_pay_scalped,
                                clear_pay, clear_pay_scalped, sell_fee, buy_fee, trade_scheme,
                                section, exch_pay_spot, client_code, exch_pay_spot_repo, rate_id));
};

struct fut_instruments : repl_fields {
    static constexpr uint32_t kIndex = 2;
    static constexpr uint32_t kRowSize = 356;
    static constexpr int_field<int32_t> isin_id{"isin_id", 24};
    static constexpr text_field short_isin{"short_isin", 28, 25};
    static constexpr text_field isin{"isin", 54, 25};
    static constexpr text_field name{"name", 80, 75};
    static constexpr int_field<int32_t> inst_term{"inst_term", 156};
    static constexpr text_field code_vcb{"code_vcb", 160, 25};
    static constexpr int_field<int8_t> is_limited{"is_limited", 186};
    static constexpr decimal_field old_kotir{"old_kotir", 187, 16, 5};
    static constexpr int_field<int32_t> roundto{"roundto", 200};
    static constexpr decimal_field min_step{"min_step", 204, 16, 5};
    // min_step ends at 204 + 11 = 215, which leaves one byte of padding before this integer.
    static constexpr int_field<int32_t> lot_volume{"lot_volume", 216};
    static constexpr decimal_field step_price{"step_price", 220, 16, 5};
    static constexpr time_field d_pg{"d_pg", 232};
    static constexpr int_field<int8_t> is_spread{"is_spread", 242};
    static constexpr decimal_field coeff{"coeff", 243, 9, 6};
    static constexpr time_field d_exp{"d_exp", 250};
    static constexpr int_field<int8_t> is_percent{"is_percent", 260};
    static constexpr decimal_field percent_rate{"percent_rate", 261, 6, 2};
    static constexpr decimal_field last_cl_quote{"last_cl_quote", 266, 16, 5};
    static constexpr int_field<int32_t> signs{"signs", 280};
    // Twenty digits are more than a double can hold exactly, so a value read with ReadField may be
    // rounded in its last places. The field takes 20 / 2 + 1 + 2 = 13 bytes.
    static constexpr decimal_field volat_min{"volat_min", 284, 20, 15};
    static constexpr decimal_field volat_max{"volat_max", 297, 20, 15};
    static constexpr int_field<int8_t> price_dir{"price_dir", 310};
    static constexpr int_field<int32_t> multileg_type{"multileg_type", 312};
    static constexpr int_field<int32_t> legs_qty{"legs_qty", 316};
    static constexpr decimal_field step_price_clr{"step_price_clr", 320, 16, 5};
    static constexpr decimal_field step_price_interclr{"step_price_interclr", 331, 16, 5};
    // Ends at 342 + 11 = 353; three bytes of padding round the row up to 356.
    static constexpr decimal_field step_price_curr{"step_price_curr", 342, 16, 5};
    static constexpr auto kFields = std::tuple_cat(
        kReplFields,
        std::tuple(isin_id, short_isin, isin, name, inst_term, code_vcb, is_limited, old_kotir,
                   roundto, min_step, lot_volume, step_price, d_pg, is_spread, coeff, d_exp,
                   is_percent, percent_rate, last_cl_quote, signs, volat_min, volat_max, price_dir,
                   multileg_type, legs_qty, step_price_clr, step_price_interclr, step_price_curr));
};

struct diler : repl_fields {
    static constexpr uint32_t kIndex = 3;
    static constexpr uint32_t kRowSize = 300;
    // Must stay the first field after the replication fields: LessByCode takes the sort key from
    // offset 24. It allows the text to run to the end of the row and relies on the terminator to
    // stop it before name.
    static constexpr text_field client_code{"client_code", 24, 7};
    // The 200 characters are CP1251 bytes. ReadField converts them to UTF-8, where a Cyrillic
    // letter takes two bytes, so the resulting string can be longer than 200 bytes.
    static constexpr text_field name{"name", 32, 200};
    static constexpr text_field vqn_code{"vqn_code", 233, 50};
    static constexpr int_field<int32_t> status{"status", 284};
    static constexpr text_field transfer_code{"transfer_code", 288, 7};
    static constexpr int_field<int32_t> signs{"signs", 296};
    static constexpr auto kFields = std::tuple_cat(
        kReplFields, std::tuple(client_code, name, vqn_code, status, transfer_code, signs));
};

struct investr : repl_fields {
    static constexpr uint32_t kIndex = 4;
    static constexpr uint32_t kRowSize = 240;
    static constexpr text_field client_code{"client_code", 24, 7};
    static constexpr text_field name{"name", 32, 200};
    // client_code and name lie where they do in diler, but status is at 236 here and at 284 there,
    // so the field constants of the two tables are not interchangeable.
    static constexpr int_field<int32_t> status{"status", 236};
    static constexpr auto kFields =
        std::tuple_cat(kReplFields, std::tuple(client_code, name, status));
};

struct usd_online : repl_fields {
    static constexpr uint32_t kIndex = 5;
    static constexpr uint32_t kRowSize = 52;
    // This key is 64 bits wide, while LessByFirstKey reads only four bytes at this offset; that
    // ordering does not suit this table.
    static constexpr int_field<int64_t> id{"id", 24};
    static constexpr decimal_field rate{"rate", 32, 16, 4};
    static constexpr time_field moment{"moment", 42};
    static constexpr auto kFields = std::tuple_cat(kReplFields, std::tuple(id, rate, moment));
};

struct trf_accounts : repl_fields {
    static constexpr uint32_t kIndex = 6;
    static constexpr uint32_t kRowSize = 580;
    static constexpr text_field client_code{"client_code", 24, 7};
    static constexpr text_field name{"name", 32, 200};
    static constexpr text_field tn_account{"tn_account", 233, 34};
    static constexpr text_field bank{"bank", 268, 200};
    static constexpr text_field corr_account{"corr_account", 469, 34};
    static constexpr text_field bic{"bic", 504, 20};
    static constexpr text_field vatin{"vatin", 525, 50};
    // The seven texts before it are packed without gaps, from 24 to 576. This single byte is
    // followed by three bytes of padding, up to 580.
    static constexpr int_field<int8_t> is_multicode{"is_multicode", 576};
    static constexpr auto kFields = std::tuple_cat(
        kReplFields,
        std::tuple(client_code, name, tn_account, bank, corr_account, bic, vatin, is_multicode));
};

struct trf_accounts_map : repl_fields {
    static constexpr uint32_t kIndex = 7;
    static constexpr uint32_t kRowSize = 68;
    static constexpr text_field client_code{"client_code", 24, 7};
    // LessByCode would compare client_code alone, so two rows of one client with different
    // accounts would count as equal in that order.
    static constexpr text_field tn_account{"tn_account", 32, 34};
    static constexpr auto kFields =
        std::tuple_cat(kReplFields, std::tuple(client_code, tn_account));
};

struct fut_bond_registry : repl_fields {
    static constexpr uint32_t kIndex = 8;
    static constexpr uint32_t kRowSize = 180;
    static constexpr int_field<int32_t> bond_id{"bond_id", 24};
    static constexpr text_field small_name{"small_name", 28, 25};
    static constexpr text_field short_isin{"short_isin", 54, 25};
    static constexpr text_field name{"name", 80, 75};
    static constexpr time_field date_redempt{"date_redempt", 156};
    static constexpr decimal_field nominal{"nominal", 166, 16, 5};
    static constexpr int_field<int8_t> bond_type{"bond_type", 177};
    // The table's only 2-byte integer; bond_type at 177 fills the odd byte before it, so no
    // padding is needed and the row ends at exactly 180.
    static constexpr int_field<int16_t> year_base{"year_base", 178};
    static constexpr auto kFields =
        std::tuple_cat(kReplFields, std::tuple(bond_id, small_name, short_isin, name, date_redempt,
                                               nominal, bond_type, year_base));
};

struct fut_bond_isin : repl_fields {
    static constexpr uint32_t kIndex = 9;
    static constexpr uint32_t kRowSize = 40;
    static constexpr int_field<int32_t> isin_id{"isin_id", 24};
    static constexpr int_field<int32_t> bond_id{"bond_id", 28};
    // Takes 5 / 2 + 1 + 2 = 5 bytes and ends at 37, with three bytes of padding after it. Four of
    // the five digits are decimals, so the largest value is 9.9999.
    static constexpr decimal_field coeff_conversion{"coeff_conversion", 32, 5, 4};
    static constexpr auto kFields =
        std::tuple_cat(kReplFields, std::tuple(isin_id, bond_id, coeff_conversion));
};

struct fut_bond_nkd : repl_fields {
    static constexpr uint32_t kIndex = 10;
    static constexpr uint32_t kRowSize = 52;
    static constexpr int_field<int32_t> bond_id{"bond_id", 24};
    static constexpr time_field date{"date", 28};
    static constexpr decimal_field nkd{"nkd", 38, 16, 7};
    static constexpr int_field<int8_t> is_cupon{"is_cupon", 49};
    static constexpr auto kFields =
        std::tuple_cat(kReplFields, std::tuple(bond_id, date, nkd, is_cupon));
};

// Rows of this table, fut_bond_nkd and usd_online are all 52 bytes, so reading with the wrong
// table's size goes unnoticed. Against fut_bond_nkd even the first offsets agree, but the decimal
// at 38 has another scale and byte 49 is padding here.
struct fut_bond_nominal : repl_fields {
    static constexpr uint32_t kIndex = 11;
    static constexpr uint32_t kRowSize = 52;
    static constexpr int_field<int32_t> bond_id{"bond_id", 24};
    static constexpr time_field date{"date", 28};
    static constexpr decimal_field nominal{"nominal", 38, 16, 5};
    static constexpr auto kFields = std::tuple_cat(kReplFields, std::tuple(bond_id, date, nominal));
};

struct RF : repl_fields {
    static constexpr uint32_t kIndex = 12;
    static constexpr uint32_t kRowSize = 36;
    // Two characters and the terminator end at 27, so one byte of padding precedes op_input.
    static constexpr text_field code{"code", 24, 2};
    static constexpr int_field<int32_t> op_input{"op_input", 28};
    static constexpr int_field<int32_t> rf_input{"rf_input", 32};
    static constexpr auto kFields =
        std::tuple_cat(kReplFields, std::tuple(code, op_input, rf_input));
};

struct prohibition : repl_fields {
    static constexpr uint32_t kIndex = 13;
    static constexpr uint32_t kRowSize = 144;
    static constexpr int_field<int32_t> prohib_id{"prohib_id", 24};
    static constexpr text_field client_code{"client_code", 28, 7};
    static constexpr int_field<int32_t> initiator{"initiator", 36};
    static constexpr text_field section{"section", 40, 50};
    // Offset 92 is a multiple of 4 but not of 8, so a pointer to a 64-bit integer must not be
    // formed here; ReadField copies the bytes out instead. The section text ends at 40 + 51 = 91,
    // one byte before.
    static constexpr int_field<int64_t> group_mask{"group_mask", 92};
    static constexpr text_field code_vcb{"code_vcb", 100, 25};
    // code_vcb ends at 126, and two bytes of padding follow it.
    static constexpr int_field<int32_t> isin_id{"isin_id", 128};
    static constexpr int_field<int32_t> priority{"priority", 132};
    static constexpr int_field<int32_t> type{"type", 136};
    static constexpr int_field<int32_t> is_legacy{"is_legacy", 140};
    static constexpr auto kFields = std::tuple_cat(
        kReplFields, std::tuple(prohib_id, client_code, initiator, section, group_mask, code_vcb,
                                isin_id, priority, type, is_legacy));
};

struct trade_modes : repl_fields {
    static constexpr uint32_t kIndex = 14;
    static constexpr uint32_t kRowSize = 32;
    static constexpr int_field<int32_t> trade_mode_id{"trade_mode_id", 24};
    static constexpr int_field<int32_t> status{"status", 28};
    // Names the replication fields first and then the table's own in scheme order, as every
    // kFields here does; a field declared but left out of the tuple is missed by code that walks
    // the list.
    static constexpr auto kFields = std::tuple_cat(kReplFields, std::tuple(trade_mode_id, status));
};

}  // namespace ext::schemes::fut_info
