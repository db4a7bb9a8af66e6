/*
 * Reads, measures and writes the bodies of the send and reply frames, and derives two values sends
 * need: a node's router address and a scheduler start. The readers fill a struct whose pointers
 * refer into the caller's body, so that body must outlive the struct. The size functions must stay
 * in step with the two format strings, because the frame header is written from their result
 * before the body is composed.
 */
#include "reply/reply_frames.h"

#include <cstring>
#include <limits>

namespace NS_RouterReply {
namespace {

constexpr ZvErrCode kBad = zverr::MSG_BAD_PARSE_BLOCK;

// One text field; `required` refuses the null form. The library accepts an
// empty text, which gives no terminated string: refused here.
ZvErrCode ReadText(CZvParseState* state, const char** text, bool required) {
    uint64_t before = 0, after = 0;
    ZvMsgParseGetCurrentIndex(state, &before);
    *text = nullptr;
    if (const ZvErrCode rc = ZvMsgParseGetPointer(state, "c", text)) return rc;
    ZvMsgParseGetCurrentIndex(state, &after);
    // The null form takes 4 bytes as well (see TextSize), so it must be told apart before the
    // length test below.
    if (*text == nullptr) return required ? kBad : 0;
    return after - before <= 4 ? kBad : 0;
}

uint64_t TextSize(const char* text) {
    // A 4-byte length, then the text with its zero byte: "ab" takes 7 bytes, null takes 4.
    return 4 + (text ? std::strlen(text) + 1 : 0);
}

}  // namespace

ZvErrCode ParseSendFrame(const void* body, uint64_t size, SendFrame* out) {
    if (!out || (!body && size)) return zverr::COMMON_WRONG_ARGUMENTS;
    *out = SendFrame{};
    // With size 0 this is a malformed frame, not a caller's mistake.
    if (!body) return kBad;
    CZvParseState state(body, size);
    ZvErrCode rc = ZvMsgParseGetPointer(&state, "i8i4", &out->send_id, &out->inner_type);
    if (rc == 0) rc = ReadText(&state, &out->sender, true);
    if (rc == 0) rc = ReadText(&state, &out->to, true);
    if (rc == 0)
        rc = ZvMsgParseGetPointer(&state, "i8b", &out->timeout, &out->message, &out->message_size);
    if (rc != 0) *out = SendFrame{};  // nothing half-read is handed on
    return rc;
}

ZvErrCode ParseReplyFrame(const void* body, uint64_t size, ReplyFrame* out) {
    if (!out || (!body && size)) return zverr::COMMON_WRONG_ARGUMENTS;
    *out = ReplyFrame{};
    if (!body) return kBad;
    CZvParseState state(body, size);
    ZvErrCode rc = ZvMsgParseGetPointer(&state, "i8", &out->send_id);
    if (rc == 0) rc = ReadText(&state, &out->reply_address, false);
    if (rc == 0) rc = ZvMsgParseGetPointer(&state, "b", &out->reply, &out->reply_size);
    if (rc != 0) *out = ReplyFrame{};
    return rc;
}

ZvErrCode ComposeSendFrame(CZvComposeBuffer* buffer, const SendFrame& f) {
    return ZvMsgCompose(buffer, kSendFormat, f.send_id, f.inner_type, f.sender, f.to, f.timeout,
                        f.message, f.message ? f.message_size : uint64_t{0});
}

ZvErrCode ComposeReplyFrame(CZvComposeBuffer* buffer, const ReplyFrame& f) {
    return ZvMsgCompose(buffer, kReplyFormat, f.send_id, f.reply_address, f.reply,
                        f.reply ? f.reply_size : uint64_t{0});
}

uint64_t SendFrameSize(const SendFrame& f) {
    // Sender and destination of 8 characters and a 10-byte message: 8 + 4 + 13 + 13 + 8 + 4 + 10 =
    // 60.
    return 8 + 4 + TextSize(f.sender) + TextSize(f.to) + 8 + 4 + (f.message ? f.message_size : 0);
}

uint64_t ReplyFrameSize(const ReplyFrame& f) {
    return 8 + TextSize(f.reply_address) + 4 + (f.reply ? f.reply_size : 0);
}

ZvErrCode DestRouterAddress(const char* address, char* buffer, size_t size) {
    static constexpr char kSuffix[] = ".router";
    if (!address || !buffer) return zverr::COMMON_WRONG_ARGUMENTS;
    size_t node = 0;
    while (address[node] != '\0' && address[node] != '.' && node < 1024) ++node;
    // sizeof kSuffix counts the zero byte: "n1.app" needs 2 + 8 = 10 bytes.
    if (size < node + sizeof kSuffix) return zverr::COMMON_BUFFER_TOO_SMALL;
    std::memcpy(buffer, address, node);
    std::memcpy(buffer + node, kSuffix, sizeof kSuffix);
    return 0;
}

int64_t RelativeStart(uint64_t timeout) {
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // 50 gives -50. Unclamped, a time-out of 2^63 or more would turn negative in the cast and lose
    // its meaning as a relative start.
    return -static_cast<int64_t>(timeout > kMax ? kMax : timeout);
}

}  // namespace NS_RouterReply
