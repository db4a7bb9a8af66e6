// The client side of a shared-memory call. A call owns one parameter block
// in its client area (tagged with its call index); starting it queues the
// block on the area's execute list, takes a client unit and a call event and
// wakes the server. A run is outstanding while the block's fifth word holds
// its event index (the server puts 0xFFFFFFFF back after the handler): such a
// call cannot start again, and a call destroyed then leaves its block in the
// area rather than free memory the server may still write.
//
// A pool keeps `capacity` calls of one index and lends them, the one returned
// last first. A lender waits for a free call without holding the pool's lock.
// Locks: call, then area; pool, then call (lending); call, then pool
// (returning). The call's lock is re-entrant.
#pragma once

#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "lrpc/area.h"
#include "lrpc/area_layout.h"
#include "plat/semaphore.h"
#include "zvsys/rc.h"

namespace NS_ZvLRPC {

class CCallPool;

class CCall final : public IRc {
  public:
    ZvErrCode Setup(CClientArea* area, uint64_t index);
    ZvErrCode GetParametersPointer(void** pointer);
    ZvErrCode AsyncCall(void** event);
    ZvErrCode SyncCall();
    // Lending: the pool reference the call holds while it is lent.
    ZvErrCode SetPool(CCallPool* pool);
    // Returning; the pool reference is dropped once the pool is left.
    ZvErrCode ReturnToPool();
    bool IsLent();

  private:
    ~CCall() override;
    ZvErrCode CheckReady();
    ZvErrCode Start(plat::FifoSemaphore** event);

    std::recursive_mutex m_lock;
    CClientArea* m_area = nullptr;
    uint32_t m_offset = kNone;
    uint64_t m_index = std::numeric_limits<uint64_t>::max();
    bool m_setup = false;
    CCallPool* m_pool = nullptr;
};

class CCallPool final : public IRc {
  public:
    ZvErrCode Setup(CClientArea* area, uint64_t index, uint32_t capacity);
    ZvErrCode Lend(uint32_t timeout_ms, CCall** call);
    // Under the call's lock (CCall::ReturnToPool).
    ZvErrCode TakeBack(CCall* call);

  private:
    ~CCallPool() override;

    std::mutex m_lock;
    plat::Semaphore m_free_count{0};
    bool m_setup = false;
    CClientArea* m_area = nullptr;
    uint64_t m_index = std::numeric_limits<uint64_t>::max();
    uint64_t m_capacity = std::numeric_limits<uint64_t>::max();
    std::vector<CCall*> m_free;  // a stack: back is lent first
    std::vector<CCall*> m_lent;  // in lending order
};

}  // namespace NS_ZvLRPC
