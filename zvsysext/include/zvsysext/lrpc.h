// Shared-memory calls between processes of one user on one machine.
//
// A server creates an area named after a table scheme: every table is one
// call, its position in the scheme the call index, and its record structure
// (ZvRecordGetStructSize) the call's parameter block. The server registers a
// handler per index and, after each successful wait on its wait handle, lets
// the library run the handler of the next queued call. A client opens the
// area with an equal scheme, makes calls (singly or in pools), writes the
// parameters into the call's block and starts the call; the handler reads
// and writes that very block, so results come back in it.
//
// Handles are reference counted (IRc); closing one drops the caller's
// reference, and the close functions take null. A call holds its area; a
// pool holds its area and owns its calls; a lent call holds its pool.
//
// Wait handles: the server's wait handle and the event handle of an
// asynchronous call are descriptors (the handle's value) that poll readable
// when signalled; a successful wait takes one unit: poll for POLLIN, then
// ZvLRPCWaitHandle(handle, 0), or ZvLRPCWaitHandle alone. They belong to the
// area: never close them. ZvLRPCWaitHandle takes only handles the library
// handed out, while their area is open: any other value gives
// COMMON:WRONG_ARGUMENTS (logged) and no descriptor is touched.
//
// Every function returns 0 or an error code (zvsys/errors.h). A null handle
// or out-parameter gives COMMON:WRONG_ARGUMENTS; a failure leaves
// out-parameters untouched. Failures beyond argument checks are logged under
// "zvlrpc".
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"
#include "zvsys/scheme.h"

namespace NS_ZvLRPC {
class CClientArea;
class CServerArea;
class CCall;
class CCallPool;
}  // namespace NS_ZvLRPC

// Runs a call on its parameter block; the result is only logged (the client
// learns the outcome through the block).
typedef ZvErrCode (*ZvLRPCServerHandler)(void* parameters, void* user_value);

// --- Client ------------------------------------------------------------------

ZV_API ZvErrCode ZvLRPCStartup();  // keeps no state; always 0
ZV_API ZvErrCode ZvLRPCCleanup();  // keeps no state; always 0
// `unused` is ignored; as ZvLRPCOpenAreaEx.
ZV_API ZvErrCode ZvLRPCOpenArea(void* unused, NS_ZvSysScheme::ZvDBScheme* scheme,
                                uint32_t call_timeout_ms, NS_ZvLRPC::CClientArea** area);
// Opens the area a server made for an equal scheme; synchronous calls wait
// call_timeout_ms for their answer. No such area: COMMON:OBJECT_NOT_INITED.
ZV_API ZvErrCode ZvLRPCOpenAreaEx(NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t call_timeout_ms,
                                  NS_ZvLRPC::CClientArea** area);
ZV_API ZvErrCode ZvLRPCCloseArea(NS_ZvLRPC::CClientArea* area);
// This process's view of the area; null for a null handle.
ZV_API void* ZvLRPCGetBaseAddress(NS_ZvLRPC::CClientArea* area);
ZV_API ZvErrCode ZvLRPCAllocBuffer(NS_ZvLRPC::CClientArea* area, uint32_t size, void** buffer);
ZV_API ZvErrCode ZvLRPCFreeBuffer(NS_ZvLRPC::CClientArea* area, void* buffer);
ZV_API ZvErrCode ZvLRPCGetFreeMemoryInfo(NS_ZvLRPC::CClientArea* area, uint32_t* total,
                                         uint32_t* largest);

// A call of one index with its parameter block; an index past the scheme's
// tables gives DB:NO_SUCH_TABLE.
ZV_API ZvErrCode ZvLRPCCreateCall(NS_ZvLRPC::CClientArea* area, uintptr_t call_index,
                                  NS_ZvLRPC::CCall** call);
// A lent call stays lent: COMMON:NOT_SUPPORTED (give it back with
// ZvLRPCReturnCallToPool). A call closed while its run is outstanding
// leaves its block in the area.
ZV_API ZvErrCode ZvLRPCCloseCall(NS_ZvLRPC::CCall* call);
ZV_API ZvErrCode ZvLRPCGetCallParametersPointer(NS_ZvLRPC::CCall* call, void** parameters);
// Queues the call; the event handle is signalled when it is done. A call
// whose previous run is outstanding gives COMMON:INVALID_OBJECT_STATE; with
// every call slot taken for 1000 ms, COMMON:TIMEOUT.
ZV_API ZvErrCode ZvLRPCAsyncCall(NS_ZvLRPC::CCall* call, void** event);
// Queues the call and waits for it up to the area's call timeout
// (COMMON:TIMEOUT; the call still runs on the server).
ZV_API ZvErrCode ZvLRPCSyncCall(NS_ZvLRPC::CCall* call);
// Takes one unit of a wait handle, waiting up to timeout_ms: 0 or
// COMMON:TIMEOUT; a value that is no live wait handle of this library:
// COMMON:WRONG_ARGUMENTS.
ZV_API ZvErrCode ZvLRPCWaitHandle(void* handle, uint32_t timeout_ms);

// A pool of `capacity` calls of one index (0: COMMON:SYSCALL_FAILED).
ZV_API ZvErrCode ZvLRPCCreateCallPool(NS_ZvLRPC::CClientArea* area, uintptr_t call_index,
                                      uint32_t capacity, NS_ZvLRPC::CCallPool** pool);
ZV_API ZvErrCode ZvLRPCCloseCallPool(NS_ZvLRPC::CCallPool* pool);
// Lends the call returned last; none free: COMMON:NO_FREE_OBJECTS.
ZV_API ZvErrCode ZvLRPCGetCallFromPool(NS_ZvLRPC::CCallPool* pool, NS_ZvLRPC::CCall** call);
ZV_API ZvErrCode ZvLRPCGetCallFromPoolEx(NS_ZvLRPC::CCallPool* pool, uint32_t timeout_ms,
                                         NS_ZvLRPC::CCall** call);
// A call not lent by a pool: COMMON:NOT_SUPPORTED.
ZV_API ZvErrCode ZvLRPCReturnCallToPool(NS_ZvLRPC::CCall* call);

// --- Server ------------------------------------------------------------------

ZV_API ZvErrCode ZvLRPCServerStartup();  // keeps no state; always 0
ZV_API ZvErrCode ZvLRPCServerCleanup();  // keeps no state; always 0
// As ZvLRPCServerCreateAreaEx with 10 concurrent calls.
ZV_API ZvErrCode ZvLRPCServerCreateArea(uint32_t size, NS_ZvSysScheme::ZvDBScheme* scheme,
                                        NS_ZvLRPC::CServerArea** area);
// Attaches to a live area of the scheme's name (same size and scheme), else
// creates one of `size` bytes with 1 to 54 concurrent calls.
ZV_API ZvErrCode ZvLRPCServerCreateAreaEx(uint32_t size, NS_ZvSysScheme::ZvDBScheme* scheme,
                                          uint32_t calls, NS_ZvLRPC::CServerArea** area);
ZV_API ZvErrCode ZvLRPCServerCloseArea(NS_ZvLRPC::CServerArea* area);
ZV_API void* ZvLRPCServerGetBaseAddress(NS_ZvLRPC::CServerArea* area);
ZV_API ZvErrCode ZvLRPCServerAllocBuffer(NS_ZvLRPC::CServerArea* area, uint32_t size,
                                         void** buffer);
ZV_API ZvErrCode ZvLRPCServerFreeBuffer(NS_ZvLRPC::CServerArea* area, void* buffer);
ZV_API ZvErrCode ZvLRPCServerGetFreeMemoryInfo(NS_ZvLRPC::CServerArea* area, uint32_t* total,
                                               uint32_t* largest);
// Sets (or replaces) the handler of one index; an index past the scheme's
// tables gives COMMON:WRONG_ARGUMENTS.
ZV_API ZvErrCode ZvLRPCServerRegisterHandlerByIndex(NS_ZvLRPC::CServerArea* area,
                                                    uintptr_t call_index,
                                                    ZvLRPCServerHandler handler, void* user_value);
// Signalled once per queued call; each successful wait is followed by
// exactly one ZvLRPCServerProcessIncomingCall.
ZV_API ZvErrCode ZvLRPCServerGetWaitHandle(NS_ZvLRPC::CServerArea* area, void** handle);
// Takes the next queued call, runs its handler with no lock held (an index
// without one is answered as it stands) and signals the caller.
ZV_API ZvErrCode ZvLRPCServerProcessIncomingCall(NS_ZvLRPC::CServerArea* area);
