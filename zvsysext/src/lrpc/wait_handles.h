// The wait handles the library has handed out: the server's wait handle and
// the events of asynchronous calls. A handle is the descriptor number of a
// FIFO semaphore, which a caller may poll beside its own descriptors and
// gives back to ZvLRPCWaitHandle; only a number found here is waited on, so
// a wrong one, or one whose area has closed, is refused instead of reading
// from an unrelated descriptor. An entry shares its semaphore: a wait that
// found it keeps the descriptor open to its end, even when the area closes
// meanwhile. The table's own lock is taken alone and briefly.
#pragma once

#include <memory>

#include "plat/fifo_semaphore.h"

namespace NS_ZvLRPC::WaitHandles {

// Enters a semaphore under its descriptor number (again: nothing changes).
void Add(const std::shared_ptr<plat::FifoSemaphore>& semaphore);
// Takes out the entry of this very semaphore, before it closes.
void Remove(const plat::FifoSemaphore* semaphore);
// The semaphore entered under `fd`, or null.
std::shared_ptr<plat::FifoSemaphore> Find(int fd);

}  // namespace NS_ZvLRPC::WaitHandles
