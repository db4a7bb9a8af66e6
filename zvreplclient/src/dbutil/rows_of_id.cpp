/*
 * Counts and deletes a table's rows by id through two prepared statements that share one parameter
 * record. Count and Delete first ask Prepared, which builds the statements on first need; when it
 * says no, the same request goes out as SQL text through row_sql.h. Init has to run first, and it
 * drops the handles of an earlier table so that its statements are not run for the new one.
 */
#include "dbutil/rows_of_id.h"

#include <utility>

#include "dbutil/row_sql.h"
#include "zvsys/record.h"

namespace nm_ZvReplClient {

void CRowsOfId::Init(ZvDBConnection* connection, std::string table, std::string id_field) {
    Reset();
    m_connection = connection;
    m_table = std::move(table);
    m_id_field = std::move(id_field);
}

void CRowsOfId::Reset() {
    m_count.Reset();
    m_delete.Reset();
    m_id.Reset();
    m_count_row.Reset();
    m_text_only = false;
}

bool CRowsOfId::Prepared() {
    // The handles are moved in together at the end, so m_count alone tells that the others are
    // held too.
    if (m_count) return true;
    if (m_text_only || m_connection == nullptr) return false;
    CPreparedQueryHandle count, remove;
    const std::string count_sql = RowsOfIdSql("SELECT count(*)", m_table, m_id_field, "?");
    ZvErrCode rc = ZvDBCreatePreparedQuery(const_cast<char*>(count_sql.c_str()), nullptr,
                                           m_connection, count.Put(), nullptr);
    // Only this code switches to text for good. After another failure m_text_only stays false, so
    // the next call tries to prepare again.
    if (rc == zverr::COMMON_NOT_SUPPORTED) {
        m_text_only = true;
        return false;
    }
    if (rc != 0) return false;
    const std::string delete_sql = RowsOfIdSql("DELETE", m_table, m_id_field, "?");
    if (ZvDBCreatePreparedQuery(const_cast<char*>(delete_sql.c_str()), nullptr, m_connection,
                                remove.Put(), nullptr) != 0)
        return false;
    CTableSchemeHandle id_scheme, count_row;
    CRecordHandle id;
    if (OneFieldTable("id,i8", id_scheme.Put()) != 0 ||
        ZvRecordCreateInMemory(id.Put(), id_scheme.get()) != 0 ||
        OneFieldTable("n,i8", count_row.Put()) != 0)
        return false;
    // Up to here the work is in locals, so an early return frees the partial set and leaves the
    // members empty.
    m_count = std::move(count);
    m_delete = std::move(remove);
    m_id = std::move(id);
    m_count_row = std::move(count_row);
    return true;
}

ZvErrCode CRowsOfId::Count(int64_t id, uint32_t* count) {
    *count = 0;
    if (!Prepared()) return CountRowsOfId(m_connection, m_table, m_id_field, id, count);
    if (ZvErrCode rc = ZvRecordSetFieldByIndex(m_id.get(), 0, &id, sizeof id)) return rc;
    CRecordsetHandle rows;
    ZvDBRecordset* set = nullptr;
    if (ZvErrCode rc = ZvDBExecutePreparedQuery(m_count.get(), m_id.get(), &set, m_count_row.get()))
        return rc;
    rows.Reset(set);
    // A count(*) query yields one row even when nothing matches, so the end of the set needs no
    // case of its own.
    if (ZvErrCode rc = ZvDBRecordsetFetchNext(rows.get())) return rc;
    uint64_t room = sizeof *count;
    int is_null = 0;
    return ZvRecordGetFieldByIndexWithoutSchemeEx(rows.get(), 0, count, &room, &is_null, "u",
                                                  sizeof *count, 0);
}

ZvErrCode CRowsOfId::Delete(int64_t id) {
    if (!Prepared()) return DeleteRowsOfId(m_connection, m_table, m_id_field, id);
    if (ZvErrCode rc = ZvRecordSetFieldByIndex(m_id.get(), 0, &id, sizeof id)) return rc;
    return ZvDBExecutePreparedQueryNonQuery(m_delete.get(), m_id.get(), nullptr, nullptr);
}

}  // namespace nm_ZvReplClient
