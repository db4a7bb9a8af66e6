/*
 * Carries one blocking send over to a queue's thread while the caller waits in Run, either polling
 * through its callback or blocking on the condition. The queued work holds a ticket, and both
 * sides share the job, whose mutex guards the result, reply and completion flag. Finish is the
 * single way to completion, whether the send returned or the work was dropped.
 */
#include "connection/send_job.h"

#include <utility>

#include "ext/errors.h"
#include "ext/log.h"
#include "zvsys/trace.h"

namespace {

using SendJob = CZvMQConnection::SendJob;

// Held by the queued work: finishes the job when the work is destroyed
// without having run (dropped by a full or stopping queue).
struct Ticket {
    explicit Ticket(std::shared_ptr<SendJob> j) : job(std::move(j)) {}
    // After a normal run the job is already done and this call changes nothing.
    ~Ticket() { job->Finish(zverr::COMMON_INTERNAL_ERROR, CZvMsgPtr()); }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    std::shared_ptr<SendJob> job;
};

}  // namespace

CZvMQConnection::SendJob::SendJob(SendFn send_fn, ZvMQConnHandle conn, ZvMsg* msg, uint32_t timeout)
    : send(send_fn), handle(conn), timeout_ms(timeout) {
    ZvMsg* own = nullptr;
    // If the message is null or cannot be duplicated, `request` stays empty and SendJobProc
    // finishes with COMMON_WRONG_ARGUMENTS without sending.
    if (msg != nullptr && ZvMsgDuplicateMessageHandle(msg, &own) == 0) request.Reset(own);
}

void CZvMQConnection::SendJob::Finish(ZvErrCode code, CZvMsgPtr answer) noexcept {
    std::lock_guard<std::mutex> guard(mutex);
    if (done) return;
    result = code;
    reply = std::move(answer);
    done = true;
    completed.notify_all();
}

bool CZvMQConnection::SendJob::Done() {
    std::lock_guard<std::mutex> guard(mutex);
    return done;
}

// The send runs without the job's mutex, so the waiter can keep testing Done meanwhile.
void CZvMQConnection::SendJobProc(const std::shared_ptr<SendJob>& job) {
    CZvMsgPtr answer;
    const ZvErrCode rc = job->request.Get() == nullptr
                             ? zverr::COMMON_WRONG_ARGUMENTS
                             : job->send(job->handle, job->request, answer.Put(), job->timeout_ms);
    job->Finish(rc, std::move(answer));
}

void CZvMQConnection::SendJob::Run(const std::shared_ptr<SendJob>& job,
                                   bool (*queue)(std::function<void()> work),
                                   const ext::WaitCallback& wait, CZvMsgPtr& reply) {
    // std::function needs a copyable callable and Ticket is not one; copies of the lambda share
    // this ticket, whose destructor runs once.
    auto ticket = std::make_shared<Ticket>(job);
    if (!queue([ticket] { SendJobProc(ticket->job); })) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "QueueUserWorkItem failed");
        return;
    }
    // Without this reset Run would keep the ticket alive itself, and work dropped unrun would
    // leave it waiting forever.
    ticket.reset();
    // The callback sets the pace: the loop itself never sleeps.
    while (!job->Done()) {
        if (!wait) {
            std::unique_lock<std::mutex> lock(job->mutex);
            // The predicate also covers a job that finished before the wait began.
            job->completed.wait(lock, [&] { return job->done; });
            break;
        }
        wait();
    }
    ZvErrCode result = 0;
    {
        std::lock_guard<std::mutex> guard(job->mutex);
        result = job->result;
        reply = std::move(job->reply);
    }
    if (result != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, result, ext::kLogCategory, "ZvMQSendMsg failed");
        throw ext::ZvTransactionError(ext::kTxFailed, "");
    }
}
