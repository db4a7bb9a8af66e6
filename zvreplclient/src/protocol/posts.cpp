// The messages a stream posts to its server: REQUEST, ACK, PING and CLOSE.
#include "stream/log.h"
#include "stream/stream.h"
#include "stream/tick.h"
#include "zvsys/compose.h"
#include "zvsys/msg.h"

namespace nm_ZvReplClient {

namespace {
// A stream asks with one of the two request types, chosen in PostRequest by its online-only
// setting.
constexpr uint32_t kRequestOnlineOnly = 6;
constexpr uint32_t kRequest = 7;
constexpr uint32_t kAck = 10;
constexpr uint32_t kPing = 11;
constexpr uint32_t kClose = 13;
}  // namespace

// Builds what all the posts share: category, type, server address and channel. The first failing
// step stops the rest, and *out is set only on full success.
ZvErrCode CStream::NewMessage(uint32_t type, CZvMsgPtr* out) const {
    CZvMsgPtr msg;
    ZvErrCode rc = ZvMsgCreateMessage(msg.Put());
    if (rc == 0) rc = ZvMsgSetCategory(msg, "Zv_Replication_C2S");
    if (rc == 0) rc = ZvMsgSetType(msg, type);
    if (rc == 0) rc = ZvMsgSetAddrTo(msg, m_server_address.c_str());
    if (rc == 0) rc = ZvMsgSetFieldUINT64(msg, "Zv_Repl_Channel", m_channel);
    if (rc == 0) *out = std::move(msg);
    return rc;
}

ZvErrCode CStream::Post(ZvMsg* msg) {
    return ZvMQPostMsg(m_connection, msg);
}

ZvErrCode CStream::PostRequest() {
    CStreamLock lock(*this);
    // The new session number and the zeroed counter go together: CheckCountedMessage skips
    // messages of the old session and expects the new one to count from 0. Both change before
    // anything can fail, so a failed request uses up a number as well.
    ++m_session;
    m_data_counter = 0;
    const bool online_only = (m_flags & 3u) == ZvREPL_DATASTREAM_TYPE_ONLY_ONLINE;
    if (!online_only && !m_storage) {
        REPL_ERROR("Cannot create request msg,storage is NULL");
        return zverr::COMMON_INVALID_OBJECT_STATE;
    }
    CZvMsgPtr msg;
    ZvErrCode rc = NewMessage(online_only ? kRequestOnlineOnly : kRequest, &msg);
    if (rc == 0) rc = ZvMsgSetFieldUINT32(msg, "Zv_Repl_Session", m_session);
    if (rc == 0) rc = ZvMsgSetFieldUINT32(msg, "Zv_Repl_Flags", online_only ? 0u : 1u);
    // The revisions held in storage go along with the request; an online-only stream has none to
    // send and so may run without storage.
    if (rc == 0 && !online_only) rc = m_storage->PutRevisions(msg);
    if (rc == 0) rc = Post(msg);
    if (rc) return rc;
    // Reached only after a successful post, so a failure leaves the state and the times as they
    // were.
    m_last_send = m_last_data = Tick();
    SetState(ZvREPL_STATE_REQUESTED);
    REPL_INFO("Data reqd;chan 0x%I64X;sess %u;%s", m_channel, m_session, m_tag);
    return 0;
}

ZvErrCode CStream::PostAck() {
    CStreamLock lock(*this);
    if (!m_storage) {
        REPL_ERROR("Cannot create ack msg,storage is NULL;%s", m_tag);
        return zverr::COMMON_INVALID_OBJECT_STATE;
    }
    CZvMsgPtr msg;
    ZvErrCode rc = NewMessage(kAck, &msg);
    if (rc == 0) rc = ZvMsgSetFieldUINT32(msg, "Zv_Repl_Session", m_session);
    // The counter equals the number of counted messages accepted in this session, because it
    // starts at 0 and grows by one with each.
    if (rc == 0) rc = ZvMsgSetFieldUINT32(msg, "Zv_Repl_Count", m_data_counter);
    if (rc == 0) rc = m_storage->PutRevisions(msg);
    if (rc == 0) rc = Post(msg);
    if (rc) return rc;
    m_last_send = m_last_data = Tick();
    REPL_INFO("ACK msg post;%s", m_tag);
    return 0;
}

ZvErrCode CStream::PostPing() {
    CStreamLock lock(*this);
    CZvMsgPtr msg;
    ZvErrCode rc = NewMessage(kPing, &msg);
    if (rc == 0) rc = ZvMsgSetFieldUINT32(msg, "Zv_Repl_Session", m_session);
    if (rc == 0) rc = Post(msg);
    if (rc) return rc;
    // Unlike an ACK, a ping leaves m_last_data alone: it renews the send time only.
    m_last_send = Tick();
    REPL_INFO_OFF("PING msg post;%s", m_tag);
    return 0;
}

ZvErrCode CStream::PostClose(ZvErrCode reason) {
    CStreamLock lock(*this);
    // Below the opened state there is nobody to tell, and that is a success.
    if (m_state < ZvREPL_STATE_OPENED) return 0;
    CZvMsgPtr msg;
    ZvErrCode rc = NewMessage(kClose, &msg);
    if (rc == 0) rc = ZvMsgComposeBody(msg, "u4", reason);
    if (rc == 0) rc = Post(msg);
    // Set even when the post failed; the caller learns of the failure from rc.
    m_last_send = Tick();
    REPL_INFO("CLOSE msg post;%s", m_tag);
    return rc;
}

}  // namespace nm_ZvReplClient
