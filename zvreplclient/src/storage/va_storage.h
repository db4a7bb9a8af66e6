// CBaselessStorageVarArgs: the storage of the argument-list streams. Like
// the callback storage it keeps only the per-table revisions, but it stands
// on IReplClientStorage alone (its own revision handling and log texts) and
// calls ZvReplVACallback with the code, the user value and the arguments of
// that code (zvreplclient/repl.h); no message is built. It has no database:
// transactions only save and restore the revisions, and a busy retry never
// happens. Log category "ZvReplStorage"; the per-row lines are off by
// default.
//
// The stream calls it under the stream's lock (Notify without it); it takes
// no lock of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "zvreplclient/repl.h"

class CBaselessStorageVarArgs final : public IReplClientStorage {
  public:
    CBaselessStorageVarArgs(ZvReplVACallback callback, void* user, uint32_t flags);
    // The revisions seed the storage when the flags lack 0x100 and both a
    // scheme and a non-zero count are given.
    CBaselessStorageVarArgs(NS_ZvSysScheme::ZvDBScheme* scheme, ZvReplVACallback callback,
                            void* user, const int64_t* revisions, uint32_t count, uint32_t flags);
    ~CBaselessStorageVarArgs() override;

    ZvErrCode OnOpened(NS_ZvSysScheme::ZvDBScheme*) override { return 0; }
    ZvErrCode OnOpenRejected(ZvErrCode) override { return 0; }
    ZvErrCode OnLifeNumChanged(NS_ZvSysScheme::ZvDBScheme* old_scheme,
                               NS_ZvSysScheme::ZvDBScheme* desired) override;
    ZvErrCode PrepareScheme(NS_ZvSysScheme::ZvDBScheme* scheme) override;
    ZvErrCode OnSchemeRejected(ZvErrCode) override { return 0; }
    ZvErrCode OnClose(ZvErrCode) override { return 0; }
    ZvErrCode OnReconnect(NS_ZvSysScheme::ZvDBScheme*, uint32_t) override { return 0; }
    ZvErrCode OnError(ZvErrCode) override { return 0; }
    bool HasState() override { return false; }
    ZvErrCode InitRevisions(NS_ZvSysScheme::ZvDBScheme* scheme, const int64_t* revisions,
                            uint32_t count) override;
    ZvErrCode PutRevisions(ZvMsg* msg) override;
    ZvErrCode AdjustRevision(uint32_t table, int64_t revision, uint32_t data_flags) override;
    ZvErrCode Begin(void* record_reader, void* null_reader) override;
    ZvErrCode Commit() override;
    ZvErrCode Rollback(bool database_too) override;
    ZvErrCode ProcessRecord(uint32_t table, ZvDBRecord* record) override;
    ZvErrCode ClearDeleted(NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t table,
                           int64_t revision) override;
    void Notify(uint32_t code, uint32_t value, uint64_t index, const void* body, uint64_t body_size,
                ZvDBRecord* record, bool with_message, const char* redirect, va_list args) override;
    ZvErrCode GetDBConnection(void**) override { return zverr::COMMON_NOT_SUPPORTED; }
    int32_t BusyRetryNext() override { return 0; }
    void BusyRetryReset() override {}
    void AttachStream(IStreamTools* stream) override;
    ZvErrCode ReadState(void*, uint32_t*) override { return zverr::COMMON_NOT_SUPPORTED; }
    ZvErrCode SaveState(const void*, uint32_t) override { return zverr::COMMON_NOT_SUPPORTED; }
    uint32_t GetRevisions(const int64_t** first) override;
    ZvErrCode ClearStorage(NS_ZvSysScheme::ZvDBScheme*) override { return 0; }
    ZvErrCode CreateStorage(NS_ZvSysScheme::ZvDBScheme*) override { return 0; }

    const std::vector<int64_t>& Revisions() const { return m_revisions; }

  private:
    // Zeros for every table of the scheme.
    ZvErrCode ZeroRevisions(NS_ZvSysScheme::ZvDBScheme* scheme);
    const int64_t* FirstRevision() const {
        return m_revisions.empty() ? nullptr : m_revisions.data();
    }

    ZvReplVACallback m_callback;
    void* m_user;
    IStreamTools* m_stream = nullptr;
    uint32_t m_flags;
    bool m_in_transaction = false;
    std::vector<int64_t> m_revisions;
    std::vector<int64_t> m_saved;
    char m_tag[33] = {};  // empty until a stream is attached
};
