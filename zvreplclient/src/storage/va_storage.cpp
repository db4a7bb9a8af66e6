/*
 * Tracks how far each table of a stream has got and turns notifications into calls of a callback
 * with a variable argument list. The revision list is seeded by the constructor, PrepareScheme or
 * InitRevisions, and ProcessRecord and AdjustRevision then move it forward. Begin copies the list,
 * Commit drops the copy and Rollback restores it. GetRevisions shows the copy during a
 * transaction, whereas Notify passes the live list.
 */
#include "storage/va_storage.h"

#include "storage/revision_list.h"
#include "zvsys/log.h"
#include "zvsys/print.h"
#include "zvsys/trace.h"

using nm_ZvReplClientTools::AdvanceRevision;
using nm_ZvReplClientTools::ComposeRevisions;
using nm_ZvReplClientTools::LogRevisionChanges;
using nm_ZvReplClientTools::SchemeTableCount;

namespace {
// With this flag the constructor ignores the revisions it is given, and the list starts empty.
constexpr uint32_t kNoRevisionsAtOpen = 0x100;
constexpr uint32_t kPreprocessRows = 0x4000;
// The code passed to the callback for a notification without a message, whatever code Notify
// itself was given.
constexpr uint32_t kRowCode = 19;
constexpr uint32_t kPreprocessCode = 18;
}  // namespace

#define VA_INFO(...) ZV_TRACE(ZvLogInfoEx, "ZvReplStorage", __VA_ARGS__)
#define VA_ROW_INFO(...) ZV_TRACE_OFF(ZvLogInfoEx, "ZvReplStorage", __VA_ARGS__)
#define VA_WARN(...) ZV_TRACE(ZvLogWarningEx, "ZvReplStorage", __VA_ARGS__)
#define VA_ERROR(...) ZV_TRACE(ZvLogErrorEx, "ZvReplStorage", __VA_ARGS__)

CBaselessStorageVarArgs::CBaselessStorageVarArgs(ZvReplVACallback callback, void* user,
                                                 uint32_t flags)
    : m_callback(callback), m_user(user), m_flags(flags) {
    VA_INFO("Basic policy created;policy 0x%p;%s", static_cast<void*>(this), m_tag);
}

CBaselessStorageVarArgs::CBaselessStorageVarArgs(NS_ZvSysScheme::ZvDBScheme* scheme,
                                                 ZvReplVACallback callback, void* user,
                                                 const int64_t* revisions, uint32_t count,
                                                 uint32_t flags)
    : CBaselessStorageVarArgs(callback, user, flags) {
    // The scheme is only tested for null. Whether count fits its number of tables is checked
    // later, in PrepareScheme.
    if ((flags & kNoRevisionsAtOpen) == 0 && scheme != nullptr && revisions != nullptr &&
        count != 0)
        m_revisions.assign(revisions, revisions + count);
}

CBaselessStorageVarArgs::~CBaselessStorageVarArgs() {
    VA_INFO("Basic policy deleted;policy 0x%p;%s", static_cast<void*>(this), m_tag);
    m_revisions.clear();
    m_stream = nullptr;
    m_callback = nullptr;
    m_user = nullptr;
}

ZvErrCode CBaselessStorageVarArgs::ZeroRevisions(NS_ZvSysScheme::ZvDBScheme* scheme) {
    uint32_t tables = 0;
    if (ZvErrCode rc = SchemeTableCount(scheme, m_tag, &tables)) return rc;
    // Reached only once the count is known, so a scheme error leaves the old list in place.
    m_revisions.assign(tables, 0);
    return 0;
}

ZvErrCode CBaselessStorageVarArgs::OnLifeNumChanged(NS_ZvSysScheme::ZvDBScheme*,
                                                    NS_ZvSysScheme::ZvDBScheme* desired) {
    return ZeroRevisions(desired);
}

ZvErrCode CBaselessStorageVarArgs::PrepareScheme(NS_ZvSysScheme::ZvDBScheme* scheme) {
    uint32_t tables = 0;
    if (ZvErrCode rc = SchemeTableCount(scheme, m_tag, &tables)) return rc;
    // An empty list means nothing was seeded, so each table starts from 0. A seeded list must
    // match exactly: three revisions for a scheme of four tables are refused, not padded.
    if (m_revisions.empty()) {
        m_revisions.assign(tables, 0);
        return 0;
    }
    if (m_revisions.size() == tables) return 0;
    VA_ERROR("Number of passed revisions %P don't equal to table count in scheme %P;%s",
             uint64_t{m_revisions.size()}, uint64_t{tables}, m_tag);
    return zverr::REPL_INCORRECT_REVISION;
}

ZvErrCode CBaselessStorageVarArgs::InitRevisions(NS_ZvSysScheme::ZvDBScheme* scheme,
                                                 const int64_t* revisions, uint32_t count) {
    if (revisions != nullptr && count != 0) {
        // Given revisions replace the list as they are, without comparing count with the scheme.
        m_revisions.assign(revisions, revisions + count);
        return 0;
    }
    return ZeroRevisions(scheme);
}

ZvErrCode CBaselessStorageVarArgs::PutRevisions(ZvMsg* msg) {
    // An empty list is an error here, so the list must have been filled first, even if only with
    // zeros.
    return ComposeRevisions(m_revisions, msg);
}

ZvErrCode CBaselessStorageVarArgs::AdjustRevision(uint32_t table, int64_t revision,
                                                  uint32_t data_flags) {
    return AdvanceRevision(m_revisions, table, revision, data_flags, m_tag);
}

// Both reader arguments are unused. The saved copy is all a rollback needs, and since there is
// just one, a nested Begin is refused: it would overwrite the state to return to.
ZvErrCode CBaselessStorageVarArgs::Begin(void*, void*) {
    if (m_in_transaction) return zverr::DB_NESTED_TRANSACTION;
    m_saved = m_revisions;
    m_in_transaction = true;
    return 0;
}

ZvErrCode CBaselessStorageVarArgs::Commit() {
    if (!m_in_transaction) return zverr::DB_COMMIT_WITHOUT_TRANSACTION;
    // Must precede the clear: the log compares the two lists only up to the shorter one, so an
    // empty copy would print nothing.
    LogRevisionChanges(m_saved, m_revisions, m_tag);
    m_saved.clear();
    m_in_transaction = false;
    return 0;
}

// The argument makes no difference, as there is no database to roll back.
ZvErrCode CBaselessStorageVarArgs::Rollback(bool) {
    if (!m_in_transaction) return zverr::DB_ROLLBACK_WITHOUT_TRANSACTION;
    m_revisions = m_saved;
    m_saved.clear();
    m_in_transaction = false;
    return 0;
}

// Checks a record's revision against the table's next expected one, then moves that on. With 11
// expected, 11 and 15 are both accepted, since gaps are allowed, and leave 12 and 16; 10 is
// refused. The row itself is not handed to the callback here, apart from the optional
// preprocessing step.
ZvErrCode CBaselessStorageVarArgs::ProcessRecord(uint32_t table, ZvDBRecord* record) {
    if (table >= m_revisions.size()) return zverr::DB_NO_SUCH_INDEX;
    const int64_t expected = m_revisions[table];
    const int64_t revision = m_stream ? m_stream->GetRecordRevision(record) : INT64_MAX;
    const bool online = m_stream && m_stream->GetState() == ZvREPL_STATE_ONLINE;
    // An old record gets a different code by stream state: online it is a warning and
    // REPL_CLIENT_INCORRECT_REVISION, in any other state, or without a stream, a protocol error.
    if (revision < expected) {
        if (online) {
            VA_WARN(
                "Rec with incorrect rev received in ON_LINE state, skipped;tbl %P;last_rev+1 "
                "%I64d;rec_rev %I64d;%s",
                uint64_t{table}, expected, revision, m_tag);
            return zverr::REPL_CLIENT_INCORRECT_REVISION;
        }
        VA_ERROR(
            "Rec with incorrect rev received in SNAPSHOT state;tbl %P;last_rev+1 %I64d;rec_rev "
            "%I64d;%s",
            uint64_t{table}, expected, revision, m_tag);
        return zverr::REPL_PROTOCOL_ERROR;
    }
    if (m_flags & kPreprocessRows) {
        VA_ROW_INFO("Preprocessing recvd rec;tbl %P;rec_rev %I64d;%s", uint64_t{table}, revision,
                    m_tag);
        // Comes before the revision is moved, so when the notification returns false the table
        // still expects this same record.
        if (m_stream && !m_stream->NotifyEx(kPreprocessCode, 0, table, nullptr, 0, record, true))
            return zverr::REPL_OBJECT_CHANGED__;
    }
    m_revisions[table] = revision + 1;
    VA_ROW_INFO("Processed recvd rec (%s);tbl %P;rev %I64d;%s", online ? "online" : "snapshot",
                uint64_t{table}, revision, m_tag);
    return 0;
}

ZvErrCode CBaselessStorageVarArgs::ClearDeleted(NS_ZvSysScheme::ZvDBScheme*, uint32_t table,
                                                int64_t revision) {
    if (table >= m_revisions.size()) return zverr::DB_NO_SUCH_INDEX;
    // A table whose next expected revision lies below the clearing point starts over from 0: with
    // 50 stored, clearing at 60 gives 0, while clearing at 50 or lower keeps 50.
    if (m_revisions[table] < revision) m_revisions[table] = 0;
    return 0;
}

// The argument list differs by code, and a variadic callback cannot check it, so each call here
// must keep the number, order and types its receiver reads.
void CBaselessStorageVarArgs::Notify(uint32_t code, uint32_t value, uint64_t index,
                                     const void* body, uint64_t body_size, ZvDBRecord* record,
                                     bool with_message, const char* redirect, va_list args) {
    if (m_callback == nullptr) return;
    const uint64_t count = m_revisions.size();
    if (!with_message) {
        m_callback(kRowCode, m_user, record, index);
        return;
    }
    switch (code) {
        case ZvREPL_CLIENT_NOTIF_ONLINE:
            // The callback gets a pointer into m_revisions itself, null for an empty list. It
            // stops being valid once the list is reallocated, so a receiver that needs the values
            // later has to copy them.
            m_callback(code, m_user, FirstRevision(), count);
            break;
        case ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER:
            // A missing redirect is passed as an empty string, so the receiver can read it as text
            // without a null test.
            m_callback(code, m_user, value, FirstRevision(), count, redirect ? redirect : "");
            break;
        case ZvREPL_CLIENT_NOTIF_CLEAR_DELETED: {
            // The stream passes the message's flags word as the first extra
            // value (and at least one value with every notification).
            va_list extra;
            // Reading from a copy leaves the caller's own argument list where it was.
            va_copy(extra, args);
            const uint32_t flags = va_arg(extra, uint32_t);
            va_end(extra);
            m_callback(code, m_user, body, body_size, flags);
            break;
        }
        case ZvREPL_CLIENT_NOTIF_TABLE_EOF:
            m_callback(code, m_user, index);
            break;
        case kPreprocessCode:
            m_callback(code, m_user, record);
            break;
        default:
            m_callback(code, m_user, value, index);
            break;
    }
}

void CBaselessStorageVarArgs::AttachStream(IStreamTools* stream) {
    m_stream = stream;
    // Log lines written before this call, such as the constructor's, carry an empty tag.
    ZvSysSNPrintf(m_tag, sizeof m_tag, "strm 0x%p", static_cast<void*>(stream));
}

// During a transaction the values come from the copy made by Begin, so a reader does not see
// progress that a rollback could still undo. The pointer refers to the storage's own list and is
// not a copy.
uint32_t CBaselessStorageVarArgs::GetRevisions(const int64_t** first) {
    return nm_ZvReplClientTools::CommittedRevisions(m_revisions, m_saved, m_in_transaction, first);
}
