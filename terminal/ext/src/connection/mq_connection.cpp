// The connection's life (making, log-in, status, streams, destruction); the
// message thread is in message_thread.cpp.
#include "ext/mq_connection.h"

#include <exception>
#include <string_view>

#include "ext/environment.h"
#include "ext/errors.h"
#include "ext/log.h"
#include "ext/scoped_lock.h"
#include "plat/thread.h"
#include "zvsys/trace.h"

namespace {

const ext::library_calls& CallsOf(CZvEnvironment* environment) {
    // Runs from the constructor's initialiser list, so a null environment raises here before any
    // connection handle exists.
    if (environment == nullptr) throw ext::zv_error(zverr::COMMON_WRONG_ARGUMENTS);
    return environment->Calls();
}

// Overwrites a secret before its memory is given back.
void Wipe(std::string& text) {
    // Writes through a volatile pointer must be carried out, while plain stores into text about to
    // be cleared could be optimised away. The loop covers size(), so it has to run before clear().
    volatile char* p = text.data();
    for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
}

}  // namespace

// Null means only that the allocation failed: std::nothrow does not cover the constructor, whose
// errors still reach the caller as exceptions.
CZvMQConnection* CZvMQConnection::Create(CZvEnvironment* environment, const char* role) {
    return new (std::nothrow) CZvMQConnection(environment, role);
}

CZvMQConnection::CZvMQConnection(CZvEnvironment* environment, const char* role)
    : m_environment(environment), m_calls(CallsOf(environment)), m_role(role ? role : "") {
    ZvMQConnHandle handle = nullptr;
    if (const ZvErrCode rc = m_calls.ZvMQCreateConnection(&handle)) throw ext::zv_error(rc);
    m_handle.store(handle, std::memory_order_release);
    try {
        m_connection_string = m_environment->ConnectionString();
        // With role "tx", "APPNAME=term" becomes "APPNAME=tx_term", so connections of different
        // roles carry different application names. An empty role leaves the text as configured.
        if (!m_role.empty())
            m_connection_string =
                ext::replace_all(m_connection_string, "APPNAME=", "APPNAME=" + m_role + "_");
        int fatal = 0;
        if (const ZvErrCode rc = m_calls.ZvMQConnectEx(
                handle, m_connection_string.c_str(),
                static_cast<uint32_t>(m_environment->ConnectTimeout()), &fatal))
            throw ext::zv_error(rc);
        // Set before the thread starts, because the thread's first MQConnect takes this flag to
        // skip a second connect.
        m_connected_at_construction = true;
        try {
            m_thread = plat::StartNamedThread(
                "mq:" + m_role, [this](std::stop_token stop) { ProcessMessageThreadProc(stop); });
        } catch (const std::system_error& e) {
            throw ext::win32_exception(e.code());
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the handle has to
        // be freed here.
        FreeConnectionObject();
        throw;
    }
}

CZvMQConnection::~CZvMQConnection() {
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id()) {
            // The thread would return into a destroyed object.
            ZvLogFatalEx(ext::kLogCategory,
                         "CZvMQConnection destroyed on its own message thread; role '%s'",
                         m_role.c_str());
            std::terminate();
        }
        // The token ends the thread within one receive time-out even when
        // the event cannot be set.
        m_thread.request_stop();
        try {
            m_stop.set();
        } catch (const ext::win32_exception& e) {
            ZV_TRACE(ZvLogErrorEx, ext::kLogCategory,
                     "Couldn't set stop event win32 error message : '%s'", e.what());
        } catch (...) {
            ZvLogFatalEx(ext::kLogCategory, "unexpected exception in ~CZvMQConnection()");
        }
        // The releases below wait for this join: until then the thread may still log in with
        // m_login, receive on the handle or walk m_data_streams.
        m_thread.join();
    }
    Wipe(m_password);
    Wipe(m_login);
    FreeConnectionObject();
    m_data_streams.clear();
}

// The exchange gives the handle to one caller alone, so a repeated call frees nothing. The null
// left behind makes the next MQConnect create a new connection object. MQConnect calls this with
// m_lock already held, so that lock has to be re-entrant.
void CZvMQConnection::FreeConnectionObject() {
    ext::scoped_lock lock(&m_lock);
    if (const ZvMQConnHandle handle = m_handle.exchange(nullptr, std::memory_order_acq_rel))
        m_calls.ZvMQFreeConnection(handle);
}

bool CZvMQConnection::LoginAccepted(ZvErrCode code) {
    return code == 0 || code == zverr::MQCRYPT_ALREADY_LOGED_IN;
}

ZvErrCode CZvMQConnection::Login(const char* user, const char* password) {
    if (user == nullptr || password == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    const std::string_view u(user), p(password);
    // The router reads each value up to the next ";" or ",": such a name or
    // password would add keys to the text or lose the rest of the password.
    if (u.find_first_of(";,") != std::string_view::npos ||
        p.find_first_of(";,") != std::string_view::npos) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_WRONG_ARGUMENTS, ext::kLogCategory,
                 "Login refused: the user name or password holds ';' or ','");
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    {
        ext::scoped_lock lock(&m_lock);
        // The old texts are wiped before the new ones are assigned, since an assignment that needs
        // more room gives the old buffer back as it stands.
        Wipe(m_login);
        Wipe(m_password);
        m_user.assign(u);
        m_password.assign(p);
        // The two key names take 9 + 10 = 19 characters, so 20 spare ones hold the whole text: the
        // appends need not reallocate and leave an unwiped piece in freed memory.
        m_login.reserve(u.size() + p.size() + 20);
        m_login.append("USERNAME=").append(u).append(";PASSWORD=").append(p);
    }
    return InternalLogin();
}

ZvErrCode CZvMQConnection::InternalLogin() {
    ext::scoped_lock lock(&m_lock);
    // Before any Login there is nothing to send; 0 lets MQConnect treat a plain connect as
    // complete.
    if (m_login.empty()) return 0;
    try {
        const ZvMQConnHandle handle = GetConnectionHandle();
        uint32_t login_id = m_login_arg;
        ZvErrCode rc = m_calls.ZvMQLogin(handle, m_login.c_str(), &login_id);
        // An earlier session is logged out first, so that the second attempt applies the
        // credentials now in m_login. A failed log-out is only logged and the attempt is made
        // anyway. login_id is passed by address, hence its reset to m_login_arg.
        if (rc == zverr::MQCRYPT_ALREADY_LOGED_IN) {
            if (const ZvErrCode out = m_calls.ZvMQLogout(handle))
                ZV_TRACE(ZvLogErrorWithCodeEx, out, ext::kLogCategory, "ZvMQLogout() failed");
            ZV_TRACE(ZvLogInfoEx, ext::kLogCategory, "Now logged out");
            login_id = m_login_arg;
            rc = m_calls.ZvMQLogin(handle, m_login.c_str(), &login_id);
        }
        // While this is set, an MQConnect that finds the connection already up logs in again
        // instead of reporting success at once.
        m_login_failed = !LoginAccepted(rc);
        return rc;
    } catch (const ext::win32_exception& e) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "win32_exception in InternalLogin()");
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "InternalLogin: %s", e.what());
    } catch (...) {
        ZvLogFatalEx(ext::kLogCategory, "unexpected exception in InternalLogin()");
    }
    m_login_failed = true;
    return zverr::COMMON_INTERNAL_ERROR;
}

// m_login is kept, so a later reconnect by the message thread logs in again with the same
// credentials.
ZvErrCode CZvMQConnection::Logout() {
    ext::scoped_lock lock(&m_lock);
    const ZvErrCode rc = m_calls.ZvMQLogout(GetConnectionHandle());
    if (rc) ZV_TRACE(ZvLogErrorWithCodeEx, rc, ext::kLogCategory, "ZvMQLogout() failed");
    return rc;
}

// Asks the library on each call, whereas RouterStatus returns the value NotifyStatus last stored.
// A failed query reads as disconnected, so callers need no separate error path.
uint32_t CZvMQConnection::GetRouterStatus() {
    uint32_t status = 0;
    if (const ZvErrCode rc = m_calls.ZvMQGetStatus(GetConnectionHandle(), &status)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, ext::kLogCategory,
                 "Couldn't get status. Assuming status is ZvMQ_ROUTER_DISCONNECTED.");
        return kRouterDisconnected;
    }
    return status;
}

std::string CZvMQConnection::GetNodeName() {
    char buffer[256] = {};
    uint64_t size = sizeof buffer;
    if (const ZvErrCode rc = m_calls.ZvMQGetNodeName(GetConnectionHandle(), buffer, &size)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, ext::kLogCategory, "Couldn't get MQ node name");
        return {};
    }
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

// The connection keeps a bare pointer and does not own the listener, which must stay alive while
// statuses can arrive. One added twice is called twice.
void CZvMQConnection::AddStatusListener(IRouterStatusListener* listener) {
    std::lock_guard<std::mutex> guard(m_status_mutex);
    m_status_listeners.push_back(listener);
}

void CZvMQConnection::NotifyStatus(uint32_t status) {
    std::vector<IRouterStatusListener*> listeners;
    {
        std::lock_guard<std::mutex> guard(m_status_mutex);
        m_router_status = status;
        // The calls go to a copy, outside the mutex, so a listener may itself call RouterStatus or
        // AddStatusListener without deadlock. One added meanwhile first hears the next status.
        listeners = m_status_listeners;
    }
    for (IRouterStatusListener* listener : listeners)
        if (listener) listener->RouterStatusChanged(status);
}

uint32_t CZvMQConnection::RouterStatus() const {
    std::lock_guard<std::mutex> guard(m_status_mutex);
    return m_router_status;
}

std::string CZvMQConnection::NodeName() const {
    std::lock_guard<std::mutex> guard(m_status_mutex);
    return m_node_name;
}

void CZvMQConnection::AddDataStream(ext::ref_ptr<ext::CZvDataStreamBase> stream) {
    if (!stream) return;
    ext::scoped_lock lock(&m_lock);
    // The bare pointer is taken before the move empties `stream`; it stays valid because
    // m_data_streams holds the reference. Both lists change under one lock, so the message thread
    // never sees the stream in just one of them.
    m_new_streams.push_back(stream.get());
    m_data_streams.push_back(std::move(stream));
    WakeMessageThread();
}

void CZvMQConnection::CreateDataStreams() {
    ext::scoped_lock lock(&m_lock);
    for (const auto& stream : m_data_streams) {
        // Connection lock first, then stream lock, the same order as in ServeDataStream; the
        // reverse order elsewhere could deadlock. Opening is left to the message thread.
        ext::scoped_lock stream_lock(stream->GetLock());
        stream->Create();
    }
}
