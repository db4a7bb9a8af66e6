// Frames as the client builds, checks and reads them. The header and LLMsg
// are public (zvsys/mq_transport.h); this adds the system types, the shapes
// of frames to be written, the checks of received records and the fields of
// low-level replies.
//
// Shapes (the size field is always computed from the parts):
//   plain            header, body                  size = body        flags given
//   with a field     header, u32 field, body       size = body + 4    flags 0
//   field only       header, u32 field             size = 4           flags 0
// The 4-byte field is a low-level request id, or a send's time-out. A body
// is raw bytes, or a message serialised in place as its message block.
#pragma once

#include <cstdint>

#include "zvsys/mq_transport.h"

namespace NS_ZvMQ {

// System types the client sends or understands.
enum SystemType : uint32_t {
    kSysRouterValidating = 0x1002,
    kSysSkipped = 0x1005,
    kSysLogin = 0x4001,
    kSysLogout = 0x4002,
    kSysPostConfirmed = 0x4003,
    kSysPost = 0x4004,
    kSysReply = 0x4005,
    kSysSystemMsg = 0x4008,
    kSysSendFailed = 0x4009,
    kSysServiceRegister = 0x400D,
    kSysServiceUnregister = 0x400E,
    kSysSelfAnswer = 0x4014,
    kSysSend = 0x4015,
    kSysResult = 0x5000,
    kSysAck = 0x5001,
    kSysRouterStatus = 0x5002,
    kSysLoginResult = 0x5003,
    kSysResult2 = 0x5004,
    kSysTimeSync = 0x10001,
    kSysMulticastData = 0x12002,
    kSysMulticastStatus = 0x12003,
    kSysDefaultHandled = 0x12004,
    kSysUserFirst = 0x12000,
    kSysUserLast = 0x12FFF,
};

// The flags of a post without acknowledgement.
inline constexpr uint32_t kPostFlags = 3;

inline bool IsUserSystemType(uint32_t type) {
    return type >= kSysUserFirst && type <= kSysUserLast;
}

// The longest body a frame can carry with its 4-byte field.
inline constexpr uint64_t kMaxFrameBody = kLLMsgMaxSize;

// One frame to be written: the header (with the optional 4-byte field) and
// either raw body bytes or a message. Holds pointers only: the body and the
// message must outlive the write.
class CFrameDesc {
  public:
    static CFrameDesc Plain(uint32_t type, uint32_t flags, const void* body, uint64_t size);
    static CFrameDesc PlainMessage(uint32_t type, uint32_t flags, ZvMsg* msg);
    static CFrameDesc WithField(uint32_t type, uint32_t field, const void* body, uint64_t size);
    static CFrameDesc FieldOnly(uint32_t type, uint32_t field);
    static CFrameDesc WithFieldMessage(uint32_t type, uint32_t field, ZvMsg* msg);

    // 0, or why the frame cannot be written: COMMON:WRONG_ARGUMENTS for a
    // null message or body, MQ:LL_SIZE_TOOBIG for more than a reader takes.
    ZvErrCode Status() const { return m_status; }
    uint32_t Type() const { return m_type; }
    // Header, field and body: what a transport writes.
    uint32_t TotalLength() const { return kLLMsgHeaderSize + m_size; }
    // Writes the whole frame into `dst` (TotalLength() bytes).
    ZvErrCode CopyTo(void* dst) const;

  private:
    CFrameDesc(uint32_t type, uint32_t flags, bool has_field, uint32_t field);
    void SetBody(const void* body, uint64_t size);
    void SetMessage(ZvMsg* msg);
    void SetBodySize(uint64_t size);

    ZvErrCode m_status = 0;
    uint32_t m_type = 0;
    uint32_t m_flags = 0;
    bool m_has_field = false;
    uint32_t m_field = 0;
    uint32_t m_size = 0;  // the header's size field
    const void* m_body = nullptr;
    uint64_t m_body_size = 0;
    ZvMsg* m_msg = nullptr;
};

// A local-queue record is exactly one frame: 0, or MQ:INCORRECT_LLMSG when
// it is shorter than a header or its length is not 20 plus the size field,
// or the header check's code.
ZvErrCode CheckFrameRecord(const void* record, uint64_t length);

// The key that routes a received frame to the call waiting for it: the
// reply's Zv_ReplyId (0x4005), the 64-bit send id at the start of the body
// (0x4009), the 32-bit request id after the header (0x5000, 0x5001, 0x5003,
// 0x5004); 0 for every other frame and for a body too short to hold it.
uint64_t FrameRoutingKey(const LLMsg& frame);
bool HasRoutingKey(uint32_t type);

// The result code of a low-level reply (the u32 after the request id):
// MQ:INCORRECT_LLMSG when the size field is below 8.
ZvErrCode ReplyResultCode(const LLMsg& reply, uint32_t* code);
// A further u32 of a reply at `offset` bytes into the body (8 for the
// log-in id): MQ:INCORRECT_LLMSG when the body is too short.
ZvErrCode ReplyField(const LLMsg& reply, uint32_t offset, uint32_t* value);

// The warning for a frame that is dropped: its reason, type and key.
void LogSkippedFrame(const char* reason, uint32_t type, uint64_t key);

}  // namespace NS_ZvMQ
