// The market data of one traded contract: a row of common of "FutCommon"
// (CommonRecord) or of "OptCommon" (OptCommonRecord), kept by the
// traded-contracts streams (ext/streams/common_streams.h) with the trend
// flags of how its best prices and trend moved since the record it
// replaced.
//
// A record is built on the stream's message thread; its trend flags are set
// before the stream files it. Once filed it changes only while the stream
// holds the only references to it (the stream then copies a newer row of
// the contract into it, under its lock), so a reference taken from the
// stream is a snapshot that never changes.
#pragma once

#include <cstdint>

class CZvFutCommonDataStream;
class CZvOptCommonDataStream;

namespace ext {

// The trend flags of a record.
inline constexpr uint32_t kBestBuyRose = 0x01;
inline constexpr uint32_t kBestBuyFell = 0x02;
inline constexpr uint32_t kBestSellRose = 0x04;
inline constexpr uint32_t kBestSellFell = 0x08;
inline constexpr uint32_t kTrendUp = 0x10;
inline constexpr uint32_t kTrendDown = 0x20;
inline constexpr uint32_t kTrendFlat = 0x40;

}  // namespace ext

struct CommonRecord {
    // From a row buffer of common of "FutCommon" (ext/schemes/fut_common.h).
    // A date out of range throws std::invalid_argument.
    CommonRecord(const void* row, CZvFutCommonDataStream* owner);
    explicit CommonRecord(CZvFutCommonDataStream* owner);

    // The flags of this record as it replaces `older`, a record of the same
    // instrument: the best buy and best sell flags of `older` move with the
    // new prices (both cleared when a price stayed and mod_time moved on by
    // more than 10 seconds), the trend flags follow the new trend.
    void SetTrendFlags(const CommonRecord& older);

    int64_t replID = 0, replRev = 0, replAct = 0;
    int32_t isin_id = 0;
    double best_sell = 0, best_buy = 0, price = 0, trend = 0;
    int32_t amount = 0;
    int64_t deal_time = 0;
    double min_price = 0, max_price = 0, avr_price = 0, old_kotir = 0;
    int32_t deal_count = 0, contr_count = 0;
    double capital = 0;
    int32_t pos = 0;
    int64_t mod_time = 0;
    double cur_kotir = 0, cur_kotir_real = 0;
    int32_t orders_sell_qty = 0, orders_sell_amount = 0, orders_buy_qty = 0, orders_buy_amount = 0;
    double open_price = 0, close_price = 0;
    uint32_t trendFlags = 0;
    CZvFutCommonDataStream* owner;
};

// The options terminal's: isin_is_spec in place of cur_kotir and
// cur_kotir_real.
struct OptCommonRecord {
    // From a row buffer of common of "OptCommon" (ext/schemes/opt_common.h).
    OptCommonRecord(const void* row, CZvOptCommonDataStream* owner);
    explicit OptCommonRecord(CZvOptCommonDataStream* owner);

    void SetTrendFlags(const OptCommonRecord& older);

    int64_t replID = 0, replRev = 0, replAct = 0;
    int32_t isin_id = 0;
    double best_sell = 0, best_buy = 0, price = 0, trend = 0;
    int32_t amount = 0;
    int64_t deal_time = 0;
    double min_price = 0, max_price = 0, avr_price = 0, old_kotir = 0;
    int32_t deal_count = 0, contr_count = 0;
    double capital = 0;
    int32_t pos = 0;
    int64_t mod_time = 0;
    int8_t isin_is_spec = 0;
    int32_t orders_sell_qty = 0, orders_sell_amount = 0, orders_buy_qty = 0, orders_buy_amount = 0;
    double open_price = 0, close_price = 0;
    uint32_t trendFlags = 0;
    CZvOptCommonDataStream* owner;
};
