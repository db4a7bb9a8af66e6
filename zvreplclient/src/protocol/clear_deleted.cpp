// CLEAR_DELETED: the server's word that the deleted rows of some tables up
// to a revision may be purged. Body: "u4" count, then "u4i8" (table index
// as sent, revision) per entry. All entries are purged in one storage
// transaction; the binary state is saved whatever its outcome.
#include "stream/log.h"
#include "stream/pending_notification.h"
#include "stream/stream.h"
#include "zvsys/compose.h"

namespace nm_ZvReplClient {

void CStream::HandleClearDeleted(const IReplLLMsg& msg, PendingNotification& pn) {
    if (m_state != ZvREPL_STATE_REQUESTED && m_state != ZvREPL_STATE_ONLINE) {
        REPL_ERROR("Stream not ready for receive CLEAR_DELETED;state %d;%s",
                   static_cast<int>(m_state), m_tag);
        return;
    }
    if (!CheckCountedMessage(msg, pn)) return;
    const void* body = nullptr;
    uint64_t size = 0;
    if (ZvErrCode rc = msg.GetBody(&body, &size)) {
        REPL_ERROR_CODE(rc, "Couldn't get body from CLEAR_DELETED msg;%s", m_tag);
        pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, rc, true);
        return;
    }
    if (body == nullptr || size == 0) {
        REPL_WARN("CLEAR_DELETED with empty body received. Msg skipped;%s", m_tag);
        return;
    }
    uint32_t flags = 0;
    if (msg.GetFlags(&flags) != 0) flags = 0;
    // A purge that failed and was rolled back is reported as an error, not
    // as a purge: the program must not drop rows the storage still holds.
    if (ZvErrCode rc = PurgeDeleted(body, size)) {
        pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, rc, true);
        return;
    }
    pn.Set(ZvREPL_CLIENT_NOTIF_CLEAR_DELETED, 0, false);
    pn.SetBody(body, size, flags);
}

ZvErrCode CStream::PurgeDeleted(const void* body, uint64_t size) {
    CZvParseState ps;
    if (ZvErrCode rc = ZvMsgInitParse(&ps, body, size)) {
        REPL_ERROR_CODE(rc, "Couldn't init clear deleted message body parser;%s", m_tag);
        return rc;
    }
    uint32_t count = 0;
    if (ZvErrCode rc = ZvMsgParseCopy(&ps, "u4", &count)) {
        REPL_ERROR_CODE(rc, "Couldn't parse clear deleted message body;%s", m_tag);
        return rc;
    }
    if (count == 0) {
        REPL_WARN("CLEAR_DELETED request without table(s) received;%s", m_tag);
        return 0;
    }
    if (!m_storage) {
        REPL_ERROR_CODE(zverr::COMMON_INVALID_OBJECT_STATE,
                        "Cannot process clear deleted msg,storage is NULL;%s", m_tag);
        return zverr::COMMON_INVALID_OBJECT_STATE;
    }
    if (ZvErrCode rc = m_storage->Begin(nullptr, nullptr)) {
        REPL_ERROR_CODE(rc, "Couldn't begin transaction for clear deleted;%s", m_tag);
        return rc;
    }
    ZvErrCode purge = 0;
    for (uint32_t i = 0; i < count && purge == 0; ++i) {
        uint32_t table = 0;
        int64_t revision = 0;
        if ((purge = ZvMsgParseCopy(&ps, "u4i8", &table, &revision))) {
            REPL_ERROR_CODE(purge, "Couldn't parse clear deleted message body;%s", m_tag);
        } else if ((purge = m_storage->ClearDeleted(m_desired_scheme.get(), table, revision))) {
            REPL_ERROR_CODE(purge, "Couldn't clear deleted;tbl %u;rev %I64d;%s", table, revision,
                            m_tag);
        }
    }
    bool rollback = purge != 0;
    if (!rollback) {
        if ((purge = m_storage->Commit())) {
            REPL_ERROR_CODE(purge, "Couldn't commit clear deleted transaction;%s", m_tag);
            rollback = true;
        }
    }
    if (rollback)
        if (ZvErrCode rc = m_storage->Rollback(true))
            REPL_ERROR_CODE(rc, "Couldn't rollback clear deleted transaction;%s", m_tag);
    ZvErrCode saved = 0;
    if (m_state >= ZvREPL_STATE_SCHEME_SET) {
        if ((saved = m_binary_state.UpdateRevisions(m_storage.get())))
            REPL_ERROR_CODE(saved, "Couldn't update revs in binary state object;%s", m_tag);
        else
            saved = SaveBinaryState();
    }
    return purge ? purge : saved;
}

}  // namespace nm_ZvReplClient
