// The answers to a local program's requests that other modules finish later
// on the main thread: log-in, log-out, service registration and service
// resolution. Each callback is reference counted (1 at creation), holds one
// reference to the program's connection and answers it at most once.
#pragma once

#include <cstdint>
#include <mutex>

#include "module/module_interfaces.h"
#include "module/router_interfaces.h"
#include "runtime/instance_count.h"

namespace NS_RouterUser {

// Log-in answers: 0x5003 {number, 0, login id} or 0x5000 {number, code}.
class CLoginCallback final
    : public module::CCounted<ILoginCallback, module::Counted::CLoginCallback> {
  public:
    CLoginCallback(IMsgConnection* connection, uint32_t oper_num);
    ~CLoginCallback() override;
    void LoginSucceeded(uint32_t login_id) override;
    void LoginFailed(uint32_t code) override;
    IMsgConnection* GetConnection() override;
    void DetachConnection() override;

  private:
    // Guards the connection pointer: a detach and an answer on different
    // threads never use a released connection.
    std::mutex m_lock;
    IMsgConnection* m_connection;
    uint32_t m_oper_num;
};

// Log-out answers: 0x5000 {number, code}.
class CLogoutCallback final
    : public module::CCounted<ILogoutCallback, module::Counted::CLogoutCallback> {
  public:
    CLogoutCallback(IMsgConnection* connection, uint32_t oper_num);
    ~CLogoutCallback() override;
    void LogoutSucceeded() override;
    void LogoutFailed(uint32_t code) override;
    IMsgConnection* GetConnection() override { return m_connection; }
    IMsgConnection* GetConnectionRef() override;

  private:
    IMsgConnection* m_connection;
    uint32_t m_oper_num;
};

// Register or unregister answers: 0x5000 {number, code} as a ready frame.
class CServRegRequest final : public IServOperCallback,
                              private module::CInstanceCounted<module::Counted::CServRegRequest> {
  public:
    CServRegRequest(IMsgConnection* connection, uint32_t oper_num);
    ~CServRegRequest() override;
    void Succeeded() override;
    void Failed(ZvErrCode code) override;

  private:
    IMsgConnection* m_connection;
    uint32_t m_oper_num;
};

// Resolution answers: a reply message (0x4005) with the address, or 0x4009.
class CServResolveRequest final
    : public IServResolveCallback,
      private module::CInstanceCounted<module::Counted::CServResolveRequest> {
  public:
    CServResolveRequest(IMsgConnection* connection, uint64_t send_id);
    ~CServResolveRequest() override;
    void Resolved(const char* service, const char* address) override;
    void Failed(const char* service, ZvErrCode code) override;

  private:
    IMsgConnection* m_connection;
    uint64_t m_send_id;
};

// The operation-result frames a local program is answered with.
// 0x5000 {number, code} sent as a 28-byte frame buffer.
ZvErrCode SendOperResult(IMsgConnection* connection, uint32_t oper_num, ZvErrCode code);
// 0x5001 {number, code, id} sent as a 36-byte frame buffer.
ZvErrCode SendOperResultWithId(IMsgConnection* connection, uint32_t oper_num, ZvErrCode code,
                               uint64_t id);
// 0x4009 {send id, code}.
ZvErrCode SendSendFailed(IMsgConnection* connection, uint64_t send_id, ZvErrCode code);

}  // namespace NS_RouterUser
