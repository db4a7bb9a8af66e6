/*
 * Keeps a short text code in one atomic 64-bit word, so a reader on another thread gets the old
 * code or the new one whole, without a lock.
 */
#include "base/shared_code.h"

#include <algorithm>
#include <cstring>

void CSharedCode::Set(std::string_view code) {
    // Cuts at the first NUL or at kMaxSize, whichever comes first; find gives npos when there is
    // no NUL. The copy below needs kMaxSize to be at most 8.
    code = code.substr(0, std::min(code.find('\0'), kMaxSize));
    char bytes[8] = {};
    std::memcpy(bytes, code.data(), code.size());
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    m_word.store(word, std::memory_order_release);
}

std::array<char, CSharedCode::kMaxSize> CSharedCode::Bytes() const {
    const uint64_t word = m_word.load(std::memory_order_acquire);
    char bytes[8];
    std::memcpy(bytes, &word, sizeof bytes);
    std::array<char, kMaxSize> out;
    std::memcpy(out.data(), bytes, kMaxSize);
    return out;
}

std::string CSharedCode::Get() const {
    const auto bytes = Bytes();
    // A code of full length has no terminating NUL, so the length is bounded by the array.
    return std::string(bytes.data(), strnlen(bytes.data(), bytes.size()));
}
