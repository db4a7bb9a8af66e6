// The guaranteed-delivery database: scheme "Zv_grnt", its version check and
// creation, the stored messages, their block parts and the duplicates.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "grnt/grnt.h"
#include "grnt/grnt_log.h"
#include "zvsys/log_mask.h"
#include "zvsys/scheme_text.h"
#include "zvsys/trace.h"

namespace NS_RouterGRNT {

namespace {

// The values are the positions of the tables in kDbScheme, passed as they are to
// ZvSchemeGetTableByIndex. A table moved or inserted there needs the same change here and in the
// list of table pointers in CGrntStore::Open.
enum : uint32_t { kVerTable = 0, kMsgTable = 1, kBlockTable = 2, kDupTable = 3 };

const ZvSchemeImageKey kDbScheme[] = {{"table", "grnt_db_ver"},
                                      {"table", "grnt_msg"},
                                      {"table", "grnt_msg_block"},
                                      {"table", "grnt_msg_dup"},
                                      {nullptr, nullptr}};
const ZvSchemeImageKey kVer[] = {{"field", "ver,u4"}, {nullptr, nullptr}};
// The order of the fields is a contract: StoreMessage and LoadRows address them by position, 0 for
// grnt_id up to 8 for llmsg_flags. OpenDatabase compares only the version number, so a change of
// layout has to come with a new kDbVersion; otherwise an existing database would be opened with
// the wrong fields.
const ZvSchemeImageKey kMsg[] = {{"field", "grnt_id,u8"},
                                 {"field", "msg_state,u1"},
                                 {"field", "addr_from,c255"},
                                 {"field", "addr_to,c255"},
                                 {"field", "block_size,u4"},
                                 {"field", "expire_moment,t"},
                                 {"field", "repeat_period,u4"},
                                 {"field", "msg_flags,u4"},
                                 {"field", "llmsg_flags,u4"},
                                 {"index", "IDX_grnt_msg_PK,unique,grnt_id"},
                                 {"index", "IDX_grnt_msg_expmom,expire_moment"},
                                 {nullptr, nullptr}};
// A message has one row for each part, numbered from 0, and the unique index keeps a part from
// being stored twice. The width of block_part has to hold kPartSize bytes.
const ZvSchemeImageKey kBlock[] = {{"field", "grnt_id,u8"},
                                   {"field", "part_num,u4"},
                                   {"field", "block_part,b4096"},
                                   {"index", "IDX_grnt_msg_block_PK,unique,grnt_id,part_num"},
                                   {nullptr, nullptr}};
// The expire_moment here says how long the id is remembered. MoveToDups computes it from the
// current time and does not copy the message's own expire_moment.
const ZvSchemeImageKey kDup[] = {{"field", "grnt_id,u8"},
                                 {"field", "expire_moment,t"},
                                 {"index", "IDX_grnt_msg_dup_PK,unique,grnt_id"},
                                 {nullptr, nullptr}};
// Each section name repeats the scheme name and a table name from kDbScheme, and each list ends
// with a pair of null pointers. A new table needs an entry in both places.
const ZvSchemeImageSection kImage[] = {
    {"dbscheme:Zv_grnt", kDbScheme},      {"table:Zv_grnt:grnt_db_ver", kVer},
    {"table:Zv_grnt:grnt_msg", kMsg},     {"table:Zv_grnt:grnt_msg_block", kBlock},
    {"table:Zv_grnt:grnt_msg_dup", kDup}, {nullptr, nullptr}};

// The indexes of each table, dropped when the table is set aside so that
// the new tables get their own.
const char* const kIndexes[] = {"IDX_grnt_msg_PK", "IDX_grnt_msg_expmom", "IDX_grnt_msg_block_PK",
                                "IDX_grnt_msg_dup_PK"};

// This holder and the ones below free their handle when the scope ends, so that the many early
// returns need no cleanup of their own. Locals are destroyed in reverse order: a Record declared
// after its Recordset is freed before it.
struct SchemeHolder {
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    ~SchemeHolder() {
        if (scheme) ZvSchemeFreeScheme(scheme);
    }
};

// Declared inside the loops over the tables, so each table scheme is freed before the next one is
// fetched.
struct TableScheme {
    NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
    ~TableScheme() {
        if (table) ZvSchemeFreeTableScheme(table);
    }
};

struct Recordset {
    ZvDBRecordset* set = nullptr;
    ~Recordset() {
        if (set) ZvDBFreeRecordset(set);
    }
};

struct Record {
    ZvDBRecord* record = nullptr;
    ~Record() {
        if (record) ZvDBFreeRecord(record);
    }
};

struct Where {
    ZvDBWhere* where = nullptr;
    ~Where() {
        if (where) ZvDBFreeWhere(where);
    }
};

struct OrderBy {
    ZvDBOrderBy* order = nullptr;
    ~OrderBy() {
        if (order) ZvDBFreeOrderBy(order);
    }
};

// Builds the condition text for one message: id 42 gives "grnt_id"=42. The largest 64-bit id has
// 20 digits, which makes 30 characters with the column name, well within the buffer.
std::string IdCondition(uint64_t id) {
    char text[64];
    std::snprintf(text, sizeof text, "\"grnt_id\"=%" PRIu64, id);
    return text;
}

// Drops a table of the scheme when it exists.
ZvErrCode DropTableIfExists(ZvDBConnection* conn, NS_ZvSysScheme::ZvDBTableScheme* table) {
    char name[65];
    uint32_t size = sizeof name;
    if (const ZvErrCode rc = ZvSchemeGetTableName(table, name, &size)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't get TableName from scheme");
        return rc;
    }
    int32_t exists = 0;
    if (const ZvErrCode rc = ZvDBCheckTableExistence(conn, name, &exists)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't CheckTableExistence");
        return rc;
    }
    if (exists) ZvDBDeleteTable(conn, table);
    return 0;
}

// Drops and creates every table, the version row last.
ZvErrCode CreateGrntTables(ZvDBConnection* conn, NS_ZvSysScheme::ZvDBScheme* scheme) {
    // The version table is dropped first and created last, so it marks a finished creation: if a
    // step before that fails, the next OpenDatabase finds no grnt_db_ver and starts again. Rows in
    // existing tables of these names are lost here, which is why tables of another version are
    // renamed beforehand.
    TableScheme ver;
    if (const ZvErrCode rc = ZvSchemeGetTableByIndex(scheme, kVerTable, &ver.table)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't get db-version table from scheme");
        return rc;
    }
    if (const ZvErrCode rc = DropTableIfExists(conn, ver.table)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't delete table from scheme");
        return rc;
    }
    uint32_t count = 0;
    if (const ZvErrCode rc = ZvSchemeGetTableCount(scheme, &count)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't get tables count from scheme");
        return rc;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The version table is handled outside the loop, to keep it the last one created.
        if (i == kVerTable) continue;
        TableScheme table;
        if (const ZvErrCode rc = ZvSchemeGetTableByIndex(scheme, i, &table.table)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't get table from scheme;tblIdx %u", i);
            return rc;
        }
        if (const ZvErrCode rc = DropTableIfExists(conn, table.table)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't delete table from scheme");
            return rc;
        }
        if (const ZvErrCode rc = ZvDBCreateTable(conn, table.table)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't create table;tblIdx %u", i);
            return rc;
        }
    }
    ZvErrCode rc = ZvDBCreateTable(conn, ver.table);
    // The literal 12 has to equal kDbVersion. If only one of them changed, the database just
    // created would count as another version at the next opening.
    if (rc == 0) rc = ZvDBExecute(conn, "insert into \"grnt_db_ver\" values (12)");
    if (rc != 0)
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't completely create db-version table");
    return rc;
}

ZvErrCode SetField(ZvDBRecord* r, uint32_t field, const void* data, uint64_t size) {
    return ZvDBSetFieldByIndex(r, field, data, size);
}

// The length actually read stays in the local copy and is not passed on. That suits fixed-size
// fields and zero-terminated addresses; LoadBlock needs the real length and calls
// ZvDBGetFieldByIndex itself.
ZvErrCode GetField(ZvDBRecord* r, uint32_t field, void* data, uint64_t size) {
    uint64_t got = size;
    return ZvDBGetFieldByIndex(r, field, data, &got);
}

}  // namespace

// ---- open and close ----

ZvErrCode CGrntStore::Open(const std::string& connect, bool must_exist, bool* created) {
    *created = false;
    SchemeHolder scheme;
    const ZvSchemeImageSection* image = kImage;
    if (const ZvErrCode rc = ZvSchemeCreateSchemeFromStruct(&scheme.scheme, &image, "Zv_grnt")) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't create db-scheme");
        return rc;
    }
    // OpenDatabase returns from a failure without undoing its steps, so Close here releases
    // whatever it got, be it only the library startup or the connection too.
    if (const ZvErrCode rc = OpenDatabase(connect, scheme.scheme, must_exist, created)) {
        Close();
        return rc;
    }
    // The pointers stand in the order of the table positions, starting at kMsgTable, hence the
    // index i - 1: position 1 fills m_msg and position 3 fills m_dup. The version table gets no
    // handle because it is read and written through SQL text.
    ZvDBTable** tables[] = {&m_msg, &m_block, &m_dup};
    for (uint32_t i = kMsgTable; i <= kDupTable; ++i) {
        TableScheme table;
        ZvErrCode rc = ZvSchemeGetTableByIndex(scheme.scheme, i, &table.table);
        if (rc == 0) rc = ZvDBOpenTable(m_conn, table.table, tables[i - 1]);
        if (rc != 0) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't open db-table;tblIdx %u", i);
            Close();
            return rc;
        }
    }
    return 0;
}

// Connects and decides by the stored version: the current one is used as it is, and another one is
// either refused (must_exist) or set aside and replaced by new tables. MQ_GRNT_NOT_EXISTS stands
// for a database that cannot be used as it is, and the database is then left unchanged.
ZvErrCode CGrntStore::OpenDatabase(const std::string& connect, NS_ZvSysScheme::ZvDBScheme* scheme,
                                   bool must_exist, bool* created) {
    if (const ZvErrCode rc = ZvDBStartup()) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't initialize db-library");
        return rc;
    }
    // Set only after a successful startup, so that Close pairs each one with exactly one
    // ZvDBCleanup.
    m_started = true;
    if (const ZvErrCode rc = ZvDBOpenConnection(scheme, connect.c_str(), &m_conn)) {
        // IsOpen and Close go by this pointer, so nothing that the failed call may have left in it
        // can be taken for an open connection.
        m_conn = nullptr;
        // With must_exist this is an expected outcome, so it is told by the code alone, without a
        // log line.
        if (must_exist) return zverr::MQ_GRNT_NOT_EXISTS;
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't open db-connection '%s'",
                 zvlog::MaskConnectString(connect).c_str());
        return rc;
    }
    int32_t exists = 0;
    if (const ZvErrCode rc = ZvDBCheckTableExistence(m_conn, "grnt_db_ver", &exists)) {
        // A busy or damaged file: nothing is created over it.
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't check the db-version table; database left as it is '%s'",
                 zvlog::MaskConnectString(connect).c_str());
        return zverr::MQ_GRNT_NOT_EXISTS;
    }
    if (!exists) {
        if (const ZvErrCode rc = CreateGrntTables(m_conn, scheme)) return rc;
        *created = true;
        return 0;
    }
    uint32_t version = 0;
    // A version table without a row ends here too, because ReadVersion returns the end of the
    // recordset as a failure. An unknown version must not lead on to CreateGrntTables, which would
    // drop the stored messages.
    if (const ZvErrCode rc = ReadVersion(&version)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't read the db-version; database left as it is '%s'",
                 zvlog::MaskConnectString(connect).c_str());
        return zverr::MQ_GRNT_NOT_EXISTS;
    }
    // The test is for equality, so a higher version is treated just like a lower one: both 11 and
    // 13 count as another layout.
    if (version == kDbVersion) return 0;
    if (must_exist) return zverr::MQ_GRNT_NOT_EXISTS;
    // Has to come before CreateGrntTables, which drops tables under the current names; once
    // renamed, the old rows are out of its reach.
    if (const ZvErrCode rc = SetAsideOldTables(scheme, version)) return rc;
    if (const ZvErrCode rc = CreateGrntTables(m_conn, scheme)) return rc;
    *created = true;
    return 0;
}

// Reads the first row only. On a failure, including DB_EOF for an empty table, the caller's
// version is not to be used.
ZvErrCode CGrntStore::ReadVersion(uint32_t* version) {
    Recordset set;
    ZvErrCode rc = ZvDBSQLStatementToRecordset(m_conn, "select \"ver\" from \"grnt_db_ver\"",
                                               &set.set, nullptr);
    if (rc == 0) rc = ZvDBRecordsetFetchNext(set.set);
    if (rc == 0) {
        uint64_t size = sizeof *version;
        rc = ZvDBGetFieldByIndexWithoutScheme(set.set, 0, version, &size, "u4", 4, 0);
    }
    return rc;
}

// A database of another layout keeps its rows: its tables are renamed with
// the suffix "_v<version>_<yyyymmddhhmmss>" in one transaction.
ZvErrCode CGrntStore::SetAsideOldTables(NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t version) {
    // The time in the suffix keeps the names apart when tables of the same version are set aside
    // more than once.
    ZvTIME now{};
    ZvTimeGetCurrent(&now);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "_v%u_%04u%02u%02u%02u%02u%02u", version,
                  unsigned{now.year}, unsigned{now.month}, unsigned{now.day}, unsigned{now.hour},
                  unsigned{now.minute}, unsigned{now.second});
    if (const ZvErrCode rc = Begin()) return rc;
    std::string renamed;
    ZvErrCode rc = 0;
    uint32_t count = 0;
    rc = ZvSchemeGetTableCount(scheme, &count);
    for (uint32_t i = 0; rc == 0 && i < count; ++i) {
        TableScheme table;
        char name[65];
        uint32_t size = sizeof name;
        rc = ZvSchemeGetTableByIndex(scheme, i, &table.table);
        if (rc == 0) rc = ZvSchemeGetTableName(table.table, name, &size);
        int32_t exists = 0;
        if (rc == 0) rc = ZvDBCheckTableExistence(m_conn, name, &exists);
        // A table that is absent is skipped, so an incomplete old database can be set aside as
        // well. After an error the loop condition ends the loop.
        if (rc != 0 || !exists) continue;
        // The names are this module's own constants.
        const std::string target = std::string(name) + suffix;
        const std::string sql =
            "ALTER TABLE \"" + std::string(name) + "\" RENAME TO \"" + target + "\"";
        rc = ZvDBExecute(m_conn, sql.c_str());
        if (rc == 0) renamed += (renamed.empty() ? "" : ", ") + std::string(name) + " -> " + target;
    }
    // The indexes are dropped within the same transaction as the renames, so a failure here undoes
    // the renames too.
    for (const char* index : kIndexes) {
        if (rc != 0) break;
        rc = ZvDBExecute(m_conn, ("DROP INDEX IF EXISTS \"" + std::string(index) + "\"").c_str());
    }
    if (rc == 0) rc = Commit();
    // A failed commit arrives here as well, and is rolled back like a failed statement.
    if (rc != 0) {
        Rollback();
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't set aside the tables of db-version %u; database left as it is", version);
        return rc;
    }
    // Logged only after the commit, so the new names in the line are the ones really in the
    // database.
    ZV_TRACE(ZvLogWarningEx, kCat, "Tables of db-version %u set aside: %s", version,
             renamed.c_str());
    return 0;
}

// Releases in the reverse order of opening: tables, connection, library. Every pointer and the
// flag are reset, so a second call does nothing, for example the destructor after a failed Open.
void CGrntStore::Close() {
    for (ZvDBTable** table : {&m_msg, &m_block, &m_dup}) {
        if (*table) ZvDBCloseTable(*table);
        *table = nullptr;
    }
    if (m_conn) ZvDBFreeConnection(m_conn);
    m_conn = nullptr;
    if (m_started) ZvDBCleanup();
    m_started = false;
}

// ---- loading ----

ZvErrCode CGrntStore::LoadRows(void (*row)(void* user, const DbRec_Grnt_msg& rec), void* user) {
    // Hands the rows to the callback one by one. After a failure in the middle the rows already
    // handed over stay with the caller, so an error means a partial load, not an empty one.
    Recordset set;
    if (const ZvErrCode rc = ZvDBTableToRecordset(m_msg, nullptr, nullptr, &set.set)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't select messages from DB");
        return rc;
    }
    for (;;) {
        const ZvErrCode fetched = ZvDBRecordsetFetchNext(set.set);
        // The end of the recordset is the one successful way out of the loop; an empty table gets
        // here at the first fetch.
        if (fetched == zverr::DB_EOF) return 0;
        if (fetched != 0) {
            ZV_TRACE(ZvLogErrorWithCodeEx, fetched, kCat, "Couldn't fetch next message record");
            return fetched;
        }
        Record r;
        if (const ZvErrCode rc = ZvDBGetRecordFromRecordset(set.set, &r.record)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't get record from recordset");
            return rc;
        }
        // A new record for every row starts with zeroed fields, so nothing of a longer address in
        // the previous row can remain behind a shorter one.
        DbRec_Grnt_msg rec;
        ZvErrCode rc = GetField(r.record, 0, &rec.grnt_id, 8);
        if (rc == 0) rc = GetField(r.record, 1, &rec.msg_state, 1);
        // At most 255 of the 256 bytes are read; the last one is kept for the terminating zero
        // that is set below before the callback sees the address.
        if (rc == 0) rc = GetField(r.record, 2, rec.addr_from, sizeof rec.addr_from - 1);
        if (rc == 0) rc = GetField(r.record, 3, rec.addr_to, sizeof rec.addr_to - 1);
        if (rc == 0) rc = GetField(r.record, 4, &rec.block_size, 4);
        if (rc == 0) rc = GetField(r.record, 5, &rec.expire_moment, sizeof rec.expire_moment);
        if (rc == 0) rc = GetField(r.record, 6, &rec.repeat_period, 4);
        if (rc == 0) rc = GetField(r.record, 7, &rec.msg_flags, 4);
        if (rc == 0) rc = GetField(r.record, 8, &rec.llmsg_flags, 4);
        if (rc != 0) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't get field from message record");
            return rc;
        }
        rec.addr_from[sizeof rec.addr_from - 1] = '\0';
        rec.addr_to[sizeof rec.addr_to - 1] = '\0';
        // The record lives only until the callback returns, so the callback has to copy what it
        // wants to keep.
        row(user, rec);
    }
}

// ---- transactions ----

ZvErrCode CGrntStore::Begin() {
    const ZvErrCode rc = ZvDBBeginTransaction(m_conn);
    if (rc != 0) ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't begin transaction");
    return rc;
}

ZvErrCode CGrntStore::Commit() {
    const ZvErrCode rc = ZvDBCommit(m_conn);
    if (rc != 0) ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't make commit");
    return rc;
}

// Reports no result: the callers here return the error that led to the rollback, and a second one
// would only hide it.
void CGrntStore::Rollback() {
    ZvDBRollback(m_conn);
}

// ---- statements ----

ZvErrCode CGrntStore::StoreMessage(const DbRec_Grnt_msg& rec, const void* block,
                                   bool in_transaction) {
    ZvDBConnection* extra = nullptr;  // the connection held for the duration
    // Comes before Begin, so a failure can return at once with nothing to roll back.
    if (const ZvErrCode rc = ZvDBDuplicateConnectionHandle(m_conn, &extra)) return rc;
    struct Release {
        ZvDBConnection* c;
        ~Release() { ZvDBFreeConnection(c); }
    } release{extra};
    // With in_transaction the caller has begun the transaction and also ends it: nothing is
    // committed here, and after an error the caller has to roll back. Otherwise the row and its
    // parts are stored together or not at all.
    if (!in_transaction)
        if (const ZvErrCode rc = Begin()) return rc;
    // Rolls back only a transaction begun by this call and passes the code through, so every error
    // path can end in one return.
    auto fail = [&](ZvErrCode rc) {
        if (!in_transaction) Rollback();
        return rc;
    };
    {
        Record r;
        ZvErrCode rc = ZvDBNewRecord(m_msg, &r.record);
        if (rc == 0) rc = SetField(r.record, 0, &rec.grnt_id, 8);
        if (rc == 0) rc = SetField(r.record, 1, &rec.msg_state, 1);
        // The length includes the terminating zero, so both addresses have to be terminated
        // strings.
        if (rc == 0) rc = SetField(r.record, 2, rec.addr_from, std::strlen(rec.addr_from) + 1);
        if (rc == 0) rc = SetField(r.record, 3, rec.addr_to, std::strlen(rec.addr_to) + 1);
        if (rc == 0) rc = SetField(r.record, 4, &rec.block_size, 4);
        if (rc == 0) rc = SetField(r.record, 5, &rec.expire_moment, sizeof rec.expire_moment);
        if (rc == 0) rc = SetField(r.record, 6, &rec.repeat_period, 4);
        if (rc == 0) rc = SetField(r.record, 7, &rec.msg_flags, 4);
        if (rc == 0) rc = SetField(r.record, 8, &rec.llmsg_flags, 4);
        if (rc != 0) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't prepare message db-record");
            return fail(rc);
        }
        if ((rc = ZvDBInsertRecord(r.record)) != 0) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't insert message db-record");
            return fail(rc);
        }
    }
    // A null block stores the row alone. If block_size is not zero then, a later LoadBlock finds
    // no parts and reports the block as damaged. A block of size 0 gets no part rows either, and
    // LoadBlock returns it as an empty string.
    if (block) {
        // One record serves all parts; that works because all three of its fields are set again
        // before each insert.
        Record r;
        if (const ZvErrCode rc = ZvDBNewRecord(m_block, &r.record)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't create message block db-record");
            return fail(rc);
        }
        const auto* bytes = static_cast<const unsigned char*>(block);
        uint32_t part = 0;
        // Cuts the block into parts of kPartSize, the last one taking the rest: 10000 bytes become
        // parts 0 and 1 of 4096 bytes and part 2 of 1808.
        for (uint32_t done = 0; done < rec.block_size; done += kPartSize, ++part) {
            const uint32_t size = std::min(kPartSize, rec.block_size - done);
            ZvErrCode rc = SetField(r.record, 0, &rec.grnt_id, 8);
            if (rc == 0) rc = SetField(r.record, 1, &part, 4);
            if (rc == 0) rc = SetField(r.record, 2, bytes + done, size);
            if (rc != 0) {
                ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                         "Couldn't prepare message block db-record");
                return fail(rc);
            }
            if ((rc = ZvDBInsertRecord(r.record)) != 0) {
                ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't insert message block db-record");
                return fail(rc);
            }
        }
    }
    if (!in_transaction)
        if (const ZvErrCode rc = Commit()) return fail(rc);
    return 0;
}

ZvErrCode CGrntStore::LoadBlock(const DbRec_Grnt_msg& rec, std::string* block, bool* damaged) {
    *damaged = false;
    // Puts the block together from its parts and checks number, order and total size on the way.
    // Only code 0 makes the string usable; after an error it may be partly filled. The damaged
    // flag separates stored data that will not improve from failures that may pass, such as a lack
    // of memory or a database error.
    try {
        // The string gets its full size beforehand, so each part is read straight into its place.
        block->assign(rec.block_size, '\0');
    } catch (const std::bad_alloc&) {
        ZV_TRACE(ZvLogErrorEx, kCat, "Not enough memory for load message block from DB;size %u",
                 rec.block_size);
        return 1;
    }
    Where where;
    if (const ZvErrCode rc =
            ZvDBCreateWhere(IdCondition(rec.grnt_id).c_str(), m_conn, &where.where)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't create WHERE for load message block from DB");
        return rc;
    }
    OrderBy order;
    // The order is required by the check below, which compares each part number with a running
    // count.
    if (const ZvErrCode rc = ZvDBCreateOrderBy("part_num ASC", m_conn, &order.order)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't create ORDER BY for load message block from DB");
        return rc;
    }
    Recordset set;
    if (const ZvErrCode rc = ZvDBTableToRecordset(m_block, where.where, order.order, &set.set)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't get message block table recordset");
        return rc;
    }
    const std::string tail = Tail(rec);
    uint32_t loaded = 0;
    for (uint32_t expected = 0;; ++expected) {
        const ZvErrCode fetched = ZvDBRecordsetFetchNext(set.set);
        if (fetched == zverr::DB_EOF) break;
        if (fetched != 0) {
            ZV_TRACE(ZvLogErrorWithCodeEx, fetched, kCat,
                     "Couldn't fetch next message block record");
            return fetched;
        }
        // Checked before anything is read: a further row after block_size bytes is one too many.
        // It also guarantees that the room computed below is greater than zero.
        if (loaded >= rec.block_size) {
            ZV_TRACE(ZvLogErrorEx, kCat,
                     "The size of the block in a DB more than is expected;msg_size %u%s",
                     rec.block_size, tail.c_str());
            *damaged = true;
            return 3;
        }
        Record r;
        if (const ZvErrCode rc = ZvDBGetRecordFromRecordset(set.set, &r.record)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                     "Couldn't get message block record from recordset");
            return rc;
        }
        uint32_t part = 0;
        if (const ZvErrCode rc = GetField(r.record, 1, &part, 4)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                     "Couldn't get 'partnum' field from message block record");
            return rc;
        }
        // The parts come in ascending order and the index rules out repeats, so a difference means
        // a gap. With parts 0, 1 and 3 the third row has part 3 where 2 is expected, and the log
        // shows (2-2) as the missing range.
        if (part != expected) {
            ZV_TRACE(ZvLogErrorEx, kCat, "Some part(s) of message block are missing (%u-%u)%s",
                     expected, part - 1, tail.c_str());
            *damaged = true;
            return 3;
        }
        // Going in, the size is the room left in the string, at most one part; coming out, it is
        // the number of bytes read, by which the position advances. For 10000 bytes the limits are
        // 4096, 4096 and 1808.
        uint64_t size = rec.block_size - loaded;
        if (size > kPartSize) size = kPartSize;
        if (const ZvErrCode rc = ZvDBGetFieldByIndex(r.record, 2, block->data() + loaded, &size)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                     "Couldn't get 'blockpart' field from message block record");
            return rc;
        }
        loaded += static_cast<uint32_t>(size);
    }
    // Finds what the gap check cannot see: missing parts at the end, or parts that are too short.
    // If only parts 0 and 1 of a 10000-byte block are there, loaded stops at 8192.
    if (loaded != rec.block_size) {
        ZV_TRACE(ZvLogErrorEx, kCat,
                 "DB-message block size differs from expected;msg_size %u;loaded_size %u%s",
                 rec.block_size, loaded, tail.c_str());
        *damaged = true;
        return 3;
    }
    return 0;
}

// Works for any table with a grnt_id column. It begins no transaction itself, so a caller that
// needs several deletions to hold together has to put Begin and Commit around them.
ZvErrCode CGrntStore::DeleteById(ZvDBTable* table, uint64_t id, const char* where_failure,
                                 const char* delete_failure) {
    Where where;
    if (const ZvErrCode rc = ZvDBCreateWhere(IdCondition(id).c_str(), m_conn, &where.where)) {
        // The text goes through "%s" so that it is never read as a format string.
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "%s", where_failure);
        return rc;
    }
    const ZvErrCode rc = ZvDBDeleteRecords(table, where.where);
    if (rc != 0) ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "%s", delete_failure);
    return rc;
}

// The condition names only the id, so one call removes all parts of the message. The row in
// grnt_msg stays.
ZvErrCode CGrntStore::DeleteBlock(const DbRec_Grnt_msg& rec) {
    return DeleteById(m_block, rec.grnt_id, "Couldn't create WHERE for delete message block",
                      "Couldn't delete message block from DB");
}

// Removes the row without leaving the id among the duplicates, so IsInDups will not recognise the
// message afterwards; MoveToDups is the way that keeps the id. The parts need a separate
// DeleteBlock.
ZvErrCode CGrntStore::DeleteMessage(const DbRec_Grnt_msg& rec) {
    return DeleteById(m_msg, rec.grnt_id, "Couldn't create WHERE for delete message",
                      "Couldn't delete message from DB");
}

// Replaces the message row by an entry in the duplicates within one transaction, so that the id is
// not lost between the two tables. The parts of the block are not touched; they need DeleteBlock.
ZvErrCode CGrntStore::MoveToDups(const DbRec_Grnt_msg& rec, bool in_transaction) {
    ZvTIME until{};
    ZvTimeGetCurrent(&until);
    // The period counts from this moment, however long ago the message was stored or expired.
    ZvTimeAddEx(&until, zvtime::SECONDS, kDupKeepSeconds);
    // Created before the transaction begins, so a failure here leaves nothing to roll back.
    Where where;
    if (const ZvErrCode rc =
            ZvDBCreateWhere(IdCondition(rec.grnt_id).c_str(), m_conn, &where.where)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't create WHERE for move message to DUPS");
        return rc;
    }
    if (!in_transaction)
        if (const ZvErrCode rc = Begin()) return rc;
    auto fail = [&](ZvErrCode rc) {
        if (!in_transaction) Rollback();
        return rc;
    };
    if (const ZvErrCode rc = ZvDBDeleteRecords(m_msg, where.where)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't delete message from DB");
        return fail(rc);
    }
    Record r;
    ZvErrCode rc = ZvDBNewRecord(m_dup, &r.record);
    if (rc == 0) rc = SetField(r.record, 0, &rec.grnt_id, 8);
    if (rc == 0) rc = SetField(r.record, 1, &until, sizeof until);
    if (rc != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't prepare db-record for DUPS table");
        return fail(rc);
    }
    // The unique index refuses an id that is already among the duplicates. The rollback then also
    // restores the message row deleted above, unless the transaction is the caller's, who has to
    // do it.
    if ((rc = ZvDBInsertRecord(r.record)) != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't insert record into DUPS table");
        return fail(rc);
    }
    if (!in_transaction)
        if ((rc = Commit()) != 0) return fail(rc);
    return 0;
}

// Writes only the state column. The record passed in is not changed, so the caller has to set the
// new state in memory itself, and the tail of the error line still shows the state that the record
// holds.
ZvErrCode CGrntStore::UpdateState(const DbRec_Grnt_msg& rec, uint8_t state) {
    char sql[128];
    std::snprintf(sql, sizeof sql,
                  "UPDATE \"grnt_msg\" SET \"msg_state\"=%u WHERE \"grnt_id\"=%" PRIu64,
                  unsigned{state}, rec.grnt_id);
    const ZvErrCode rc = ZvDBExecute(m_conn, sql);
    if (rc != 0)
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't update message state in DB%s",
                 Tail(rec).c_str());
    return rc;
}

// After an error found is false as well, so the code has to be looked at first: a failed query
// does not mean that the id is new.
ZvErrCode CGrntStore::IsInDups(uint64_t id, bool* found) {
    *found = false;
    char sql[128];
    std::snprintf(sql, sizeof sql,
                  "SELECT \"grnt_id\" FROM \"grnt_msg_dup\" WHERE \"grnt_id\"=%" PRIu64, id);
    Recordset set;
    if (const ZvErrCode rc = ZvDBSQLStatementToRecordset(m_conn, sql, &set.set, nullptr)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't select record from DUPS");
        return rc;
    }
    // One fetch is enough, since the unique index allows at most one row for an id.
    const ZvErrCode rc = ZvDBRecordsetFetchNext(set.set);
    if (rc == 0) {
        *found = true;
        return 0;
    }
    // The end of the recordset is the ordinary answer for an id that is not there, not an error.
    if (rc == zverr::DB_EOF) return 0;
    ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't fetch from DUPS");
    return rc;
}

// The given time has to come from the same clock as ZvTimeGetCurrent, from which MoveToDups
// derives the stored moments.
ZvErrCode CGrntStore::DeleteExpiredDups(const ZvTIME& now) {
    ZV_TRACE(ZvLogInfoEx, kCat, "Deleting expired messages from DUPS");
    char text[96];
    // The comparison is strict, so an entry that expires exactly at the given second stays until a
    // later call. The leading zeros give every moment the same length, so that the order also
    // holds where moments are compared as text.
    std::snprintf(text, sizeof text, "\"expire_moment\" < '%04u-%02u-%02u %02u:%02u:%02u'",
                  unsigned{now.year}, unsigned{now.month}, unsigned{now.day}, unsigned{now.hour},
                  unsigned{now.minute}, unsigned{now.second});
    Where where;
    if (const ZvErrCode rc = ZvDBCreateWhere(text, m_conn, &where.where)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't create WHERE for delete expired messages from DUPS");
        return rc;
    }
    const ZvErrCode rc = ZvDBDeleteRecords(m_dup, where.where);
    if (rc != 0)
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't delete expired messages from DUPS");
    return rc;
}

}  // namespace NS_RouterGRNT
