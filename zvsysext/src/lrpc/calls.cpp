/*
 * Runs the client half of a call: a parameter block is allocated once per call, queued by its
 * offset and matched with an event that signals the answer. Starting goes from CCall through Start
 * to AddCall, which takes a client unit, then an event, then links the block and wakes the server.
 * A failure before the link hands the unit back. Both starting and destroying a call consult the
 * block's fifth word to learn whether a run is outstanding. Pools lend calls made in advance and
 * count the free ones with a semaphore.
 */
#include "lrpc/calls.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "lrpc/area_layout.h"
#include "lrpc/lrpc_log.h"

namespace NS_ZvLRPC {

namespace {

constexpr ZvErrCode kSyscall = zverr::COMMON_SYSCALL_FAILED;
constexpr ZvErrCode kInternal = zverr::COMMON_INTERNAL_ERROR;
constexpr std::chrono::milliseconds kWaitTimeout{1000};
constexpr const char* kClientSemaphoreName = "Client semafore";

void* Handle(int fd) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(fd));
}

}  // namespace

// --- The client area's queue --------------------------------------------------

ZvErrCode CClientArea::AddCall(uint32_t parameter_offset, plat::FifoSemaphore** event) {
    std::lock_guard<std::mutex> guard(m_lock);
    // An offset below kBlockHeader wraps to a huge value here, which is why the next test looks at
    // parameter_offset itself first.
    const uint32_t block = parameter_offset - kBlockHeader;
    if (parameter_offset < kBlockHeader || block >= Size() || block > Size() - kBlockOverhead) {
        ZV_LRPC_ERROR(kInternal, "Invalid offset (too large) for call %d",
                      static_cast<int>(parameter_offset));
        return kInternal;
    }
    if (block < kHeaderSize) {
        ZV_LRPC_ERROR(kInternal, "Invalid offset (too small) for call %d",
                      static_cast<int>(parameter_offset));
        return kInternal;
    }
    ZV_LRPC_TRACE("AddCall();call offset %d", static_cast<int>(parameter_offset));

    // One deadline bounds both waits: if the client unit takes 700 ms to come, about 300 ms are
    // left to find an event.
    const auto deadline = std::chrono::steady_clock::now() + kWaitTimeout;
    std::error_code ec;
    if (!m_client_semaphore.Wait(kWaitTimeout, ec)) {
        if (!ec) {
            ZV_LRPC_ERROR(zverr::COMMON_TIMEOUT, "%s wait timeout", kClientSemaphoreName);
            return zverr::COMMON_TIMEOUT;
        }
        ZV_LRPC_ERROR(kInternal, "%s wait error", kClientSemaphoreName);
        return kInternal;
    }
    // From here on a client unit is held, so each failure before the block is linked must return
    // through this. If the release fails as well, kSyscall replaces the original code.
    auto give_back = [&](ZvErrCode code) {
        std::error_code rec;
        if (!m_client_semaphore.Release(1, nullptr, rec)) {
            ZV_LRPC_ERROR(kSyscall, "Cannot release semaphore;0x%p",
                          Handle(m_client_semaphore.fd()));
            return kSyscall;
        }
        return code;
    };
    unsigned char* b = Base();
    uint32_t head = kNone, tail = kNone, index = 0;
    plat::FifoSemaphore* taken = nullptr;
    for (;;) {
        if (ZvErrCode rc = LockCalls()) return give_back(rc);
        // Read again on each pass, because the lock was dropped in between and the list may have
        // changed.
        head = LoadWord(b, kExecHeadAt);
        tail = LoadWord(b, kExecTailAt);
        const bool tail_inside = tail >= kHeaderSize && tail <= Size() - kBlockOverhead;
        // Either both words are kNone or neither is. The tail's range matters because the link
        // below is written through it, and a bad value would send that write outside the area.
        if ((head == kNone) != (tail == kNone) || (tail != kNone && !tail_inside)) {
            ZV_LRPC_ERROR(kInternal, "Incorrect state of call to execute list");
            UnlockCalls();
            return give_back(kInternal);
        }
        StoreWord(b, block + kNextAt, kNone);
        // An answered call keeps its event until its caller has seen it, so
        // a slot can be free before any event is: wait for one within the
        // same bound as for the slot.
        const bool last_try = std::chrono::steady_clock::now() >= deadline;
        // last_try is fixed before the attempt, so one attempt is still made once the deadline has
        // passed, and a shortage is logged on that pass alone.
        const ZvErrCode rc = m_events.TakeFree(&index, &taken, !last_try);
        if (rc == 0) break;
        UnlockCalls();
        if (rc != zverr::COMMON_NO_MEMORY || last_try) {
            ZV_LRPC_ERROR(rc, "Cannot get free event for call;call-idx %d",
                          static_cast<int>(LoadWord(b, block + kPrevAt)));
            return give_back(rc);
        }
        // The list's lock is free during the sleep, so the server can finish a run and clear an
        // event's flag.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Marks the run outstanding before the block can be reached from the list; from here Start
    // refuses the block and the destructor leaves it in the area.
    StoreWord(b, block + kFifthAt, index);
    // On an empty list head and tail both become the block. With blocks 200 and 400 queued, adding
    // 600 writes 600 into the next word of 400 and moves the tail to 600, while the head stays
    // 200.
    if (head == kNone)
        StoreWord(b, kExecHeadAt, block);
    else
        StoreWord(b, tail + kNextAt, block);
    StoreWord(b, kExecTailAt, block);
    UnlockCalls();
    // Woken once the list is free to take it from.
    if (!m_server_semaphore->Release(1, nullptr, ec)) {
        ZV_LRPC_ERROR(kSyscall, "Cannot release server semaphore;0x%p,system err %r",
                      Handle(m_server_semaphore->fd()), ec.value());
        return kSyscall;  // queued: the unit and the event stay with it
    }
    *event = taken;
    ZV_LRPC_TRACE("Add call;block offset %d", static_cast<int>(block));
    return 0;
}

// --- Calls --------------------------------------------------------------------

ZvErrCode CCall::Setup(CClientArea* area, uint64_t index) {
    if (!area->IsOpen()) return zverr::COMMON_INVALID_OBJECT_STATE;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_setup) return zverr::COMMON_ALREADY_INITIALIZED;
    m_index = index;
    const auto& sizes = area->ParameterSizes();
    if (index >= sizes.size()) return zverr::DB_NO_SUCH_TABLE;
    void* data = nullptr;
    if (ZvErrCode rc = area->AllocBuffer(&data, sizes[index], static_cast<uint32_t>(index))) {
        ZV_LRPC_ERROR(rc, "Cannot allocate buffer");
        return rc;
    }
    // The offset is kept rather than the address, because the queue carries offsets, which mean
    // the same wherever a process has mapped the area.
    m_offset = static_cast<uint32_t>(static_cast<unsigned char*>(data) - area->Base());
    area->AddRef();
    m_area = area;
    m_setup = true;
    return 0;
}

CCall::~CCall() {
    if (m_setup && m_area) {
        // A run still outstanding: the server may write the block yet. The
        // server takes a block off the list to execute and ends its run under
        // the list's lock, and other callers link their blocks behind this
        // one under it: read under it, so the block is freed only after all
        // of them.
        const bool locked = m_area->LockCalls() == 0;
        const uint32_t event = LoadWord(m_area->Base(), m_offset - kBlockHeader + kFifthAt);
        if (locked) m_area->UnlockCalls();
        if (event != kNone)
            ZV_LRPC_WARNING("Call closed while its run is outstanding;block left in area,offset %d",
                            static_cast<int>(m_offset));
        else
            m_area->FreeBuffer(m_area->Base() + m_offset);
    }
    ZV_LRPC_TRACE("Destructor CCall");
    // The area's reference goes last, since the block above is freed through it.
    if (m_pool) m_pool->Release();
    if (m_area) m_area->Release();
}

// Callers hold m_lock, so m_setup and m_area cannot change between this check and their use.
ZvErrCode CCall::CheckReady() {
    if (!m_setup) return zverr::COMMON_NOT_INITIALIZED;
    if (!m_area) return zverr::COMMON_WRONG_ARGUMENTS;
    if (!m_area->IsOpen()) return zverr::COMMON_INVALID_OBJECT_STATE;
    return 0;
}

ZvErrCode CCall::GetParametersPointer(void** pointer) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (ZvErrCode rc = CheckReady()) return rc;
    if (m_offset == kNone) return zverr::COMMON_NOT_INITIALIZED;
    std::lock_guard<std::mutex> area_guard(m_area->Lock());
    *pointer = m_area->Base() + m_offset;
    return 0;
}

// Expects m_lock held and CheckReady passed, as it uses m_area without a test.
ZvErrCode CCall::Start(plat::FifoSemaphore** event) {
    ZV_LRPC_TRACE("AsyncCall();call 0x%p", static_cast<void*>(this));
    // One block, one run: a block still queued or being handled stays put.
    if (LoadWord(m_area->Base(), m_offset - kBlockHeader + kFifthAt) != kNone)
        return zverr::COMMON_INVALID_OBJECT_STATE;
    return m_area->AddCall(m_offset, event);
}

// The event is published so that ZvLRPCWaitHandle can find it by its descriptor, which goes out
// cast to a pointer. On failure *event keeps its old value.
ZvErrCode CCall::AsyncCall(void** event) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (ZvErrCode rc = CheckReady()) return rc;
    plat::FifoSemaphore* taken = nullptr;
    if (ZvErrCode rc = Start(&taken)) return rc;
    m_area->Events().Publish(taken);
    *event = Handle(taken->fd());
    return 0;
}

// Holds m_lock for the whole wait, so another thread using this call blocks until the answer or
// the timeout. A timeout does not cancel the run: the server may yet write the block, and a new
// start is refused until the fifth word is kNone again.
ZvErrCode CCall::SyncCall() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (ZvErrCode rc = CheckReady()) return rc;
    plat::FifoSemaphore* event = nullptr;
    if (ZvErrCode rc = Start(&event)) return rc;
    std::error_code ec;
    // The answer is rarely there yet: poll first.
    if (event->Wait(std::chrono::milliseconds(m_area->CallTimeout()), ec, true)) return 0;
    if (!ec) {
        ZV_LRPC_ERROR(zverr::COMMON_TIMEOUT, "%s wait timeout", "Call event");
        return zverr::COMMON_TIMEOUT;
    }
    ZV_LRPC_ERROR(kInternal, "%s wait error", "Call event");
    return kInternal;
}

// The reference keeps the pool alive while one of its calls is out, even if the pool's owner has
// closed it meanwhile.
ZvErrCode CCall::SetPool(CCallPool* pool) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_setup) return zverr::COMMON_NOT_INITIALIZED;
    if (m_pool) return zverr::COMMON_ALREADY_DEFINED;
    pool->AddRef();
    m_pool = pool;
    return 0;
}

bool CCall::IsLent() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_pool != nullptr;
}

// The pool's last release also releases its free calls, this one among them. So m_lock must be
// left before that release, and no member is touched after it.
ZvErrCode CCall::ReturnToPool() {
    CCallPool* pool = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!m_setup) return zverr::COMMON_NOT_INITIALIZED;
        if (!m_pool) return zverr::COMMON_NOT_SUPPORTED;
        // Once taken back, the call can be lent by another thread at once. That thread's SetPool
        // waits on m_lock, held here until m_pool is null, and so does not find the old pool still
        // set.
        if (ZvErrCode rc = m_pool->TakeBack(this)) return rc;
        pool = m_pool;
        m_pool = nullptr;
    }
    // Dropped once the pool is left: this may be its last reference.
    pool->Release();
    return 0;
}

// --- Pools --------------------------------------------------------------------

ZvErrCode CCallPool::Setup(CClientArea* area, uint64_t index, uint32_t capacity) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_setup) return zverr::COMMON_ALREADY_INITIALIZED;
    }
    // A pool without calls is refused with the code of a failed semaphore creation, and EINVAL in
    // the log.
    if (capacity == 0) {
        ZV_LRPC_ERROR(kSyscall, "Cannot create semaphore for call pool;pool 0x%p,sys-err %r",
                      static_cast<void*>(this), EINVAL);
        return kSyscall;
    }
    std::vector<CCall*> made;
    made.reserve(capacity);
    ZvErrCode rc = 0;
    // All calls or none: if the third of four fails, that one is released at once, the two in made
    // after the loop, and the pool stays unset.
    for (uint32_t i = 0; i < capacity && rc == 0; ++i) {
        auto* call = new (std::nothrow) CCall;
        if (!call) {
            rc = zverr::COMMON_NO_MEMORY;
        } else if ((rc = call->Setup(area, index)) != 0) {
            call->Release();
        } else {
            made.push_back(call);
        }
        ZV_LRPC_TRACE("Created call;idx %d", static_cast<int>(index));
    }
    if (rc != 0) {
        ZV_LRPC_ERROR(rc, "Cannot create call for pool;pool 0x%p", static_cast<void*>(this));
        for (CCall* call : made) call->Release();
        return rc;
    }
    // The calls are made without the pool's lock (a call's lock is never
    // taken under it); the pool is not handed out yet.
    std::lock_guard<std::mutex> guard(m_lock);
    // Together with the room reserved in made, this lets calls move between the two lists without
    // allocating, as their sizes add up to capacity.
    m_lent.reserve(capacity);
    area->AddRef();
    m_area = area;
    m_index = index;
    m_capacity = capacity;
    m_free = std::move(made);
    // One unit for each entry in m_free; lending takes a unit before it pops a call, and returning
    // adds the call before the unit.
    m_free_count.Release(static_cast<int32_t>(capacity));
    m_setup = true;
    return 0;
}

ZvErrCode CCallPool::Lend(uint32_t timeout_ms, CCall** out) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_setup) return zverr::COMMON_NOT_INITIALIZED;
    }
    // Waited for without the pool's lock, so a return reaches the pool.
    if (!m_free_count.TryAcquireFor(std::chrono::milliseconds(timeout_ms))) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_free.empty()) return zverr::COMMON_NO_FREE_OBJECTS;
        ZV_LRPC_ERROR(kInternal, "Non-empty free call list while semaphore is occupied;pool 0x%p",
                      static_cast<void*>(this));
        return kInternal;
    }
    CCall* call = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_free.empty()) {
            ZV_LRPC_ERROR(kInternal, "Empty free call list while semaphore is free;pool 0x%p",
                          static_cast<void*>(this));
            m_free_count.Release();
            return kInternal;
        }
        call = m_free.back();
        m_free.pop_back();
        m_lent.push_back(call);
    }
    // The call's lock is taken outside the pool's: returning takes the call's
    // first. Nobody else can reach this call until it is handed out.
    if (ZvErrCode rc = call->SetPool(this)) {
        ZV_LRPC_ERROR(rc, "Cannot set pool handle to call;pool 0x%p", static_cast<void*>(this));
        {
            // Undoes the lending in the same order as a return: the call first, then its unit, so
            // a lender woken by the unit finds the call.
            std::lock_guard<std::mutex> guard(m_lock);
            m_lent.erase(std::find(m_lent.begin(), m_lent.end(), call));
            m_free.push_back(call);
        }
        m_free_count.Release();
        return rc;
    }
    *out = call;
    return 0;
}

// A call that is not in m_lent leaves both lists and the count as they were, so it cannot enter
// m_free twice.
ZvErrCode CCallPool::TakeBack(CCall* call) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_setup) return zverr::COMMON_NOT_INITIALIZED;
    auto it = std::find(m_lent.begin(), m_lent.end(), call);
    if (it == m_lent.end()) {
        ZV_LRPC_ERROR(kInternal, "Unknown call handle;pool 0x%p", static_cast<void*>(this));
        return kInternal;
    }
    m_lent.erase(it);
    m_free.push_back(call);
    m_free_count.Release();
    return 0;
}

// A lent call holds a pool reference until it is returned, so m_lent is normally empty by now;
// calls still in it are logged, not released. The free calls drop their own area references before
// the pool drops its one.
CCallPool::~CCallPool() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_setup) {
            if (!m_lent.empty())
                ZV_LRPC_ERROR(kInternal, "Non-empty used calls list in pool;pool 0x%p",
                              static_cast<void*>(this));
            for (CCall* call : m_free) call->Release();
            m_free.clear();
            m_index = m_capacity = std::numeric_limits<uint64_t>::max();
            m_setup = false;
        }
    }
    ZV_LRPC_TRACE("Destructor CCallPool");
    if (m_area) m_area->Release();
}

}  // namespace NS_ZvLRPC
