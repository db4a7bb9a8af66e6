// Server call processing: one queued call per successful wait on the wait
// handle. The block is taken off the execute list under the call mutex, its
// handler runs with no lock held, then the caller's event is raised to 2,
// its flag cleared and the client unit given back.
#include <chrono>

#include "lrpc/area.h"
#include "lrpc/area_layout.h"
#include "lrpc/lrpc_log.h"
#include "lrpc/wait_handles.h"

namespace NS_ZvLRPC {

namespace {

constexpr ZvErrCode kSyscall = zverr::COMMON_SYSCALL_FAILED;
constexpr ZvErrCode kInternal = zverr::COMMON_INTERNAL_ERROR;

using Handler = ZvErrCode (*)(void* parameters, void* user);

void* Handle(int fd) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(fd));
}

}  // namespace

ZvErrCode CServerArea::GetWaitHandle(void** handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_created) return zverr::COMMON_OBJECT_NOT_INITED;
    WaitHandles::Add(m_server_semaphore);
    *handle = Handle(m_server_semaphore->fd());
    ZV_LRPC_INFO("Call wait event 0x%p", *handle);
    return 0;
}

ZvErrCode CServerArea::RegisterHandler(uint64_t index, void* handler, void* user) {
    if (!handler) return zverr::COMMON_WRONG_ARGUMENTS;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_created) return zverr::COMMON_OBJECT_NOT_INITED;
    if (index >= m_handlers.size()) return zverr::COMMON_WRONG_ARGUMENTS;
    m_handlers[index] = {handler, user};
    ZV_LRPC_INFO("Handler with index %d was registered;handlers in all %d", static_cast<int>(index),
                 static_cast<int>(m_handlers.size()));
    return 0;
}

// The block at the head must be a used block of the area holding the
// parameter block of its index, and name an event of the area: a handler
// never writes outside the area.
ZvErrCode CServerArea::CheckQueuedBlock(uint32_t block, uint32_t call_index, uint32_t event) {
    const unsigned char* b = Base();
    const uint32_t size = LoadWord(b, block + kSizeAt);
    const bool fits = LoadWord(b, block + kMarkAt) == kUsedMark && size <= Size() - block &&
                      size >= m_parameter_sizes[call_index] + kBlockOverhead;
    if (!fits || event >= m_events.size()) {
        ZV_LRPC_ERROR(kInternal, "Invalid offset (too large) for call %d", static_cast<int>(block));
        return kInternal;
    }
    return 0;
}

ZvErrCode CServerArea::ProcessIncomingCall() {
    uint32_t block = 0;
    uint32_t call_index = 0;
    uint32_t event_index = 0;
    std::pair<void*, void*> entry;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_created) return zverr::COMMON_OBJECT_NOT_INITED;
        if (m_handlers.empty()) {
            ZV_LRPC_ERROR(kInternal, "Empty handlers list");
            return kInternal;
        }
        if (ZvErrCode rc = LockCalls()) return rc;
        auto fail = [&](ZvErrCode code) {
            UnlockCalls();
            return code;
        };
        unsigned char* b = Base();
        const uint32_t head = LoadWord(b, kExecHeadAt);
        if (head >= Size() || head > Size() - kBlockOverhead) {
            ZV_LRPC_ERROR(kInternal, "Invalid offset (too large) for call %d",
                          static_cast<int>(head));
            return fail(kInternal);
        }
        if (head < kHeaderSize) {
            ZV_LRPC_ERROR(kInternal, "Invalid offset (too small) for call %d",
                          static_cast<int>(head));
            return fail(kInternal);
        }
        const uint32_t next = LoadWord(b, head + kNextAt);
        if (head == LoadWord(b, kExecTailAt)) {
            if (next != kNone) {
                ZV_LRPC_ERROR(kInternal, "Invalid next block offset for single call in list %d",
                              static_cast<int>(next));
                return fail(kInternal);
            }
            StoreWord(b, kExecTailAt, kNone);
        } else if (next < kHeaderSize || next > Size() - kBlockOverhead) {
            ZV_LRPC_ERROR(kInternal, "Invalid offset (too large) for call %d",
                          static_cast<int>(next));
            return fail(kInternal);
        }
        StoreWord(b, kExecHeadAt, next);
        call_index = LoadWord(b, head + kPrevAt);
        if (call_index >= m_handlers.size()) {
            ZV_LRPC_ERROR(kInternal, "Call index %d exceeds handlers array size %d",
                          static_cast<int>(call_index), static_cast<int>(m_handlers.size()));
            return fail(kInternal);
        }
        event_index = LoadWord(b, head + kFifthAt);
        if (ZvErrCode rc = CheckQueuedBlock(head, call_index, event_index)) return fail(rc);
        block = head;
        entry = m_handlers[call_index];
        UnlockCalls();
    }

    if (entry.first) {
        const auto handler = reinterpret_cast<Handler>(entry.first);
        if (ZvErrCode rc = handler(Base() + block + kBlockHeader, entry.second))
            ZV_LRPC_ERROR(rc, "Error occur while handling call with index %d",
                          static_cast<int>(call_index));
    } else {
        ZV_LRPC_WARNING("Handler for call with index %d is NULL", static_cast<int>(call_index));
    }

    std::lock_guard<std::mutex> guard(m_lock);
    if (ZvErrCode rc = LockCalls()) return rc;
    auto fail = [&](ZvErrCode code) {
        UnlockCalls();
        return code;
    };
    unsigned char* b = Base();
    // The event index as it was checked before the handler ran.
    plat::FifoSemaphore* event = nullptr;
    if (ZvErrCode rc = m_events.Get(event_index, &event)) {
        ZV_LRPC_ERROR(rc, "Cannot get event by index;idx %d", static_cast<int>(event_index));
        return fail(rc);
    }
    // The run is over: the block may start again once its caller has seen it.
    StoreWord(b, block + kFifthAt, kNone);
    std::error_code ec;
    uint32_t previous = 0;
    if (!event->Release(2, &previous, ec)) {
        ZV_LRPC_ERROR(kSyscall, "Cannot set event;idx %d,system error %r",
                      static_cast<int>(event_index), ec.value());
        return fail(kSyscall);
    }
    if (previous != 0) {
        ZV_LRPC_ERROR(kSyscall, "Call event wasn't free;prevCount %d,event idx %d,call idx %d",
                      static_cast<int>(previous), static_cast<int>(event_index),
                      static_cast<int>(call_index));
        return fail(kSyscall);
    }
    if (ZvErrCode rc = m_events.GiveBack(event_index)) {
        ZV_LRPC_ERROR(rc, "Cannot push event;idx %d", static_cast<int>(event_index));
        return fail(rc);
    }
    UnlockCalls();
    // The slot needs no list: given back once the mutex is free for the
    // next call.
    if (!m_client_semaphore.Release(1, nullptr, ec)) {
        ZV_LRPC_ERROR(kSyscall, "Cannot release client semaphore;0x%p,call idx %d,system err %r",
                      Handle(m_client_semaphore.fd()), static_cast<int>(call_index), ec.value());
        return kSyscall;
    }
    return 0;
}

}  // namespace NS_ZvLRPC
