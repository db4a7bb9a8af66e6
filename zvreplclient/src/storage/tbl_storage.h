// CZvTblStorage: the storage of the streams opened with
// ZvReplOpenDatastreamISAMConn. It posts each record's row (the record's
// data buffer, in its table's structure layout) into a table-storage
// connection of the caller's, through the library bound at run time
// (storage/tbl_library.h), one library transaction per DATA message or
// CLEAR_DELETED. The stream's tables are matched by name against the
// connection's own scheme, so the connection may hold them in any order.
// Revisions are read back from the tables before each request: a stream
// resumes from what the tables hold. Rows and notifications also go to the
// caller's callback, as with the callback storage, except that a row is
// handed over as its data buffer, not as the record.
//
// Called under the stream's lock (Notify without it), like every storage.
#pragma once

#include <vector>

#include "storage/common_storage.h"
#include "storage/tbl_library.h"
#include "zvreplclient/repl.h"

namespace nm_ZvReplClientTools {

class CZvTblStorage final : public CCommonReplClientStorage {
  public:
    CZvTblStorage(const TblApi& api, ZvReplDatastreamCallback callback, void* user, uint32_t flags);
    ~CZvTblStorage() override;

    // Takes a duplicate of the caller's connection (the caller keeps its
    // own); the library's error when it cannot be duplicated.
    ZvErrCode SetConnection(ZvTBLConnection connection);

    ZvErrCode OnLifeNumChanged(NS_ZvSysScheme::ZvDBScheme* old_scheme,
                               NS_ZvSysScheme::ZvDBScheme* desired) override;
    ZvErrCode PrepareScheme(NS_ZvSysScheme::ZvDBScheme* scheme) override;
    ZvErrCode OnClose(ZvErrCode) override;
    ZvErrCode OnReconnect(NS_ZvSysScheme::ZvDBScheme*, uint32_t) override { return 0; }
    bool HasState() override { return true; }
    ZvErrCode InitRevisions(NS_ZvSysScheme::ZvDBScheme* scheme, const int64_t* revisions,
                            uint32_t count) override;
    ZvErrCode ClearDeleted(NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t table,
                           int64_t revision) override;
    void Notify(uint32_t code, uint32_t value, uint64_t index, const void* body, uint64_t body_size,
                ZvDBRecord* record, bool with_message, const char* redirect, va_list args) override;
    ZvErrCode GetDBConnection(void**) override { return zverr::COMMON_NOT_IMPLEMENTED; }
    // The stream's state is not kept: always none.
    ZvErrCode ReadState(void*, uint32_t* size) override;
    ZvErrCode SaveState(const void*, uint32_t) override { return 0; }
    ZvErrCode ClearStorage(NS_ZvSysScheme::ZvDBScheme*) override { return 0; }
    ZvErrCode CreateStorage(NS_ZvSysScheme::ZvDBScheme*) override { return 0; }
    ZvErrCode CheckConnected() override;
    ZvErrCode DbBeginTransaction() override;
    ZvErrCode DbWriteRecord(uint32_t table, ZvDBRecord* record) override;
    ZvErrCode DbCommit() override;
    ZvErrCode DbRollback() override;

  private:
    // Where each table of the scheme is among the connection's tables, by
    // name; a table whose rows have another size there is not used (the
    // library would read past the row), and is logged.
    ZvErrCode PositionsOf(NS_ZvSysScheme::ZvDBScheme* scheme, std::vector<int64_t>* positions);
    // DB:NO_SUCH_TABLE for a table not there, DB:WRONG_DB_SCHEME for one of
    // another layout.
    ZvErrCode OpenTable(int64_t position, ZvTBLTable* table);
    // Truncates the tables of the scheme, then saves the database once.
    ZvErrCode ClearTables(NS_ZvSysScheme::ZvDBScheme* scheme);
    void CloseTables();

    const TblApi& m_api;
    ZvReplDatastreamCallback m_callback;
    void* m_user;
    ZvTBLConnection m_connection = nullptr;
    std::vector<ZvTBLTable> m_tables;  // the stream scheme's order
};

}  // namespace nm_ZvReplClientTools
