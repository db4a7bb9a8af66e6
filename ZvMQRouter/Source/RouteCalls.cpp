/*
 * Wraps two pieces of work in objects whose Call runs later: accepting a local link at the router,
 * and posting a message through the module services. The first holds its router and connection by
 * reference until destroyed; the second keeps a plain services pointer.
 */
#include "RouteCalls.h"

#include "Route.h"

namespace RouterRoute {

CProcessAsync::CProcessAsync(ZvMQ_Router* router, IMsgConnection* connection,
                             const char* application)
    : m_router(router), m_connection(connection), m_application(application) {
    m_router->AddRef();
    m_connection->AddRef();
}

CProcessAsync::~CProcessAsync() {
    m_connection->Release();
    m_router->Release();
}

void CProcessAsync::Call() {
    m_router->AcceptLocalLink(m_connection, m_application.c_str());
}

CProcessAsyncLL::CProcessAsyncLL(IModuleServices* services, uint32_t type, const void* body,
                                 uint32_t size, uint32_t flags)
    : m_services(services), m_type(type), m_flags(flags) {
    // A null body or a size of zero leaves m_body empty, which Call passes on as a null pointer
    // with length 0.
    if (body != nullptr && size > 0) {
        const auto* bytes = static_cast<const uint8_t*>(body);
        m_body.assign(bytes, bytes + size);
    }
}

void CProcessAsyncLL::Call() {
    m_services->PostLLMsg(m_type, m_body.empty() ? nullptr : m_body.data(),
                          static_cast<uint32_t>(m_body.size()), nullptr, m_flags);
}

}  // namespace RouterRoute
