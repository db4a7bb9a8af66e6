/*
 * Carries out queued work: an object gathers what it needs when built, does its one action in Call
 * and gives back what it holds when destroyed. Names and bodies are copied, and routers and
 * connections are held by reference, so the caller's own may go once the object exists. The
 * services pointers are stored without a reference and must outlive the call.
 */
#include "route/route_calls.h"

#include "route/route.h"
#include "zvsys/msg.h"
#include "zvsys/trace.h"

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
    // A null or empty body leaves m_body empty, which Call passes on as a null pointer with size
    // 0.
    if (body != nullptr && size > 0) {
        const auto* bytes = static_cast<const uint8_t*>(body);
        m_body.assign(bytes, bytes + size);
    }
}

// Freed here and not in Call, so a call that is dropped before it runs still frees its message.
CPostWithUserModule::~CPostWithUserModule() {
    if (m_msg != nullptr) ZvMsgFreeMessage(m_msg);
}

void CPostWithUserModule::Call() {
    IUser* user = m_services != nullptr ? m_services->GetUserService() : nullptr;
    // Without services or a user service the message is not posted; like a failed post, this ends
    // in a trace, with no second try.
    const ZvErrCode rc =
        user != nullptr ? user->PostMsg(m_msg, 0x4000, nullptr) : zverr::COMMON_OBJECT_NOT_INITED;
    if (rc != 0)
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, "route",
                 "NotifyOverseer(): GetUser()->ZvMsgPost() failed;");
}

void CProcessAsyncLL::Call() {
    m_services->PostLLMsg(m_type, m_body.empty() ? nullptr : m_body.data(),
                          static_cast<uint32_t>(m_body.size()), nullptr, m_flags);
}

}  // namespace RouterRoute

#include "zvsys/trace.h"

namespace RouterRoute {

CProcessAsyncFn::CProcessAsyncFn(ZvMQ_Router* router, const char* node, IMsgConnection* from,
                                 Handler handler)
    : m_router(router), m_node(node), m_from(from), m_handler(handler) {
    m_router->AddRef();
    // The sender may be absent, so the destructor makes the same test before its Release.
    if (m_from != nullptr) m_from->AddRef();
}

CProcessAsyncFn::~CProcessAsyncFn() {
    if (m_from != nullptr) m_from->Release();
    m_router->Release();
}

void CProcessAsyncFn::Call() {
    (m_router->*m_handler)(m_node.c_str(), m_from);
}

DThread_Call::DThread_Call(IMsgConnection* connection, uint32_t type, const void* body,
                           uint32_t size, uint32_t flags, const char* description)
    : m_connection(connection), m_type(type), m_flags(flags), m_description(description) {
    // The connection is used unchecked here and in Call: whoever creates the object must rule out
    // null first, as SendRouteMsgLocked does.
    m_connection->AddRef();
    if (body != nullptr && size > 0) {
        const auto* bytes = static_cast<const uint8_t*>(body);
        m_body.assign(bytes, bytes + size);
    }
}

DThread_Call::~DThread_Call() {
    m_connection->Release();
}

void DThread_Call::Call() {
    const ZvErrCode rc = m_connection->PostLLMsg(m_type, m_body.empty() ? nullptr : m_body.data(),
                                                 static_cast<uint32_t>(m_body.size()), m_flags);
    // A failure is traced even without a description; a successful post is traced if there is one.
    if (rc != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, "route",
                 "RouterRoute failed to post msg to conn 0x%p; LUID 0x%llX; '%s'",
                 static_cast<void*>(m_connection),
                 static_cast<unsigned long long>(m_connection->GetLUID()), m_description.c_str());
    } else if (!m_description.empty()) {
        ZV_TRACE(ZvLogInfoEx, "route", "RouterRoute posted: '%s'", m_description.c_str());
    }
}

}  // namespace RouterRoute
