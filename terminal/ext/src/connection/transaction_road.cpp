// The road of a transaction on the connection: the service's address, the
// request, the send and the wait, the check of an unexpected reply.
#include <cstring>
#include <string>

#include "connection/send_job.h"
#include "ext/environment.h"
#include "ext/errors.h"
#include "ext/log.h"
#include "ext/tx_body.h"
#include "zvsys/msg.h"
#include "zvsys/trace.h"

namespace {

// Carries no detail of its own: the exception has an empty text, so each caller traces the reason
// and its code before it comes here.
[[noreturn]] void Fail() {
    throw ext::ZvTransactionError(ext::kTxFailed, "");
}

}  // namespace

// Asks the connection's router for the address of the trading service at the time of the call and
// keeps nothing between calls. Failures leave as ext::zv_error, not as a return code.
std::string CZvMQConnection::ResolveService() {
    const ZvMQConnHandle handle = GetConnectionHandle();
    if (handle == nullptr) throw ext::zv_error(zverr::COMMON_OBJECT_NOT_INITED);
    char address[1024] = {};
    // Goes in as the room in the buffer and is read back below as the size of the answer.
    uint64_t size = sizeof address;
    if (const ZvErrCode rc =
            m_calls.ZvMQServiceResolve(handle, kTradingService, address, &size, nullptr, 0)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, ext::kLogCategory, "ZvMQServiceResolve failed");
        throw ext::zv_error(rc);
    }
    // The answer is the body as the router sent it: up to its size and its
    // first zero byte, never past the buffer.
    const size_t stored = size < sizeof address ? static_cast<size_t>(size) : sizeof address;
    // The bound keeps strnlen inside the buffer even when the answer fills it without a zero byte:
    // a reported size of 2000 is cut to 1024, and a size of 5 over "ab", a zero and two more bytes
    // gives "ab".
    return std::string(address, strnlen(address, stored));
}

// Runs as a chain on rc: the first step that fails skips the rest, and one trace at the end
// reports its code. A caller has two failures to handle, since ResolveService throws while the
// other steps end in false. After false the request may exist with only some of its fields set.
bool CZvMQConnection::CreateMessage(CZvMsgPtr& request, uint32_t type) {
    ZvErrCode rc = ZvMsgCreateMessage(request.Put());
    if (rc == 0) {
        const std::string to = ResolveService();
        rc = ZvMsgSetFieldStr(request, "Zv_To", to.c_str());
    }
    if (rc == 0) rc = ZvMsgSetFieldStr(request, "Zv_Category", kTradingCategory);
    if (rc == 0) rc = ZvMsgSetFieldUINT32(request, "Zv_Type", type);
    if (rc != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, ext::kLogCategory,
                 "ZvMsgCreateMessage or ZvMsgSetField failed");
        return false;
    }
    return true;
}

// Sends one request and hands back the type and body of its reply, whatever the type is; judging
// it is left to the caller and CheckReplyType. The request must already have its address, category
// and type from CreateMessage, as only the body is set here. A failure at any step is traced and
// thrown through Fail, and reply_type may be written by then.
void CZvMQConnection::SendAndWaitReply(CZvMsgPtr& request, CZvMsgPtr& reply, const void* body,
                                       uint64_t size, uint32_t& reply_type, const void*& reply_body,
                                       uint64_t& reply_size, const ext::WaitCallback* wait) {
    // Drops the reply of an earlier transaction, so that the null check after the send cannot take
    // it for the answer to this one.
    reply.Reset();
    if (const ZvErrCode rc = ZvMsgSetBody(request, body, size)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, ext::kLogCategory, "composing error; field %s;",
                 "Zv_Body");
        Fail();
    }
    // The cast relies on a time-out that is not negative: -1 would become 4294967295 milliseconds.
    // ReadTimeout in the environment replaces negative settings for this reason.
    const auto timeout = static_cast<uint32_t>(m_environment->SendTimeout());
    // Without a callback the calling thread itself blocks in ZvMQSendMsg for up to the time-out.
    if (wait == nullptr) {
        if (const ZvErrCode rc =
                m_calls.ZvMQSendMsg(GetConnectionHandle(), request, reply.Put(), timeout)) {
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, ext::kLogCategory, "ZvMQSendMsg failed");
            Fail();
        }
    } else {
        // With a callback the send is made into a job and passed to the queueing function of the
        // call table. The reply lands in the same variable, so the checks below serve both ways.
        const auto job =
            std::make_shared<SendJob>(m_calls.ZvMQSendMsg, GetConnectionHandle(), request, timeout);
        SendJob::Run(job, m_calls.QueueUserWorkItem, *wait, reply);
    }
    // A send that reported no error may still have left no reply, and the field reads below need a
    // message.
    if (reply.Get() == nullptr) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "reply message is null");
        Fail();
    }
    if (const ZvErrCode rc = ZvMsgCopyFieldUINT32(reply, "Zv_Type", &reply_type)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, ext::kLogCategory, "Cannot get Zv_Type prop");
        Fail();
    }
    if (const ZvErrCode rc = ZvMsgGetBody(reply, &reply_body, &reply_size)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, ext::kLogCategory, "Cannot get Zv_Body prop");
        Fail();
    }
}

// Turns a reply the caller did not expect into an exception. Every branch throws, so it must be
// called only after the expected type has been ruled out.
void CZvMQConnection::CheckReplyType(uint32_t reply_type, const void* reply_body,
                                     uint64_t reply_size) {
    // What does not read stays 0 or empty: the failure is reported anyway.
    ext::TxReply r;
    switch (reply_type) {
        case 99: {
            // The indexes follow the format string: 0 and 1 are the two i4 numbers, 2 is the c128
            // text.
            ext::ParseTxReply("i4i4c128", reply_body, reply_size, &r);
            ZV_TRACE(ZvLogErrorEx, ext::kLogCategory,
                     "Flood restriction message received: %s iQueueSize: %d iPenaltyRemain: %d",
                     r.Text(2).c_str(), r.Int(0), r.Int(1));
            throw ext::ZvTransactionError(ext::kTxFloodRestriction,
                                          "Flood restriction message received: " + r.Text(2) +
                                              " iQueueSize: " + std::to_string(r.Int(0)) +
                                              " iPenaltyRemain: " + std::to_string(r.Int(1)));
        }
        case 100: {
            ext::ParseTxReply("i4c255", reply_body, reply_size, &r);
            // Made unsigned once, so that the trace and the exception show the same number: -1
            // reads 4294967295 in both.
            const auto code = static_cast<uint32_t>(r.Int(0));
            ZV_TRACE(ZvLogErrorEx, ext::kLogCategory,
                     "System error message received: %s error_code: %u", r.Text(1).c_str(), code);
            throw ext::ZvTransactionError(ext::kTxSystemError,
                                          "System error message received: " + r.Text(1) +
                                              " error_code: " + std::to_string(code));
        }
        // Type 0 is reported as an expired wait, under its own code, so that callers can tell it
        // from a refusal.
        case 0:
            ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "ZvMQSendMsg() timeout expired");
            throw ext::ZvTransactionError(ext::kTxTimeout, "");
        // The number goes into the text for diagnosis: type 7 gives "Reply message type is invalid
        // (7)".
        default:
            ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "Reply message type is invalid (%u)",
                     reply_type);
            throw ext::ZvTransactionError(
                ext::kTxInvalidReplyType,
                "Reply message type is invalid (" + std::to_string(reply_type) + ")");
    }
}
