/*
 * Runs a local program's log-in and log-out against the authentication service as queued calls.
 * Call hands the callback to the service, or reports a failure itself when there is none, then
 * refreshes the console title whatever the outcome.
 */
#include "module/module_calls.h"

namespace module {

// The services and auth pointers are not counted, so both objects must outlive the queued call.
CDedicatedLogin::CDedicatedLogin(IModuleServices* services, ILoginCallback* callback,
                                 IAuthService* auth, IBytesWLen* data)
    : m_services(services), m_callback(callback), m_auth(auth), m_data(data) {
    if (m_callback) m_callback->AddRef();
    if (m_data) m_data->AddRef();
}

CDedicatedLogin::~CDedicatedLogin() {
    if (m_data) m_data->Release();
    if (m_callback) m_callback->Release();
}

void CDedicatedLogin::Call() {
    ZvErrCode rc = zverr::COMMON_OBJECT_NOT_INITED;
    if (m_auth != nullptr) {
        const void* data = m_data ? m_data->GetConstData() : nullptr;
        const uint64_t length = m_data ? m_data->GetLength() : 0;
        rc = m_auth->SetAuthDataByUser(data, length, m_callback);
    }
    // A non-zero result, including the preset one without a service, is answered here; on 0 this
    // call answers nothing itself.
    if (rc != 0 && m_callback) m_callback->LoginFailed(rc);
    m_services->UpdateConsoleTitle();
}

CDedicatedLogout::CDedicatedLogout(IModuleServices* services, ILogoutCallback* callback,
                                   IAuthService* auth)
    : m_services(services), m_callback(callback), m_auth(auth) {
    if (m_callback) m_callback->AddRef();
}

CDedicatedLogout::~CDedicatedLogout() {
    if (m_callback) m_callback->Release();
}

void CDedicatedLogout::Call() {
    if (m_auth != nullptr)
        m_auth->Logout(m_callback);
    else if (m_callback)
        m_callback->LogoutFailed(zverr::COMMON_OBJECT_NOT_INITED);
    m_services->UpdateConsoleTitle();
}

}  // namespace module
