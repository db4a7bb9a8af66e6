// Rows: the record of a table, and record sets.
#include <new>

#include "objects.h"
#include "values.h"

namespace NS_ZvDBSQLite {

template <class Base>
CRowRecord<Base>::CRowRecord(DatabasePtr db, TableSchemePtr table, std::string table_name)
    : m_db(std::move(db)), m_table(std::move(table)), m_table_name(std::move(table_name)) {}

// Init may fail before m_row is made, and the record is then still released, so the row is tested
// first.
template <class Base>
CRowRecord<Base>::~CRowRecord() {
    if (m_row) m_row->Release();
}

// Must succeed before any other method is called: the field accessors below use m_row without a
// test. The order matters, because the rooms are planned from m_fields, and UniqueKey gives
// positions that later index m_fields.
template <class Base>
ZvErrCode CRowRecord<Base>::Init() {
    if (ZvErrCode rc = LoadFields(m_table.get(), &m_fields)) return rc;
    m_rooms.Plan(&m_fields);
    // Without a table name no key is looked up, and PrepareInsert, Update and Delete then answer
    // COMMON_NOT_SUPPORTED. A named table without a unique index also leaves m_key empty, which
    // still allows Insert but not Update or Delete.
    if (!m_table_name.empty())
        if (ZvErrCode rc = UniqueKey(m_table.get(), &m_key)) return rc;
    return ZvRecordCreateInMemory(&m_row, m_table.get());
}

template <class Base>
ZvErrCode CRowRecord<Base>::GetFieldsCount(uint64_t* count) {
    return m_row->GetFieldsCount(count);
}
template <class Base>
ZvErrCode CRowRecord<Base>::GetFieldByIndexWithoutScheme(uint32_t field, void* buffer,
                                                         uint64_t* size, int* is_null,
                                                         const char* type, uint32_t n, int32_t m) {
    if (type == nullptr || size == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (field >= m_fields.size()) return zverr::DB_NO_SUCH_FIELD;
    // Of the type text only the first letter counts; length and precision come separately as n and
    // m. Unlike GetFieldByIndex, this goes through m_rooms, because the value is converted on the
    // way out.
    return ConvertField(m_fields[field], m_row, field, m_rooms, buffer, size, is_null, type[0], n,
                        m);
}
template <class Base>
ZvErrCode CRowRecord<Base>::GetFieldByIndex(uint32_t field, void* buffer, uint64_t* size,
                                            int* is_null) {
    return m_row->GetFieldByIndex(field, buffer, size, is_null);
}
template <class Base>
ZvErrCode CRowRecord<Base>::GetField(const char* name, void* buffer, uint64_t* size, int* is_null) {
    return m_row->GetField(name, buffer, size, is_null);
}
template <class Base>
ZvErrCode CRowRecord<Base>::SetField(const char* name, const void* data, uint64_t size) {
    return m_row->SetField(name, data, size);
}
template <class Base>
ZvErrCode CRowRecord<Base>::SetFieldByIndex(uint32_t field, const void* data, uint64_t size) {
    return m_row->SetFieldByIndex(field, data, size);
}
template <class Base>
ZvErrCode CRowRecord<Base>::SetFieldNull(const char* name) {
    return m_row->SetFieldNull(name);
}
template <class Base>
ZvErrCode CRowRecord<Base>::SetFieldNullByIndex(uint32_t field) {
    return m_row->SetFieldNullByIndex(field);
}
template <class Base>
ZvErrCode CRowRecord<Base>::CopyToStruct(void* destination, uint64_t* size) {
    return m_row->CopyToStruct(destination, size);
}
template <class Base>
ZvErrCode CRowRecord<Base>::CopyFromStruct(const void* source, uint64_t size) {
    return m_row->CopyFromStruct(source, size);
}
template <class Base>
ZvErrCode CRowRecord<Base>::GetScheme(NS_ZvSysScheme::ZvDBTableScheme** out) {
    if (out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return ZvDBMakeNewPtrTableScheme(m_table.get(), out);
}
template <class Base>
ZvErrCode CRowRecord<Base>::Clear() {
    return m_row->Clear();
}
template <class Base>
ZvErrCode CRowRecord<Base>::GetBuffers(void** data, char** null_flags) {
    return m_row->GetBuffers(data, null_flags);
}
template <class Base>
ZvErrCode CRowRecord<Base>::IsFieldNullByIndex(uint32_t field, int* is_null) {
    return m_row->IsFieldNullByIndex(field, is_null);
}

// Runs a statement whose parameters are already bound. With must_change, a statement that ran well
// but touched no row becomes DB_NO_RECORD, which is how Update and Delete report that the key
// matched nothing.
template <class Base>
ZvErrCode CRowRecord<Base>::Step(sqlite3_stmt* stmt, bool must_change) {
    const int rc = sqlite3_step(stmt);
    // Reset comes before the result is looked at, so that a failed statement can be bound again
    // too: SQLite refuses new bindings on a statement that was stepped and not reset.
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) return Fail(m_db->get(), rc, sqlite3_sql(stmt));
    if (must_change && sqlite3_changes(m_db->get()) == 0) return zverr::DB_NO_RECORD;
    return 0;
}

// Names every field, set or not, so one statement serves every later Insert whatever fields are
// set. For fields id and name of table t the text is INSERT INTO "t" ("id","name") VALUES (?,?).
template <class Base>
ZvErrCode CRowRecord<Base>::PrepareInsert() {
    if (m_table_name.empty()) return zverr::COMMON_NOT_SUPPORTED;
    if (m_insert) return 0;
    std::string sql = "INSERT INTO " + QuotedName(m_table_name) + " (";
    std::string values;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        sql += (i ? "," : "") + QuotedName(m_fields[i].name);
        values += i ? ",?" : "?";
    }
    sql += ") VALUES (" + values + ")";
    return Prepare(m_db->get(), sql, &m_insert);
}

template <class Base>
ZvErrCode CRowRecord<Base>::Insert() {
    if (ZvErrCode rc = PrepareInsert()) return rc;
    size_t set = 0;
    // SQLite numbers parameters from 1, so field 0 goes to parameter 1. Texts and blobs are bound
    // in place in their field's room, and must stay unchanged there until Step has run.
    for (uint32_t i = 0; i < m_fields.size(); ++i) {
        const int param = static_cast<int>(i + 1);
        const ZvErrCode rc = BindField(m_insert.get(), param, m_fields[i], m_row, i, m_rooms);
        // The null must be bound explicitly: a reset keeps old bindings, so the value of the
        // previous Insert would otherwise be written again. The field is not counted in `set`,
        // while one set to null on purpose is.
        if (rc == zverr::DB_FIELD_NOT_SET) {
            sqlite3_bind_null(m_insert.get(), param);  // an unset field is NULL
            continue;
        }
        if (rc != 0) return rc;
        ++set;
    }
    // With no field set the statement is not run, rather than adding a row made of nulls alone.
    if (set == 0) return zverr::DB_CANT_INSERT_EMPTY_RECORD;
    return Step(m_insert.get(), false);
}

// Binds the key fields to consecutive parameters from first_param on, in the order KeyCondition
// writes them. In Update a key field may already be bound from the same room; reading it again
// puts the same bytes there, so the earlier binding still holds.
template <class Base>
ZvErrCode CRowRecord<Base>::BindKey(sqlite3_stmt* stmt, int first_param) {
    for (size_t k = 0; k < m_key.size(); ++k) {
        const ZvErrCode rc = BindField(stmt, first_param + static_cast<int>(k), m_fields[m_key[k]],
                                       m_row, m_key[k], m_rooms);
        // An unset key field gets its own code and stops the call, since a null in its place would
        // look for other rows.
        if (rc == zverr::DB_FIELD_NOT_SET) return zverr::DB_KEY_FIELD_NOT_SET;
        if (rc != 0) return rc;
    }
    return 0;
}

namespace {
std::string KeyCondition(const std::vector<Field>& fields, const std::vector<uint32_t>& key) {
    std::string sql;
    // IS rather than = lets a null key value match a null column; = would match no row then. A key
    // of fields id and code gives "id" IS ? AND "code" IS ?.
    for (size_t k = 0; k < key.size(); ++k)
        sql += (k ? " AND " : "") + QuotedName(fields[key[k]].name) + " IS ?";
    return sql;
}
}  // namespace

// Finds the row by the key values the record holds now. A key field that is set appears in SET as
// well, with the same value, so this call can't move a row to another key.
template <class Base>
ZvErrCode CRowRecord<Base>::Update() {
    if (m_table_name.empty() || m_key.empty()) return zverr::COMMON_NOT_SUPPORTED;
    // The statement sets the fields that are set now; it is made again when
    // another set of fields is.
    std::vector<bool>& set = m_set_now;
    set.resize(m_fields.size());
    for (uint32_t i = 0; i < m_fields.size(); ++i) {
        uint64_t size = 0;
        int is_null = 0;
        // The null buffer asks only for the state of the field. Any answer but DB_FIELD_NOT_SET
        // counts as set, so a field set to null is written as null.
        set[i] = m_row->GetFieldByIndex(i, nullptr, &size, &is_null) != zverr::DB_FIELD_NOT_SET;
    }
    if (!m_update || set != m_update_fields) {
        std::string sql = "UPDATE " + QuotedName(m_table_name) + " SET ";
        bool any = false;
        for (size_t i = 0; i < m_fields.size(); ++i) {
            if (!set[i]) continue;
            sql += (any ? "," : "") + QuotedName(m_fields[i].name) + "=?";
            any = true;
        }
        // Leaves before m_update is touched, so the statement made for the previous set of fields
        // stays usable.
        if (!any) return zverr::DB_CANT_INSERT_EMPTY_RECORD;
        sql += " WHERE " + KeyCondition(m_fields, m_key);
        m_update.reset();
        if (ZvErrCode rc = Prepare(m_db->get(), sql, &m_update)) return rc;
        // Noted only after Prepare succeeds. If it fails, m_update is empty and the next call
        // builds the text again.
        m_update_fields = set;
    }
    // Parameters follow the text: the set fields first, then the key. With id and name set out of
    // id, name and note, and id as the key, they take 1 and 2, and BindKey starts at 3.
    int param = 1;
    for (uint32_t i = 0; i < m_fields.size(); ++i) {
        if (!set[i]) continue;
        if (ZvErrCode rc = BindField(m_update.get(), param++, m_fields[i], m_row, i, m_rooms))
            return rc;
    }
    if (ZvErrCode rc = BindKey(m_update.get(), param)) return rc;
    return Step(m_update.get(), true);
}

template <class Base>
ZvErrCode CRowRecord<Base>::Delete() {
    if (m_table_name.empty() || m_key.empty()) return zverr::COMMON_NOT_SUPPORTED;
    // The text depends only on the table and its key, so it's prepared once and kept, unlike the
    // one in Update.
    if (!m_delete) {
        const std::string sql =
            "DELETE FROM " + QuotedName(m_table_name) + " WHERE " + KeyCondition(m_fields, m_key);
        if (ZvErrCode rc = Prepare(m_db->get(), sql, &m_delete)) return rc;
    }
    if (ZvErrCode rc = BindKey(m_delete.get(), 1)) return rc;
    return Step(m_delete.get(), true);
}

template <class Base>
ZvErrCode CRowRecord<Base>::PrepareForInsert() {
    return PrepareInsert();
}
// Prepares nothing, because the text of an UPDATE depends on the fields set when Update is called.
// It only tells whether Update has a table name and a key to work with.
template <class Base>
ZvErrCode CRowRecord<Base>::PrepareForUpdate() {
    return m_table_name.empty() || m_key.empty() ? zverr::COMMON_NOT_SUPPORTED : 0;
}
template <class Base>
ZvErrCode CRowRecord<Base>::PrepareForUpdateEx() {
    return PrepareForUpdate();
}

// The method bodies are in this source file, so other files can link only to the bases
// instantiated here. A further base needs its own line.
template class CRowRecord<ZvDBRecord>;
template class CRowRecord<ZvDBRecordset>;

int32_t CSqliteRecordset::Release() {
    // The count is tested before any member is read, so nothing of the object is touched once the
    // count has dropped to zero.
    const int32_t left = CRowRecord::Release();
    // Only the query holds a kept set now: its statement lets go of the rows.
    if (left == 1 && m_kept && m_stmt != nullptr) sqlite3_reset(m_stmt);
    return left;
}

// m_pending holds the result of a step already taken, or -1 for none; SQLite's result codes are
// never negative, so the two can't be confused. A pending result is used once, then each call
// steps the statement itself.
ZvErrCode CSqliteRecordset::FetchNext() {
    int rc = m_pending;
    m_pending = -1;
    if (m_stmt == nullptr) return zverr::DB_EOF;
    if (rc < 0) rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_DONE) return zverr::DB_EOF;
    if (rc != SQLITE_ROW) return Fail(m_db->get(), rc, sqlite3_sql(m_stmt));
    const int columns = sqlite3_column_count(m_stmt);
    // Column i goes into field i, by position and not by name. Fields past the last column are
    // left as they were.
    for (uint32_t i = 0; i < m_fields.size() && static_cast<int>(i) < columns; ++i)
        if (ZvErrCode code =
                StoreColumn(m_stmt, static_cast<int>(i), m_fields[i], m_row, i, m_rooms))
            return code;
    return 0;
}

}  // namespace NS_ZvDBSQLite
