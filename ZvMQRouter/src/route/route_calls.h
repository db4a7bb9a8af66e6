// Work the routing module hands to the router's main thread: the
// registration of a local application, and a frame addressed to this router
// (its body copied, since the caller's buffer is gone by the time it runs).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "module/router_interfaces.h"
#include "runtime/instance_count.h"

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

// A message for the overseer, posted through the user service on the main
// thread. Owns the message.
class CPostWithUserModule
    : public module::CCounted<ICallInDedicatedThread, module::Counted::CPostWithUserModule> {
  public:
    CPostWithUserModule(ZvMsg* msg, IModuleServices* services) : m_msg(msg), m_services(services) {}
    ~CPostWithUserModule() override;
    void Call() override;

  private:
    ZvMsg* m_msg;
    IModuleServices* m_services;
};

}  // namespace RouterRoute

namespace RouterRoute {

// A route message received on a link, handed to its handler on the main thread.
class CProcessAsyncFn
    : public module::CCounted<ICallInDedicatedThread, module::Counted::CProcessAsyncFn> {
  public:
    using Handler = void (ZvMQ_Router::*)(const char* node, IMsgConnection* from);
    CProcessAsyncFn(ZvMQ_Router* router, const char* node, IMsgConnection* from, Handler handler);
    ~CProcessAsyncFn() override;
    void Call() override;

  private:
    ZvMQ_Router* m_router;
    std::string m_node;
    IMsgConnection* m_from;
    Handler m_handler;
};

// A route message posted on one connection from the main thread. (Not among
// the counted classes of the leak report.)
class DThread_Call : public ICallInDedicatedThread {
  public:
    int32_t AddRef() override { return m_rc.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release() override {
        const int32_t before = m_rc.fetch_sub(1, std::memory_order_acq_rel);
        if (before == 1) delete this;
        return before - 1;
    }
    DThread_Call(IMsgConnection* connection, uint32_t type, const void* body, uint32_t size,
                 uint32_t flags, const char* description);
    ~DThread_Call() override;
    void Call() override;

  private:
    IMsgConnection* m_connection;
    uint32_t m_type;
    uint32_t m_flags;
    std::vector<uint8_t> m_body;
    std::string m_description;
    std::atomic<int32_t> m_rc{1};
};

}  // namespace RouterRoute
