/*
 * Builds outgoing frames, and checks and reads received ones. A factory method fixes the shape,
 * then the body or message is measured, which settles the size field or leaves an error in the
 * status; the bytes are produced only when CopyTo runs. On the receiving side a record is checked
 * against its own length, and fixed offsets in the body give the routing key and the result code.
 */
#include "mq/wire/frame.h"

#include <cinttypes>
#include <cstring>

#include "mq/mq_log.h"

namespace NS_ZvMQ {

CFrameDesc::CFrameDesc(uint32_t type, uint32_t flags, bool has_field, uint32_t field)
    : m_type(type), m_flags(flags), m_has_field(has_field), m_field(field) {}

void CFrameDesc::SetBody(const void* body, uint64_t size) {
    if (body == nullptr && size != 0) {
        m_status = zverr::COMMON_WRONG_ARGUMENTS;
        return;
    }
    m_body = body;
    SetBodySize(size);
}

// The block size is taken here but the message is serialised only in CopyTo. It must not change in
// between, or the header would carry the old size.
void CFrameDesc::SetMessage(ZvMsg* msg) {
    uint64_t size = 0;
    if (msg == nullptr || ZvMsgGetMessageBlockSize(msg, &size) != 0) {
        m_status = zverr::COMMON_WRONG_ARGUMENTS;
        return;
    }
    m_msg = msg;
    SetBodySize(size);
}

// With a field, a 10-byte body gives a size field of 14 and a total length of 34. A refused frame
// keeps m_size at 0, so TotalLength() then counts the header alone: check Status() before relying
// on it.
void CFrameDesc::SetBodySize(uint64_t size) {
    m_body_size = size;
    const uint64_t total = size + (m_has_field ? 4 : 0);
    if (total > kLLMsgMaxSize) {
        m_status = zverr::MQ_LL_SIZE_TOOBIG;
        return;
    }
    m_size = static_cast<uint32_t>(total);
}

CFrameDesc CFrameDesc::Plain(uint32_t type, uint32_t flags, const void* body, uint64_t size) {
    CFrameDesc d(type, flags, false, 0);
    d.SetBody(body, size);
    return d;
}

CFrameDesc CFrameDesc::PlainMessage(uint32_t type, uint32_t flags, ZvMsg* msg) {
    CFrameDesc d(type, flags, false, 0);
    d.SetMessage(msg);
    return d;
}

CFrameDesc CFrameDesc::WithField(uint32_t type, uint32_t field, const void* body, uint64_t size) {
    CFrameDesc d(type, 0, true, field);
    d.SetBody(body, size);
    return d;
}

CFrameDesc CFrameDesc::FieldOnly(uint32_t type, uint32_t field) {
    CFrameDesc d(type, 0, true, field);
    d.SetBody(nullptr, 0);
    return d;
}

CFrameDesc CFrameDesc::WithFieldMessage(uint32_t type, uint32_t field, ZvMsg* msg) {
    CFrameDesc d(type, 0, true, field);
    d.SetMessage(msg);
    return d;
}

ZvErrCode CFrameDesc::CopyTo(void* dst) const {
    if (m_status != 0) return m_status;
    auto* out = static_cast<unsigned char*>(dst);
    WriteLLMsgHeader({kLLMsgSignature, kLLMsgVersion, m_size, m_type, m_flags}, out);
    out += kLLMsgHeaderSize;
    if (m_has_field) {
        StoreLe32(out, m_field);
        out += 4;
    }
    if (m_msg) return ZvMsgSaveMessageToBlock(m_msg, out, m_body_size);
    // An empty body may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (m_body_size) std::memcpy(out, m_body, m_body_size);
    return 0;
}

ZvErrCode CheckFrameRecord(const void* record, uint64_t length) {
    if (record == nullptr || length < kLLMsgHeaderSize) return zverr::MQ_INCORRECT_LLMSG;
    const LLMsgHeader h = ReadLLMsgHeader(record);
    // The sum is made in 64 bits so that a size field near 2^32 cannot wrap round to a small
    // matching length.
    if (length != kLLMsgHeaderSize + uint64_t{h.size}) return zverr::MQ_INCORRECT_LLMSG;
    return CheckLLMsgHeader(h);
}

// Lists the same types as FrameRoutingKey, and the two must be kept in step.
bool HasRoutingKey(uint32_t type) {
    switch (type) {
        case kSysReply:
        case kSysSendFailed:
        case kSysResult:
        case kSysAck:
        case kSysLoginResult:
        case kSysResult2:
            return true;
        default:
            return false;
    }
}

uint64_t FrameRoutingKey(const LLMsg& frame) {
    switch (frame.system_type) {
        case kSysReply: {
            uint64_t id = 0;
            if (frame.msg) ZvMsgGetReplyId(frame.msg, &id);
            return id;
        }
        case kSysSendFailed:
            if (frame.BodySize() < 8) return 0;
            // The low half comes first: words 1 and 2 give 0x200000001. The cast comes before the
            // shift because shifting a 32-bit value by 32 is undefined.
            return LoadLe32(frame.Body()) | uint64_t{LoadLe32(frame.Body() + 4)} << 32;
        case kSysResult:
        case kSysAck:
        case kSysLoginResult:
        case kSysResult2:
            return frame.BodySize() < 4 ? 0 : LoadLe32(frame.Body());
        default:
            return 0;
    }
}

ZvErrCode ReplyResultCode(const LLMsg& reply, uint32_t* code) {
    return ReplyField(reply, 4, code);
}

ZvErrCode ReplyField(const LLMsg& reply, uint32_t offset, uint32_t* value) {
    // Widened for the same reason: in 32 bits an offset of 0xFFFFFFFD plus 4 would be 1 and pass.
    if (reply.BodySize() < uint64_t{offset} + 4) return zverr::MQ_INCORRECT_LLMSG;
    *value = LoadLe32(reply.Body() + offset);
    return 0;
}

void LogSkippedFrame(const char* reason, uint32_t type, uint64_t key) {
    ZVMQ_LOG(NS_ZvSys::kLogWarning, kTraceOn,
             "LLMsg skipped; reason '%s'; system_type 0x%X; id 0x%" PRIx64, reason, type, key);
}

}  // namespace NS_ZvMQ
