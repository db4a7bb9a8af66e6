// The state-blob exports and the database helpers for storages of one's
// own: thin edges over the database utilities. Declared in
// zvreplclient/repl.h, which this file cannot include beside the database
// library's header (both declare a plug-in interface of one name).
#include "dbutil/insert_or_update.h"
#include "dbutil/revisions.h"
#include "dbutil/state_blob.h"
#include "zvsys/export.h"
#include "zvsys/export_guard.h"

using namespace nm_ZvReplClient;
using NS_ZvSys::Guarded;

namespace {

// The exports take the connection as an untyped pointer, and this cast checks nothing: the caller
// must pass a real ZvDBConnection pointer. Null stays null, so later null tests still work.
ZvDBConnection* Connection(void* handle) {
    return static_cast<ZvDBConnection*>(handle);
}

}  // namespace

// The result of the lambda inside Guarded is the export's result. No argument is tested at this
// level; SaveStateBlob gets them as they came.
ZV_API ZvErrCode ZvReplSaveStateBlobToDB(void* db_connection, const char* table, const char* name,
                                         const void* data, uint32_t size) {
    return Guarded(
        [&] { return SaveStateBlob(Connection(db_connection), table, name, data, size); });
}

ZV_API ZvErrCode ZvReplReadStateBlobFromDB(void* db_connection, const char* table, const char* name,
                                           void* buffer, uint32_t* size) {
    return Guarded(
        [&] { return ReadStateBlob(Connection(db_connection), table, name, buffer, size); });
}

// The type of the first argument picks the ReadStateBlob overload: a const char pointer selects
// the one for a connect string, while the export above must cast its handle first to reach the one
// for an open connection.
ZV_API ZvErrCode ZvReplReadStateBlobFromDB2(const char* connect_string, const char* table,
                                            const char* name, void* buffer, uint32_t* size) {
    return Guarded([&] { return ReadStateBlob(connect_string, table, name, buffer, size); });
}

ZV_API ZvErrCode ZvReplDeleteStateBlobFromDB(void* db_connection, const char* table,
                                             const char* name) {
    return Guarded([&] { return DeleteStateBlob(Connection(db_connection), table, name); });
}

// As with reading, the uncast text selects the connect string overload of DeleteStateBlob.
ZV_API ZvErrCode ZvReplDeleteStateBlobFromDB2(const char* connect_string, const char* table,
                                              const char* name) {
    return Guarded([&] { return DeleteStateBlob(connect_string, table, name); });
}

// The bound is exclusive: with revision 100, a row at 99 is deleted and a row at 100 stays.
ZV_API ZvErrCode ZvReplClientClearOldRev(void* db_connection,
                                         NS_ZvSysScheme::ZvDBTableScheme* table, int64_t revision) {
    if (db_connection == nullptr || table == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] { return ClearOldRevisions(Connection(db_connection), table, revision); });
}

// The number is only computed, not reserved. Two callers that ask before either has inserted its
// row get the same one.
ZV_API ZvErrCode ZvReplClientGetNextTableRevision(void* db_connection,
                                                  NS_ZvSysScheme::ZvDBTableScheme* table,
                                                  int64_t* revision) {
    if (db_connection == nullptr || table == nullptr || revision == nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded(
        [&] { return GetNextTableRevision(Connection(db_connection), table, revision); });
}

// No size is passed for table_name, so a buffer given here must hold kTableNameRoom bytes. Both
// prepared records may be null, in which case the record itself is written.
ZV_API ZvErrCode ZvReplClientInsertOrUpdatePreparedRecord(
    void* db_connection, ZvDBRecord* record, ZvDBRecord* insert_record, ZvDBRecord* update_record,
    int64_t* revision, char* table_name, int remove_deleted, uint32_t existence_mode) {
    return Guarded([&] {
        // Any non-zero remove_deleted, not just 1, turns on deletion by mark.
        return InsertOrUpdatePreparedRecord(Connection(db_connection), record, insert_record,
                                            update_record, revision, table_name,
                                            remove_deleted != 0, existence_mode);
    });
}
