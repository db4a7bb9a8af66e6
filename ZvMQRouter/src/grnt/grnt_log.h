// The log lines of guaranteed delivery: category "mqgrnt", lines about one
// message end with its tail.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <string>

#include "grnt/grnt.h"

namespace NS_RouterGRNT {

inline constexpr const char* kCat = "mqgrnt";

// ";grnt_id 0x..;addr_to '..';addr_from '..';state N"
inline std::string Tail(const DbRec_Grnt_msg& rec) {
    char buffer[700];
    std::snprintf(buffer, sizeof buffer,
                  ";grnt_id 0x%" PRIX64 ";addr_to '%s';addr_from '%s';state %u", rec.grnt_id,
                  rec.addr_to, rec.addr_from, unsigned{rec.msg_state});
    return buffer;
}

}  // namespace NS_RouterGRNT
