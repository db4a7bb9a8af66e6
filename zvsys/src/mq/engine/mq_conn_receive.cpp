// The engine's receiving side: GetMsg and what it does with each frame, and
// the router's own requests that any waiting thread answers where it reads
// them (pings and statistics requests).
#include <algorithm>
#include <chrono>
#include <cstring>

#include "mq/engine/mq_conn.h"
#include "mq/mq_log.h"
#include "mqstat/stat_request.h"
#include "util/deadline.h"
#include "util/msg_field.h"
#include "zvsys/mqstat.h"
#include "zvsys/zv_time.h"

namespace NS_ZvMQ {

using NS_ZvSys::TextField;

namespace {

// Addresses an answer to the request it answers: Zv_ReplyId its send id,
// Zv_To its sender.
ZvErrCode AddressAnswer(ZvMsg* request, ZvMsg* answer) {
    // Starts at 0 so that a request without a send id ends like one with id 0: there is no waiting
    // sender to answer.
    uint64_t send_id = 0;
    ZvMsgCopyFieldUINT64(request, "Zv_SendId", &send_id);
    if (send_id == 0) return zverr::MQ_ORIGMSG_NOT_SEND;
    if (const ZvErrCode rc = ZvMsgSetReplyId(answer, send_id)) return rc;
    const char* from = TextField(request, "Zv_From");
    if (from == nullptr || *from == '\0') return zverr::MQ_ORIGMSG_BAD_ADDR_FROM;
    return ZvMsgSetAddrTo(answer, from);
}

// The ping is checked before anything is built: it must have type 2 and a Zv_To. The answer is
// sent from that address, repeats the ping's body and adds the time of receipt. The first failing
// step skips the later ones, and *out is set only when all succeeded; until then CZvMsgPtr owns
// the answer.
ZvErrCode MakePingAnswer(ZvMsg* ping, ZvMsg** out) {
    uint32_t type = 0;
    if (ZvMsgGetType(ping, &type) != 0 || type != 2) return zverr::MQ_INCORRECT_LLMSG;
    const char* to = TextField(ping, "Zv_To");
    if (to == nullptr) return zverr::MQ_INCORRECT_LLMSG;
    CZvMsgPtr answer;
    ZvErrCode rc = ZvMsgCreateMessage(answer.Put());
    if (rc == 0) rc = ZvMsgSetCategory(answer, "Zv_System");
    if (rc == 0) rc = ZvMsgSetType(answer, 2);
    if (rc == 0) rc = ZvMsgSetAddrFrom(answer, to);
    const void* body = nullptr;
    uint64_t size = 0;
    if (rc == 0 && ZvMsgGetBody(ping, &body, &size) == 0 && size != 0)
        rc = ZvMsgSetBody(answer, body, size);
    ZvTIME now{};
    ZvTimeGetCurrent(&now);
    if (rc == 0) rc = ZvMsgSetField(answer, "ZvMQPing_RecvTime", &now, sizeof now);
    if (rc == 0) rc = AddressAnswer(ping, answer);
    if (rc == 0) *out = answer.Detach();
    return rc;
}

}  // namespace

// A message whose category is not "Zv_MQ_STAT", or that has none, is taken for a ping;
// MakePingAnswer then turns down what is not one.
void MqConn::Answer(LLMsg& frame, uint64_t deadline) {
    if (frame.system_type == kSysSkipped) {
        ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOff, "LLMsg skipped;  system_type 0x%X",
                 frame.system_type);
        return;
    }
    const char* category = nullptr;
    ZvMsgGetCategory(frame.msg, &category);
    if (category != nullptr && std::strcmp(category, "Zv_MQ_STAT") == 0)
        AnswerStatRequest(frame.msg, deadline);
    else
        AnswerPing(frame.msg, deadline);
}

// With 30000 ms of local time-out and 200 ms left to the deadline, the write gets 200 ms; with
// nothing left it is not tried and counts as a time-out. Failures are only logged, so the thread
// that read the request goes on with its own wait.
void MqConn::WriteAnswer(const CFrameDesc& frame, uint64_t deadline, const char* what) {
    const uint32_t timeout = std::min(m_local_timeout_ms, RemainingMs(deadline));
    const ZvErrCode rc =
        timeout == 0 ? zverr::MQ_TIMEOUT : m_device->WriteOrDrop(frame, timeout);
    if (rc == zverr::MQ_TIMEOUT)
        ZVMQ_LOG_CODE(NS_ZvSys::kLogWarning, kTraceOn, rc,
                      "%s dropped: no room for it before the call's time-out", what);
    else if (rc != 0)
        ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, rc, "Couldn't send %s", what);
}

void MqConn::AnswerPing(ZvMsg* ping, uint64_t deadline) {
    CZvMsgPtr answer;
    if (const ZvErrCode rc = MakePingAnswer(ping, answer.Put())) {
        ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, rc, "Incorrect PING message received");
        return;
    }
    WriteAnswer(CFrameDesc::PlainMessage(kSysSelfAnswer, 0, answer), deadline, "ping reply");
}

void MqConn::AnswerStatRequest(ZvMsg* request, uint64_t deadline) {
    const char* from = TextField(request, "Zv_From");
    bool accepted = false;
    bool admin = false;
    {
        // Both questions are put to the list under one lock, so a router status cannot change it
        // between them. The lock is released before the reply is built and written, which may take
        // time.
        CZvLockGuard guard(m_conn_lock);
        accepted = from != nullptr && m_admins.AcceptsStatSender(from);
        if (accepted) {
            const std::string_view sender(from);
            // The administrator check uses the part before the first dot: "node1.app" is looked up
            // as "node1". Without a dot, find returns npos and substr keeps the whole address.
            admin = m_admins.IsAdmin(sender.substr(0, sender.find('.')));
        }
    }
    if (!accepted) {
        ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, zverr::MQ_ACCESS_DENY,
                      "Couldn't process stat request from '%s'", from ? from : "");
        return;
    }
    CZvMsgPtr reply;
    // Only an administrator's request runs ACTION statistics; a refused one
    // is logged by the registry and, as through ZvMQStatProcessMsg, not answered.
    ZvErrCode rc = NS_Stat::CreateReply(request, admin, reply.Put());
    if (rc == NS_Stat::kActionRefused) return;
    if (rc == 0) rc = AddressAnswer(request, reply);
    if (rc != 0) {
        ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, rc, "Couldn't create stat reply");
        return;
    }
    WriteAnswer(CFrameDesc::PlainMessage(kSysSelfAnswer, 0, reply), deadline, "stat reply");
}

// The predicate guards against spurious wake-ups and is tested before waiting, so a time-out of 0
// still takes a free turn.
bool MqConn::CReadTurn::TakeWithin(uint32_t timeout_ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_free.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !m_taken; }))
        return false;
    m_taken = true;
    return true;
}

void MqConn::CReadTurn::Give() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_taken = false;
    }
    // Waking one waiter is enough, since only one can take the turn; doing it after the unlock
    // spares that waiter from blocking on the mutex.
    m_free.notify_one();
}

// A result of 0 does not promise a message: *msg stays null when the frame or the expired send
// went to a callback or handler, or the frame was dropped. Callers have to test *msg.
ZvErrCode MqConn::GetMsg(ZvMsg** msg, uint32_t timeout_ms) {
    if (msg == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    *msg = nullptr;
    if (const ZvErrCode state = State()) return state;
    const uint32_t until_async = m_async.MsToEarliest();
    // An overdue send is completed before anything is read, so steady traffic cannot hold it back;
    // one is completed per call.
    if (until_async == 0) {
        m_async.CompleteEarliest(msg);
        return 0;
    }
    // With a time-out of 5000 ms and the earliest send due in 1200 ms the wait is 1200 ms, after
    // which that send is completed and the call returns 0. Due in 8000 ms, it leaves the full 5000
    // ms and the call ends with MQ:TIMEOUT.
    const uint32_t wait_ms = std::min(timeout_ms, until_async);
    const uint64_t deadline = DeadlineAfter(wait_ms);

    LLMsg frame;
    ZvErrCode rc = zverr::MQ_TIMEOUT;
    // Another GetMsg that holds the connection past this call's time-out
    // ends it with MQ:TIMEOUT rather than holding it beyond its time.
    if (m_read_turn.TakeWithin(wait_ms)) {
        {
            CReaderTable::Reader* general = m_readers.General();
            // The inner block ends the lease before the turn is given up, so the next GetMsg finds
            // the general reader free.
            CReaderLease lease(m_readers, general);
            rc = m_readers.Wait(general, deadline, frame);
        }
        m_read_turn.Give();
    }
    if (rc == zverr::MQ_TIMEOUT && wait_ms < timeout_ms) {
        m_async.CompleteEarliest(msg);
        return 0;
    }
    if (rc != 0) return rc;
    // Runs after the turn is given back, so a slow callback or handler does not keep another
    // GetMsg from reading.
    Dispatch(frame, msg);
    return 0;
}

// Where a message goes to the caller or the asynchronous table, frame.msg is cleared, so that the
// frame no longer owns it.
void MqConn::Dispatch(LLMsg& frame, ZvMsg** msg) {
    const uint32_t type = frame.system_type;
    if (IsUserSystemType(type)) {
        m_handlers.Dispatch(Handle(), frame);
        return;
    }
    switch (type) {
        case kSysRouterValidating: {
            std::string app;
            {
                // The name is copied so that the log line is written without the lock.
                CZvLockGuard guard(m_conn_lock);
                app = m_app_name;
            }
            ZVMQ_LOG(NS_ZvSys::kLogInfo, kTraceOn,
                     "Router is validating connection - possible another application with this "
                     "name('%s') is connected to router",
                     app.c_str());
            return;
        }
        case kSysPost:
        case kSysSystemMsg:
        case kSysTimeSync:
            *msg = frame.msg;
            frame.msg = nullptr;
            return;
        // SendMsg waits on a reader of its own for its reply, so a reply that gets here belongs to
        // an asynchronous send or comes too late. HandReply takes the message over in both cases.
        case kSysReply:
            if (frame.msg == nullptr) {
                LogSkippedFrame("Too late reply skipped", type, 0);
                return;
            }
            m_async.HandReply(frame.msg, msg);
            frame.msg = nullptr;
            return;
        // The failure code is at bytes 8 to 11 of the body. A shorter body still completes the
        // send, with MQ:INCORRECT_LLMSG, instead of leaving it pending until its deadline.
        case kSysSendFailed: {
            const ZvErrCode code =
                frame.BodySize() >= 12 ? LoadLe32(frame.Body() + 8) : zverr::MQ_INCORRECT_LLMSG;
            m_async.Complete(FrameRoutingKey(frame), code, msg);
            return;
        }
        // A proper status updates the engine's fields and is also handed to the caller; an
        // improper one yields no message.
        case kSysRouterStatus:
            if (ApplyRouterStatus(frame.msg)) {
                *msg = frame.msg;
                frame.msg = nullptr;
            }
            return;
        default:
            LogSkippedFrame("llmsg with unknown system_type received", type,
                            FrameRoutingKey(frame));
            return;
    }
}

}  // namespace NS_ZvMQ
