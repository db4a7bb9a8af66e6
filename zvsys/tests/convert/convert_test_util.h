// Calls of the conversions into buffers with guard bytes behind them: every
// call checks that nothing was written past the size it was given.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zvsys/convert.h"

namespace convert_test {

constexpr unsigned char kGuard = 0xEE;
constexpr size_t kGuardBytes = 16;

struct Written {
    ZvErrCode rc;
    uint64_t size;
    std::string text;  // up to the terminator, when rc is 0
};

// ZvTypeToStr into a buffer of `size` bytes (none when size is -1).
inline Written ToStr(const char* type, uint32_t n, int32_t m,
                     const std::vector<unsigned char>& value, int64_t size = 256,
                     uint32_t flags = 0) {
    std::vector<unsigned char> buf(size < 0 ? kGuardBytes : size + kGuardBytes, kGuard);
    // A copy of exactly value.size() bytes: reading past it is caught by ASan.
    std::vector<unsigned char> v(value);
    Written w{};
    w.size = size < 0 ? 0 : static_cast<uint64_t>(size);
    w.rc =
        ZvTypeToStr(size < 0 ? nullptr : reinterpret_cast<char*>(buf.data()), &w.size, type, n, m,
                    v.empty() ? reinterpret_cast<const void*>("") : v.data(), v.size(), flags);
    const size_t used = size < 0 ? 0 : static_cast<size_t>(size);
    for (size_t i = used; i < buf.size(); ++i) EXPECT_EQ(buf[i], kGuard) << "overrun at " << i;
    if (w.rc == 0) w.text = reinterpret_cast<const char*>(buf.data());
    return w;
}

struct Read {
    ZvErrCode rc;
    uint64_t size;
    int32_t is_null;
    std::vector<unsigned char> bytes;  // the whole buffer after the call
};

// ZvStrToZvType into a buffer of `size` bytes (none when size is -1), which
// starts filled with 0xAA.
inline Read FromStr(const char* type, uint32_t n, int32_t m, const char* text, int64_t size = 64,
                    uint32_t flags = 0) {
    std::vector<unsigned char> buf(size < 0 ? kGuardBytes : size + kGuardBytes, kGuard);
    if (size > 0) std::fill(buf.begin(), buf.begin() + size, 0xAA);
    Read r{};
    r.is_null = -1;
    r.size = size < 0 ? 0 : static_cast<uint64_t>(size);
    r.rc = ZvStrToZvType(size < 0 ? nullptr : buf.data(), &r.size, &r.is_null, type, n, m, text,
                         flags);
    const size_t used = size < 0 ? 0 : static_cast<size_t>(size);
    for (size_t i = used; i < buf.size(); ++i) EXPECT_EQ(buf[i], kGuard) << "overrun at " << i;
    r.bytes.assign(buf.begin(), buf.begin() + used);
    return r;
}

inline std::vector<unsigned char> Bytes(std::initializer_list<int> b) {
    std::vector<unsigned char> v;
    for (int x : b) v.push_back(static_cast<unsigned char>(x));
    return v;
}

template <class T>
std::vector<unsigned char> BytesOf(const T& value) {
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    return std::vector<unsigned char>(p, p + sizeof value);
}

}  // namespace convert_test
