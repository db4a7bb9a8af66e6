// CZvMQConnection::SendJob: one send of a transaction on the sender thread
// "tx-send" while the transaction's thread waits.
//
// The job is shared: the waiting thread holds it through Run, the queued
// work through a ticket. Whichever lets go last frees it, so a wait
// callback that throws, and so ends the wait early, never leaves the
// sender writing into freed memory. The job holds its own reference to the
// request and keeps the reply until the waiter takes it; the send function
// and the handle are copied into it, so it depends on nothing of the
// connection. Completion is a flag under the job's mutex with a condition:
// the work sets it after the send, and the ticket sets it (with
// COMMON:INTERNAL_ERROR, no reply) when the work is destroyed without
// having run, so no waiter is left without an end.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ext/mq_connection.h"

struct CZvMQConnection::SendJob {
    using SendFn = ZvErrCode (*)(ZvMQConnHandle, ZvMsg*, ZvMsg**, uint32_t);

    SendJob(SendFn send, ZvMQConnHandle handle, ZvMsg* request, uint32_t timeout_ms);

    // Queues the job through `queue`, then waits until it is complete,
    // calling `wait` between tests (blocking on the condition when `wait`
    // is empty). The reply, if any, moves into `reply`. A failed queueing
    // is logged and sends nothing; a failed send raises
    // ext::ZvTransactionError with code 0.
    static void Run(const std::shared_ptr<SendJob>& job, bool (*queue)(std::function<void()> work),
                    const ext::WaitCallback& wait, CZvMsgPtr& reply);

    // Stores the result and the reply and sets the completion; a second
    // call does nothing.
    void Finish(ZvErrCode code, CZvMsgPtr reply) noexcept;
    bool Done();

    const SendFn send;
    const ZvMQConnHandle handle;
    CZvMsgPtr request;
    const uint32_t timeout_ms;

    std::mutex mutex;
    std::condition_variable completed;
    bool done = false;
    ZvErrCode result = 0;
    CZvMsgPtr reply;
};
