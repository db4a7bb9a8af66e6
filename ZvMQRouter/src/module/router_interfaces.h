// The router's own interfaces (those the base library never sees are here;
// the shared ones are in zvsys/router_services.h). Every interface keeps the
// router's order of operations; reference-counted ones take destructor,
// AddRef and Release from IRc (slots 0-2), so an object keeps one count.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/mq_transport.h"
#include "zvsys/rc.h"
#include "zvsys/router_services.h"

// A unit of work run on a worker of the completion port.
//
// Execute receives the port's dispatch lock (held, may be null) and must
// Unlock it exactly once. A task with a lock of its own takes that lock
// first and then releases the dispatch lock, so that tasks popped in order
// also start in order; a task without one releases it at once.
class IIocpTask : public IRc, public CQueueElem {
  public:
    virtual void Execute(ICs* dispatch) = 0;
    virtual const char* GetName() = 0;
};

// The completion port as modules see it. Post takes a reference of its own.
class IIocp {
  public:
    virtual void Post(IIocpTask* task) = 0;
    // False (nothing queued) when the task already waits in the queue or the
    // port does not run.
    virtual bool PostIfNotQueued(IIocpTask* task) = 0;

  protected:
    ~IIocp() = default;
};

// A scheduled job; GetTask returns its task with a new reference.
class ISchJob : public IRc {
  public:
    virtual IIocpTask* GetTask() = 0;
};

// Timed work: due runs are posted to the completion port.
//
// Times are 100-ns units on the monotonic clock: a start greater than 0 is
// the absolute due time of the first run, 0 or less is relative (-10000 * n
// is n ms from now). A period of 0 ms is a one-shot job. With `job` the
// caller receives the job with the creator's reference and must Release it.
class IScheduler {
  public:
    virtual ZvErrCode Schedule(IIocpTask* task, const int64_t* start, int32_t period_ms,
                               ISchJob** job) = 0;
    virtual void Cancel(ISchJob* job) = 0;

  protected:
    ~IScheduler() = default;
};

// The thread watchdog. UnregisterThread, MarkBusy and MarkIdle act on the
// calling thread's own slot and may only be called by a registered thread.
class IThreadWatchDog {
  public:
    virtual ZvErrCode RegisterThread(uint32_t thread_id, const char* category, uint32_t warning_ms,
                                     uint32_t error_ms) = 0;
    virtual void UnregisterThread() = 0;
    // The previous busy-since value of the caller's slot (0 when it was idle).
    virtual uint32_t MarkBusy() = 0;
    virtual void MarkIdle() = 0;
    virtual uint32_t GetTlsIndex() = 0;
    virtual ~IThreadWatchDog() = default;
};

// A frame buffer with a send priority (bits 8..15 of the frame's flags).
class IBytesWLenPriority : public IBytesWLen {
  public:
    virtual uint8_t GetPriority() = 0;
    virtual void SetPriority(uint8_t priority) = 0;
};

// Processors of received frames. A LLMsgHeader* handed to one points at an
// aligned copy of the header; `body` at the `size` bytes behind it.
class ILLMsgTypeProc {
  public:
    virtual ZvErrCode ProcessLLMsg(const LLMsgHeader* header, const void* body,
                                   IMsgConnection* from) = 0;

  protected:
    ~ILLMsgTypeProc() = default;
};

// Receives the whole frame (header and body in one buffer).
class ILLMsgBufferProc {
  public:
    virtual ZvErrCode ProcessLLMsg(IBytesWLen* frame, IMsgConnection* from) = 0;

  protected:
    ~ILLMsgBufferProc() = default;
};

// Sees every frame first: 0 lets processing go on, COMMON:MESSAGE_WAS_INTERCEPTED
// (9) takes the frame, anything else is an error.
class ILLMsgStackProc {
  public:
    virtual ZvErrCode ProcessLLMsg(const LLMsgHeader* header, const void* body,
                                   IMsgConnection* from) = 0;

  protected:
    ~ILLMsgStackProc() = default;
};

// A call a module hands along to be run once (the completion of a link's login).
class ICall : public IRc {
  public:
    virtual void Call() = 0;
};

// What a module learns of links, always on the main thread, one event at a
// time and in the order the events happened. Link kinds: 1 uplink, 2
// downlink, 4 direct link, 8 local link, 0x80 undefined.
class ILinkNotifHandler : public IRc {
  public:
    virtual void OnLoginSucceeded(IMsgConnection* connection, bool local, bool opos_def,
                                  const char* peer) = 0;
    // After the local application service has taken a new local link.
    virtual void OnLoginSucceededAfterUser(IMsgConnection* connection, bool local, bool opos_def,
                                           const char* peer) = 0;
    virtual void OnLoginFailed(IMsgConnection* connection, ZvErrCode code) = 0;
    virtual void OnClose(IMsgConnection* connection, uint32_t code, uint32_t link_kind,
                         const char* peer) = 0;
    // After OnLoginSucceeded, before the login completes: a handler that
    // cannot serve the new link yet keeps `completion` (a reference of its
    // own) and calls it once it can, or only releases it when the link
    // closes first; true when it kept it. Until then the link's program
    // sends nothing that is read and receives nothing.
    virtual bool HoldLoginCompletion(IMsgConnection*, ICall*) { return false; }
};

// A link's peer as its transport knows it: host text and port.
class IConnectionHostsInfo : public IRc {
  public:
    virtual const char* GetHost() = 0;
    virtual uint32_t GetPort() = 0;
};

// A FIFO of frame buffers handed between a link's dispatcher, its crypto
// object and its transport. Pop hands the queue's reference to the caller;
// Push takes one of its own (false, nothing queued, when the buffer already
// sits in a queue). `lock` false: the caller already holds the queue's lock.
class IBytesPriorProtPtrList {
  public:
    virtual IBytesWLen* Pop(bool lock) = 0;
    virtual void Clear(bool lock) = 0;
    virtual bool Push(IBytesWLen* buffer, bool lock) = 0;
    virtual ~IBytesPriorProtPtrList() = default;
};

// The link's crypto object as its data dispatcher calls it. Connect,
// Disconnect, SendCopy, SendQueue and Send receive the caller's held lock
// and release it (hand-over).
class IConnCrypto : public IRc {
  public:
    virtual int64_t GetConnectionId() = 0;
    virtual bool IsOutgoing() = 0;
    virtual ZvErrCode Connect(ICs* held) = 0;
    virtual void Disconnect(bool mark_dead, bool graceful, ICs* held) = 0;
    virtual ZvErrCode SendCopy(const void* data, uint64_t length, uint8_t priority, ICs* held) = 0;
    // Pops buffers from `queue` and sends them; what it does not take stays.
    virtual ZvErrCode SendQueue(IBytesPriorProtPtrList* queue, ICs* held) = 0;
    virtual ZvErrCode Send(IBytesWLen* buffer, ICs* held) = 0;
    virtual bool IsDefaultUpLink() = 0;
    // The transport's host information (no reference added).
    virtual IConnectionHostsInfo* GetHostsInfo() = 0;
    // True when the transport's peer has hung up or the link is closing.
    virtual bool IsPeerGone() { return false; }
};

// The data dispatcher as the link's crypto object calls it: the decrypted
// byte stream, the end of the login and the close. Each operation receives
// the caller's held lock (may be null) and releases it.
class ICryptoConnHandler : public IRc {
  public:
    // `completion` (may be null) finishes the crypto object's login once the
    // main thread has told the modules.
    virtual void OnLoginSucceeded(bool local, bool opos_def, bool trusted, const char* peer,
                                  ICs* held, ICall* completion) = 0;
    virtual void OnLoginFailed(ZvErrCode code, ICs* held) = 0;
    virtual void OnClose(uint32_t code, bool final, ICs* held) = 0;
    virtual void OnDataReceived(const void* data, uint32_t length, ICs* held) = 0;
};

// One connection of any transport as the router sees it. Every `held` lock
// (may be null) is held by the caller on entry and released by the call
// (hand-over: the connection's hand-over lock, the caller's lock released,
// the main lock, the hand-over lock released), so work of two callers that
// hold the same outer lock arrives in the order they held it.
class IConnection : public IRc {
  public:
    virtual int64_t GetLUID() = 0;
    virtual bool IsOutgoing() = 0;
    virtual bool IsLocal() = 0;
    virtual ZvErrCode Connect(ICs* held) = 0;
    virtual ZvErrCode Close(bool set_dead, bool graceful, ICs* held) = 0;
    virtual ZvErrCode SendData(const void* data, uint64_t length, uint8_t priority, ICs* held) = 0;
    virtual ZvErrCode SendQueue(IBytesPriorProtPtrList* queue, ICs* held) = 0;
    virtual ZvErrCode Send(IBytesWLen* buffer, ICs* held) = 0;
    virtual ZvErrCode PostData(const void* data, uint64_t length, uint8_t priority) = 0;
    virtual ZvErrCode PostBuffer(IBytesWLenPriority* source) = 0;
    virtual ZvErrCode Post(IBytesWLen* buffer) = 0;
    virtual void SuspendReceive(ICs* held) = 0;
    virtual void SuspendReceiveAsync() = 0;
    virtual void ResumeReceive() = 0;
    // The connection keeps the object; no reference is added.
    virtual IConnectionHostsInfo* GetHostsInfo() = 0;
    // True when the peer has hung up or the connection is closing, before
    // its close is reported (a transport that cannot tell says false).
    virtual bool IsPeerGone() { return false; }
};

// The events of a connection, as its handler chain (the link's crypto
// object) receives them. Each event passes the caller's held lock (may be
// null), which the handler releases.
class IConnHandler : public IRc {
  public:
    virtual void OnConnected(ICs* held) = 0;
    virtual void OnConnectFailed(ZvErrCode code, ICs* held) = 0;
    virtual void OnAccepted(ICs* held) = 0;
    virtual void OnClosed(ZvErrCode code, bool final, ICs* held) = 0;
    virtual void OnData(const void* data, uint32_t length, ICs* held) = 0;
};

// A caller of the reply service that waits for the answer to one send: it
// gets exactly one of Reply (header size: the reply's length) or
// ReplyFailed (MQ:TIMEOUT), on whatever thread answers.
class IReplyCallback : public IRc {
  public:
    virtual ZvErrCode Reply(const LLMsgHeader* header, const void* reply,
                            IMsgConnection* from) = 0;
    virtual ZvErrCode ReplyFailed(ZvErrCode code, uint64_t send_id) = 0;
};

// The descriptor of a delivered send, handed as the frame header to the
// processor of the carried message: its LL header (the inner type and size,
// the send frame's flags), the send id and the sending router's address
// (valid while the call runs). The operations that take such a header
// (PostReplyFor, GetSendId, GetSenderAddress, ReSendFor) answer only for one
// the service is delivering on the calling thread; for any other header (a
// frame of that type that came over a link by itself) MQ:PROTOCOL_ERROR.
struct ReplyExtHeader {
    LLMsgHeader header;
    uint64_t send_id;
    const char* sender;
};

// Sends that expect a reply, and their replies, between routers. Time-outs
// are in 100-ns units. Every operation may be called on any thread.
class IReplyService {
  public:
    virtual ZvErrCode SendWithNewId(const char* to, const void* block, uint32_t size,
                                    uint64_t timeout, uint32_t type, IReplyCallback* callback,
                                    uint64_t* send_id, uint32_t flags) = 0;
    virtual ZvErrCode PostReplyFor(const void* block, uint32_t size,
                                   const LLMsgHeader* ext_header) = 0;
    virtual ZvErrCode PostReply(const void* block, uint32_t size, uint64_t send_id,
                                uint32_t flags) = 0;
    virtual ZvErrCode GetSendId(const LLMsgHeader* ext_header, uint64_t* send_id) = 0;
    virtual ZvErrCode GetSenderAddress(const LLMsgHeader* ext_header, char* buffer,
                                       size_t size) = 0;
    virtual ZvErrCode NewSendId(uint64_t* send_id) = 0;
    virtual ZvErrCode Send(const char* to, const void* block, uint32_t size, uint64_t timeout,
                           uint32_t type, IReplyCallback* callback, uint64_t send_id,
                           uint32_t flags) = 0;
    virtual ZvErrCode ReSendFor(const char* to, const void* block, uint32_t size,
                                const LLMsgHeader* ext_header, uint32_t flags) = 0;
    virtual ZvErrCode ReSend(const char* to, const void* block, uint32_t size, uint32_t type,
                             uint64_t send_id, uint32_t flags) = 0;
    // `inner` receives the carried message's LL header (flags 0), `message`
    // a pointer to it inside `body`.
    virtual ZvErrCode ReceiveSend(const char* own_application, const LLMsgHeader* header,
                                  const void* body, IMsgConnection* from, LLMsgHeader* inner,
                                  const void** message) = 0;
    virtual ZvErrCode BuildReply(IBytesWLen* buffer, uint64_t send_id, const char* sender,
                                 const void* block, uint32_t size) = 0;
    // `out` receives a new buffer with its creator's reference.
    virtual ZvErrCode BuildReplyNew(IBytesWLenPriority** out, uint64_t send_id,
                                    const char* sender, const void* block, uint32_t size) = 0;
    virtual ZvErrCode SendFromLocal(const char* to, const void* block, uint32_t size,
                                    uint64_t timeout, uint32_t type, uint64_t send_id,
                                    uint32_t flags) = 0;
    virtual ~IReplyService() = default;
};

// The service registry's answers to one request, each called exactly once
// (on the main thread, or a reply service thread for a resolution answered
// from up the tree).
class IServOperCallback : public IRc {
  public:
    virtual void Succeeded() = 0;
    virtual void Failed(ZvErrCode code) = 0;
};

class IServResolveCallback : public IRc {
  public:
    virtual void Resolved(const char* service, const char* address) = 0;
    virtual void Failed(const char* service, ZvErrCode code) = 0;
};

// The service registry. Every request only queues a call to the main
// thread, where the work and the answer happen; SetNodeName runs at once.
class IServices {
  public:
    virtual ZvErrCode Resolve(IServResolveCallback* callback, const char* service,
                              int32_t timeout_ms, const char* const* exclude,
                              uint32_t exclude_count) = 0;
    virtual ZvErrCode Register(IServOperCallback* callback, const char* service,
                               const char* address, int32_t type, IMsgConnection* owner) = 0;
    virtual ZvErrCode Unregister(IServOperCallback* callback, const char* service,
                                 const char* address, IMsgConnection* owner) = 0;
    virtual void SetNodeName(const char* node, uint32_t role) = 0;

  protected:
    ~IServices() = default;
};
