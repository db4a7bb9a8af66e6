// The handshake's steps on either end of a router link: the initiator (an
// outgoing connection) and the acceptor (an incoming one, remote or local).
// A step object holds what one end keeps between packets (its state and
// change count, the handshake buffer, randoms, time mark, auth context,
// session contexts) and reaches everything outside through IHandshakeHost:
// the connection, the peer time-out, the routing module, the service
// registry, the authentication service and the log. The link crypto object
// owns one step object, holds its own lock around every call, and acts on
// the step results (0 continue, 1 wait, 2 error, 3 login refused,
// 4 intrusion) as its OnData does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "asns/handshake/handshake_checks.h"
#include "asns/handshake/handshake_packets.h"

namespace NS_RouterAsNs::handshake {

enum LinkState : uint32_t {
    stDisconnected = 0,
    stConnected = 1,
    stConnectType = 2,
    stWaitTokens = 3,
    stWaitInitiatorCP = 4,
    stWaitAcceptorCP = 5,
    stAuthenticated = 6,
    stReady = 7,
    stRejected = 8,
};
const char* LinkStateName(uint32_t state);

inline constexpr int kDefaultLoginTimeoutMs = 10000;

// The section "AS:NS" as the steps use it.
struct HandshakeSettings {
    std::string user_name;
    std::string password;
    std::string auth_service_name = "ASNS";
    bool up_crypt_use = true;
    bool down_crypt_use = true;
    bool down_crypt_loyal = false;
    uint32_t protocol_version = 2;
    int peer_reply_timeout_ms = 30000;
    // An accepted peer's time from its connect to the end of its log-in
    // (0 or less: none).
    int login_timeout_ms = kDefaultLoginTimeoutMs;
    int server_reply_timeout_ms = 30000;
    int server_resolve_timeout_ms = 30000;
};

enum class LogLevel { kInfo, kWarning, kError };

class IHandshakeHost {
  public:
    virtual ~IHandshakeHost() = default;
    // One copy of bytes on the connection.
    virtual ZvErrCode SendToPeer(const void* data, size_t size) = 0;
    // timeout_ms 0 or more arms the peer time-out; Cancel stops it.
    virtual void ArmPeerTimeout(int timeout_ms) = 0;
    virtual void CancelPeerTimeout() = 0;
    // The routing module.
    virtual bool IncomingLocalPermitted() = 0;
    virtual bool IncomingRemotePermitted() = 0;
    virtual std::string NodeName() = 0;
    virtual std::string OwnAddress() = 0;
    virtual bool IsRootNode() = 0;
    virtual void SetOperList(const std::string& node_list) = 0;
    virtual void ClearNodeNameOnMainThread() = 0;
    // The authentication service module's local password check.
    virtual ZvErrCode CheckLocalPassword(const std::string& app_name, const std::string& password,
                                         bool is_local) = 0;
    // The connection's host text ("_Undefined_" when it has none).
    virtual std::string PeerHost() = 0;
    // The service registry: the answer comes later through the acceptor's
    // OnResolved / OnResolveFailed.
    virtual ZvErrCode ResolveService(const std::string& name, int timeout_ms,
                                     uint32_t captured_state, uint32_t captured_changes) = 0;
    // Sends the request with reply; the answer comes through OnAuthReply /
    // OnAuthReplyFailed with the id given here.
    virtual ZvErrCode SendToAuthService(const std::string& to, const std::string& from,
                                        const Bytes& body, int timeout_ms,
                                        uint64_t& request_id) = 0;
    virtual void Close(bool mark_dead, bool graceful) = 0;
    virtual void Log(LogLevel level, const std::string& text) = 0;
};

// What both ends share.
class HandshakeEnd {
  public:
    HandshakeEnd(IHandshakeHost& host, HandshakeSettings settings)
        : host_(host), settings_(std::move(settings)) {}
    // The password goes with the end, wiped.
    virtual ~HandshakeEnd() {
        std::fill(settings_.password.begin(), settings_.password.end(), '\0');
    }

    uint32_t State() const { return state_; }
    uint32_t Changes() const { return changes_; }
    bool IsLocal() const { return local_; }
    bool Crypting() const { return crypting_; }
    bool Protected() const { return protected_; }
    const std::string& PeerName() const { return peer_name_; }
    ZvErrCode LastError() const { return last_error_; }
    bool PeerIsDefault() const { return peer_is_default_; }
    CryptContext& SendSide() { return send_; }
    CryptContext& ReceiveSide() { return receive_; }

    // The step of the current state over the bytes of one read: it advances
    // data and size past what it used (only the connection type leaves bytes
    // behind it) and answers the step result. For an owner whose dispatch
    // runs one state at a time.
    virtual int Step(const uint8_t*& data, size_t& size) = 0;
    // The bytes of one read: steps until they are used, a step fails or
    // waits, or the handshake is done. Bytes of a later state in the same
    // read are handled in the same call.
    int OnData(const uint8_t* data, size_t size);
    // The dispatcher completed the login (or the owner decides so).
    void SetReady() { SetState(stReady); }
    void Reject() { SetState(stRejected); }

  protected:
    void SetState(uint32_t state);
    void LogChange(const char* what, uint32_t old_state);
    ZvErrCode Post(const Bytes& body, int timeout_ms);
    bool Keep(const uint8_t* data, size_t size);  // false past 8192 bytes
    // Keeps the bytes and reads one framed packet from the buffer: continue
    // with its body after the 4-byte length, wait, or an error (logged).
    int ReadFramed(const uint8_t* data, size_t size, bool allow_trailing, uint32_t& body_size);
    void Log(LogLevel level, const std::string& text) { host_.Log(level, text); }
    std::string Where() const;

    IHandshakeHost& host_;
    HandshakeSettings settings_;
    uint32_t state_ = stDisconnected;
    uint32_t changes_ = 0;
    bool local_ = false;
    bool crypting_ = false;
    bool protected_ = false;
    bool peer_is_default_ = false;
    std::string peer_name_;
    ZvErrCode last_error_ = 0;
    Bytes buffer_;
    CryptContext auth_, send_, receive_;
};

class HandshakeInitiator : public HandshakeEnd {
  public:
    HandshakeInitiator(IHandshakeHost& host, HandshakeSettings settings, bool default_up_link)
        : HandshakeEnd(host, std::move(settings)), default_up_link_(default_up_link) {}

    // OnConnected: packets 1 and 2. 0, or the error (the end is then
    // rejected and the connection closed).
    ZvErrCode StartAuthentication();
    int Step(const uint8_t*& data, size_t& size) override;
    // Bytes that followed the acceptor's cryptopacket in its read.
    const Bytes& Leftover() const { return leftover_; }
    const std::string& NodeList() const { return node_list_; }

  private:
    int ReceiveTokens(const uint8_t* data, size_t size);
    int ReceiveAcceptorPacket(const uint8_t* data, size_t size);

    bool default_up_link_;
    uint64_t random_ = 0;
    TimeMark mark_{};
    std::string node_list_;
    Bytes leftover_;
};

class HandshakeAcceptor : public HandshakeEnd {
  public:
    using HandshakeEnd::HandshakeEnd;

    // OnAccepted.
    void Accepted();
    int Step(const uint8_t*& data, size_t& size) override;
    // The service registry's answers.
    void OnResolved(const std::string& address);
    void OnResolveFailed(uint32_t captured_state, uint32_t captured_changes, ZvErrCode error);
    // The authentication service's answers.
    void OnAuthReply(uint64_t request_id, const std::string& category, uint32_t result,
                     const std::string& from, const Bytes& body);
    void OnAuthReplyFailed(uint64_t request_id, ZvErrCode code);
    bool PeerTrusted() const { return trusted_; }
    uint32_t PeerVersion() const { return peer_version_; }

  private:
    int OnConnectType(ConnectType type);
    int VerifyLocalLogin(const uint8_t* data, size_t size);
    int ReceiveAuthInfo(const uint8_t* data, size_t size);
    int ReceiveInitiatorPacket(const uint8_t* data, size_t size);
    ZvErrCode BuildAuthRequest(Bytes& body);
    void RejectAndClose(bool mark_dead, bool graceful);

    uint64_t initiator_random_ = 0;
    uint64_t random_ = 0;
    uint32_t peer_version_ = 0;
    TimeMark mark_{};
    bool trusted_ = false;
    uint64_t pending_request_ = 0;
};

}  // namespace NS_RouterAsNs::handshake
