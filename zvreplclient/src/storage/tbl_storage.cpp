/*
 * Writes a replication stream's rows into tables reached through a caller-supplied connection.
 * SetConnection has to come first; PrepareScheme then matches the stream's tables to the
 * connection's and opens them, and InitRevisions reads from the open tables where the stream
 * should resume. The write methods index m_tables with the stream's table number, so its order
 * must stay that of the stream's scheme. OnClose closes the tables but keeps the connection, which
 * the destructor releases.
 */
#include "storage/tbl_storage.h"

#include <algorithm>
#include <string>

#include "storage/revision_list.h"
#include "zvsys/log.h"
#include "zvsys/msg.h"
#include "zvsys/record.h"
#include "zvsys/trace.h"

namespace nm_ZvReplClientTools {

namespace {

// With this flag OnLifeNumChanged leaves the tables as they are and sends no notification.
constexpr uint32_t kKeepDatabase = 0x400;
constexpr uint32_t kTablesClearedCode = 12;
constexpr uint32_t kMaxTableName = 64;
// Positions of a stream table the connection lacks, or holds in another
// layout.
constexpr int64_t kNoTable = -1;
// Both marks are negative, so they cannot be confused with a real index.
constexpr int64_t kOtherLayout = -2;

#define TBL_INFO(...) ZV_TRACE(ZvLogInfoEx, "ZvReplStorage", __VA_ARGS__)
#define TBL_ERROR(...) ZV_TRACE(ZvLogErrorEx, "ZvReplStorage", __VA_ARGS__)
#define TBL_ERROR_CODE(code, ...) ZV_TRACE(ZvLogErrorWithCodeEx, code, "ZvReplStorage", __VA_ARGS__)

// A table's name and the size of its rows in the structure layout.
struct TableShape {
    std::string name;
    uint64_t row_size = 0;
};

ZvErrCode ShapeOf(NS_ZvSysScheme::ZvDBTableScheme* table, TableShape* shape) {
    // One byte more than the longest name, for the terminator.
    char buffer[kMaxTableName + 1] = {};
    uint32_t size = sizeof buffer;
    if (ZvErrCode rc = ZvSchemeGetTableName(table, buffer, &size)) return rc;
    shape->name = buffer;
    return ZvRecordGetStructSize(table, &shape->row_size);
}

// The tables of a scheme, in its order.
ZvErrCode ShapesOf(NS_ZvSysScheme::ZvDBScheme* scheme, std::vector<TableShape>* shapes) {
    uint32_t count = 0;
    if (ZvErrCode rc = ZvSchemeGetTableCount(scheme, &count)) return rc;
    shapes->clear();
    for (uint32_t t = 0; t < count; ++t) {
        NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
        if (ZvErrCode rc = ZvSchemeGetTableByIndex(scheme, t, &table)) return rc;
        TableShape shape;
        const ZvErrCode rc = ShapeOf(table, &shape);
        // Freed before the result is looked at, so the error path releases it too.
        ZvSchemeFreeTableScheme(table);
        if (rc) return rc;
        shapes->push_back(std::move(shape));
    }
    return 0;
}

}  // namespace

CZvTblStorage::CZvTblStorage(const TblApi& api, ZvReplDatastreamCallback callback, void* user,
                             uint32_t flags)
    : CCommonReplClientStorage(flags), m_api(api), m_callback(callback), m_user(user) {
    TBL_INFO("ISAM policy created;policy 0x%p;%s", static_cast<void*>(this), m_tag);
}

CZvTblStorage::~CZvTblStorage() {
    TBL_INFO("ISAM policy deleted;policy 0x%p;%s", static_cast<void*>(this), m_tag);
    // Tables were opened through the connection, so they are closed before it is freed.
    CloseTables();
    m_stream = nullptr;
    m_callback = nullptr;
    m_user = nullptr;
    if (m_connection) m_api.FreeConnection(m_connection);
}

ZvErrCode CZvTblStorage::SetConnection(ZvTBLConnection connection) {
    ZvTBLConnection duplicate = nullptr;
    // The new duplicate is made before the old one is freed, so a failure leaves the storage with
    // the connection it had.
    if (ZvErrCode rc = m_api.DuplicateConnectionHandle(connection, &duplicate)) return rc;
    if (m_connection) m_api.FreeConnection(m_connection);
    m_connection = duplicate;
    return 0;
}

void CZvTblStorage::CloseTables() {
    for (ZvTBLTable t : m_tables)
        if (t) m_api.CloseTable(t);
    m_tables.clear();
}

// Compares names and row sizes of the two schemes and yields one entry per table of the given
// scheme. For wanted tables A, B, C and a connection holding B, A with equal row sizes, the result
// is 1, 0, -1. A missing or differing table is not an error here; it becomes one when OpenTable
// gets its mark.
ZvErrCode CZvTblStorage::PositionsOf(NS_ZvSysScheme::ZvDBScheme* scheme,
                                     std::vector<int64_t>* positions) {
    std::vector<TableShape> wanted;
    if (ZvErrCode rc = ShapesOf(scheme, &wanted)) return rc;
    NS_ZvSysScheme::ZvDBScheme* own = nullptr;
    if (ZvErrCode rc = m_api.GetSchemeFromConnection(m_connection, &own)) return rc;
    std::vector<TableShape> held;
    const ZvErrCode rc = ShapesOf(own, &held);
    // The scheme obtained from the connection is released here on success and failure alike; the
    // held shapes are copies and do not depend on it.
    ZvSchemeFreeScheme(own);
    if (rc) return rc;
    positions->clear();
    for (const TableShape& w : wanted) {
        const auto it = std::find_if(held.begin(), held.end(),
                                     [&](const TableShape& h) { return h.name == w.name; });
        if (it == held.end()) {
            positions->push_back(kNoTable);
        } else if (it->row_size != w.row_size) {
            TBL_ERROR("Table layout differs from the storage's;tbl '%s';row size %P, stored %P;%s",
                      w.name.c_str(), w.row_size, it->row_size, m_tag);
            positions->push_back(kOtherLayout);
        } else {
            positions->push_back(it - held.begin());
        }
    }
    return 0;
}

ZvErrCode CZvTblStorage::OnLifeNumChanged(NS_ZvSysScheme::ZvDBScheme* old_scheme,
                                          NS_ZvSysScheme::ZvDBScheme* desired) {
    // The schemes are compared by address, not by content: the same object on both sides means
    // there is nothing to clear.
    if ((m_flags & kKeepDatabase) || old_scheme == desired) return 0;
    // The caller is told before any row is removed. A false result from Notify ends the call with
    // the tables untouched.
    if (m_stream && !m_stream->Notify(kTablesClearedCode, 0)) return zverr::REPL_OBJECT_CHANGED__;
    return ClearTables(desired);
}

// Works on table handles of its own, not on those in m_tables, so it does not need PrepareScheme
// to have run. The first error ends the loop and skips the save; tables handled before it have
// already been truncated.
ZvErrCode CZvTblStorage::ClearTables(NS_ZvSysScheme::ZvDBScheme* scheme) {
    if (m_connection == nullptr || scheme == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    std::vector<int64_t> positions;
    if (ZvErrCode rc = PositionsOf(scheme, &positions)) return rc;
    for (int64_t position : positions) {
        ZvTBLTable table = nullptr;
        if (ZvErrCode rc = OpenTable(position, &table)) return rc;
        const ZvErrCode truncated = m_api.TruncateTable(table);
        // The table is closed even when truncating failed, and the truncation error takes
        // precedence over a closing error.
        const ZvErrCode closed = m_api.CloseTable(table);
        if (truncated) return truncated;
        if (closed) return closed;
    }
    return m_api.SaveDatabase(m_connection);
}

ZvErrCode CZvTblStorage::PrepareScheme(NS_ZvSysScheme::ZvDBScheme* scheme) {
    if (m_connection == nullptr) return zverr::DB_NOT_CONNECTED;
    // Tables left from an earlier call would shift the indexes of the new ones, so CloseTables
    // must have emptied the list first.
    if (!m_tables.empty()) return zverr::COMMON_ALREADY_INITIALIZED;
    std::vector<int64_t> positions;
    if (ZvErrCode rc = PositionsOf(scheme, &positions)) return rc;
    // Tables opened before a failure stay open until OnClose.
    for (int64_t position : positions) {
        ZvTBLTable table = nullptr;
        if (ZvErrCode rc = OpenTable(position, &table)) return rc;
        m_tables.push_back(table);
    }
    return 0;
}

// The marks have to be caught before the cast: -1 as uint32_t would be 4294967295 and reach the
// library as an index.
ZvErrCode CZvTblStorage::OpenTable(int64_t position, ZvTBLTable* table) {
    if (position == kNoTable) return zverr::DB_NO_SUCH_TABLE;
    if (position == kOtherLayout) return zverr::DB_WRONG_DB_SCHEME;
    return m_api.OpenTableByIndex(m_connection, static_cast<uint32_t>(position), table);
}

ZvErrCode CZvTblStorage::OnClose(ZvErrCode) {
    CloseTables();
    return 0;
}

// The passed revisions are ignored, because the tables themselves tell what was stored.
// PrepareScheme must have opened them; otherwise the first table already gives DB_NO_SUCH_TABLE.
ZvErrCode CZvTblStorage::InitRevisions(NS_ZvSysScheme::ZvDBScheme* scheme, const int64_t*,
                                       uint32_t) {
    if (m_connection == nullptr) return zverr::DB_NOT_CONNECTED;
    m_revisions.clear();
    uint32_t count = 0;
    if (ZvErrCode rc = SchemeTableCount(scheme, m_tag, &count)) return rc;
    ZvErrCode result = 0;
    uint32_t t = 0;
    for (; t < count && result == 0; ++t) {
        if (t >= m_tables.size()) {
            result = zverr::DB_NO_SUCH_TABLE;
        } else if (m_tables[t] == nullptr) {
            result = zverr::COMMON_INTERNAL_ERROR;
        } else {
            int64_t latest = 0;
            result = m_api.GetLatestTableIdRevision(m_tables[t], 0, &latest);
            // The list holds the next expected revision: a latest one of 41 is kept as 42, while
            // 0, for no revision, stays 0.
            if (result == 0) m_revisions.push_back(latest != 0 ? latest + 1 : 0);
        }
    }
    // The loop increments t before it tests the result, so the failing table is t - 1: a failure
    // at table 2 leaves t at 3.
    if (result)
        TBL_ERROR_CODE(result, "Couldn't get table last rev;tbl %P;%s", uint64_t{t - 1}, m_tag);
    // Also runs after a failure, when the list holds just the tables read before the failing one.
    DumpRevisions("Revs were loaded from TBL storage");
    return result;
}

ZvErrCode CZvTblStorage::ClearDeleted(NS_ZvSysScheme::ZvDBScheme*, uint32_t table,
                                      int64_t revision) {
    if (m_connection == nullptr) return zverr::DB_NOT_CONNECTED;
    if (table >= m_tables.size()) return zverr::DB_NO_SUCH_TABLE;
    // The tables are cleaned first; if that fails, the revision list is not touched and still
    // matches what the caller knew.
    if (ZvErrCode rc = m_api.ClearOldRev2(m_tables[table], revision, 1)) return rc;
    return ClearDeletedRevision(table, revision);
}

// Without an attached stream, or for a notification that has no record, the callback gets a null
// row.
void CZvTblStorage::Notify(uint32_t code, uint32_t value, uint64_t index, const void* body,
                           uint64_t body_size, ZvDBRecord* record, bool with_message,
                           const char* redirect, va_list) {
    if (m_callback == nullptr) return;
    // The caller receives the row's data buffer in place of the record.
    auto* row =
        static_cast<ZvDBRecord*>(record && m_stream ? m_stream->GetRowData(record) : nullptr);
    NotifyCallback(m_callback, m_user, row, code, value, index, body, body_size, with_message,
                   redirect);
}

ZvErrCode CZvTblStorage::ReadState(void*, uint32_t* size) {
    // Reporting size 0 with success means "no state saved", which is not an error; a null size is
    // accepted.
    if (size) *size = 0;
    return 0;
}

ZvErrCode CZvTblStorage::CheckConnected() {
    return m_connection ? 0 : zverr::DB_NOT_CONNECTED;
}

// This method, DbCommit and DbRollback hand m_connection on untested; CheckConnected is what tells
// whether there is one.
ZvErrCode CZvTblStorage::DbBeginTransaction() {
    return m_api.BeginTransaction(m_connection);
}

ZvErrCode CZvTblStorage::DbWriteRecord(uint32_t table, ZvDBRecord* record) {
    if (m_stream == nullptr) return zverr::COMMON_INVALID_OBJECT_STATE;
    if (table >= m_tables.size()) return zverr::DB_NO_SUCH_TABLE;
    // The library takes the row's data buffer, not the record, and the stream is what maps one to
    // the other; hence the check for a stream above.
    return m_api.PostPrepared(m_tables[table], m_stream->GetRowData(record));
}

ZvErrCode CZvTblStorage::DbCommit() {
    return m_api.Commit(m_connection);
}

ZvErrCode CZvTblStorage::DbRollback() {
    return m_api.Rollback(m_connection);
}

}  // namespace nm_ZvReplClientTools
