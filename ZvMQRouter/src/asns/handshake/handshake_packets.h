// The handshake of a router link, byte by byte: the connection type, the
// length framing of the handshake packets, the authentication info, the
// request to the authentication service and its tokens, the two
// cryptopackets, and the password-keyed Blowfish-CFB streams that protect
// the tokens. Everything here is a pure function over bytes or a small RAII
// object over the cryptographic provider: the link crypto objects call it
// from their state steps, the stand-in authentication server builds its
// answers with it.
//
// Every reader takes bytes that came from another host or program: each
// length is checked, a packet is read whole or refused, and nothing is read
// past its end. Texts handed back point into the caller's bytes (they stay
// valid while those bytes do) or are copied into std::string.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zvsys/errors.h"

struct CryptoProvContext;

namespace NS_RouterAsNs::handshake {

// Limits and fixed values of the conversation.
inline constexpr uint32_t kMaxHandshakeBytes = 8192;  // one state's bytes, frame included
inline constexpr uint32_t kProtocolVersion2 = 0x2000000;
inline constexpr uint32_t kProtocolVersionLimit = 0x3000000;  // this and above: refused
inline constexpr uint32_t kAuthRequestVersion = 0x1000000;
inline constexpr uint32_t kTokenVersion = 0x1000000;
inline constexpr uint32_t kLinkCryptAlgorithm = 8;  // Blowfish
inline constexpr uint32_t kLinkCryptMode = 3;       // CFB
inline constexpr size_t kMaxPeerNameChars = 1024;
inline constexpr size_t kMaxProofChars = 2048;  // terminator included
inline constexpr char kAuthCategory[] = "Zv_AUTH_NS";
inline constexpr char kUntrustedMark[] = "$untrusted$";
inline constexpr char kConnectTypeNormal[] = "Normal";
inline constexpr char kConnectTypeLocal[] = "Local";
// The fixed parts of the acceptor's proof text, shared by every router.
inline constexpr char kProofPrefix[] = "ZvMQ-LINK-PROOF:";
inline constexpr char kProofSuffix[] = ":ZvMQ-LINK-PROOF-END";

using TimeMark = std::array<uint8_t, 4>;
using Bytes = std::vector<uint8_t>;

// The low 32 bits of the clock in seconds since 1970, as 4 bytes.
TimeMark MakeTimeMark(int64_t unix_seconds);
TimeMark CurrentTimeMark();

// 8 random bytes from the provider; its error code when none can be drawn
// (the random is then 0 and must not be used).
ZvErrCode DrawRandom(uint64_t& out);

// Bytes as uppercase hexadecimal, two digits a byte, cut to whole bytes
// within max_chars characters (0: no limit).
std::string HexBytes(const void* data, size_t size, size_t max_chars = 0);

// ---- Framing ----------------------------------------------------------

// Where a packet goes: called once with the length field, once with the body.
using PeerSink = std::function<ZvErrCode(const void* data, size_t size)>;
ZvErrCode PostToPeer(const PeerSink& sink, const void* body, size_t size);
// The frame alone (length field and body), for captures and tests.
Bytes FramePacket(const void* body, size_t size);

enum class FrameStatus {
    kWait,      // fewer than 4 bytes, or the body is not complete yet
    kReady,     // body_size bytes follow the 4-byte length field
    kTooLarge,  // the length field says 8193 or more
    kTooMuch,   // more bytes than the frame (refused unless trailing bytes are allowed)
};
FrameStatus ReadPacketSize(const uint8_t* data, size_t size, bool allow_trailing,
                           uint32_t& body_size);

// ---- Connection type ----------------------------------------------------

enum class ConnectType { kWait, kNormal, kLocal, kUnknown, kTooLarge };
struct ConnectTypeResult {
    ConnectType type = ConnectType::kWait;
    size_t consumed = 0;  // bytes of `data` used, through the zero
};
// Adds the new bytes to `buffer` (the state's bytes so far) up to and
// including the first zero. Without a zero all are kept and kWait comes
// back. With a zero the buffer is compared with "Local" and "Normal" (each
// with its zero) and emptied. Reaching 8193 bytes gives kTooLarge.
ConnectTypeResult ReceiveConnectType(Bytes& buffer, const uint8_t* data, size_t size);

// The local login text: "APPNAME=...;PASSWORD=..." with its zero.
enum class LocalLoginStatus { kWait, kReady, kTooLong, kTooLarge };
// kReady when the buffer (with the new bytes) ends in its only zero;
// kTooLong when a zero is followed by more bytes.
LocalLoginStatus ReceiveLocalLogin(Bytes& buffer, const uint8_t* data, size_t size);
struct LocalLogin {
    std::string app_name;
    std::string password;
};
// The values of a complete login text (zero included).
LocalLogin ParseLocalLogin(const Bytes& text);

// ---- Packets ------------------------------------------------------------

// Packet 2, u4u1u4u4cu8u1.
struct AuthInfo {
    uint32_t version = kProtocolVersion2;
    uint8_t crypt_request = 0;
    uint32_t algorithm = kLinkCryptAlgorithm;
    uint32_t mode = kLinkCryptMode;
    std::string user_name;
    uint64_t random = 0;
    uint8_t default_up_link = 0;
};
ZvErrCode ComposeAuthInfo(const AuthInfo& info, Bytes& out);
ZvErrCode ParseAuthInfo(const uint8_t* data, size_t size, AuthInfo& out);

// The inner block of the request, u4u4cu8b.
struct AuthInnerBlock {
    uint32_t initiator_version = 0;
    uint32_t initiator_ip = 0;  // network byte order, as inet_pton gives it
    std::string initiator_name;
    uint64_t initiator_random = 0;
    TimeMark time_mark{};
};
ZvErrCode ComposeInnerBlock(const AuthInnerBlock& inner, Bytes& out);
ZvErrCode ParseInnerBlock(const uint8_t* data, size_t size, AuthInnerBlock& out);

// The request body, u4u4u4cu8b, whose block is the encrypted inner block.
struct AuthRequest {
    uint32_t version = kAuthRequestVersion;
    uint32_t algorithm = kLinkCryptAlgorithm;
    uint32_t mode = kLinkCryptMode;
    std::string acceptor_name;
    uint64_t acceptor_random = 0;
    Bytes encrypted_inner;
};
ZvErrCode ComposeAuthRequest(const AuthRequest& request, Bytes& out);
ZvErrCode ParseAuthRequest(const uint8_t* data, size_t size, AuthRequest& out);

// The service's reply body, bb: the initiator's token, the acceptor's token.
ZvErrCode ComposeAuthReply(const Bytes& initiator_token, const Bytes& acceptor_token, Bytes& out);
ZvErrCode ParseAuthReply(const uint8_t* data, size_t size, Bytes& initiator_token,
                         Bytes& acceptor_token);

// The acceptor's token (plain), u4cbbb.
struct AcceptorToken {
    uint32_t version = kTokenVersion;
    std::string initiator_name;
    TimeMark time_mark{};
    Bytes key_blob;
    std::string trust;
    bool Trusted() const { return trust.find(kUntrustedMark) == std::string::npos; }
};
ZvErrCode ComposeAcceptorToken(const AcceptorToken& token, Bytes& out);
ZvErrCode ParseAcceptorToken(const uint8_t* data, size_t size, AcceptorToken& out);

// The initiator's token (plain), u4cu8bbbc.
struct InitiatorToken {
    uint32_t version = kTokenVersion;
    std::string acceptor_name;
    uint64_t initiator_random = 0;
    Bytes key_blob;
    TimeMark time_mark{};
    std::string node_list;
};
ZvErrCode ComposeInitiatorToken(const InitiatorToken& token, Bytes& out);
ZvErrCode ParseInitiatorToken(const uint8_t* data, size_t size, InitiatorToken& out);

// Packet 5: the tokens (u4bbu8 with result 0) or a refusal (u4 alone).
struct TokensPacket {
    uint32_t result = 0;
    Bytes initiator_token;  // still encrypted
    uint64_t acceptor_random = 0;
};
ZvErrCode ComposeTokens(const Bytes& initiator_token, uint64_t acceptor_random, Bytes& out);
ZvErrCode ComposeRefusal(uint32_t code, Bytes& out);
ZvErrCode ParseTokens(const uint8_t* data, size_t size, TokensPacket& out);

// Packet 6: one block; inside it (encrypted when crypting) u8b.
ZvErrCode ComposeCryptoPacketInner(uint64_t acceptor_random, const TimeMark& mark, Bytes& out);
ZvErrCode ParseCryptoPacketInner(const uint8_t* data, size_t size, uint64_t& acceptor_random,
                                 TimeMark& mark);
// Packets 6 and 7 wrap their bytes as one block.
ZvErrCode ComposeBlock(const Bytes& inner, Bytes& out);
ZvErrCode ParseBlock(const uint8_t* data, size_t size, Bytes& inner);

// Packet 7's proof text with its zero; COMMON:BUFFER_TOO_SMALL past 2048.
ZvErrCode BuildProofText(std::string_view initiator_name, Bytes& out);

// ---- Keys ---------------------------------------------------------------

// A Blowfish-CFB context of the provider; owns it.
class CryptContext {
  public:
    CryptContext() = default;
    explicit CryptContext(CryptoProvContext* ctx) : ctx_(ctx) {}
    CryptContext(CryptContext&& other) noexcept : ctx_(other.ctx_) { other.ctx_ = nullptr; }
    CryptContext& operator=(CryptContext&& other) noexcept;
    CryptContext(const CryptContext&) = delete;
    CryptContext& operator=(const CryptContext&) = delete;
    ~CryptContext() { Reset(); }

    void Reset();
    bool Valid() const { return ctx_ != nullptr; }
    CryptoProvContext* Get() const { return ctx_; }
    // Hands the context to the caller, who destroys it.
    CryptoProvContext* Release() { return std::exchange(ctx_, nullptr); }

    // In place, continuing the stream.
    ZvErrCode Encrypt(uint8_t* data, size_t size);
    ZvErrCode Decrypt(uint8_t* data, size_t size);
    ZvErrCode Encrypt(Bytes& data) { return Encrypt(data.data(), data.size()); }
    ZvErrCode Decrypt(Bytes& data) { return Decrypt(data.data(), data.size()); }

    ZvErrCode Copy(CryptContext& out) const;
    ZvErrCode Export(Bytes& blob) const;

  private:
    CryptoProvContext* ctx_ = nullptr;
};

// A router's auth context: the key is the password (all its bytes; an empty
// password is refused with COMMON:WRONG_ARGUMENTS), the vector the random.
ZvErrCode OpenAuthStream(std::string_view password, uint64_t random, CryptContext& out);
// A new random Blowfish-CFB session key (32 bytes) and vector.
ZvErrCode MakeSessionKey(CryptContext& out);
// The session key blob into a send-side context and its receive-side copy,
// both at the same key and vector state.
ZvErrCode ImportSessionKey(const Bytes& blob, CryptContext& send, CryptContext& receive);
// The key and vector of a blob (for the test mode's key log).
ZvErrCode BlobKeyAndVector(const Bytes& blob, Bytes& key, Bytes& vector);

}  // namespace NS_RouterAsNs::handshake
