// Work the routing module hands to the router's main thread: the
// registration of a local application, and a frame addressed to this router
// (its body copied, since the caller's buffer is gone by the time it runs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "InstanceCount.h"
#include "RouterInterfaces.h"

namespace RouterRoute {

class ZvMQ_Router;

class CProcessAsync
    : public module::CCounted<ICallInDedicatedThread, module::Counted::ZvMQ_Router_CProcessAsync> {
  public:
    CProcessAsync(ZvMQ_Router* router, IMsgConnection* connection, const char* application);
    ~CProcessAsync() override;
    void Call() override;

  private:
    ZvMQ_Router* m_router;
    IMsgConnection* m_connection;  // one reference held
    std::string m_application;
};

class CProcessAsyncLL
    : public module::CCounted<ICallInDedicatedThread, module::Counted::CProcessAsyncLL> {
  public:
    CProcessAsyncLL(IModuleServices* services, uint32_t type, const void* body, uint32_t size,
                    uint32_t flags);
    void Call() override;

  private:
    IModuleServices* m_services;
    uint32_t m_type;
    uint32_t m_flags;
    std::vector<uint8_t> m_body;
};

}  // namespace RouterRoute
