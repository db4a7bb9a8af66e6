// Little-endian fields of frames, datagrams and files, read and written
// byte by byte whatever the host's order and alignment; and a reader that
// takes fields from a byte range and never reads past its end.
//
// The public zvsys/mq_transport.h keeps LoadLe32 and StoreLe32 of its own
// for its inline frame readers, which programs compile.
#pragma once

#include <cstddef>
#include <cstdint>

namespace NS_ZvSys {

inline uint16_t LoadLe16(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}
inline uint32_t LoadLe32(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}
inline uint64_t LoadLe64(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return uint64_t{LoadLe32(b)} | uint64_t{LoadLe32(b + 4)} << 32;
}
inline void StoreLe16(void* p, uint16_t v) {
    auto* b = static_cast<unsigned char*>(p);
    b[0] = static_cast<unsigned char>(v);
    b[1] = static_cast<unsigned char>(v >> 8);
}
inline void StoreLe32(void* p, uint32_t v) {
    auto* b = static_cast<unsigned char*>(p);
    StoreLe16(b, static_cast<uint16_t>(v));
    StoreLe16(b + 2, static_cast<uint16_t>(v >> 16));
}
inline void StoreLe64(void* p, uint64_t v) {
    auto* b = static_cast<unsigned char*>(p);
    StoreLe32(b, static_cast<uint32_t>(v));
    StoreLe32(b + 4, static_cast<uint32_t>(v >> 32));
}

// Fields in order from [data, data + size). A read that would pass the end
// reads nothing, returns false and leaves the reader failed: every later
// read fails too, so a caller may check once at the end.
class ByteReader {
  public:
    ByteReader(const void* data, size_t size)
        : data_(static_cast<const unsigned char*>(data)), size_(size) {}

    bool U16(uint16_t* out) {
        return Take(2, [&](const unsigned char* p) { *out = LoadLe16(p); });
    }
    bool U32(uint32_t* out) {
        return Take(4, [&](const unsigned char* p) { *out = LoadLe32(p); });
    }
    bool U64(uint64_t* out) {
        return Take(8, [&](const unsigned char* p) { *out = LoadLe64(p); });
    }
    // The next n bytes where they lie.
    bool Bytes(size_t n, const unsigned char** out) {
        return Take(n, [&](const unsigned char* p) { *out = p; });
    }
    bool Skip(size_t n) {
        return Take(n, [](const unsigned char*) {});
    }

    bool ok() const { return ok_; }
    size_t offset() const { return at_; }
    size_t left() const { return size_ - at_; }

  private:
    template <class Fn>
    bool Take(size_t n, Fn&& fn) {
        if (!ok_ || n > size_ - at_) return ok_ = false;
        fn(data_ + at_);
        at_ += n;
        return true;
    }

    const unsigned char* data_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace NS_ZvSys
