// Frame buffers: the objects that hold a whole frame (20-byte header and
// body) on its way through the router. Each is reference counted (one
// atomic count, 1 at construction), counts its live instances under its
// class name and can sit in one intrusive queue at a time. Its content has
// one writer (its builder) and is read-only once queued.
//
// Assign, Alloc and Resize answer 0, COMMON:NO_MEMORY, or (Assign with a
// null pointer and a length) COMMON:WRONG_ARGUMENTS.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "module/router_interfaces.h"
#include "runtime/instance_count.h"

// A heap block of `length` bytes (none for 0); blocks of 4 KiB and more
// come from the frame block pool and go back to it.
class CBytesWLen {
  public:
    CBytesWLen() = default;
    CBytesWLen(const CBytesWLen&) = delete;
    CBytesWLen& operator=(const CBytesWLen&) = delete;
    virtual ~CBytesWLen();

    ZvErrCode Assign(const void* data, uint64_t length);
    // Makes the length `length`, keeping the first min(old, new) bytes.
    ZvErrCode Resize(uint64_t length);

    void* Data() const { return m_data; }
    uint64_t Length() const { return m_length; }

  private:
    void Free();

    void* m_data = nullptr;
    uint64_t m_length = 0;
    size_t m_capacity = 0;
};

// A buffer over a heap block (CBytesWLen).
template <class Interface, module::Counted Id>
class CHeapBuffer : public module::CCounted<Interface, Id> {
  public:
    ZvErrCode CopyFrom(IBytesWLen* other) override;
    ZvErrCode Assign(const void* data, uint64_t length) override {
        return m_bytes.Assign(data, length);
    }
    void* GetData() override { return m_bytes.Data(); }
    const void* GetConstData() const override { return m_bytes.Data(); }
    uint64_t GetLength() const override { return m_bytes.Length(); }
    ZvErrCode Alloc(uint64_t length) override { return m_bytes.Resize(length); }
    ZvErrCode Resize(uint64_t length) override { return m_bytes.Resize(length); }

  private:
    CBytesWLen m_bytes;
};

// Assigns another buffer's bytes (its own: nothing to do).
ZvErrCode CopyBytesWLen(IBytesWLen* self, IBytesWLen* other);

template <class Interface, module::Counted Id>
ZvErrCode CHeapBuffer<Interface, Id>::CopyFrom(IBytesWLen* other) {
    return CopyBytesWLen(this, other);
}

// A heap-held buffer with a priority.
class CBytesWLenPriorityI final
    : public CHeapBuffer<IBytesWLenPriority, module::Counted::CBytesWLenPriorityI> {
  public:
    explicit CBytesWLenPriorityI(uint8_t priority = 0) : m_priority(priority) {}
    uint8_t GetPriority() override { return m_priority; }
    void SetPriority(uint8_t priority) override { m_priority = priority; }

  private:
    uint8_t m_priority;
};

// A heap-held buffer without a priority.
class CBytesWLenI final : public CHeapBuffer<IBytesWLen, module::Counted::CBytesWLenI> {};

// Up to 256 bytes inline (most frames), a heap block above. Alloc does not
// keep the content; the priority is always 0.
class CLLMsgBuffer final
    : public module::CCounted<IBytesWLenPriority, module::Counted::CLLMsgBuffer> {
  public:
    static constexpr size_t kInline = 256;

    CLLMsgBuffer() = default;
    ~CLLMsgBuffer() override;

    ZvErrCode CopyFrom(IBytesWLen* other) override;
    ZvErrCode Assign(const void* data, uint64_t length) override;
    void* GetData() override { return m_data; }
    const void* GetConstData() const override { return m_data; }
    uint64_t GetLength() const override { return m_length; }
    ZvErrCode Alloc(uint64_t length) override;
    ZvErrCode Resize(uint64_t length) override;
    uint8_t GetPriority() override { return 0; }
    void SetPriority(uint8_t) override {}

  private:
    void FreeHeap();

    alignas(8) unsigned char m_inline[kInline];
    unsigned char* m_data = m_inline;
    uint64_t m_length = 0;
};
