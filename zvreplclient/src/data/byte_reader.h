// CByteReader: reads a block from outside. Every read is tested against the
// block's size; a read past the end fails (MSG:BAD_PARSE_BLOCK) and leaves
// the position where it was.
#pragma once

#include <cstdint>
#include <cstring>

#include "zvsys/errors.h"

namespace nm_ZvReplClient {

class CByteReader {
  public:
    CByteReader() = default;
    CByteReader(const void* data, uint64_t size)
        : m_data(static_cast<const unsigned char*>(data)), m_size(data ? size : 0) {}

    uint64_t Size() const { return m_size; }
    uint64_t Position() const { return m_pos; }
    uint64_t Left() const { return m_size - m_pos; }
    const unsigned char* Here() const { return m_data + m_pos; }
    bool Seek(uint64_t position) {
        if (position > m_size) return false;
        m_pos = position;
        return true;
    }
    ZvErrCode Read(void* out, uint64_t n) {
        if (n > Left()) return zverr::MSG_BAD_PARSE_BLOCK;
        if (n) std::memcpy(out, m_data + m_pos, n);
        m_pos += n;
        return 0;
    }
    ZvErrCode Skip(uint64_t n) {
        if (n > Left()) return zverr::MSG_BAD_PARSE_BLOCK;
        m_pos += n;
        return 0;
    }
    // After the caller checked Left().
    void Advance(uint64_t n) { m_pos += n; }
    ZvErrCode U32(uint32_t* v) {
        if (Left() < 4) return zverr::MSG_BAD_PARSE_BLOCK;
        const unsigned char* p = m_data + m_pos;
        *v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
        m_pos += 4;
        return 0;
    }

  private:
    const unsigned char* m_data = nullptr;
    uint64_t m_size = 0;
    uint64_t m_pos = 0;
};

// Null flags packed as bits, least significant first; each record's flags
// start in a fresh byte.
class CBitReader {
  public:
    explicit CBitReader(CByteReader& bytes) : m_bytes(bytes) {}
    void NewRecord() { m_bit = 8; }
    ZvErrCode Next(bool* set);

  private:
    CByteReader& m_bytes;
    uint8_t m_byte = 0;
    int m_bit = 8;
};

}  // namespace nm_ZvReplClient
