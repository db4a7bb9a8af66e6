// Prepared queries: one statement prepared once, its parameters bound from
// a record's fields at every run, its rows read through one record set that
// the query keeps and hands out again, so that a query run row after row
// allocates nothing.
#include <cstring>

#include "objects.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace NS_ZvDBSQLite {

CSqlitePreparedQuery::~CSqlitePreparedQuery() {
    EndRows();
}

void CSqlitePreparedQuery::EndRows() {
    if (m_rows == nullptr) return;
    m_rows->Detach();
    m_rows->Release();
    m_rows = nullptr;
}

ZvErrCode CSqlitePreparedQuery::Bind(ZvDBRecord* parameters) {
    sqlite3_stmt* stmt = m_stmt.get();
    sqlite3_reset(stmt);
    const int wanted = sqlite3_bind_parameter_count(stmt);
    if (parameters == nullptr) return wanted == 0 ? 0 : zverr::COMMON_WRONG_ARGUMENTS;
    NS_ZvSysScheme::ZvDBTableScheme* raw = nullptr;
    if (ZvErrCode rc = parameters->GetScheme(&raw)) return rc;
    TableSchemePtr scheme(raw);
    if (scheme.get() != m_parameter_scheme.get()) {
        // A scheme not seen before: its fields and their rooms, once.
        std::vector<Field> fields;
        if (ZvErrCode rc = LoadFields(scheme.get(), &fields)) return rc;
        m_parameter_fields = std::move(fields);
        m_parameter_rooms.Plan(&m_parameter_fields);
        m_parameter_scheme = std::move(scheme);
    }
    if (m_parameter_fields.size() != static_cast<size_t>(wanted))
        return zverr::COMMON_WRONG_ARGUMENTS;
    for (uint32_t i = 0; i < m_parameter_fields.size(); ++i) {
        const int param = static_cast<int>(i + 1);
        const ZvErrCode rc =
            BindField(stmt, param, m_parameter_fields[i], parameters, i, m_parameter_rooms);
        if (rc == zverr::DB_FIELD_NOT_SET) {
            sqlite3_bind_null(stmt, param);
            continue;
        }
        if (rc != 0) return rc;
    }
    return 0;
}

ZvErrCode CSqlitePreparedQuery::ExecuteNonQuery(void* parameters, void* changes, void*) {
    EndRows();
    if (ZvErrCode rc = Bind(static_cast<ZvDBRecord*>(parameters))) return rc;
    sqlite3_stmt* stmt = m_stmt.get();
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) return Fail(m_db->get(), rc, sqlite3_sql(stmt));
    if (changes != nullptr)
        *static_cast<uint64_t*>(changes) = static_cast<uint64_t>(sqlite3_changes(m_db->get()));
    return 0;
}

ZvErrCode CSqlitePreparedQuery::Execute(void* parameters, void* out, void* rows) {
    auto** set_out = static_cast<ZvDBRecordset**>(out);
    auto* rows_scheme = static_cast<NS_ZvSysScheme::ZvDBTableScheme*>(rows);
    if (set_out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // The set handed out last time, when nobody holds it any more, reads
    // this run's rows; one still held ends here.
    const bool reusable = m_rows != nullptr && rows_scheme != nullptr &&
                          m_rows->Scheme() == rows_scheme && m_rows->AddRef() == 2;
    if (!reusable) {
        if (m_rows != nullptr && m_rows->Scheme() == rows_scheme && rows_scheme != nullptr)
            m_rows->Release();  // the reference the test above took
        EndRows();
    }
    if (ZvErrCode rc = Bind(static_cast<ZvDBRecord*>(parameters))) {
        if (reusable) m_rows->Release();
        return rc;
    }
    if (reusable) {
        *set_out = m_rows;
        return 0;
    }
    sqlite3_stmt* stmt = m_stmt.get();
    TableSchemePtr scheme;
    int pending = -1;
    if (rows_scheme != nullptr) {
        scheme = ShareTable(rows_scheme);
    } else {
        // The first row tells the types of columns that declare none.
        pending = sqlite3_step(stmt);
        if (pending != SQLITE_ROW && pending != SQLITE_DONE) {
            const int rc = pending;
            sqlite3_reset(stmt);
            return Fail(m_db->get(), rc, sqlite3_sql(stmt));
        }
        if (ZvErrCode rc = SchemeOfColumns(stmt, pending == SQLITE_ROW, &scheme)) {
            sqlite3_reset(stmt);
            return rc;
        }
    }
    auto* set = new CSqliteRecordset(m_db, std::move(scheme), stmt);
    set->SetPending(pending);
    if (ZvErrCode rc = set->Init()) {
        set->Detach();
        set->Release();
        sqlite3_reset(stmt);
        return rc;
    }
    // The query keeps one reference; the caller gets the other.
    set->AddRef();
    m_rows = set;
    *set_out = set;
    return 0;
}

ZvErrCode CSqliteConnection::CreatePreparedQuery(void* sql, void* second, void* out, void* fourth) {
    const auto* text = static_cast<const char*>(sql);
    auto** query_out = static_cast<ZvDBPreparedQuery**>(out);
    if (text == nullptr || query_out == nullptr || second != nullptr || fourth != nullptr)
        return zverr::COMMON_WRONG_ARGUMENTS;
    if (!m_db) return zverr::DB_NOT_CONNECTED;
    ZV_TRACE_OFF(ZvLogInfoEx, kCategory, "Statement '%s'", text);
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc =
        sqlite3_prepare_v3(m_db->get(), text, -1, SQLITE_PREPARE_PERSISTENT, &raw, &tail);
    Stmt stmt(raw);
    if (rc != SQLITE_OK) return Fail(m_db->get(), rc, text);
    if (!stmt) return zverr::DB_NO_RECORDSET_RETURNED;  // only blanks or comments
    if (tail != nullptr && tail[std::strspn(tail, " \t\r\n;")] != '\0')
        return zverr::COMMON_WRONG_ARGUMENTS;
    *query_out = new CSqlitePreparedQuery(m_db, std::move(stmt));
    return 0;
}

}  // namespace NS_ZvDBSQLite
