// ext::scoped_lock enters a re-entrant CZvLock for one scope and leaves it
// however the scope ends, an exception included. The messaging layer, the
// stores and the documents hold their locks through it wherever code that
// may throw runs inside. A thread that holds a lock may enter it again.
#pragma once

#include "zvsys/lock.h"

namespace ext {

class scoped_lock {
  public:
    explicit scoped_lock(CZvLock* lock) : m_lock(lock) { m_lock->Lock(); }
    ~scoped_lock() { m_lock->Unlock(); }
    scoped_lock(const scoped_lock&) = delete;
    scoped_lock& operator=(const scoped_lock&) = delete;

  private:
    CZvLock* m_lock;
};

}  // namespace ext
