// The exports that check their arguments and pass the call to one
// operation of a driver object. They log nothing and add no code besides
// COMMON:WRONG_ARGUMENTS for a missing argument.
#include <new>

#include "zvdb/zvdb.h"
#include "zvsys/export_guard.h"

namespace {

// Turns plain function calls on connections, tables, recordsets, records and prepared queries into
// method calls on those objects. An entry typically tests the pointers it insists on with
// ZVDB_NEED, runs one method inside NS_ZvSys::Guarded and hands the method's code back unchanged.
// Functions that give an object up go through ReleaseOf instead. No state is kept between calls,
// so an order such as begin before commit is left to the object to enforce. A pointer that is not
// tested reaches the object as it came, null included.
constexpr ZvErrCode kBad = zverr::COMMON_WRONG_ARGUMENTS;

// The free functions answer 0 whatever the driver's Release says.
ZvErrCode ReleaseOf(IRc* object) {
    // The guard's own result is dropped too, so a free function has two outcomes: kBad for a null
    // argument, otherwise 0. The parameter is an IRc*, so a type freed this way must derive from
    // IRc.
    NS_ZvSys::Guarded([&] {
        object->Release();
        return ZvErrCode{0};
    });
    return 0;
}

// The cell ZvDBSQLStatement2Enum hands to the driver as user data.
struct EnumCell {
    // The callback sits in a struct because a function pointer does not portably convert to void*,
    // while the address of this struct does.
    ZvDBEnumCallback callback;
};

// Matches the driver's callback type and unwraps the cell. The caller's callback gets the cell's
// address as its second argument, which means nothing to that caller.
ZvErrCode ForwardRow(ZvDBRecord* row, void* user) {
    return static_cast<EnumCell*>(user)->callback(row, user);
}

}  // namespace

// Returns from the function it stands in, so it belongs before the Guarded lambda; inside, it
// would leave just the lambda. It ends in a bare if, so an else written after it would attach to
// that if.
#define ZVDB_NEED(condition) \
    if (!(condition)) return kBad

ZV_API ZvErrCode ZvDBBeginTransaction(ZvDBConnection* c) {
    ZVDB_NEED(c);
    // No nesting depth is counted here. Whatever the connection answers to a second begin is what
    // the caller sees.
    return NS_ZvSys::Guarded([&] { return c->BeginTransaction(); });
}
ZV_API ZvErrCode ZvDBCommit(ZvDBConnection* c) {
    ZVDB_NEED(c);
    return NS_ZvSys::Guarded([&] { return c->Commit(); });
}
ZV_API ZvErrCode ZvDBRollback(ZvDBConnection* c) {
    ZVDB_NEED(c);
    return NS_ZvSys::Guarded([&] { return c->Rollback(); });
}
ZV_API ZvErrCode ZvDBCreateTable(ZvDBConnection* c, NS_ZvSysScheme::ZvDBTableScheme* table) {
    ZVDB_NEED(c);
    return NS_ZvSys::Guarded([&] { return c->CreateTable(table); });
}
ZV_API ZvErrCode ZvDBDeleteTable(ZvDBConnection* c, NS_ZvSysScheme::ZvDBTableScheme* table) {
    ZVDB_NEED(c);
    return NS_ZvSys::Guarded([&] { return c->DeleteTable(table); });
}
ZV_API ZvErrCode ZvDBCheckTableExistence(ZvDBConnection* c, const char* name, int32_t* exists) {
    // The answer goes to *exists and the return value tells whether the question could be asked,
    // so a caller has to test both, as SaveRows does.
    ZVDB_NEED(c && name && exists);
    return NS_ZvSys::Guarded([&] { return c->CheckTableExistence(name, exists); });
}
ZV_API ZvErrCode ZvDBOpenTable(ZvDBConnection* c, NS_ZvSysScheme::ZvDBTableScheme* table,
                               ZvDBTable** out) {
    ZVDB_NEED(c && out);
    return NS_ZvSys::Guarded([&] { return c->OpenTable(table, out); });
}
ZV_API ZvErrCode ZvDBOpenTableByName(ZvDBConnection* c, const char* name, ZvDBTable** out) {
    // The connection alone is tested here; name and out go to the driver unchecked.
    ZVDB_NEED(c);
    return NS_ZvSys::Guarded([&] { return c->OpenTableByName(name, out); });
}
ZV_API ZvErrCode ZvDBOpenTableByIndex(ZvDBConnection* c, uint32_t position, ZvDBTable** out) {
    ZVDB_NEED(c);
    // Fetches the connection's scheme, picks the table scheme at the position and opens the table
    // through it. Both schemes are temporary and are given back before the lambda returns.
    return NS_ZvSys::Guarded([&] {
        NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
        ZvErrCode code = c->GetScheme(&scheme);
        // Nothing has been obtained when GetScheme fails, so this early return has nothing to give
        // back.
        if (code != 0) return code;
        NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
        code = ZvSchemeGetTableByIndex(scheme, position, &table);
        // The code is kept in a variable instead of being returned at once, so that the two frees
        // below run after success and failure alike. The table scheme goes before the scheme it
        // was taken from.
        if (code == 0) code = c->OpenTable(table, out);
        ZvSchemeFreeTableScheme(table);
        ZvSchemeFreeScheme(scheme);
        return code;
    });
}
ZV_API ZvErrCode ZvDBCreateWhere(const char* text, ZvDBConnection* c, ZvDBWhere** out) {
    // The text is not tested here; a null text is the driver's to judge.
    ZVDB_NEED(c && out);
    return NS_ZvSys::Guarded([&] { return c->CreateWhere(text, out); });
}
ZV_API ZvErrCode ZvDBCreateOrderBy(const char* text, ZvDBConnection* c, ZvDBOrderBy** out) {
    ZVDB_NEED(c && out);
    return NS_ZvSys::Guarded([&] { return c->CreateOrderBy(text, out); });
}
ZV_API ZvErrCode ZvDBCreateSet(const char* text, ZvDBConnection* c, ZvDBSet** out) {
    ZVDB_NEED(c && out);
    return NS_ZvSys::Guarded([&] { return c->CreateSet(text, out); });
}
ZV_API ZvErrCode ZvDBFreeWhere(ZvDBWhere* where) {
    ZVDB_NEED(where);
    return ReleaseOf(where);
}
ZV_API ZvErrCode ZvDBFreeOrderBy(ZvDBOrderBy* order) {
    ZVDB_NEED(order);
    return ReleaseOf(order);
}
ZV_API ZvErrCode ZvDBFreeSet(ZvDBSet* set) {
    ZVDB_NEED(set);
    return ReleaseOf(set);
}
ZV_API ZvErrCode ZvDBSQLStatementToRecordset(ZvDBConnection* c, const char* sql,
                                             ZvDBRecordset** out,
                                             NS_ZvSysScheme::ZvDBTableScheme* table) {
    ZVDB_NEED(c && sql && out);
    // The method takes out before table, the reverse of nothing else in the list: sql stays first.
    // The table scheme may be null as far as this check goes.
    return NS_ZvSys::Guarded([&] { return c->SQLStatementToRecordset(sql, out, table); });
}
ZV_API ZvErrCode ZvDBSQLStatement2EnumEx(ZvDBConnection* c, const char* sql,
                                         ZvDBEnumCallback callback, void* user) {
    ZVDB_NEED(c && sql && callback);
    // The callback and user pointer go through untouched, so the callback gets the caller's own
    // user value, which may be null.
    return NS_ZvSys::Guarded([&] { return c->SQLStatement2Enum(sql, callback, user); });
}
ZV_API ZvErrCode ZvDBSQLStatement2Enum(ZvDBConnection* c, const char* sql,
                                       ZvDBEnumCallback callback) {
    ZVDB_NEED(c && sql && callback);
    // The cell lives in this call's stack frame. The driver may use the address while
    // SQLStatement2Enum runs, but must not keep it for later.
    EnumCell cell{callback};
    return NS_ZvSys::Guarded([&] { return c->SQLStatement2Enum(sql, ForwardRow, &cell); });
}
ZV_API ZvErrCode ZvDBJoinedTablesToRecordset(ZvDBConnection* c, void* first, void* second,
                                             void* third, void* fourth, void* fifth) {
    // The second, third and fourth arguments may be null; the first and fifth may not.
    ZVDB_NEED(c && first && fifth);
    return NS_ZvSys::Guarded([&] { return c->JoinedTablesToRecordset(first, second, third, fourth, fifth); });
}
ZV_API ZvErrCode ZvDBExecute(ZvDBConnection* c, const char* sql) {
    ZVDB_NEED(c && sql);
    return NS_ZvSys::Guarded([&] { return c->Execute(sql); });
}
ZV_API ZvErrCode ZvDBGetSchemeFromConnection(ZvDBConnection* c,
                                             NS_ZvSysScheme::ZvDBScheme** out) {
    ZVDB_NEED(c && out);
    return NS_ZvSys::Guarded([&] { return c->GetScheme(out); });
}
ZV_API ZvErrCode ZvDBGetHint(ZvDBConnection* c, uint32_t number, char* buffer, uint64_t* size) {
    // The size is a pointer because it works both ways in PrvGetHint: the room on entry, the
    // needed size on return.
    ZVDB_NEED(c && buffer && size);
    return NS_ZvSys::Guarded([&] { return c->GetHint(number, buffer, size); });
}
ZV_API ZvErrCode ZvDBSetHint(ZvDBConnection* c, uint32_t number, const char* text) {
    ZVDB_NEED(c && text);
    return NS_ZvSys::Guarded([&] { return c->SetHint(number, text); });
}
ZV_API ZvErrCode ZvDBLoadHintsFromIni(ZvDBConnection* c, ZvIniHandle ini) {
    ZVDB_NEED(c && ini);
    return NS_ZvSys::Guarded([&] { return c->LoadHintsFromIni(ini); });
}
ZV_API ZvErrCode ZvDBGetThreshold(ZvDBConnection* c, uint32_t number, uint64_t* value) {
    ZVDB_NEED(c && value);
    return NS_ZvSys::Guarded([&] { return c->GetThreshold(number, value); });
}
ZV_API ZvErrCode ZvDBLoadThresholdsFromIni(ZvDBConnection* c, ZvIniHandle ini) {
    ZVDB_NEED(c && ini);
    return NS_ZvSys::Guarded([&] { return c->LoadThresholdsFromIni(ini); });
}
ZV_API ZvErrCode ZvDBCreatePreparedQuery(void* first, void* second, ZvDBConnection* c,
                                         void* third, void* fourth) {
    // The second and fourth arguments come as a pair, both null or both given. With second set and
    // fourth null the test compares false with true, so the call is refused.
    ZVDB_NEED(first && c && third && (second == nullptr) == (fourth == nullptr));
    return NS_ZvSys::Guarded([&] { return c->CreatePreparedQuery(first, second, third, fourth); });
}
ZV_API ZvErrCode ZvDBExecutePreparedQuery(ZvDBPreparedQuery* query, void* first, void* second,
                                          void* third) {
    // The second argument is required here but not in ZvDBExecutePreparedQueryNonQuery, which
    // tests the query alone.
    ZVDB_NEED(query && second);
    return NS_ZvSys::Guarded([&] { return query->Execute(first, second, third); });
}
ZV_API ZvErrCode ZvDBExecutePreparedQueryNonQuery(ZvDBPreparedQuery* query, void* first,
                                                  void* second, void* third) {
    ZVDB_NEED(query);
    return NS_ZvSys::Guarded([&] { return query->ExecuteNonQuery(first, second, third); });
}
ZV_API ZvErrCode ZvDBFreePreparedQuery(ZvDBPreparedQuery* query) {
    ZVDB_NEED(query);
    return ReleaseOf(query);
}

ZV_API ZvErrCode ZvDBCloseTable(ZvDBTable* table) {
    ZVDB_NEED(table);
    return ReleaseOf(table);
}
ZV_API ZvErrCode ZvDBTruncateTable(ZvDBTable* table) {
    ZVDB_NEED(table);
    return NS_ZvSys::Guarded([&] { return table->Truncate(); });
}
ZV_API ZvErrCode ZvDBDeleteRecords(ZvDBTable* table, ZvDBWhere* where) {
    // A null where is let through, so what it selects is decided by the driver's DeleteRecords.
    ZVDB_NEED(table);
    return NS_ZvSys::Guarded([&] { return table->DeleteRecords(where); });
}
ZV_API ZvErrCode ZvDBUpdateRecords(ZvDBTable* table, void* first, void* second, void* third) {
    ZVDB_NEED(table && first);
    return NS_ZvSys::Guarded([&] { return table->UpdateRecords(first, second, third); });
}
ZV_API ZvErrCode ZvDBGetRecordForUpdate(void* first, ZvDBTable* table, void* second) {
    // The object that does the work is the second parameter; the first and third become the
    // method's arguments.
    ZVDB_NEED(first && table);
    return NS_ZvSys::Guarded([&] { return table->GetRecordForUpdate(first, second); });
}
ZV_API ZvErrCode ZvDBTableToRecordset(ZvDBTable* table, ZvDBWhere* where, ZvDBOrderBy* order,
                                      ZvDBRecordset** out) {
    ZVDB_NEED(table && out);
    // The output pointer moves to the front for the method. Both where and order may be null here;
    // ReadItem passes no order.
    return NS_ZvSys::Guarded([&] { return table->ToRecordset(out, where, order); });
}
ZV_API ZvErrCode ZvDBNewRecord(ZvDBTable* table, ZvDBRecord** out) {
    ZVDB_NEED(table && out);
    return NS_ZvSys::Guarded([&] { return table->NewRecord(out); });
}
ZV_API ZvErrCode ZvDBGetSchemeFromTable(ZvDBTable* table, NS_ZvSysScheme::ZvDBTableScheme** out) {
    ZVDB_NEED(table && out);
    return NS_ZvSys::Guarded([&] { return table->GetScheme(out); });
}

ZV_API ZvErrCode ZvDBRecordsetFetchNext(ZvDBRecordset* set) {
    ZVDB_NEED(set);
    // A non-zero code is not always a failure: the reading loop in EnumTextItemsFromTable::Enum
    // takes DB_EOF as the normal end of the rows.
    return NS_ZvSys::Guarded([&] { return set->FetchNext(); });
}
ZV_API ZvErrCode ZvDBGetRecordFromRecordset(ZvDBRecordset* set, ZvDBRecord** out) {
    ZVDB_NEED(set && out);
    // The recordset is itself a record, so the caller gets the same object and not a copy of the
    // row. The added reference lets the record and the set be freed separately; without it the
    // second free would hit an object already given up.
    set->AddRef();
    *out = set;
    return 0;
}
ZV_API ZvErrCode ZvDBGetSchemeFromRecordset(ZvDBRecordset* set,
                                            NS_ZvSysScheme::ZvDBTableScheme** out) {
    ZVDB_NEED(set && out);
    return NS_ZvSys::Guarded([&] { return set->GetScheme(out); });
}
ZV_API ZvErrCode ZvDBFreeRecordset(ZvDBRecordset* set) {
    ZVDB_NEED(set);
    return ReleaseOf(set);
}

ZV_API ZvErrCode ZvDBInsertRecord(ZvDBRecord* record) {
    ZVDB_NEED(record);
    // The record carries its own link to where it goes, so no table is passed; InsertTableRecord
    // relies on the same method.
    return NS_ZvSys::Guarded([&] { return record->Insert(); });
}
ZV_API ZvErrCode ZvDBUpdateRecord(ZvDBRecord* record) {
    ZVDB_NEED(record);
    return NS_ZvSys::Guarded([&] { return record->Update(); });
}
ZV_API ZvErrCode ZvDBDeleteRecord(ZvDBRecord* record) {
    ZVDB_NEED(record);
    return NS_ZvSys::Guarded([&] { return record->Delete(); });
}
ZV_API ZvErrCode ZvDBPrepareRecordForInsert(ZvDBRecord* record) {
    ZVDB_NEED(record);
    return NS_ZvSys::Guarded([&] { return record->PrepareForInsert(); });
}
ZV_API ZvErrCode ZvDBPrepareRecordForUpdate(ZvDBRecord* record) {
    ZVDB_NEED(record);
    return NS_ZvSys::Guarded([&] { return record->PrepareForUpdate(); });
}
ZV_API ZvErrCode ZvDBPrepareRecordForUpdateEx(ZvDBRecord* record) {
    ZVDB_NEED(record);
    return NS_ZvSys::Guarded([&] { return record->PrepareForUpdateEx(); });
}
