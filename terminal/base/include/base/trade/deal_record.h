// DealRecord: one deal of the futures session as the trade document files
// it, shared through ext::ref_ptr between the document's containers and the
// windows. Built once on the "trade" connection's thread and not changed
// after, so a reference may be read without the document's lock.
//
// An own deal (a row of user_deal) keeps the client codes of the sides the
// terminal may see: a side's client part is kept when the main frame's
// "all codes" option is on, the deal is non-system, or the side's login
// (blanks trimmed) is the terminal's own login; otherwise it stays empty and
// a warning is logged. A deal with a client on either side is an own deal;
// every other deal is filed with the deals of the whole market.
#pragma once

#include <cstdint>
#include <string>

#include "ext/ref_ptr.h"

struct DealRecord {
    // From a row buffer of user_deal (ext/schemes/fut_user_deal.h). A date
    // out of range throws std::invalid_argument.
    static ext::ref_ptr<DealRecord> FromUserDeal(const void* row, bool all_code,
                                                 const std::string& login);
    // From a row buffer of deal (ext/schemes/deals.h); throws as above.
    static ext::ref_ptr<DealRecord> FromDeal(const void* row);

    bool IsOwn() const { return !buyer_client.empty() || !seller_client.empty(); }

    int64_t replRev = 0;
    int64_t id_deal = 0;
    int32_t isin_id = 0;
    double price = 0;
    int32_t amount = 0;
    std::string buyer_client, buyer_firm;
    std::string seller_client, seller_firm;
    std::string buyer_login, seller_login;
    std::string buyer_comment, seller_comment;
    double seller_fee = 0, buyer_fee = 0;
    int32_t seller_ext_id = 0, buyer_ext_id = 0;
    // Calendar seconds of the deal time taken as local time.
    int64_t moment = 0;
    bool non_system = false;
    // The kind code (DealKindCode), or empty.
    std::string kind;
};

// The deal kind of a side's status word and the row's nosystem value: "R"
// (bits 0x4 and 0x8), "E" (0x20), "D" (0x800000), "P" (0x800), "1"/"2"
// (0x2000), "R1"/"R2" (0x20000), "S1"/"S2" (0x40000) — the second of each
// pair with bit 0x4000 — else "N" for nosystem 1, else empty; the first
// rule that matches.
std::string DealKindCode(int32_t status, int32_t nosystem);
