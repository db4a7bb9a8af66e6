// PositionRecord: one futures position of a client as the trade document
// files it, or an instrument sum row (replRev and replID 0, empty client)
// holding the sums of a firm's positions in one instrument. Shared through
// ext::ref_ptr; a position row is not changed after it is built, a sum row
// only under the document's positions lock.
//
// RepoDealRecord: one repo (multi-leg) deal of the session, built once on
// the "trade" connection's thread and not changed after.
#pragma once

#include <cstdint>
#include <string>

#include "ext/ref_ptr.h"

namespace ext {
class IInstrumentLookup;
}

struct PositionRecord {
    // From a row buffer of position (ext/schemes/pos.h).
    static ext::ref_ptr<PositionRecord> FromPosition(const void* row);

    int64_t replRev = 0;
    int64_t replID = 0;
    std::string firm;    // the client code's first four characters
    std::string client;  // the client code from its fifth character
    int32_t isin_id = 0;
    int32_t open_qty = 0, buys_qty = 0, sells_qty = 0, pos = 0;
    int32_t short_qty = 0;  // -pos when pos is 0 or below
    int32_t long_qty = 0;   // pos when above 0
    double net_volume_rur = 0;
};

struct RepoDealRecord {
    // From a row buffer of multileg_deal (ext/schemes/fut_trade_repo_deals.h);
    // instruments are looked up in `instruments` (null: all unknown). A date
    // out of range throws std::invalid_argument.
    static ext::ref_ptr<RepoDealRecord> FromMultilegDeal(const void* row,
                                                         ext::IInstrumentLookup* instruments);

    bool IsOwn() const { return !buyer_client.empty() || !seller_client.empty(); }

    int64_t replRev = 0;
    int64_t id_deal = 0;
    int32_t isin_id = 0;
    // The instrument's ticker, else the id of its near leg (0 unknown).
    int32_t shown_isin_id = 0;
    // The legs' expiry dates, "%d/%m/%y".
    std::string near_date, far_date;
    int32_t amount = 0;
    double price = 0, swap_price = 0, rate_price = 0;
    std::string buyer_login, seller_login;
    std::string buyer_firm, buyer_client, seller_firm, seller_client;
    bool non_system = false;
    std::string buyer_comment, seller_comment;
    // Calendar seconds of the deal time taken as local time.
    int64_t moment = 0;
    // "repo" or "multileg" (localized) and "R" or "S", "N" in front for a
    // non-system deal; both empty for other kinds.
    std::string kind_text, kind_code;
};
