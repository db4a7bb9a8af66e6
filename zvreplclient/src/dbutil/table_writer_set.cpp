/*
 * Builds one table writer for each table of a scheme and, when asked, connects them all to a
 * single history database. Init opens the history first, then starts the writers in table order,
 * so a writer's place in m_writers is its table's position in the scheme. The set owns the history
 * connection that the writers' history records depend on, and the transaction calls act on that
 * connection alone, doing nothing when history is off.
 */
#include "dbutil/table_writer_set.h"

#include "dbutil/process_ini.h"
#include "dbutil/row_sql.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvsys/log_mask.h"
#include "zvsys/scheme_url.h"
#include "zvsys/trace.h"

namespace nm_ZvReplClient {

namespace {

constexpr const char kEmpty[] = "Zv_EMPTY";

}  // namespace

// The outputs are filled only when both the scheme and the connection were made, so the caller
// need only test the connection.
void CTableWriterSet::OpenHistory(const std::string& section, CSchemePtr* scheme,
                                  CConnectionHandle* connection) {
    const std::string url = ReadProcessIni(section, "histdbscheme", kEmpty);
    const std::string connect = ReadProcessIni(section, "histdbconnect", kEmpty);
    // The marker is the default for a missing key, and a value that begins with it counts as
    // missing too. One missing setting is enough to go without history.
    if (url.rfind(kEmpty, 0) == 0 || connect.rfind(kEmpty, 0) == 0) {
        ZV_TRACE(ZvLogWarning, "Cannot get history db options from def ini;section %s",
                 section.c_str());
        return;
    }
    CSchemePtr made;
    if (ZvErrCode rc = ZvSchemeCreateSchemeFromUrl(made.Put(), url.c_str(), nullptr, 0, nullptr)) {
        ZV_TRACE(ZvLogWarning, "Cannot create history db scheme;err %d,scheme url %s",
                 static_cast<int>(rc), url.c_str());
        return;
    }
    CConnectionHandle opened;
    if (ZvErrCode rc = ZvDBOpenConnection(made.get(), connect.c_str(), opened.Put())) {
        ZV_TRACE(ZvLogWarning, "Cannot open history db conn;err %d,conn-str %s",
                 static_cast<int>(rc), zvlog::MaskConnectString(connect).c_str());
        return;
    }
    *scheme = std::move(made);
    *connection = std::move(opened);
}

ZvErrCode CTableWriterSet::Init(const char* section, ZvDBConnection* connection,
                                NS_ZvSysScheme::ZvDBScheme* scheme, bool history_wanted) {
    if (m_initialized) return zverr::COMMON_ALREADY_INITIALIZED;
    if (connection == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    uint32_t count = 0;
    if (ZvErrCode rc = TableCountOf(connection, scheme, &count)) return rc;

    CSchemePtr history_scheme;
    CConnectionHandle history;
    // A null section reads the settings from "options:db:" with nothing after it.
    if (history_wanted)
        OpenHistory(std::string("options:db:") + (section ? section : ""), &history_scheme,
                    &history);

    m_writers.clear();
    for (uint32_t i = 0; i < count; ++i) {
        auto writer = std::make_unique<CTableWriter>();
        if (ZvErrCode rc = writer->Init(connection, i, scheme)) {
            // The writers started so far go while the local history connection is still open.
            Clear();
            return rc;
        }
        if (history) {
            // A table whose history cannot be kept still gets its writer, and the other tables
            // keep theirs.
            if (ZvErrCode rc = writer->KeepHistory(history.get(), i, history_scheme.get())) {
                ZV_TRACE(ZvLogWarning, "Unable to keep table history;err %d,tbl-idx %P",
                         static_cast<int>(rc), static_cast<uint64_t>(i));
            }
        }
        m_writers.push_back(std::move(writer));
    }
    // Read before the move below, which empties the local handle.
    m_history_on = static_cast<bool>(history);
    if (history) m_history = std::move(history);
    m_initialized = true;
    return 0;
}

ZvErrCode CTableWriterSet::SetPreparedMode(bool on) {
    if (!m_initialized) return zverr::COMMON_NOT_INITIALIZED;
    // Reaches only the writers that exist now, so it has to follow Init.
    for (auto& writer : m_writers) writer->SetPreparedMode(on);
    return 0;
}

ZvErrCode CTableWriterSet::BeginTransaction() {
    return m_history_on ? ZvDBBeginTransaction(m_history.get()) : 0;
}

ZvErrCode CTableWriterSet::Commit() {
    return m_history_on ? ZvDBCommit(m_history.get()) : 0;
}

ZvErrCode CTableWriterSet::Rollback() {
    return m_history_on ? ZvDBRollback(m_history.get()) : 0;
}

CTableWriter* CTableWriterSet::Writer(uint32_t position) {
    return position < m_writers.size() ? m_writers[position].get() : nullptr;
}

void CTableWriterSet::Clear() {
    // The writers go before the connection, because their history records were made on it.
    m_writers.clear();
    m_history.Reset();
    m_history_on = false;
    m_initialized = false;
}

}  // namespace nm_ZvReplClient
