/*
 * Hands out fixed-size elements from one preallocated block, going first through a per-thread list
 * that needs no lock and then, in batches, through the shared list under m_lock. A free element
 * stores its list link in its own first bytes, so the lists need no memory of their own. Since a
 * thread's list can outlive the pool it came from, its generation is compared before the list is
 * used.
 */
#include "msg/msg_pool.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace NS_ZvSysMsg {

namespace {

CZvMsgPool* g_pool = nullptr;
std::atomic<uint64_t> g_generations{0};

// A thread's own free elements, valid only for the pool of that generation.
struct ThreadCache {
    // Generations start at 1, so this 0 matches no pool and the first use resets the cache.
    uint64_t generation = 0;
    CZvMsgPool::Free* head = nullptr;
    uint32_t count = 0;

    bool For(const CZvMsgPool* pool) {
        if (generation != pool->Generation()) {  // a new pool: forget the old one's elements
            generation = pool->Generation();
            head = nullptr;
            count = 0;
        }
        return true;
    }
    ~ThreadCache() {
        CZvMsgPool* pool = g_pool;
        // At thread exit the elements go back only if their pool still exists; otherwise the links
        // lie in freed memory and must not be followed.
        if (!head || !pool || generation != pool->Generation()) return;
        CZvMsgPool::Free* last = head;
        while (last->next) last = last->next;
        pool->GiveChain(head, last);
    }
};

thread_local __attribute__((tls_model("initial-exec"))) ThreadCache t_cache;

}  // namespace

CZvMsgPool::CZvMsgPool() {
    m_block = static_cast<unsigned char*>(std::aligned_alloc(64, kBlockSize));
    if (!m_block) throw std::bad_alloc();
    std::memset(m_block, 0xCC, kBlockSize);
    // Chain upward in address order: the head is the lowest element.
    m_generation = ++g_generations;
    m_head = nullptr;
    for (size_t i = kElements; i-- > 0;) {
        auto* f = reinterpret_cast<Free*>(m_block + i * kElementSize);
        f->next = m_head;
        m_head = f;
    }
}

CZvMsgPool::~CZvMsgPool() {
    std::free(m_block);
}

uint32_t CZvMsgPool::TakeBatch(Free** list, uint32_t n) {
    CZvLockGuard guard(m_lock);
    uint32_t k = 0;
    for (; k < n && m_head; ++k) {
        Free* f = m_head;
        m_head = f->next;
        f->next = *list;
        *list = f;
    }
    return k;
}

void CZvMsgPool::GiveChain(Free* first, Free* last) {
    CZvLockGuard guard(m_lock);
    last->next = m_head;
    m_head = first;
}

void* CZvMsgPool::Take() {
    ThreadCache& c = t_cache;
    c.For(this);
    // An empty shared list leaves the head null, and Take then returns null even if other threads'
    // caches still hold free elements.
    if (!c.head) c.count += TakeBatch(&c.head, kBatch);
    Free* f = c.head;
    if (f) {
        c.head = f->next;
        --c.count;
    }
    return f;
}

bool CZvMsgPool::Give(void* element) {
    if (!Owns(element)) return false;
    ThreadCache& c = t_cache;
    c.For(this);
    auto* f = static_cast<Free*>(element);
    f->next = c.head;
    c.head = f;
    if (++c.count > kThreadKeeps) {  // hand a batch back for the other threads
        Free* first = c.head;
        Free* last = first;
        // Seven steps reach the eighth element: of 17 held, 8 go back and 9 stay.
        for (uint32_t i = 1; i < kBatch; ++i) last = last->next;
        c.head = last->next;
        c.count -= kBatch;
        GiveChain(first, last);
    }
    return true;
}

CZvMsgPool* ThePool() {
    return g_pool;
}
void MakePool() {
    g_pool = new CZvMsgPool;
}
void DropPool() {
    delete g_pool;
    g_pool = nullptr;
}

}  // namespace NS_ZvSysMsg
