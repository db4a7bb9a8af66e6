/*
 * Gets, grows and gives back the memory behind frame buffers. CBytesWLen keeps its bytes in a
 * block from the frame pool, and its pointer, length and capacity change together because Give
 * needs the capacity that came with the block. CLLMsgBuffer points either into itself or at a
 * malloc block. In both, a failed allocation returns before the members change, so the old content
 * stays.
 */
#include "frame/bytes_wlen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/block_pool.h"

namespace {

// Matters where size_t is 32 bits wide: the casts that follow would cut a longer length.
bool Fits(uint64_t length) {
    return length <= SIZE_MAX;
}

}  // namespace

CBytesWLen::~CBytesWLen() {
    Free();
}

void CBytesWLen::Free() {
    CBlockPool::Frames().Give(m_data, m_capacity);
    m_data = nullptr;
    m_length = 0;
    m_capacity = 0;
}

ZvErrCode CBytesWLen::Assign(const void* data, uint64_t length) {
    if (!data && length != 0) return zverr::COMMON_WRONG_ARGUMENTS;
    if (data && data == m_data) return Resize(length);  // its own bytes
    if (const ZvErrCode code = Resize(length)) return code;
    if (length) std::memmove(m_data, data, static_cast<size_t>(length));
    return 0;
}

ZvErrCode CBytesWLen::Resize(uint64_t length) {
    if (length == 0) {
        Free();
        return 0;
    }
    if (!Fits(length)) return zverr::COMMON_NO_MEMORY;
    // An 8 KiB block is kept for lengths of 4097 to 8192; at 4096 the doubled size no longer
    // exceeds the capacity, so the bytes move to a smaller block.
    const auto size = static_cast<size_t>(length);
    // A pooled block keeps its size class while the length fits in it.
    if (size <= m_capacity && (m_capacity < CBlockPool::kMinBlock || size * 2 > m_capacity)) {
        // Below 4 KiB the block is plain heap memory, so realloc may trim it to the exact size.
        if (m_capacity < CBlockPool::kMinBlock && size != m_capacity) {
            void* shrunk = std::realloc(m_data, size);
            if (!shrunk) return zverr::COMMON_NO_MEMORY;
            m_data = shrunk;
            m_capacity = size;
        }
        m_length = length;
        return 0;
    }
    size_t capacity = 0;
    void* block = CBlockPool::Frames().Take(size, &capacity);
    if (!block) return zverr::COMMON_NO_MEMORY;
    // The copy must come before Give, which may free the old block.
    if (m_length) std::memcpy(block, m_data, static_cast<size_t>(std::min(m_length, length)));
    CBlockPool::Frames().Give(m_data, m_capacity);
    m_data = block;
    m_length = length;
    m_capacity = capacity;
    return 0;
}

ZvErrCode CopyBytesWLen(IBytesWLen* self, IBytesWLen* other) {
    if (!other) return zverr::COMMON_WRONG_ARGUMENTS;
    if (other == self) return 0;
    return self->Assign(other->GetConstData(), other->GetLength());
}

CLLMsgBuffer::~CLLMsgBuffer() {
    FreeHeap();
}

void CLLMsgBuffer::FreeHeap() {
    if (m_data != m_inline) std::free(m_data);
    m_data = m_inline;
}

ZvErrCode CLLMsgBuffer::CopyFrom(IBytesWLen* other) {
    return CopyBytesWLen(this, other);
}

ZvErrCode CLLMsgBuffer::Alloc(uint64_t length) {
    if (length <= kInline) {
        FreeHeap();
        m_length = length;
        return 0;
    }
    if (!Fits(length)) return zverr::COMMON_NO_MEMORY;
    auto* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length)));
    if (!block) return zverr::COMMON_NO_MEMORY;
    FreeHeap();
    m_data = block;
    m_length = length;
    return 0;
}

// Storage stays put only when the buffer is inline before and after; a heap buffer moves even when
// it shrinks. Going from 300 to 100 bytes copies 100 into m_inline and frees the block.
ZvErrCode CLLMsgBuffer::Resize(uint64_t length) {
    unsigned char* target = m_inline;
    if (length > kInline) {
        if (!Fits(length)) return zverr::COMMON_NO_MEMORY;
        target = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length)));
        if (!target) return zverr::COMMON_NO_MEMORY;
    }
    if (target != m_data) {
        const uint64_t keep = length < m_length ? length : m_length;
        if (keep) std::memmove(target, m_data, static_cast<size_t>(keep));
        FreeHeap();
        m_data = target;
    }
    m_length = length;
    return 0;
}

ZvErrCode CLLMsgBuffer::Assign(const void* data, uint64_t length) {
    if (!data && length != 0) return zverr::COMMON_WRONG_ARGUMENTS;
    // Alloc would drop the content, so the buffer's own bytes go through Resize, which carries
    // them over.
    if (data && data == m_data) return Resize(length);  // its own bytes
    if (const ZvErrCode code = Alloc(length)) return code;
    if (length) std::memmove(m_data, data, static_cast<size_t>(length));
    return 0;
}
