// The message thread of a connection: connect, receive, serve the data
// streams, pause and reconnect.
#include <algorithm>
#include <exception>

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
        const ZvErrCode rc =
            m_calls.ZvMQConnectEx(GetConnectionHandle(), m_connection_string.c_str(),
                                  static_cast<uint32_t>(m_environment->ConnectTimeout()), &fatal);
        if (rc == 0) {
            ZV_TRACE(ZvLogInfoEx, ext::kLogCategory, "Login router");
            return LogInAfterConnect();
        }
        if (rc == zverr::MQ_ALREADY_CONNECTED) {
            ZV_TRACE(ZvLogWarningEx, ext::kLogCategory, "Already Connected");
            // A connection whose log-in failed is connected but not logged in.
            if (m_login_failed && !m_login.empty()) return LogInAfterConnect();
            return true;
        }
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, ext::kLogCategory,
                 "Couldn't connect to the router. Connection string : '%s'",
                 zvlog::MaskConnectString(m_connection_string).c_str());
        if (fatal & 1) {
            ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "Fatal error in connecting to router");
            FreeConnectionObject();
        }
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
            if (!ReceiveOne()) return;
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

bool CZvMQConnection::ReceiveOne() {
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
    for (size_t i = 0; i < m_data_streams.size();) {
        const ext::ref_ptr<Stream> stream = m_data_streams[i];  // lives through the pass
        bool removed = false;
        {
            ext::scoped_lock stream_lock(stream->GetLock());
            switch (stream->GetState()) {
                case Stream::kNew:
                    stream->Create();
                    break;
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
                    m_data_streams.erase(m_data_streams.begin() + static_cast<ptrdiff_t>(i));
                    removed = true;
                    stream->SetState(Stream::kRemoved);
                    break;
                default:
                    break;
            }
        }
        if (!removed) ++i;
    }
}
