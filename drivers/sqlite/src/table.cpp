// Tables and condition texts.
#include <cstring>

#include "objects.h"

namespace NS_ZvDBSQLite {

// On entry *size is the room in the buffer, on return the bytes needed with the closing zero:
// "id=1" gives 5. It is written even when the buffer is null or too small, so a caller can ask
// first and allocate after.
ZvErrCode CTextObject::WriteText(char* buffer, uint64_t* size) {
    if (size == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    const uint64_t room = *size;
    *size = m_text.size() + 1;
    if (buffer == nullptr || room < *size) return zverr::COMMON_BUFFER_TOO_SMALL;
    std::memcpy(buffer, m_text.c_str(), m_text.size() + 1);
    return 0;
}

namespace {
// Asks for the size, then for the text. A null object gives an empty text, which the callers below
// take as no condition or no order.
template <class Object>
ZvErrCode WrittenText(Object* object, std::string* text) {
    text->clear();
    if (object == nullptr) return 0;
    uint64_t size = 0;
    ZvErrCode rc = object->WriteText(nullptr, &size);
    if (rc != 0 && rc != zverr::COMMON_BUFFER_TOO_SMALL) return rc;
    std::string buffer(size, '\0');
    if ((rc = object->WriteText(buffer.data(), &size))) return rc;
    // Cuts the closing zero off, which would otherwise end up inside the SQL put together from
    // this text.
    buffer.resize(std::strlen(buffer.c_str()));
    *text = std::move(buffer);
    return 0;
}

// Runs one statement: a text holding more than one is refused.
ZvErrCode RunOne(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, &tail);
    Stmt stmt(raw);
    if (rc != SQLITE_OK) return Fail(db, rc, sql);
    // Blanks and semicolons may follow the statement, anything else may not. The test comes before
    // the step, so a refused text has changed nothing.
    if (tail != nullptr && tail[std::strspn(tail, " \t\r\n;")] != '\0')
        return zverr::COMMON_WRONG_ARGUMENTS;
    rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return Fail(db, rc, sql);
    return 0;
}
}  // namespace

ZvErrCode TextOf(ZvDBWhere* where, std::string* text) {
    return WrittenText(where, text);
}
ZvErrCode TextOf(ZvDBOrderBy* order, std::string* text) {
    return WrittenText(order, text);
}

ZvErrCode CSqliteTable::Init() {
    if (ZvErrCode rc = TableName(m_table.get(), &m_name)) return rc;
    return LoadFields(m_table.get(), &m_fields);
}

// SQLite has no TRUNCATE statement; a DELETE without WHERE empties the table.
ZvErrCode CSqliteTable::Truncate() {
    return RunOne(m_db->get(), "DELETE FROM " + QuotedName(m_name));
}

ZvErrCode CSqliteTable::DeleteRecords(ZvDBWhere* where) {
    std::string condition;
    if (ZvErrCode rc = TextOf(where, &condition)) return rc;
    std::string sql = "DELETE FROM " + QuotedName(m_name);
    // With a null or empty condition there is no WHERE, and all rows are deleted.
    if (!condition.empty()) sql += " WHERE " + condition;
    return RunOne(m_db->get(), sql);
}

ZvErrCode CSqliteTable::ToRecordset(ZvDBRecordset** out, ZvDBWhere* where, ZvDBOrderBy* order) {
    if (out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    std::string condition, ordering;
    if (ZvErrCode rc = TextOf(where, &condition)) return rc;
    if (ZvErrCode rc = TextOf(order, &ordering)) return rc;
    std::string sql = "SELECT ";
    // The columns are named in the order of m_fields, because FetchNext stores column i into field
    // i.
    for (size_t i = 0; i < m_fields.size(); ++i)
        sql += (i ? "," : "") + QuotedName(m_fields[i].name);
    sql += " FROM " + QuotedName(m_name);
    if (!condition.empty()) sql += " WHERE " + condition;
    if (!ordering.empty()) sql += " ORDER BY " + ordering;
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_db->get(), sql.c_str(), -1, &raw, &tail);
    Stmt select(raw);
    if (rc != SQLITE_OK) return Fail(m_db->get(), rc, sql);
    if (tail != nullptr && tail[std::strspn(tail, " \t\r\n;")] != '\0')
        return zverr::COMMON_WRONG_ARGUMENTS;
    // The set takes over the prepared statement, and nothing has been stepped yet: the first row
    // is read by a later fetch. If Init fails, Release gives up the set together with the
    // statement.
    auto* set = new CSqliteRecordset(m_db, ShareTable(m_table.get()), m_name, std::move(select));
    if (ZvErrCode code = set->Init()) {
        set->Release();
        return code;
    }
    *out = set;
    return 0;
}

// The record gets a scheme reference of its own through ShareTable, so it doesn't borrow the table
// object's pointer. *out is written only once Init has succeeded.
ZvErrCode CSqliteTable::NewRecord(ZvDBRecord** out) {
    if (out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    auto* record = new CSqliteRecord(m_db, ShareTable(m_table.get()), m_name);
    if (ZvErrCode code = record->Init()) {
        record->Release();
        return code;
    }
    *out = record;
    return 0;
}

ZvErrCode CSqliteTable::GetScheme(NS_ZvSysScheme::ZvDBTableScheme** out) {
    if (out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return ZvDBMakeNewPtrTableScheme(m_table.get(), out);
}

}  // namespace NS_ZvDBSQLite
