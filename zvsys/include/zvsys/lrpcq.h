// ZvLRPCQ: local queues, the duplex channels between a program and a server
// (the router) on the same machine. A channel is two one-way rings in shared
// memory, one per direction, each with a data event (the writer published a
// batch) and a space event (the reader released packets while the writer
// asked for it).
//
// A server listens under a name, a socket in the user's private runtime
// folder (plat/runtime_dir.h). A client connects by that name and sends the
// connect request; the server makes the rings and their events, owner-only,
// and hands them back over the connection, which then stays open as the
// channel's life line: when either side disconnects or its process ends,
// the other side's waits end with LRPCQ:CLOSED. A server accepts only
// processes of its own user, and a client talks only to a server of its own.
//
// Writing is zero-copy and batched: ZvLRPCQStartWriting opens a batch,
// ZvLRPCQAllocate reserves packets in place in the ring, and
// ZvLRPCQFinishWriting publishes all of them with one store and one event.
// ZvLRPCQRead returns a pointer into the ring that stays valid until
// ZvLRPCQFinishReading. Offsets and packet headers that the other process
// wrote are checked: a bad one gives LRPCQ:CORRUPTED, never an access
// outside the ring.
//
// Every export returns an error code; COMMON:WRONG_ARGUMENTS for a null
// handle or a null or empty required argument. Timeouts are milliseconds; 0
// means "do not wait". The calls on the rings return LRPCQ:CLOSED while the
// channel is not connected.
//
// Threads: one thread may write while another reads the same channel. The
// write lock serialises the write-ring calls, the read lock the read-ring
// calls; connect and disconnect take both (a disconnect waits for a read or
// write that is waiting). A read that waits holds the read lock meanwhile.
//
// Wait handles are descriptors to poll for readability (POLLIN). The read
// handle turns readable when data may be there or the peer has gone, the
// write handle when space may be there or the peer has gone, the closed
// handle when the peer has disconnected or gone. The calls reset them: a read
// that finds the ring empty clears the read handle, an allocation that finds
// no room clears the write handle; so poll, then call with timeout 0 until it
// reports LRPCQ:TIMEOUT. The channel owns the handles until it disconnects.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"

class CLrpcqChannel;
class CLrpcqServer;

// The ring size of a new channel: 10 MiB for each direction.
inline constexpr uint32_t kZvLrpcqDefaultBufferSize = 0xA00000;
// The largest ring a new server hands out: 64 MiB (room for a frame of the
// largest size, 16 MiB, at any ring position).
inline constexpr uint32_t kZvLrpcqDefaultMaxBufferSize = 0x4000000;

// Makes an unconnected channel.
ZV_API ZvErrCode ZvLRPCQCreate(CLrpcqChannel** channel);
// Ring size, header included, for the next connect; at least 1024.
ZV_API ZvErrCode ZvLRPCQSetBufferSize(CLrpcqChannel* channel, uint32_t size);
// Connects to the server `server_name` (letters, digits, '_', '-', '.', not
// starting with '.'); timeout at least 100. LRPCQ:NO_SERVER when none
// listens, LRPCQ:TIMEOUT when it does not answer in time, LRPCQ:CLOSED when
// it refuses, LRPCQ:ALREADY_CONNECTED on a connected channel.
ZV_API ZvErrCode ZvLRPCQConnect(CLrpcqChannel* channel, const char* server_name, uint32_t timeout);
// Disconnects (0 also when not connected); the channel may connect again.
ZV_API ZvErrCode ZvLRPCQDisconnect(CLrpcqChannel* channel);
// Disconnects and destroys the channel; returns the disconnect's result.
ZV_API ZvErrCode ZvLRPCQFree(CLrpcqChannel* channel);

// Starts listening under `name` (rules as for ZvLRPCQConnect).
ZV_API ZvErrCode ZvLRPCQCreateServer(const char* name, CLrpcqServer** server);
ZV_API ZvErrCode ZvLRPCQFreeServer(CLrpcqServer* server);
// Copies the server's name: COMMON:BUFFER_TOO_SMALL when size is less than
// its length + 1.
ZV_API ZvErrCode ZvLRPCQGetServerName(CLrpcqServer* server, char* buffer, uint32_t size);
// Waits up to timeout for one client and opens its channel. Returns 0 with
// *channel null when a client came but was not accepted (another user, a bad
// request); LRPCQ:TIMEOUT when none came. COMMON:SYSCALL_FAILED with a
// channel when the client could not be told (it will not use the channel:
// free it). Clients that connected but have not sent their request yet wait
// for a later call (each at most 5 s, then it is closed); they never hold up
// a client whose request is there.
ZV_API ZvErrCode ZvLRPCQListen(CLrpcqServer* server, CLrpcqChannel** channel, uint32_t timeout);
// Makes the ZvLRPCQListen that waits now on the server (or else the next
// one) return LRPCQ:TIMEOUT at once, so a listener told to stop need not
// wait out its time. Any thread may call it while the server exists.
ZV_API ZvErrCode ZvLRPCQWakeListener(CLrpcqServer* server);
// The largest ring size the server accepts in a request (at least 1024;
// kZvLrpcqDefaultMaxBufferSize until set); a client that asks for more is
// refused.
ZV_API ZvErrCode ZvLRPCQSetServerMaxBufferSize(CLrpcqServer* server, uint32_t size);

// Writes one packet by copy (size 0 does nothing). Without an open batch it
// is published at once; inside the caller's batch it only joins it.
// COMMON:OVERFLOW for a packet that can never fit (an empty ring takes any
// packet up to half its data area, larger ones depending on where its
// offsets stand; at most buffer size - 36 bytes), LRPCQ:TIMEOUT when no
// room came in time, LRPCQ:PEER_NOT_ALIVE when the reader has released
// nothing for the peer-alive timeout while packets wait.
ZV_API ZvErrCode ZvLRPCQWrite(CLrpcqChannel* channel, const void* data, uint32_t size,
                              uint32_t timeout);
// Connects first when not connected (no 100 ms minimum), then writes; a
// failed write disconnects.
ZV_API ZvErrCode ZvLRPCQWriteAndConnectIfNeeded(CLrpcqChannel* channel, const void* data,
                                                uint32_t size, uint32_t timeout,
                                                const char* server_name, uint32_t connect_timeout);
ZV_API ZvErrCode ZvLRPCQStartWriting(CLrpcqChannel* channel);  // LRPCQ:WRITE_ALREADY when open
// Reserves one packet of the open batch (LRPCQ:WRITE_NOT_STARTED without
// one) and returns its body in the ring; size 0 does nothing.
ZV_API ZvErrCode ZvLRPCQAllocate(CLrpcqChannel* channel, void** body, uint32_t size,
                                 uint32_t timeout);
ZV_API ZvErrCode ZvLRPCQFinishWriting(CLrpcqChannel* channel);  // publishes the batch
ZV_API ZvErrCode ZvLRPCQCancelWriting(CLrpcqChannel* channel);  // drops it without a trace

// Waits for a packet and returns its body in the ring and its size; it stays
// there until ZvLRPCQFinishReading (a second read returns it again). Packets
// published before the peer disconnected are still read; LRPCQ:CLOSED comes
// when the ring is empty.
ZV_API ZvErrCode ZvLRPCQRead(CLrpcqChannel* channel, const void** body, uint32_t* size,
                             uint32_t timeout);
// Reads one packet into the caller's buffer and releases it; a packet larger
// than *size stays in the ring, *size becomes its size and the result is
// COMMON:REAL_SIZE_RETURNED.
ZV_API ZvErrCode ZvLRPCQReadBuffer(CLrpcqChannel* channel, void* buffer, uint32_t* size,
                                   uint32_t timeout);
// Releases the packet of the last read (nothing without one).
ZV_API ZvErrCode ZvLRPCQFinishReading(CLrpcqChannel* channel);

ZV_API ZvErrCode ZvLRPCQGetReadWaitHandle(CLrpcqChannel* channel, int* handle);
ZV_API ZvErrCode ZvLRPCQGetWriteWaitHandle(CLrpcqChannel* channel, int* handle);
ZV_API ZvErrCode ZvLRPCQGetClosedWaitHandle(CLrpcqChannel* channel, int* handle);
// The bare events behind the read and write handles, without the peer's
// hang-up: for a waiter that watches the closed handle beside them anyway and
// would rather not hold a descriptor more per handle. They are signalled
// exactly when the handles above are, apart from the hang-up.
ZV_API ZvErrCode ZvLRPCQGetReadEventHandle(CLrpcqChannel* channel, int* handle);
ZV_API ZvErrCode ZvLRPCQGetWriteEventHandle(CLrpcqChannel* channel, int* handle);

// A writer whose reader has released nothing for `ms` while packets wait
// gets LRPCQ:PEER_NOT_ALIVE (0: no check).
ZV_API ZvErrCode ZvLRPCQSetPeerAliveTimeout(CLrpcqChannel* channel, uint32_t ms);
// Asks the reader (flag 1) to signal the write handle after every released
// packet, for a writer that waits in an event loop of its own; 0 stops it.
ZV_API ZvErrCode ZvLRPCQWriterNeedReadEventSignal(CLrpcqChannel* channel, uint32_t flag);
