/*
 * Turns a device's reads and a multicast sub-queue into inputs that can be polled without waiting.
 * InputMulticast::Poll delivers at most one frame a call: records if there are any, else an error
 * as a status frame, else the periodic status when it is due. Errors thrown by the sub-queue are
 * caught here, so callers see only codes and frames.
 */
#include "mq/transport/mcast/mcast_input.h"

#include <algorithm>
#include <new>
#include <string>
#include <system_error>

#include "mq/wire/frame.h"
#include "plat/clock.h"
#include "util/errno_text.h"
#include "util/internal_log.h"

namespace NS_ZvMQ {

namespace {

// The code a sub-queue error reaches the application with.
ZvErrCode CodeOf(const std::system_error& e) {
    // Values of other categories, such as errno numbers, are not library codes and must not be
    // passed on as such.
    return e.code().category() == zverr::category() ? static_cast<ZvErrCode>(e.code().value())
                                                    : zverr::COMMON_SYSCALL_FAILED;
}

void LogSubqueueError(const char* category, const std::system_error& e) {
    if (e.code().category() == zverr::category())
        NS_ZvSys::LogLine(NS_ZvSys::kLogError, category, " %s %s", "", e.what());
    else
        NS_ZvSys::LogLine(NS_ZvSys::kLogError, category, " %s %s; '%s'", "", e.what(),
                          NS_ZvSys::SystemErrorText(e.code()).c_str());
}

ZvErrCode FillFrame(LLMsg& frame, uint32_t type, const void* body, size_t size) {
    unsigned char header[kLLMsgHeaderSize];
    WriteLLMsgHeader({kLLMsgSignature, kLLMsgVersion, static_cast<uint32_t>(size), type, 0},
                     header);
    return frame.Fill(header, body);
}

ZvErrCode FillStatus(LLMsg& frame, ZvErrCode code) {
    unsigned char body[4];
    StoreLe32(body, code);
    return FillFrame(frame, kSysMulticastStatus, body, sizeof body);
}

}  // namespace

ZvErrCode InputOfDevice::Poll(LLMsg& frame) {
    const ZvErrCode rc = m_device.Recv(frame, 0);
    // A time-out only means that no frame was there. Passed on as an error, it would make
    // MulticastIoDevice::Recv mark the connection unhealthy.
    if (rc == zverr::MQ_TIMEOUT) {
        frame.Clear();
        return 0;
    }
    return rc;
}

// System errors and lack of memory while making the queue do not leave the constructor, so the
// caller has to check Code() before using the input.
InputMulticast::InputMulticast(std::string_view url, uint32_t session_id, uint64_t first_seq,
                               std::unique_ptr<transport::IDatagramPort> port, transport::NowFn now)
    : m_now(now ? now : &plat::MonotonicNs) {
    m_status_at = m_now() + kStatusIntervalNs;
    try {
        m_queue = std::make_unique<transport::subqueue_mcast>(url, session_id, first_seq,
                                                              std::move(port), now);
    } catch (const std::system_error& e) {
        m_code = CodeOf(e);
        LogSubqueueError("zvmq-cli", e);
    } catch (const std::bad_alloc&) {
        m_code = zverr::COMMON_NO_MEMORY;
    }
}

uint64_t InputMulticast::WakeAt() const {
    return m_queue ? std::min(m_status_at, m_queue->WakeAt()) : Input::WakeAt();
}

ZvErrCode InputMulticast::Poll(LLMsg& frame) {
    frame.Clear();
    if (!m_queue) return 0;
    const unsigned char* data = nullptr;
    size_t length = 0;
    ZvErrCode rc = 0;
    try {
        length = m_queue->Read(&data);
    } catch (const std::system_error& e) {
        // An error that stays (a session that ended) comes back on every
        // poll: it is logged once, not once a poll.
        if (m_logged_error != e.what()) {
            LogSubqueueError("transport", e);
            m_logged_error = e.what();
        }
        // The error travels as a frame and rc is 0 when that frame could be filled, so the device
        // stays healthy and the reader still learns the code.
        rc = FillStatus(frame, CodeOf(e));
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    }
    // A poll without an error ends the run, so the same error is logged again if it returns later.
    if (frame.system_type == 0) m_logged_error.clear();
    if (length != 0) {
        // Kept for the next poll when the frame cannot be had.
        if (const ZvErrCode filled = FillFrame(frame, kSysMulticastData, data, length))
            return filled;
    } else if (frame.system_type == 0) {
        const uint64_t now = m_now();
        if (now >= m_status_at) {
            // Counted from now, not from the missed due time, so a late poll causes no burst: due
            // at 60 s but polled at 75 s, the next is due at 135 s.
            m_status_at = now + kStatusIntervalNs;
            rc = FillStatus(frame, 0);
        }
    }
    // With records read, this is reached only once they are in the frame.
    m_queue->Taken();
    return rc;
}

}  // namespace NS_ZvMQ
