// CSharedCode: a short code (a firm code, a client code; at most 7 bytes)
// that one thread sets while others read it. The bytes live in one atomic
// word, so a reader sees the old code or the new one, never a mix.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

class CSharedCode {
  public:
    static constexpr size_t kMaxSize = 7;

    CSharedCode() = default;
    explicit CSharedCode(std::string_view code) { Set(code); }
    CSharedCode(const CSharedCode&) = delete;
    CSharedCode& operator=(const CSharedCode&) = delete;

    // Keeps the bytes up to the first zero byte, at most kMaxSize of them.
    void Set(std::string_view code);
    std::string Get() const;
    // The code's bytes, zeros past its end.
    std::array<char, kMaxSize> Bytes() const;

  private:
    std::atomic<uint64_t> m_word{0};
};
