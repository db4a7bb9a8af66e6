// The checks and builds of the handshake's later steps, over the packets of
// handshake_packets.h: each answers a step result as the link crypto object
// uses it (0 continue, 2 error, 3 login refused, 4 intrusion) and fills a
// text for the log line that the step writes.
#pragma once

#include <string>
#include <string_view>

#include "asns/handshake/handshake_packets.h"

namespace NS_RouterAsNs::handshake {

enum StepResult : int {
    kStepContinue = 0,
    kStepWait = 1,
    kStepError = 2,
    kStepLoginRefused = 3,
    kStepIntrusion = 4,
};

struct CheckOutcome {
    int result = kStepContinue;
    ZvErrCode last_error = 0;  // for the object's last error, when set
    std::string what;          // why it failed, for the log
};

// The acceptor's own token: decrypted in place with its auth context (the
// stream that encrypted the inner block), version, time mark and initiator
// name checked, the session key imported into send and receive.
struct AcceptorTokenCheck : CheckOutcome {
    bool trusted = false;
};
AcceptorTokenCheck CheckAcceptorToken(CryptContext& auth, Bytes token, const TimeMark& sent_mark,
                                      std::string_view peer_name, CryptContext& send,
                                      CryptContext& receive);

// The initiator's token: decrypted with a fresh auth context of its password
// and random; a token it cannot read is a refused login (wrong password).
// On success `token` holds the acceptor's name, the time mark and the node
// list for the routing module.
CheckOutcome CheckInitiatorToken(CryptContext& auth, Bytes encrypted, uint32_t own_version,
                                 uint64_t own_random, InitiatorToken& token, CryptContext& send,
                                 CryptContext& receive);

// Packet 6: built by the initiator (encrypted with `send` when crypting,
// null otherwise), checked by the acceptor.
ZvErrCode BuildInitiatorPacket(CryptContext* send, uint64_t acceptor_random, const TimeMark& mark,
                               Bytes& body);
CheckOutcome CheckInitiatorPacket(CryptContext* receive, const uint8_t* body, size_t size,
                                  uint64_t acceptor_random, const TimeMark& mark);

// Packet 7: the proof text over the initiator's name as it arrived in
// packet 2, checked against the initiator's own user name, terminator
// included.
ZvErrCode BuildAcceptorPacket(CryptContext* send, std::string_view initiator_name, Bytes& body);
CheckOutcome CheckAcceptorPacket(CryptContext* receive, const uint8_t* body, size_t size,
                                 std::string_view own_user_name);

}  // namespace NS_RouterAsNs::handshake
