// The built-in modules as the process object (module/module.h) calls them. Each
// interface keeps its module's order of operations; only the operations the
// process object calls are declared here, and each module adds the others
// after them when it is built.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/router_services.h"

struct ZvMsg;

// The answer to a local program's log-in of the router.
class ILoginCallback {
  public:
    virtual ~ILoginCallback() = default;
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    virtual void LoginSucceeded(uint32_t login_id) = 0;
    virtual void LoginFailed(uint32_t code) = 0;
    // The connection with a new reference (null once detached).
    virtual IMsgConnection* GetConnection() = 0;
    // Gives back the connection's reference; later answers are dropped.
    virtual void DetachConnection() = 0;
};

// The answer to a local program's log-out of the router.
class ILogoutCallback {
  public:
    virtual ~ILogoutCallback() = default;
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    virtual void LogoutSucceeded() = 0;
    virtual void LogoutFailed(uint32_t code) = 0;
    // The connection that asked, without a new reference.
    virtual IMsgConnection* GetConnection() = 0;
    // The connection that asked, with a new reference.
    virtual IMsgConnection* GetConnectionRef() = 0;
};

class IConnHandler;
class IConnCrypto;
class IConnection;
class ICryptoConnHandler;

// The authentication service.
class IAuthService {
  public:
    // Reads the credentials at start-up; non-zero stops the start.
    virtual ZvErrCode ReadAuthData() = 0;
    // A local program logs the router in (main thread).
    virtual ZvErrCode SetAuthDataByUser(const void* data, uint64_t length,
                                        ILoginCallback* callback) = 0;
    virtual void Logout(ILogoutCallback* callback) = 0;
    // The link object of a new connection from the driver: one reference in
    // each out pointer.
    virtual ZvErrCode CreateConnCrypto(IConnHandler** handler, IConnCrypto** crypto,
                                       IConnection* connection, ICryptoConnHandler* dispatcher,
                                       bool is_default) = 0;
    // The dispatcher a link object holds, with a new reference (or null).
    virtual void GetCryptoHandler(IConnCrypto* crypto, ICryptoConnHandler** handler) = 0;
    // 0 when a local program may connect under `application` with
    // `password`; MQCRYPT:BAD_AUTH_INFO otherwise.
    virtual ZvErrCode VerifyLocalPassword(const char* application, const char* password,
                                          bool local) = 0;

  protected:
    ~IAuthService() = default;
};

// The program monitor.
class IProgramMonitor {
  public:
    virtual ZvErrCode Start() = 0;
    // wait 1: stops and waits for the monitor's thread; 0: only asks it to stop.
    virtual void Stop(int wait) = 0;
    virtual bool HasRunningPrograms() = 0;

  protected:
    ~IProgramMonitor() = default;
};

// Guaranteed delivery.
class IGRNT {
  public:
    virtual ZvErrCode Start() = 0;
    virtual void Stop() = 0;
    // Takes a message marked guaranteed (flags: its "Zv_Flags"); `id`
    // receives its guaranteed id.
    virtual ZvErrCode Post(ZvMsg* msg, uint32_t flags, uint64_t* id) = 0;
    virtual ~IGRNT() = default;
};

// Time synchronisation.
class ITimeSyncService {
  public:
    virtual ZvErrCode Start() = 0;
    virtual ~ITimeSyncService() = default;
};

// The replica bridge.
class IRouterReplica {
  public:
    virtual void Shutdown() = 0;
    // The router's node name was set or cleared (empty); `role` is its node type.
    virtual void NodeNameChanged(const char* name, uint32_t role) = 0;

  protected:
    ~IRouterReplica() = default;
};
