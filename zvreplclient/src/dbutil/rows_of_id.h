// CRowsOfId: the look-up and the deletion of the rows of one replication id
// in one table, the statements of row_sql.h with the id as a parameter.
// They are prepared on first use and run again row after row; a driver
// without prepared queries (COMMON:NOT_SUPPORTED) gets the statements as
// SQL text with the id written in, as does a use whose statement cannot be
// prepared (the text then reports what is wrong).
//
// The connection is the caller's and outlives the object. One thread at a
// time.
#pragma once

#include <cstdint>
#include <string>

#include "dbutil/db_handles.h"
#include "zvdb/zvdb.h"

namespace nm_ZvReplClient {

class CRowsOfId {
  public:
    CRowsOfId() = default;
    CRowsOfId(const CRowsOfId&) = delete;
    CRowsOfId& operator=(const CRowsOfId&) = delete;
    ~CRowsOfId() { Reset(); }

    // The table and its id field; nothing is prepared yet.
    void Init(ZvDBConnection* connection, std::string table, std::string id_field);
    // Back to nothing held.
    void Reset();

    // The number of rows with the id, read as u4.
    ZvErrCode Count(int64_t id, uint32_t* count);
    ZvErrCode Delete(int64_t id);

  private:
    // The statements, the parameter record and the scheme of the count's
    // row; false (and nothing held) when they cannot be had now.
    bool Prepared();

    ZvDBConnection* m_connection = nullptr;
    std::string m_table;
    std::string m_id_field;
    bool m_text_only = false;  // the driver prepares nothing
    CPreparedQueryHandle m_count;
    CPreparedQueryHandle m_delete;
    CRecordHandle m_id;
    CTableSchemeHandle m_count_row;
};

}  // namespace nm_ZvReplClient
