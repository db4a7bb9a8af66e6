// The connection: its database file, transactions, statements and tables.
#include <cctype>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>

#include "objects.h"
#include "plat/file.h"
#include "plat/process.h"
#include "values.h"
#include "zvsys/log.h"
#include "zvsys/log_mask.h"
#include "zvsys/scheme_sql.h"
#include "zvsys/scheme_text.h"
#include "zvsys/trace.h"

namespace NS_ZvDBSQLite {

namespace {

constexpr int kDefaultBusyTimeoutMs = 5000;

// SQLite's column types for the scheme's fields.
class CTypeConverter final : public IZvDBTypeConverter {
  public:
    // Only the type's first character picks the column type; the two numbers after it are ignored.
    // The terminating zero needs room too: a text of 7 characters fits a column_size of 8, while 7
    // gives COMMON_BUFFER_TOO_SMALL and leaves column untouched.
    ZvErrCode Convert(const char* type, uint32_t, int32_t, char* column,
                      uint32_t column_size) override {
        if (type == nullptr || column == nullptr || column_size == 0)
            return zverr::COMMON_WRONG_ARGUMENTS;
        const char* text = ColumnType(type[0]);
        if (std::strlen(text) >= column_size) return zverr::COMMON_BUFFER_TOO_SMALL;
        std::strcpy(column, text);
        return 0;
    }
};

// A statement's whole text through a copy-out export.
template <class Fn>
ZvErrCode SchemeText(Fn fn, std::string* text) {
    uint32_t size = 0;
    // fn runs twice: with no buffer to learn the size, then to write the text.
    // COMMON_BUFFER_TOO_SMALL is therefore an expected answer to the first call and an error from
    // the second.
    ZvErrCode rc = fn(nullptr, &size);
    if (rc != 0 && rc != zverr::COMMON_BUFFER_TOO_SMALL) return rc;
    std::string buffer(size, '\0');
    if ((rc = fn(buffer.data(), &size))) return rc;
    // Cuts the string at its first zero byte, so that neither a counted terminator nor unused room
    // stays in the text. The caller's string changes only on success.
    buffer.resize(std::strlen(buffer.c_str()));
    *text = std::move(buffer);
    return 0;
}

// A column name as a field name: anything but letters, digits and '_'
// (an expression's text) gives "col" and its position.
std::string FieldNameOf(const char* name, int column) {
    // A null, empty or 64-character name is replaced as well. "count(*)" as the second column
    // (column 1) becomes "col2". This also keeps commas out of the "name,type" values that
    // SchemeOfColumns builds.
    bool plain = name != nullptr && *name != '\0' && std::strlen(name) < 64;
    for (const char* p = name; plain && *p; ++p)
        plain = std::isalnum(static_cast<unsigned char>(*p)) || *p == '_';
    return plain ? std::string(name) : "col" + std::to_string(column + 1);
}

// The field type of a query's column: its declared type, else the type of
// its value in the first row.
const char* FieldTypeOf(sqlite3_stmt* stmt, int column, bool have_row) {
    // SQLite gives no declared type for an expression, so upper stays empty and the value's type
    // decides below. For a declared type the first match wins: "bigint" gives "i8", and so does
    // "FLOATING POINT", because INT is looked for before FLOA. "VARCHAR(20)" matches none of them
    // and gives "c65535".
    const char* declared = sqlite3_column_decltype(stmt, column);
    std::string upper;
    for (const char* p = declared ? declared : ""; *p; ++p)
        upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*p))));
    if (upper.find("INT") != std::string::npos) return "i8";
    if (upper.find("REAL") != std::string::npos || upper.find("FLOA") != std::string::npos ||
        upper.find("DOUB") != std::string::npos)
        return "f";
    if (upper.find("BLOB") != std::string::npos) return "b65536";
    if (!upper.empty()) return "c65535";
    // sqlite3_column_type has a meaning only while the statement stands on a row, hence have_row.
    // With no row, or a NULL in the first one, the column is read as "c65535".
    switch (have_row ? sqlite3_column_type(stmt, column) : SQLITE_NULL) {
        case SQLITE_INTEGER:
            return "i8";
        case SQLITE_FLOAT:
            return "f";
        case SQLITE_BLOB:
            return "b65536";
        default:
            return "c65535";
    }
}

// Read from the ini each time a database is opened, so a changed value reaches new connections
// only. SQLite does not wait at all when given zero or less.
int BusyTimeoutMs() {
    return ZvIniCustGetInt(ZV_INI_PROCESS, "ZvDBSQLite3", "busy_timeout", kDefaultBusyTimeoutMs);
}

}  // namespace

// Describes the columns as an in-memory scheme image and lets the scheme library parse it. For
// "SELECT id, count(*)" with id declared INTEGER and a row at hand, the fields are "id,i8" and
// "col2,i8".
ZvErrCode SchemeOfColumns(sqlite3_stmt* stmt, bool have_row, TableSchemePtr* out) {
    const int columns = sqlite3_column_count(stmt);
    if (columns == 0) return zverr::DB_NO_RECORDSET_RETURNED;
    std::vector<std::string> values;
    values.reserve(columns);
    for (int i = 0; i < columns; ++i)
        values.push_back(FieldNameOf(sqlite3_column_name(stmt, i), i) + "," +
                         FieldTypeOf(stmt, i, have_row));
    // The keys point into the strings of values, so they are gathered only once values is
    // complete, and values must stay unchanged until the scheme has been created. The null pairs
    // end each list.
    std::vector<ZvSchemeImageKey> keys;
    for (const std::string& v : values) keys.push_back({"field", v.c_str()});
    keys.push_back({nullptr, nullptr});
    const ZvSchemeImageKey scheme_keys[] = {{"table", "rows"}, {nullptr, nullptr}};
    const ZvSchemeImageSection sections[] = {
        {"dbscheme:query", scheme_keys}, {"table:query:rows", keys.data()}, {nullptr, nullptr}};
    const ZvSchemeImageSection* image = sections;
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    if (ZvErrCode rc = ZvSchemeCreateSchemeFromStruct(&scheme, &image, "query")) return rc;
    NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
    // The table is taken out before its scheme is freed and is used after that, so it has to stand
    // on a reference of its own, which *out then owns.
    const ZvErrCode rc = ZvSchemeGetTableByIndex(scheme, 0, &table);
    ZvSchemeFreeScheme(scheme);
    out->reset(table);
    return rc;
}

ZvErrCode OpenDatabaseFile(const std::string& path, DatabasePtr* out) {
    // The path comes from a connect string: a password item in it is never
    // shown.
    const std::string shown = zvlog::MaskConnectString(path);
    // A missing file is made owner-only before SQLite opens it: SQLite
    // gives its journal the database's mode.
    std::error_code ec;
    plat::OpenFlags make;
    make.write = true;
    make.create = true;
    make.exclusive = true;
    make.no_follow = true;
    make.mode = 0600;
    // The exclusive create either makes the file with mode 0600 or fails with file_exists, the
    // normal case for a database already there. There is no gap between a test for the file and
    // its creation.
    plat::UniqueFd made = plat::OpenFile(path, make, ec);
    if (!made.valid() && ec != std::errc::file_exists) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::DB_OPEN_ERROR, kCategory,
                 "Cannot create database file '%s': %s", shown.c_str(), ec.message().c_str());
        return zverr::DB_OPEN_ERROR;
    }
    // Closed before SQLite opens the file: on POSIX systems, closing any descriptor of a file
    // drops the process's locks on it, SQLite's included.
    made.reset();
    plat::FileInfo info;
    if (!plat::StatPath(path, info, false, ec)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::DB_OPEN_ERROR, kCategory,
                 "Cannot open database file '%s': %s", shown.c_str(), ec.message().c_str());
        return zverr::DB_OPEN_ERROR;
    }
    // The user's own link is accepted and SQLite follows it; another user's link could lead to a
    // file of that user's choosing.
    if (info.kind == plat::FileKind::kSymlink && info.uid != plat::EffectiveUserId()) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::DB_OPEN_ERROR, kCategory,
                 "Database file '%s' is another user's link; not opened", shown.c_str());
        return zverr::DB_OPEN_ERROR;
    }
    // Mode 0644 masked with 077 leaves 044 and warns, 0600 leaves 0. It is only a warning, and the
    // open goes on. Links are left out because the mode here would be the link's and not the
    // database's.
    if (info.kind != plat::FileKind::kSymlink && (info.mode & 077) != 0)
        ZV_TRACE(ZvLogWarningEx, kCategory, "Database file '%s' may be read by other users",
                 shown.c_str());
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a file that vanished since the check is an error and is not made
    // again with another mode. SQLITE_OPEN_NOMUTEX means SQLite does no locking of its own on this
    // handle, so two threads must not use it, or objects sharing it, at the same time.
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Wrapped before rc is looked at, since SQLite usually returns a handle even when the open
    // fails, and that handle has to be closed too.
    auto database = std::make_shared<Database>(db);
    if (rc != SQLITE_OK) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::DB_OPEN_ERROR, kCategory,
                 "Cannot open database file '%s': %s", shown.c_str(), sqlite3_errstr(rc));
        return zverr::DB_OPEN_ERROR;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, BusyTimeoutMs());
    *out = std::move(database);
    return 0;
}

CSqliteConnection::CSqliteConnection(CServiceDriver* binding) : m_binding(binding) {}

// The handles are tested because Init may have failed between the two. The kept statements and the
// database go afterwards as members, the statements first because they are declared after m_db.
CSqliteConnection::~CSqliteConnection() {
    if (m_hints) PrvFreeHintsHandle(m_hints);
    if (m_thresholds) PrvFreeThresholdsHandle(m_thresholds);
    ZvSchemeFreeScheme(m_scheme);
}

ZvErrCode CSqliteConnection::Init() {
    if (ZvErrCode rc = PrvCreateHintsHandle(&m_hints)) return rc;
    return PrvCreateThresholdsHandle(&m_thresholds);
}

// The file is everything after the first ';': "x;data/app.db" opens "data/app.db", and any later
// ';' belongs to the path. The depth, the rollback flag and the scheme are replaced only after the
// open succeeded, so a failed attempt leaves the earlier scheme in place.
ZvErrCode CSqliteConnection::Connect(NS_ZvSysScheme::ZvDBScheme* scheme, const char* connect) {
    if (connect == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (m_db) return zverr::DB_ALREADY_CONNECTED;
    const std::string_view text(connect);
    const size_t semicolon = text.find(';');
    // Without the ini part the library refuses the string itself.
    if (semicolon == std::string_view::npos) return 0;
    const std::string path(text.substr(semicolon + 1));
    if (path.empty()) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::DB_OPEN_ERROR, kCategory,
                 "No database file in the connect string");
        return zverr::DB_OPEN_ERROR;
    }
    // A prepared statement works only on the database it was prepared on, so none may be carried
    // over to the new one.
    for (Stmt& kept : m_transaction) kept.reset();
    if (ZvErrCode rc = OpenDatabaseFile(path, &m_db)) return rc;
    m_depth = 0;
    m_rolled_back = false;
    ZvSchemeFreeScheme(m_scheme);
    m_scheme = nullptr;
    ZvDBMakeNewPtrScheme(scheme, &m_scheme);
    return 0;
}

// Drops only this connection's share of the database: tables and record sets made from it keep the
// file open until they are freed. m_scheme stays too, so OpenTableByName still finds a table
// afterwards and then fails in OpenTable with DB_NOT_CONNECTED.
ZvErrCode CSqliteConnection::Disconnect() {
    for (Stmt& kept : m_transaction) kept.reset();
    m_db.reset();
    m_depth = 0;
    m_rolled_back = false;
    return 0;
}

ZvErrCode CSqliteConnection::GetDriverBinding(CServiceDriver** binding) {
    if (binding == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    *binding = m_binding;
    return 0;
}

ZvErrCode CSqliteConnection::BeginTransaction() {
    // All three transaction calls must pass the same depth and flag, since these carry the state
    // from one call to the next.
    return PrvBeginTransaction(this, &m_depth, &m_rolled_back);
}
ZvErrCode CSqliteConnection::Commit() {
    return PrvCommit(this, &m_depth, &m_rolled_back);
}
ZvErrCode CSqliteConnection::Rollback() {
    return PrvRollback(this, &m_depth, &m_rolled_back);
}

ZvErrCode CSqliteConnection::Execute(const char* sql) {
    if (sql == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (!m_db) return zverr::DB_NOT_CONNECTED;
    ZV_TRACE_OFF(ZvLogInfoEx, kCategory, "Statement '%s'", sql);
    // The driver's own transactions take the write lock at once: a reader
    // that later writes could otherwise meet another writer with no wait
    // that helps (SQLite answers busy at once to avoid a deadlock). Their
    // statements are prepared once.
    static const char* const kTransaction[][2] = {
        {"BEGIN TRANSACTION", "BEGIN IMMEDIATE TRANSACTION"},
        {"COMMIT TRANSACTION", "COMMIT TRANSACTION"},
        {"ROLLBACK TRANSACTION", "ROLLBACK TRANSACTION"},
    };
    // The slot in m_transaction is the row number here, so both must keep the order begin, commit,
    // rollback. The match is exact: "begin transaction" in small letters goes to ExecuteAll and
    // starts SQLite's ordinary transaction, which takes no write lock yet.
    for (size_t i = 0; i < std::size(kTransaction); ++i)
        if (std::strcmp(sql, kTransaction[i][0]) == 0)
            return RunKept(&m_transaction[i], kTransaction[i][1]);
    return ExecuteAll(m_db->get(), sql);
}

ZvErrCode CSqliteConnection::RunKept(Stmt* kept, const char* sql) {
    if (!*kept)
        if (ZvErrCode rc = Prepare(m_db->get(), sql, kept)) return rc;
    const int rc = sqlite3_step(kept->get());
    // Reset after failure as well as success, so that the kept statement can run again, for
    // example after a busy answer. The result was saved first, because it decides what is
    // returned.
    sqlite3_reset(kept->get());
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return Fail(m_db->get(), rc, sql);
    return 0;
}

ZvErrCode CSqliteConnection::CreateTable(NS_ZvSysScheme::ZvDBTableScheme* table) {
    if (table == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (!m_db) return zverr::DB_NOT_CONNECTED;
    // Passed to the library so that the statement it writes names SQLite's column types.
    // DeleteTable passes null there.
    CTypeConverter converter;
    std::string sql;
    if (ZvErrCode rc = SchemeText(
            [&](char* b, uint32_t* s) { return ZvDBGetTableCreationSQL(table, b, s, &converter); },
            &sql))
        return rc;
    return ExecuteAll(m_db->get(), sql);
}

ZvErrCode CSqliteConnection::DeleteTable(NS_ZvSysScheme::ZvDBTableScheme* table) {
    if (table == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (!m_db) return zverr::DB_NOT_CONNECTED;
    std::string sql;
    if (ZvErrCode rc = SchemeText(
            [&](char* b, uint32_t* s) { return ZvDBGetTableDeleteSQL(table, b, s, nullptr); },
            &sql))
        return rc;
    return ExecuteAll(m_db->get(), sql);
}

// Looks the name up in the scheme given to Connect and not in the file. The reference taken here
// is freed whether or not OpenTable succeeds, so the table object has to hold the scheme through
// ShareTable.
ZvErrCode CSqliteConnection::OpenTableByName(const char* name, ZvDBTable** out) {
    if (name == nullptr || out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (m_scheme == nullptr) return zverr::DB_CANT_BE_DONE_WITHOUT_SCHEME;
    NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
    if (ZvErrCode rc = ZvSchemeGetTableByName(m_scheme, name, &table)) return rc;
    const ZvErrCode rc = OpenTable(table, out);
    ZvSchemeFreeTableScheme(table);
    return rc;
}

ZvErrCode CSqliteConnection::OpenTable(NS_ZvSysScheme::ZvDBTableScheme* table, ZvDBTable** out) {
    if (table == nullptr || out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (!m_db) return zverr::DB_NOT_CONNECTED;
    auto* made = new CSqliteTable(m_db, ShareTable(table));
    // Init can fail where a constructor could not report it. Release then gives up the only
    // reference, and *out is left as it was.
    if (ZvErrCode rc = made->Init()) {
        made->Release();
        return rc;
    }
    *out = made;
    return 0;
}

// Needs no open database, and the text is stored unchecked, so an SQL mistake in it shows only
// when a statement uses it. A null text counts as an empty one. CreateOrderBy and CreateSet do the
// same with the same class.
ZvErrCode CSqliteConnection::CreateWhere(const char* text, ZvDBWhere** out) {
    if (out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    *out = new CTextObject(text);
    return 0;
}
ZvErrCode CSqliteConnection::CreateOrderBy(const char* text, ZvDBOrderBy** out) {
    if (out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    *out = new CTextObject(text);
    return 0;
}
ZvErrCode CSqliteConnection::CreateSet(const char* text, ZvDBSet** out) {
    if (out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    *out = new CTextObject(text);
    return 0;
}

ZvErrCode CSqliteConnection::MakeRecordset(const char* sql, NS_ZvSysScheme::ZvDBTableScheme* table,
                                           CSqliteRecordset** out) {
    if (sql == nullptr || out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (!m_db) return zverr::DB_NOT_CONNECTED;
    Stmt select;
    if (ZvErrCode rc = Prepare(m_db->get(), sql, &select)) return rc;
    TableSchemePtr rows;
    // -1 means not stepped yet. With a caller's scheme it stays so, and a failure while the query
    // runs shows at the first fetch and not here.
    int pending = -1;
    if (table != nullptr) {
        rows = ShareTable(table);
    } else {
        // The first row tells the types of columns that declare none.
        pending = sqlite3_step(select.get());
        if (pending != SQLITE_ROW && pending != SQLITE_DONE) return Fail(m_db->get(), pending, sql);
        if (ZvErrCode rc = SchemeOfColumns(select.get(), pending == SQLITE_ROW, &rows)) return rc;
    }
    auto* set = new CSqliteRecordset(m_db, std::move(rows), std::string(), std::move(select));
    // Hands over the result of the step made above. Without it the first row, already consumed to
    // learn the types, would be missing from the set.
    set->SetPending(pending);
    if (ZvErrCode rc = set->Init()) {
        set->Release();
        return rc;
    }
    *out = set;
    return 0;
}

ZvErrCode CSqliteConnection::SQLStatementToRecordset(const char* sql, ZvDBRecordset** out,
                                                     NS_ZvSysScheme::ZvDBTableScheme* table) {
    CSqliteRecordset* set = nullptr;
    if (ZvErrCode rc = MakeRecordset(sql, table, &set)) return rc;
    *out = set;
    return 0;
}

ZvErrCode CSqliteConnection::SQLStatement2Enum(const char* sql, ZvDBEnumCallback callback,
                                               void* user) {
    if (callback == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    CSqliteRecordset* set = nullptr;
    if (ZvErrCode rc = MakeRecordset(sql, nullptr, &set)) return rc;
    ZvErrCode rc = 0;
    // The callback gets the same set for each row, moved on by the next fetch, so values it wants
    // to keep must be copied. A nonzero answer stops the loop and is returned, except DB_EOF,
    // which ends the reading early and counts as success, just like running out of rows.
    while ((rc = set->FetchNext()) == 0)
        if ((rc = callback(set, user)) != 0) break;
    set->Release();
    return rc == zverr::DB_EOF ? 0 : rc;
}

ZvErrCode CSqliteConnection::GetScheme(NS_ZvSysScheme::ZvDBScheme** out) {
    if (out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (m_scheme == nullptr) return zverr::DB_CANT_BE_DONE_WITHOUT_SCHEME;
    return ZvDBMakeNewPtrScheme(m_scheme, out);
}

ZvErrCode CSqliteConnection::CheckTableExistence(const char* name, int32_t* exists) {
    if (name == nullptr || exists == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (!m_db) return zverr::DB_NOT_CONNECTED;
    // Only real tables of the main database count: a view gives 0, and so does a temporary table.
    // The comparison respects letter case.
    static const char kSql[] = "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?";
    Stmt stmt;
    if (ZvErrCode rc = Prepare(m_db->get(), kSql, &stmt)) return rc;
    // Bound as a value, so a quote in the name cannot change the statement. SQLITE_TRANSIENT makes
    // SQLite take its own copy.
    sqlite3_bind_text(stmt.get(), 1, name, -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt.get());
    // A row and no row are both answers. Anything else, such as a busy database, is an error and
    // leaves *exists unwritten.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail(m_db->get(), rc, kSql);
    *exists = rc == SQLITE_ROW ? 1 : 0;
    return 0;
}

// The hint calls work on the handle made by Init, so Init must have succeeded; they need no open
// database.
ZvErrCode CSqliteConnection::LoadHintsFromIni(ZvIniHandle ini) {
    return PrvLoadHintsFromIni(m_hints, ini);
}
ZvErrCode CSqliteConnection::GetHint(uint32_t number, char* buffer, uint64_t* size) {
    return PrvGetHint(m_hints, number, buffer, size);
}
ZvErrCode CSqliteConnection::SetHint(uint32_t number, const char* text) {
    return PrvSetHint(m_hints, number, text);
}
// Thresholds follow the same pattern on their own handle, with 64-bit numbers in place of texts.
ZvErrCode CSqliteConnection::LoadThresholdsFromIni(ZvIniHandle ini) {
    return PrvLoadThresholdsFromIni(m_thresholds, ini);
}
ZvErrCode CSqliteConnection::GetThreshold(uint32_t number, uint64_t* value) {
    return PrvGetThresholdValue(m_thresholds, number, value);
}

}  // namespace NS_ZvDBSQLite
