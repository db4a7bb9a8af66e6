/*
 * Drives the login exchange on a router link from both ends, as two state machines that share a
 * buffer, a state number and a change counter. Received bytes enter through OnData, which calls
 * the end's Step until the input is used up, the state stops moving or the login is over. The
 * initiator sends its connection type and authentication info, checks the token that comes back,
 * and then swaps one cryptopacket with the acceptor. The acceptor either settles a local login by
 * password or has an authentication service looked up, asks it for tokens and continues from the
 * host's callbacks. Progress depends on the state set by the previous step, so a callback that
 * arrives late is compared with the state or request number it belongs to.
 */
#include "asns/handshake/handshake_steps.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "zvsys/compose.h"

namespace NS_RouterAsNs::handshake {
namespace {

// The attribute makes the compiler check the arguments against the format: parameter 1 is the
// format string and the values start at parameter 2.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // Longer text is cut, not overrun: vsnprintf writes at most 1023 characters and the
    // terminator. Long names in a log line can therefore push its tail out.
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return text;
}

const char* YesNo(bool b) {
    return b ? "true" : "false";
}

// Zeroes the bytes before clearing, because clear() alone only sets the length to 0 and leaves the
// old contents in the vector's storage. The storage stays allocated for the next packet.
int Wipe(Bytes& b) {
    std::fill(b.begin(), b.end(), uint8_t{0});
    b.clear();
    return 0;
}

}  // namespace

// The table is indexed by the state number, so its order has to follow the state constants. It
// holds nine names, for 0 to 8; state 9 or above gives "UnknownState" instead of reading past the
// end.
const char* LinkStateName(uint32_t state) {
    static const char* const kNames[] = {
        "stDisconnected",   "stConnected",     "stConnectType", "stWaitTokens", "stWaitInitiatorCP",
        "stWaitAcceptorCP", "stAuthenticated", "stReady",       "stRejected",
    };
    return state < 9 ? kNames[state] : "UnknownState";
}

// ---- Both ends ----------------------------------------------------------

void HandshakeEnd::SetState(uint32_t state) {
    state_ = state;
    ++changes_;
}

// Reads the state at the time of the call, so a message built after SetState shows the new state,
// not the one in which the event arrived.
std::string HandshakeEnd::Where() const {
    return Format("conn_crypt %p; state %s(%u)", static_cast<const void*>(this),
                  LinkStateName(state_), state_);
}

// Call it after SetState: the new state is read from the object, while the old one has been
// overwritten by then and must be passed in by the caller.
void HandshakeEnd::LogChange(const char* what, uint32_t old_state) {
    Log(LogLevel::kInfo, Format("%s; conn_crypt %p; old_state %s(%u); new_state %s(%u)", what,
                                static_cast<const void*>(this), LinkStateName(old_state), old_state,
                                LinkStateName(state_), state_));
}

// Sends one packet and, if that worked, starts the wait for the peer's answer. A negative timeout
// means no answer is awaited and leaves the timer alone; 0 still arms it. On failure the state is
// unchanged, and rejecting the link is left to the caller.
ZvErrCode HandshakeEnd::Post(const Bytes& body, int timeout_ms) {
    const ZvErrCode rc =
        PostToPeer([this](const void* d, size_t n) { return host_.SendToPeer(d, n); }, body.data(),
                   body.size());
    if (rc) {
        Log(LogLevel::kError, Format("Post error during posting data to peer; %s; peerName %s",
                                     Where().c_str(), peer_name_.c_str()));
        return rc;
    }
    if (timeout_ms >= 0) host_.ArmPeerTimeout(timeout_ms);
    return 0;
}

// Adds the new bytes to those already held and looks for a complete packet. kStepWait means more
// bytes are needed and the partial packet stays in the buffer; kStepContinue means body_size bytes
// are ready, starting 4 bytes into the buffer. The buffer is not emptied here, so the caller must
// wipe it before the next packet is read.
int HandshakeEnd::ReadFramed(const uint8_t* data, size_t size, bool allow_trailing,
                             uint32_t& body_size) {
    if (!Keep(data, size)) return kStepError;
    switch (ReadPacketSize(buffer_.data(), buffer_.size(), allow_trailing, body_size)) {
        case FrameStatus::kWait:
            return kStepWait;
        case FrameStatus::kReady:
            return kStepContinue;
        case FrameStatus::kTooLarge:
            Log(LogLevel::kWarning,
                "Received data exceeds maximum authentication length; " + Where());
            return kStepError;
        // Bytes beyond the packet are an error unless the caller set allow_trailing. This case
        // leaves the switch to reach the shared message below.
        case FrameStatus::kTooMuch:
            break;
    }
    Log(LogLevel::kWarning, "Received data exceeds required authentication length; " + Where());
    return kStepError;
}

bool HandshakeEnd::Keep(const uint8_t* data, size_t size) {
    // The limit applies to the running total, not to one chunk, so a peer cannot grow the buffer
    // by sending many small pieces. A total of exactly kMaxHandshakeBytes is accepted, and a
    // refused chunk leaves the buffer as it was.
    if (buffer_.size() + size > kMaxHandshakeBytes) {
        Log(LogLevel::kWarning,
            Format("Received data exceeds maximum authentication length; received %zu; max len "
                   "%u; %s",
                   buffer_.size() + size, kMaxHandshakeBytes, Where().c_str()));
        return false;
    }
    buffer_.insert(buffer_.end(), data, data + size);
    return true;
}

// ---- Initiator ----------------------------------------------------------

ZvErrCode HandshakeInitiator::StartAuthentication() {
    if (state_ != stDisconnected) return zverr::MQASNS_STATE_INVALID;
    SetState(stConnected);
    local_ = false;
    peer_is_default_ = default_up_link_;
    crypting_ = settings_.up_crypt_use;
    // Protocol versions below 2 count as protected even without encryption. The acceptor applies
    // the same rule to the version it receives, so both ends reach the same answer.
    protected_ = crypting_ || settings_.protocol_version < 2;

    ZvErrCode rc = 0;
    Bytes packet;
    if (settings_.user_name.empty()) {
        rc = zverr::MQCRYPT_NO_AUTH_INFO;
    } else if ((rc = DrawRandom(random_)) == 0) {
        AuthInfo info;
        // The version travels in the top byte: protocol version 2 becomes 0x02000000.
        // ReceiveTokens shifts the same way when it checks the token, so the two places must
        // change together.
        info.version = settings_.protocol_version << 24;
        info.crypt_request = crypting_ ? 1 : 0;
        info.user_name = settings_.user_name;
        info.random = random_;
        info.default_up_link = default_up_link_ ? 1 : 0;
        // The packet is composed before anything is sent, so a composing error puts nothing on the
        // wire. Each later step runs only while rc is 0, and the connection type has to go first
        // because the acceptor reads it before the authentication info.
        rc = ComposeAuthInfo(info, packet);
        if (rc == 0) rc = host_.SendToPeer(kConnectTypeNormal, sizeof kConnectTypeNormal);
        // Opened with the password and the random value sent in the packet, and kept in auth_
        // because ReceiveTokens needs it to check the initiator's token.
        if (rc == 0) rc = OpenAuthStream(settings_.password, random_, auth_);
        if (rc == 0) rc = Post(packet, settings_.peer_reply_timeout_ms);
    }
    if (rc) {
        last_error_ = rc;
        Log(LogLevel::kError,
            Format("Error occured while initiating authentication protocol; %s; error 0x%X",
                   Where().c_str(), rc));
        SetState(stRejected);
        host_.Close(false, false);
        return rc;
    }
    const uint32_t old = state_;
    SetState(stWaitTokens);
    Log(LogLevel::kInfo,
        Format("Authentication info (ver. 0x%x) posted to peer, state changed; conn_crypt %p; "
               "old_state %s(%u); new_state %s(%u)",
               settings_.protocol_version << 24, static_cast<void*>(this), LinkStateName(old), old,
               LinkStateName(state_), state_));
    return 0;
}

// Feeds one received chunk through as many steps as it can serve. If a connection type and a local
// login arrive together, the first Step uses up the type and moves stConnected to stConnectType,
// and the second gets the remaining bytes. The loop stops on a wait or an error, with no bytes
// left, when the state did not move, or from stAuthenticated upwards, which includes stRejected.
int HandshakeEnd::OnData(const uint8_t* data, size_t size) {
    for (;;) {
        const uint32_t before = state_;
        const int result = Step(data, size);
        if (result != kStepContinue || size == 0 || state_ == before || state_ >= stAuthenticated)
            return result;
    }
}

int HandshakeInitiator::Step(const uint8_t*& data, size_t& size) {
    // Takes the whole chunk and marks it as used, so OnData will not offer the same bytes again.
    // The pointer has to be moved before size is zeroed, because its new value is computed from
    // size.
    const uint8_t* const bytes = std::exchange(data, data + size);
    const size_t count = std::exchange(size, 0);
    switch (state_) {
        case stWaitTokens:
            return ReceiveTokens(bytes, count);
        case stWaitAcceptorCP:
            return ReceiveAcceptorPacket(bytes, count);
        case stRejected:
            return kStepContinue;  // dropped
        default:
            Log(LogLevel::kError, "Unexpected handshake data; " + Where());
            return kStepError;
    }
}

// Reads the acceptor's answer, checks the token in it and replies with the initiator's
// cryptopacket. The state changes only after that packet is posted, so an earlier failure leaves
// it at stWaitTokens and reports through the return value.
int HandshakeInitiator::ReceiveTokens(const uint8_t* data, size_t size) {
    host_.CancelPeerTimeout();
    uint32_t body_size = 0;
    if (const int r = ReadFramed(data, size, false, body_size); r != kStepContinue) return r;
    TokensPacket tokens;
    if (ParseTokens(buffer_.data() + 4, body_size, tokens) != 0) {
        Log(LogLevel::kError, "Authentication info parse error; " + Where());
        return kStepError;
    }
    if (tokens.result != 0) {
        last_error_ = tokens.result;
        // These two codes mean that the initiator's own login was refused, which gets a result of
        // its own so that the caller can tell it from a failure in the service.
        if (tokens.result == zverr::ASNS_INITIATOR_UNKNOWN ||
            tokens.result == zverr::ASNS_INITIATOR_BAD) {
            Log(LogLevel::kWarning,
                Format("Initiator login information is incorrect; %s; error 0x%X", Where().c_str(),
                       tokens.result));
            return kStepLoginRefused;
        }
        Log(LogLevel::kError,
            Format("Authentication server error; %s; error 0x%X", Where().c_str(), tokens.result));
        return kStepError;
    }
    InitiatorToken token;
    // Besides the verdict, this call sets up send_ and receive_, which the cryptopackets use when
    // the link is encrypted. It relies on auth_ and random_ as StartAuthentication left them.
    const CheckOutcome check =
        CheckInitiatorToken(auth_, tokens.initiator_token, settings_.protocol_version << 24,
                            random_, token, send_, receive_);
    if (check.last_error) last_error_ = check.last_error;
    if (check.result == kStepLoginRefused) {
        Log(LogLevel::kError,
            Format("Username and/or password not accepted - error during checking initiator's "
                   "token; %s; error 0x%X",
                   Where().c_str(), check.last_error));
        return check.result;
    }
    if (check.result != kStepContinue) {
        Log(check.result == kStepIntrusion ? LogLevel::kWarning : LogLevel::kError,
            "Attention! Checking initiator's token failed (" + check.what + "); " + Where());
        return check.result;
    }
    // The node list is taken only from a token that passed its checks.
    node_list_ = token.node_list;
    if (!host_.IsRootNode()) host_.SetOperList(token.node_list);
    peer_name_ = token.acceptor_name;
    // The time mark from the token goes back to the acceptor in the next packet together with the
    // acceptor's random value. The acceptor checks both against the copies it kept.
    mark_ = token.time_mark;
    Bytes packet;
    // A null stream stands for a link without encryption: the packet is still exchanged and
    // checked, so the sequence of steps is the same either way.
    if (BuildInitiatorPacket(crypting_ ? &send_ : nullptr, tokens.acceptor_random, mark_, packet) !=
        0) {
        Log(LogLevel::kError,
            "ZvMsgComposer error during building initiator's cryptopacket; " + Where());
        return kStepError;
    }
    if (Post(packet, settings_.peer_reply_timeout_ms) != 0) return kStepError;
    Wipe(buffer_);
    const uint32_t old = state_;
    SetState(stWaitAcceptorCP);
    Log(LogLevel::kInfo,
        Format("Cryptopacket for Acceptor successfully posted, state changed; conn_crypt %p; "
               "is_crypting '%s'; old_state %s(%u); new_state %s(%u)",
               static_cast<void*>(this), YesNo(crypting_), LinkStateName(old), old,
               LinkStateName(state_), state_));
    return kStepContinue;
}

// Checks the last packet of the exchange. A failed check is returned as kStepError whatever result
// the check itself gave.
int HandshakeInitiator::ReceiveAcceptorPacket(const uint8_t* data, size_t size) {
    host_.CancelPeerTimeout();
    uint32_t body_size = 0;
    // Trailing bytes are allowed here because the acceptor is already authenticated once it has
    // posted this packet and may send ordinary traffic right behind it.
    if (const int r = ReadFramed(data, size, true, body_size); r != kStepContinue) return r;
    const CheckOutcome check = CheckAcceptorPacket(
        crypting_ ? &receive_ : nullptr, buffer_.data() + 4, body_size, settings_.user_name);
    if (check.result != kStepContinue) {
        Log(LogLevel::kWarning, Format("Invalid crypto packet from %s (checking acceptor's "
                                       "cryptopacket)",
                                       peer_name_.c_str()));
        return kStepError;
    }
    // Saves what follows the packet before the buffer is wiped. With a body of 20 bytes in a
    // buffer of 30, the packet takes 4 + 20 bytes and the last 6 go to leftover_.
    leftover_.assign(buffer_.begin() + 4 + body_size, buffer_.end());
    Wipe(buffer_);
    const uint32_t old = state_;
    SetState(stAuthenticated);
    LogChange("Cryptopacket from Acceptor successfully checked, state changed", old);
    return kStepContinue;
}

// ---- Acceptor -----------------------------------------------------------

void HandshakeAcceptor::Accepted() {
    if (state_ != stDisconnected) {
        Log(LogLevel::kError,
            Format("Attention! Unavailable state %s(%u)!", LinkStateName(state_), state_));
        RejectAndClose(false, false);
        return;
    }
    const uint32_t old = state_;
    SetState(stConnected);
    LogChange("Incoming connect, state changed", old);
    // A value of 0 or less means no login limit. For a remote peer the timer covers both the
    // connection type and the authentication info, and ReceiveAuthInfo cancels it once that info
    // is accepted.
    if (settings_.login_timeout_ms > 0) host_.ArmPeerTimeout(settings_.login_timeout_ms);
}

// The state is set before the close, so whatever the close sets off already finds the link
// rejected. The change counter moves too, which makes a pending resolve failure stale.
void HandshakeAcceptor::RejectAndClose(bool mark_dead, bool graceful) {
    host_.CancelPeerTimeout();
    SetState(stRejected);
    host_.Close(mark_dead, graceful);
}

int HandshakeAcceptor::Step(const uint8_t*& data, size_t& size) {
    // Only this state may use part of a chunk: what follows the connection type belongs to the
    // login and must stay in data and size for the next Step. The other states take the chunk
    // whole.
    if (state_ == stConnected) {
        const ConnectTypeResult r =
            NS_RouterAsNs::handshake::ReceiveConnectType(buffer_, data, size);
        data += r.consumed;
        size -= r.consumed;
        return OnConnectType(r.type);
    }
    const uint8_t* const bytes = std::exchange(data, data + size);
    const size_t count = std::exchange(size, 0);
    switch (state_) {
        case stConnectType:
            // Both kinds of login share this state, and local_, set by OnConnectType, decides how
            // the bytes are read.
            return local_ ? VerifyLocalLogin(bytes, count) : ReceiveAuthInfo(bytes, count);
        case stWaitTokens:
            // Receiving is suspended; a peer that sends early waits with its bytes.
            return Keep(bytes, count) ? kStepWait : kStepError;
        case stWaitInitiatorCP:
            return ReceiveInitiatorPacket(bytes, count);
        case stRejected:
            return kStepContinue;
        default:
            Log(LogLevel::kError, "Unexpected handshake data; " + Where());
            return kStepError;
    }
}

// Acts on the connection type that OnData read.
int HandshakeAcceptor::OnConnectType(ConnectType type) {
    const std::string host = host_.PeerHost();
    switch (type) {
        case ConnectType::kWait:
            return kStepWait;
        case ConnectType::kTooLarge:
            Log(LogLevel::kWarning,
                "Received data exceeds maximum authentication length; " + Where());
            return kStepError;
        case ConnectType::kUnknown:
            Log(LogLevel::kInfo, "Incorrect connection type; " + Where());
            return kStepError;
        case ConnectType::kLocal:
            local_ = true;
            if (!host_.IncomingLocalPermitted()) {
                Log(LogLevel::kError,
                    "Can't establish connection due to incoming local "
                    "connections are prohibited; " +
                        Where() + ";host " + host);
                return kStepError;
            }
            break;
        case ConnectType::kNormal:
            local_ = false;
            if (!host_.IncomingRemotePermitted()) {
                Log(LogLevel::kError,
                    "Can't establish connection due to incoming remote "
                    "connections are prohibited; " +
                        Where() + ";host " + host);
                return kStepError;
            }
            break;
    }
    // Drops the bytes gathered for the connection type, because the login that follows is
    // collected in the same buffer from its first byte.
    buffer_.clear();
    const uint32_t old = state_;
    SetState(stConnectType);
    LogChange("Connection type was successfully received, state changed", old);
    return kStepContinue;
}

// Collects a local login, has the host check it and sends an answer in either case. The state
// becomes stAuthenticated only if the login was accepted and the answer went out.
int HandshakeAcceptor::VerifyLocalLogin(const uint8_t* data, size_t size) {
    switch (ReceiveLocalLogin(buffer_, data, size)) {
        case LocalLoginStatus::kWait:
            return kStepWait;
        case LocalLoginStatus::kReady:
            break;
        default:
            Log(LogLevel::kError, "Received data exceeds required authentication length; " +
                                      Where() + "; isLocal true");
            Wipe(buffer_);
            return kStepError;
    }
    // Asked again although OnConnectType has checked it, because the login may arrive in a later
    // call and the host's answer may have changed in between.
    if (!host_.IncomingLocalPermitted()) {
        Log(LogLevel::kError,
            "Can't establish connection due to incoming local connections are prohibited; " +
                Where());
        Wipe(buffer_);
        return kStepError;
    }
    LocalLogin login = ParseLocalLogin(buffer_);
    Wipe(buffer_);
    // Stays 0 for an accepted login. An empty name and a wrong password set the same code, so the
    // peer cannot tell them apart; the host's own error goes only to the log.
    uint32_t code = 0;
    if (login.app_name.empty()) {
        Log(LogLevel::kInfo, Format("Authentication info error (empty APPNAME); conn_crypt %p",
                                    static_cast<void*>(this)));
        code = zverr::MQCRYPT_BAD_AUTH_INFO;
    } else if (ZvErrCode rc = host_.CheckLocalPassword(login.app_name, login.password, true)) {
        Log(LogLevel::kError,
            Format("Local password for application - '%s' verification failed; conn_crypt %p; "
                   "error 0x%X",
                   login.app_name.c_str(), static_cast<void*>(this), rc));
        code = zverr::MQCRYPT_BAD_AUTH_INFO;
    }
    std::fill(login.password.begin(), login.password.end(), '\0');
    peer_name_ = login.app_name.substr(0, kMaxPeerNameChars);
    Bytes answer;
    // The same packet carries both outcomes, with code 0 as the acceptance.
    ZvErrCode rc = ComposeRefusal(code, answer);
    if (rc == 0) rc = host_.SendToPeer(answer.data(), answer.size());
    if (rc || code) {
        // The login error takes precedence over a sending error. With a wrong password and a
        // successful send, rc is 0 and code is not, so the step still fails and code is kept.
        last_error_ = code ? code : rc;
        Log(LogLevel::kError,
            Format("Local authentication error; %s; error 0x%X", Where().c_str(), last_error_));
        return kStepError;
    }
    const uint32_t old = state_;
    SetState(stAuthenticated);
    LogChange("Local connection was successfully verified, state changed", old);
    return kStepContinue;
}

// Reads the initiator's request, tests it against this node's settings and starts the lookup of
// the authentication service. The state stays stConnectType on success; OnResolved moves it on
// when an address is known.
int HandshakeAcceptor::ReceiveAuthInfo(const uint8_t* data, size_t size) {
    uint32_t body_size = 0;
    if (const int r = ReadFramed(data, size, false, body_size); r != kStepContinue) return r;
    AuthInfo info;
    if (ParseAuthInfo(buffer_.data() + 4, body_size, info) != 0) {
        Log(LogLevel::kError, "Authentication info parse error; " + Where());
        return kStepError;
    }
    initiator_random_ = info.random;
    if (info.version >= kProtocolVersionLimit) {
        last_error_ = zverr::MQASNS_PROTOCOL_VERSION_MISMATCH;
        Log(LogLevel::kError,
            Format("Unsupported protocol version; %s; supported %d; required %d", Where().c_str(),
                   static_cast<int>(kProtocolVersion2), static_cast<int>(info.version)));
        return kStepError;
    }
    peer_version_ = info.version;
    crypting_ = info.crypt_request == 1;
    protected_ = crypting_ || info.version < kProtocolVersion2;
    // A difference between the request and the local setting is fatal only without
    // down_crypt_loyal. With down_crypt_use false and a request for encryption, a loyal acceptor
    // goes on with crypting_ true, so the initiator's choice wins.
    if (crypting_ != settings_.down_crypt_use && !settings_.down_crypt_loyal) {
        last_error_ = zverr::MQASNS_CRYPT_POLITICS;
        Log(LogLevel::kError,
            Format("Crypt politics mismatch; %s; down_crypt %s; down_crypt_loyal %s; "
                   "incoming_crypt_request %s",
                   Where().c_str(), YesNo(settings_.down_crypt_use),
                   YesNo(settings_.down_crypt_loyal), YesNo(crypting_)));
        return kStepError;
    }
    // Algorithm and mode matter only on an encrypted link, so their values are ignored when no
    // encryption was requested.
    if (crypting_ && info.algorithm != kLinkCryptAlgorithm) {
        last_error_ = zverr::MQASNS_CRYPT_ALGO;
        Log(LogLevel::kError, Format("Crypt algorithm mismatch; %s; down_crypt_algo %u; "
                                     "crypt_algo_request %u",
                                     Where().c_str(), kLinkCryptAlgorithm, info.algorithm));
        return kStepError;
    }
    if (crypting_ && info.mode != kLinkCryptMode) {
        last_error_ = zverr::MQASNS_CRYPT_MODE;
        Log(LogLevel::kError, Format("Crypt mode mismatch; %s; down_crypt_mode %u; "
                                     "crypt_mode_request %u",
                                     Where().c_str(), kLinkCryptMode, info.mode));
        return kStepError;
    }
    peer_is_default_ = info.default_up_link == 1;
    peer_name_ = info.user_name;
    Wipe(buffer_);
    // The peer's part is in; the service's answer has time-outs of its own.
    host_.CancelPeerTimeout();
    // State and change count go along as a snapshot of this moment, and OnResolveFailed compares
    // them with the current values.
    if (ZvErrCode rc = host_.ResolveService(
            settings_.auth_service_name, settings_.server_resolve_timeout_ms, state_, changes_)) {
        last_error_ = rc;
        Log(LogLevel::kError,
            Format("Resolving authentication service failed; %s; service %s; error 0x%X",
                   Where().c_str(), settings_.auth_service_name.c_str(), rc));
        return kStepError;
    }
    return kStepContinue;
}

// Builds the request to the authentication service. It also sets mark_, random_ and auth_, which
// the checks of the service's reply and of the initiator's packet need later, so it must not run
// again while a request is pending.
ZvErrCode HandshakeAcceptor::BuildAuthRequest(Bytes& body) {
    mark_ = CurrentTimeMark();
    const std::string host = host_.PeerHost();
    in_addr address{};
    // Accepts only a dotted IPv4 address. A host name or an IPv6 address fails here, and s_addr is
    // passed on in network byte order.
    if (inet_pton(AF_INET, host.c_str(), &address) != 1) {
        Log(LogLevel::kError,
            Format("GetHost() has been return invalid ip; conn_crypt %p; ip %s; error 0x%X",
                   static_cast<void*>(this), host.c_str(), zverr::MQASNS_INVALID_IP));
        return zverr::MQASNS_INVALID_IP;
    }
    AuthInnerBlock inner{peer_version_, address.s_addr, peer_name_, initiator_random_, mark_};
    Bytes inner_bytes;
    if (ZvErrCode rc = ComposeInnerBlock(inner, inner_bytes)) return rc;
    const std::string node = host_.NodeName();
    if (node.size() > kMaxPeerNameChars) return zverr::COMMON_BUFFER_TOO_SMALL;
    if (ZvErrCode rc = DrawRandom(random_)) {
        Log(LogLevel::kWarning,
            Format("Attention! Intrusion warning! ZvCryptGetRandomBuf errorconn_crypt %p",
                   static_cast<void*>(this)));
        return rc;
    }
    if (settings_.user_name.empty()) return zverr::MQCRYPT_NO_AUTH_INFO;
    if (ZvErrCode rc = OpenAuthStream(settings_.password, random_, auth_)) return rc;
    // Encrypts the inner block in place, so inner_bytes holds the encrypted form when it is moved
    // into the request. The random value used to open the stream goes outside the encrypted part.
    if (ZvErrCode rc = auth_.Encrypt(inner_bytes)) return rc;
    AuthRequest request;
    request.acceptor_name = node;
    request.acceptor_random = random_;
    request.encrypted_inner = std::move(inner_bytes);
    return ComposeAuthRequest(request, body);
}

void HandshakeAcceptor::OnResolved(const std::string& address) {
    if (address.empty()) {
        Log(LogLevel::kError,
            Format("Achtung! CConnCrypto::OnResolveSucceeded pAddr == NULL; conn_crypt %p;"
                   "service %s",
                   static_cast<void*>(this), settings_.auth_service_name.c_str()));
        return;
    }
    // A link that moved on (closed, timed out) sends nothing more.
    if (state_ != stConnectType) return;
    Bytes body;
    uint64_t id = 0;
    ZvErrCode rc = BuildAuthRequest(body);
    if (rc)
        Log(LogLevel::kError,
            Format("Error occured during building acceptor authentication request; %s; error "
                   "0x%X",
                   Where().c_str(), rc));
    // A build error skips the send but shares its error path, so it is logged a second time by the
    // message below before the link is closed.
    if (rc == 0)
        rc = host_.SendToAuthService(address, host_.OwnAddress(), body,
                                     settings_.server_reply_timeout_ms, id);
    if (rc) {
        last_error_ = rc;
        Log(LogLevel::kError,
            Format("Error occured during posting data to authentication server; %s; service "
                   "%s;server %s; error 0x%X",
                   Where().c_str(), settings_.auth_service_name.c_str(), address.c_str(), rc));
        RejectAndClose(false, true);
        return;
    }
    // Remembers the number under which the request went out; a reply or failure with a different
    // number is ignored.
    pending_request_ = id;
    const uint32_t old = state_;
    SetState(stWaitTokens);
    Log(LogLevel::kInfo,
        Format("Authentication data was successfully received and posted to AS, state changed; "
               "conn_crypt %p; service '%s'; server '%s'; is_crypting '%s'; old_state '%s'(%u); "
               "new_state '%s'(%u)",
               static_cast<void*>(this), settings_.auth_service_name.c_str(), address.c_str(),
               YesNo(crypting_), LinkStateName(old), old, LinkStateName(state_), state_));
}

// Handles a failed lookup only if the link is still where it was when the lookup began. Comparing
// the state alone would miss a link that had left it and come back; the change count catches that.
void HandshakeAcceptor::OnResolveFailed(uint32_t captured_state, uint32_t captured_changes,
                                        ZvErrCode error) {
    if (state_ != captured_state || changes_ != captured_changes) {
        Log(LogLevel::kInfo,
            Format("Resolving authentication service failed and state already changed; %s; "
                   "old_state %s(%u); service %s",
                   Where().c_str(), LinkStateName(captured_state), captured_state,
                   settings_.auth_service_name.c_str()));
        return;
    }
    last_error_ = error;
    Log(LogLevel::kError, Format("Resolving authentication service failed; %s; service %s; error "
                                 "0x%X",
                                 Where().c_str(), settings_.auth_service_name.c_str(), error));
    RejectAndClose(false, true);
}

void HandshakeAcceptor::OnAuthReply(uint64_t request_id, const std::string& category,
                                    uint32_t result, const std::string& from, const Bytes& body) {
    // Number 0 stands for no pending request, so it is refused explicitly; otherwise a reply
    // numbered 0 would match an idle link.
    if (request_id == 0 || request_id != pending_request_) {
        Log(LogLevel::kWarning,
            Format("Strange reply received; %s; wait 0x%llX; received 0x%llX", Where().c_str(),
                   static_cast<unsigned long long>(pending_request_),
                   static_cast<unsigned long long>(request_id)));
        return;
    }
    // Cleared before the reply is examined, so a second reply with the same number is reported as
    // strange and dropped.
    pending_request_ = 0;
    if (category != kAuthCategory) {
        Log(LogLevel::kInfo, "Received message has invalid category; " + Where());
        RejectAndClose(false, false);
        return;
    }
    if (result != 0) {
        last_error_ = result;
        // Rejected before the refusal is posted, so bytes that arrive from the initiator
        // afterwards are dropped by Step. The refusal awaits no answer, hence the negative
        // timeout.
        SetState(stRejected);
        Bytes refusal;
        if (ComposeRefusal(result, refusal) != 0 || Post(refusal, -1) != 0)
            Log(LogLevel::kError, "Error occured during rejecting Initiator; " + Where() +
                                      "; Initiator " + peer_name_);
        // These codes concern this node's own login at the service, not the initiator's, so the
        // node name is cleared instead of closing the link.
        if (result == zverr::ASNS_ACCEPTOR_UNKNOWN || result == zverr::ASNS_ACCEPTOR_BAD)
            host_.ClearNodeNameOnMainThread();  // the connection stays, rejected
        else
            host_.Close(false, true);
        return;
    }
    Log(LogLevel::kInfo, Format("Reply was received from AS; conn_crypt %p; server %s; %s",
                                static_cast<void*>(this), from.empty() ? "<UNKNOWN>" : from.c_str(),
                                Where().c_str()));
    // The link may have been rejected while the request was under way, in which case the tokens
    // are of no use and the link is closed.
    if (state_ != stWaitTokens) {
        RejectAndClose(false, false);
        return;
    }
    Bytes initiator_token, acceptor_token;
    if (ParseAuthReply(body.data(), body.size(), initiator_token, acceptor_token) != 0) {
        Log(LogLevel::kError,
            "Error occured during handling authentication server reply; " + Where());
        RejectAndClose(false, false);
        return;
    }
    // Uses the stream, time mark and peer name left from the request, so that a token made for
    // another request or initiator does not pass. It also sets up send_ and receive_.
    const AcceptorTokenCheck check =
        CheckAcceptorToken(auth_, acceptor_token, mark_, peer_name_, send_, receive_);
    if (check.last_error) last_error_ = check.last_error;
    if (check.result != kStepContinue) {
        Log(check.result == kStepIntrusion ? LogLevel::kWarning : LogLevel::kError,
            "Attention! Checking acceptor token failed (" + check.what + "); " + Where());
        // Only a suspected intrusion marks the peer as dead; other failed checks just close the
        // link.
        RejectAndClose(check.result == kStepIntrusion, false);
        return;
    }
    trusted_ = check.trusted;
    // The text "%strusted" takes an empty string or "un", and so prints "trusted" or "untrusted".
    Log(LogLevel::kInfo,
        Format("Acceptor token was successfully checked; initiator '%s' is %strusted "
               "node;conn_crypt %p;  state %s(%u);",
               peer_name_.c_str(), trusted_ ? "" : "un", static_cast<void*>(this),
               LinkStateName(state_), state_));
    Bytes packet;
    // The initiator's token is forwarded as the service supplied it, after the acceptor's own
    // token has passed. The random value sent with it must come back in the initiator's
    // cryptopacket.
    if (ComposeTokens(initiator_token, random_, packet) != 0 ||
        Post(packet, settings_.peer_reply_timeout_ms) != 0) {
        Log(LogLevel::kError,
            "Error occured during handling authentication server reply; " + Where());
        RejectAndClose(false, false);
        return;
    }
    const uint32_t old = state_;
    SetState(stWaitInitiatorCP);
    LogChange("A waiting for reply from Initiator, state changed", old);
}

void HandshakeAcceptor::OnAuthReplyFailed(uint64_t request_id, ZvErrCode code) {
    if (request_id == 0 || request_id != pending_request_) {
        Log(LogLevel::kWarning,
            Format("Strange \"reply failed\" received; %s; wait 0x%llX; received 0x%llX",
                   Where().c_str(), static_cast<unsigned long long>(pending_request_),
                   static_cast<unsigned long long>(request_id)));
        return;
    }
    // Clearing the number makes a reply that arrives after this failure count as strange.
    pending_request_ = 0;
    last_error_ = code;
    Log(LogLevel::kError, Format("Authentication server reply failed; %s; service %s; error 0x%X",
                                 Where().c_str(), settings_.auth_service_name.c_str(), code));
    RejectAndClose(false, true);
}

// Checks that the initiator returned the random value and time mark of this login, then answers
// with the acceptor's cryptopacket. Trailing bytes are refused, because the initiator has to wait
// for that answer before it is authenticated.
int HandshakeAcceptor::ReceiveInitiatorPacket(const uint8_t* data, size_t size) {
    host_.CancelPeerTimeout();
    uint32_t body_size = 0;
    if (const int r = ReadFramed(data, size, false, body_size); r != kStepContinue) return r;
    const CheckOutcome check = CheckInitiatorPacket(crypting_ ? &receive_ : nullptr,
                                                    buffer_.data() + 4, body_size, random_, mark_);
    if (check.result != kStepContinue) {
        Log(check.result == kStepIntrusion ? LogLevel::kWarning : LogLevel::kError,
            "Attention! Checking initiator's cryptopacket failed (" + check.what + "); " + Where());
        return check.result;
    }
    Log(LogLevel::kInfo, "Initiator's cryptopacket successfully checked; " + Where());
    Bytes packet;
    if (BuildAcceptorPacket(crypting_ ? &send_ : nullptr, peer_name_, packet) != 0) {
        Log(LogLevel::kError, "ZvMsgComposer error; " + Where());
        return kStepError;
    }
    // No answer is awaited after this packet, so no timer is armed. The state changes only once
    // the packet is posted; a failed post must not leave an authenticated link whose initiator is
    // still waiting.
    if (Post(packet, -1) != 0) return kStepError;
    Wipe(buffer_);
    const uint32_t old = state_;
    SetState(stAuthenticated);
    LogChange("Cryptopacket for Initiator successfully posted, state changed", old);
    return kStepContinue;
}

}  // namespace NS_RouterAsNs::handshake
