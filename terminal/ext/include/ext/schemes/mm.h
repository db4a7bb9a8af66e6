// The custom scheme "MM" of the market-maker stream on VALMO_MM_REPL.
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
ZvErrCode CreateMMScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::mm {

// Compile-time map of where each field of three tables lies inside a raw row buffer. Code picks a
// table by its kIndex, then reaches a field through its descriptor or walks kFields to visit them
// in scheme order. Nothing here holds row data, so the descriptors are shared by every row of a
// table. The offsets are literals and must agree with the scheme that CreateMMScheme builds; a
// changed field type or position means new offsets for what follows it and often a new kRowSize.
inline constexpr char kName[] = "MM";
inline constexpr uint32_t kTableCount = 3;

// Its own fields start at offset 24, after the bytes left to kReplFields. The last one, agmt_id,
// ends at 132 + 4 = 136, which is kRowSize.
struct fut_MM_info : repl_fields {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 136;
    static constexpr int_field<int32_t> isin_id{"isin_id", 24};
    static constexpr int_field<int32_t> sess_id{"sess_id", 28};
    static constexpr decimal_field spread{"spread", 32, 16, 5};
    static constexpr decimal_field price_edge_sell{"price_edge_sell", 43, 16, 5};
    // A 16, 5 decimal takes 11 bytes, so price_edge_sell ends at 43 + 11 = 54; this 4-byte integer
    // starts at the next multiple of 4, 56, leaving two bytes unused.
    static constexpr int_field<int32_t> amount_sells{"amount_sells", 56};
    static constexpr decimal_field price_edge_buy{"price_edge_buy", 60, 16, 5};
    static constexpr int_field<int32_t> amount_buys{"amount_buys", 72};
    static constexpr decimal_field mm_spread{"mm_spread", 76, 16, 5};
    static constexpr int_field<int32_t> mm_amount{"mm_amount", 88};
    static constexpr int_field<int8_t> spread_sign{"spread_sign", 92};
    static constexpr int_field<int8_t> amount_sign{"amount_sign", 93};
    static constexpr decimal_field percent_time{"percent_time", 94, 6, 2};
    static constexpr time_field period_start{"period_start", 100};
    static constexpr time_field period_end{"period_end", 110};
    static constexpr text_field client_code{"client_code", 120, 7};
    static constexpr int_field<int32_t> active_sign{"active_sign", 128};
    static constexpr int_field<int32_t> agmt_id{"agmt_id", 132};
    // The descriptors must be declared above this initializer, since a static member's initializer
    // sees only earlier members.
    static constexpr auto kFields = std::tuple_cat(
        kReplFields,
        std::tuple(isin_id, sess_id, spread, price_edge_sell, amount_sells, price_edge_buy,
                   amount_buys, mm_spread, mm_amount, spread_sign, amount_sign, percent_time,
                   period_start, period_end, client_code, active_sign, agmt_id));
};

// Offsets match fut_MM_info up to and including client_code, then part: active_sign is at 140 here
// but at 128 there, so the tail of one table must not be read with the other's descriptors.
struct opt_MM_info : repl_fields {
    static constexpr uint32_t kIndex = 1;
    static constexpr uint32_t kRowSize = 148;
    static constexpr int_field<int32_t> isin_id{"isin_id", 24};
    static constexpr int_field<int32_t> sess_id{"sess_id", 28};
    static constexpr decimal_field spread{"spread", 32, 16, 5};
    static constexpr decimal_field price_edge_sell{"price_edge_sell", 43, 16, 5};
    static constexpr int_field<int32_t> amount_sells{"amount_sells", 56};
    static constexpr decimal_field price_edge_buy{"price_edge_buy", 60, 16, 5};
    static constexpr int_field<int32_t> amount_buys{"amount_buys", 72};
    static constexpr decimal_field mm_spread{"mm_spread", 76, 16, 5};
    static constexpr int_field<int32_t> mm_amount{"mm_amount", 88};
    static constexpr int_field<int8_t> spread_sign{"spread_sign", 92};
    static constexpr int_field<int8_t> amount_sign{"amount_sign", 93};
    static constexpr decimal_field percent_time{"percent_time", 94, 6, 2};
    static constexpr time_field period_start{"period_start", 100};
    static constexpr time_field period_end{"period_end", 110};
    static constexpr text_field client_code{"client_code", 120, 7};
    // Takes bytes 128 to 138, and the next integer aligns to 140. That moves the two last fields
    // by 12 and grows the row from 136 to 148.
    static constexpr decimal_field cstrike_offset{"cstrike_offset", 128, 16, 5};
    static constexpr int_field<int32_t> active_sign{"active_sign", 140};
    static constexpr int_field<int32_t> agmt_id{"agmt_id", 144};
    static constexpr auto kFields = std::tuple_cat(
        kReplFields,
        std::tuple(isin_id, sess_id, spread, price_edge_sell, amount_sells, price_edge_buy,
                   amount_buys, mm_spread, mm_amount, spread_sign, amount_sign, percent_time,
                   period_start, period_end, client_code, cstrike_offset, active_sign, agmt_id));
};

// Here sess_id comes first, at 24, where the other two tables have isin_id.
struct cs_mm_rule : repl_fields {
    static constexpr uint32_t kIndex = 2;
    static constexpr uint32_t kRowSize = 40;
    static constexpr int_field<int32_t> sess_id{"sess_id", 24};
    // Length 4, not 7 as in the other tables. It takes 5 bytes and ends at 33, so isin_id aligns
    // to 36.
    static constexpr text_field client_code{"client_code", 28, 4};
    static constexpr int_field<int32_t> isin_id{"isin_id", 36};
    static constexpr auto kFields =
        std::tuple_cat(kReplFields, std::tuple(sess_id, client_code, isin_id));
};

}  // namespace ext::schemes::mm
