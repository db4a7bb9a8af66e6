// The scheme "Volatility" as an in-memory ini image.
#include "schemes/scheme_image.h"
#include "vireza/volatility.h"

namespace {

using ext::scheme_image::table_def;
using Key = ZvSchemeImageKey;

// Volatility.volat: row buffer 68 bytes.
constexpr Key kVolatilityVolat[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "isin_id,i4"},
    {"field", "sess_id,i4"},
    {"field", "volat,d16.5"},
    {"field", "theor_price,d16.5"},
    {"field", "theor_price_limit,d16.5"},
    {"index", "IDX_volat_ID_U,UNIQUE,replID"},
    {"index", "IDX_volat_REV_U,UNIQUE,replRev"},
    {nullptr, nullptr},
};

// The {nullptr, nullptr} pair closes the list, as it does in the key block above, so new entries
// go before it.
constexpr Key kVolatilityTables[] = {
    {"table", "volat"},
    {nullptr, nullptr},
};
// The table name volat stands here and in the table list above, so a rename has to touch both.
constexpr table_def kVolatility[] = {
    {"table:%s:volat", kVolatilityVolat},
};

}  // namespace

// Hands the static arrays to the shared builder and passes its error code on unchanged.
ZvErrCode CreateVolatilityScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return ext::scheme_image::Build(scheme, vireza::schemes::volatility::kName, kVolatility,
                                    kVolatilityTables);
}
