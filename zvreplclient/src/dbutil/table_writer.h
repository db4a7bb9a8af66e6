// CTableWriter: writes the records of one replicated table into its table of
// a database, deciding per record whether the row is inserted, updated or
// deleted, and optionally logs every change into a history table of a
// second database.
//
// A replicated table begins with three i8 fields: the replication id, the
// revision and the deletion mark (0 live; a mark equal to the id is a
// tombstone, of which only the three fields are stored). A history table
// has an i8 id, a u1 mode (1 inserted, 2 updated, 0 deleted) and a "t"
// insertion moment, then the replicated table's fields in their order.
//
// The connections are the caller's and outlive the writer. One thread at a
// time; the writer takes no lock and logs nothing on writes. The statements
// it runs row after row are prepared once: the look-up and deletion by id
// (CRowsOfId), and the insert and update of the driver's records, which
// the writer keeps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbutil/db_handles.h"
#include "dbutil/field_copier.h"
#include "dbutil/rows_of_id.h"
#include "zvdb/zvdb.h"

namespace nm_ZvReplClient {

class CTableWriter {
  public:
    CTableWriter() = default;
    CTableWriter(const CTableWriter&) = delete;
    CTableWriter& operator=(const CTableWriter&) = delete;
    ~CTableWriter() { Close(); }

    // The table at `position` of `scheme` (or of the connection's scheme):
    // reads its name and id field and opens it. A failure leaves the writer
    // holding nothing.
    ZvErrCode Init(ZvDBConnection* connection, uint32_t position,
                   NS_ZvSysScheme::ZvDBScheme* scheme);
    // Back to not initialised; always 0.
    ZvErrCode Close();
    // Logs every later write into the history table at the same position of
    // the history scheme (or of the history connection's scheme), which is
    // created when missing. A failure leaves the writer without history.
    ZvErrCode KeepHistory(ZvDBConnection* history, uint32_t position,
                          NS_ZvSysScheme::ZvDBScheme* history_scheme);
    // Existence mode (low two bits): 0 asks the database, 1 new, 2 existing,
    // 3 is refused. The revision (field 1) goes to *revision when given.
    ZvErrCode Write(ZvDBRecord* record, bool deletion_aware, uint32_t existence_mode,
                    int64_t* revision);
    ZvErrCode Insert(ZvDBRecord* record);
    ZvErrCode Update(ZvDBRecord* record, int64_t id, bool tombstone_check);

    // Prepared-record mode: records are copied into prepared records of the
    // table (made on first use) rather than written themselves.
    void SetPreparedMode(bool on) { m_prepared_mode = on; }
    bool IsInitialized() const { return m_initialized; }
    bool KeepsHistory() const { return m_history; }

  private:
    ZvErrCode MakePreparedRecords();
    ZvErrCode WriteHistory(ZvDBRecord* record, uint8_t mode);

    bool m_initialized = false;
    uint32_t m_position = 0;
    ZvDBConnection* m_connection = nullptr;
    CTableHandle m_table;
    CTableSchemeHandle m_scheme;
    std::string m_name;
    std::string m_id_field;

    CRowsOfId m_rows_of_id;
    bool m_prepared_mode = false;
    CFieldCopier m_copier;  // rows of the table into the prepared records
    CRecordHandle m_insert;
    CRecordHandle m_update;
    CRecordHandle m_tombstone;  // a tombstone's three fields, for updates

    bool m_history = false;
    CRecordHandle m_history_record;
    int64_t m_next_history_id = 0;
    std::vector<char> m_copy;
};

}  // namespace nm_ZvReplClient
