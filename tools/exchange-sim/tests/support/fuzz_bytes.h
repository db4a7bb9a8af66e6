// Reading a fuzz input byte by byte: past its end every read gives 0 and
// every take nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace exchsimtest {

class FuzzBytes {
  public:
    FuzzBytes(const uint8_t* data, size_t size) : m_p(data), m_left(size) {}
    bool Empty() const { return m_left == 0; }
    uint8_t Byte() {
        if (m_left == 0) return 0;
        --m_left;
        return *m_p++;
    }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t{Byte()} << (8 * i);
        return v;
    }
    std::vector<uint8_t> Take(size_t n) {
        n = std::min(n, m_left);
        std::vector<uint8_t> out(m_p, m_p + n);
        m_p += n;
        m_left -= n;
        return out;
    }

  private:
    const uint8_t* m_p;
    size_t m_left;
};

}  // namespace exchsimtest
