/*
 * Tracks the next expected revision of each table through a transaction: Begin copies the list,
 * ProcessRecord checks each record against it and advances it, Commit drops the copy and Rollback
 * puts it back. Database work goes through virtual steps of the derived class, and these run
 * before the matching change in memory, so a failed step leaves the revisions and the transaction
 * flag as they were. The stream attached by AttachStream supplies record revisions, its state and
 * the retry count.
 */
#include "storage/common_storage.h"

#include "storage/revision_list.h"
#include "zvreplclient/repl.h"
#include "zvsys/log.h"
#include "zvsys/msg.h"
#include "zvsys/print.h"
#include "zvsys/trace.h"

namespace nm_ZvReplClientTools {

namespace {
// Makes Begin, Commit and Rollback skip the database steps; the copy of the revisions and the
// transaction flag are still kept.
constexpr uint32_t kNoTransactions = 0x1000;
// Makes ProcessRecord show each row to the stream before it is written.
constexpr uint32_t kPreprocessRows = 0x4000;
}  // namespace

#define STORAGE_INFO(...) ZV_TRACE(ZvLogInfoEx, "ZvReplStorage", __VA_ARGS__)
#define STORAGE_ROW_INFO(...) ZV_TRACE_OFF(ZvLogInfoEx, "ZvReplStorage", __VA_ARGS__)
#define STORAGE_WARN(...) ZV_TRACE(ZvLogWarningEx, "ZvReplStorage", __VA_ARGS__)
#define STORAGE_ERROR(...) ZV_TRACE(ZvLogErrorEx, "ZvReplStorage", __VA_ARGS__)

CCommonReplClientStorage::CCommonReplClientStorage(uint32_t flags) : m_flags(flags) {
    // Until AttachStream puts the stream's address here, log lines carry the storage's own.
    ZvSysSNPrintf(m_tag, sizeof m_tag, "strm 0x%p", static_cast<void*>(this));
}

void CCommonReplClientStorage::DumpRevisions(const char* caption,
                                             const std::vector<bool>* mask) const {
    STORAGE_INFO("%s;cnt %P;%s", caption, uint64_t{m_revisions.size()}, m_tag);
    for (size_t t = 0; t < m_revisions.size(); ++t) {
        // Tables beyond the end of the mask are printed, so a short mask hides only the tables it
        // names.
        if (mask && t < mask->size() && !(*mask)[t]) continue;
        STORAGE_INFO("%ctbl %P;cur_rev %I64d", 9, uint64_t{t}, m_revisions[t]);
    }
}

ZvErrCode CCommonReplClientStorage::CreateNotificationMessage(ZvMsg** out, uint32_t code,
                                                              const void* body, uint64_t body_size,
                                                              const char* redirect) const {
    if (out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    // Each step runs only if the ones before it succeeded, and `*out` is set only at the very end,
    // so a caller sees either a complete message or an error. The caller then owns the message and
    // must free it.
    CZvMsgPtr msg;
    ZvErrCode rc = ZvMsgCreateMessage(msg.Put());
    if (rc == 0) rc = ZvMsgSetCategory(msg, "Zv_Replication_C2S");
    if (rc == 0) rc = ZvMsgSetType(msg, code);
    if (rc == 0) rc = ZvMsgSetBody(msg, body, body_size);
    if (rc == 0 && redirect != nullptr && redirect[0] != 0)
        rc = ZvMsgSetFieldStr(msg, "Zv_Redirect_Address", redirect);
    // These are the current revisions, not the committed ones: inside a transaction they include
    // records not yet committed.
    if (rc == 0 &&
        (code == ZvREPL_CLIENT_NOTIF_ONLINE || code == ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER))
        rc = ZvMsgSetField(msg, "ZvReplRevs", m_revisions.data(), m_revisions.size() * 8);
    if (rc) return rc;
    *out = msg.Detach();
    return 0;
}

ZvErrCode CCommonReplClientStorage::PutRevisions(ZvMsg* msg) {
    // An empty list means that no revisions were set up yet, which differs from a list of zeros,
    // and there is nothing to send.
    if (m_revisions.empty()) return zverr::REPL_INCORRECT_REVISION;
    DumpRevisions("Send revs");
    return ComposeRevisions(m_revisions, msg);
}

ZvErrCode CCommonReplClientStorage::AdjustRevision(uint32_t table, int64_t revision,
                                                   uint32_t data_flags) {
    return AdvanceRevision(m_revisions, table, revision, data_flags, m_tag);
}

ZvErrCode CCommonReplClientStorage::Begin(void*, void*) {
    if (ZvErrCode rc = CheckConnected()) return rc;
    if (m_in_transaction) return zverr::DB_NESTED_TRANSACTION;
    // A failure here returns before anything is saved, so the storage is still outside a
    // transaction and Begin can be called again.
    if ((m_flags & kNoTransactions) == 0)
        if (ZvErrCode rc = DbBeginTransaction()) return rc;
    m_saved = m_revisions;
    // The stream's state holds for the whole message: a row callback that
    // changes it abandons the message.
    m_online = m_stream && m_stream->GetState() == ZvREPL_STATE_ONLINE;
    m_in_transaction = true;
    return 0;
}

ZvErrCode CCommonReplClientStorage::Commit() {
    if (ZvErrCode rc = CheckConnected()) return rc;
    if (!m_in_transaction) return zverr::DB_COMMIT_WITHOUT_TRANSACTION;
    // If the database commit fails the transaction stays open with its copy intact, so Rollback
    // can still restore the revisions.
    if ((m_flags & kNoTransactions) == 0)
        if (ZvErrCode rc = DbCommit()) return rc;
    // The copy must still be there for this comparison, hence it is cleared only afterwards.
    LogRevisionChanges(m_saved, m_revisions, m_tag);
    m_saved.clear();
    m_in_transaction = false;
    return 0;
}

ZvErrCode CCommonReplClientStorage::Rollback(bool database_too) {
    if (ZvErrCode rc = CheckConnected()) return rc;
    if (!m_in_transaction) return zverr::DB_ROLLBACK_WITHOUT_TRANSACTION;
    // With `database_too` false only the revisions go back and the database is left alone.
    if ((m_flags & kNoTransactions) == 0 && database_too)
        if (ZvErrCode rc = DbRollback()) return rc;
    m_revisions = m_saved;
    DumpRevisions("Revs after rollback");
    m_in_transaction = false;
    return 0;
}

ZvErrCode CCommonReplClientStorage::ProcessRecord(uint32_t table, ZvDBRecord* record) {
    if (ZvErrCode rc = CheckConnected()) return rc;
    if (table >= m_revisions.size()) return zverr::DB_NO_SUCH_INDEX;
    const int64_t expected = m_revisions[table];
    const int64_t revision = m_stream ? m_stream->GetRecordRevision(record) : INT64_MAX;
    // Inside a transaction the state noted by Begin is used, which spares a query to the stream
    // for each row; outside one the stream is asked directly.
    const bool online =
        m_in_transaction ? m_online : m_stream && m_stream->GetState() == ZvREPL_STATE_ONLINE;
    // With 8 expected, a record of revision 7 is refused, 8 is taken and makes the next expected
    // 9, and 10 is taken too and makes it 11: gaps are allowed, steps back are not. An old record
    // gets its own error code on-line, but is a protocol error in a snapshot.
    if (revision < expected) {
        if (online) {
            STORAGE_WARN(
                "Rec with incorrect rev in ON_LINE, skipped;tbl %P;last_rev+1 %I64d;rec_rev "
                "%I64d;%s",
                uint64_t{table}, expected, revision, m_tag);
            return zverr::REPL_CLIENT_INCORRECT_REVISION;
        }
        STORAGE_ERROR("Rec with incorrect rev in SNAPSHOT;tbl %P;last_rev+1 %I64d;rec_rev %I64d;%s",
                      uint64_t{table}, expected, revision, m_tag);
        return zverr::REPL_PROTOCOL_ERROR;
    }
    if (m_flags & kPreprocessRows) {
        STORAGE_ROW_INFO("Preprocessing rec;tbl %P;rec_rev %I64d;%s", uint64_t{table}, revision,
                         m_tag);
        // A false result ends the record before the write, so neither the database nor the
        // revision has changed.
        if (m_stream && !m_stream->NotifyEx(18, 0, table, nullptr, 0, record, true))
            return zverr::REPL_OBJECT_CHANGED__;
    }
    if (ZvErrCode rc = DbWriteRecord(table, record)) return rc;
    // Advanced only after a successful write, so a record that failed is still accepted when it
    // comes again.
    m_revisions[table] = revision + 1;
    STORAGE_ROW_INFO("Processed recvd rec %s;tbl %P;rev %I64d;%s", online ? "online" : "snapshot",
                     uint64_t{table}, revision, m_tag);
    return 0;
}

int32_t CCommonReplClientStorage::BusyRetryNext() {
    // The counter goes down before it is returned: after a reset to 3 the calls give 2, 1, 0. It
    // is not stopped at 0.
    return --m_busy_retry;
}

void CCommonReplClientStorage::BusyRetryReset() {
    // Without a stream the counter is 1, so the first BusyRetryNext already returns 0.
    m_busy_retry = m_stream ? static_cast<int32_t>(m_stream->GetBusyRetryCount()) : 1;
}

void CCommonReplClientStorage::AttachStream(IStreamTools* stream) {
    m_stream = stream;
    ZvSysSNPrintf(m_tag, sizeof m_tag, "strm 0x%p", static_cast<void*>(stream));
}

uint32_t CCommonReplClientStorage::GetRevisions(const int64_t** first) {
    // The saved copy is empty after Commit and out of date after Rollback, so the flag has to go
    // with it to tell whether it counts.
    return CommittedRevisions(m_revisions, m_saved, m_in_transaction, first);
}

void CCommonReplClientStorage::NotifyCallback(ZvReplDatastreamCallback callback, void* user,
                                              ZvDBRecord* record, uint32_t code, uint32_t value,
                                              uint64_t index, const void* body, uint64_t body_size,
                                              bool with_message, const char* redirect) const {
    if (callback == nullptr) return;
    if (!with_message) {
        callback(record, index, nullptr, user, 0);
        return;
    }
    if (body == nullptr) {
        body = &value;
        body_size = 4;
    }
    ZvMsg* msg = nullptr;
    // The message takes its revisions from this storage at the moment of the call, so they are
    // those in force when the callback runs.
    if (ZvErrCode rc = CreateNotificationMessage(&msg, code, body, body_size, redirect)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, "ZvReplStorage",
                 "Couldn't create user notification message with body;notif %u;%s", code, m_tag);
        return;
    }
    callback(record, index, msg, user, body_size);
    ZvMsgFreeMessage(msg);
}

ZvErrCode CCommonReplClientStorage::ClearDeletedRevision(uint32_t table, int64_t revision) {
    if (table >= m_revisions.size()) return zverr::DB_NO_SUCH_INDEX;
    // With 5 stored and a clear at 9 the table starts again from 0; with 9 or more stored nothing
    // changes. Within a transaction Rollback undoes this like any other change.
    if (m_revisions[table] < revision) {
        m_revisions[table] = 0;
        std::vector<bool> mask(m_revisions.size(), false);
        mask[table] = true;
        DumpRevisions("Revs adjustment due to CLEAR_DELETED", &mask);
    }
    return 0;
}

}  // namespace nm_ZvReplClientTools
