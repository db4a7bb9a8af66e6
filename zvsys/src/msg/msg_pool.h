// CZvMsgPool: 256 elements of 512 bytes in one block, so that small
// messages cost no heap allocation. Each thread keeps a few free elements
// of its own in front of the shared list, which is guarded by the pool's
// lock and refilled or drained in batches; an address outside the block was
// not taken from the pool and goes back to the heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zvsys/lock.h"

namespace NS_ZvSysMsg {

class CZvMsgPool {
  public:
    static constexpr size_t kElementSize = 512;
    static constexpr size_t kElements = 256;
    static constexpr size_t kBlockSize = kElementSize * kElements;
    static constexpr uint32_t kThreadKeeps = 16;  // free elements a thread holds at most
    static constexpr uint32_t kBatch = 8;         // moved to or from the shared list at once

    CZvMsgPool();  // throws std::bad_alloc
    ~CZvMsgPool();
    CZvMsgPool(const CZvMsgPool&) = delete;
    CZvMsgPool& operator=(const CZvMsgPool&) = delete;

    // An element, or null when every element is in use.
    void* Take();
    // Returns an element; false (and nothing done) for an address outside the block.
    bool Give(void* element);
    bool Owns(const void* p) const {
        auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(m_block);
        return a >= b && a < b + kBlockSize;
    }

    struct Free {
        Free* next;
    };
    uint64_t Generation() const { return m_generation; }
    // Moves up to n elements from the shared list onto *list; how many moved.
    uint32_t TakeBatch(Free** list, uint32_t n);
    // Puts n elements of a chain back on the shared list.
    void GiveChain(Free* first, Free* last);

  private:
    unsigned char* m_block;
    Free* m_head;
    uint64_t m_generation;  // tells a thread's cache of an earlier pool from this one
    CZvLock m_lock;
};

// The process's pool, made and destroyed by the library's load steps; null
// outside them (messages then come from the heap).
CZvMsgPool* ThePool();
void MakePool();
void DropPool();

}  // namespace NS_ZvSysMsg
