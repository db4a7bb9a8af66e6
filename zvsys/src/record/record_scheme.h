// The table scheme of a record, held for the length of a call and released
// with the scheme family's free function.
#pragma once

#include <memory>

#include "zvsys/record.h"
#include "zvsys/scheme.h"

namespace NS_ZvSysRecord {

using SchemeRef =
    std::unique_ptr<NS_ZvSysScheme::ZvDBTableScheme, decltype(&ZvSchemeFreeTableScheme)>;

inline ZvErrCode SchemeOf(ZvDBRecord* record, SchemeRef* out) {
    NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
    if (ZvErrCode rc = record->GetScheme(&table)) return rc;
    out->reset(table);
    return 0;
}

}  // namespace NS_ZvSysRecord
