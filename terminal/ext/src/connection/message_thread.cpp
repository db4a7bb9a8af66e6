// The message thread of a connection: connect, receive, serve the data
// streams, pause and reconnect.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "ext/environment.h"
#include "ext/errors.h"
#include "ext/log.h"
#include "ext/mq_connection.h"
#include "ext/scoped_lock.h"
#include "plat/clock.h"
#include "zvsys/log_mask.h"
#include "zvsys/msg.h"
#include "zvsys/trace.h"

void CZvMQConnection::ProcessMessageThreadProc(std::stop_token stop) {
    for (;;) {
        if (MQConnect()) ReceiveLoop(stop);
        if (!PauseBeforeReconnect(stop)) return;
    }
}

bool CZvMQConnection::MQConnect() {
    ext::scoped_lock lock(&m_lock);
    try {
        // The constructor's connect is the thread's first: asking again
        // would only be answered "already connected".
        const bool connected =
            std::exchange(m_connected_at_construction, false) && GetConnectionHandle() != nullptr;
        if (!connected) {
            if (GetConnectionHandle() == nullptr) {
                ZvMQConnHandle handle = nullptr;
                if (const ZvErrCode rc = m_calls.ZvMQCreateConnection(&handle)) {
                    ZV_TRACE(ZvLogErrorWithCodeEx, rc, ext::kLogCategory,
                             "ZvMQCreateConnection failed");
                } else {
                    m_handle.store(handle, std::memory_order_release);
                    ZV_TRACE(ZvLogInfoEx, ext::kLogCategory, "Connection created");
                }
            }
            int fatal = 0;
            const ZvErrCode rc = m_calls.ZvMQConnectEx(
                GetConnectionHandle(), m_connection_string.c_str(),
                static_cast<uint32_t>(m_environment->ConnectTimeout()), &fatal);
            if (rc == 0) {
                ZV_TRACE(ZvLogInfoEx, ext::kLogCategory, "Login router");
                return LogInAfterConnect();
            }
            if (rc != zverr::MQ_ALREADY_CONNECTED) {
                ZV_TRACE(ZvLogErrorWithCodeEx, rc, ext::kLogCategory,
                         "Couldn't connect to the router. Connection string : '%s'",
                         zvlog::MaskConnectString(m_connection_string).c_str());
                if (fatal & 1) {
                    ZV_TRACE(ZvLogErrorEx, ext::kLogCategory,
                             "Fatal error in connecting to router");
                    FreeConnectionObject();
                }
                return false;
            }
            ZV_TRACE(ZvLogWarningEx, ext::kLogCategory, "Already Connected");
        }
        // A connection whose log-in failed is connected but not logged in.
        if (m_login_failed && !m_login.empty()) return LogInAfterConnect();
        return true;
    } catch (const ext::win32_exception& e) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "MQConnect: %s", e.what());
    } catch (const ext::zv_error& e) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "MQConnect: %s", e.what());
    } catch (...) {
        ZV_TRACE(ZvLogErrorEx, ext::kLogCategory,
                 "CZvMQConnection::MQConnect() unexpected exception");
    }
    return false;
}

bool CZvMQConnection::LogInAfterConnect() {
    const ZvErrCode rc = InternalLogin();
    if (LoginAccepted(rc)) return true;
    ZV_TRACE(ZvLogErrorWithCodeEx, rc, ext::kLogCategory, "Couldn't log in to the router");
    // A connection that broke is made anew by the next attempt.
    if (rc == zverr::MQ_INVALID_CONNECTION) FreeConnectionObject();
    return false;
}

void CZvMQConnection::ReceiveLoop(const std::stop_token& stop) {
    // A pass runs at once after every connect, then every interval.
    bool first = true;
    uint32_t last_pass = 0;
    for (;;) {
        if (stop.stop_requested() || m_stop.wait(0) != ext::wait_timeout) return;
        try {
            const uint32_t now = plat::TickCount32();
            const auto interval = static_cast<uint32_t>(m_environment->StreamServiceInterval());
            if (first || static_cast<uint32_t>(now - last_pass) >= interval) {
                first = false;
                last_pass = now;
                ServiceDataStreams();
            }
            bool woken = false;
            if (!ReceiveOne(woken)) return;
            if (woken) ServiceNewDataStreams();
        } catch (const ext::win32_exception& e) {
            ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "ProcessMessageThreadProc: %s", e.what());
            return;
        } catch (const ext::zv_error& e) {
            ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "ProcessMessageThreadProc: %s", e.what());
            return;
        } catch (const std::exception& e) {
            ZV_TRACE(ZvLogErrorEx, ext::kLogCategory,
                     "CZvMQConnection::ProcessMessageThreadProc() unexpected exception: %s",
                     e.what());
            return;
        } catch (...) {
            ZV_TRACE(ZvLogErrorEx, ext::kLogCategory,
                     "CZvMQConnection::ProcessMessageThreadProc() unexpected exception");
            return;
        }
    }
}

bool CZvMQConnection::ReceiveOne(bool& woken) {
    const ZvMQConnHandle handle = GetConnectionHandle();
    CZvMsgPtr msg;
    const ZvErrCode rc = m_calls.ZvMQGetMsg(handle, msg.Put(),
                                            static_cast<uint32_t>(m_environment->ReceiveTimeout()));
    if (rc == zverr::MQ_TIMEOUT) {
        msg.Reset();
    } else if (rc != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, ext::kLogCategory, "Error in the ZvMQGetMsg");
        if (rc == zverr::MQ_INVALID_CONNECTION && handle != nullptr) FreeConnectionObject();
        return false;
    }
    // The wake-up goes no further: it only ended the receive.
    if (msg && IsWakeMessage(msg)) {
        woken = true;
        msg.Reset();
    }
    uint32_t type = 0;
    if (msg && ZvMsgGetType(msg, &type) == 0 && type == 1) OnRouterStatusMessage();
    // Also without a message (a time-out, or a frame the client consumed
    // inside): the replication client runs its streams' time-outs then.
    m_calls.ZvReplProcessMessage(handle, msg);
    return true;
}

void CZvMQConnection::OnRouterStatusMessage() {
    uint32_t status = 0;
    if (const ZvErrCode rc = m_calls.ZvMQGetStatus(GetConnectionHandle(), &status)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, ext::kLogCategory, "Couldn't get status");
    } else {
        ZV_TRACE(ZvLogInfoEx, ext::kLogCategory, "router changes status to %x", status);
        NotifyStatus(status);
    }
    const std::string name = GetNodeName();
    {
        std::lock_guard<std::mutex> guard(m_status_mutex);
        m_node_name = name;
    }
    ZV_TRACE(ZvLogInfoEx, ext::kLogCategory, "node name is %s", name.c_str());
}

bool CZvMQConnection::PauseBeforeReconnect(const std::stop_token& stop) {
    // Waited in slices of one receive time-out, so that the stop token ends
    // the pause even when the stop event could not be set.
    const int slice = std::max(1, static_cast<int>(m_environment->ReceiveTimeout()));
    const uint64_t deadline =
        plat::MonotonicNs() + static_cast<uint64_t>(m_environment->ReconnectPause()) * 1'000'000;
    for (;;) {
        if (stop.stop_requested()) return false;
        const uint64_t now = plat::MonotonicNs();
        const uint64_t left_ms = now < deadline ? (deadline - now + 999'999) / 1'000'000 : 0;
        const int wait_ms = static_cast<int>(std::min<uint64_t>(left_ms, slice));
        if (m_stop.wait(wait_ms) != ext::wait_timeout) return false;
        if (left_ms <= static_cast<uint64_t>(slice)) return true;
    }
}

void CZvMQConnection::ServiceDataStreams() {
    using Stream = ext::CZvDataStreamBase;
    ext::scoped_lock lock(&m_lock);
    for (size_t i = 0; i < m_data_streams.size();)
        if (ServeDataStream(i, false)) ++i;
    // A new stream the pass has opened, or dropped, is new no longer.
    std::erase_if(m_new_streams, [this](Stream* s) {
        for (const auto& kept : m_data_streams)
            if (kept.get() == s) {
                const int32_t state = s->GetState();
                return state != Stream::kNew && state != Stream::kCreated;
            }
        return true;
    });
}

void CZvMQConnection::ServiceNewDataStreams() {
    using Stream = ext::CZvDataStreamBase;
    ext::scoped_lock lock(&m_lock);
    const std::vector<Stream*> fresh = std::move(m_new_streams);
    m_new_streams.clear();
    // Each is still registered: a pass that drops a stream also drops it
    // from the list.
    for (Stream* stream : fresh) {
        for (size_t i = 0; i < m_data_streams.size(); ++i) {
            if (m_data_streams[i].get() != stream) continue;
            const int32_t state = stream->GetState();
            if (state == Stream::kNew || state == Stream::kCreated) ServeDataStream(i, true);
            break;
        }
    }
}

bool CZvMQConnection::ServeDataStream(size_t index, bool open_at_once) {
    using Stream = ext::CZvDataStreamBase;
    const ext::ref_ptr<Stream> stream = m_data_streams[index];  // lives through the call
    ext::scoped_lock stream_lock(stream->GetLock());
    switch (stream->GetState()) {
        case Stream::kNew:
            stream->Create();
            // A new stream the owner waits for opens at once; otherwise
            // (and when it could not be created) the next pass goes on.
            if (!open_at_once || stream->GetState() != Stream::kCreated) break;
            [[fallthrough]];
        case Stream::kCreated:
        case Stream::kReopenRequested:
            if (stream->Open()) stream->SetState(Stream::kOpened);
            break;
        case Stream::kCloseRequested:
            stream->Close();
            stream->SetState(Stream::kClosed);
            break;
        case Stream::kRemoveRequested:
            stream->Close();
            stream->RemoveListenersBoundTo(this);
            std::erase(m_new_streams, stream.get());
            m_data_streams.erase(m_data_streams.begin() + static_cast<ptrdiff_t>(index));
            stream->SetState(Stream::kRemoved);
            return false;
        default:
            break;
    }
    return true;
}

namespace {

// The wake-up message: a category of its own that neither the router's
// status messages nor the replication client use.
constexpr char kWakeCategory[] = "zvterminal.wake";

}  // namespace

bool CZvMQConnection::IsWakeMessage(ZvMsg* msg) {
    const char* category = nullptr;
    return ZvMsgGetCategory(msg, &category) == 0 && category != nullptr &&
           std::string_view(category) == kWakeCategory;
}

void CZvMQConnection::WakeMessageThread() {
    // Under the connection lock: the handle stays while it is used. Without
    // an address (no router yet) the receive time-out ends the wait.
    const ZvMQConnHandle handle = GetConnectionHandle();
    if (handle == nullptr || m_calls.ZvMQPostMsg == nullptr) return;
    char node[256] = {}, app[256] = {};
    uint64_t node_size = sizeof node, app_size = sizeof app;
    if (m_calls.ZvMQGetNodeName(handle, node, &node_size) != 0 ||
        m_calls.ZvMQGetAppName(handle, app, &app_size) != 0)
        return;
    node[sizeof node - 1] = app[sizeof app - 1] = '\0';
    if (node[0] == '\0' || app[0] == '\0') return;
    const std::string to = std::string(node) + "." + app;
    CZvMsgPtr msg;
    ZvErrCode rc = ZvMsgCreateMessage(msg.Put());
    if (rc == 0) rc = ZvMsgSetFieldStr(msg, "Zv_To", to.c_str());
    if (rc == 0) rc = ZvMsgSetFieldStr(msg, "Zv_Category", kWakeCategory);
    if (rc == 0) rc = m_calls.ZvMQPostMsg(handle, msg);
    if (rc != 0)
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, ext::kLogCategory,
                 "Couldn't wake the message thread; the new stream opens after the receive");
}
