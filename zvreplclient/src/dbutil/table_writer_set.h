// CTableWriterSet: the writers of every table of a scheme, with the history
// database that section "options:db:" + name of the process ini names
// ("histdbscheme": a scheme URL, "histdbconnect": a connection string).
// History set-up problems are logged and never fail the set; the tables go
// on without history. The set brackets the history writes in transactions
// of the history connection; the caller's main connection is its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbutil/db_handles.h"
#include "dbutil/table_writer.h"
#include "state/scheme_ptr.h"

namespace nm_ZvReplClient {

class CTableWriterSet {
  public:
    CTableWriterSet() = default;
    CTableWriterSet(const CTableWriterSet&) = delete;
    CTableWriterSet& operator=(const CTableWriterSet&) = delete;
    ~CTableWriterSet() { Clear(); }

    // One writer per table of `scheme` (or of the connection's scheme); with
    // history wanted, the history database of the section. A writer that
    // fails to start undoes the whole set.
    ZvErrCode Init(const char* section, ZvDBConnection* connection,
                   NS_ZvSysScheme::ZvDBScheme* scheme, bool history_wanted);
    ZvErrCode SetPreparedMode(bool on);
    // On the history connection when history is on; else 0.
    ZvErrCode BeginTransaction();
    ZvErrCode Commit();
    ZvErrCode Rollback();
    // The writer of the table at `position`, or null.
    CTableWriter* Writer(uint32_t position);
    void Clear();

    bool IsInitialized() const { return m_initialized; }
    bool IsHistoryOn() const { return m_history_on; }

  private:
    // The history scheme and connection of the section, or nothing (logged).
    void OpenHistory(const std::string& section, CSchemePtr* scheme, CConnectionHandle* connection);

    bool m_initialized = false;
    std::vector<std::unique_ptr<CTableWriter>> m_writers;
    CConnectionHandle m_history;
    bool m_history_on = false;
};

}  // namespace nm_ZvReplClient
