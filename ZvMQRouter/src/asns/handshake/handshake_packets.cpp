/*
 * Turns the handshake's packets and tokens into bytes and back, and wraps the provider's cipher
 * contexts that encrypt them. Each composer fills a local buffer from a format string and copies
 * it out through ToBytes; the parsers get pointers into the caller's bytes, check them, and copy
 * texts and blocks into the result. Composing and parsing never encrypt: the caller runs a
 * CryptContext over the bytes between those steps. The functions keep no state between calls;
 * partial input lives in the caller's buffer and the cipher position in the CryptContext, so both
 * ends must process the same bytes in the same order.
 */
#include "asns/handshake/handshake_packets.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>

#include "cryptoprov/crypto_prov.h"
#include "zvsys/compose.h"
#include "zvsys/connect_text.h"

namespace NS_RouterAsNs::handshake {
namespace {

// The one code for every malformed packet: a parser error, leftover bytes and a bad field all come
// back as this value, so a caller cannot tell them apart by the code.
constexpr ZvErrCode kBadPacket = zverr::COMMON_WRONG_ARGUMENTS;

// A parse that must use every byte of the packet.
bool AtEnd(const CZvParseState& state) {
    return state.position == state.size;
}

// The compose buffer is a local of each composer, so its bytes are copied out before it goes away.
// Running out of memory becomes an error code here instead of an exception passing through the
// composers.
ZvErrCode ToBytes(const CZvComposeBuffer& buffer, Bytes& out) {
    try {
        out.assign(buffer.data, buffer.data + buffer.length);
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    }
    return 0;
}

// A text field read as its counted bytes: it must end in its only zero (a
// null text, an empty field or one longer than max_chars is refused).
// Texts are read this way and never through the parser's text pointer,
// whose zero is not checked for an empty field.
bool TakeText(const void* data, uint64_t size, size_t max_chars, std::string& out) {
    const auto* text = static_cast<const char*>(data);
    // The size test must come before text[size - 1], which would otherwise index before the field
    // when size is 0.
    if (!text || size == 0 || text[size - 1] != '\0') return false;
    const size_t len = static_cast<size_t>(size - 1);
    // Refuses a zero inside the text, so the std::string and a later c_str() agree on its length.
    // A field of one zero byte passes and gives an empty string.
    if (std::memchr(text, 0, len) != nullptr) return false;
    // The limit leaves out the terminator: with max_chars 1024 a field of 1025 bytes still passes.
    // A limit of 0 means none.
    if (max_chars && len > max_chars) return false;
    out.assign(text, len);
    return true;
}

// Copies, so the result outlives the packet bytes. The parsers refuse a null block themselves
// where one is required, before they call this.
void TakeBlock(const void* data, uint64_t size, Bytes& out) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (p)
        out.assign(p, p + size);
    else
        out.clear();
}

// The mark must be exactly 4 bytes; otherwise the copy would read past a shorter field or silently
// cut a longer one. On refusal out is left as it was.
bool TakeTimeMark(const void* data, uint64_t size, TimeMark& out) {
    if (!data || size != out.size()) return false;
    std::memcpy(out.data(), data, out.size());
    return true;
}

const void* BlockPointer(const Bytes& b) {
    // A composed empty block has length 0, not the null marker.
    static const uint8_t kEmpty = 0;
    // An empty vector may return a null data(), which would be composed as the null marker, and
    // the parsers refuse that for a required block. The address of a static byte with length 0
    // keeps empty and null apart.
    return b.empty() ? &kEmpty : b.data();
}

}  // namespace

TimeMark MakeTimeMark(int64_t unix_seconds) {
    // Going through uint64_t makes the cut well defined for negative times too: 0x100000005 gives
    // 5, and -1 gives 0xFFFFFFFF. The four bytes are then copied in the machine's own byte order.
    const auto low = static_cast<uint32_t>(static_cast<uint64_t>(unix_seconds));
    TimeMark mark;
    std::memcpy(mark.data(), &low, mark.size());
    return mark;
}

TimeMark CurrentTimeMark() {
    return MakeTimeMark(static_cast<int64_t>(std::time(nullptr)));
}

ZvErrCode DrawRandom(uint64_t& out) {
    out = 0;
    return ZvCryptGetRandomBuf(&out, sizeof out);
}

std::string HexBytes(const void* data, size_t size, size_t max_chars) {
    static const char kDigits[] = "0123456789ABCDEF";
    // Halving rounds down, so a byte is never shown as a single digit: max_chars 5 allows 2 bytes,
    // or 4 digits, and max_chars 1 gives an empty string.
    if (max_chars) size = std::min(size, max_chars / 2);
    std::string out;
    out.reserve(size * 2);
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[p[i] >> 4]);
        out.push_back(kDigits[p[i] & 15]);
    }
    return out;
}

// ---- Framing ----------------------------------------------------------

ZvErrCode PostToPeer(const PeerSink& sink, const void* body, size_t size) {
    // Refused before anything is sent, so the peer never gets a length field for a body that will
    // not follow. A null body is accepted only with size 0.
    if (size > kMaxHandshakeBytes || (!body && size)) return kBadPacket;
    CZvComposeBuffer length;
    if (ZvErrCode rc = ZvMsgCompose(&length, "u4", static_cast<uint32_t>(size))) return rc;
    // The length must reach the sink before the body, and a failure here skips the body. If the
    // body's own call fails, the length has already gone out and the stream cannot be reused for
    // another packet.
    if (ZvErrCode rc = sink(length.data, length.length)) return rc;
    return sink(body, size);
}

Bytes FramePacket(const void* body, size_t size) {
    Bytes out;
    // Runs the real sending path with a sink that collects bytes, so the frame matches what a peer
    // receives. The result code is not passed on: a body over the limit gives an empty vector,
    // while an empty body gives the 4 length bytes.
    PostToPeer(
        [&](const void* d, size_t n) {
            const auto* p = static_cast<const uint8_t*>(d);
            out.insert(out.end(), p, p + n);
            return ZvErrCode{0};
        },
        body, size);
    return out;
}

FrameStatus ReadPacketSize(const uint8_t* data, size_t size, bool allow_trailing,
                           uint32_t& body_size) {
    // Stays 0 for every status but kReady, so only kReady makes it meaningful.
    body_size = 0;
    if (size < 4) return FrameStatus::kWait;
    CZvParseState state(data, 4);
    uint32_t length = 0;
    if (ZvMsgParseGetPointer(&state, "u4", &length) != 0) return FrameStatus::kWait;
    // Checked before the wait for the body, so an oversized packet is refused as soon as its 4
    // length bytes are in, and the caller never buffers towards it.
    if (length > kMaxHandshakeBytes) return FrameStatus::kTooLarge;
    // With a length field of 10 the frame takes 14 bytes: 13 wait, 14 are ready, and 15 are too
    // much unless trailing bytes are allowed. The caller then finds the body at data + 4.
    if (size < uint64_t{length} + 4) return FrameStatus::kWait;
    if (!allow_trailing && size > uint64_t{length} + 4) return FrameStatus::kTooMuch;
    body_size = length;
    return FrameStatus::kReady;
}

// ---- Connection type ----------------------------------------------------

ConnectTypeResult ReceiveConnectType(Bytes& buffer, const uint8_t* data, size_t size) {
    ConnectTypeResult result;
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    // Takes bytes only through the zero, since what follows belongs to the next step. If "Nor" is
    // followed by "mal", a zero and one more byte, the second call uses 4 bytes and leaves the
    // last one to the caller.
    const size_t take = zero ? static_cast<size_t>(zero - data) + 1 : size;
    // Only the bytes to be taken count towards the limit, not those after the zero. On refusal the
    // buffer is unchanged and consumed stays 0.
    if (buffer.size() + take > kMaxHandshakeBytes) {
        result.type = ConnectType::kTooLarge;
        return result;
    }
    buffer.insert(buffer.end(), data, data + take);
    result.consumed = take;
    if (!zero) return result;
    // Compares length and zero as well as the letters, so "NormalX" or a bare "Norm" is kUnknown
    // and not a prefix match. "Normal" needs exactly 7 bytes.
    auto is = [&](const char* text) {
        const size_t n = std::strlen(text) + 1;
        return buffer.size() == n && std::memcmp(buffer.data(), text, n) == 0;
    };
    result.type = is(kConnectTypeLocal)    ? ConnectType::kLocal
                  : is(kConnectTypeNormal) ? ConnectType::kNormal
                                           : ConnectType::kUnknown;
    // Emptied after any complete text, known or not, so that the next state starts with no bytes
    // of this one.
    buffer.clear();
    return result;
}

// Unlike the connection type, all new bytes are kept and the buffer is not emptied, because
// ParseLocalLogin reads the finished text from it. Only kTooLarge leaves the new bytes out.
LocalLoginStatus ReceiveLocalLogin(Bytes& buffer, const uint8_t* data, size_t size) {
    if (buffer.size() + size > kMaxHandshakeBytes) return LocalLoginStatus::kTooLarge;
    buffer.insert(buffer.end(), data, data + size);
    const auto zero = std::find(buffer.begin(), buffer.end(), uint8_t{0});
    if (zero == buffer.end()) return LocalLoginStatus::kWait;
    // The zero must be the last byte: one byte after it already gives kTooLong, because nothing
    // may follow the login text in this step.
    return zero + 1 == buffer.end() ? LocalLoginStatus::kReady : LocalLoginStatus::kTooLong;
}

LocalLogin ParseLocalLogin(const Bytes& text) {
    LocalLogin out;
    const auto zero = std::find(text.begin(), text.end(), uint8_t{0});
    // The view stops at the first zero and would cover the whole buffer if there were none. The
    // values are copied into strings, so the result does not depend on the buffer.
    const std::string_view s(reinterpret_cast<const char*>(text.data()),
                             static_cast<size_t>(zero - text.begin()));
    // A key that is not found leaves its string empty, so the caller sees a missing value and an
    // empty one alike.
    if (auto v = zvconn::FindConnectValue(s, "APPNAME")) out.app_name.assign(*v);
    if (auto v = zvconn::FindConnectValue(s, "PASSWORD")) out.password.assign(*v);
    return out;
}

// ---- Packets ------------------------------------------------------------

ZvErrCode ComposeAuthInfo(const AuthInfo& info, Bytes& out) {
    // The arguments must follow the format string in order and width. In the composers here a text
    // is one pointer, while a block is a pointer and then a 64-bit length, hence the explicit
    // uint64_t conversions.
    CZvComposeBuffer b;
    if (ZvErrCode rc =
            ZvMsgCompose(&b, "u4u1u4u4cu8u1", info.version, int{info.crypt_request}, info.algorithm,
                         info.mode, info.user_name.c_str(), info.random, int{info.default_up_link}))
        return rc;
    return ToBytes(b, out);
}

ZvErrCode ParseAuthInfo(const uint8_t* data, size_t size, AuthInfo& out) {
    CZvParseState state(data, size);
    const void* user = nullptr;
    uint64_t user_size = 0;
    // The numbers are written straight into out before the end and text checks run, so after a
    // refusal out may be partly filled and must not be used. The other parsers that fill a struct
    // work the same way.
    if (ZvMsgParseGetPointer(&state, "u4u1u4u4bu8u1", &out.version, &out.crypt_request,
                             &out.algorithm, &out.mode, &user, &user_size, &out.random,
                             &out.default_up_link) != 0 ||
        !AtEnd(state) || !TakeText(user, user_size, kMaxPeerNameChars, out.user_name))
        return kBadPacket;
    return 0;
}

ZvErrCode ComposeInnerBlock(const AuthInnerBlock& inner, Bytes& out) {
    CZvComposeBuffer b;
    if (ZvErrCode rc = ZvMsgCompose(&b, "u4u4cu8b", inner.initiator_version, inner.initiator_ip,
                                    inner.initiator_name.c_str(), inner.initiator_random,
                                    static_cast<const void*>(inner.time_mark.data()),
                                    uint64_t{inner.time_mark.size()}))
        return rc;
    return ToBytes(b, out);
}

ZvErrCode ParseInnerBlock(const uint8_t* data, size_t size, AuthInnerBlock& out) {
    CZvParseState state(data, size);
    const void *name = nullptr, *mark = nullptr;
    uint64_t name_size = 0, mark_size = 0;
    // The name is composed as a text but read here as a counted block, which gives TakeText the
    // size it needs to check the terminator itself.
    if (ZvMsgParseGetPointer(&state, "u4u4bu8b", &out.initiator_version, &out.initiator_ip, &name,
                             &name_size, &out.initiator_random, &mark, &mark_size) != 0 ||
        !AtEnd(state) || !TakeText(name, name_size, kMaxPeerNameChars, out.initiator_name) ||
        !TakeTimeMark(mark, mark_size, out.time_mark))
        return kBadPacket;
    return 0;
}

ZvErrCode ComposeAuthRequest(const AuthRequest& request, Bytes& out) {
    CZvComposeBuffer b;
    if (ZvErrCode rc = ZvMsgCompose(&b, "u4u4u4cu8b", request.version, request.algorithm,
                                    request.mode, request.acceptor_name.c_str(),
                                    request.acceptor_random, BlockPointer(request.encrypted_inner),
                                    uint64_t{request.encrypted_inner.size()}))
        return rc;
    return ToBytes(b, out);
}

ZvErrCode ParseAuthRequest(const uint8_t* data, size_t size, AuthRequest& out) {
    CZvParseState state(data, size);
    const void *name = nullptr, *inner = nullptr;
    uint64_t name_size = 0, inner_size = 0;
    if (ZvMsgParseGetPointer(&state, "u4u4u4bu8b", &out.version, &out.algorithm, &out.mode, &name,
                             &name_size, &out.acceptor_random, &inner, &inner_size) != 0 ||
        !AtEnd(state) || !TakeText(name, name_size, kMaxPeerNameChars, out.acceptor_name) || !inner)
        return kBadPacket;
    TakeBlock(inner, inner_size, out.encrypted_inner);
    return 0;
}

// Both tokens go in as opaque blocks and may already be encrypted. Their order is the only thing
// that tells them apart, so it must match ParseAuthReply.
ZvErrCode ComposeAuthReply(const Bytes& initiator_token, const Bytes& acceptor_token, Bytes& out) {
    CZvComposeBuffer b;
    if (ZvErrCode rc =
            ZvMsgCompose(&b, "bb", BlockPointer(initiator_token), uint64_t{initiator_token.size()},
                         BlockPointer(acceptor_token), uint64_t{acceptor_token.size()}))
        return rc;
    return ToBytes(b, out);
}

ZvErrCode ParseAuthReply(const uint8_t* data, size_t size, Bytes& initiator_token,
                         Bytes& acceptor_token) {
    CZvParseState state(data, size);
    const void* a = nullptr;
    const void* b = nullptr;
    uint64_t a_size = 0, b_size = 0;
    if (ZvMsgParseGetPointer(&state, "bb", &a, &a_size, &b, &b_size) != 0 || !AtEnd(state) || !a ||
        !b)
        return kBadPacket;
    TakeBlock(a, a_size, initiator_token);
    TakeBlock(b, b_size, acceptor_token);
    return 0;
}

ZvErrCode ComposeAcceptorToken(const AcceptorToken& token, Bytes& out) {
    CZvComposeBuffer b;
    // The trust text goes out as a block of its characters without a terminator, unlike the name.
    // Its reader therefore uses the counted size and does not call TakeText.
    if (ZvErrCode rc = ZvMsgCompose(
            &b, "u4cbbb", token.version, token.initiator_name.c_str(),
            static_cast<const void*>(token.time_mark.data()), uint64_t{token.time_mark.size()},
            BlockPointer(token.key_blob), uint64_t{token.key_blob.size()},
            static_cast<const void*>(token.trust.c_str()), uint64_t{token.trust.size()}))
        return rc;
    return ToBytes(b, out);
}

ZvErrCode ParseAcceptorToken(const uint8_t* data, size_t size, AcceptorToken& out) {
    CZvParseState state(data, size);
    const void *name = nullptr, *mark = nullptr, *blob = nullptr, *trust = nullptr;
    uint64_t name_size = 0, mark_size = 0, blob_size = 0, trust_size = 0;
    if (ZvMsgParseGetPointer(&state, "u4bbbb", &out.version, &name, &name_size, &mark, &mark_size,
                             &blob, &blob_size, &trust, &trust_size) != 0 ||
        !AtEnd(state) || !TakeText(name, name_size, kMaxPeerNameChars, out.initiator_name) ||
        !TakeTimeMark(mark, mark_size, out.time_mark) || !blob)
        return kBadPacket;
    TakeBlock(blob, blob_size, out.key_blob);
    // A null trust block is turned into an empty string, because std::string must not be given a
    // null pointer. The size is used as counted, since no zero ends this field.
    out.trust.assign(trust ? static_cast<const char*>(trust) : "", trust ? trust_size : 0);
    return 0;
}

ZvErrCode ComposeInitiatorToken(const InitiatorToken& token, Bytes& out) {
    // Fills the third block, which always goes out with length 0 and which ParseInitiatorToken
    // reads but ignores. It must stay in the format, or the node list would be read from the wrong
    // place.
    static const uint8_t kUnused = 0;
    CZvComposeBuffer b;
    if (ZvErrCode rc = ZvMsgCompose(
            &b, "u4cu8bbbc", token.version, token.acceptor_name.c_str(), token.initiator_random,
            BlockPointer(token.key_blob), uint64_t{token.key_blob.size()},
            static_cast<const void*>(token.time_mark.data()), uint64_t{token.time_mark.size()},
            static_cast<const void*>(&kUnused), uint64_t{0}, token.node_list.c_str()))
        return rc;
    return ToBytes(b, out);
}

ZvErrCode ParseInitiatorToken(const uint8_t* data, size_t size, InitiatorToken& out) {
    CZvParseState state(data, size);
    const void *name = nullptr, *blob = nullptr, *mark = nullptr, *unused = nullptr,
               *list = nullptr;
    uint64_t name_size = 0, blob_size = 0, mark_size = 0, unused_size = 0, list_size = 0;
    if (ZvMsgParseGetPointer(&state, "u4bu8bbbb", &out.version, &name, &name_size,
                             &out.initiator_random, &blob, &blob_size, &mark, &mark_size, &unused,
                             &unused_size, &list, &list_size) != 0 ||
        !AtEnd(state) || !TakeText(name, name_size, kMaxPeerNameChars, out.acceptor_name) ||
        !blob || !TakeTimeMark(mark, mark_size, out.time_mark))
        return kBadPacket;
    TakeBlock(blob, blob_size, out.key_blob);
    // The node list may be absent (a null text); present, it must be a text.
    out.node_list.clear();
    // The limit of 0 lets the node list be of any length the packet can hold; it must still end in
    // its only zero.
    if (list && !TakeText(list, list_size, 0, out.node_list)) return kBadPacket;
    return 0;
}

ZvErrCode ComposeTokens(const Bytes& initiator_token, uint64_t acceptor_random, Bytes& out) {
    static const uint8_t kEmpty = 0;
    CZvComposeBuffer b;
    if (ZvErrCode rc =
            ZvMsgCompose(&b, "u4bbu8", uint32_t{0}, BlockPointer(initiator_token),
                         uint64_t{initiator_token.size()}, static_cast<const void*>(&kEmpty),
                         uint64_t{0}, acceptor_random))
        return rc;
    return ToBytes(b, out);
}

// The code must not be 0: ParseTokens would take it for the tokens form and refuse the packet
// because the blocks are absent.
ZvErrCode ComposeRefusal(uint32_t code, Bytes& out) {
    CZvComposeBuffer b;
    if (ZvErrCode rc = ZvMsgCompose(&b, "u4", code)) return rc;
    return ToBytes(b, out);
}

ZvErrCode ParseTokens(const uint8_t* data, size_t size, TokensPacket& out) {
    CZvParseState state(data, size);
    if (ZvMsgParseGetPointer(&state, "u4", &out.result) != 0) return kBadPacket;
    // A refusal is exactly 4 bytes and parses successfully, so a return of 0 does not mean that
    // tokens arrived. The caller must look at out.result first; the token and random are not set
    // in this case.
    if (out.result != 0) return AtEnd(state) ? 0 : kBadPacket;
    const void *token = nullptr, *empty = nullptr;
    uint64_t token_size = 0, empty_size = 0;
    // Continues with the same parse state, so these fields are read from just after the result and
    // AtEnd covers the whole packet.
    if (ZvMsgParseGetPointer(&state, "bbu8", &token, &token_size, &empty, &empty_size,
                             &out.acceptor_random) != 0 ||
        !AtEnd(state) || !token)
        return kBadPacket;
    TakeBlock(token, token_size, out.initiator_token);
    return 0;
}

ZvErrCode ComposeCryptoPacketInner(uint64_t acceptor_random, const TimeMark& mark, Bytes& out) {
    CZvComposeBuffer b;
    if (ZvErrCode rc = ZvMsgCompose(&b, "u8b", acceptor_random,
                                    static_cast<const void*>(mark.data()), uint64_t{mark.size()}))
        return rc;
    return ToBytes(b, out);
}

// Checks the form only. The random and the mark are handed back for the caller to compare with the
// values it expects.
ZvErrCode ParseCryptoPacketInner(const uint8_t* data, size_t size, uint64_t& acceptor_random,
                                 TimeMark& mark) {
    CZvParseState state(data, size);
    const void* m = nullptr;
    uint64_t m_size = 0;
    if (ZvMsgParseGetPointer(&state, "u8b", &acceptor_random, &m, &m_size) != 0 || !AtEnd(state) ||
        !TakeTimeMark(m, m_size, mark))
        return kBadPacket;
    return 0;
}

ZvErrCode ComposeBlock(const Bytes& inner, Bytes& out) {
    CZvComposeBuffer b;
    if (ZvErrCode rc = ZvMsgCompose(&b, "b", BlockPointer(inner), uint64_t{inner.size()}))
        return rc;
    return ToBytes(b, out);
}

// Gives back the block's bytes as they are, so an encrypted block must still be decrypted before
// its content is parsed. An empty block is accepted, a null one refused.
ZvErrCode ParseBlock(const uint8_t* data, size_t size, Bytes& inner) {
    CZvParseState state(data, size);
    const void* p = nullptr;
    uint64_t n = 0;
    if (ZvMsgParseGetPointer(&state, "b", &p, &n) != 0 || !AtEnd(state) || !p) return kBadPacket;
    TakeBlock(p, n, inner);
    return 0;
}

ZvErrCode BuildProofText(std::string_view initiator_name, Bytes& out) {
    // The prefix is counted without its zero and the suffix with it, which reserves the one
    // terminator: 16 + name + 21. The longest name that fits in 2048 is therefore 2011 bytes.
    const size_t total = sizeof kProofPrefix - 1 + initiator_name.size() + sizeof kProofSuffix;
    if (total > kMaxProofChars) return zverr::COMMON_BUFFER_TOO_SMALL;
    out.clear();
    out.reserve(total);
    auto add = [&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
    add(kProofPrefix);
    add(initiator_name);
    add(kProofSuffix);
    // The string views above stop before each literal's zero, so the terminator is added once here
    // and completes the counted total.
    out.push_back(0);
    return 0;
}

// ---- Keys ---------------------------------------------------------------

CryptContext& CryptContext::operator=(CryptContext&& other) noexcept {
    // Without this test, assigning an object to itself would destroy the context and leave the
    // object empty. The old context is destroyed before the new one is taken, and other is cleared
    // so that only one object owns it.
    if (this != &other) {
        Reset();
        ctx_ = other.ctx_;
        other.ctx_ = nullptr;
    }
    return *this;
}

void CryptContext::Reset() {
    if (ctx_) CryptoProvDestroyObject(ctx_);
    // Clearing the pointer lets Reset be called again, and the destructor run afterwards, without
    // destroying the context twice.
    ctx_ = nullptr;
}

ZvErrCode CryptContext::Encrypt(uint8_t* data, size_t size) {
    // Tested before the size, so an object with no context reports an error even for zero bytes.
    // With a context, zero bytes succeed without a provider call and leave the stream where it is.
    if (!ctx_) return zverr::COMMON_OBJECT_NOT_INITED;
    return size ? CryptoProvEncrypt(ctx_, data, static_cast<uint32_t>(size)) : 0;
}

ZvErrCode CryptContext::Decrypt(uint8_t* data, size_t size) {
    if (!ctx_) return zverr::COMMON_OBJECT_NOT_INITED;
    return size ? CryptoProvDecrypt(ctx_, data, static_cast<uint32_t>(size)) : 0;
}

ZvErrCode CryptContext::Copy(CryptContext& out) const {
    if (!ctx_) return zverr::COMMON_OBJECT_NOT_INITED;
    CryptoProvContext* copy = nullptr;
    if (ZvErrCode rc = CryptoProvCopyContext(ctx_, &copy)) return rc;
    // The move destroys whatever out held before. It happens only after the provider has made the
    // copy, so on failure out keeps its old context.
    out = CryptContext(copy);
    return 0;
}

ZvErrCode CryptContext::Export(Bytes& blob) const {
    if (!ctx_) return zverr::COMMON_OBJECT_NOT_INITED;
    uint32_t length = 0;
    // The first call passes no buffer and only asks for the length. COMMON_REAL_SIZE_RETURNED is
    // the expected answer to that, so it is not treated as a failure; the second call writes into
    // a buffer of that size.
    ZvErrCode rc = CryptoProvExportKey(ctx_, kCryptBlobKind, kCryptBlobVersion, nullptr, &length);
    if (rc != zverr::COMMON_REAL_SIZE_RETURNED && rc != 0) return rc;
    blob.assign(length, 0);
    return CryptoProvExportKey(ctx_, kCryptBlobKind, kCryptBlobVersion, blob.data(), &length);
}

ZvErrCode OpenAuthStream(std::string_view password, uint64_t random, CryptContext& out) {
    // Cleared before any check, so after a failure the caller cannot go on using an earlier stream
    // by mistake.
    out.Reset();
    if (password.empty() || password.size() > 256) return zverr::COMMON_WRONG_ARGUMENTS;
    CryptoProvContext* raw = nullptr;
    if (ZvErrCode rc = CryptoProvCreateContext(&raw, static_cast<int32_t>(kLinkCryptAlgorithm), 0,
                                               static_cast<int32_t>(kLinkCryptMode), 0))
        return rc;
    // Takes ownership at once, so the early returns below destroy the provider context. raw stays
    // usable until ctx is moved into out.
    CryptContext ctx(raw);
    if (ZvErrCode rc = CryptoProvSetAttribute(raw, kCryptAttrVector, &random, sizeof random))
        return rc;
    if (ZvErrCode rc = CryptoProvSetAttribute(raw, kCryptAttrKey, password.data(),
                                              static_cast<uint32_t>(password.size() * 8)))
        return rc;
    out = std::move(ctx);
    return 0;
}

ZvErrCode MakeSessionKey(CryptContext& out) {
    out.Reset();
    CryptoProvContext* raw = nullptr;
    // The two flags have the provider draw the key and the vector, so no attributes are set here
    // as they are in OpenAuthStream. Export then gives the blob that ImportSessionKey reads.
    if (ZvErrCode rc = CryptoProvCreateContext(&raw, static_cast<int32_t>(kLinkCryptAlgorithm), 0,
                                               static_cast<int32_t>(kLinkCryptMode),
                                               kCryptFlagRandomKey | kCryptFlagRandomVector))
        return rc;
    out = CryptContext(raw);
    return 0;
}

ZvErrCode ImportSessionKey(const Bytes& blob, CryptContext& send, CryptContext& receive) {
    // Both are cleared first and send is set last, so any failure leaves both without a context
    // and never a working pair of which one half is old.
    send.Reset();
    receive.Reset();
    if (blob.empty()) return zverr::COMMON_WRONG_ARGUMENTS;
    CryptoProvContext* raw = nullptr;
    if (ZvErrCode rc = CryptoProvImportKey(&raw, blob.data(), static_cast<uint32_t>(blob.size())))
        return rc;
    CryptContext s(raw);
    // The copy is made before either context handles a byte, so both start from the same vector.
    // From then on each direction moves its own stream, and sending does not disturb receiving.
    if (ZvErrCode rc = s.Copy(receive)) return rc;
    send = std::move(s);
    return 0;
}

ZvErrCode BlobKeyAndVector(const Bytes& blob, Bytes& key, Bytes& vector) {
    CZvParseState state(blob.data(), blob.size());
    int32_t kind = 0, ctx_kind = 0, algorithm = 0, mode = 0;
    uint32_t version = 0;
    const void *k = nullptr, *iv = nullptr, *cur = nullptr;
    uint64_t k_size = 0, iv_size = 0, cur_size = 0;
    // The five numbers and the last block are read only to step through the blob's layout; just
    // the key and the vector are handed back, and both must be present.
    if (ZvMsgParseGetPointer(&state, "i4u4i4i4i4bbb", &kind, &version, &ctx_kind, &algorithm, &mode,
                             &k, &k_size, &iv, &iv_size, &cur, &cur_size) != 0 ||
        !k || !iv)
        return kBadPacket;
    TakeBlock(k, k_size, key);
    TakeBlock(iv, iv_size, vector);
    return 0;
}

}  // namespace NS_RouterAsNs::handshake
