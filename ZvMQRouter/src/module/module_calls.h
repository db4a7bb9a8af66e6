// The process object's own calls to the main thread: a function with a user
// pointer, and a local program's log-in and log-out of the router. Each is
// reference counted (1 at creation) and counts its live instances.
#pragma once

#include "module/module_interfaces.h"
#include "module/router_interfaces.h"
#include "runtime/instance_count.h"

namespace module {

class CDedicatedFuncall : public CCounted<ICallInDedicatedThread, Counted::CDedicatedFuncall> {
  public:
    CDedicatedFuncall(void (*function)(void*), void* user) : m_function(function), m_user(user) {}
    void Call() override {
        if (m_function) m_function(m_user);
    }

  private:
    void (*m_function)(void*);
    void* m_user;
};

// Holds a reference of the callback and of the log-in data until destroyed.
// Without an authentication service the log-in fails with
// COMMON:OBJECT_NOT_INITED.
class CDedicatedLogin : public CCounted<ICallInDedicatedThread, Counted::CDedicatedLogin> {
  public:
    CDedicatedLogin(IModuleServices* services, ILoginCallback* callback, IAuthService* auth,
                    IBytesWLen* data);
    ~CDedicatedLogin() override;
    void Call() override;

  private:
    IModuleServices* m_services;
    ILoginCallback* m_callback;
    IAuthService* m_auth;
    IBytesWLen* m_data;
};

class CDedicatedLogout : public CCounted<ICallInDedicatedThread, Counted::CDedicatedLogout> {
  public:
    CDedicatedLogout(IModuleServices* services, ILogoutCallback* callback, IAuthService* auth);
    ~CDedicatedLogout() override;
    void Call() override;

  private:
    IModuleServices* m_services;
    ILogoutCallback* m_callback;
    IAuthService* m_auth;
};

}  // namespace module
