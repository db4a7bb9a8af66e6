// A mutex that lives in memory several processes share: robust and
// process-shared (pthread), so the death of its holder does not wedge the
// others. Waits are bounded and measured on the monotonic clock.
//
// The memory is the caller's: kSharedMutexSize bytes, aligned to
// kSharedMutexAlign, set up once with Init by the process that makes the
// memory, then used through SharedMutex views in every process. A wait that
// finds the holder dead returns kAbandoned: the waiter then holds the mutex
// and must either repair what it guards and call MarkConsistent, or give up
// (MarkConsistent and Unlock, leaving the data as it is).
#pragma once

#include <pthread.h>

#include <chrono>
#include <cstddef>
#include <system_error>

namespace plat {

constexpr size_t kSharedMutexSize = sizeof(pthread_mutex_t);
constexpr size_t kSharedMutexAlign = alignof(pthread_mutex_t);

class SharedMutex {
  public:
    enum class LockResult { kLocked, kTimeout, kAbandoned, kError };

    // Sets up a mutex in fresh memory; false with ec on failure.
    static bool Init(void* memory, std::error_code& ec);

    explicit SharedMutex(void* memory) noexcept : m_(static_cast<pthread_mutex_t*>(memory)) {}

    // kError sets ec (a locking thread that holds it already: deadlock).
    LockResult LockFor(std::chrono::milliseconds timeout, std::error_code& ec) noexcept;
    void MarkConsistent() noexcept;
    bool Unlock() noexcept;

  private:
    pthread_mutex_t* m_;
};

}  // namespace plat
