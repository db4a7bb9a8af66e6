// The ini image the scheme builders hand to ZvSchemeCreateSchemeFromStruct:
// constant item lists per table, and section names formatted with the
// scheme's name at each call ("table:%s:<table>", "dbscheme:%s") into
// buffers on the caller's stack. The builders keep no state.
#pragma once

#include <cstddef>
#include <span>

#include "zvsys/errors.h"
#include "zvsys/scheme.h"
#include "zvsys/scheme_text.h"

namespace ext::scheme_image {

// One table: the pattern of its section name and its items ("field" and
// "index" keys), ended by a null key.
struct table_def {
    const char* section_pattern;
    const ZvSchemeImageKey* items;
};

// The most tables a builder has ("FutInfo").
inline constexpr size_t kMaxTables = 15;

// Builds the scheme `name` of the tables (in table order) and the items of
// its "dbscheme:" section; the library's code, unchanged. More tables than
// kMaxTables give COMMON:WRONG_ARGUMENTS.
ZvErrCode Build(NS_ZvSysScheme::ZvDBScheme** scheme, const char* name,
                std::span<const table_def> tables, const ZvSchemeImageKey* dbscheme_items);

}  // namespace ext::scheme_image
