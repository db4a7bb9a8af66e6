// The controller's router connection: making it, the router status, the
// log-in and log-out, and the trading-system messages store on it.
#include <string.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "base/res_string.h"
#include "ext/mq_connection.h"
#include "vordane/launcher_controller.h"
#include "zvsys/log.h"

namespace {

constexpr char kCat[] = "mqpm";
constexpr char kMessagingCat[] = "zvterminal";
constexpr int kConnectAttempts = 3;
constexpr auto kConnectPause = std::chrono::seconds(1);
// The client's answer for a connection that is not connected.
constexpr uint32_t kNotConnected = 1;

// The journal string of a status class; 0: none.
uint32_t StatusString(uint32_t status) {
    switch (status & 0xFFFF0000u) {
        case 0x10000: return 218;
        case 0x20000: return 219;
        case 0x40000: return 220;
        case 0x80000: return 221;
        case 0x100000: return 222;
        default: return 0;
    }
}

}  // namespace

std::shared_ptr<CZvMQConnection> CLauncherController::Connection() const {
    std::lock_guard lock(m_connectionMutex);
    return m_connection;
}

bool CLauncherController::HasRouterConnection() const {
    return Connection() != nullptr;
}

void CLauncherController::ConnectToRouter() {
    if (!m_environment) {
        ZvLogErrorEx(kCat, "No messaging environment: the router is not connected");
        return;
    }
    for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
        // The previous connection goes first (its thread ends with it).
        std::shared_ptr<CZvMQConnection> previous;
        {
            std::lock_guard lock(m_connectionMutex);
            previous.swap(m_connection);
        }
        previous.reset();
        try {
            std::shared_ptr<CZvMQConnection> made(CZvMQConnection::Create(m_environment.get(), ""));
            if (!made) throw std::runtime_error("out of memory");
            made->AddStatusListener(this);
            {
                std::lock_guard lock(m_connectionMutex);
                m_connection = made;
            }
            JournalString(kStringRouterConnected);
            ApplyRouterStatus(made->GetRouterStatus());
            return;
        } catch (const std::runtime_error& e) {
            ZvLogErrorEx(kMessagingCat, "Runtime error : '%s'", e.what());
            if (attempt == kConnectAttempts) {
                JournalString(kStringRouterNotConnected, std::string(". ") + e.what());
                return;
            }
        }
        std::this_thread::sleep_for(kConnectPause);
    }
}

void CLauncherController::OnRouterStatus(int32_t status) {
    std::lock_guard lock(m_statusMutex);
    uint32_t value = static_cast<uint32_t>(status);
    if (value == kNotConnected) value = kRouterDisconnected;
    m_routerStatus = static_cast<int32_t>(value);
    if (const uint32_t id = StatusString(value)) JournalString(id);
    if (m_notify != nullptr)
        m_notify->StateChanged();
    else
        ZvLogErrorEx(kCat, "Couldn't find main window");
}

// The status read from the connection, applied under the status mutex, so
// that a report of the message thread that follows the read is applied
// after it, never before.
void CLauncherController::ApplyRouterStatus(uint32_t status) {
    std::lock_guard lock(m_statusMutex);
    OnRouterStatus(static_cast<int32_t>(status));
}

void CLauncherController::WatchRouterStatus() {
    // Once reported, a disconnection is not read again: the status message
    // of the next connect changes it.
    if ((static_cast<uint32_t>(m_routerStatus.load()) & 0xFFFF0000u) == kRouterDisconnected) return;
    const std::shared_ptr<CZvMQConnection> connection = Connection();
    if (!connection) return;
    uint32_t status = connection->GetRouterStatus();
    if (status == kNotConnected) status = kRouterDisconnected;
    if ((status & 0xFFFF0000u) != kRouterDisconnected) return;
    std::lock_guard lock(m_statusMutex);
    if ((static_cast<uint32_t>(m_routerStatus.load()) & 0xFFFF0000u) != kRouterDisconnected)
        OnRouterStatus(static_cast<int32_t>(status));
}

uint32_t CLauncherController::Login(const std::string& user, std::string password) {
    uint32_t rc = 6;  // COMMON:OBJECT_NOT_INITED
    if (const std::shared_ptr<CZvMQConnection> connection = Connection())
        rc = connection->Login(user.c_str(), password.c_str());
    ::explicit_bzero(password.data(), password.size());
    ZvLogInfoEx(kCat, "Router log-in as '%s';code 0x%X", user.c_str(), rc);
    return rc;
}

uint32_t CLauncherController::Logout() {
    const std::shared_ptr<CZvMQConnection> connection = Connection();
    return connection ? connection->Logout() : 6u;
}

ext::ref_ptr<CZvSysMessagesDataStream> CLauncherController::CreateSysMessagesStream() {
    const std::shared_ptr<CZvMQConnection> connection = Connection();
    if (!connection) {
        ZvLogErrorEx(kCat, "Cannot create CZvSysMessagesDataStream. Runtime error : '%s'",
                     "no router connection");
        return {};
    }
    try {
        ext::ref_ptr<CZvSysMessagesDataStream> stream(
            new CZvSysMessagesDataStream(connection.get()));
        connection->AddDataStream(stream);
        return stream;
    } catch (const std::exception& e) {
        ZvLogErrorEx(kCat, "Cannot create CZvSysMessagesDataStream. Runtime error : '%s'",
                     e.what());
        return {};
    }
}
