// CCommonReplClientStorage: the base of the built-in storages. It keeps the
// next expected revision of every table (the last applied one plus 1, 0 for
// none), a copy of them taken at Begin so that readers see committed values
// only and Rollback can restore them, and the busy-retry counter. The
// database steps (CheckConnected, DbBeginTransaction, DbWriteRecord,
// DbCommit, DbRollback) are its derived classes'. Log category
// "ZvReplStorage"; the per-row lines are off by default.
//
// The stream calls it under the stream's lock (Notify without it); it takes
// no lock of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "zvreplclient/repl.h"
#include "zvreplclient/storage.h"

namespace nm_ZvReplClientTools {

class CCommonReplClientStorage : public IReplClientStorage {
  public:
    explicit CCommonReplClientStorage(uint32_t flags);

    ZvErrCode OnOpened(NS_ZvSysScheme::ZvDBScheme*) override { return 0; }
    ZvErrCode OnOpenRejected(ZvErrCode) override { return 0; }
    ZvErrCode OnSchemeRejected(ZvErrCode) override { return 0; }
    ZvErrCode OnError(ZvErrCode) override { return 0; }
    ZvErrCode PutRevisions(ZvMsg* msg) override;
    ZvErrCode AdjustRevision(uint32_t table, int64_t revision, uint32_t data_flags) override;
    ZvErrCode Begin(void* record_reader, void* null_reader) override;
    ZvErrCode Commit() override;
    ZvErrCode Rollback(bool database_too) override;
    ZvErrCode ProcessRecord(uint32_t table, ZvDBRecord* record) override;
    int32_t BusyRetryNext() override;
    void BusyRetryReset() override;
    void AttachStream(IStreamTools* stream) override;
    uint32_t GetRevisions(const int64_t** first) override;

    virtual ZvErrCode Reserved() { return 0; }
    virtual ZvErrCode CheckConnected() = 0;
    virtual ZvErrCode DbBeginTransaction() = 0;
    virtual ZvErrCode DbWriteRecord(uint32_t table, ZvDBRecord* record) = 0;
    virtual ZvErrCode DbCommit() = 0;
    virtual ZvErrCode DbRollback() = 0;

    // The notification message handed to callers: category
    // "Zv_Replication_C2S", type the code, the body, "Zv_Redirect_Address"
    // when given, and for ONLINE and CLOSED_BY_SERVER "ZvReplRevs" (the
    // current revisions, 8 bytes each).
    ZvErrCode CreateNotificationMessage(ZvMsg** out, uint32_t code, const void* body,
                                        uint64_t body_size, const char* redirect) const;
    void DumpRevisions(const char* caption, const std::vector<bool>* mask = nullptr) const;
    ZvErrCode ClearDeletedRevision(uint32_t table, int64_t revision);
    // Hands a row (no message) or a notification to a caller's callback:
    // `record` is what the callback receives first; the message's body is
    // the one given, else the 4-byte value, and lives for the call. A
    // message that cannot be built is logged and not delivered.
    void NotifyCallback(ZvReplDatastreamCallback callback, void* user, ZvDBRecord* record,
                        uint32_t code, uint32_t value, uint64_t index, const void* body,
                        uint64_t body_size, bool with_message, const char* redirect) const;

    const std::vector<int64_t>& Revisions() const { return m_revisions; }
    bool InTransaction() const { return m_in_transaction; }

  protected:
    IStreamTools* m_stream = nullptr;
    uint32_t m_flags;
    bool m_in_transaction = false;
    bool m_online = false;  // the stream's state at Begin: on-line
    std::vector<int64_t> m_revisions;
    std::vector<int64_t> m_saved;
    int32_t m_busy_retry = 0;
    char m_tag[33] = {};
};

}  // namespace nm_ZvReplClientTools
