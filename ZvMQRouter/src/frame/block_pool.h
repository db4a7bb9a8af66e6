// The pool of large frame blocks: bodies of 4 KiB and more are taken from
// here and given back when their buffer goes, so a link that carries large
// frames reuses a few warm blocks instead of asking the system for fresh
// pages every time (and faulting them in again).
//
// Blocks come in power-of-two sizes from 4 KiB to 4 MiB; smaller and larger
// requests are plain heap blocks of the exact size. Every block is a heap
// block (std::malloc), so whoever holds one may also hand it to std::free or
// std::realloc. What the pool keeps idle is bounded in bytes; a block given
// back to a full pool goes to the system.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

class CBlockPool {
  public:
    static constexpr size_t kMinBlock = size_t{4} << 10;
    static constexpr size_t kMaxBlock = size_t{4} << 20;
    // What the router's pool keeps idle at most.
    static constexpr size_t kRouterIdleBytes = size_t{32} << 20;

    explicit CBlockPool(size_t max_idle_bytes) : m_max_idle(max_idle_bytes) {}
    ~CBlockPool();
    CBlockPool(const CBlockPool&) = delete;
    CBlockPool& operator=(const CBlockPool&) = delete;

    // A block of at least `size` bytes (at least 1) and its real size in
    // *capacity; null when memory runs out.
    void* Take(size_t size, size_t* capacity);
    // Takes the block back (null: nothing); `capacity` as Take gave it.
    void Give(void* block, size_t capacity);

    size_t IdleBytes() const { return m_idle.load(std::memory_order_relaxed); }

    // The router's frame blocks.
    static CBlockPool& Frames();

  private:
    static constexpr size_t kClasses = 11;  // 4 KiB .. 4 MiB
    // The class of a block of exactly `capacity` bytes, or -1.
    static int ClassOf(size_t capacity);
    // Counts `capacity` more idle bytes unless that passes the bound.
    bool Reserve(size_t capacity);

    struct Class {
        std::mutex lock;
        std::vector<void*> idle;
    };
    std::array<Class, kClasses> m_classes;
    const size_t m_max_idle;
    std::atomic<size_t> m_idle{0};
};
