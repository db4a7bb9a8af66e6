/*
 * Fills and queries the table of local passwords. Load walks an ini section; OnLine passes each
 * line to AddLine, which tries UnscramblePassword and falls back to the raw text when the value is
 * no scrambled block. Verify compares against that table under the lock that Load holds for its
 * whole enumeration, so it cannot see a half-filled table while loading runs. Load, Clear and a
 * duplicate line overwrite old passwords before dropping them.
 */
#include "auth/local_passwords.h"

#include <cstring>
#include <new>
#include <vector>

#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace NS_RouterCrypto {

namespace {

constexpr const char* kCat = "MqCryptoServ";
// The unscrambled password of one line is at most this long.
constexpr uint32_t kPasswordBuffer = 1023;

// The key is the XOR of two constants of the program, never one literal.
constexpr uint64_t kKeyPartA = 0x5A17C3E94D2Bull;
constexpr uint64_t kKeyPartB = 0x3C6E91A7F058ull;

struct Crc32Table {
    uint32_t entries[256];
    Crc32Table() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // One step per bit, lowest bit first. For i = 0x80, seven shifts bring c to 1 and the
            // eighth gives 0xEDB88320, so entries[128] is the polynomial itself.
            for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[i] = c;
        }
    }
};
// Built at start-up.
const Crc32Table g_crc_table;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Wipes a buffer that held a password.
void Wipe(void* data, size_t size) {
    // Volatile keeps the compiler from dropping these writes as dead stores to memory that is
    // about to be released.
    volatile auto* p = static_cast<volatile unsigned char*>(data);
    while (size--) *p++ = 0;
}

}  // namespace

PasswordKey DefaultPasswordKey() {
    const uint64_t value = kKeyPartA ^ kKeyPartB;
    PasswordKey key{};
    // The highest of the value's six low bytes goes first: key[0] takes bits 40 to 47 and key[5]
    // bits 0 to 7.
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(value >> (8 * (key.size() - 1 - i)));
    return key;
}

bool ParsePasswordKey(std::string_view text, PasswordKey* key) {
    // The exact length keeps every digit index below in range. The result is assigned only after
    // all digits parse, so a failure leaves the caller's key as it was.
    if (text.size() != 2 * key->size()) return false;
    PasswordKey parsed{};
    for (size_t i = 0; i < parsed.size(); ++i) {
        const int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        parsed[i] = static_cast<uint8_t>(high << 4 | low);
    }
    *key = parsed;
    return true;
}

uint32_t Crc32(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) crc = g_crc_table.entries[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

ZvErrCode UnscramblePassword(std::string_view text, const PasswordKey& key, char* buffer,
                             uint32_t* length) {
    if (length == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (text.empty()) {
        *length = 0;
        return 0;
    }
    if (text.size() % 2 != 0) return zverr::MQCRYPT_NOT_HEX_STRING;
    std::vector<uint8_t> block;
    try {
        block.resize(text.size() / 2);
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    }
    for (size_t i = 0; i < block.size(); ++i) {
        const int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return zverr::MQCRYPT_NOT_HEX_STRING;
        block[i] = static_cast<uint8_t>(high << 4 | low);
    }
    const size_t n = block.size();
    // Four leading bytes, four of length and four of CRC make 12. Rejecting these here also keeps
    // n - 13 below from wrapping round.
    if (n <= 12) return zverr::MQCRYPT_NOT_ENCRYPTED_OR_BAD;
    const uint8_t mask = block[0];
    // Here k counts from block byte 4, so the length field is k = 0 to 3 and password byte j is k
    // = 4 + j, which uses key byte (4 + j) % 6.
    const auto plain = [&](size_t k) {
        return static_cast<uint8_t>(block[4 + k] ^ key[k % key.size()] ^ mask);
    };
    const uint64_t password_length = uint64_t{plain(0)} | uint64_t{plain(1)} << 8 |
                                     uint64_t{plain(2)} << 16 | uint64_t{plain(3)} << 24;
    // With n = 20 the limit is 7: 4 + 4 + 7 password bytes, one unused byte and 4 of CRC. This
    // bound keeps the CRC and the copy below inside the block.
    if (password_length == 0 || password_length > n - 13) {
        Wipe(block.data(), n);
        return zverr::MQCRYPT_NOT_ENCRYPTED_OR_BAD;
    }
    const size_t l = static_cast<size_t>(password_length);
    const uint32_t stored = uint32_t{block[n - 4]} | uint32_t{block[n - 3]} << 8 |
                            uint32_t{block[n - 2]} << 16 | uint32_t{block[n - 1]} << 24;
    // The CRC covers the length field and password as stored, so it is checked before any password
    // byte is unscrambled. Unused bytes are not covered.
    if (Crc32(block.data() + 4, 4 + l) != stored) {
        Wipe(block.data(), n);
        return zverr::MQCRYPT_NOT_ENCRYPTED_OR_BAD;
    }
    // Nothing has been written to the buffer yet, so a caller can retry with the size returned
    // here.
    if (l > *length) {
        *length = static_cast<uint32_t>(l);
        Wipe(block.data(), n);
        return zverr::COMMON_BUFFER_TOO_SMALL;
    }
    for (size_t k = 0; k < l; ++k) buffer[k] = static_cast<char>(plain(4 + k));
    *length = static_cast<uint32_t>(l);
    Wipe(block.data(), n);
    return 0;
}

// Lives on Load's stack and reaches OnLine as its user pointer, so it is valid only during the
// enumeration.
struct CLocalPasswords::LoadState {
    CLocalPasswords* store;
    const PasswordKey* key;
};

int CLocalPasswords::OnLine(const char*, const char* key, const char* value, void* user) {
    // No exception leaves the ini's enumeration.
    try {
        return AddLine(static_cast<LoadState*>(user), key, value);
    } catch (const std::bad_alloc&) {
        return static_cast<int>(zverr::COMMON_NO_MEMORY);
    }
}

// Runs with the store's lock held by Load; calling Verify or Clear from here would lock the mutex
// twice. A skipped line also returns 0, so it does not count as a failure.
int CLocalPasswords::AddLine(LoadState* state, const char* key, const char* value) {
    if (key == nullptr) return 0;
    if (value == nullptr) value = "";
    char buffer[kPasswordBuffer + 1];
    uint32_t length = kPasswordBuffer;
    std::string password;
    const ZvErrCode rc = UnscramblePassword(value, *state->key, buffer, &length);
    // Both codes mean plain text: "secret" has non-hexadecimal letters, while "1234" parses but
    // gives only 2 bytes.
    if (rc == zverr::MQCRYPT_NOT_ENCRYPTED_OR_BAD || rc == zverr::MQCRYPT_NOT_HEX_STRING) {
        ZV_TRACE(ZvLogWarningEx, kCat, "Not encrypted local password used;app '%s'", key);
        password = value;
    } else if (rc != 0) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't decrypt local password;app '%s'", key);
        Wipe(buffer, sizeof buffer);
        return 0;
    } else {
        // An unscrambled password ends at its first zero byte.
        password.assign(buffer, strnlen(buffer, length));
    }
    Wipe(buffer, sizeof buffer);
    auto [it, added] = state->store->m_passwords.try_emplace(key);
    if (!added) {
        Wipe(it->second.data(), it->second.size());
        ZV_TRACE(ZvLogWarningEx, kCat,
                 "Many local passwords are set for one application. Last password used.;app '%s'",
                 key);
    }
    // The map gets the new value and `password` is left with the old one, already zeroed, or with
    // an empty string.
    it->second.swap(password);
    Wipe(password.data(), password.size());
    return 0;
}

ZvErrCode CLocalPasswords::Load(const char* section, ZvIniHandle ini, const PasswordKey& key) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& [name, password] : m_passwords) Wipe(password.data(), password.size());
    m_passwords.clear();
    LoadState state{this, &key};
    // If the enumeration fails part way, the lines added before the failure stay in the store.
    return ZvIniCustEnumKeys(ini, section, &OnLine, &state);
}

ZvErrCode CLocalPasswords::Verify(const char* application, const char* password, bool local) {
    if (application == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    const std::string_view given = password != nullptr ? password : "";
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_passwords.find(application);
    // Only unlisted applications depend on `local`. One listed with an empty value passes with an
    // empty or null password on either kind of connection.
    if (it == m_passwords.end()) return local && given.empty() ? 0 : zverr::MQCRYPT_BAD_AUTH_INFO;
    return given == it->second ? 0 : zverr::MQCRYPT_BAD_AUTH_INFO;
}

void CLocalPasswords::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& [name, password] : m_passwords) Wipe(password.data(), password.size());
    m_passwords.clear();
}

}  // namespace NS_RouterCrypto
