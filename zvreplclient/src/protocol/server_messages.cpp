// What a stream does with a message of its channel: the server's PING,
// COUNTED_PING, CLOSE and RECONNECT; DATA and CLEAR_DELETED have handlers of
// their own.
#include <optional>

#include "protocol/msg_view.h"
#include "stream/log.h"
#include "stream/pending_notification.h"
#include "stream/stream.h"
#include "stream/tick.h"

namespace nm_ZvReplClient {

namespace {
constexpr uint32_t kData = 9;
constexpr uint32_t kPing = 11;
constexpr uint32_t kCountedPing = 12;
constexpr uint32_t kClose = 13;
constexpr uint32_t kClearDeleted = 14;
constexpr uint32_t kReconnect = 15;
}  // namespace

// Returns false only for a message that is not this stream's, by channel or by sender. Once it is
// ours the result is true, even if handling it failed, since errors go out through pn.
bool CStream::ProcessMessage(const IReplLLMsg& msg, const char* sender, uint64_t channel) {
    std::optional<ZvErrCode> close_reason;
    uint32_t state = 0, counter = 0;
    {
        // The inner block bounds the life of pn: it must be gone before CloseStream is called
        // further down.
        PendingNotification pn(*this);
        if (channel != m_channel || m_server_address != sender) return false;
        uint32_t type = 0;
        if (ZvErrCode rc = msg.GetType(&type)) {
            REPL_ERROR_CODE(rc, "Couldn't get type of my channel's message;%s", m_tag);
            pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, rc, true);
            return true;
        }
        const bool requested = m_state == ZvREPL_STATE_REQUESTED;
        const bool receiving = requested || m_state == ZvREPL_STATE_ONLINE;
        // A plain PING is out of place while data is requested or online, so it does not count as
        // a sign of life from the server then. Every other message renews the receive time, even
        // one of unknown type.
        if (!(type == kPing && receiving)) m_last_recv = Tick();
        // While the request is still unanswered, only these two types renew the data time; a
        // COUNTED_PING does not.
        if (requested && (type == kData || type == kClearDeleted)) m_last_data = Tick();
        try {
            switch (type) {
                case kData:
                    REPL_INFO_OFF("<DATA;%s", m_tag);
                    {
                        CTpScope tp(m_profile, kTpData);
                        HandleData(msg, pn);
                    }
                    break;
                case kPing:
                    if (receiving)
                        REPL_WARN("Incorrect PING msg skipped;%s", m_tag);
                    else
                        REPL_INFO("<PING;%s", m_tag);
                    break;
                case kCountedPing:
                    REPL_INFO_OFF("<COUNTED_PING;%s", m_tag);
                    HandleCountedPing(msg, pn);
                    break;
                case kClose:
                    REPL_INFO("<CLOSE;%s", m_tag);
                    HandleClose(msg, pn);
                    break;
                case kClearDeleted:
                    REPL_INFO("<CLEAR_DELETED;%s", m_tag);
                    HandleClearDeleted(msg, pn);
                    break;
                case kReconnect:
                    REPL_INFO("<RECONNECT;%s", m_tag);
                    HandleReconnect(msg, pn);
                    break;
                default:
                    REPL_ERROR("Unknown msg received from my channel;type %u;%s", type, m_tag);
                    break;
            }
        } catch (const StreamMustBeClosedX& x) {
            // The handler cannot close the stream itself while pn is alive, so it throws and the
            // reason is kept here. State and counter are noted now, to be compared after pn has
            // gone.
            close_reason = x.reason;
            state = m_state;
            counter = m_counter;
        }
    }
    if (close_reason) {
        CStreamLock lock(*this);
        // A storage that closed (or reopened) the stream from inside the
        // notification already ended this session: nothing is left to close.
        if (m_state == state && m_counter == counter) CloseStream(*close_reason);
    }
    return true;
}

// Lets a counted message through only if it belongs to the current session and is the next in
// order. With m_data_counter at 5, a message numbered 5 passes and the counter becomes 6. One
// numbered 7 (a gap) or 4 (a repeat) starts a new session instead. CLEAR_DELETED passes through
// here too, although the log texts speak of COUNTED_PING.
bool CStream::CheckCountedMessage(const IReplLLMsg& msg, PendingNotification& pn) {
    const void* bytes = nullptr;
    if (ZvErrCode rc = msg.GetChannel(&bytes)) {
        REPL_ERROR_CODE(rc, "Couldn't get session_id from COUNTED_PING message;%s", m_tag);
        pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, rc, true);
        return false;
    }
    const ChannelValue v = ReadChannelValue(bytes);
    // Leftovers of an earlier session are normal after a new request, so they are dropped without
    // a notification and without touching the counter.
    if (v.session != m_session) {
        REPL_INFO("COUNTED_PING with wrong sess_id received. Msg skipped;sess %u;msg_sess %u;%s",
                  m_session, v.session, m_tag);
        return false;
    }
    if (v.counter == m_data_counter) {
        // Counted before the caller handles the body, so a message whose handling fails later
        // still has its number used up.
        ++m_data_counter;
        return true;
    }
    REPL_WARN("COUNTED_PING with wrong counter. Starting new session;counter %u;msg_counter %u;%s",
              m_data_counter, v.counter, m_tag);
    // PostRequest raises the session and zeroes the counter, so messages of the broken session
    // still on their way are skipped by the check above.
    if (ZvErrCode rc = PostRequest()) {
        REPL_ERROR_CODE(rc, "Data request failed;%s", m_tag);
        pn.Set(ZvREPL_CLIENT_NOTIF_REQUEST_FAILED, rc, true);
    }
    return false;
}

void CStream::HandleCountedPing(const IReplLLMsg& msg, PendingNotification& pn) {
    if (m_state != ZvREPL_STATE_REQUESTED && m_state != ZvREPL_STATE_ONLINE)
        REPL_INFO("Stream not ready for receive COUNTED_PING;state %d;%s",
                  static_cast<int>(m_state), m_tag);
    // The result is not needed: a counted ping has no body to apply, and the check itself moves
    // the counter on or starts a new session.
    CheckCountedMessage(msg, pn);
}

// Always ends in a throw, which ProcessMessage turns into CloseStream with the same reason. The
// notification is set first, as nothing after the throw runs here.
void CStream::HandleClose(const IReplLLMsg& msg, PendingNotification& pn) {
    ZvErrCode reason = zverr::COMMON_NOT_OK;
    const void* body = nullptr;
    uint64_t size = 0;
    // Only a body of exactly 4 bytes is taken as a reason, lowest byte first: 0D 00 00 00 reads as
    // 13. Anything else keeps the general COMMON_NOT_OK, and the stream is closed all the same.
    if (msg.GetBody(&body, &size) == 0 && size == 4 && body != nullptr) {
        const auto* p = static_cast<const unsigned char*>(body);
        reason = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }
    std::string redirect;
    const void* text = nullptr;
    uint64_t text_size = 0;
    // The address is optional; without the field redirect stays empty.
    if (msg.GetRedirectAddress(&text, &text_size) == 0) redirect = TextOf(text, text_size);
    REPL_INFO("Stream is being closed by server;reason %s(0x%x);%s", ZvErrGetDescrStr(reason),
              reason, m_tag);
    pn.Set(ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER, reason, false, std::move(redirect));
    throw StreamMustBeClosedX{reason};
}

// Closes the stream only if every step worked. A bad body, missing storage or a storage error is
// reported as an error and returns without the throw, so the stream is left open.
void CStream::HandleReconnect(const IReplLLMsg& msg, PendingNotification& pn) {
    const void* body = nullptr;
    uint64_t size = 0;
    ZvErrCode rc = msg.GetBody(&body, &size);
    // The body is a single byte, and a nonzero value asks for the storage to be cleared.
    if (rc == 0 && (size != 1 || body == nullptr)) rc = zverr::MSG_BAD_PARSE_BLOCK;
    if (rc) {
        REPL_ERROR_CODE(rc, "Couldn't parse RECONNECT body msg;%s", m_tag);
        pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, rc, true);
        return;
    }
    if (!m_storage) {
        REPL_ERROR("Cannot process reconnect msg,storage is NULL;%s", m_tag);
        pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, zverr::COMMON_INVALID_OBJECT_STATE, true);
        return;
    }
    if (*static_cast<const unsigned char*>(body) != 0) {
        rc = m_storage->ClearStorage(m_desired_scheme.get());
        // Marked only after the clearing succeeded, so a failed one leaves the binary state as it
        // was.
        if (rc == 0) m_binary_state.SetInvalidDatabase(true);
    }
    // Comes after the clearing and is skipped if that failed; a zero byte leads straight here.
    if (rc == 0) rc = m_storage->OnReconnect(m_desired_scheme.get(), 0);
    if (rc) {
        REPL_ERROR_CODE(rc, "Cannot process RECONNECT;%s", m_tag);
        pn.Set(ZvREPL_CLIENT_NOTIF_ERROR, rc, true);
        return;
    }
    REPL_INFO("Stream is being closed because of reconnect;%s", m_tag);
    pn.Set(ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER, zverr::REPL_RECONNECT, false);
    throw StreamMustBeClosedX{zverr::REPL_RECONNECT};
}

}  // namespace nm_ZvReplClient
