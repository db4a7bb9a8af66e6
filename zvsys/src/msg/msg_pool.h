// CZvMsgPool: 256 elements of 512 bytes in one block, so that small
// messages cost no heap allocation. Taking and returning elements are
// guarded by the pool's lock; an address outside the block was not taken
// from the pool and goes back to the heap.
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

  private:
    struct Free {
        Free* next;
    };
    unsigned char* m_block;
    Free* m_head;
    CZvLock m_lock;
};

// The process's pool, made and destroyed by the library's load steps; null
// outside them (messages then come from the heap).
CZvMsgPool* ThePool();
void MakePool();
void DropPool();

}  // namespace NS_ZvSysMsg
