// CAsyncRequestTable: the asynchronous sends of one connection that wait for
// their reply, by send id and in deadline order.
//
// Exactly one of the reply, the router's failure report, the deadline and
// the table's close completes an entry; anything that comes later for the
// same send id finds no entry and is dropped by the caller. Completing
// makes the failed reply (category "Zv_System", type 0, from ".router", the
// 4-byte code as body) and hands it, like a reply, to the entry's callback,
// or to GetMsg's caller when the entry has none.
//
// The lock is held only while the table changes, never across a callback.
// Lookup by send id is constant time; the earliest deadline is found
// without a scan, so GetMsg can shorten its wait to it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>

#include "zvsys/mq.h"
#include "zvsys/msg.h"

namespace NS_ZvMQ {

// The failed reply for `send_id` with `code`.
ZvErrCode MakeFailedReply(uint64_t send_id, ZvErrCode code, ZvMsg** reply);

class CAsyncRequestTable {
  public:
    // MQ:NOT_CONNECTED_YET once the table is closed.
    ZvErrCode Add(uint64_t send_id, ZvMQMsgCallback callback, void* user, uint32_t timeout_ms);
    void Remove(uint64_t send_id);

    // Milliseconds to the earliest deadline (rounded to the nearest; 0 once
    // it has passed); the largest value when nothing is pending.
    uint32_t MsToEarliest();

    // Each hands the outcome to the entry's callback (and frees it), or puts
    // it into *out for GetMsg's caller when the entry has no callback.
    // With no entry for the id: CompleteEarliest does nothing; Complete
    // frees the failed reply; HandReply drops the reply ("Too late reply
    // skipped").
    void CompleteEarliest(ZvMsg** out);
    void Complete(uint64_t send_id, ZvErrCode code, ZvMsg** out);
    void HandReply(ZvMsg* reply, ZvMsg** out);

    // Refuses new entries and completes every pending one, in deadline
    // order, with MQ:NOT_CONNECTED_YET.
    void Close();

    size_t Pending();

  private:
    struct Entry {
        ZvMQMsgCallback callback;
        void* user;
        std::multimap<uint64_t, uint64_t>::iterator by_deadline;
    };

    // Removes the entry (under the lock); false when there is none.
    bool Take(uint64_t send_id, Entry* entry);
    // Outside the lock: the message goes to the callback (and is freed) or
    // to *out.
    static void Deliver(const Entry& entry, ZvMsg* msg, ZvMsg** out);
    void CompleteTaken(uint64_t send_id, const Entry& entry, ZvErrCode code, ZvMsg** out);

    std::mutex m_mutex;
    bool m_closed = false;
    std::unordered_map<uint64_t, Entry> m_entries;
    std::multimap<uint64_t, uint64_t> m_deadlines;  // deadline -> send id
};

}  // namespace NS_ZvMQ
