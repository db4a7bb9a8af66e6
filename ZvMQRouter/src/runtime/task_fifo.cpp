#include "runtime/task_fifo.h"

#include "runtime/queue_man.h"

namespace {

// The link words are CQueueMan's: the last element's (or one whose
// successor's push is on its way) holds kLastLink.
constexpr uintptr_t kLast = CQueueMan::kLastLink;

CQueueElem* Next(const CQueueElem* elem) {
    return CQueueMan::NextOf(elem);
}

}  // namespace

CTaskFifo::CTaskFifo() : m_tail(&m_stub), m_head(&m_stub) {
    m_stub.m_queue_link = kLast;
}

void CTaskFifo::Link(CQueueElem* elem) {
    CQueueElem* prev = m_tail.exchange(elem, std::memory_order_acq_rel);
    __atomic_store_n(&prev->m_queue_link, reinterpret_cast<uintptr_t>(elem), __ATOMIC_RELEASE);
}

bool CTaskFifo::Push(CQueueElem* elem) {
    uintptr_t free = 0;
    if (!__atomic_compare_exchange_n(&elem->m_queue_link, &free, kLast, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE))
        return false;
    // Counted first: the count never falls below the elements a pop can reach.
    m_count.fetch_add(1, std::memory_order_release);
    Link(elem);
    return true;
}

CQueueElem* CTaskFifo::Pop() {
    CQueueElem* head = m_head;
    CQueueElem* next = Next(head);
    if (head == &m_stub) {
        if (next == nullptr) return nullptr;
        m_head = head = next;
        next = Next(head);
    }
    if (next == nullptr) {
        // The head is the last element, or its successor is on its way.
        if (head != m_tail.load(std::memory_order_acquire)) return nullptr;
        // Put the stub behind it, so that the head can leave.
        __atomic_store_n(&m_stub.m_queue_link, kLast, __ATOMIC_RELAXED);
        Link(&m_stub);
        next = Next(head);
        if (next == nullptr) return nullptr;
    }
    m_head = next;
    // No push writes the head's word any more: the one that linked `next` has.
    __atomic_store_n(&head->m_queue_link, uintptr_t{0}, __ATOMIC_RELEASE);
    m_count.fetch_sub(1, std::memory_order_release);
    return head;
}
