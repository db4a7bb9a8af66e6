// The handshake as the link object runs it. The first byte picks the case
// and the read size:
//   0: random bytes to an acceptor whose service is the stand-in server's
//      logic: a remote peer never logs in (a local program may);
//   1: random bytes to an initiator after it sent its authentication info:
//      it never logs in;
//   2: a real handshake between an initiator and an acceptor whose bytes
//      towards the acceptor are XORed with the input: a link that reaches
//      the ready state on both ends carries a message intact.
// Every read is handed over in a heap block of exactly its size.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "asns/link_fakes.h"
#include "asns/link_world_fake.h"
#include "cryptoprov/crypto_prov.h"

namespace {

using linktest::Bytes;
namespace hs = NS_RouterAsNs::handshake;
using NS_RouterAsNs::CConnCrypto;

asns_sim::Config Service() {
    asns_sim::Config c;
    c.users["R"].password = "root-secret";
    c.users["A"].password = "child-a-secret";
    c.users["A"].nodes = "R;A";
    return c;
}

hs::HandshakeSettings Settings(const char* user, const char* password) {
    hs::HandshakeSettings s;
    s.user_name = user;
    s.password = password;
    return s;
}

struct End {
    End(bool outgoing, hs::HandshakeSettings settings, linktest::FakeWorld* world)
        : conn(outgoing) {
        NS_RouterAsNs::LinkEnv env;
        env.scheduler = &scheduler;
        env.world = world;
        env.handshake = std::move(settings);
        if (NS_RouterAsNs::CreateConnCrypto(&conn, &disp, outgoing, env, &crypto) != 0)
            __builtin_trap();
    }
    ~End() {
        crypto->OnClosed(0, true, nullptr);
        for (ICall* call : disp.logins) {
            if (call) call->Release();
        }
        disp.logins.clear();
        crypto->Release();
    }
    void Feed(const uint8_t* data, size_t size, size_t chunk) {
        for (size_t at = 0; at < size;) {
            const size_t n = std::min(chunk, size - at);
            std::vector<uint8_t> block(data + at, data + at + n);  // exactly n bytes
            crypto->OnData(block.data(), static_cast<uint32_t>(n), nullptr);
            at += n;
        }
    }
    bool CompleteLogin() {
        if (disp.logins.size() <= completed) return false;
        if (ICall* call = disp.logins[completed]) call->Call();
        ++completed;
        return true;
    }
    Bytes Unread() {
        const Bytes wire = conn.Wire();
        Bytes rest(wire.begin() + static_cast<ptrdiff_t>(read), wire.end());
        read = wire.size();
        return rest;
    }

    linktest::FakeConn conn;
    linktest::FakeDisp disp;
    linktest::FakeScheduler scheduler;
    CCSI caller;
    CConnCrypto* crypto = nullptr;
    size_t completed = 0, read = 0;
};

void RandomToAcceptor(const uint8_t* data, size_t size, size_t chunk) {
    static const asns_sim::Config service = Service();
    linktest::FakeWorld world;
    {
        End acceptor(false, Settings("R", "root-secret"), &world);
        acceptor.crypto->OnAccepted(nullptr);
        acceptor.Feed(data, size, chunk);
        world.RunService(service);
        acceptor.CompleteLogin();
        if (!acceptor.disp.logins.empty() && !acceptor.disp.local) __builtin_trap();
    }
}

void RandomToInitiator(const uint8_t* data, size_t size, size_t chunk) {
    End initiator(true, Settings("A", "child-a-secret"), nullptr);
    initiator.crypto->OnConnected(nullptr);
    initiator.Feed(data, size, chunk);
    if (!initiator.disp.logins.empty()) __builtin_trap();
}

void MutatedHandshake(const uint8_t* data, size_t size, size_t chunk) {
    static const asns_sim::Config service = Service();
    linktest::FakeWorld world;
    {
        End initiator(true, Settings("A", "child-a-secret"), nullptr);
        End acceptor(false, Settings("R", "root-secret"), &world);
        acceptor.crypto->OnAccepted(nullptr);
        initiator.crypto->OnConnected(nullptr);
        size_t mutated = 0;
        for (int round = 0; round < 50; ++round) {
            Bytes up = initiator.Unread();
            for (uint8_t& b : up) b ^= mutated < size ? data[mutated++] : 0;
            acceptor.Feed(up.data(), up.size(), chunk);
            const Bytes down = acceptor.Unread();
            initiator.Feed(down.data(), down.size(), chunk);
            bool moved = world.RunService(service);
            moved |= initiator.CompleteLogin();
            moved |= acceptor.CompleteLogin();
            if (!moved && up.empty() && down.empty()) break;
        }
        if (initiator.crypto->GetState() == CConnCrypto::stReady &&
            acceptor.crypto->GetState() == CConnCrypto::stReady) {
            const Bytes message = {0x3B, 0x2D, 0x29, 0x29, 1, 2, 3, 4, 5};
            initiator.caller.Lock();
            if (initiator.crypto->SendCopy(message.data(), message.size(), 0, &initiator.caller) !=
                0)
                __builtin_trap();
            const Bytes up = initiator.Unread();
            acceptor.Feed(up.data(), up.size(), chunk);
            if (acceptor.conn.Closes().empty() && acceptor.disp.Received() != message)
                __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = CryptoProvInit() == 0;
    if (!started || size < 1) return 0;
    const size_t chunk = 1 + (data[0] >> 2) % 64;
    switch (data[0] & 3) {
        case 0:
            RandomToAcceptor(data + 1, size - 1, chunk);
            break;
        case 1:
            RandomToInitiator(data + 1, size - 1, chunk);
            break;
        default:
            MutatedHandshake(data + 1, size - 1, chunk);
            break;
    }
    return 0;
}
