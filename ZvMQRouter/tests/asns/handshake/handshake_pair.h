// An initiator and an acceptor joined in memory: what one sends the other
// reads, in chunks of a chosen size; the acceptor's service resolution and
// its request are answered by the stand-in authentication server's logic.
// Used by the step tests and the fuzz target.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "asns/handshake/handshake_steps.h"
#include "asns_sim.h"

namespace handshake_test {

using namespace NS_RouterAsNs::handshake;

// Notes what a handshake side asks of its host and answers from fields a test sets beforehand. A
// resolution or a service request is not answered inside the call: it is stored here and the pair
// calls back later, so a side is not re-entered in the middle of a step.
struct FakeHost : IHandshakeHost {
    Bytes sent;  // everything sent, in order
    std::vector<std::string> log;
    bool local_permitted = true, remote_permitted = true, root = false;
    std::string node = "R", host = "127.0.0.1", oper_list;
    bool oper_list_set = false, node_cleared = false;
    bool closed = false, close_mark_dead = false, close_graceful = false;
    // Counts rather than flags, so that a test can tell one arming from two.
    int armed = 0, cancelled = 0;
    ZvErrCode local_password_result = 0;
    std::string checked_app, checked_password;
    // Resolution and request, answered later by the pair.
    bool resolve_asked = false;
    uint32_t resolve_state = 0, resolve_changes = 0;
    ZvErrCode resolve_result = 0;
    std::deque<std::pair<uint64_t, Bytes>> requests;
    uint64_t next_id = 1;

    // Bytes are appended and stay; delivery is tracked by offsets, since growth may move the
    // buffer. A side reading its peer's buffer writes its replies into its own host's, so the data
    // being read stays in place.
    ZvErrCode SendToPeer(const void* data, size_t size) override {
        const auto* p = static_cast<const uint8_t*>(data);
        sent.insert(sent.end(), p, p + size);
        return 0;
    }
    void ArmPeerTimeout(int) override { ++armed; }
    void CancelPeerTimeout() override { ++cancelled; }
    bool IncomingLocalPermitted() override { return local_permitted; }
    bool IncomingRemotePermitted() override { return remote_permitted; }
    std::string NodeName() override { return node; }
    std::string OwnAddress() override { return node + ".router"; }
    bool IsRootNode() override { return root; }
    void SetOperList(const std::string& list) override {
        oper_list = list;
        oper_list_set = true;
    }
    void ClearNodeNameOnMainThread() override { node_cleared = true; }
    ZvErrCode CheckLocalPassword(const std::string& app, const std::string& password,
                                 bool) override {
        checked_app = app;
        checked_password = password;
        return local_password_result;
    }
    std::string PeerHost() override { return host; }
    ZvErrCode ResolveService(const std::string&, int, uint32_t state, uint32_t changes) override {
        resolve_asked = true;
        resolve_state = state;
        resolve_changes = changes;
        return resolve_result;
    }
    // The id must be set before returning, as the later reply is matched by it. Ids start at 1 and
    // grow by one.
    ZvErrCode SendToAuthService(const std::string&, const std::string&, const Bytes& body, int,
                                uint64_t& id) override {
        id = next_id++;
        requests.emplace_back(id, body);
        return 0;
    }
    void Close(bool mark_dead, bool graceful) override {
        closed = true;
        close_mark_dead = mark_dead;
        close_graceful = graceful;
    }
    void Log(LogLevel, const std::string& text) override { log.push_back(text); }
};

// The passwords must equal those in the two settings functions below, or the login fails; A's node
// list is what the link test expects to find in the initiator's oper_list.
inline asns_sim::Config PairConfig() {
    asns_sim::Config c;
    c.users["R"].password = "root-secret";
    c.users["A"].password = "child-a-secret";
    c.users["A"].nodes = "R;A";
    return c;
}

inline HandshakeSettings InitiatorSettings() {
    HandshakeSettings s;
    s.user_name = "A";
    s.password = "child-a-secret";
    return s;
}

inline HandshakeSettings AcceptorSettings() {
    HandshakeSettings s;
    s.user_name = "R";
    s.password = "root-secret";
    return s;
}

// The hosts are declared before the two sides because members are built in that order and the
// sides receive them in their constructors.
struct Pair {
    FakeHost ih, ah;
    HandshakeInitiator initiator;
    HandshakeAcceptor acceptor;
    asns_sim::Config config = PairConfig();
    size_t chunk = 0;                          // 0: whole reads
    size_t to_acceptor = 0, to_initiator = 0;  // bytes delivered so far
    int initiator_result = 0, acceptor_result = 0;
    uint32_t last_service_result = 0;

    Pair(HandshakeSettings is = InitiatorSettings(), HandshakeSettings as = AcceptorSettings())
        : initiator(ih, std::move(is), true), acceptor(ah, std::move(as)) {
        ah.host = "127.0.0.1";
        ih.node = "A";
    }

    // Judges what OnData returned. A service refusal comes in through OnAuthReply and leaves
    // acceptor_result as it was, so Run checks for stRejected as well.
    static bool Failed(int r) {
        return r == kStepError || r == kStepLoginRefused || r == kStepIntrusion;
    }

    // Delivers pending bytes both ways and answers the service until nothing
    // moves or one side fails.
    void Run() {
        // The bound ends a pair that never settles. With chunk 1 a round carries at most one byte
        // each way, so it must stay well above the handshake's length in bytes.
        for (int round = 0; round < 100000; ++round) {
            bool moved = false;
            if (to_acceptor < ih.sent.size() && !Failed(acceptor_result) &&
                acceptor.State() != stRejected) {
                const size_t n = Take(ih.sent.size() - to_acceptor);
                acceptor_result = acceptor.OnData(ih.sent.data() + to_acceptor, n);
                // The chunk counts as delivered whatever OnData returned, so a side has to keep an
                // incomplete packet itself until the next read.
                to_acceptor += n;
                moved = true;
            }
            if (ah.resolve_asked) {
                // Cleared before the call, so that a resolution asked for from within OnResolved
                // is seen in the next round.
                ah.resolve_asked = false;
                acceptor.OnResolved("R.ASNS");
                moved = true;
            }
            if (!ah.requests.empty()) {
                // Copied and removed first, as OnAuthReply may add a request to the same queue.
                auto [id, body] = ah.requests.front();
                ah.requests.pop_front();
                const asns_sim::Answer a =
                    asns_sim::HandleRequest(config, body.data(), body.size());
                // Taken before tamper runs: it stays the service's own code even when a test
                // changes the one passed on.
                last_service_result = a.result;
                Bytes reply = a.body;
                uint32_t result = a.result;
                if (tamper) tamper(body, result, reply);
                acceptor.OnAuthReply(id, kAuthCategory, result, "R.ASNS", reply);
                moved = true;
            }
            if (to_initiator < ah.sent.size() && !Failed(initiator_result) &&
                initiator.State() != stRejected) {
                const size_t n = Take(ah.sent.size() - to_initiator);
                initiator_result = initiator.OnData(ah.sent.data() + to_initiator, n);
                to_initiator += n;
                moved = true;
            }
            if (!moved) return;
        }
    }
    // Changes the service's answer (request body, result, reply body).
    std::function<void(const Bytes&, uint32_t&, Bytes&)> tamper;
    // With chunk 3 and 7 bytes pending the reads are 3, 3 and 1; chunk 0 takes all 7 at once.
    size_t Take(size_t pending) const { return chunk && chunk < pending ? chunk : pending; }

    void Start() {
        // The acceptor is made ready first; the initiator's opening bytes then wait in ih.sent
        // until Run delivers them.
        acceptor.Accepted();
        initiator.StartAuthentication();
        Run();
    }
};

}  // namespace handshake_test
