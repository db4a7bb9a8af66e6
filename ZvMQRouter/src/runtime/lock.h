// The router's locks.
//
// CCSI: the ICs most router objects embed, over one re-entrant CZvLock (whose
// enabled byte, when 0, turns locking off). It can be handed to a callee as a
// held lock, which then releases it on the same thread.
// RouterLock: the reader/writer lock of the route table and the type
// registry; shared holders do not exclude each other, a waiting writer goes
// before new readers. Not re-entrant. Readers only touch a counter of their
// own (a cache line per slot, threads spread over the slots), so lookups on
// many threads do not pass one cache line between them; a writer announces
// itself and waits until every slot is empty; readers that come after it
// wait on its flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "zvsys/lock.h"
#include "zvsys/router_services.h"

class CCSI : public ICs {
  public:
    CCSI() = default;
    CCSI(const CCSI&) = delete;
    CCSI& operator=(const CCSI&) = delete;
    virtual ~CCSI() = default;

    void Lock() override { m_cs.Lock(); }
    void Unlock() override { m_cs.Unlock(); }

    // For std::lock_guard.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    CZvLock& Cs() { return m_cs; }

  protected:
    CZvLock m_cs;
};

class RouterLock {
  public:
    // Scoped holds.
    class Shared {
      public:
        explicit Shared(RouterLock& lock) : m_lock(lock) { m_lock.AcquireShared(); }
        ~Shared() { m_lock.ReleaseShared(); }
        Shared(const Shared&) = delete;
        Shared& operator=(const Shared&) = delete;

      private:
        RouterLock& m_lock;
    };
    class Exclusive {
      public:
        explicit Exclusive(RouterLock& lock) : m_lock(lock) { m_lock.AcquireExclusive(); }
        ~Exclusive() { m_lock.ReleaseExclusive(); }
        Exclusive(const Exclusive&) = delete;
        Exclusive& operator=(const Exclusive&) = delete;

      private:
        RouterLock& m_lock;
    };

    void AcquireExclusive();
    void ReleaseExclusive();
    void AcquireShared() {
        std::atomic<int32_t>& readers = m_slots[SlotIndex()].readers;
        for (;;) {
            // A waiting writer goes first: readers that come after it do not
            // even touch their slot until it is done.
            if (m_writer.load(std::memory_order_acquire)) WaitForWriter();
            // Sequentially consistent with the writer's flag and its look at
            // the slots: one of the two always sees the other.
            readers.fetch_add(1, std::memory_order_seq_cst);
            if (!m_writer.load(std::memory_order_seq_cst)) return;
            readers.fetch_sub(1, std::memory_order_release);
            WaitForWriter();
        }
    }
    void ReleaseShared() { m_slots[SlotIndex()].readers.fetch_sub(1, std::memory_order_release); }

  private:
    static constexpr uint32_t kSlots = 32;
    struct alignas(64) Slot {
        std::atomic<int32_t> readers{0};
    };
    static uint32_t SlotIndex() {
        static std::atomic<uint32_t> next{0};
        thread_local const uint32_t index = next.fetch_add(1, std::memory_order_relaxed) % kSlots;
        return index;
    }
    void WaitForWriter();

    Slot m_slots[kSlots];
    alignas(64) std::atomic<bool> m_writer{false};  // readers wait on it
    std::mutex m_writers;                           // one writer at a time
};
