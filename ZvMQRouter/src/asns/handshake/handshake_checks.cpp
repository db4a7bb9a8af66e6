/*
 * Builds and checks the handshake messages by which two peers prove that they share a key and are
 * answering each other's current exchange. The token checks decrypt with the authentication
 * context, compare the contents with values the caller kept, and import the session key into the
 * send and receive contexts as the last step. The packet functions then take such contexts by
 * pointer, where null means the contents travel unencrypted. Nothing is kept between calls, so the
 * caller must hold the random numbers and the time mark until the answer arrives.
 */
#include "asns/handshake/handshake_checks.h"

#include <cstring>

namespace NS_RouterAsNs::handshake {
namespace {

// Takes the outcome by value, so fields filled before the failure travel with it. A zero
// last_error leaves the outcome's own value untouched.
template <class T>
T Fail(T out, int result, std::string what, ZvErrCode last_error = 0) {
    out.result = result;
    out.what = std::move(what);
    if (last_error) out.last_error = last_error;
    return out;
}

}  // namespace

// The token is a copy because decryption works in place. Decryption and parse failures share one
// result here and carry no error code.
AcceptorTokenCheck CheckAcceptorToken(CryptContext& auth, Bytes token, const TimeMark& sent_mark,
                                      std::string_view peer_name, CryptContext& send,
                                      CryptContext& receive) {
    AcceptorTokenCheck out;
    AcceptorToken parsed;
    if (auth.Decrypt(token) != 0 || ParseAcceptorToken(token.data(), token.size(), parsed) != 0)
        return Fail(out, kStepError, "acceptor token unreadable");
    // Set before the comparisons, so even an intrusion result tells the caller what the token
    // claimed.
    out.trusted = parsed.Trusted();
    if (parsed.version > kTokenVersion)
        return Fail(out, kStepIntrusion, "invalid protocol version");
    // Ties the token to this request: one issued for another mark is refused even if it decrypts
    // correctly.
    if (parsed.time_mark != sent_mark)
        return Fail(out, kStepIntrusion,
                    "invalid time mark; generated " + HexBytes(sent_mark.data(), 4) +
                        "; received " + HexBytes(parsed.time_mark.data(), 4));
    if (parsed.initiator_name != peer_name)
        return Fail(out, kStepIntrusion,
                    "invalid initiator's name; wait " + std::string(peer_name) + "; received " +
                        parsed.initiator_name);
    // Kept last so that a token failing a comparison never changes the session contexts.
    if (ZvErrCode rc = ImportSessionKey(parsed.key_blob, send, receive))
        return Fail(out, kStepError, "session key import failed", rc);
    return out;
}

// The token is an output and stays filled when a later check fails, so only the result tells
// whether it may be used.
CheckOutcome CheckInitiatorToken(CryptContext& auth, Bytes encrypted, uint32_t own_version,
                                 uint64_t own_random, InitiatorToken& token, CryptContext& send,
                                 CryptContext& receive) {
    CheckOutcome out;
    if (ZvErrCode rc = auth.Decrypt(encrypted))
        return Fail(out, kStepError, "initiator token decryption failed", rc);
    // Data that decrypts but does not parse counts as wrong credentials, whereas a failed
    // decryption is a plain step error.
    if (ZvErrCode rc = ParseInitiatorToken(encrypted.data(), encrypted.size(), token))
        return Fail(out, kStepLoginRefused, "username and/or password not accepted", rc);
    // Only newer versions are refused: with own_version 2, a token of version 1 or 2 passes and 3
    // does not.
    if (token.version > own_version) return Fail(out, kStepIntrusion, "invalid protocol version");
    if (token.initiator_random != own_random)
        return Fail(out, kStepIntrusion,
                    "invalid random data; generated " + HexBytes(&own_random, 8, 16) +
                        "; received " + HexBytes(&token.initiator_random, 8, 16),
                    zverr::MQASNS_RANDOM_NUMBER);
    if (ZvErrCode rc = ImportSessionKey(token.key_blob, send, receive))
        return Fail(out, kStepError, "session key import failed", rc);
    return out;
}

// Encrypts the contents first and frames them afterwards, the order CheckInitiatorPacket undoes.
ZvErrCode BuildInitiatorPacket(CryptContext* send, uint64_t acceptor_random, const TimeMark& mark,
                               Bytes& body) {
    Bytes inner;
    if (ZvErrCode rc = ComposeCryptoPacketInner(acceptor_random, mark, inner)) return rc;
    if (send)
        if (ZvErrCode rc = send->Encrypt(inner)) return rc;
    return ComposeBlock(inner, body);
}

// Both ends must agree on whether a context is used, since a null one skips decryption and parses
// the contents as they came.
CheckOutcome CheckInitiatorPacket(CryptContext* receive, const uint8_t* body, size_t size,
                                  uint64_t acceptor_random, const TimeMark& mark) {
    CheckOutcome out;
    Bytes inner;
    if (ZvErrCode rc = ParseBlock(body, size, inner))
        return Fail(out, kStepError, "initiator's cryptopacket parse error", rc);
    if (receive)
        if (ZvErrCode rc = receive->Decrypt(inner))
            return Fail(out, kStepError, "initiator's cryptopacket decryption failed", rc);
    uint64_t random = 0;
    TimeMark received{};
    if (ZvErrCode rc = ParseCryptoPacketInner(inner.data(), inner.size(), random, received))
        return Fail(out, kStepError, "initiator's cryptopacket unreadable", rc);
    if (random != acceptor_random)
        return Fail(out, kStepIntrusion,
                    "invalid random data; generated " + HexBytes(&acceptor_random, 8, 16) +
                        "; received " + HexBytes(&random, 8, 16));
    if (received != mark)
        return Fail(out, kStepIntrusion,
                    "invalid time mark; generated " + HexBytes(mark.data(), 4) + "; received " +
                        HexBytes(received.data(), 4));
    return out;
}

// Any failure to build the proof text is reported as a buffer that is too small.
ZvErrCode BuildAcceptorPacket(CryptContext* send, std::string_view initiator_name, Bytes& body) {
    Bytes proof;
    if (BuildProofText(initiator_name, proof) != 0) return zverr::COMMON_BUFFER_TOO_SMALL;
    // An encryption failure leaves the text as it is: the initiator refuses it.
    if (send) send->Encrypt(proof);
    return ComposeBlock(proof, body);
}

// Rebuilds the proof from the own user name and compares whole buffers, so the acceptor must have
// used exactly the same name.
CheckOutcome CheckAcceptorPacket(CryptContext* receive, const uint8_t* body, size_t size,
                                 std::string_view own_user_name) {
    CheckOutcome out;
    Bytes proof;
    if (ZvErrCode rc = ParseBlock(body, size, proof))
        return Fail(out, kStepError, "acceptor's cryptopacket parse error", rc);
    if (receive)
        if (ZvErrCode rc = receive->Decrypt(proof))
            return Fail(out, kStepError, "decryption error", rc);
    Bytes expected;
    if (BuildProofText(own_user_name, expected) != 0)
        return Fail(out, kStepError, "internal buffer error");
    // A mismatch is a step error here, not an intrusion as in the other checks.
    if (proof != expected) return Fail(out, kStepError, "invalid crypto packet");
    return out;
}

}  // namespace NS_RouterAsNs::handshake
