// The router's locks.
//
// CCSI: the ICs most router objects embed, over one re-entrant CZvLock (whose
// enabled byte, when 0, turns locking off). It can be handed to a callee as a
// held lock, which then releases it on the same thread.
// RouterLock: the reader/writer lock of the route table and the type
// registry; shared holders do not exclude each other, a waiting writer goes
// before new readers. Not re-entrant.
#pragma once

#include "plat/rw_lock.h"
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
    void AcquireExclusive() { m_lock.lock(); }
    void ReleaseExclusive() { m_lock.unlock(); }
    void AcquireShared() { m_lock.lock_shared(); }
    void ReleaseShared() { m_lock.unlock_shared(); }

  private:
    plat::RwLock m_lock;
};
