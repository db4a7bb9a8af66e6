/*
 * Performs the database work behind a storage on one owned connection. PrepareWriters builds a
 * writer, a cached record and a copier for each table, and Write uses them by the table's index in
 * the scheme, so that scheme's order must match the caller's table numbers. Recreate and
 * ReopenAndDrop replace the connection and drop the writers beforehand, after which PrepareWriters
 * has to run again. DropHistory works on a separate connection and leaves the owned one alone.
 * Errors come back as codes, with a log line where the step has a log tag.
 */
#include "storage/db_target.h"

#include "dbutil/db_handles.h"
#include "dbutil/field_copier.h"
#include "dbutil/process_ini.h"
#include "dbutil/revisions.h"
#include "dbutil/row_sql.h"
#include "dbutil/table_writer_set.h"
#include "state/scheme_ptr.h"
#include "zvdb/zvdb.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvsys/log_mask.h"
#include "zvsys/record_compose.h"
#include "zvsys/scheme_url.h"
#include "zvsys/trace.h"

namespace nm_ZvReplClient {

#define TARGET_WARN(...) ZV_TRACE(ZvLogWarningEx, "ZvReplStorage", __VA_ARGS__)
#define TARGET_ERROR(...) ZV_TRACE(ZvLogErrorEx, "ZvReplStorage", __VA_ARGS__)
#define TARGET_ERROR_CODE(rc, ...) ZV_TRACE(ZvLogErrorWithCodeEx, rc, "ZvReplStorage", __VA_ARGS__)
// One of two lines, each its own trace site.
#define TARGET_ERROR_OF(history, rc, history_line, line, ...) \
    do {                                                      \
        if (history)                                          \
            TARGET_ERROR_CODE(rc, history_line, __VA_ARGS__); \
        else                                                  \
            TARGET_ERROR_CODE(rc, line, __VA_ARGS__);         \
    } while (0)

namespace {

// Passed to ReadProcessIni as the default, so a setting that comes back as this text counts as
// absent.
constexpr char kEmpty[] = "Zv_EMPTY";

// Each table of the scheme that exists on the connection is dropped; a
// failed drop is only a warning. `history` selects the lines.
ZvErrCode DropTables(ZvDBConnection* connection, NS_ZvSysScheme::ZvDBScheme* scheme, bool history,
                     const CDbLogTag& log) {
    // Stays 0 unless the count is read; a failed count ends the call before a table is touched.
    uint32_t tables = 0;
    if (ZvErrCode rc = ZvSchemeGetTableCount(scheme, &tables)) {
        TARGET_ERROR_OF(history, rc, "Couldn't get history tables count from scheme;%s",
                        "Couldn't get tables count from scheme;%s", log.tag);
        return rc;
    }
    for (uint32_t t = 0; t < tables; ++t) {
        CTableSchemeHandle table_scheme;
        if (ZvErrCode rc = ZvSchemeGetTableByIndex(scheme, t, table_scheme.Put())) {
            TARGET_ERROR_OF(
                history, rc, "Couldn't get history table scheme from db scheme;tbl %P;%s",
                "Couldn't get table scheme from db scheme;tbl %P;%s", uint64_t{t}, log.tag);
            return rc;
        }
        // The existence check goes by name while the drop goes by table scheme, so both are
        // needed.
        std::string name;
        if (ZvErrCode rc = ReadTableName(table_scheme.get(), &name)) {
            TARGET_ERROR_OF(history, rc, "Cannot get history table name from tbl-scheme;tbl %P;%s",
                            "Cannot get table name from tbl-scheme;tbl %P;%s", uint64_t{t},
                            log.tag);
            return rc;
        }
        int32_t exists = 0;
        if (ZvErrCode rc = ZvDBCheckTableExistence(connection, name.c_str(), &exists)) {
            TARGET_ERROR_CODE(rc, "Cannot check table existence;tbl-name %s;%s", name.c_str(),
                              log.tag);
            return rc;
        }
        // After a failed drop the loop goes on and the function still returns 0, so 0 does not
        // prove that the tables are gone. Recreate, in contrast, returns such an error.
        if (exists && ZvDBDeleteTable(connection, table_scheme.get()) != 0)
            TARGET_WARN("Couldn't delete old table;tbl %P;db_conn '%s';%s", uint64_t{t}, log.masked,
                        log.tag);
    }
    return 0;
}

}  // namespace

// records and copiers are indexed by table number and are filled and emptied together. The
// connection is declared first and therefore destroyed last, after the writers and records that
// were made on it.
struct CDbTarget::Impl {
    CConnectionHandle connection;
    CTableWriterSet writers;
    std::vector<CRecordHandle> records;
    std::vector<CFieldCopier> copiers;  // into each table's cached record
};

// Impl exists for the whole life of the object, which is why the methods use m without checking
// it.
CDbTarget::CDbTarget() : m(std::make_unique<Impl>()) {}

// Defined here because unique_ptr needs the complete Impl to destroy it. The writers are cleared
// while the connection is still held.
CDbTarget::~CDbTarget() {
    DropWriters();
}

bool CDbTarget::Connected() const {
    return static_cast<bool>(m->connection);
}

// The pointer is borrowed. Recreate, ReopenAndDrop and Adopt can replace the connection, so it
// should be fetched for each use and not stored.
ZvDBConnection* CDbTarget::Connection() const {
    return m->connection.get();
}

// Does not touch writers or records, so it suits a target without a connection, which is how
// PrepareScheme calls it.
ZvErrCode CDbTarget::Open(NS_ZvSysScheme::ZvDBScheme* scheme, const std::string& connect,
                          const CDbLogTag& log) {
    if (ZvErrCode rc = ZvDBOpenConnection(scheme, connect.c_str(), m->connection.Put())) {
        TARGET_ERROR_CODE(rc, "Couldn't open ds-connection;db_conn '%s';%s", log.masked, log.tag);
        return rc;
    }
    return 0;
}

// The void pointer must really be a ZvDBConnection, as the cast cannot check it. The caller's own
// handle stays with the caller.
ZvErrCode CDbTarget::Adopt(void* connection) {
    if (connection == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return ZvDBDuplicateConnectionHandle(static_cast<ZvDBConnection*>(connection),
                                         m->connection.Put());
}

ZvErrCode CDbTarget::Duplicate(void** out) const {
    // A local receives the handle so that *out is written on success alone.
    ZvDBConnection* copy = nullptr;
    if (ZvErrCode rc = ZvDBDuplicateConnectionHandle(m->connection.get(), &copy)) return rc;
    *out = copy;
    return 0;
}

ZvErrCode CDbTarget::PrepareWriters(NS_ZvSysScheme::ZvDBScheme* scheme, const std::string& name,
                                    bool history, bool prepared_records) {
    // The old set goes before anything can fail, so after an early error Write reports
    // DB_NO_SUCH_TABLE and does not use writers of an earlier scheme.
    DropWriters();
    uint32_t tables = 0;
    ZvErrCode rc = ZvSchemeGetTableCount(scheme, &tables);
    // Built in locals and moved into place after the writers are initialised, so a failure halfway
    // leaves no partly filled arrays in m.
    std::vector<CRecordHandle> records(tables);
    std::vector<CFieldCopier> copiers(tables);
    // The first error ends the loop through its condition; if the count failed, the loop does not
    // start.
    for (uint32_t t = 0; rc == 0 && t < tables; ++t) {
        CTableSchemeHandle table_scheme;
        CTableHandle table;
        rc = ZvSchemeGetTableByIndex(scheme, t, table_scheme.Put());
        if (rc == 0) rc = ZvDBOpenTable(m->connection.get(), table_scheme.get(), table.Put());
        if (rc == 0) rc = ZvDBNewRecord(table.get(), records[t].Put());
        // The copier is set up from the same table scheme as the cached record that it will fill.
        if (rc == 0) rc = copiers[t].Init(table_scheme.get());
    }
    if (rc) return rc;
    if ((rc = m->writers.Init(name.c_str(), m->connection.get(), scheme, history))) return rc;
    m->records = std::move(records);
    m->copiers = std::move(copiers);
    // Comes after Init because the mode applies to the writers just built. Its result is the
    // method's result, although records and writers are already in place by then.
    return m->writers.SetPreparedMode(prepared_records);
}

// Leaves the connection open. It also runs on a set that is already empty, as when the storage's
// destructor and then this class's own destructor call it.
void CDbTarget::DropWriters() {
    m->writers.Clear();
    m->records.clear();
    m->copiers.clear();
}

// Writers remain without records here, which is why Write checks for both.
void CDbTarget::FreeRecords() {
    m->records.clear();
    m->copiers.clear();
}

// The connection starts its transaction first, and the writers follow when that worked. Commit and
// Rollback keep the same order.
ZvErrCode CDbTarget::Begin() {
    if (ZvErrCode rc = ZvDBBeginTransaction(m->connection.get())) return rc;
    return m->writers.BeginTransaction();
}

// An error from the writers arrives after the connection has committed, so a non-zero result does
// not mean that the rows were not stored.
ZvErrCode CDbTarget::Commit() {
    if (ZvErrCode rc = ZvDBCommit(m->connection.get())) return rc;
    return m->writers.Commit();
}

ZvErrCode CDbTarget::Rollback() {
    if (ZvErrCode rc = ZvDBRollback(m->connection.get())) return rc;
    return m->writers.Rollback();
}

ZvErrCode CDbTarget::Write(uint32_t table, ZvDBRecord* record, bool remove_deleted,
                           bool insert_only) {
    CTableWriter* writer = m->writers.Writer(table);
    // With three tables the valid numbers are 0 to 2. The size test also covers the state after
    // FreeRecords, where a writer may exist without a record.
    if (table >= m->records.size() || writer == nullptr) return zverr::DB_NO_SUCH_TABLE;
    ZvDBRecord* cached = m->records[table].get();
    // The writer gets the cached record, which was created from the open database table, and never
    // the client's record. A failed copy means nothing is written.
    if (ZvErrCode rc = m->copiers[table].Copy(cached, record)) return rc;
    return writer->Write(cached, remove_deleted, insert_only ? 1u : 0u, nullptr);
}

// Appends to *out without clearing it, so the caller passes an empty vector. If table 1 of 3
// fails, *out has gained just the value for table 0.
ZvErrCode CDbTarget::NextRevisions(NS_ZvSysScheme::ZvDBScheme* scheme, std::vector<int64_t>* out,
                                   const CDbLogTag& log) {
    uint32_t tables = 0;
    if (ZvErrCode rc = ZvSchemeGetTableCount(scheme, &tables)) {
        TARGET_ERROR_CODE(rc, "Couldn't get tables count from scheme;%s", log.tag);
        return rc;
    }
    for (uint32_t t = 0; t < tables; ++t) {
        CTableSchemeHandle table_scheme;
        int64_t next = 0;
        ZvErrCode rc = ZvSchemeGetTableByIndex(scheme, t, table_scheme.Put());
        if (rc == 0) rc = GetNextTableRevision(m->connection.get(), table_scheme.get(), &next);
        if (rc) {
            TARGET_ERROR_CODE(rc, "Couldn't get table last rev;tbl %P;db-conn 0x%p;%s", uint64_t{t},
                              static_cast<void*>(m->connection.get()), log.tag);
            return rc;
        }
        // One value per table in scheme order keeps the position in *out equal to the table
        // number.
        out->push_back(next);
    }
    return 0;
}

// The table number is a position in the given scheme, so it must be the scheme the caller numbers
// its tables by.
ZvErrCode CDbTarget::ClearOld(NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t table,
                              int64_t revision) {
    CTableSchemeHandle table_scheme;
    if (ZvErrCode rc = ZvSchemeGetTableByIndex(scheme, table, table_scheme.Put())) return rc;
    return ClearOldRevisions(m->connection.get(), table_scheme.get(), revision);
}

ZvErrCode CDbTarget::Truncate(NS_ZvSysScheme::ZvDBScheme* scheme) {
    if (!m->connection || scheme == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    uint32_t tables = 0;
    ZvErrCode first = ZvSchemeGetTableCount(scheme, &tables);
    // Stops at the first error: if table 1 of 3 fails, table 0 is already empty and table 2 is
    // untouched.
    for (uint32_t t = 0; first == 0 && t < tables; ++t) {
        CTableSchemeHandle table_scheme;
        CTableHandle table;
        ZvErrCode rc = ZvSchemeGetTableByIndex(scheme, t, table_scheme.Put());
        if (rc == 0) rc = ZvDBOpenTable(m->connection.get(), table_scheme.get(), table.Put());
        if (rc == 0) rc = ZvDBTruncateTable(table.get());
        if (rc) first = rc;
    }
    return first;
}

ZvErrCode CDbTarget::Recreate(NS_ZvSysScheme::ZvDBScheme* scheme, const std::string& connect,
                              const CDbLogTag& log, bool* replaced) {
    *replaced = false;
    // The work is done on a second connection so that the current one and its writers stay in
    // place if a table fails. Tables already handled are changed in the database all the same.
    CConnectionHandle second;
    if (ZvErrCode rc = ZvDBOpenConnection(scheme, connect.c_str(), second.Put())) {
        TARGET_ERROR_CODE(rc, "Couldn't open db-connection;db_conn '%s';%s", log.masked, log.tag);
        return rc;
    }
    uint32_t tables = 0;
    ZvErrCode result = ZvSchemeGetTableCount(scheme, &tables);
    // Not returned at once: the loop is skipped, the new connection is still installed, and the
    // error is returned at the end.
    if (result) TARGET_ERROR_CODE(result, "Couldn't get tables count from scheme;%s", log.tag);
    for (uint32_t t = 0; result == 0 && t < tables; ++t) {
        CTableSchemeHandle table_scheme;
        if (ZvErrCode rc = ZvSchemeGetTableByIndex(scheme, t, table_scheme.Put())) {
            TARGET_ERROR_CODE(rc, "Couldn't get table scheme from db scheme;tbl %P;%s", uint64_t{t},
                              log.tag);
            return rc;
        }
        std::string name;
        if (ZvErrCode rc = ReadTableName(table_scheme.get(), &name)) {
            TARGET_ERROR_CODE(rc, "Cannot get table name from tbl scheme;tbl %P;%s", uint64_t{t},
                              log.tag);
            return rc;
        }
        int32_t exists = 0;
        if (ZvErrCode rc = ZvDBCheckTableExistence(second.get(), name.c_str(), &exists)) {
            TARGET_ERROR_CODE(rc, "Cannot check table existence;tbl-name %s;%s", name.c_str(),
                              log.tag);
            return rc;
        }
        // An existing table has to go before it can be created from the new scheme, so a failed
        // drop ends the call here.
        if (exists) {
            if (ZvErrCode rc = ZvDBDeleteTable(second.get(), table_scheme.get())) {
                TARGET_ERROR_CODE(rc, "Cannot delete table from db;tbl %P;%s", uint64_t{t},
                                  log.tag);
                return rc;
            }
        }
        if (ZvErrCode rc = ZvDBCreateTable(second.get(), table_scheme.get())) {
            TARGET_ERROR_CODE(rc, "Couldn't create table;tbl %P;db_conn '%s';%s", uint64_t{t},
                              log.masked, log.tag);
            return rc;
        }
    }
    // The writers and records belong to the old connection and must go before it is replaced.
    DropWriters();
    m->connection = std::move(second);
    *replaced = true;
    // Non-zero here means that the table count failed, as the errors inside the loop have returned
    // earlier.
    return result;
}

ZvErrCode CDbTarget::ReopenAndDrop(NS_ZvSysScheme::ZvDBScheme* scheme, const std::string& connect,
                                   const CDbLogTag& log) {
    DropWriters();
    // The old connection is given up before the new one is opened, unlike in Recreate. If a later
    // step fails, Connected() is false and the next PrepareScheme opens a connection again.
    m->connection.Reset();
    CConnectionHandle fresh;
    if (ZvErrCode rc = ZvDBOpenConnection(scheme, connect.c_str(), fresh.Put())) {
        TARGET_ERROR_CODE(rc, "Couldn't open db-conn to delete database;db_conn '%s';%s",
                          log.masked, log.tag);
        return rc;
    }
    // Returning here releases the new connection without installing it. Failed drops do not lead
    // here, as DropTables merely warns about them.
    if (ZvErrCode rc = DropTables(fresh.get(), scheme, false, log)) return rc;
    m->connection = std::move(fresh);
    return 0;
}

ZvErrCode CDbTarget::DropHistory(const std::string& name, const CDbLogTag& log) {
    // For the name "fut" the section is "options:db:fut".
    const std::string section = "options:db:" + name;
    const std::string url = ReadProcessIni(section, "histdbscheme", kEmpty);
    const std::string connect = ReadProcessIni(section, "histdbconnect", kEmpty);
    // Both settings are needed; without either one there is no history database to clear, and the
    // call succeeds after a warning.
    if (url == kEmpty || connect == kEmpty) {
        TARGET_WARN("Cannot get history db options from def ini;section %s;%s", section.c_str(),
                    log.tag);
        return 0;
    }
    CSchemePtr history_scheme;
    if (ZvErrCode rc =
            ZvSchemeCreateSchemeFromUrl(history_scheme.Put(), url.c_str(), nullptr, 0, nullptr)) {
        TARGET_ERROR("Cannot create history db scheme to clear db;err %R,scheme url %s;%s", rc,
                     url.c_str(), log.tag);
        // A scheme that cannot be created is logged but reported as success, so it does not hold
        // up the caller. A history connection that cannot be opened is treated the same way.
        return 0;
    }
    // The history database has its own connection string, so log.masked would name the wrong
    // database. This local must outlive the tag built from it below.
    const std::string masked = zvlog::MaskConnectString(connect);
    CConnectionHandle history;
    if (ZvErrCode rc = ZvDBOpenConnection(history_scheme.get(), connect.c_str(), history.Put())) {
        TARGET_ERROR("Cannot open history db conn to clear db;err %R,conn-str %s;%s", rc,
                     masked.c_str(), log.tag);
        return 0;
    }
    // Errors from DropTables are the ones this method passes on; true selects the history wording
    // of its log lines.
    return DropTables(history.get(), history_scheme.get(), true, {log.tag, masked.c_str()});
}

}  // namespace nm_ZvReplClient
