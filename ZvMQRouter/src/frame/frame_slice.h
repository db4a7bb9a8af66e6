// Frames sent on without copying their body.
//
// A frame the router built itself (a send or reply frame of the reply
// service) is read-only once built. While its bytes are handed to the
// modules, the thread marks it "in hand" (CFrameInHand); a frame that a
// module then sends with a body lying inside it (MakeSendFrame) becomes a
// CFrameSlice: its own 20-byte header and a counted reference to the frame
// that holds the body. Local queues write a slice as its two parts into the
// ring; whoever needs the bytes in one piece (GetConstData, GetData: a
// socket, a link's protection) gets them joined once into a pooled block of
// the slice's own, the frame in hand left untouched. Any other body is
// copied into a pooled block, as a frame buffer always did.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "frame/bytes_wlen.h"
#include "module/router_interfaces.h"
#include "runtime/instance_count.h"

class CFrameSlice final
    : public module::CCounted<IBytesWLenPriority, module::Counted::CFrameSlice> {
  public:
    // `owner` holds the `size` bytes at `body`; the slice keeps a reference.
    CFrameSlice(uint32_t type, uint32_t size, uint32_t flags, IBytesWLen* owner,
                const unsigned char* body);
    ~CFrameSlice() override;

    // The header and the body as they stand in their two places; false once
    // the slice holds its bytes in one piece (use GetConstData then).
    bool Parts(const unsigned char** header, const unsigned char** body, uint32_t* size) const;

    // IBytesWLen: the bytes in one piece, joined on first use; changing the
    // length or content gives the slice bytes of its own first.
    ZvErrCode CopyFrom(IBytesWLen* other) override;
    ZvErrCode Assign(const void* data, uint64_t length) override;
    void* GetData() override;
    const void* GetConstData() const override;
    uint64_t GetLength() const override;
    ZvErrCode Alloc(uint64_t length) override;
    ZvErrCode Resize(uint64_t length) override;
    uint8_t GetPriority() override { return m_priority; }
    void SetPriority(uint8_t priority) override { m_priority = priority; }

  private:
    // The bytes in one piece (null when memory runs out).
    unsigned char* Joined() const;

    unsigned char m_header[NS_ZvMQ::kLLMsgHeaderSize];
    uint8_t m_priority;
    IBytesWLen* m_owner;
    const unsigned char* m_body;
    uint32_t m_size;
    mutable std::mutex m_join_lock;
    mutable std::atomic<bool> m_joined{false};
    mutable CBytesWLen m_bytes;
};

// Marks `frame` in hand on this thread for the scope's life. The frame must
// stay unchanged while any slice of it lives (a slice holds a reference).
class CFrameInHand {
  public:
    explicit CFrameInHand(IBytesWLen* frame);
    ~CFrameInHand();
    CFrameInHand(const CFrameInHand&) = delete;
    CFrameInHand& operator=(const CFrameInHand&) = delete;

  private:
    IBytesWLen* m_frame;
    const unsigned char* m_begin;
    const unsigned char* m_end;
    const CFrameInHand* m_outer;
    friend IBytesWLenPriority* MakeSendFrame(uint32_t, const void*, uint32_t, uint32_t);
};

// A frame of `type` and `flags` around `size` bytes of `body` (null body:
// that many zero bytes), priority bits 8..15 of the flags: a slice of a frame in hand
// when the body lies inside one, else a copy. Null when memory runs out.
IBytesWLenPriority* MakeSendFrame(uint32_t type, const void* body, uint32_t size, uint32_t flags);

// Where a frame's bytes start, for log lines: a slice shows its header and
// is not joined for it.
const void* FrameAddress(IBytesWLen* frame);
