// The engine's requests: low-level requests (log-in, log-out, services,
// confirmed posts and replies), SendMsg and AsyncSendMsg with their send
// ids and failed replies, and posts.
#include <cstring>
#include <string>

#include "mq/engine/mq_conn.h"
#include "mq/mq_log.h"
#include "util/deadline.h"
#include "util/msg_field.h"
#include "zvsys/compose.h"

namespace NS_ZvMQ {

using NS_ZvSys::TextField;

namespace {

void AppendLe32(std::string& out, uint32_t value) {
    char bytes[4];
    StoreLe32(bytes, value);
    out.append(bytes, 4);
}

// The length counts the closing zero, which is sent too: "abc" becomes the length 4 and four
// bytes, and an empty text the length 1 and a single zero.
void AppendText(std::string& out, const char* text) {
    const size_t length = std::strlen(text) + 1;
    AppendLe32(out, static_cast<uint32_t>(length));
    out.append(text, length);
}

}  // namespace

// The top bit is forced on, so an id is never 0, the value that AddressAnswer and PostReplyMsg
// take for a message nobody waits on. The first id has the high word 0x80000001, and high words
// repeat after 2^31 sends. Relaxed order is enough, as the counter only has to give different
// numbers.
uint64_t MqConn::NextSendId() {
    const uint32_t high =
        (m_send_counter.fetch_add(1, std::memory_order_relaxed) + 1) | 0x80000000u;
    return uint64_t{high} << 32 | m_send_id_low;
}

// The result mixes two sources: an error of this side (no reader, failed write, time-out,
// unreadable reply) or else the code the router put in its reply, with 0 for success.
ZvErrCode MqConn::LowLevelRequest(uint32_t type, uint32_t reply_type, const void* body,
                                  uint32_t size, ZvMsg* msg, LLMsg& reply) {
    const uint32_t id = m_ll_counter.fetch_add(1, std::memory_order_relaxed) + 1;
    CReaderTable::Reader* reader = nullptr;
    // The reader is registered before the frame is written; otherwise another waiting thread could
    // read a quick reply before anyone was known to want it. The lease below gives the reader back
    // on every return.
    if (const ZvErrCode rc = m_readers.Take(reply_type, id, &reader)) return rc;
    CReaderLease lease(m_readers, reader);
    // A message takes precedence over body and size; with neither, the frame carries just the id.
    const CFrameDesc frame = msg    ? CFrameDesc::WithFieldMessage(type, id, msg)
                             : size ? CFrameDesc::WithField(type, id, body, size)
                                    : CFrameDesc::FieldOnly(type, id);
    if (const ZvErrCode rc = Write(frame)) return rc;
    // The deadline starts after the write, which has its own local time-out, so with the default a
    // request can take up to about 60 seconds.
    if (const ZvErrCode rc = m_readers.Wait(reader, DeadlineAfter(m_local_timeout_ms), reply))
        return rc;
    uint32_t code = 0;
    if (const ZvErrCode rc = ReplyResultCode(reply, &code)) return rc;
    return code;
}

ZvErrCode MqConn::Login(const char* login, uint32_t* login_id) {
    if (login == nullptr || login_id == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (const ZvErrCode state = State()) return state;
    LLMsg reply;
    // The login text goes without its closing zero; an empty one has size 0 and is sent as a frame
    // without a body.
    const ZvErrCode rc = LowLevelRequest(kSysLogin, kSysLoginResult, login,
                                         static_cast<uint32_t>(std::strlen(login)), nullptr, reply);
    if (rc != 0) return rc;
    uint32_t id = 0;
    // The login id is at offset 8 of the reply. When the reply is too short for it, *login_id and
    // the stored id stay unchanged.
    if (const ZvErrCode short_reply = ReplyField(reply, 8, &id)) return short_reply;
    *login_id = id;
    // Taken only to store the id: held during the request, it would block the threads that need it
    // to take in a router status.
    CZvLockGuard guard(m_conn_lock);
    m_last_login_id = id;
    return 0;
}

ZvErrCode MqConn::Logout() {
    if (const ZvErrCode state = State()) return state;
    LLMsg reply;
    return LowLevelRequest(kSysLogout, kSysResult, nullptr, 0, nullptr, reply);
}

// The format must match the arguments passed for the type: ServiceRegister's has a place for the
// flags, ServiceUnregister's has not, and its flags value is ignored. The flags are widened to
// unsigned because they go through a variable argument list.
ZvErrCode MqConn::ComposedRequest(uint32_t type, const char* format, const char* name,
                                  uint8_t flags) {
    CZvComposeBuffer body;
    const ZvErrCode composed = type == kSysServiceRegister
                                   ? ZvMsgCompose(&body, format, name, unsigned{flags})
                                   : ZvMsgCompose(&body, format, name);
    if (composed != 0) return composed;
    LLMsg reply;
    return LowLevelRequest(type, kSysResult, body.data, static_cast<uint32_t>(body.length), nullptr,
                           reply);
}

ZvErrCode MqConn::ServiceRegister(const char* service, uint8_t flags) {
    if (service == nullptr || *service == '\0') return zverr::COMMON_WRONG_ARGUMENTS;
    if (const ZvErrCode state = State()) return state;
    return ComposedRequest(kSysServiceRegister, "cu1", service, flags);
}

ZvErrCode MqConn::ServiceUnregister(const char* service) {
    if (service == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (const ZvErrCode state = State()) return state;
    return ComposedRequest(kSysServiceUnregister, "c", service, 0);
}

// The request body is the service name, the number of excluded entries and then each entry, with
// texts written by AppendText. With a callback the outcome goes there, and buffer and size are not
// used; without one the call waits up to 3000 ms and needs both.
ZvErrCode MqConn::ServiceResolve(const char* service, char* buffer, uint64_t* size,
                                 const char* const* excluded, uint32_t excluded_count,
                                 ZvMQMsgCallback callback, void* user) {
    if (service == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (const ZvErrCode state = State()) return state;
    if (callback == nullptr && (buffer == nullptr || size == nullptr))
        return zverr::COMMON_WRONG_ARGUMENTS;

    std::string body;
    AppendText(body, service);
    // A null list counts as empty whatever excluded_count says; a null entry inside the list fails
    // the call before anything is sent.
    const uint32_t count = excluded ? excluded_count : 0;
    AppendLe32(body, count);
    for (uint32_t i = 0; i < count; ++i) {
        if (excluded[i] == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
        AppendText(body, excluded[i]);
    }
    CZvMsgPtr request;
    ZvErrCode rc = ZvMsgCreateMessage(request.Put());
    if (rc == 0) rc = ZvMsgSetCategory(request, "Zv_System");
    if (rc == 0) rc = ZvMsgSetType(request, 9);
    if (rc == 0) rc = ZvMsgSetBody(request, body.data(), body.size());
    if (rc != 0) return rc;

    if (callback != nullptr) return AsyncSendMsg(request, kResolveTimeoutMs, callback, user);

    CZvMsgPtr reply;
    if (const ZvErrCode sent = SendMsg(request, reply.Put(), kResolveTimeoutMs)) return sent;
    const void* data = nullptr;
    uint64_t length = 0;
    ZvMsgGetBody(reply, &data, &length);
    uint32_t type = 0;
    ZvMsgGetType(reply, &type);
    // SendMsg returns 0 for a time-out or a router failure as well and delivers a failed reply of
    // type 0. Its code is taken from the body here, so the caller gets MQ:TIMEOUT as a result and
    // not as an address.
    if (type == 0) return length >= 4 ? LoadLe32(data) : zverr::MQ_INCORRECT_LLMSG;
    // *size is the capacity on entry and the real length on return. A 20-byte answer for a 16-byte
    // buffer sets it to 20, copies nothing and returns COMMON:REAL_SIZE_RETURNED. No closing zero
    // is added to the bytes copied.
    const uint64_t capacity = *size;
    *size = length;
    if (capacity < length) return zverr::COMMON_REAL_SIZE_RETURNED;
    if (length) std::memcpy(buffer, data, length);
    return 0;
}

// A time-out or a failure reported by the router gives 0 with a failed reply in *reply, so callers
// must look at the reply as well as the result. Errors before or during the write, and other
// errors of the wait, come back as the result with *reply null.
ZvErrCode MqConn::SendMsg(ZvMsg* msg, ZvMsg** reply, uint32_t timeout_ms) {
    if (msg == nullptr || reply == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    *reply = nullptr;
    if (const ZvErrCode state = State()) return state;
    const uint64_t send_id = NextSendId();
    if (const ZvErrCode rc = ZvMsgSetSendId(msg, send_id)) return rc;
    if (const ZvErrCode rc = ZvMsgSetAddrFrom(msg, SenderAddress().c_str())) return rc;

    CReaderTable::Reader* reader = nullptr;
    // Registered before the write, so that a reply read by another thread at once already has its
    // reader.
    if (const ZvErrCode rc = m_readers.Take(kSysReply, send_id, &reader)) return rc;
    CReaderLease lease(m_readers, reader);
    if (const ZvErrCode rc = Write(CFrameDesc::WithFieldMessage(kSysSend, timeout_ms, msg)))
        return rc;

    LLMsg answer;
    const ZvErrCode rc = m_readers.Wait(reader, DeadlineAfter(timeout_ms), answer);
    ZvErrCode failure = 0;
    // The lease ends on return, so a reply that comes later finds no reader and is dropped by
    // GetMsg.
    if (rc == zverr::MQ_TIMEOUT) {
        failure = rc;
    } else if (rc != 0) {
        return rc;
    } else if (answer.system_type == kSysSendFailed) {
        failure = answer.BodySize() >= 12 ? LoadLe32(answer.Body() + 8) : zverr::MQ_INCORRECT_LLMSG;
    } else {
        *reply = answer.msg;
        answer.msg = nullptr;
        return 0;
    }
    return MakeFailedReply(send_id, failure, reply);
}

// Returns after the write; the outcome comes later through the callback, or out of GetMsg when the
// callback is null.
ZvErrCode MqConn::AsyncSendMsg(ZvMsg* msg, uint32_t timeout_ms, ZvMQMsgCallback callback,
                               void* user) {
    if (msg == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (const ZvErrCode state = State()) return state;
    const uint64_t send_id = NextSendId();
    // The entry goes in first, because another thread's GetMsg may read the reply before Write
    // returns. The deadline therefore also covers the time spent writing.
    if (const ZvErrCode rc = m_async.Add(send_id, callback, user, timeout_ms)) return rc;
    ZvErrCode rc = ZvMsgSetAddrFrom(msg, SenderAddress().c_str());
    if (rc == 0) rc = ZvMsgSetSendId(msg, send_id);
    if (rc == 0) rc = Write(CFrameDesc::WithFieldMessage(kSysSend, timeout_ms, msg));
    // Takes the entry out again, so that the callback is not run later for a send already reported
    // as failed by the result.
    if (rc != 0) m_async.Remove(send_id);
    return rc;
}

// The sender address is set before the destination is checked, so a message refused for its
// destination has already been changed.
ZvErrCode MqConn::PostMsg(ZvMsg* msg) {
    if (msg == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (const ZvErrCode state = State()) return state;
    if (const ZvErrCode rc = ZvMsgSetAddrFrom(msg, SenderAddress().c_str())) return rc;
    const char* to = nullptr;
    if (ZvMsgGetAddrTo(msg, &to) != 0 || to == nullptr || *to == '\0')
        return zverr::MQ_INVALID_DESTINATION;
    uint32_t type = 0;
    ZvMsgGetType(msg, &type);
    // A message of type 3 is posted with confirmation: the call waits for the acknowledgement and
    // returns its code. Other types return as soon as the frame is written, so 0 says nothing
    // about delivery.
    if (type == 3) {
        LLMsg ack;
        return LowLevelRequest(kSysPostConfirmed, kSysAck, nullptr, 0, msg, ack);
    }
    return Write(CFrameDesc::PlainMessage(kSysPost, kPostFlags, msg));
}

// Turns the received message's send id into the reply's Zv_ReplyId and its sender into the reply's
// destination; the received message itself is not changed.
ZvErrCode MqConn::PostReplyMsg(ZvMsg* received, ZvMsg* reply) {
    if (received == nullptr || reply == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (const ZvErrCode state = State()) return state;
    if (const ZvErrCode rc = ZvMsgSetAddrFrom(reply, SenderAddress().c_str())) return rc;
    uint64_t send_id = 0;
    if (const ZvErrCode rc = ZvMsgCopyFieldUINT64(received, "Zv_SendId", &send_id)) return rc;
    // A message that was posted rather than sent has no waiting sender, so it cannot be replied
    // to.
    if (send_id == 0) return zverr::MQ_ORIGMSG_NOT_SEND;
    if (const ZvErrCode rc = ZvMsgSetReplyId(reply, send_id)) return rc;
    const char* from = TextField(received, "Zv_From");
    if (from == nullptr || *from == '\0') return zverr::MQ_ORIGMSG_BAD_ADDR_FROM;
    if (const ZvErrCode rc = ZvMsgSetAddrTo(reply, from)) return rc;
    LLMsg ack;
    // Waits for the router to acknowledge the reply, so this can take up to the local time-out for
    // the write and again for the wait.
    return LowLevelRequest(kSysReply, kSysAck, nullptr, 0, reply, ack);
}

}  // namespace NS_ZvMQ
