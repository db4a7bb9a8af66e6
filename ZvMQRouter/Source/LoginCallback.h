// The answer to a local program's log-in of the router, which the local
// application service hands to the connection's Login.
#pragma once

#include <cstdint>

class IMsgConnection;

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
