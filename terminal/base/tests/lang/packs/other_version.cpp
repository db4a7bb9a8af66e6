// A pack of the futures terminal whose table has another version.
#include <cstring>

#include "base/lang_pack.h"

// Exports an empty table whose version is one above ZV_LANG_TABLE_VERSION, next to a GetLangInfo
// that fills whichever outputs are not null.
ZV_LANG_EXPORT const ZvLangResourceTable ZvLangResources = {
    ZV_LANG_TABLE_VERSION + 1, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr};

ZV_LANG_EXPORT void GetLangInfo(char* identity, int32_t* kind, int32_t* language_id, char* name) {
    static const char kIdentity[] = "65366753-316B-4D12-A1A2-EFB9B4C59B06";
    // The size counts the terminating zero: 36 characters and one more, 37 bytes.
    if (identity) std::memcpy(identity, kIdentity, sizeof kIdentity);
    if (kind) *kind = 1;
    if (language_id) *language_id = 1;
    if (name) std::strcpy(name, "Next version");
}
