// zvtest::LrpcqClient: a raw local-queue client of the router for tests
// that speak frames themselves (the greeting, then 20-byte frame headers
// with their bodies). Header only: the test links ZvSys64 itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "zvsys/errors.h"
#include "zvsys/lrpcq.h"
#include "zvsys/mq_transport.h"
#include "zvtest/deadline.h"

namespace zvtest {

// A frame: header (flags as given) and body.
inline std::string LLFrame(uint32_t type, const std::string& body, uint32_t flags = 0) {
    LLMsgHeader h{NS_ZvMQ::kLLMsgSignature, NS_ZvMQ::kLLMsgVersion,
                  static_cast<uint32_t>(body.size()), type, flags};
    std::string out(reinterpret_cast<const char*>(&h), sizeof h);
    return out + body;
}

class LrpcqClient {
  public:
    LrpcqClient() { ZvLRPCQCreate(&m_channel); }
    ~LrpcqClient() { ZvLRPCQFree(m_channel); }
    LrpcqClient(const LrpcqClient&) = delete;
    LrpcqClient& operator=(const LrpcqClient&) = delete;

    ZvErrCode Connect(const std::string& server) {
        return ZvLRPCQConnect(m_channel, server.c_str(), kWaitScaled);
    }
    ZvErrCode Write(const std::string& bytes) {
        return ZvLRPCQWrite(m_channel, bytes.data(), static_cast<uint32_t>(bytes.size()),
                            kWaitScaled);
    }
    // One packet, or the error.
    ZvErrCode Read(std::string& out, uint32_t timeout_ms = kWaitScaled) {
        const void* body = nullptr;
        uint32_t size = 0;
        const ZvErrCode rc = ZvLRPCQRead(m_channel, &body, &size, timeout_ms);
        if (rc != 0) return rc;
        out.assign(static_cast<const char*>(body), size);
        ZvLRPCQFinishReading(m_channel);
        return 0;
    }
    // The next frame (a packet may hold several, or part of one). The
    // router's state (0x5002) and its connection check (0x1005), which come
    // unasked, are skipped unless `all` is set.
    ZvErrCode ReadFrame(LLMsgHeader& header, std::string& body, bool all = false,
                        uint32_t timeout_ms = kWaitScaled) {
        for (;;) {
            while (m_pending.size() >= sizeof header) {
                std::memcpy(&header, m_pending.data(), sizeof header);
                if (m_pending.size() - sizeof header < header.size) break;
                body = m_pending.substr(sizeof header, header.size);
                m_pending.erase(0, sizeof header + header.size);
                if (all || (header.type != 0x1005 && header.type != 0x5002)) return 0;
            }
            std::string packet;
            if (const ZvErrCode rc = Read(packet, timeout_ms)) return rc;
            m_pending += packet;
        }
    }
    CLrpcqChannel* Channel() { return m_channel; }

  private:
    CLrpcqChannel* m_channel = nullptr;
    std::string m_pending;
};

}  // namespace zvtest
