// CTaskFifo: the completion port's intrusive task FIFO. Any number of
// threads push without a lock (one atomic exchange each); one thread at a
// time pops (the caller serialises pops: the port's dispatch lock). An
// element's link word is 0 while it is in no queue and non-zero while it is
// in one, so an element is in at most one queue; pushing one that is queued
// is refused and changes nothing. Elements leave in the order their pushes
// took the tail. A pop can miss an element whose push has taken the tail but
// not yet linked it (a few instructions); Count() counts it from before
// that, so a popper that finds nothing while the count is not 0 tries again.
#pragma once

#include <atomic>
#include <cstdint>

#include "zvsys/router_services.h"

class CTaskFifo {
  public:
    CTaskFifo();
    CTaskFifo(const CTaskFifo&) = delete;
    CTaskFifo& operator=(const CTaskFifo&) = delete;

    bool Push(CQueueElem* elem);
    // The oldest element with its link cleared, or null (empty, or its push
    // still on its way). Pops must not run concurrently.
    CQueueElem* Pop();
    uint64_t Count() const { return m_count.load(std::memory_order_acquire); }

  private:
    void Link(CQueueElem* elem);

    CQueueElem m_stub;
    alignas(64) std::atomic<CQueueElem*> m_tail;
    alignas(64) CQueueElem* m_head;  // the popping side's
    std::atomic<uint64_t> m_count{0};
};
