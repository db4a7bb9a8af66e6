/*
 * Builds outgoing frames, sharing the body with a frame in hand where it can. CFrameInHand scopes
 * form a chain per thread, and MakeSendFrame searches that chain for a frame that encloses the
 * body before it falls back to a copy. A slice starts as two parts and switches to one block in
 * m_bytes when its bytes are asked for or changed; m_joined marks the switch and is not set back.
 */
#include "frame/frame_slice.h"

#include <cstring>
#include <new>

#include "frame/ll_msg_type_proc.h"

namespace {

// The innermost scope of this thread; the outer ones follow through m_outer.
thread_local const CFrameInHand* t_in_hand = nullptr;

void WriteHeader(unsigned char* out, uint32_t type, uint32_t size, uint32_t flags) {
    LLMsgHeader header;
    LLMsgHeaderInit(header, type, size, flags);
    NS_ZvMQ::WriteLLMsgHeader(header, out);
}

}  // namespace

// ---------------------------------------------------------------- CFrameSlice

CFrameSlice::CFrameSlice(uint32_t type, uint32_t size, uint32_t flags, IBytesWLen* owner,
                         const unsigned char* body)
    : m_priority(static_cast<uint8_t>(flags >> 8)), m_owner(owner), m_body(body), m_size(size) {
    WriteHeader(m_header, type, size, flags);
    // m_body points into the owner's memory, so this reference is kept until the destructor, even
    // after a join.
    m_owner->AddRef();
}

CFrameSlice::~CFrameSlice() {
    m_owner->Release();
}

bool CFrameSlice::Parts(const unsigned char** header, const unsigned char** body,
                        uint32_t* size) const {
    // Once joined, m_bytes may have been resized or reassigned, so the two parts may no longer
    // match the frame.
    if (m_joined.load(std::memory_order_acquire)) return false;
    *header = m_header;
    *body = m_body;
    *size = m_size;
    return true;
}

// Joins under the lock after a first check without it, so concurrent readers build the block once.
// The release store comes after both copies, and a thread that reads true with acquire sees the
// finished bytes. When memory runs out the flag stays false and a later call tries again.
unsigned char* CFrameSlice::Joined() const {
    if (m_joined.load(std::memory_order_acquire)) return static_cast<unsigned char*>(m_bytes.Data());
    std::lock_guard<std::mutex> guard(m_join_lock);
    if (!m_joined.load(std::memory_order_relaxed)) {
        if (m_bytes.Resize(uint64_t{m_size} + NS_ZvMQ::kLLMsgHeaderSize) != 0) return nullptr;
        auto* bytes = static_cast<unsigned char*>(m_bytes.Data());
        std::memcpy(bytes, m_header, NS_ZvMQ::kLLMsgHeaderSize);
        if (m_size) std::memcpy(bytes + NS_ZvMQ::kLLMsgHeaderSize, m_body, m_size);
        m_joined.store(true, std::memory_order_release);
    }
    return static_cast<unsigned char*>(m_bytes.Data());
}

const void* CFrameSlice::GetConstData() const {
    return Joined();
}

void* CFrameSlice::GetData() {
    return Joined();
}

uint64_t CFrameSlice::GetLength() const {
    // The length is known without joining: a 100-byte body gives 120.
    return m_joined.load(std::memory_order_acquire) ? m_bytes.Length()
                                                    : uint64_t{m_size} + NS_ZvMQ::kLLMsgHeaderSize;
}

ZvErrCode CFrameSlice::CopyFrom(IBytesWLen* other) {
    return CopyBytesWLen(this, other);
}

ZvErrCode CFrameSlice::Assign(const void* data, uint64_t length) {
    if (!data && length != 0) return zverr::COMMON_WRONG_ARGUMENTS;
    // Its own joined bytes are reused by Resize; anything else is copied in.
    if (m_joined.load(std::memory_order_acquire) && data && data == m_bytes.Data())
        return m_bytes.Resize(length);
    // The old content is being replaced, so there is no need to join it first.
    if (const ZvErrCode rc = m_bytes.Assign(data, length)) return rc;
    m_joined.store(true, std::memory_order_release);
    return 0;
}

ZvErrCode CFrameSlice::Alloc(uint64_t length) {
    return Resize(length);
}

ZvErrCode CFrameSlice::Resize(uint64_t length) {
    // The join comes first because m_bytes is empty until then and would have no old bytes to
    // keep.
    if (!Joined()) return zverr::COMMON_NO_MEMORY;
    return m_bytes.Resize(length);
}

// --------------------------------------------------------------- CFrameInHand

CFrameInHand::CFrameInHand(IBytesWLen* frame)
    : m_frame(frame),
      m_begin(frame ? static_cast<const unsigned char*>(frame->GetConstData()) : nullptr),
      m_end(m_begin ? m_begin + frame->GetLength() : nullptr),
      m_outer(t_in_hand) {
    // Scopes must end in reverse order of their start, since the destructor puts back the head
    // saved here.
    t_in_hand = this;
}

CFrameInHand::~CFrameInHand() {
    t_in_hand = m_outer;
}

IBytesWLenPriority* MakeSendFrame(uint32_t type, const void* body, uint32_t size,
                                  uint32_t flags) {
    const auto* bytes = static_cast<const unsigned char*>(body);
    // The innermost scope wins. The size is compared with the bytes left after the body's start,
    // so no address sum can overflow: in a 120-byte frame, a body at offset 20 fits with 100 bytes
    // and is copied with 101.
    if (bytes && size != 0)
        for (const CFrameInHand* h = t_in_hand; h != nullptr; h = h->m_outer)
            if (h->m_begin && bytes >= h->m_begin && bytes < h->m_end &&
                size <= static_cast<size_t>(h->m_end - bytes))
                return new (std::nothrow) CFrameSlice(type, size, flags, h->m_frame, bytes);
    // The cast keeps bits 8..15: flags 0x10300 give priority 3.
    auto* frame = new (std::nothrow) CBytesWLenPriorityI(static_cast<uint8_t>(flags >> 8));
    if (!frame) return nullptr;
    if (frame->Alloc(uint64_t{size} + NS_ZvMQ::kLLMsgHeaderSize) != 0) {
        frame->Release();
        return nullptr;
    }
    auto* out = static_cast<unsigned char*>(frame->GetData());
    WriteHeader(out, type, size, flags);
    // The block is not cleared when it is taken, so a missing body has to be zeroed here.
    if (size && body)
        std::memcpy(out + NS_ZvMQ::kLLMsgHeaderSize, body, size);
    else if (size)
        std::memset(out + NS_ZvMQ::kLLMsgHeaderSize, 0, size);
    return frame;
}

const void* FrameAddress(IBytesWLen* frame) {
    const unsigned char *header = nullptr, *body = nullptr;
    uint32_t size = 0;
    const auto* slice = dynamic_cast<const CFrameSlice*>(frame);
    if (slice && slice->Parts(&header, &body, &size)) return header;
    return frame->GetConstData();
}
