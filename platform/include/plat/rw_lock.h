// plat::RwLock: the slim reader/writer lock. Shared holders do not exclude
// each other; a waiting writer is served before new readers come in, so a
// steady stream of readers (routing on every I/O thread) never starves the
// writer (the main thread changing the route table). Not re-entrant in
// either mode. A failure of the underlying lock is fatal (abort): it can
// only come from misuse.
#pragma once

#include <pthread.h>

#include <cstdlib>

namespace plat {

class RwLock {
  public:
    RwLock() noexcept {
        pthread_rwlockattr_t attr;
        pthread_rwlockattr_init(&attr);
        pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        if (pthread_rwlock_init(&m_lock, &attr) != 0) std::abort();
        pthread_rwlockattr_destroy(&attr);
    }
    ~RwLock() { pthread_rwlock_destroy(&m_lock); }
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    void lock() noexcept { Check(pthread_rwlock_wrlock(&m_lock)); }
    void unlock() noexcept { Check(pthread_rwlock_unlock(&m_lock)); }
    void lock_shared() noexcept { Check(pthread_rwlock_rdlock(&m_lock)); }
    void unlock_shared() noexcept { Check(pthread_rwlock_unlock(&m_lock)); }

  private:
    static void Check(int rc) noexcept {
        if (rc != 0) std::abort();
    }
    pthread_rwlock_t m_lock;
};

}  // namespace plat
