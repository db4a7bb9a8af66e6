// The router's store of local passwords: which password a program on this
// machine must give, by application name, when it connects to the router.
//
// The ini section lists "<application>=<stored password>"; a stored password
// is either the plain password or its scrambled form, hexadecimal digits of
// a block:
//   byte 0        mask byte m
//   bytes 1-3     unused
//   bytes 4-7     password length L, little-endian, scrambled
//   bytes 8..     the L password bytes, scrambled
//   then at least one unused byte
//   last 4 bytes  CRC-32 of bytes 4 .. 8+L-1 as stored, little-endian
// where the byte at position 4+k is XORed with key byte k mod 6 and with m.
// The 6-byte key is a setting ([ZvMQROUTER] local_password_key, 12
// hexadecimal digits) whose default is kDefaultPasswordKey.
//
// The store has its own lock: Load and Verify may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "zvsys/errors.h"
#include "zvsys/ini.h"

namespace NS_RouterCrypto {

using PasswordKey = std::array<uint8_t, 6>;

// The default scrambling key, as its setting is written, and as the
// program builds it from its own constants.
inline constexpr const char* kDefaultPasswordKey = "6679524EBD73";
PasswordKey DefaultPasswordKey();

// Parses 12 hexadecimal digits (either case); false for anything else.
bool ParsePasswordKey(std::string_view text, PasswordKey* key);

// The reflected CRC-32 of IEEE 802.3 (polynomial 0x04C11DB7, all-ones start
// and final complement).
uint32_t Crc32(const void* data, size_t length);

// Unscrambles `text` into `buffer`; `length` gives the buffer's size and
// receives the password's length. 0; COMMON:WRONG_ARGUMENTS without a
// length; MQCRYPT:NOT_HEX_STRING for an odd count or a non-hexadecimal
// character; MQCRYPT:NOT_ENCRYPTED_OR_BAD for a block of 12 bytes or less,
// a bad length or a bad CRC; COMMON:BUFFER_TOO_SMALL (with `length` set to
// the password's length) when it does not fit. An empty text gives length 0.
ZvErrCode UnscramblePassword(std::string_view text, const PasswordKey& key, char* buffer,
                             uint32_t* length);

class CLocalPasswords {
  public:
    // Replaces the store with the lines of `section` of `ini`. A value that
    // is not scrambled is the password itself (with a warning); a value that
    // cannot be unscrambled otherwise is skipped. The enumeration's result.
    ZvErrCode Load(const char* section, ZvIniHandle ini, const PasswordKey& key);
    // 0 when `application` may connect with `password` (null: empty):
    // a listed application needs exactly its password; an unlisted one is
    // let in only over a local connection and without a password.
    // COMMON:WRONG_ARGUMENTS without an application; MQCRYPT:BAD_AUTH_INFO.
    ZvErrCode Verify(const char* application, const char* password, bool local);
    void Clear();

  private:
    struct LoadState;
    static int OnLine(const char* section, const char* key, const char* value, void* user);
    static int AddLine(LoadState* state, const char* key, const char* value);

    std::mutex m_lock;
    std::map<std::string, std::string> m_passwords;
};

}  // namespace NS_RouterCrypto
