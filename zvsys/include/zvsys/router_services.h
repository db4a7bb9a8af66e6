// The router's interfaces that this library's router statistics service
// calls and implements. The router includes this header and implements
// them; the service runs inside the router process (see mqstat.h,
// ZvMQStatGetService).
//
// Every interface keeps the router's order of operations. IModuleServices
// and IRouter are declared whole; of IUser only the operations the service
// uses are declared, in their order, and the router adds the others at their
// places when it implements them.
//
// Reference-counted interfaces declare their own AddRef and Release (no
// shared base with a count), so that one object with several of these bases
// can keep a single count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zvsys/errors.h"

struct ZvMsg;
struct LLMsgHeader;
class ILoginCallback;
class ILogoutCallback;
class IMsgConnection;
class IIocp;
class IScheduler;
class IReplyService;
class IAuthService;
class IServices;
class IStat;
class IProgramMonitor;
class IGRNT;
class ITimeSyncService;
class IThreadWatchDog;
class IRouterReplica;
class ILLMsgBufferProc;
class ILLMsgTypeProc;
class ILinkNotifHandler;
class ILLMsgStackProc;
class IReplyCallback;

// The link word by which an object sits in one of the router's intrusive
// queues: 0 while it is in none. An object is in at most one queue at a time.
class CQueueElem {
  public:
    uintptr_t m_queue_link = 0;
};

// A lock passed along with a call (a "held lock"): the caller holds it and
// the callee releases it, exactly once, with Unlock.
class ICs {
  public:
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

  protected:
    ~ICs() = default;
};

// A byte buffer; as a frame buffer it holds the 20-byte frame header (sign,
// version, body size, system type, flags: 32-bit little-endian each) with
// the body right behind it.
class IBytesWLen : public CQueueElem {
  public:
    virtual ~IBytesWLen() = default;
    virtual int32_t AddRef() = 0;   // the new count
    virtual int32_t Release() = 0;  // the new count; deletes at 0
    virtual ZvErrCode CopyFrom(IBytesWLen* other) = 0;
    virtual ZvErrCode Assign(const void* data, uint64_t length) = 0;
    virtual void* GetData() = 0;
    virtual const void* GetConstData() const = 0;
    virtual uint64_t GetLength() const = 0;
    virtual ZvErrCode Alloc(uint64_t length) = 0;
    virtual ZvErrCode Resize(uint64_t length) = 0;  // keeps the first min(old, new) bytes
};

// A call to be run on the router's main thread. The queue takes a reference
// of its own, runs Call there and then releases it.
class ICallInDedicatedThread : public CQueueElem {
  public:
    virtual ~ICallInDedicatedThread() = default;
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    virtual void Call() = 0;
};

// One connection as the router's modules see it. Operations that take a
// held lock (an ICs, may be null) release it.
class IMsgConnection {
  public:
    virtual ~IMsgConnection() = default;
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    virtual int64_t GetLUID() = 0;  // the connection identifier
    virtual uint64_t GetRouteKey() = 0;
    virtual bool IsOutgoing() = 0;
    // Copies at most size - 1 characters of the peer address and terminates;
    // returns the text.
    virtual const char* GetHost(char* buffer, size_t size) = 0;
    virtual uint32_t GetPort() = 0;
    virtual bool IsDefault() = 0;
    // Copies at most size - 1 characters of the application name and terminates.
    virtual void GetName(char* buffer, size_t size) = 0;
    // Whether a frame of this system type and body may be delivered.
    virtual bool CheckSender(uint32_t system_type, const void* body, uint32_t size) = 0;
    virtual ZvErrCode Connect(ICs* held) = 0;
    virtual void Disconnect(bool set_dead, bool graceful, ICs* held) = 0;
    virtual ZvErrCode SendLLMsg(uint32_t system_type, const void* body, uint32_t size, ICs* held,
                                uint32_t flags) = 0;
    virtual ZvErrCode Send(IBytesWLen* frame, ICs* held) = 0;
    virtual ZvErrCode Post(IBytesWLen* frame) = 0;
    virtual ZvErrCode PostLLMsg(uint32_t system_type, const void* body, uint32_t size,
                                uint32_t flags) = 0;
    virtual void PostDisconnect(bool set_dead, bool graceful) = 0;
    virtual void Login(ILoginCallback* callback, IBytesWLen* login_data) = 0;
    virtual uint32_t IsLoggedIn() = 0;
    // True when the program at the other end has already hung up (or the
    // link is closing) while its close may not have reached the modules yet.
    virtual bool IsPeerGone() { return false; }
};

// The router's user service: posts, sends and replies as the router, and
// takes the node-status notifications of the other modules. Messages stay
// the caller's. The notifications and PostRouterStateTo only queue a call to
// the main thread; the three message operations run in the caller's thread.
class IUser {
  public:
    // Posts a message to its Zv_To (LL type 0x4000 means a plain post,
    // 0x4004). A message with bit 0 of Zv_Flags goes to guaranteed delivery,
    // whose id `grnt_id` (may be null) receives; otherwise 0.
    virtual ZvErrCode PostMsg(ZvMsg* msg, uint32_t ll_type, uint64_t* grnt_id) = 0;
    // Sends a message that expects a reply: the callback gets the reply or
    // MQ:TIMEOUT. The new send id is stored in the message and `send_id`.
    virtual ZvErrCode SendMsg(ZvMsg* msg, IReplyCallback* callback, uint32_t timeout_ms,
                              uint64_t* send_id, uint32_t ll_type) = 0;
    // Sends a reply message on to the address in its Zv_To. 0 on success.
    virtual ZvErrCode PostReply(ZvMsg* reply) = 0;
    // Node-status notifications (counts of links, LUIDs of connections).
    virtual void LinkConnected(uint32_t count, uint64_t luid) = 0;
    virtual void LinkDisconnected(uint32_t count) = 0;
    virtual void LinkEstablished(uint32_t count, uint64_t luid) = 0;
    virtual void SetEstablishedCount(uint32_t count) = 0;
    virtual void SetLoginFailed() = 0;
    virtual void ClearLoginFailed() = 0;
    virtual void SetNodeName(const char* name, uint32_t node_type, uint32_t login_id) = 0;
    virtual void ResetLinkCounts(uint64_t luid) = 0;
    // Sends the router's status to a local connection that has just logged in.
    virtual void PostRouterStateTo(IMsgConnection* connection) = 0;
    virtual ~IUser() = default;
};

// The router object: the routing module. Results are error codes; ROUTE:*
// for addresses that do not route. Addresses are "<node>.<app>"; an empty
// node part is this router's node, the application "router" the router.
// Connections handed out carry a reference for the caller.
class IRouter {
  public:
    // The connection a message to `address` leaves on, and its link kind
    // (1 uplink, 2 downlink, 4 direct, 8 local, 0x80 undefined; may be
    // null). Kinds in `excluded` are not used. ROUTE:ME_ITSELF for this router.
    virtual ZvErrCode GetRoute(const char* address, IMsgConnection** connection,
                               uint32_t* link_kind, uint8_t excluded) = 0;
    // Copies the router's node name, terminated: 0; COMMON:BUFFER_TOO_SMALL
    // when it does not fit; COMMON:REAL_SIZE_RETURNED without a buffer.
    virtual ZvErrCode GetNodeName(char* buffer, size_t size) = 0;
    // "<node>.router"; `length` in: the buffer's size, out: bytes written with the zero.
    virtual ZvErrCode GetRouterAddress(char* buffer, uint32_t* length) = 0;
    // Bit 0 "node.app", bit 1 ".app", bit 2 a bare name or an empty application.
    virtual ZvErrCode CheckAddress(const char* address, uint32_t allowed_forms) = 0;
    virtual ZvErrCode GetNodeRouterAddress(const char* address, char* buffer, size_t size) = 0;
    // The address a registered connection is known by; `kind_hint` 8 looks
    // among the local applications first.
    virtual ZvErrCode GetConnAddress(IMsgConnection* connection, char* buffer, size_t size,
                                     uint32_t kind_hint) = 0;
    virtual uint32_t GetNodeType() = 0;  // 0 client, 1 server, 2 root
    virtual ZvErrCode PostBytes(const char* address, IBytesWLen* frame) = 0;
    virtual ZvErrCode PostLLMsg(const char* address, uint32_t system_type, const void* body,
                                uint32_t size, uint32_t flags) = 0;
    virtual ZvErrCode PostBytesByKey(const char* address, IBytesWLen* frame, uint64_t key) = 0;
    virtual uint64_t GetConnKey(IMsgConnection* connection) = 0;
    // 0 without posting for an address of this node; ROUTE:POSTED_TO_FOREIGN_ADDRESS
    // when posted elsewhere.
    virtual ZvErrCode PostToForeign(const char* address, uint32_t system_type, const void* body,
                                    uint32_t size, uint32_t flags) = 0;
    virtual bool IsLocalLinkAllowed() = 0;
    virtual bool IsRemoteLinkAllowed() = 0;
    virtual uint32_t GetConfiguredLinkCount() = 0;
    // Logs the router in under a node name (empty: logs it out).
    virtual ZvErrCode SetNodeName(const char* node, uint32_t login_id) = 0;
    virtual ILLMsgStackProc* GetStackProc() = 0;
    virtual ZvErrCode SplitAddress(const char* address, char* node, uint32_t* node_length,
                                   char* application, uint32_t* application_length) = 0;
    // Low byte of `selector`: link kinds; bit 8 incoming only, bit 9 outgoing only.
    virtual ZvErrCode Broadcast(uint32_t system_type, const void* body, uint32_t size,
                                uint32_t flags, uint32_t selector) = 0;
    virtual ZvErrCode CompareAddresses(const char* address1, const char* address2,
                                       bool fill_own_node, bool* same_node,
                                       bool* same_application) = 0;
    virtual ZvErrCode GetLinkKind(IMsgConnection* connection, uint32_t* link_kind) = 0;
    // Has the main thread attach a local connection under an application
    // name; from then on messages to that application on this node go to it.
    virtual ZvErrCode AcceptLocalConnection(IMsgConnection* connection,
                                            const char* application) = 0;
    virtual void RemoveConnection(IMsgConnection* connection) = 0;
    virtual ZvErrCode GetFullAddress(const char* address, char* buffer, uint32_t* length) = 0;
    virtual void SetOperList(const char* list) = 0;
    virtual ZvErrCode GetOperList(char* buffer, size_t size) = 0;
    // True when the node is an administrator's (on the operator list).
    virtual bool IsOper(const char* node) = 0;
    // The origin and destination of an addressed frame's body (pointers into it).
    virtual ZvErrCode GetMsgAddresses(uint32_t flags, uint32_t size, const void* body,
                                      const char** from, const char** to) = 0;

  protected:
    ~IRouter() = default;
};

// The router's services, handed to the modules it loads. Getters return the
// router's member without a new reference (null while that module is not
// loaded). The router object adds its destructor after these operations.
class IModuleServices {
  public:
    virtual IRouter* GetRouter() = 0;
    virtual IIocp* GetIocp() = 0;
    virtual IScheduler* GetScheduler() = 0;
    virtual IReplyService* GetReplyService() = 0;
    virtual IAuthService* GetAuthService() = 0;
    virtual IUser* GetUserService() = 0;
    virtual IServices* GetServices() = 0;
    virtual IStat* GetStat() = 0;
    virtual IProgramMonitor* GetProgramMonitor() = 0;
    virtual IGRNT* GetGRNT() = 0;
    virtual ITimeSyncService* GetTimeSync() = 0;
    virtual IThreadWatchDog* GetThreadWatchDog() = 0;
    virtual IRouterReplica* GetRouterReplica() = 0;
    // An outgoing TCP connection; `out` (may be null) receives it with a
    // reference of its own.
    virtual ZvErrCode CreateConnection(const char* host, uint32_t port, IMsgConnection** out,
                                       bool is_default) = 0;
    virtual int64_t GetLastConnectionId() = 0;
    // A new connection identifier, unique in the router process (from 1).
    virtual int64_t NextConnectionId() = 0;
    // Closes TCP connections: bit 0 of `which` outgoing, bit 1 incoming (and
    // every local-queue connection).
    virtual ZvErrCode CloseConnections(bool set_dead, bool graceful, uint32_t which) = 0;
    // The entry of every received frame.
    virtual ZvErrCode ProcessLLMsg(IBytesWLen* frame, IMsgConnection* from) = 0;
    virtual ZvErrCode PostLLMsg(uint32_t system_type, const void* body, uint32_t size,
                                IMsgConnection* from, uint32_t flags) = 0;
    virtual ZvErrCode SendLLMsg(const LLMsgHeader* header, const void* body,
                                IMsgConnection* from) = 0;
    // Registers a processor for the system types first..last; COMMON:INTERNAL_ERROR
    // when refused.
    virtual ZvErrCode RegisterLLMsgBufferTypes(uint32_t first, uint32_t last,
                                               ILLMsgBufferProc* proc, bool replace) = 0;
    virtual ZvErrCode RegisterLLMsgTypes(uint32_t first, uint32_t last, ILLMsgTypeProc* proc,
                                         bool replace) = 0;
    virtual void AddLinkNotifHandler(ILinkNotifHandler* handler) = 0;
    virtual void RemoveLinkNotifHandler(ILinkNotifHandler* handler) = 0;
    virtual void DedicatedLogin(ILoginCallback* callback, IBytesWLen* login_data) = 0;
    virtual void DedicatedLogout(ILogoutCallback* callback) = 0;
    // Queues a call to the main thread; the queue takes its own reference.
    virtual void CallInDedicatedThread(ICallInDedicatedThread* call) = 0;
    virtual void CallInMainThread(void (*function)(void*), void* user) = 0;
    virtual bool IsMainThread() = 0;
    virtual void Stop(uint32_t exit_code) = 0;
    // The text of a frame header for log lines, written into `buffer`.
    virtual char* FormatLLMsgHeader(const LLMsgHeader* header, const void* body, char* buffer,
                                    size_t size) = 0;
    virtual char* FormatLLMsgHeaderWithBody(const LLMsgHeader* header, const void* body,
                                            char* buffer, size_t size) = 0;
    virtual void UpdateConsoleTitle() = 0;

  protected:
    ~IModuleServices() = default;
};
