// The plain exports of the shared-memory calls: argument checks, object
// making and releasing; the work is in the area, call and pool classes.
#include <chrono>
#include <new>

#include "lrpc/area.h"
#include "lrpc/calls.h"
#include "lrpc/lrpc_log.h"
#include "lrpc/wait_handles.h"
#include "plat/fifo_semaphore.h"
#include "zvsys/export_guard.h"
#include "zvsysext/lrpc.h"

using NS_ZvLRPC::CCall;
using NS_ZvLRPC::CCallPool;
using NS_ZvLRPC::CClientArea;
using NS_ZvLRPC::CServerArea;
using NS_ZvSys::Guarded;

namespace {

// Returned for null arguments before an object is touched, and for a wait handle that is not in
// the table.
constexpr ZvErrCode kWrongArguments = zverr::COMMON_WRONG_ARGUMENTS;

// Makes an object, sets it up and hands it out; a failure releases it and
// leaves the out-parameter as it was.
template <class T, class Setup>
ZvErrCode Make(T** out, Setup&& setup) {
    return Guarded([&]() -> ZvErrCode {
        T* object = new (std::nothrow) T;
        if (!object) return zverr::COMMON_NO_MEMORY;
        // The destructor must cope with an object whose setup stopped halfway, since a failure
        // releases it like any other. CCall and CCallPool test m_setup and m_area for this.
        const ZvErrCode rc = setup(object);
        if (rc != 0) {
            object->Release();
            return rc;
        }
        *out = object;
        return 0;
    });
}

// Both open exports end here, so they differ in their signatures only.
ZvErrCode OpenClientArea(NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t timeout, CClientArea** area) {
    if (!scheme || !area) return kWrongArguments;
    return Make(area, [&](CClientArea* a) { return a->Open(scheme, timeout); });
}

ZvErrCode CreateServerArea(uint32_t size, NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t calls,
                           CServerArea** area) {
    if (!scheme || !area) return kWrongArguments;
    return Make(area, [&](CServerArea* a) { return a->Create(size, scheme, calls); });
}

// Plain buffers carry the tag kNone, whereas the block of a call carries its call index.
template <class Area>
ZvErrCode Alloc(Area* area, uint32_t size, void** buffer) {
    if (!area || !buffer) return kWrongArguments;
    return Guarded([&] { return area->AllocBuffer(buffer, size, NS_ZvLRPC::kNone); });
}

template <class Area>
ZvErrCode FreeInfo(Area* area, uint32_t* total, uint32_t* largest) {
    if (!area || !total || !largest) return kWrongArguments;
    return Guarded([&] { return area->GetFreeMemoryInfo(total, largest); });
}

// With no error code to return, a null area is answered with a null address.
template <class Area>
void* BaseAddress(Area* area) {
    return area ? area->Base() : nullptr;
}

// Drops the caller's reference, which need not destroy the object: a call keeps its area alive,
// and a lent call its pool. Null counts as already closed and returns 0.
template <class T>
ZvErrCode Close(T* object) {
    if (object) object->Release();
    return 0;
}

}  // namespace

// --- Client ------------------------------------------------------------------

ZvErrCode ZvLRPCStartup() {
    // No state is set here, so the other exports do not depend on this having been called.
    return 0;
}

ZvErrCode ZvLRPCCleanup() {
    return 0;
}

// The first argument is ignored; the result is that of ZvLRPCOpenAreaEx with the other three.
ZvErrCode ZvLRPCOpenArea(void*, NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t call_timeout_ms,
                         CClientArea** area) {
    return OpenClientArea(scheme, call_timeout_ms, area);
}

ZvErrCode ZvLRPCOpenAreaEx(NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t call_timeout_ms,
                           CClientArea** area) {
    return OpenClientArea(scheme, call_timeout_ms, area);
}

// Calls and pools made on the area hold their own references, so the object lasts until the last
// of them is gone.
ZvErrCode ZvLRPCCloseArea(CClientArea* area) {
    return Close(area);
}

void* ZvLRPCGetBaseAddress(CClientArea* area) {
    return BaseAddress(area);
}

ZvErrCode ZvLRPCAllocBuffer(CClientArea* area, uint32_t size, void** buffer) {
    return Alloc(area, size, buffer);
}

// Unlike the closing exports, a null buffer is refused here rather than passed over.
ZvErrCode ZvLRPCFreeBuffer(CClientArea* area, void* buffer) {
    if (!area || !buffer) return kWrongArguments;
    return Guarded([&] { return area->FreeBuffer(buffer); });
}

ZvErrCode ZvLRPCGetFreeMemoryInfo(CClientArea* area, uint32_t* total, uint32_t* largest) {
    return FreeInfo(area, total, largest);
}

// The index picks the block size from the area's table: with 5 entries, 0 to 4 are accepted and 5
// gives DB_NO_SUCH_TABLE, leaving *call as it was.
ZvErrCode ZvLRPCCreateCall(CClientArea* area, uintptr_t call_index, CCall** call) {
    if (!area || !call) return kWrongArguments;
    const ZvErrCode rc = Make(call, [&](CCall* c) { return c->Setup(area, call_index); });
    ZV_LRPC_TRACE("Created call;idx %d", static_cast<int>(call_index));
    return rc;
}

// Closing a call whose run is outstanding is accepted, but its block then stays allocated in the
// area.
ZvErrCode ZvLRPCCloseCall(CCall* call) {
    if (!call) return 0;
    // A lent call belongs to its pool until it goes back.
    if (call->IsLent()) return zverr::COMMON_NOT_SUPPORTED;
    call->Release();
    return 0;
}

// The pointer leads into the call's own block, which is freed with the call, so it must not be
// used after that or passed to ZvLRPCFreeBuffer.
ZvErrCode ZvLRPCGetCallParametersPointer(CCall* call, void** parameters) {
    if (!call || !parameters) return kWrongArguments;
    return Guarded([&] { return call->GetParametersPointer(parameters); });
}

// On success *event is a handle for ZvLRPCWaitHandle, not an address: descriptor 12 arrives as the
// pointer value 12 and must not be dereferenced.
ZvErrCode ZvLRPCAsyncCall(CCall* call, void** event) {
    if (!call || !event) return kWrongArguments;
    return Guarded([&] { return call->AsyncCall(event); });
}

// Blocks for up to the timeout that the area reports, not one given here. COMMON:TIMEOUT means the
// answer was not seen in time, so the parameters may still change.
ZvErrCode ZvLRPCSyncCall(CCall* call) {
    if (!call) return kWrongArguments;
    return Guarded([&] { return call->SyncCall(); });
}

ZvErrCode ZvLRPCWaitHandle(void* handle, uint32_t timeout_ms) {
    // Undoes the cast made when the handle went out. Values outside 0 to INT32_MAX cannot be a
    // descriptor and are refused before the narrowing to int, which could otherwise turn them into
    // another handle's number.
    const intptr_t value = reinterpret_cast<intptr_t>(handle);
    // Only a handle this library handed out and has not closed; the wait
    // holds its semaphore, so an area closed meanwhile ends it unharmed.
    const std::shared_ptr<plat::FifoSemaphore> semaphore =
        value < 0 || value > INT32_MAX ? nullptr
                                       : NS_ZvLRPC::WaitHandles::Find(static_cast<int>(value));
    if (!semaphore) {
        ZV_LRPC_ERROR(kWrongArguments, "Unknown wait handle 0x%p", handle);
        return kWrongArguments;
    }
    std::error_code ec;
    // A wait that succeeds takes one unit. For a call event this lowers the count from 2 to 1,
    // which is how TakeFree learns that the answer has been seen and the slot can be used again.
    if (semaphore->Wait(std::chrono::milliseconds(timeout_ms), ec)) return 0;
    if (!ec) return zverr::COMMON_TIMEOUT;
    ZV_LRPC_ERROR(zverr::COMMON_INTERNAL_ERROR, "%s wait error", "Handle");
    return zverr::COMMON_INTERNAL_ERROR;
}

ZvErrCode ZvLRPCCreateCallPool(CClientArea* area, uintptr_t call_index, uint32_t capacity,
                               CCallPool** pool) {
    if (!area || !pool) return kWrongArguments;
    // A local takes the result so that the log line below has a defined value to print, null after
    // a failure, without reading the caller's *pool.
    CCallPool* made = nullptr;
    const ZvErrCode rc =
        Make(&made, [&](CCallPool* p) { return p->Setup(area, call_index, capacity); });
    ZV_LRPC_INFO("Created call pool;pool 0x%p,call idx %d,capacity %d", static_cast<void*>(made),
                 static_cast<int>(call_index), static_cast<int>(capacity));
    if (rc == 0) *pool = made;
    return rc;
}

// Calls still lent keep the pool alive, so it is destroyed when the last of them is returned, not
// here.
ZvErrCode ZvLRPCCloseCallPool(CCallPool* pool) {
    return Close(pool);
}

// A timeout of 0 means no waiting: an empty pool answers COMMON:NO_FREE_OBJECTS at once.
ZvErrCode ZvLRPCGetCallFromPool(CCallPool* pool, CCall** call) {
    return ZvLRPCGetCallFromPoolEx(pool, 0, call);
}

ZvErrCode ZvLRPCGetCallFromPoolEx(CCallPool* pool, uint32_t timeout_ms, CCall** call) {
    if (!pool || !call) return kWrongArguments;
    return Guarded([&] { return pool->Lend(timeout_ms, call); });
}

// After success the caller must let go of the pointer: the call may already be lent to another
// thread, or destroyed if the pool had been closed.
ZvErrCode ZvLRPCReturnCallToPool(CCall* call) {
    if (!call) return kWrongArguments;
    return Guarded([&] { return call->ReturnToPool(); });
}

// --- Server ------------------------------------------------------------------

ZvErrCode ZvLRPCServerStartup() {
    return 0;
}

ZvErrCode ZvLRPCServerCleanup() {
    return 0;
}

ZvErrCode ZvLRPCServerCreateArea(uint32_t size, NS_ZvSysScheme::ZvDBScheme* scheme,
                                 CServerArea** area) {
    // Same as ZvLRPCServerCreateAreaEx with calls given as 10.
    return CreateServerArea(size, scheme, 10, area);
}

ZvErrCode ZvLRPCServerCreateAreaEx(uint32_t size, NS_ZvSysScheme::ZvDBScheme* scheme,
                                   uint32_t calls, CServerArea** area) {
    return CreateServerArea(size, scheme, calls, area);
}

// The server side's counterpart of ZvLRPCCloseArea, with the same rule that null succeeds.
ZvErrCode ZvLRPCServerCloseArea(CServerArea* area) {
    return Close(area);
}

void* ZvLRPCServerGetBaseAddress(CServerArea* area) {
    return BaseAddress(area);
}

ZvErrCode ZvLRPCServerAllocBuffer(CServerArea* area, uint32_t size, void** buffer) {
    return Alloc(area, size, buffer);
}

ZvErrCode ZvLRPCServerFreeBuffer(CServerArea* area, void* buffer) {
    if (!area || !buffer) return kWrongArguments;
    return Guarded([&] { return area->FreeBuffer(buffer); });
}

ZvErrCode ZvLRPCServerGetFreeMemoryInfo(CServerArea* area, uint32_t* total, uint32_t* largest) {
    return FreeInfo(area, total, largest);
}

ZvErrCode ZvLRPCServerRegisterHandlerByIndex(CServerArea* area, uintptr_t call_index,
                                             ZvLRPCServerHandler handler, void* user_value) {
    if (!area || !handler) return kWrongArguments;
    // The handler travels as an untyped pointer, so this export's signature is the last place
    // where the compiler checks its type.
    return area->RegisterHandler(call_index, reinterpret_cast<void*>(handler), user_value);
}

ZvErrCode ZvLRPCServerGetWaitHandle(CServerArea* area, void** handle) {
    if (!area || !handle) return kWrongArguments;
    return Guarded([&] { return area->GetWaitHandle(handle); });
}

// The server has to call this itself to get queued work done; a client's AddCall links the block
// and raises the server semaphore by one.
ZvErrCode ZvLRPCServerProcessIncomingCall(CServerArea* area) {
    if (!area) return kWrongArguments;
    return Guarded([&] { return area->ProcessIncomingCall(); });
}
