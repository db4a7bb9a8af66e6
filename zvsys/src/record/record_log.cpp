/*
 * Fetches a record's table name for error lines through its scheme, which is released whether or
 * not the name was read.
 */
#include "record/record_log.h"

namespace NS_ZvSysRecord {

bool TableNameOf(ZvDBRecord* record, char (&table)[64]) {
    NS_ZvSysScheme::ZvDBTableScheme* scheme = nullptr;
    if (record->GetScheme(&scheme) != 0) return false;
    uint32_t size = sizeof table;
    const bool named = ZvSchemeGetTableName(scheme, table, &size) == 0;
    ZvSchemeFreeTableScheme(scheme);
    return named;
}

}  // namespace NS_ZvSysRecord
