// The two frames of sends that expect a reply, as bodies of LL frames:
// 0x3000 (a send: "i8i4cci8b" - send id, carried type, sender router
// address, destination address, time-out in 100-ns units, carried message)
// and 0x3001 (a reply: send id, reply address or none, reply block).
//
// Reading checks every length against the body: a text of length 0, a text
// not ending in a zero byte or a field running past the body is
// MSG:BAD_PARSE_BLOCK. Pointers handed back point into the body. Bytes after
// the last field are ignored.
#pragma once

#include <cstdint>

#include "zvsys/compose.h"
#include "zvsys/errors.h"

namespace NS_RouterReply {

inline constexpr uint32_t kSendType = 0x3000;
inline constexpr uint32_t kReplyType = 0x3001;
inline constexpr uint32_t kMessageType = 0x4008;
inline constexpr uint32_t kReplyToProgramType = 0x4005;
inline constexpr const char* kSendFormat = "i8i4cci8b";
inline constexpr const char* kReplyFormat = "i8cb";

struct SendFrame {
    uint64_t send_id = 0;
    uint32_t inner_type = 0;
    const char* sender = nullptr;
    const char* to = nullptr;
    uint64_t timeout = 0;
    const void* message = nullptr;  // null: none
    uint64_t message_size = 0;
};

struct ReplyFrame {
    uint64_t send_id = 0;
    const char* reply_address = nullptr;  // null: none (processed where it arrives)
    const void* reply = nullptr;
    uint64_t reply_size = 0;
};

ZvErrCode ParseSendFrame(const void* body, uint64_t size, SendFrame* out);
ZvErrCode ParseReplyFrame(const void* body, uint64_t size, ReplyFrame* out);

// Appends the body to `buffer` (what it holds stays in front).
ZvErrCode ComposeSendFrame(CZvComposeBuffer* buffer, const SendFrame& frame);
ZvErrCode ComposeReplyFrame(CZvComposeBuffer* buffer, const ReplyFrame& frame);
// The exact body size of a frame.
uint64_t SendFrameSize(const SendFrame& frame);
uint64_t ReplyFrameSize(const ReplyFrame& frame);

// "<node>.router" for the node part of `address` (up to its first point, at
// most 1024 characters): 0, or COMMON:BUFFER_TOO_SMALL when it does not fit.
ZvErrCode DestRouterAddress(const char* address, char* buffer, size_t size);

// A time-out from outside as a relative scheduler start: at most 2^63 - 1
// units, negated.
int64_t RelativeStart(uint64_t timeout);

}  // namespace NS_RouterReply
