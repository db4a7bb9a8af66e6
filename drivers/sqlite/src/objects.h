// The SQLite driver's objects: service, connection, tables, records,
// record sets and condition texts (zvdb/driver.h says what each promises).
//
// A connection owns its database through a shared handle that every object
// made from it keeps, so an object freed after its connection still finds
// its database (SQLite closes it when the last statement goes). Values
// always travel as bound parameters; names the driver writes are quoted.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "sqlite_util.h"
#include "values.h"
#include "zvdb/driver.h"
#include "zvdb/prv.h"

namespace NS_ZvDBSQLite {

class Database {
  public:
    explicit Database(sqlite3* db) : m_db(db) {}
    ~Database() { sqlite3_close_v2(m_db); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    sqlite3* get() const { return m_db; }

  private:
    sqlite3* m_db;
};
using DatabasePtr = std::shared_ptr<Database>;

// A condition, order or SET text.
class CTextObject final : public ZvDBWhere, public ZvDBOrderBy, public ZvDBSet {
  public:
    explicit CTextObject(const char* text) : m_text(text ? text : "") {}
    ZvErrCode WriteText(char* buffer, uint64_t* size) override;
    const std::string& Text() const { return m_text; }

  private:
    std::string m_text;
};

// The text a condition object writes, asked for its size first.
ZvErrCode TextOf(ZvDBWhere* where, std::string* text);
ZvErrCode TextOf(ZvDBOrderBy* order, std::string* text);

// One row of a table or a query: an in-memory record of the row's scheme
// holds the values; the database operations work on the table's rows.
template <class Base>
class CRowRecord : public Base {
  public:
    // table_name empty: rows of a query, which cannot be written back.
    CRowRecord(DatabasePtr db, TableSchemePtr table, std::string table_name);
    ~CRowRecord() override;
    ZvErrCode Init();

    ZvErrCode GetFieldsCount(uint64_t* count) override;
    ZvErrCode GetFieldByIndexWithoutScheme(uint32_t field, void* buffer, uint64_t* size,
                                           int* is_null, const char* type, uint32_t n,
                                           int32_t m) override;
    ZvErrCode GetFieldByIndex(uint32_t field, void* buffer, uint64_t* size, int* is_null) override;
    ZvErrCode GetField(const char* name, void* buffer, uint64_t* size, int* is_null) override;
    ZvErrCode SetField(const char* name, const void* data, uint64_t size) override;
    ZvErrCode SetFieldByIndex(uint32_t field, const void* data, uint64_t size) override;
    ZvErrCode SetFieldNull(const char* name) override;
    ZvErrCode SetFieldNullByIndex(uint32_t field) override;
    ZvErrCode CopyToStruct(void* destination, uint64_t* size) override;
    ZvErrCode CopyFromStruct(const void* source, uint64_t size) override;
    ZvErrCode GetScheme(NS_ZvSysScheme::ZvDBTableScheme** out) override;
    ZvErrCode Insert() override;
    ZvErrCode Update() override;
    ZvErrCode Delete() override;
    ZvErrCode PrepareForUpdate() override;
    ZvErrCode PrepareForInsert() override;
    ZvErrCode Clear() override;
    ZvErrCode PrepareForUpdateEx() override;
    ZvErrCode GetBuffers(void** data, char** null_flags) override;
    ZvErrCode IsFieldNullByIndex(uint32_t field, int* is_null) override;

  protected:
    ZvErrCode PrepareInsert();
    ZvErrCode BindKey(sqlite3_stmt* stmt, int first_param);
    ZvErrCode Step(sqlite3_stmt* stmt, bool must_change);

    DatabasePtr m_db;
    TableSchemePtr m_table;
    std::string m_table_name;
    std::vector<Field> m_fields;
    ValueRooms m_rooms;  // each field's value read and bound from here
    std::vector<uint32_t> m_key;
    ZvDBRecord* m_row = nullptr;
    Stmt m_insert;
    Stmt m_delete;
    Stmt m_update;
    std::vector<bool> m_update_fields;  // the fields m_update sets
    std::vector<bool> m_set_now;        // the fields an update finds set
};

using CSqliteRecord = CRowRecord<ZvDBRecord>;

class CSqliteRecordset final : public CRowRecord<ZvDBRecordset> {
  public:
    CSqliteRecordset(DatabasePtr db, TableSchemePtr table, std::string table_name, Stmt select)
        : CRowRecord(std::move(db), std::move(table), std::move(table_name)),
          m_select(std::move(select)),
          m_stmt(m_select.get()) {}
    // Rows of a prepared query's statement, which the query keeps: the query
    // resets it when the set's last other holder lets go, and cuts the set
    // off (Detach) before the statement goes or runs again for another set.
    CSqliteRecordset(DatabasePtr db, TableSchemePtr table, sqlite3_stmt* borrowed)
        : CRowRecord(std::move(db), std::move(table), std::string()),
          m_stmt(borrowed),
          m_kept(true) {}
    int32_t Release() override;
    ZvErrCode FetchNext() override;
    // The first row, stepped before the scheme was known.
    void SetPending(int rc) { m_pending = rc; }
    // No more rows from here on.
    void Detach() { m_stmt = nullptr; }
    const NS_ZvSysScheme::ZvDBTableScheme* Scheme() const { return m_table.get(); }

  private:
    Stmt m_select;
    sqlite3_stmt* m_stmt;
    bool m_kept = false;
    int m_pending = -1;
};

// A statement prepared once and run again and again. Its parameters are
// bound from the fields of a record, in field order (?1 from field 0), an
// unset field as NULL; the record's scheme is learnt once and again only
// when another one comes.
class CSqlitePreparedQuery final : public ZvDBPreparedQuery {
  public:
    CSqlitePreparedQuery(DatabasePtr db, Stmt stmt)
        : m_db(std::move(db)), m_stmt(std::move(stmt)) {}
    ~CSqlitePreparedQuery() override;
    // parameters: a ZvDBRecord* or null; changes: a uint64_t* for the rows
    // the statement changed, or null; the third is unused.
    ZvErrCode ExecuteNonQuery(void* parameters, void* changes, void*) override;
    // parameters as above; out: a ZvDBRecordset** for a set positioned before
    // its first row; rows: the ZvDBTableScheme* its rows are read by, or null
    // for a scheme made from the statement's columns. The set reads the
    // statement: a later run of the query ends it.
    ZvErrCode Execute(void* parameters, void* out, void* rows) override;

  private:
    ZvErrCode Bind(ZvDBRecord* parameters);
    void EndRows();

    DatabasePtr m_db;
    Stmt m_stmt;
    TableSchemePtr m_parameter_scheme;
    std::vector<Field> m_parameter_fields;
    ValueRooms m_parameter_rooms;
    CSqliteRecordset* m_rows = nullptr;  // one reference of the query's own
};

class CSqliteTable final : public ZvDBTable {
  public:
    CSqliteTable(DatabasePtr db, TableSchemePtr table)
        : m_db(std::move(db)), m_table(std::move(table)) {}
    ZvErrCode Init();
    ZvErrCode Truncate() override;
    ZvErrCode DeleteRecords(ZvDBWhere* where) override;
    ZvErrCode UpdateRecords(void*, void*, void*) override { return zverr::COMMON_NOT_SUPPORTED; }
    ZvErrCode ToRecordset(ZvDBRecordset** out, ZvDBWhere* where, ZvDBOrderBy* order) override;
    ZvErrCode NewRecord(ZvDBRecord** out) override;
    ZvErrCode GetScheme(NS_ZvSysScheme::ZvDBTableScheme** out) override;
    ZvErrCode GetRecordForUpdate(void*, void*) override { return zverr::COMMON_NOT_SUPPORTED; }

  private:
    DatabasePtr m_db;
    TableSchemePtr m_table;
    std::string m_name;
    std::vector<Field> m_fields;
};

class CSqliteConnection final : public ZvDBConnection {
  public:
    explicit CSqliteConnection(CServiceDriver* binding);
    ~CSqliteConnection() override;
    ZvErrCode Init();

    ZvErrCode Connect(NS_ZvSysScheme::ZvDBScheme* scheme, const char* connect) override;
    ZvErrCode Disconnect() override;
    ZvErrCode GetDriverBinding(CServiceDriver** binding) override;
    ZvErrCode BeginTransaction() override;
    ZvErrCode Commit() override;
    ZvErrCode Rollback() override;
    ZvErrCode CreateTable(NS_ZvSysScheme::ZvDBTableScheme* table) override;
    ZvErrCode DeleteTable(NS_ZvSysScheme::ZvDBTableScheme* table) override;
    ZvErrCode OpenTableByName(const char* name, ZvDBTable** out) override;
    ZvErrCode OpenTable(NS_ZvSysScheme::ZvDBTableScheme* table, ZvDBTable** out) override;
    ZvErrCode CreateWhere(const char* text, ZvDBWhere** out) override;
    ZvErrCode CreateOrderBy(const char* text, ZvDBOrderBy** out) override;
    ZvErrCode CreateSet(const char* text, ZvDBSet** out) override;
    ZvErrCode JoinedTablesToRecordset(void*, void*, void*, void*, void*) override {
        return zverr::COMMON_NOT_SUPPORTED;
    }
    ZvErrCode SQLStatementToRecordset(const char* sql, ZvDBRecordset** out,
                                      NS_ZvSysScheme::ZvDBTableScheme* table) override;
    ZvErrCode SQLStatement2Enum(const char* sql, ZvDBEnumCallback callback, void* user) override;
    ZvErrCode Execute(const char* sql) override;
    ZvErrCode GetScheme(NS_ZvSysScheme::ZvDBScheme** out) override;
    ZvErrCode CheckTableExistence(const char* name, int32_t* exists) override;
    ZvErrCode LoadHintsFromIni(ZvIniHandle ini) override;
    ZvErrCode GetHint(uint32_t number, char* buffer, uint64_t* size) override;
    ZvErrCode SetHint(uint32_t number, const char* text) override;
    ZvErrCode LoadThresholdsFromIni(ZvIniHandle ini) override;
    ZvErrCode GetThreshold(uint32_t number, uint64_t* value) override;
    // sql: the statement's text (one statement), as const char*; out: a
    // ZvDBPreparedQuery**; the second and fourth arguments are reserved
    // (null).
    ZvErrCode CreatePreparedQuery(void* sql, void* second, void* out, void* fourth) override;

  private:
    ZvErrCode MakeRecordset(const char* sql, NS_ZvSysScheme::ZvDBTableScheme* table,
                            CSqliteRecordset** out);
    // Runs a statement kept prepared in *kept (prepared on first use).
    ZvErrCode RunKept(Stmt* kept, const char* sql);

    CServiceDriver* m_binding;
    DatabasePtr m_db;
    Stmt m_transaction[3];  // begin, commit, rollback
    NS_ZvSysScheme::ZvDBScheme* m_scheme = nullptr;
    uint32_t m_depth = 0;
    bool m_rolled_back = false;
    ZvDBHints* m_hints = nullptr;
    ZvDBThresholds* m_thresholds = nullptr;
};

// A table scheme "rows" with one field per column of the statement: its
// declared type, else the type of its value in the first row (have_row).
ZvErrCode SchemeOfColumns(sqlite3_stmt* stmt, bool have_row, TableSchemePtr* out);

// Opens (creating it owner-only when missing) the database file.
ZvErrCode OpenDatabaseFile(const std::string& path, DatabasePtr* out);

}  // namespace NS_ZvDBSQLite
