/*
 * Adapts a replication stream's storage calls to m_db, the CDbTarget that holds the connection,
 * the table writers and the cached records. The common part forwards transactions and row writes,
 * turning open flags into write options, and reconciles m_revisions with what the tables hold. The
 * connection-string variant opens its own connection and also keeps a state blob; the other
 * variant needs SetConnection first and empties tables instead of dropping them. In both,
 * PrepareScheme must succeed before rows are written, because it builds the writers and records
 * that DbWriteRecord finds by table index.
 */
#include "storage/db_storage.h"

#include "dbutil/state_blob.h"
#include "zvsys/log.h"
#include "zvsys/log_mask.h"
#include "zvsys/trace.h"

namespace nm_ZvReplClientTools {

#define STORAGE_INFO(...) ZV_TRACE(ZvLogInfoEx, "ZvReplStorage", __VA_ARGS__)
#define STORAGE_WARN(...) ZV_TRACE(ZvLogWarningEx, "ZvReplStorage", __VA_ARGS__)
#define STORAGE_ERROR(...) ZV_TRACE(ZvLogErrorEx, "ZvReplStorage", __VA_ARGS__)
#define STORAGE_ERROR_CODE(rc, ...) ZV_TRACE(ZvLogErrorWithCodeEx, rc, "ZvReplStorage", __VA_ARGS__)

namespace {
constexpr char kSnapshotSuffix[] = "_SNAPSHOT";
}  // namespace

// "FUT_SNAPSHOT" gives "FUT", so both names share one blob. "A_SNAPSHOT_SNAPSHOT" comes back
// whole: the first match is at 1, and 1 + 9 is not its length of 19.
std::string StateBlobName(const std::string& stream_name) {
    const size_t at = stream_name.find(kSnapshotSuffix);
    // sizeof counts the terminating zero, hence the - 1 that leaves the 9 visible characters.
    if (at != std::string::npos && at + sizeof kSnapshotSuffix - 1 == stream_name.size())
        return stream_name.substr(0, at);
    return stream_name;
}

// ---- CZvDBStorage

CZvDBStorage::CZvDBStorage(IStreamTools* stream, ZvReplDatastreamCallback callback, void* user,
                           uint32_t flags)
    : CCommonReplClientStorage(flags),
      m_callback(callback),
      m_user(user),
      m_remove_deleted((flags & kDbRemoveDeleted) != 0) {
    // m_stream is inherited, so it is assigned here and not in the initialiser list.
    m_stream = stream;
}

// The writers go while m_db still holds the connection they were built on; m_db itself is
// destroyed after this body.
CZvDBStorage::~CZvDBStorage() {
    m_db.DropWriters();
    m_stream = nullptr;
    m_callback = nullptr;
    m_user = nullptr;
}

// The writers stay, but with the records gone DbWriteRecord returns DB_NO_SUCH_TABLE until
// PrepareScheme builds them again.
ZvErrCode CZvDBStorage::FreeRecords() {
    m_db.FreeRecords();
    return 0;
}

// The connection stays open, so a later PrepareScheme has just the writers and records to rebuild.
// The close code is not used.
ZvErrCode CZvDBStorage::OnClose(ZvErrCode) {
    m_db.DropWriters();
    return 0;
}

// The flag is negative and the parameter positive: prepared records are on unless
// kDbNoPreparedRecords is set.
ZvErrCode CZvDBStorage::PrepareWriters(NS_ZvSysScheme::ZvDBScheme* scheme, const std::string& name,
                                       bool history) {
    return m_db.PrepareWriters(scheme, name, history, (m_flags & kDbNoPreparedRecords) == 0);
}

// Kept {10, 5} against table values {8, 5, 1} gives {10, 5, 1}: a kept value wins when it is equal
// or higher, and a table without one takes the database's value.
ZvErrCode CZvDBStorage::LoadRevisionsFromDb(NS_ZvSysScheme::ZvDBScheme* scheme) {
    if (!m_db.Connected()) return zverr::DB_NOT_CONNECTED;
    std::vector<int64_t> kept;
    // The swap also empties m_revisions, which matters because NextRevisions appends to the vector
    // it is given.
    kept.swap(m_revisions);
    if (ZvErrCode rc = m_db.NextRevisions(scheme, &m_revisions, LogTag())) return rc;
    for (size_t j = 0; j < kept.size(); ++j) {
        // More kept revisions than tables in the scheme is an error; fewer is accepted.
        if (j >= m_revisions.size()) return zverr::DB_NO_SUCH_INDEX;
        STORAGE_INFO("Revs adjust;tbl %P;cur_rev %I64d;new_rev %I64d;%s", uint64_t{j},
                     m_revisions[j], kept[j], m_tag);
        // A kept 7 against 8 in the table stops the load, since the table already holds rows past
        // the point the kept value stands for.
        if (kept[j] < m_revisions[j]) {
            STORAGE_ERROR(
                "Rev adjust failed, new rev less than current one;tbl %P;cur_rev %I64d;new_rev "
                "%I64d;%s",
                uint64_t{j}, m_revisions[j], kept[j], m_tag);
            return zverr::COMMON_INTERNAL_ERROR;
        }
        m_revisions[j] = kept[j];
    }
    DumpRevisions("Revs were loaded from DB storage");
    return 0;
}

// The supplied revisions are ignored at this level; CZvDBStrStorage overrides this to merge them.
ZvErrCode CZvDBStorage::InitRevisions(NS_ZvSysScheme::ZvDBScheme* scheme, const int64_t*,
                                      uint32_t) {
    return LoadRevisionsFromDb(scheme);
}

// The rows are removed first, and the inherited ClearDeletedRevision runs when that succeeded, so
// a failed delete does not reach it.
ZvErrCode CZvDBStorage::ClearDeleted(NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t table,
                                     int64_t revision) {
    if (!m_db.Connected()) return zverr::DB_NOT_CONNECTED;
    if (ZvErrCode rc = m_db.ClearOld(scheme, table, revision)) return rc;
    return ClearDeletedRevision(table, revision);
}

// The argument list is not forwarded; the callback gets the other values together with the m_user
// pointer given at construction.
void CZvDBStorage::Notify(uint32_t code, uint32_t value, uint64_t index, const void* body,
                          uint64_t body_size, ZvDBRecord* record, bool with_message,
                          const char* redirect, va_list) {
    NotifyCallback(m_callback, m_user, record, code, value, index, body, body_size, with_message,
                   redirect);
}

// The connection is checked before the argument, so a null pointer on an unconnected storage
// yields DB_NOT_CONNECTED. The caller receives a duplicate, not the handle the writers use.
ZvErrCode CZvDBStorage::GetDBConnection(void** connection) {
    if (!m_db.Connected()) return zverr::DB_NOT_CONNECTED;
    if (connection == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return m_db.Duplicate(connection);
}

ZvErrCode CZvDBStorage::CheckConnected() {
    return m_db.Connected() ? 0 : zverr::DB_NOT_CONNECTED;
}

ZvErrCode CZvDBStorage::DbBeginTransaction() {
    return m_db.Begin();
}

// m_remove_deleted was worked out from the flags in the constructor, while insert-only is read
// from m_flags at each write.
ZvErrCode CZvDBStorage::DbWriteRecord(uint32_t table, ZvDBRecord* record) {
    return m_db.Write(table, record, m_remove_deleted, (m_flags & kDbInsertOnly) != 0);
}

ZvErrCode CZvDBStorage::DbCommit() {
    return m_db.Commit();
}

ZvErrCode CZvDBStorage::DbRollback() {
    return m_db.Rollback();
}

// ---- CZvDBStrStorage

CZvDBStrStorage::CZvDBStrStorage(const char* connect_string, IStreamTools* stream,
                                 ZvReplDatastreamCallback callback, void* user, uint32_t flags,
                                 const char* stream_name, const int64_t* revisions, uint32_t count)
    : CZvDBStorage(stream, callback, user, flags),
      m_connect_string(connect_string ? connect_string : ""),
      m_name(stream_name ? stream_name : ""),
      m_blob_name(StateBlobName(m_name)) {
    // LogTag hands out a pointer into this string, so it must be set before the first database
    // call and not changed while a tag is in use.
    m_masked = zvlog::MaskConnectString(m_connect_string);
    // These values count as kept revisions in LoadRevisionsFromDb, so one below its table's value,
    // or more values than tables, makes that load fail.
    if (revisions != nullptr && count != 0) {
        m_revisions.assign(revisions, revisions + count);
        DumpRevisions("Revs were inited from user");
    }
    STORAGE_INFO("DB policy on conn-str created;policy 0x%p;%s", static_cast<void*>(this), m_tag);
}

CZvDBStrStorage::~CZvDBStrStorage() {
    STORAGE_INFO("DB policy on conn-str deleted;policy 0x%p;%s", static_cast<void*>(this), m_tag);
}

// The connection is opened once and reused by later calls, for instance after CreateStorage has
// installed a new one; the writers are rebuilt at each call.
ZvErrCode CZvDBStrStorage::PrepareScheme(NS_ZvSysScheme::ZvDBScheme* scheme) {
    if (!m_db.Connected())
        if (ZvErrCode rc = m_db.Open(scheme, m_connect_string, LogTag())) return rc;
    return PrepareWriters(scheme, m_name, (m_flags & kDbKeepHistory) != 0);
}

// The supplied values can raise a revision but not lower it. With {8, 5} loaded and {12, 3}
// supplied the result is {12, 5} and a warning for the second table, where LoadRevisionsFromDb
// would have failed.
ZvErrCode CZvDBStrStorage::InitRevisions(NS_ZvSysScheme::ZvDBScheme* scheme,
                                         const int64_t* revisions, uint32_t count) {
    if (ZvErrCode rc = LoadRevisionsFromDb(scheme)) return rc;
    if (revisions == nullptr || count == 0) return 0;
    STORAGE_INFO("Try to adjust revisions;%s", m_tag);
    // Supplied values beyond the last table are ignored, and tables beyond the last supplied value
    // keep what was loaded.
    for (size_t t = 0; t < count && t < m_revisions.size(); ++t) {
        if (revisions[t] >= m_revisions[t])
            m_revisions[t] = revisions[t];
        else
            STORAGE_WARN("Db rev %I64d is bigger than supplied rev %I64d;tbl %P;%s",
                         m_revisions[t], revisions[t], uint64_t{t}, m_tag);
    }
    DumpRevisions("Revs were loaded from blob");
    return 0;
}

// Works from the connection string and not from m_db, so the state can be read before
// PrepareScheme has opened a connection.
ZvErrCode CZvDBStrStorage::ReadState(void* buffer, uint32_t* size) {
    const ZvErrCode rc = nm_ZvReplClient::ReadStateBlob(m_connect_string.c_str(), kStateBlobTable,
                                                        m_blob_name.c_str(), buffer, size);
    // A short buffer is the size handshake with the stream, not a failure.
    if (rc != 0 && rc != zverr::COMMON_BUFFER_TOO_SMALL)
        STORAGE_ERROR_CODE(rc, "Cannot read state blob;%s", m_tag);
    return rc;
}

// Unlike ReadState this uses the connection of the row writes, so it needs PrepareScheme or
// CreateStorage to have set one up.
ZvErrCode CZvDBStrStorage::SaveState(const void* data, uint32_t size) {
    if (!m_db.Connected()) return zverr::DB_NOT_CONNECTED;
    if (data == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (ZvErrCode rc = nm_ZvReplClient::SaveStateBlob(m_db.Connection(), kStateBlobTable,
                                                      m_blob_name.c_str(), data, size)) {
        STORAGE_ERROR_CODE(rc, "Cannot save state blob;%s", m_tag);
        return rc;
    }
    STORAGE_INFO("Binary state saved;%s", m_tag);
    return 0;
}

ZvErrCode CZvDBStrStorage::ClearStorage(NS_ZvSysScheme::ZvDBScheme* scheme) {
    return ClearDb(scheme);
}

// The argument changes the log line alone; the same blob is deleted either way.
ZvErrCode CZvDBStrStorage::DeleteBlob(bool scheme_line) {
    const ZvErrCode rc = nm_ZvReplClient::DeleteStateBlob(m_connect_string.c_str(), kStateBlobTable,
                                                          m_blob_name.c_str());
    if (rc == 0) return 0;
    if (scheme_line)
        STORAGE_ERROR_CODE(rc, "Cannot delete scheme from database;db_conn '%s';%s",
                           m_masked.c_str(), m_tag);
    else
        STORAGE_ERROR_CODE(rc, "Cannot delete state blob from database;db_conn '%s';%s",
                           m_masked.c_str(), m_tag);
    return rc;
}

// The blob goes before the tables, so no saved state is left describing tables that have been
// replaced. With ZvREPL_OPEN_KEEP_DATABASE the blob is still deleted but tables and revisions
// stay.
ZvErrCode CZvDBStrStorage::CreateStorage(NS_ZvSysScheme::ZvDBScheme* scheme) {
    if (ZvErrCode rc = DeleteBlob(true)) return rc;
    if (m_flags & ZvREPL_OPEN_KEEP_DATABASE) return 0;
    bool replaced = false;
    const ZvErrCode rc = m_db.Recreate(scheme, m_connect_string, LogTag(), &replaced);
    // Tests replaced and not rc, because Recreate can install the new connection and still return
    // an error when the table count cannot be read.
    if (replaced) {
        // Otherwise a kept 10 would beat the 0 of a new empty table in the next
        // LoadRevisionsFromDb.
        m_revisions.clear();
        DumpRevisions("Revs were cleared due to DB recreation");
    }
    return rc;
}

ZvErrCode CZvDBStrStorage::ClearDb(NS_ZvSysScheme::ZvDBScheme* scheme) {
    if (ZvErrCode rc = DeleteBlob(false)) return rc;
    if (m_flags & ZvREPL_OPEN_KEEP_DATABASE) return 0;
    STORAGE_INFO("CZvDBStrStorage::ClearDb;%s", m_tag);
    // A stream that answers false stops the clear before a table is dropped; without a stream the
    // question is skipped.
    if (m_stream && !m_stream->Notify(12, 0)) return zverr::REPL_OBJECT_CHANGED__;
    // This leaves a connection without writers, so PrepareScheme must run before the next write.
    return m_db.ReopenAndDrop(scheme, m_connect_string, LogTag());
}

// History tables are dropped when history is kept and the schemes still differ under
// ZV_SCHEME_EQ_NO_LIFE_NUMBER; a change of the life number alone leaves them.
ZvErrCode CZvDBStrStorage::OnLifeNumChanged(NS_ZvSysScheme::ZvDBScheme* old_scheme,
                                            NS_ZvSysScheme::ZvDBScheme* desired) {
    if ((m_flags & kDbKeepHistory) == 0 ||
        ZvSchemeEqualSchemesEx(old_scheme, desired, ZV_SCHEME_EQ_NO_LIFE_NUMBER))
        return 0;
    return m_db.DropHistory(m_name, LogTag());
}

// ---- CZvDBConnStorage

CZvDBConnStorage::CZvDBConnStorage(IStreamTools* stream, ZvReplDatastreamCallback callback,
                                   void* user, uint32_t flags, const char* stream_name)
    : CZvDBStorage(stream, callback, user, flags), m_name(stream_name ? stream_name : "") {
    STORAGE_INFO("DB policy on conn created;policy 0x%p;%s", static_cast<void*>(this), m_tag);
}

CZvDBConnStorage::~CZvDBConnStorage() {
    STORAGE_INFO("DB policy on conn deleted;policy 0x%p;%s", static_cast<void*>(this), m_tag);
}

// Does not open a connection, so SetConnection has to come first. History is off here whatever
// kDbKeepHistory says.
ZvErrCode CZvDBConnStorage::PrepareScheme(NS_ZvSysScheme::ZvDBScheme* scheme) {
    return PrepareWriters(scheme, m_name, false);
}

// A size of 0 tells the stream there is no saved state; the buffer is not touched.
ZvErrCode CZvDBConnStorage::ReadState(void*, uint32_t* size) {
    if (size == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    *size = 0;
    return 0;
}

// The keep flag and the stream's consent are checked here, so a direct call to ClearDb skips both.
// In CZvDBStrStorage they sit in ClearDb itself.
ZvErrCode CZvDBConnStorage::ClearStorage(NS_ZvSysScheme::ZvDBScheme* scheme) {
    if (m_flags & ZvREPL_OPEN_KEEP_DATABASE) return 0;
    if (m_stream && !m_stream->Notify(12, 0)) return zverr::REPL_OBJECT_CHANGED__;
    return ClearDb(scheme);
}

// The tables are emptied but not dropped, and the connection and writers stay in place.
ZvErrCode CZvDBConnStorage::ClearDb(NS_ZvSysScheme::ZvDBScheme* scheme) {
    return m_db.Truncate(scheme);
}

}  // namespace nm_ZvReplClientTools
