/*
 * Keeps returned memory blocks for reuse, in one idle list per power-of-two size, all sharing one
 * byte budget. Take reports the capacity it really allocated, and the caller must pass that number
 * to Give, since it alone picks the list. Each list has its own lock; the budget is an atomic
 * counter.
 */
#include "frame/block_pool.h"

#include <bit>
#include <cstdlib>
#include <new>

CBlockPool::~CBlockPool() {
    for (Class& c : m_classes)
        for (void* block : c.idle) std::free(block);
}

int CBlockPool::ClassOf(size_t capacity) {
    if (capacity < kMinBlock || capacity > kMaxBlock || !std::has_single_bit(capacity)) return -1;
    // kMinBlock maps to 0, twice that to 1, and so on.
    return std::countr_zero(capacity) - std::countr_zero(kMinBlock);
}

void* CBlockPool::Take(size_t size, size_t* capacity) {
    if (size == 0) size = 1;
    // Sizes outside the range keep their exact capacity, for which ClassOf gives -1, so Give frees
    // them.
    if (size < kMinBlock || size > kMaxBlock) {
        *capacity = size;
        return std::malloc(size);
    }
    const size_t rounded = std::bit_ceil(size);
    Class& c = m_classes[static_cast<size_t>(ClassOf(rounded))];
    *capacity = rounded;
    {
        std::lock_guard<std::mutex> guard(c.lock);
        if (!c.idle.empty()) {
            void* block = c.idle.back();
            c.idle.pop_back();
            m_idle.fetch_sub(rounded, std::memory_order_relaxed);
            return block;
        }
    }
    return std::malloc(rounded);
}

void CBlockPool::Give(void* block, size_t capacity) {
    if (!block) return;
    const int index = ClassOf(capacity);
    if (index >= 0 && Reserve(capacity)) {
        Class& c = m_classes[static_cast<size_t>(index)];
        std::lock_guard<std::mutex> guard(c.lock);
        try {
            c.idle.push_back(block);
            return;
        } catch (const std::bad_alloc&) {
            // The block will not be kept, so its reserved bytes go back before it is freed.
            m_idle.fetch_sub(capacity, std::memory_order_relaxed);
        }
    }
    std::free(block);
}

bool CBlockPool::Reserve(size_t capacity) {
    size_t now = m_idle.load(std::memory_order_relaxed);
    do {
        // Subtracting avoids overflow in now + capacity. A failed exchange reloads `now`, so the
        // limit is tested again.
        if (capacity > m_max_idle || now > m_max_idle - capacity) return false;
    } while (!m_idle.compare_exchange_weak(now, now + capacity, std::memory_order_relaxed));
    return true;
}

CBlockPool& CBlockPool::Frames() {
    // Never destroyed: buffers may still be given back while the process ends.
    static CBlockPool* pool = new CBlockPool(kRouterIdleBytes);
    return *pool;
}
