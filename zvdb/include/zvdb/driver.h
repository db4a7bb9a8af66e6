// The database driver interface: what a driver library offers and what the
// database library calls on it. A driver library exports two entries:
//
//   extern "C" bool GetService(IModuleServices* host, void** service);
//   extern "C" void FreeService(void* service);
//
// GetService stores a ZvDBService* in *service; the library passes a null
// host. The service's version interface is asked with core version 1.0,
// build 'r' (ZvDBCoreVersion) and must report module major version 8. The objects a driver makes are reference
// counted (IRc: slots destructor, AddRef, Release) and their operations are
// declared in slot order; slots the library never calls are kept as
// reserved operations so that the order stays as the callers rely on.
//
// Every operation returns an error code (0 success). The library checks
// required arguments before it calls, and serialises nothing: calls on one
// connection and the objects made from it come from one thread at a time.
#pragma once

#include <cstdint>

#include "servicedriver/mq_plugin.h"
#include "zvsys/errors.h"
#include "zvsys/export.h"
#include "zvsys/ini.h"
#include "zvsys/rc.h"
#include "zvsys/record.h"
#include "zvsys/scheme.h"

class CServiceDriver;  // the binding a connection keeps for the library

// The version the library offers its drivers, and the driver version it takes.
inline constexpr int32_t kZvDBCoreMajor = 1;
inline constexpr int32_t kZvDBCoreMinor = 0;
inline constexpr char kZvDBCoreBuild = 'r';
inline constexpr int32_t kZvDBDriverMajor = 8;
class ZvDBConnection;
class ZvDBTable;
class ZvDBRecordset;
class ZvDBWhere;
class ZvDBOrderBy;
class ZvDBSet;
class ZvDBPreparedQuery;

// Called once per row of a query; the row is valid during the call only.
// A non-zero result stops the query and is its result.
typedef ZvErrCode (*ZvDBEnumCallback)(ZvDBRecord* row, void* user);

// The driver's service: makes unconnected connections.
class ZvDBService : public virtual IMQPlugin {
  public:
    // A new connection that keeps `binding` and gives it back through
    // GetDriverBinding; non-zero: no connection.
    virtual ZvErrCode CreateConnection(ZvDBConnection** out, CServiceDriver* binding) = 0;

  protected:
    ~ZvDBService() = default;
};

// A connection to one database. Release returns the references left (0 when
// the object went).
class ZvDBConnection : public IRc {
  public:
    // The whole connect string after the driver name: "ini path;driver part".
    virtual ZvErrCode Connect(NS_ZvSysScheme::ZvDBScheme* scheme, const char* connect) = 0;
    virtual ZvErrCode Disconnect() = 0;
    virtual ZvErrCode GetDriverBinding(CServiceDriver** binding) = 0;
    virtual ZvErrCode BeginTransaction() = 0;
    virtual ZvErrCode Commit() = 0;
    virtual ZvErrCode Rollback() = 0;
    virtual ZvErrCode CreateTable(NS_ZvSysScheme::ZvDBTableScheme* table) = 0;
    virtual ZvErrCode DeleteTable(NS_ZvSysScheme::ZvDBTableScheme* table) = 0;
    virtual ZvErrCode OpenTableByName(const char* name, ZvDBTable** out) = 0;
    // Succeeds also for a table the database does not hold yet.
    virtual ZvErrCode OpenTable(NS_ZvSysScheme::ZvDBTableScheme* table, ZvDBTable** out) = 0;
    virtual ZvErrCode CreateWhere(const char* text, ZvDBWhere** out) = 0;
    virtual ZvErrCode CreateOrderBy(const char* text, ZvDBOrderBy** out) = 0;
    virtual ZvErrCode CreateSet(const char* text, ZvDBSet** out) = 0;
    // Arguments the library passes through; the first and fifth are never null.
    virtual ZvErrCode JoinedTablesToRecordset(void* first, void* second, void* third,
                                              void* fourth, void* fifth) = 0;
    // A set positioned before its first row; rows by `table` when given.
    virtual ZvErrCode SQLStatementToRecordset(const char* sql, ZvDBRecordset** out,
                                              NS_ZvSysScheme::ZvDBTableScheme* table) = 0;
    virtual ZvErrCode SQLStatement2Enum(const char* sql, ZvDBEnumCallback callback,
                                        void* user) = 0;
    virtual ZvErrCode Execute(const char* sql) = 0;
    virtual ZvErrCode Reserved20() { return zverr::COMMON_NOT_SUPPORTED; }
    // A new reference the caller frees with ZvSchemeFreeScheme.
    virtual ZvErrCode GetScheme(NS_ZvSysScheme::ZvDBScheme** out) = 0;
    virtual ZvErrCode CheckTableExistence(const char* name, int32_t* exists) = 0;
    virtual ZvErrCode LoadHintsFromIni(ZvIniHandle ini) = 0;
    // size: in the room, out the text's length plus one.
    virtual ZvErrCode GetHint(uint32_t number, char* buffer, uint64_t* size) = 0;
    virtual ZvErrCode SetHint(uint32_t number, const char* text) = 0;
    virtual ZvErrCode LoadThresholdsFromIni(ZvIniHandle ini) = 0;
    virtual ZvErrCode GetThreshold(uint32_t number, uint64_t* value) = 0;
    // Arguments the library passes through; the first and third are never
    // null, the second and fourth both null or both given.
    virtual ZvErrCode CreatePreparedQuery(void* first, void* second, void* third,
                                          void* fourth) = 0;
};

class ZvDBTable : public IRc {
  public:
    virtual ZvErrCode Reserved3() { return zverr::COMMON_NOT_SUPPORTED; }
    virtual ZvErrCode Truncate() = 0;
    // Null deletes every row; 0 also when no row matches.
    virtual ZvErrCode DeleteRecords(ZvDBWhere* where) = 0;
    virtual ZvErrCode UpdateRecords(void* first, void* second, void* third) = 0;
    virtual ZvErrCode ToRecordset(ZvDBRecordset** out, ZvDBWhere* where, ZvDBOrderBy* order) = 0;
    virtual ZvErrCode NewRecord(ZvDBRecord** out) = 0;
    virtual ZvErrCode GetScheme(NS_ZvSysScheme::ZvDBTableScheme** out) = 0;
    virtual ZvErrCode GetRecordForUpdate(void* first, void* second) = 0;
};

// A record set is a record whose fields are its current row.
class ZvDBRecordset : public ZvDBRecord {
  public:
    virtual ZvErrCode Reserved23() { return zverr::COMMON_NOT_SUPPORTED; }
    virtual ZvErrCode Reserved24() { return zverr::COMMON_NOT_SUPPORTED; }
    // 0 when it moved to the next row (the first call to the first);
    // DB:EOF after the last.
    virtual ZvErrCode FetchNext() = 0;
};

// Condition objects. WriteText copies the object's SQL text with its
// terminator: *size in is the room, out the text's length plus one; a null
// or short buffer gives COMMON:BUFFER_TOO_SMALL and copies nothing.
class ZvDBWhere : public virtual IRc {
  public:
    virtual ZvErrCode WriteText(char* buffer, uint64_t* size) = 0;
};
class ZvDBOrderBy : public virtual IRc {
  public:
    virtual ZvErrCode WriteText(char* buffer, uint64_t* size) = 0;
};
class ZvDBSet : public virtual IRc {
  public:
    virtual ZvErrCode WriteText(char* buffer, uint64_t* size) = 0;
};

class ZvDBPreparedQuery : public IRc {
  public:
    virtual ZvErrCode Reserved3() { return zverr::COMMON_NOT_SUPPORTED; }
    virtual ZvErrCode Reserved4() { return zverr::COMMON_NOT_SUPPORTED; }
    virtual ZvErrCode ExecuteNonQuery(void* first, void* second, void* third) = 0;
    // The second argument is never null.
    virtual ZvErrCode Execute(void* first, void* second, void* third) = 0;
};
