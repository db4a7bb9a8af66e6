// The database storages: a stream's tables written into a ZvDB64 database
// by the replication table writers, every row and notification also handed
// to the caller's callback.
//
// CZvDBStorage is their common part: the connection, the writer set, one
// cached database record per table (each row is copied into it and written
// from there), the revisions read back from the tables at each request.
// CZvDBStrStorage opens its own connection from a connection string and
// keeps the stream's binary state in the same database as a state blob
// ("ZvReplDbSchemeV2"); CZvDBConnStorage works on a duplicate of the
// caller's connection and keeps no state. Log category "ZvReplStorage";
// connection strings are logged with their passwords masked.
#pragma once

#include <string>
#include <vector>

#include "storage/common_storage.h"
#include "storage/db_target.h"
#include "zvreplclient/repl.h"

namespace nm_ZvReplClientTools {

// Open flags the database storages read.
constexpr uint32_t kDbRemoveDeleted = 0x800;
constexpr uint32_t kDbNoPreparedRecords = 0x2000;
constexpr uint32_t kDbInsertOnly = 0x8000;
constexpr uint32_t kDbKeepHistory = 0x40000;

// The table of the state blobs.
constexpr char kStateBlobTable[] = "ZvReplDbSchemeV2";

// The stream name without a final "_SNAPSHOT" (only where its first
// occurrence ends the name).
std::string StateBlobName(const std::string& stream_name);

class CZvDBStorage : public CCommonReplClientStorage {
  public:
    CZvDBStorage(IStreamTools* stream, ZvReplDatastreamCallback callback, void* user,
                 uint32_t flags);
    ~CZvDBStorage() override;

    ZvErrCode OnClose(ZvErrCode) override;
    ZvErrCode OnReconnect(NS_ZvSysScheme::ZvDBScheme*, uint32_t) override { return 0; }
    bool HasState() override { return true; }
    ZvErrCode InitRevisions(NS_ZvSysScheme::ZvDBScheme* scheme, const int64_t* revisions,
                            uint32_t count) override;
    ZvErrCode ClearDeleted(NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t table,
                           int64_t revision) override;
    void Notify(uint32_t code, uint32_t value, uint64_t index, const void* body, uint64_t body_size,
                ZvDBRecord* record, bool with_message, const char* redirect, va_list args) override;
    ZvErrCode GetDBConnection(void** connection) override;
    ZvErrCode CheckConnected() override;
    ZvErrCode DbBeginTransaction() override;
    ZvErrCode DbWriteRecord(uint32_t table, ZvDBRecord* record) override;
    ZvErrCode DbCommit() override;
    ZvErrCode DbRollback() override;

    virtual ZvErrCode ClearDb(NS_ZvSysScheme::ZvDBScheme* scheme) = 0;
    virtual ZvErrCode FreeRecords();

  protected:
    // The cached records, the writer set on the connection, the writers'
    // prepared-record option.
    ZvErrCode PrepareWriters(NS_ZvSysScheme::ZvDBScheme* scheme, const std::string& name,
                             bool history);
    nm_ZvReplClient::CDbLogTag LogTag() const { return {m_tag, m_masked.c_str()}; }
    // The revisions the tables hold (their largest + 1), checked against the
    // ones kept so far, which replace them when not below.
    ZvErrCode LoadRevisionsFromDb(NS_ZvSysScheme::ZvDBScheme* scheme);
    nm_ZvReplClient::CDbTarget m_db;
    std::string m_masked;  // the connection string for the log
    ZvReplDatastreamCallback m_callback;
    void* m_user;
    bool m_remove_deleted;
};

class CZvDBStrStorage final : public CZvDBStorage {
  public:
    CZvDBStrStorage(const char* connect_string, IStreamTools* stream,
                    ZvReplDatastreamCallback callback, void* user, uint32_t flags,
                    const char* stream_name, const int64_t* revisions, uint32_t count);
    ~CZvDBStrStorage() override;

    ZvErrCode OnLifeNumChanged(NS_ZvSysScheme::ZvDBScheme* old_scheme,
                               NS_ZvSysScheme::ZvDBScheme* desired) override;
    ZvErrCode PrepareScheme(NS_ZvSysScheme::ZvDBScheme* scheme) override;
    ZvErrCode InitRevisions(NS_ZvSysScheme::ZvDBScheme* scheme, const int64_t* revisions,
                            uint32_t count) override;
    ZvErrCode ReadState(void* buffer, uint32_t* size) override;
    ZvErrCode SaveState(const void* data, uint32_t size) override;
    ZvErrCode ClearStorage(NS_ZvSysScheme::ZvDBScheme* scheme) override;
    ZvErrCode CreateStorage(NS_ZvSysScheme::ZvDBScheme* scheme) override;
    ZvErrCode ClearDb(NS_ZvSysScheme::ZvDBScheme* scheme) override;

  private:
    // The state blob deleted, `what` naming the failure's line.
    ZvErrCode DeleteBlob(bool scheme_line);

    std::string m_connect_string;
    std::string m_name;
    std::string m_blob_name;
};

class CZvDBConnStorage final : public CZvDBStorage {
  public:
    CZvDBConnStorage(IStreamTools* stream, ZvReplDatastreamCallback callback, void* user,
                     uint32_t flags, const char* stream_name);
    ~CZvDBConnStorage() override;

    // Takes a reference of its own to the caller's connection.
    ZvErrCode SetConnection(void* connection) { return m_db.Adopt(connection); }

    ZvErrCode OnLifeNumChanged(NS_ZvSysScheme::ZvDBScheme*, NS_ZvSysScheme::ZvDBScheme*) override {
        return 0;
    }
    ZvErrCode PrepareScheme(NS_ZvSysScheme::ZvDBScheme* scheme) override;
    ZvErrCode ReadState(void* buffer, uint32_t* size) override;
    ZvErrCode SaveState(const void*, uint32_t) override { return 0; }
    ZvErrCode ClearStorage(NS_ZvSysScheme::ZvDBScheme* scheme) override;
    ZvErrCode CreateStorage(NS_ZvSysScheme::ZvDBScheme*) override { return 0; }
    ZvErrCode ClearDb(NS_ZvSysScheme::ZvDBScheme* scheme) override;

  private:
    std::string m_name;
};

}  // namespace nm_ZvReplClientTools
