// The layer's sender thread "tx-send": the send jobs of the transactions
// that wait with a callback run on it, one after another, in the order
// they were queued. The thread starts with the first job and runs until
// the process ends; the queue holds at most kSendQueueCapacity jobs.
//
// A job is queued as a function. One that is still queued when the thread
// ends is destroyed without running (its owner learns that from the
// destruction; see CZvMQConnection::SendJob). The thread is joined when
// the process's static objects are destroyed, after the job it runs has
// returned.
#pragma once

#include <cstddef>
#include <functional>

namespace ext {

inline constexpr size_t kSendQueueCapacity = 64;

// False when the queue is full or the thread cannot start; `work` is then
// destroyed without running.
bool QueueSendWork(std::function<void()> work);

}  // namespace ext
