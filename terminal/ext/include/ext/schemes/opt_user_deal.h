// The options terminal's scheme "OptUserDeal" (its default name): the table
// user_deal of "FutUserDeal" without id_repo.
// Per table: its index in the scheme and the size of its row buffer, the
// plain layout of its fields that the record library gives for the table.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme under `name` (null: "OptUserDeal"); the library's code. The
// new handle is the caller's.
ZvErrCode CreateOptUserDealScheme(const char* name, NS_ZvSysScheme::ZvDBScheme** scheme);

namespace ext::schemes::opt_user_deal {

inline constexpr char kDefaultName[] = "OptUserDeal";
inline constexpr uint32_t kTableCount = 1;

struct user_deal {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 240;
};

}  // namespace ext::schemes::opt_user_deal
