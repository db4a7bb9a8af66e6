/*
 * Writer's side of RouterLock, and the wait that holds readers back meanwhile.
 */
#include "runtime/lock.h"

#include <thread>

void RouterLock::AcquireExclusive() {
    m_writers.lock();
    m_writer.store(true, std::memory_order_seq_cst);
    // Readers hold the lock for a look-up: they are out soon.
    for (Slot& slot : m_slots)
        for (int spins = 0; slot.readers.load(std::memory_order_seq_cst) != 0; ++spins)
            if (spins > 64) std::this_thread::yield();
}

void RouterLock::ReleaseExclusive() {
    // Cleared while m_writers is still held; after the unlock, this store could erase the next
    // writer's flag.
    m_writer.store(false, std::memory_order_seq_cst);
    m_writer.notify_all();
    m_writers.unlock();
}

void RouterLock::WaitForWriter() {
    m_writer.wait(true, std::memory_order_acquire);
}
