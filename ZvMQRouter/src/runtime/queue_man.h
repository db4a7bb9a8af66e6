// CQueueMan: the intrusive FIFO of CQueueElem objects, allocation-free.
//
// An element's link word is 0 while it is in no queue, 1 while it is the
// last element, else the address of the next element's link word; so an
// element is in at most one queue and "is it queued" is a test of its word.
// The queue locks with its own CZvLock (locking is off while the lock's
// enabled byte is 0). Push refuses an element that is already queued (in
// this or another queue) and changes nothing; PushStrict does the same and
// logs the caller's fault ("Push called for element already existed;0x%p",
// code 3, category "CQueueMan"). The queue holds no reference: callers that
// queue counted objects add one before the push (see CQueueManRc::Drain).
#pragma once

#include <atomic>
#include <cstdint>

#include "zvsys/lock.h"
#include "zvsys/router_services.h"

class CQueueMan {
  public:
    CQueueMan() = default;
    CQueueMan(const CQueueMan&) = delete;
    CQueueMan& operator=(const CQueueMan&) = delete;

    bool Push(CQueueElem* elem);
    bool PushStrict(CQueueElem* elem);
    // The head with its link cleared, or null when empty.
    CQueueElem* Pop();

    // Link words hold the next element's address; kLastLink marks the tail.
    static constexpr uintptr_t kLastLink = 1;
    static CQueueElem* NextOf(const CQueueElem* elem) {
        const uintptr_t link = __atomic_load_n(&elem->m_queue_link, __ATOMIC_ACQUIRE);
        return link == kLastLink ? nullptr : reinterpret_cast<CQueueElem*>(link);
    }

    static bool IsQueued(const CQueueElem* elem) {
        return __atomic_load_n(&elem->m_queue_link, __ATOMIC_ACQUIRE) != 0;
    }
    // The count, read without the lock (a snapshot).
    uint64_t Count() const { return m_count.load(std::memory_order_acquire); }

    CZvLock& Cs() { return m_cs; }

  private:
    bool PushLocked(CQueueElem* elem);

    CZvLock m_cs;
    CQueueElem* m_head = nullptr;
    CQueueElem* m_tail = nullptr;
    std::atomic<uint64_t> m_count{0};
};

// A queue of counted elements of type T (T derives from CQueueElem and has
// Release): Drain pops every element and releases it without running it.
template <class T>
class CQueueManRc : public CQueueMan {
  public:
    T* Pop() { return static_cast<T*>(CQueueMan::Pop()); }
    void Drain() {
        while (T* elem = Pop()) elem->Release();
    }
};
