/*
 * Chains elements first in, first out through their own link words under the queue's lock: both
 * pushes append through PushLocked, and Pop unlinks the head.
 */
#include "runtime/queue_man.h"

#include "zvsys/trace.h"

namespace {

constexpr uintptr_t kLast = CQueueMan::kLastLink;

CQueueElem* Next(const CQueueElem* elem) {
    return CQueueMan::NextOf(elem);
}

}  // namespace

bool CQueueMan::PushLocked(CQueueElem* elem) {
    if (IsQueued(elem)) return false;
    // The new tail is marked before anything points to it, so the chain always ends in kLast.
    __atomic_store_n(&elem->m_queue_link, kLast, __ATOMIC_RELEASE);
    // NextOf casts the address stored here back to an element, so m_queue_link must sit at the
    // element's very start.
    if (m_tail)
        __atomic_store_n(&m_tail->m_queue_link, reinterpret_cast<uintptr_t>(&elem->m_queue_link),
                         __ATOMIC_RELEASE);
    else
        m_head = elem;
    m_tail = elem;
    m_count.fetch_add(1, std::memory_order_release);
    return true;
}

bool CQueueMan::Push(CQueueElem* elem) {
    CZvLockGuard guard(m_cs);
    return PushLocked(elem);
}

bool CQueueMan::PushStrict(CQueueElem* elem) {
    bool pushed;
    {
        CZvLockGuard guard(m_cs);
        pushed = PushLocked(elem);
    }
    if (!pushed)
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_INTERNAL_ERROR, "CQueueMan",
                 "Push called for element already existed;0x%p", static_cast<void*>(elem));
    return pushed;
}

CQueueElem* CQueueMan::Pop() {
    CZvLockGuard guard(m_cs);
    CQueueElem* head = m_head;
    if (!head) return nullptr;
    m_head = Next(head);
    // An emptied queue must drop its tail, or the next push would link behind the element just
    // handed out and leave m_head null.
    if (!m_head) m_tail = nullptr;
    __atomic_store_n(&head->m_queue_link, uintptr_t{0}, __ATOMIC_RELEASE);
    m_count.fetch_sub(1, std::memory_order_release);
    return head;
}
