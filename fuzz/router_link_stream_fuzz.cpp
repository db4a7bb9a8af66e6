// The receive side of a link's protected stream. Even first byte: the input
// describes messages, a frame size and cuts; one link object protects the
// messages and another receives the stream in those chunks, each in a heap
// block of exactly its size: the same bytes must come out and the link stay
// open. Odd first byte: the rest is a random stream, cut where the input
// says; whatever happens, nothing is read past a chunk or the work buffer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "asns/link_fakes.h"
#include "cryptoprov/crypto_prov.h"

namespace {

using linktest::Bytes;

struct Side {
    Side(bool outgoing, const NS_RouterAsNs::LinkEnv& env) : conn(outgoing) {
        if (NS_RouterAsNs::CreateConnCrypto(&conn, &disp, false, env, &crypto) != 0)
            __builtin_trap();
    }
    ~Side() {
        crypto->OnClosed(0, true, nullptr);
        for (ICall* call : disp.logins) {
            if (call) call->Release();
        }
        disp.logins.clear();
        crypto->Release();
    }
    void Ready(const Bytes& blob, bool crypting) {
        if (crypto->EnterAuthenticated(blob.data(), static_cast<uint32_t>(blob.size()), crypting,
                                       true, "PEER") != 0)
            __builtin_trap();
        ICall* call = disp.LastLogin();
        call->Call();
        call->Release();
    }
    linktest::FakeConn conn;
    linktest::FakeDisp disp;
    CCSI caller;  // the dispatcher's lock
    NS_RouterAsNs::CConnCrypto* crypto = nullptr;
};

const Bytes& SessionBlob() {
    static const Bytes blob = [] {
        if (CryptoProvInit() != 0) __builtin_trap();
        CryptoProvContext* ctx = nullptr;
        if (CryptoProvCreateContext(&ctx, kCryptAlgBlowfish, 128, kCryptModeCfb,
                                    kCryptFlagRandomKey | kCryptFlagRandomVector) != 0)
            __builtin_trap();
        uint32_t size = 0;
        CryptoProvExportKey(ctx, kCryptBlobKind, kCryptBlobVersion, nullptr, &size);
        Bytes b(size);
        if (CryptoProvExportKey(ctx, kCryptBlobKind, kCryptBlobVersion, b.data(), &size) != 0)
            __builtin_trap();
        CryptoProvDestroyObject(ctx);
        return b;
    }();
    return blob;
}

// Feeds `stream` in chunks whose sizes come from `cuts` (cycled).
void Feed(Side& side, const Bytes& stream, const uint8_t* cuts, size_t ncuts) {
    size_t at = 0, i = 0;
    while (at < stream.size()) {
        size_t n = ncuts ? 1 + (cuts[i++ % ncuts] * 37u) % 4096 : stream.size();
        n = std::min(n, stream.size() - at);
        Bytes chunk(stream.begin() + at, stream.begin() + at + n);  // exact-size heap block
        side.crypto->OnData(chunk.data(), static_cast<uint32_t>(chunk.size()), nullptr);
        at += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const Bytes& blob = SessionBlob();
    static constexpr uint64_t kFrames[] = {32, 33, 64, 1024, 16384, 0, 100, 4096};
    NS_RouterAsNs::LinkEnv env;
    env.settings.crc_frame_size = kFrames[data[1] % 8];
    const bool valid_stream = (data[0] & 1) == 0;
    const bool crypting = (data[2] & 1) != 0;
    data += 3;
    size -= 3;
    Side receiver(false, env);
    receiver.Ready(blob, crypting);
    if (valid_stream) {
        // Messages: each input byte pair gives a size; the rest are cuts.
        const size_t nmsg = std::min<size_t>(size / 2, 16);
        Side sender(true, env);
        sender.Ready(blob, crypting);
        Bytes payload;
        for (size_t i = 0; i < nmsg; ++i) {
            const size_t n = (data[2 * i] | (data[2 * i + 1] << 8)) % 20000;
            Bytes m(n);
            for (size_t j = 0; j < n; ++j) m[j] = static_cast<uint8_t>(i * 7 + j);
            payload.insert(payload.end(), m.begin(), m.end());
            sender.caller.Lock();
            if (sender.crypto->SendCopy(m.data(), m.size(), 0, &sender.caller) != 0)
                __builtin_trap();
        }
        Feed(receiver, sender.conn.Wire(), data + 2 * nmsg, size - 2 * nmsg);
        if (receiver.disp.Received() != payload || !receiver.conn.Closes().empty())
            __builtin_trap();
    } else {
        const size_t half = size / 2;
        Feed(receiver, Bytes(data, data + half), data + half, size - half);
    }
    return 0;
}
