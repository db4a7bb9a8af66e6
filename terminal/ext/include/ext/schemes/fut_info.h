// The custom scheme "FutInfo" of the futures reference-data store on VALMO_FUTINFO_REPL.
// Per table: its index in the scheme and the size of its row buffer, the
// plain layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateFutInfoScheme(NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::fut_info {

inline constexpr char kName[] = "FutInfo";
inline constexpr uint32_t kTableCount = 15;

struct session {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 144;
};

struct fut_vcb {
    static constexpr uint32_t kIndex = 1;
    static constexpr uint32_t kRowSize = 256;
};

struct fut_instruments {
    static constexpr uint32_t kIndex = 2;
    static constexpr uint32_t kRowSize = 356;
};

struct diler {
    static constexpr uint32_t kIndex = 3;
    static constexpr uint32_t kRowSize = 300;
};

struct investr {
    static constexpr uint32_t kIndex = 4;
    static constexpr uint32_t kRowSize = 240;
};

struct usd_online {
    static constexpr uint32_t kIndex = 5;
    static constexpr uint32_t kRowSize = 52;
};

struct trf_accounts {
    static constexpr uint32_t kIndex = 6;
    static constexpr uint32_t kRowSize = 580;
};

struct trf_accounts_map {
    static constexpr uint32_t kIndex = 7;
    static constexpr uint32_t kRowSize = 68;
};

struct fut_bond_registry {
    static constexpr uint32_t kIndex = 8;
    static constexpr uint32_t kRowSize = 180;
};

struct fut_bond_isin {
    static constexpr uint32_t kIndex = 9;
    static constexpr uint32_t kRowSize = 40;
};

struct fut_bond_nkd {
    static constexpr uint32_t kIndex = 10;
    static constexpr uint32_t kRowSize = 52;
};

struct fut_bond_nominal {
    static constexpr uint32_t kIndex = 11;
    static constexpr uint32_t kRowSize = 52;
};

struct RF {
    static constexpr uint32_t kIndex = 12;
    static constexpr uint32_t kRowSize = 36;
};

struct prohibition {
    static constexpr uint32_t kIndex = 13;
    static constexpr uint32_t kRowSize = 144;
};

struct trade_modes {
    static constexpr uint32_t kIndex = 14;
    static constexpr uint32_t kRowSize = 32;
};

}  // namespace ext::schemes::fut_info
