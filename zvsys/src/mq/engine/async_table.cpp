/*
 * Keeps the requests that wait for a reply, indexed by send id and by deadline, and ends each with
 * a real reply or a made-up failure message. Add files a request, and whichever path takes it out
 * first, under m_mutex, is the one that finishes it. Callbacks run after the mutex is released, so
 * they may call back into the table.
 */
#include "mq/engine/async_table.h"

#include <limits>

#include "mq/mq_log.h"
#include "mq/wire/frame.h"
#include "util/deadline.h"

namespace NS_ZvMQ {

// The four-byte body is the error code itself, and the reply id lets the receiver match it to its
// request. *reply is written only on success, and the caller then owns the message.
ZvErrCode MakeFailedReply(uint64_t send_id, ZvErrCode code, ZvMsg** reply) {
    CZvMsgPtr msg;
    unsigned char body[4];
    StoreLe32(body, code);
    ZvErrCode rc = ZvMsgCreateMessage(msg.Put());
    if (rc == 0) rc = ZvMsgSetCategory(msg, "Zv_System");
    if (rc == 0) rc = ZvMsgSetType(msg, 0);
    if (rc == 0) rc = ZvMsgSetReplyId(msg, send_id);
    if (rc == 0) rc = ZvMsgSetAddrFrom(msg, ".router");
    if (rc == 0) rc = ZvMsgSetBody(msg, body, sizeof body);
    if (rc == 0) *reply = msg.Detach();
    return rc;
}

// send_id must not be pending already, because the two indexes have to match one to one.
ZvErrCode CAsyncRequestTable::Add(uint64_t send_id, ZvMQMsgCallback callback, void* user,
                                  uint32_t timeout_ms) {
    const uint64_t deadline = DeadlineAfter(timeout_ms);
    std::lock_guard<std::mutex> guard(m_mutex);
    // Tested under the same mutex that Close uses to set the flag, so no request can slip in after
    // the table has been drained.
    if (m_closed) return zverr::MQ_NOT_CONNECTED_YET;
    // Equal deadlines keep the order in which they were added.
    const auto it = m_deadlines.emplace(deadline, send_id);
    m_entries[send_id] = Entry{callback, user, it};
    return 0;
}

// The caller must hold m_mutex. The stored iterator removes exactly this request's deadline, even
// among equal ones; in the copy handed out it is no longer valid.
bool CAsyncRequestTable::Take(uint64_t send_id, Entry* entry) {
    const auto it = m_entries.find(send_id);
    if (it == m_entries.end()) return false;
    *entry = it->second;
    m_deadlines.erase(it->second.by_deadline);
    m_entries.erase(it);
    return true;
}

void CAsyncRequestTable::Remove(uint64_t send_id) {
    std::lock_guard<std::mutex> guard(m_mutex);
    Entry entry{};
    Take(send_id, &entry);
}

uint32_t CAsyncRequestTable::MsToEarliest() {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_deadlines.empty()) return std::numeric_limits<uint32_t>::max();
    return RemainingMs(m_deadlines.begin()->first);
}

size_t CAsyncRequestTable::Pending() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_entries.size();
}

// Takes ownership of msg. A callback may use it only until it returns; without a callback it
// passes to the caller through out, or is freed when out is null.
void CAsyncRequestTable::Deliver(const Entry& entry, ZvMsg* msg, ZvMsg** out) {
    if (entry.callback == nullptr) {
        if (out != nullptr) {
            *out = msg;
            return;
        }
        ZvMsgFreeMessage(msg);
        return;
    }
    entry.callback(msg, entry.user);
    ZvMsgFreeMessage(msg);
}

void CAsyncRequestTable::CompleteTaken(uint64_t send_id, const Entry& entry, ZvErrCode code,
                                       ZvMsg** out) {
    ZvMsg* failed = nullptr;
    if (const ZvErrCode rc = MakeFailedReply(send_id, code, &failed)) {
        ZVMQ_LOG_CODE(NS_ZvSys::kLogError, kTraceOn, rc, "Can't create failed reply");
        return;
    }
    Deliver(entry, failed, out);
}

// Does not compare the deadline with the clock, so the caller must first know from MsToEarliest
// that it is due.
void CAsyncRequestTable::CompleteEarliest(ZvMsg** out) {
    Entry entry{};
    uint64_t send_id = 0;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_deadlines.empty()) return;
        send_id = m_deadlines.begin()->second;
        Take(send_id, &entry);
    }
    CompleteTaken(send_id, entry, zverr::MQ_TIMEOUT, out);
}

void CAsyncRequestTable::Complete(uint64_t send_id, ZvErrCode code, ZvMsg** out) {
    Entry entry{};
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        found = Take(send_id, &entry);
    }
    if (!found) {
        LogSkippedFrame("Too late reply skipped", kSysSendFailed, send_id);
        return;
    }
    CompleteTaken(send_id, entry, code, out);
}

// Owns reply on every path: a reply whose request has already timed out or been removed is logged
// and freed.
void CAsyncRequestTable::HandReply(ZvMsg* reply, ZvMsg** out) {
    uint64_t send_id = 0;
    ZvMsgGetReplyId(reply, &send_id);
    Entry entry{};
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        found = Take(send_id, &entry);
    }
    if (!found) {
        LogSkippedFrame("Too late reply skipped", kSysReply, send_id);
        ZvMsgFreeMessage(reply);
        return;
    }
    Deliver(entry, reply, out);
}

void CAsyncRequestTable::Close() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_closed = true;
    }
    // Takes one request per turn, earliest deadline first, and releases the mutex before its
    // callback. With out null, requests without a callback just have their failure message freed.
    for (;;) {
        Entry entry{};
        uint64_t send_id = 0;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_deadlines.empty()) return;
            send_id = m_deadlines.begin()->second;
            Take(send_id, &entry);
        }
        CompleteTaken(send_id, entry, zverr::MQ_NOT_CONNECTED_YET, nullptr);
    }
}

}  // namespace NS_ZvMQ
