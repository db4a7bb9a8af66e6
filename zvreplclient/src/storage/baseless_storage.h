// CBaselessStorage: the storage of the callback streams. It keeps only the
// revisions and hands every row and notification to the caller's callback:
// a row as (record, table, null, user, 0); a notification as a message
// (body: the one given, else the 4-byte value) that lives for the call.
// A busy retry (of database storages) never happens here.
#pragma once

#include "storage/common_storage.h"
#include "zvreplclient/repl.h"

namespace nm_ZvReplClientTools {

class CBaselessStorage final : public CCommonReplClientStorage {
  public:
    CBaselessStorage(ZvReplDatastreamCallback callback, void* user, uint32_t flags);
    // The revisions seed the storage when the flags lack 0x100 and both a
    // scheme and a non-zero count are given.
    CBaselessStorage(NS_ZvSysScheme::ZvDBScheme* scheme, ZvReplDatastreamCallback callback,
                     void* user, const int64_t* revisions, uint32_t count, uint32_t flags);
    ~CBaselessStorage() override;

    ZvErrCode OnLifeNumChanged(NS_ZvSysScheme::ZvDBScheme* old_scheme,
                               NS_ZvSysScheme::ZvDBScheme* desired) override;
    ZvErrCode PrepareScheme(NS_ZvSysScheme::ZvDBScheme* scheme) override;
    ZvErrCode OnClose(ZvErrCode) override { return 0; }
    ZvErrCode OnReconnect(NS_ZvSysScheme::ZvDBScheme*, uint32_t) override { return 0; }
    bool HasState() override { return false; }
    ZvErrCode InitRevisions(NS_ZvSysScheme::ZvDBScheme* scheme, const int64_t* revisions,
                            uint32_t count) override;
    ZvErrCode ClearDeleted(NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t table,
                           int64_t revision) override;
    void Notify(uint32_t code, uint32_t value, uint64_t index, const void* body, uint64_t body_size,
                ZvDBRecord* record, bool with_message, const char* redirect, va_list args) override;
    ZvErrCode GetDBConnection(void**) override { return zverr::COMMON_NOT_SUPPORTED; }
    int32_t BusyRetryNext() override { return 0; }
    void BusyRetryReset() override {}
    ZvErrCode ReadState(void*, uint32_t*) override { return zverr::COMMON_NOT_SUPPORTED; }
    ZvErrCode SaveState(const void*, uint32_t) override { return zverr::COMMON_NOT_SUPPORTED; }
    ZvErrCode ClearStorage(NS_ZvSysScheme::ZvDBScheme*) override { return 0; }
    ZvErrCode CreateStorage(NS_ZvSysScheme::ZvDBScheme*) override { return 0; }
    ZvErrCode CheckConnected() override { return 0; }
    ZvErrCode DbBeginTransaction() override { return 0; }
    ZvErrCode DbWriteRecord(uint32_t, ZvDBRecord*) override { return 0; }
    ZvErrCode DbCommit() override { return 0; }
    ZvErrCode DbRollback() override { return 0; }

  private:
    // Zeros for every table of the scheme.
    ZvErrCode ZeroRevisions(NS_ZvSysScheme::ZvDBScheme* scheme);

    ZvReplDatastreamCallback m_callback;
    void* m_user;
};

}  // namespace nm_ZvReplClientTools
