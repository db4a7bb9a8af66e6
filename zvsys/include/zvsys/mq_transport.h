// Frames and transport plug-ins.
//
// Everything between a program and the router travels as a frame: a 20-byte
// header (LLMsgHeader: five unsigned 32-bit little-endian fields) and the
// `size` bytes that follow it. Readers refuse a header whose signature is
// not 3B 2D 29 29 or whose system type is 0 (MQ:LL_BAD_SIGNATURE) and one
// whose size exceeds 16 MiB (MQ:LL_SIZE_TOOBIG); the version is not checked.
//
// LLMsg holds one received frame: for the system types that carry a message
// (0x4000 to 0x4010 except 0x4009, 0x5002, 0x10001) the message built from
// the body, for all others a malloc'ed copy of header and body.
//
// A transport plug-in (registered with ZvMQRegisterPlugin, chosen with the
// connect-string item PLUGIN_NAME) supplies an IZvMQTransport per
// connection. Its Write receives whole frames, possibly from several threads
// at once; its Read is called by one thread at a time and fills an LLMsg,
// normally with LLMsg::Fill after checking the header with CheckLLMsgHeader.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "zvsys/errors.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvsys/rc.h"

struct LLMsgHeader {
    uint32_t sign;
    uint32_t ver;
    uint32_t size;  // bytes after the header
    uint32_t type;  // system type
    uint32_t flags;
};

namespace NS_ZvMQ {

inline constexpr uint32_t kLLMsgSignature = 0x29292D3Bu;
inline constexpr uint32_t kLLMsgVersion = 1;
inline constexpr uint32_t kLLMsgHeaderSize = 20;
inline constexpr uint32_t kLLMsgMaxSize = 0x1000000u;

inline uint32_t LoadLe32(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}
inline void StoreLe32(void* p, uint32_t v) {
    auto* b = static_cast<unsigned char*>(p);
    b[0] = static_cast<unsigned char>(v);
    b[1] = static_cast<unsigned char>(v >> 8);
    b[2] = static_cast<unsigned char>(v >> 16);
    b[3] = static_cast<unsigned char>(v >> 24);
}

// The header at `bytes` (20 bytes, wire order).
inline LLMsgHeader ReadLLMsgHeader(const void* bytes) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    return {LoadLe32(b), LoadLe32(b + 4), LoadLe32(b + 8), LoadLe32(b + 12), LoadLe32(b + 16)};
}
inline void WriteLLMsgHeader(const LLMsgHeader& h, void* bytes) {
    auto* b = static_cast<unsigned char*>(bytes);
    StoreLe32(b, h.sign);
    StoreLe32(b + 4, h.ver);
    StoreLe32(b + 8, h.size);
    StoreLe32(b + 12, h.type);
    StoreLe32(b + 16, h.flags);
}

// 0, MQ:LL_BAD_SIGNATURE or MQ:LL_SIZE_TOOBIG. A transport treats a refused
// header as a broken connection.
inline ZvErrCode CheckLLMsgHeader(const LLMsgHeader& h) {
    if (h.sign != kLLMsgSignature || h.type == 0) return zverr::MQ_LL_BAD_SIGNATURE;
    if (h.size > kLLMsgMaxSize) return zverr::MQ_LL_SIZE_TOOBIG;
    return 0;
}

inline bool LLMsgCarriesMessage(uint32_t type) {
    return (type >= 0x4000 && type <= 0x4010 && type != 0x4009) || type == 0x5002 ||
           type == 0x10001;
}

}  // namespace NS_ZvMQ

// One received frame; owns what it holds. Moves, never copies.
class LLMsg {
  public:
    uint32_t system_type = 0;
    void* frame = nullptr;  // header and body, for types without a message
    ZvMsg* msg = nullptr;   // for types that carry a message

    LLMsg() = default;
    LLMsg(LLMsg&& other) noexcept
        : system_type(other.system_type),
          frame(std::exchange(other.frame, nullptr)),
          msg(std::exchange(other.msg, nullptr)) {}
    LLMsg& operator=(LLMsg&& other) noexcept {
        if (this != &other) {
            Clear();
            system_type = other.system_type;
            frame = std::exchange(other.frame, nullptr);
            msg = std::exchange(other.msg, nullptr);
        }
        return *this;
    }
    LLMsg(const LLMsg&) = delete;
    LLMsg& operator=(const LLMsg&) = delete;
    ~LLMsg() { Clear(); }

    void Clear() noexcept {
        if (msg) ZvMsgFreeMessage(msg);
        std::free(frame);
        msg = nullptr;
        frame = nullptr;
        system_type = 0;
    }

    // Fills from a header (20 bytes, already checked) and its body of the
    // header's size. The type is kept even when the fill fails:
    // COMMON:NO MEMORY when the copy cannot be had, the message parser's code
    // when the body is no message block.
    //
    // The header is read once: the size checked by the caller is the size
    // of the allocation and of the copy, even when the header's memory
    // changes meanwhile. Memory another process can write is copied into
    // the caller's own memory (and checked there) before it comes here.
    ZvErrCode Fill(const void* header, const void* body) {
        Clear();
        unsigned char head[NS_ZvMQ::kLLMsgHeaderSize];
        std::memcpy(head, header, sizeof head);
        const LLMsgHeader h = NS_ZvMQ::ReadLLMsgHeader(head);
        system_type = h.type;
        if (NS_ZvMQ::LLMsgCarriesMessage(h.type)) {
            uint64_t consumed = 0;
            ZvMsg* built = nullptr;
            const ZvErrCode rc =
                ZvMsgCreateMessageFromBlock(body ? body : "", h.size, &built, &consumed);
            if (rc == 0) msg = built;
            return rc;
        }
        frame = std::malloc(NS_ZvMQ::kLLMsgHeaderSize + size_t{h.size});
        if (frame == nullptr) return zverr::COMMON_NO_MEMORY;
        std::memcpy(frame, head, NS_ZvMQ::kLLMsgHeaderSize);
        if (h.size)
            std::memcpy(static_cast<unsigned char*>(frame) + NS_ZvMQ::kLLMsgHeaderSize, body,
                        h.size);
        return 0;
    }

    // The frame copy's header, body and body size (size 0 without a copy).
    LLMsgHeader Header() const { return frame ? NS_ZvMQ::ReadLLMsgHeader(frame) : LLMsgHeader{}; }
    const unsigned char* Body() const {
        return frame ? static_cast<const unsigned char*>(frame) + NS_ZvMQ::kLLMsgHeaderSize
                     : nullptr;
    }
    uint32_t BodySize() const {
        return frame ? NS_ZvMQ::LoadLe32(static_cast<const unsigned char*>(frame) + 8) : 0;
    }
};

// A plug-in's transport for one connection. Slots after IRc's: Connect,
// Disconnect, Read, Write, IsHealthy. The library never deletes the object:
// it frees itself in Release.
class IZvMQTransport : public IRc {
  public:
    virtual ZvErrCode Connect(const char* conn_str, uint32_t timeout_ms) = 0;
    virtual void Disconnect() = 0;
    // 0 with the frame filled, MQ:TIMEOUT when nothing arrived in time, or
    // another error code.
    virtual ZvErrCode Read(LLMsg* frame, uint32_t timeout_ms) = 0;
    // One whole frame: header, optional 4-byte field, body.
    virtual ZvErrCode Write(const void* frame, uint32_t length) = 0;
    // False marks the connection's status word with the failed-transport bit.
    virtual bool IsHealthy() = 0;
};
