// The router's interfaces that this library's router statistics service
// calls and implements. The router includes this header and implements
// them; the service runs inside the router process (see mqstat.h,
// ZvMQStatGetService).
//
// Every interface keeps the router's order of operations. Where the service
// uses only some operations of an interface (IModuleServices, IRouter,
// IUser), only those are declared here, in that order; the router adds its
// other operations at their places when it implements the interface.
//
// Reference-counted interfaces declare their own AddRef and Release (no
// shared base with a count), so that one object with several of these bases
// can keep a single count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zvsys/errors.h"

struct ZvMsg;
class ILoginCallback;
class IMsgConnection;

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
};

// The router's user service.
class IUser {
  public:
    // Sends a reply message on to the address in its Zv_To. The message
    // stays the caller's. 0 on success.
    virtual ZvErrCode PostReply(ZvMsg* reply) = 0;
    virtual ~IUser() = default;
};

// The router object.
class IRouter {
  public:
    // Copies the router's node name, terminated: 0; COMMON:BUFFER_TOO_SMALL
    // when it does not fit; COMMON:REAL_SIZE_RETURNED without a buffer.
    virtual ZvErrCode GetNodeName(char* buffer, size_t size) = 0;
    // Has the main thread attach a local connection under an application
    // name; from then on messages to that application on this node go to it.
    virtual ZvErrCode AcceptLocalConnection(IMsgConnection* connection,
                                            const char* application) = 0;
    // True when the node is an administrator's (on the operator list).
    virtual bool IsOper(const char* node) = 0;

  protected:
    ~IRouter() = default;
};

// The router's services, handed to the modules it loads.
class IModuleServices {
  public:
    virtual IUser* GetUserService() = 0;
    // A new connection identifier, unique in the router process (from 1).
    virtual int64_t NextConnectionId() = 0;
    // Queues a call to the main thread; the queue takes its own reference.
    virtual void CallInDedicatedThread(ICallInDedicatedThread* call) = 0;

  protected:
    ~IModuleServices() = default;
};
