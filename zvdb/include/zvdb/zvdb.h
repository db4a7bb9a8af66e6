// The database access library: driver-neutral functions over database
// drivers that it loads by name (zvdb/driver.h). Handles are the drivers'
// objects; each creating function gives the caller one reference, returned
// by the matching free or close function.
//
// Every function returns an error code (0 success); a required handle,
// argument or out-pointer that is null gives COMMON:WRONG_ARGUMENTS before
// anything else happens. The forwarding functions return the driver's code
// unchanged and log nothing. Calls on one connection, and on the objects
// made from it, are serialised by the caller; the library keeps no lock.
#pragma once

#include <cstdint>

#include "zvdb/driver.h"
#include "zvsys/errors.h"
#include "zvsys/export.h"
#include "zvsys/ini.h"
#include "zvsys/record.h"
#include "zvsys/scheme.h"
#include "zvsys/zv_time.h"

// ---- Start, stop and connections.

// Counts a start; always 0. Nothing else depends on it.
ZV_API ZvErrCode ZvDBStartup(void);
// COMMON:NOT_INITIALIZED without a start; the last cleanup logs the scheme
// handles still open.
ZV_API ZvErrCode ZvDBCleanup(void);

// Loads the driver by name ("Foo" is libFoo64.so beside the program; a name
// with a full stop is a file) and has it make an unconnected connection.
// ":name:" asks for an in-process driver, of which this library has none.
ZV_API ZvErrCode ZvDBCreateConnection(const char* driver, ZvDBConnection** out);
// connect: "ini path;driver part". The driver's Connect gets it whole; a
// non-empty ini path names an ini file whose "zvdb:hints", "zvdb:options"
// and "zvdb:execute_on_startup" sections apply to the connection.
ZV_API ZvErrCode ZvDBConnect(ZvDBConnection* connection, NS_ZvSysScheme::ZvDBScheme* scheme,
                             const char* connect);
// "driver;ini path;driver part": create, then connect. On failure nothing
// is left and *out is unchanged.
ZV_API ZvErrCode ZvDBOpenConnection(NS_ZvSysScheme::ZvDBScheme* scheme, const char* connection,
                                    ZvDBConnection** out);
ZV_API ZvErrCode ZvDBDuplicateConnectionHandle(ZvDBConnection* connection, ZvDBConnection** out);
// Drops one reference; the last one also releases the driver.
ZV_API ZvErrCode ZvDBFreeConnection(ZvDBConnection* connection);
ZV_API ZvErrCode ZvDBDisconnect(ZvDBConnection* connection);
// Disconnects, then frees; a failed disconnect keeps the handle valid.
ZV_API ZvErrCode ZvDBCloseConnection(ZvDBConnection* connection);
// Runs every line of section "zvdb:" + section as a statement; with
// continue_on_error non-zero a failed line does not stop the rest.
ZV_API ZvErrCode ZvDBExecuteIniSection(ZvDBConnection* connection, ZvIniHandle ini,
                                       const char* section, int32_t continue_on_error);

// ---- Connections.
ZV_API ZvErrCode ZvDBBeginTransaction(ZvDBConnection* connection);
ZV_API ZvErrCode ZvDBCommit(ZvDBConnection* connection);
ZV_API ZvErrCode ZvDBRollback(ZvDBConnection* connection);
ZV_API ZvErrCode ZvDBCreateTable(ZvDBConnection* connection,
                                 NS_ZvSysScheme::ZvDBTableScheme* table);
ZV_API ZvErrCode ZvDBDeleteTable(ZvDBConnection* connection,
                                 NS_ZvSysScheme::ZvDBTableScheme* table);
ZV_API ZvErrCode ZvDBCheckTableExistence(ZvDBConnection* connection, const char* name,
                                         int32_t* exists);
ZV_API ZvErrCode ZvDBOpenTable(ZvDBConnection* connection, NS_ZvSysScheme::ZvDBTableScheme* table,
                               ZvDBTable** out);
ZV_API ZvErrCode ZvDBOpenTableByName(ZvDBConnection* connection, const char* name,
                                     ZvDBTable** out);
// The table at `position` of the connection's scheme.
ZV_API ZvErrCode ZvDBOpenTableByIndex(ZvDBConnection* connection, uint32_t position,
                                      ZvDBTable** out);
ZV_API ZvErrCode ZvDBCreateWhere(const char* text, ZvDBConnection* connection, ZvDBWhere** out);
ZV_API ZvErrCode ZvDBCreateOrderBy(const char* text, ZvDBConnection* connection,
                                   ZvDBOrderBy** out);
ZV_API ZvErrCode ZvDBCreateSet(const char* text, ZvDBConnection* connection, ZvDBSet** out);
ZV_API ZvErrCode ZvDBFreeWhere(ZvDBWhere* where);
ZV_API ZvErrCode ZvDBFreeOrderBy(ZvDBOrderBy* order);
ZV_API ZvErrCode ZvDBFreeSet(ZvDBSet* set);
ZV_API ZvErrCode ZvDBSQLStatementToRecordset(ZvDBConnection* connection, const char* sql,
                                             ZvDBRecordset** out,
                                             NS_ZvSysScheme::ZvDBTableScheme* table);
// The callback gets the driver's arguments unchanged.
ZV_API ZvErrCode ZvDBSQLStatement2EnumEx(ZvDBConnection* connection, const char* sql,
                                         ZvDBEnumCallback callback, void* user);
// The callback's second argument is the address of a cell holding the
// callback itself.
ZV_API ZvErrCode ZvDBSQLStatement2Enum(ZvDBConnection* connection, const char* sql,
                                       ZvDBEnumCallback callback);
ZV_API ZvErrCode ZvDBJoinedTablesToRecordset(ZvDBConnection* connection, void* first,
                                             void* second, void* third, void* fourth,
                                             void* fifth);
ZV_API ZvErrCode ZvDBExecute(ZvDBConnection* connection, const char* sql);
ZV_API ZvErrCode ZvDBGetSchemeFromConnection(ZvDBConnection* connection,
                                             NS_ZvSysScheme::ZvDBScheme** out);
ZV_API ZvErrCode ZvDBGetHint(ZvDBConnection* connection, uint32_t number, char* buffer,
                             uint64_t* size);
ZV_API ZvErrCode ZvDBSetHint(ZvDBConnection* connection, uint32_t number, const char* text);
ZV_API ZvErrCode ZvDBLoadHintsFromIni(ZvDBConnection* connection, ZvIniHandle ini);
ZV_API ZvErrCode ZvDBGetThreshold(ZvDBConnection* connection, uint32_t number, uint64_t* value);
ZV_API ZvErrCode ZvDBLoadThresholdsFromIni(ZvDBConnection* connection, ZvIniHandle ini);
// Prepared queries: the arguments mean what the driver makes of them. The
// SQLite driver's: create (SQL text, null, connection, &query, null); run
// (query, parameter record or null, &record set, row scheme or null) and
// (query, parameter record or null, uint64_t* changed rows or null, null).
ZV_API ZvErrCode ZvDBCreatePreparedQuery(void* first, void* second, ZvDBConnection* connection,
                                         void* third, void* fourth);
ZV_API ZvErrCode ZvDBExecutePreparedQuery(ZvDBPreparedQuery* query, void* first, void* second,
                                          void* third);
ZV_API ZvErrCode ZvDBExecutePreparedQueryNonQuery(ZvDBPreparedQuery* query, void* first,
                                                  void* second, void* third);
ZV_API ZvErrCode ZvDBFreePreparedQuery(ZvDBPreparedQuery* query);

// ---- Tables.
ZV_API ZvErrCode ZvDBCloseTable(ZvDBTable* table);
ZV_API ZvErrCode ZvDBTruncateTable(ZvDBTable* table);
ZV_API ZvErrCode ZvDBDeleteRecords(ZvDBTable* table, ZvDBWhere* where);
ZV_API ZvErrCode ZvDBUpdateRecords(ZvDBTable* table, void* first, void* second, void* third);
ZV_API ZvErrCode ZvDBGetRecordForUpdate(void* first, ZvDBTable* table, void* second);
ZV_API ZvErrCode ZvDBTableToRecordset(ZvDBTable* table, ZvDBWhere* where, ZvDBOrderBy* order,
                                      ZvDBRecordset** out);
ZV_API ZvErrCode ZvDBNewRecord(ZvDBTable* table, ZvDBRecord** out);
ZV_API ZvErrCode ZvDBGetSchemeFromTable(ZvDBTable* table, NS_ZvSysScheme::ZvDBTableScheme** out);

// ---- Record sets.
ZV_API ZvErrCode ZvDBRecordsetFetchNext(ZvDBRecordset* set);
// The set itself as a record, with a reference of its own (ZvDBFreeRecord):
// it reads whatever row the set stands on.
ZV_API ZvErrCode ZvDBGetRecordFromRecordset(ZvDBRecordset* set, ZvDBRecord** out);
ZV_API ZvErrCode ZvDBGetSchemeFromRecordset(ZvDBRecordset* set,
                                            NS_ZvSysScheme::ZvDBTableScheme** out);
ZV_API ZvErrCode ZvDBFreeRecordset(ZvDBRecordset* set);

// ---- Driver records.
ZV_API ZvErrCode ZvDBInsertRecord(ZvDBRecord* record);
ZV_API ZvErrCode ZvDBUpdateRecord(ZvDBRecord* record);
ZV_API ZvErrCode ZvDBDeleteRecord(ZvDBRecord* record);
ZV_API ZvErrCode ZvDBPrepareRecordForInsert(ZvDBRecord* record);
ZV_API ZvErrCode ZvDBPrepareRecordForUpdate(ZvDBRecord* record);
ZV_API ZvErrCode ZvDBPrepareRecordForUpdateEx(ZvDBRecord* record);

// ---- Record fields: each answers exactly as the ZvRecord function of the
// same role (zvsys/record.h).
ZV_API ZvErrCode ZvDBGetFieldsCount(ZvDBRecord* record, uint64_t* count);
ZV_API ZvErrCode ZvDBGetSchemeFromRecord(ZvDBRecord* record,
                                         NS_ZvSysScheme::ZvDBTableScheme** out);
ZV_API ZvErrCode ZvDBGetField(ZvDBRecord* record, const char* name, void* buffer, uint64_t* size);
ZV_API ZvErrCode ZvDBGetFieldEx(ZvDBRecord* record, const char* name, void* buffer,
                                uint64_t* size, int* is_null);
ZV_API ZvErrCode ZvDBGetFieldByIndex(ZvDBRecord* record, uint32_t field, void* buffer,
                                     uint64_t* size);
ZV_API ZvErrCode ZvDBGetFieldByIndexEx(ZvDBRecord* record, uint32_t field, void* buffer,
                                       uint64_t* size, int* is_null);
ZV_API ZvErrCode ZvDBGetFieldByIndexWithoutScheme(ZvDBRecord* record, uint32_t field,
                                                  void* buffer, uint64_t* size, const char* type,
                                                  uint32_t n, int32_t m);
ZV_API ZvErrCode ZvDBGetFieldByIndexWithoutSchemeEx(ZvDBRecord* record, uint32_t field,
                                                    void* buffer, uint64_t* size, int* is_null,
                                                    const char* type, uint32_t n, int32_t m);
ZV_API ZvErrCode ZvDBSetField(ZvDBRecord* record, const char* name, const void* data,
                              uint64_t size);
ZV_API ZvErrCode ZvDBSetFieldByIndex(ZvDBRecord* record, uint32_t field, const void* data,
                                     uint64_t size);
ZV_API ZvErrCode ZvDBSetFieldNull(ZvDBRecord* record, const char* name);
// Exported under its decorated C++ name.
ZV_CPP_API ZvErrCode ZvDBSetFieldNullByIndex(ZvDBRecord* record, uint32_t field);
ZV_API ZvErrCode ZvDBCopyToStruct(ZvDBRecord* record, void* destination, uint64_t* size);
ZV_API ZvErrCode ZvDBCopyFromStruct(ZvDBRecord* record, const void* source, uint64_t size);
ZV_API ZvErrCode ZvDBCopyRecord(ZvDBRecord* destination, ZvDBRecord* source);
ZV_API ZvErrCode ZvDBFreeRecord(ZvDBRecord* record);

#define ZVDB_TYPED_READS(Suffix, Type)                                                          \
    ZV_API ZvErrCode ZvDBGetField##Suffix(ZvDBRecord* record, const char* name, Type* value);   \
    ZV_API ZvErrCode ZvDBGetFieldByIndex##Suffix(ZvDBRecord* record, uint32_t field,            \
                                                 Type* value);                                  \
    ZV_API ZvErrCode ZvDBGetFieldByIndexWithoutScheme##Suffix(ZvDBRecord* record, uint32_t field, \
                                                              Type* value);
ZVDB_TYPED_READS(INT8, int8_t)
ZVDB_TYPED_READS(UINT8, uint8_t)
ZVDB_TYPED_READS(INT16, int16_t)
ZVDB_TYPED_READS(UINT16, uint16_t)
ZVDB_TYPED_READS(INT32, int32_t)
ZVDB_TYPED_READS(UINT32, uint32_t)
ZVDB_TYPED_READS(INT64, int64_t)
ZVDB_TYPED_READS(UINT64, uint64_t)
ZVDB_TYPED_READS(ZvTIME, ZvTIME)
#undef ZVDB_TYPED_READS

// ---- Conditions and record-set SQL built by the library. Every value is
// written as an SQL literal with its single quotes doubled, every name
// quoted with its double quotes doubled.

// ("T"."F"='v') AND ("T"."G" IS NULL) ...: every field of the index equal
// to the record's value (or null).
ZV_API ZvErrCode ZvDBCreateWhereByEqualIndex(NS_ZvSysScheme::ZvDBIndex* index, ZvDBRecord* record,
                                             ZvDBConnection* connection, ZvDBWhere** out);
// A range over the index fields: ">=" the lower record's values, "<=" the
// upper's; integer fields whose bounds are equal get one "=" term.
ZV_API ZvErrCode ZvDBCreateWhereByIndex(NS_ZvSysScheme::ZvDBIndex* index, ZvDBRecord* upper,
                                        ZvDBRecord* lower, ZvDBConnection* connection,
                                        ZvDBWhere** out);
// The same with " AND (" extra ")" appended when extra is not null.
ZV_API ZvErrCode ZvDBCreateWhereByIndexEx(NS_ZvSysScheme::ZvDBIndex* index, ZvDBRecord* upper,
                                          ZvDBRecord* lower, ZvDBConnection* connection,
                                          const char* extra, ZvDBWhere** out);
// The view a recordset scheme describes, with its "where" item, hints 1
// and 4, and the WHERE and ORDER BY objects.
ZV_API ZvErrCode ZvDBCreateRecordsetWithRecordsetScheme(ZvDBRecordset** out,
                                                        NS_ZvSysScheme::ZvDBTableScheme* scheme,
                                                        ZvDBConnection* connection,
                                                        ZvDBWhere* where, ZvDBOrderBy* order);

// ---- Rows from a block of composed values (zvsys/compose.h).
struct CZvParseState;
// Makes a record for the next row (filling *record); non-zero stops.
typedef ZvErrCode (*ZvDBNewRecordCallback)(ZvDBRecord** record, void* user);
// Takes the filled record (freed by the library afterwards); non-zero stops.
typedef ZvErrCode (*ZvDBRecordDoneCallback)(ZvDBRecord* record, void* user);
// Parses rows of the table scheme's fields until the state is used up.
ZV_API ZvErrCode ZvDBParseToCallback(ZvDBNewRecordCallback new_record,
                                     ZvDBRecordDoneCallback record_done,
                                     NS_ZvSysScheme::ZvDBTableScheme* table, CZvParseState* state,
                                     void* user);
// Parses rows by the table's scheme and inserts each into the table.
ZV_API ZvErrCode ZvDBParseToTable(ZvDBTable* table, CZvParseState* state);

// ---- Schemes kept in a database table ("id,u4", "name,c64", "section,c64",
// "key,c64", "value,c1024"), under a stored name of at most 63 characters.
ZV_API ZvErrCode ZvDBSaveSchemeToDatabase(NS_ZvSysScheme::ZvDBScheme* scheme,
                                          const char* connection, const char* table);
ZV_API ZvErrCode ZvDBSaveSchemeToDatabase2(NS_ZvSysScheme::ZvDBScheme* scheme,
                                           ZvDBConnection* connection, const char* table);
ZV_API ZvErrCode ZvDBSaveSchemeToDatabaseEx(NS_ZvSysScheme::ZvDBScheme* scheme,
                                            const char* connection, const char* table,
                                            const char* stored_name);
ZV_API ZvErrCode ZvDBSaveSchemeToDatabaseEx2(NS_ZvSysScheme::ZvDBScheme* scheme,
                                             ZvDBConnection* connection, const char* table,
                                             const char* stored_name);
ZV_API ZvErrCode ZvDBCreateSchemeFromDatabase(NS_ZvSysScheme::ZvDBScheme** out,
                                              const char* connection, const char* table,
                                              const char* stored_name);
ZV_API ZvErrCode ZvDBCreateSchemeFromDatabase2(NS_ZvSysScheme::ZvDBScheme** out,
                                               ZvDBConnection* connection, const char* table,
                                               const char* stored_name);
ZV_API ZvErrCode ZvDBDeleteSchemeFromDatabase(const char* connection, const char* table,
                                              const char* stored_name);
ZV_API ZvErrCode ZvDBDeleteSchemeFromDatabase2(ZvDBConnection* connection, const char* table,
                                               const char* stored_name);
ZV_API ZvErrCode ZvDBDeleteSchemeFromDatabase3(ZvDBConnection* connection, const char* table,
                                               const char* stored_name);
