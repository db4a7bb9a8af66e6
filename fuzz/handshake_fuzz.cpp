// Router link handshakes from arbitrary bytes. The first byte picks the
// target, the second the read size (0: whole reads), the rest is input:
//   0: bytes to an acceptor (the stand-in authentication server answers);
//   1: bytes to an initiator that has sent its authentication info;
//   2: a real handshake whose initiator-to-acceptor bytes are XORed with
//      the input (a mutated recording);
//   3: one packet reader over exactly the input's bytes.
// No input may crash or read past its bytes; random bytes never
// authenticate a remote link, and an acceptor that authenticates shares a
// working session key with its initiator.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "asns/handshake/handshake_pair.h"
#include "cryptoprov/crypto_prov.h"

using namespace handshake_test;

namespace {

struct Provider {
    Provider() {
        if (CryptoProvInit() != 0) std::abort();
    }
};

void Feed(HandshakeEnd& end, const uint8_t* data, size_t size, size_t chunk) {
    while (size) {
        const size_t n = chunk && chunk < size ? chunk : size;
        // A copy of exactly n bytes: a read past it is caught.
        auto piece = std::make_unique<uint8_t[]>(n);
        std::memcpy(piece.get(), data, n);
        const int r = end.OnData(piece.get(), n);
        if (r == kStepError || r == kStepLoginRefused || r == kStepIntrusion) {
            end.Reject();
            return;
        }
        data += n;
        size -= n;
    }
}

void Readers(uint8_t which, const uint8_t* data, size_t size) {
    auto b = std::make_unique<uint8_t[]>(size ? size : 1);
    if (size) std::memcpy(b.get(), data, size);
    const uint8_t* p = b.get();
    switch (which % 8) {
        case 0: {
            AuthInfo x;
            ParseAuthInfo(p, size, x);
            break;
        }
        case 1: {
            AuthRequest x;
            ParseAuthRequest(p, size, x);
            break;
        }
        case 2: {
            Bytes a, c;
            ParseAuthReply(p, size, a, c);
            break;
        }
        case 3: {
            AcceptorToken x;
            ParseAcceptorToken(p, size, x);
            break;
        }
        case 4: {
            InitiatorToken x;
            ParseInitiatorToken(p, size, x);
            break;
        }
        case 5: {
            TokensPacket x;
            ParseTokens(p, size, x);
            break;
        }
        case 6: {
            uint64_t r = 0;
            TimeMark m{};
            ParseCryptoPacketInner(p, size, r, m);
            break;
        }
        default: {
            AuthInnerBlock x;
            ParseInnerBlock(p, size, x);
            const asns_sim::Config config = PairConfig();
            asns_sim::HandleRequest(config, p, size);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Provider provider;
    if (size < 2) return 0;
    const uint8_t target = data[0] % 4;
    const size_t chunk = data[1];
    data += 2;
    size -= 2;
    switch (target) {
        case 0: {
            Pair p;
            p.acceptor.Accepted();
            Feed(p.acceptor, data, size, chunk);
            // Let the service answer what was asked, then check.
            p.to_acceptor = p.ih.sent.size();
            p.Run();
            if (p.acceptor.State() == stAuthenticated && !p.acceptor.IsLocal()) std::abort();
            break;
        }
        case 1: {
            Pair p;
            if (p.initiator.StartAuthentication() != 0) std::abort();
            Feed(p.initiator, data, size, chunk);
            if (p.initiator.State() == stAuthenticated) std::abort();
            break;
        }
        case 2: {
            Pair p;
            p.chunk = chunk;
            p.acceptor.Accepted();
            p.initiator.StartAuthentication();
            size_t mutated = 0;
            for (int round = 0; round < 8; ++round) {
                // Mutate what the initiator sent and has not yet been delivered.
                for (size_t i = p.to_acceptor; i < p.ih.sent.size() && mutated < size; ++i)
                    p.ih.sent[i] ^= data[mutated++];
                p.Run();
            }
            if (p.acceptor.State() == stAuthenticated) {
                uint8_t probe[16] = {1, 2, 3};
                uint8_t copy[16];
                std::memcpy(copy, probe, sizeof probe);
                if (p.initiator.SendSide().Encrypt(probe, sizeof probe) != 0 ||
                    p.acceptor.ReceiveSide().Decrypt(probe, sizeof probe) != 0 ||
                    std::memcmp(probe, copy, sizeof probe) != 0)
                    std::abort();
            }
            break;
        }
        default:
            Readers(static_cast<uint8_t>(chunk), data, size);
            break;
    }
    return 0;
}
