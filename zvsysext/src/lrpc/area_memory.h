// The allocator of a call area: first fit over a doubly linked free list
// kept by offsets in the area itself, boundary marks at both ends of every
// block so a freed block merges with free neighbours. All its state is in
// the area; the area's memory mutex serialises it between processes and
// threads, and every operation holds it throughout.
//
// The area may have been written by another process, so nothing read from
// it is trusted: every link must lie in [56, size - 24] (36 for the anchor as
// a previous block), every block size must be at least 24 and end inside,
// every walk stops after size / 24 steps, and a block to free must carry its
// used marks. A breach is COMMON:INTERNAL_ERROR and nothing outside
// [base, base + size) is touched.
//
// It works on (base, size): a shared mapping, or a plain buffer in tests.
#pragma once

#include <cstdint>

#include "plat/shared_mutex.h"
#include "zvsys/errors.h"

namespace NS_ZvLRPC {

class CAreaMemory {
  public:
    // The mutex guards the free list; base and size are the whole area.
    CAreaMemory(unsigned char* base, uint32_t size, void* memory_mutex) noexcept
        : m_base(base), m_size(size), m_mutex(memory_mutex) {}

    // The anchor and one free block over [56, size) (size at least 80).
    void Format() noexcept;

    // Data for `size` bytes (0 counts as 1) in a used block with the tag.
    ZvErrCode AllocBuffer(void** data, uint64_t size, uint32_t tag) noexcept;
    ZvErrCode FreeBuffer(void* data) noexcept;
    // The usable bytes of all free blocks and of the largest.
    ZvErrCode GetFreeMemoryInfo(uint32_t* total, uint32_t* largest) noexcept;

    unsigned char* base() const noexcept { return m_base; }
    uint32_t size() const noexcept { return m_size; }

  private:
    uint32_t Word(uint32_t at) const noexcept;
    void SetWord(uint32_t at, uint32_t v) noexcept;
    // A block that may be followed as a next link.
    bool IsBlockOffset(uint32_t at) const noexcept;
    // A free block: offset, mark and size all inside the area.
    bool IsFreeBlock(uint32_t at) const noexcept;
    bool NextFree(uint32_t at, uint32_t* next) noexcept;
    bool PrevFree(uint32_t at, uint32_t* prev) noexcept;
    // Takes a free block out of the list.
    bool Unlink(uint32_t block) noexcept;
    ZvErrCode Lock(bool in_free) noexcept;
    void Unlock() noexcept;
    ZvErrCode Free(uint32_t block) noexcept;

    unsigned char* m_base;
    uint32_t m_size;
    plat::SharedMutex m_mutex;
};

}  // namespace NS_ZvLRPC
