// CZvLock: the re-entrant lock of every registry, with its "enabled" byte:
// Lock and Unlock do nothing while the byte is 0. Every lock of the library
// is made enabled and stays so. CZvLockGuard locks for one scope.
#pragma once

#include <mutex>

class CZvLock {
  public:
    // The spin count of the original critical section has no meaning for a
    // futex-based mutex; the argument is kept for callers that pass one.
    explicit CZvLock(unsigned /*spin_count*/ = 0) {}
    CZvLock(const CZvLock&) = delete;
    CZvLock& operator=(const CZvLock&) = delete;

    void Lock() {
        if (m_enabled) m_cs.lock();
    }
    void Unlock() {
        if (m_enabled) m_cs.unlock();
    }
    bool IsEnabled() const { return m_enabled != 0; }
    void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }

    // For std::lock_guard / std::unique_lock.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

  private:
    std::recursive_mutex m_cs;
    unsigned char m_enabled = 1;
};

class CZvLockGuard {
  public:
    explicit CZvLockGuard(CZvLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~CZvLockGuard() { m_lock.Unlock(); }
    CZvLockGuard(const CZvLockGuard&) = delete;
    CZvLockGuard& operator=(const CZvLockGuard&) = delete;

  private:
    CZvLock& m_lock;
};
