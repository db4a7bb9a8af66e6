/*
 * Turns the outcome of an operation asked for by a local connection into the frame that answers
 * it. Each callback object holds a counted reference to the connection and the number the program
 * gave, an operation number or a send id, so the program can match the answer to its request.
 * Login and logout results are posted, while registration and resolution results go through the
 * send calls. Failures to deliver are logged and go no further. Only the login callback can be
 * detached from its connection, so only it has a lock.
 */
#include "user/user_callbacks.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "frame/bytes_wlen.h"
#include "frame/ll_msg_type_proc.h"
#include "zvsys/mq_transport.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvsys/trace.h"

namespace NS_RouterUser {

namespace {

constexpr const char* kCat = "mquser";
constexpr uint32_t kOperResType = 0x5000;
constexpr uint32_t kOperResIdType = 0x5001;
constexpr uint32_t kLoginResType = 0x5003;
constexpr uint32_t kReplyType = 0x4005;
constexpr uint32_t kSendFailedType = 0x4009;

// Writes the lowest byte first whatever the machine's own order: 0x5003 becomes 03 50 00 00.
void Put32(unsigned char* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put64(unsigned char* at, uint64_t v) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Writes the header of a frame with `size` body bytes into `bytes`.
void PutHeader(unsigned char* bytes, uint32_t type, uint32_t size) {
    // The header is filled in a local and copied, so `bytes` needs no alignment, only room for a
    // whole header.
    LLMsgHeader header;
    LLMsgHeaderInit(header, type, size, 0);
    std::memcpy(bytes, &header, sizeof header);
}

// The body is the operation number at offset 0 and the result at 4, with 0 for success. Operation
// 7 with code 4 gives 07 00 00 00 04 00 00 00.
ZvErrCode PostOperResult(IMsgConnection* connection, uint32_t oper_num, ZvErrCode code) {
    if (!connection) return zverr::COMMON_OBJECT_NOT_INITED;
    unsigned char body[8];
    Put32(body, oper_num);
    Put32(body + 4, code);
    ZV_TRACE_OFF(ZvLogInfoEx, kCat,
                 "LLMsg OperRes posted operNum-%d operNum_X-0x%X resForPeer-0x%X", oper_num,
                 oper_num, code);
    return connection->PostLLMsg(kOperResType, body, sizeof body, 0);
}

}  // namespace

// Has the same body as PostOperResult, but builds the whole frame itself, header included, in a
// CBytesWLenPriorityI and hands it to Send. The smart pointer drops this function's reference on
// every return.
ZvErrCode SendOperResult(IMsgConnection* connection, uint32_t oper_num, ZvErrCode code) {
    if (!connection) return zverr::COMMON_OBJECT_NOT_INITED;
    CZvRcPtr<CBytesWLenPriorityI> frame(new (std::nothrow) CBytesWLenPriorityI());
    if (!frame || frame->Alloc(NS_ZvMQ::kLLMsgHeaderSize + 8) != 0) return zverr::COMMON_NO_MEMORY;
    auto* bytes = static_cast<unsigned char*>(frame->GetData());
    PutHeader(bytes, kOperResType, 8);
    Put32(bytes + NS_ZvMQ::kLLMsgHeaderSize, oper_num);
    Put32(bytes + NS_ZvMQ::kLLMsgHeaderSize + 4, code);
    ZV_TRACE_OFF(ZvLogInfoEx, kCat,
                 "LLMsg OperRes sended(2) operNum-%d operNum_X-0x%X resForPeer-0x%X", oper_num,
                 oper_num, code);
    return connection->Send(frame.get(), nullptr);
}

// Extends the plain result by the 64-bit id at body offset 8, making 16 bytes, under its own frame
// type.
ZvErrCode SendOperResultWithId(IMsgConnection* connection, uint32_t oper_num, ZvErrCode code,
                               uint64_t id) {
    if (!connection) return zverr::COMMON_OBJECT_NOT_INITED;
    CZvRcPtr<CLLMsgBuffer> frame(new (std::nothrow) CLLMsgBuffer());
    if (!frame || frame->Alloc(NS_ZvMQ::kLLMsgHeaderSize + 16) != 0) return zverr::COMMON_NO_MEMORY;
    auto* bytes = static_cast<unsigned char*>(frame->GetData());
    PutHeader(bytes, kOperResIdType, 16);
    Put32(bytes + NS_ZvMQ::kLLMsgHeaderSize, oper_num);
    Put32(bytes + NS_ZvMQ::kLLMsgHeaderSize + 4, code);
    Put64(bytes + NS_ZvMQ::kLLMsgHeaderSize + 8, id);
    ZV_TRACE_OFF(ZvLogInfoEx, kCat,
                 "LLMsg OperRes sended(1) operNum-%d operNum_X-0x%X resForPeer-0x%X", oper_num,
                 oper_num, code);
    return connection->Send(frame.get(), nullptr);
}

ZvErrCode SendSendFailed(IMsgConnection* connection, uint64_t send_id, ZvErrCode code) {
    if (!connection) return zverr::COMMON_OBJECT_NOT_INITED;
    // The id comes first here and the code follows at offset 8. Writing by bytes keeps the body at
    // 12, where a struct of the two would usually be padded to 16.
    unsigned char body[12];
    Put64(body, send_id);
    Put32(body + 8, code);
    return connection->SendLLMsg(kSendFailedType, body, sizeof body, nullptr, 0);
}

// ---- log-in ----

CLoginCallback::CLoginCallback(IMsgConnection* connection, uint32_t oper_num)
    : m_connection(connection), m_oper_num(oper_num) {
    // The object takes a reference of its own, which DetachConnection or the destructor gives
    // back.
    if (connection) connection->AddRef();
}

CLoginCallback::~CLoginCallback() {
    if (m_connection) m_connection->Release();
}

void CLoginCallback::LoginSucceeded(uint32_t login_id) {
    // Works on a temporary reference, so a detach on another thread cannot free the connection
    // during the post. After a detach there is nobody to answer and nothing is sent.
    CZvRcPtr<IMsgConnection> connection(GetConnection());
    if (!connection) return;
    unsigned char body[12];
    Put32(body, m_oper_num);
    // Zero is the success code, at the same offset as in a plain result; the login id follows it.
    // A failed login has no id and uses the plain 8-byte result frame instead.
    Put32(body + 4, 0);
    Put32(body + 8, login_id);
    if (const ZvErrCode rc = connection->PostLLMsg(kLoginResType, body, sizeof body, 0))
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't post succeeded login operation result");
}

void CLoginCallback::LoginFailed(uint32_t code) {
    CZvRcPtr<IMsgConnection> connection(GetConnection());
    if (!connection) return;
    if (const ZvErrCode rc = PostOperResult(connection.get(), m_oper_num, code))
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't post failed login operation result");
}

// The reference is added under the lock: otherwise a detach between reading the pointer and AddRef
// could release the last one. The caller must release what it gets, which is null after a detach.
IMsgConnection* CLoginCallback::GetConnection() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_connection) m_connection->AddRef();
    return m_connection;
}

void CLoginCallback::DetachConnection() {
    IMsgConnection* connection = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The pointer is taken out under the lock but released outside it, because the last
        // release may run the connection's destructor, and the mutex must not be held if that
        // leads back here. A second call finds null and does nothing.
        connection = std::exchange(m_connection, nullptr);
    }
    if (connection) connection->Release();
}

// ---- log-out ----

CLogoutCallback::CLogoutCallback(IMsgConnection* connection, uint32_t oper_num)
    : m_connection(connection), m_oper_num(oper_num) {
    if (m_connection) m_connection->AddRef();
}

CLogoutCallback::~CLogoutCallback() {
    if (m_connection) m_connection->Release();
}

// The connection is fixed for this object's whole life, so no lock or temporary reference is
// needed. If it was null from the start, the helper returns an error and only the log shows it.
void CLogoutCallback::LogoutSucceeded() {
    if (const ZvErrCode rc = PostOperResult(m_connection, m_oper_num, 0))
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't post succeeded logout operation result");
}

void CLogoutCallback::LogoutFailed(uint32_t code) {
    if (const ZvErrCode rc = PostOperResult(m_connection, m_oper_num, code))
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't post failed logout operation result");
}

// Adds a reference for the caller, who must release it.
IMsgConnection* CLogoutCallback::GetConnectionRef() {
    if (m_connection) m_connection->AddRef();
    return m_connection;
}

// ---- service registration ----

CServRegRequest::CServRegRequest(IMsgConnection* connection, uint32_t oper_num)
    : m_connection(connection), m_oper_num(oper_num) {
    if (m_connection) m_connection->AddRef();
}

CServRegRequest::~CServRegRequest() {
    if (m_connection) m_connection->Release();
}

// Success is the same frame with code 0, so both outcomes share one path.
void CServRegRequest::Succeeded() {
    Failed(0);
}

void CServRegRequest::Failed(ZvErrCode code) {
    if (const ZvErrCode rc = SendOperResult(m_connection, m_oper_num, code))
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't send service register/unregister result to the local connection;LUID "
                 "0x%I64X;oper_num %u",
                 m_connection ? m_connection->GetLUID() : 0, m_oper_num);
}

// ---- service resolution ----

CServResolveRequest::CServResolveRequest(IMsgConnection* connection, uint64_t send_id)
    : m_connection(connection), m_send_id(send_id) {
    if (m_connection) m_connection->AddRef();
}

CServResolveRequest::~CServResolveRequest() {
    if (m_connection) m_connection->Release();
}

void CServResolveRequest::Resolved(const char* service, const char* address) {
    if (!service) service = "";
    if (!address) address = "";
    // A missing connection starts the chain as failed, so each later step is skipped and
    // m_connection is not used to send.
    ZvErrCode rc = m_connection ? 0 : zverr::COMMON_OBJECT_NOT_INITED;
    CZvMsgPtr msg;
    if (rc == 0) rc = ZvMsgCreateMessage(msg.Put());
    if (rc == 0) rc = ZvMsgSetCategory(msg, "Zv_System");
    if (rc == 0) rc = ZvMsgSetType(msg, 8);
    // The send id of the request goes back as the reply id, which ties this answer to the message
    // that asked.
    if (rc == 0) rc = ZvMsgSetReplyId(msg, m_send_id);
    if (rc == 0) rc = ZvMsgSetAddrFrom(msg, ".router");
    // The closing zero is part of the body: "abc" takes 4 bytes, and an empty address still takes
    // 1.
    if (rc == 0) rc = ZvMsgSetBody(msg, address, std::strlen(address) + 1);
    uint64_t size = 0;
    if (rc == 0) rc = ZvMsgGetMessageBlockSize(msg, &size);
    // The frame's size field is 32 bits wide, so this check is what makes the cast below lossless:
    // 0xFFFFFFFF passes and 0x100000000 is refused.
    if (rc == 0 && size > 0xFFFFFFFFu) rc = zverr::COMMON_BUFFER_TOO_LARGE;
    if (rc == 0) {
        std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[size]);
        rc = block ? ZvMsgSaveMessageToBlock(msg, block.get(), size) : zverr::COMMON_NO_MEMORY;
        if (rc == 0)
            rc = m_connection->SendLLMsg(kReplyType, block.get(), static_cast<uint32_t>(size),
                                         nullptr, 0);
    }
    if (rc != 0)
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't send service resolve result to the local connection; service "
                 "'%s';LUID 0x%I64X",
                 service, m_connection ? m_connection->GetLUID() : 0);
}

// An unresolved service is answered with the send-failed frame carrying the send id and code, not
// with a reply message. The service name goes only to the log.
void CServResolveRequest::Failed(const char* service, ZvErrCode code) {
    if (const ZvErrCode rc = SendSendFailed(m_connection, m_send_id, code))
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat,
                 "Couldn't send service resolve error to the local connection; service "
                 "'%s';LUID 0x%I64X",
                 service ? service : "", m_connection ? m_connection->GetLUID() : 0);
}

}  // namespace NS_RouterUser
