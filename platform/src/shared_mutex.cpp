#include "plat/shared_mutex.h"

#include <cerrno>
#include <ctime>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace plat {

bool SharedMutex::Init(void* memory, std::error_code& ec) {
    pthread_mutexattr_t attr;
    int rc = ::pthread_mutexattr_init(&attr);
    if (rc == 0) rc = ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    if (rc == 0) rc = ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    if (rc == 0) rc = ::pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    if (rc == 0) rc = ::pthread_mutex_init(static_cast<pthread_mutex_t*>(memory), &attr);
    ::pthread_mutexattr_destroy(&attr);
    if (rc != 0) ec = std::error_code(rc, std::system_category());
    return rc == 0;
}

SharedMutex::LockResult SharedMutex::LockFor(std::chrono::milliseconds timeout,
                                             std::error_code& ec) noexcept {
    ec.clear();
    // ThreadSanitizer knows no clocklock: under it the wait is measured on
    // the real-time clock, whose jumps only matter to an instrumented test.
#if defined(__SANITIZE_THREAD__)
    constexpr clockid_t kClock = CLOCK_REALTIME;
#else
    constexpr clockid_t kClock = CLOCK_MONOTONIC;
#endif
    timespec deadline{};
    ::clock_gettime(kClock, &deadline);
    const long long ms = timeout.count() < 0 ? 0 : timeout.count();
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
#if defined(__SANITIZE_THREAD__)
    const int rc = ::pthread_mutex_timedlock(m_, &deadline);
#else
    const int rc = ::pthread_mutex_clocklock(m_, kClock, &deadline);
#endif
    switch (rc) {
        case 0:
            return LockResult::kLocked;
        case ETIMEDOUT:
            return LockResult::kTimeout;
        case EOWNERDEAD:
#if defined(__SANITIZE_THREAD__)
            // The caller holds the mutex now, but ThreadSanitizer's timed
            // lock records only a plain success: without this it takes the
            // holder's Unlock for the unlock of a mutex nobody holds.
            __tsan_mutex_pre_lock(m_, __tsan_mutex_try_lock);
            __tsan_mutex_post_lock(m_, __tsan_mutex_try_lock, 0);
#endif
            return LockResult::kAbandoned;
        default:
            ec = std::error_code(rc, std::system_category());
            return LockResult::kError;
    }
}

void SharedMutex::MarkConsistent() noexcept {
    ::pthread_mutex_consistent(m_);
}

bool SharedMutex::Unlock() noexcept {
    return ::pthread_mutex_unlock(m_) == 0;
}

}  // namespace plat
