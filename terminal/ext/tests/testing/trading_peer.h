// A scripted trading service "VALMO_SRV" hosted by the test peer in the
// router's place: it answers the service's resolve with "node1.trading"
// (or refuses it with SERV:NO_SERVICE), records every request of category
// "VALMO_MSG" and answers it as the test sets: the request's own reply type
// with code 0 (the default), a given type and body, no answer at all, a
// failed delivery, or held until the test releases it.
//
// The peer calls it on the serving thread of its client; the test reads
// and sets it from its own. Every member is thread-safe.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ext/tx_body.h"
#include "ext/tx_catalogue.h"
#include "mq_test_peer.h"
#include "zvsys/msg.h"

namespace exttest {

inline constexpr char kTradingAddress[] = "node1.trading";

// A reply body by `format`: the code, the text, then `number` for every
// further integer and `text` for every further text.
inline zvpeer::Bytes ReplyBody(const char* format, int32_t code, const std::string& text,
                               int64_t number = 0) {
    std::vector<ext::TxValue> values;
    bool first_text = true;
    for (const char* p = format; *p;) {
        uint64_t length = 0;
        uint32_t size = 0;
        if (ZvSysGetNextType(p, &length, &size, nullptr) != 0 || length == 0) break;
        if (*p == 'c') {
            values.emplace_back(first_text ? std::string_view(text) : std::string_view());
            first_text = false;
        } else if (size == 8) {
            values.emplace_back(number);
        } else {
            values.emplace_back(values.empty() ? code : static_cast<int32_t>(number));
        }
        p += length;
    }
    CZvComposeBuffer buffer;
    ext::ComposeTxBody(format, values, ZvTIME{}, &buffer);
    return zvpeer::Bytes(buffer.data, buffer.data + buffer.length);
}

class TradingPeer : public zvpeer::IPeerService {
  public:
    enum class Mode { kReply, kSilent, kFail, kHold };
    struct Answer {
        Mode mode = Mode::kReply;
        uint32_t type = 0;  // 0: the request's reply type with code 0
        zvpeer::Bytes body;
    };
    struct Request {
        uint32_t type = 0;
        std::string to;
        zvpeer::Bytes body;
    };

    void SetAnswer(Answer answer) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_answer = std::move(answer);
    }
    void RefuseResolve(bool refuse) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_refuse_resolve = refuse;
    }
    std::vector<Request> Requests() const {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_requests;
    }
    size_t RequestCount() const { return Requests().size(); }
    size_t Resolves() const {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_resolves;
    }
    size_t HeldCount() const {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_held.size();
    }
    // Answers every held request with its default reply.
    void ReleaseHeld() {
        std::vector<Held> held;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            held.swap(m_held);
        }
        for (Held& h : held) h.link->Reply(h.request, DefaultReply(h.request));
    }
    bool WaitRequests(size_t count, int timeout_ms = 30000) const {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                  [&] { return m_requests.size() >= count; });
    }
    bool WaitHeld(int timeout_ms = 30000) const {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                  [&] { return !m_held.empty(); });
    }

    CZvMsgPtr Resolve(ZvMsg* request) override {
        const char* category = nullptr;
        uint32_t type = 0;
        ZvMsgGetCategory(request, &category);
        ZvMsgGetType(request, &type);
        const void* body = nullptr;
        uint64_t size = 0;
        ZvMsgGetBody(request, &body, &size);
        const std::string_view service = "VALMO_SRV";
        // The body: a 32-bit length and the name with its zero.
        if (!category || std::string_view(category) != "Zv_System" || type != 9 || size < 4 ||
            std::string_view(static_cast<const char*>(body) + 4,
                             std::min<uint64_t>(size - 4, service.size())) != service)
            return CZvMsgPtr();
        bool refuse = false;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            ++m_resolves;
            refuse = m_refuse_resolve;
        }
        CZvMsgPtr answer;
        ZvMsgCreateMessage(answer.Put());
        ZvMsgSetCategory(answer, "Zv_System");
        if (refuse) {
            const uint32_t code = zverr::SERV_NO_SERVICE;
            ZvMsgSetType(answer, 0);
            ZvMsgSetBody(answer, &code, 4);
        } else {
            ZvMsgSetType(answer, 9);
            ZvMsgSetBodyStr(answer, kTradingAddress);
        }
        return answer;
    }

    bool Take(ZvMsg* msg, bool is_send, const std::shared_ptr<zvpeer::IPeerLink>& link) override {
        const char* category = nullptr;
        if (ZvMsgGetCategory(msg, &category) != 0 || !category ||
            std::string_view(category) != "VALMO_MSG")
            return false;
        Request r;
        ZvMsgGetType(msg, &r.type);
        const char* to = nullptr;
        if (ZvMsgGetAddrTo(msg, &to) == 0 && to) r.to = to;
        const void* body = nullptr;
        uint64_t size = 0;
        if (ZvMsgGetBody(msg, &body, &size) == 0 && body)
            r.body.assign(static_cast<const uint8_t*>(body),
                          static_cast<const uint8_t*>(body) + size);
        Answer answer;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_requests.push_back(std::move(r));
            answer = m_answer;
            if (answer.mode == Mode::kHold && is_send) {
                ZvMsg* own = nullptr;
                ZvMsgDuplicateMessageHandle(msg, &own);
                m_held.push_back({CZvMsgPtr(own), link});
            }
            m_changed.notify_all();
        }
        if (!is_send) return true;
        switch (answer.mode) {
            case Mode::kReply:
                link->Reply(msg, answer.type == 0 ? DefaultReply(msg) : Make(answer));
                break;
            case Mode::kFail:
                link->Fail(msg, zverr::MQ_TIMEOUT);
                break;
            default:
                break;
        }
        return true;
    }

  private:
    struct Held {
        CZvMsgPtr request;
        std::shared_ptr<zvpeer::IPeerLink> link;
    };

    static CZvMsgPtr Make(const Answer& a) {
        CZvMsgPtr reply;
        ZvMsgCreateMessage(reply.Put());
        ZvMsgSetCategory(reply, "VALMO_MSG");
        ZvMsgSetType(reply, a.type);
        ZvMsgSetAddrFrom(reply, kTradingAddress);
        ZvMsgSetBody(reply, a.body.data(), a.body.size());
        return reply;
    }
    // The catalogue's reply to the request's type, code 0 and 4242 in every
    // further integer.
    static CZvMsgPtr DefaultReply(ZvMsg* request) {
        uint32_t type = 0;
        ZvMsgGetType(request, &type);
        for (const ext::TxRow& row : ext::TxCatalogue())
            if (row.type == type)
                return Make(
                    {Mode::kReply, row.reply_type, ReplyBody(row.reply_format, 0, "", 4242)});
        return Make({Mode::kReply, 100, ReplyBody("i4c255", 16, "Unknown transaction type")});
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Answer m_answer;
    bool m_refuse_resolve = false;
    size_t m_resolves = 0;
    std::vector<Request> m_requests;
    std::vector<Held> m_held;
};

}  // namespace exttest
