// A link's protection, protect plus unprotect: one link object sends a
// message (copy, frame digests, Blowfish-CFB) straight into another's receive
// side (digests checked, decrypted, handed to a counting sink). Beside it the
// same work done by separate EVP passes (bf-cfb64 encrypt and decrypt, SHA-1
// over the bytes twice) and AES-128-GCM seal and open, as the reference of a
// current link cipher. Arguments: message size, frame size.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "asns/conn_crypto.h"
#include "asns/link_fakes.h"
#include "cryptoprov/crypto_prov.h"

namespace {

constexpr uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Each cipher takes only as much of this as its vector is long: 8 bytes for Blowfish, 12 for GCM.
constexpr uint8_t kIv[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

// Blowfish sits in OpenSSL's legacy provider. Loading a provider by hand turns off the automatic
// loading of the default one, so that one is loaded by hand too, for SHA-1 and AES.
struct Setup {
    Setup() {
        if (CryptoProvInit() != 0) std::abort();
        legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        base = OSSL_PROVIDER_load(nullptr, "default");
    }
    OSSL_PROVIDER* legacy = nullptr;
    OSSL_PROVIDER* base = nullptr;
};

const Setup& Once() {
    static Setup setup;
    return setup;
}

// Hands what is sent to the peer's receive side at once.
struct WireConn : linktest::FakeConn {
    WireConn() : FakeConn(true) {}
    // The peer's receive call runs inside the sender's, on the same thread, so one timed send
    // covers both directions. The held lock is let go first, so the peer's work isn't done under
    // it.
    ZvErrCode SendData(const void* data, uint64_t length, uint8_t, ICs* held) override {
        Unlock(held);
        peer->OnData(data, static_cast<uint32_t>(length), nullptr);
        return 0;
    }
    IConnHandler* peer = nullptr;
};

struct Sink : ICryptoConnHandler {
    // The call object is used after this callback has returned, so a reference is kept; the
    // benchmark releases it once it has made the call.
    void OnLoginSucceeded(bool, bool, bool, const char*, ICs* held, ICall* call) override {
        if (held) held->Unlock();
        login = call;
        call->AddRef();
    }
    void OnLoginFailed(ZvErrCode, ICs* held) override {
        if (held) held->Unlock();
    }
    void OnClose(uint32_t, bool, ICs* held) override {
        if (held) held->Unlock();
    }
    void OnDataReceived(const void*, uint32_t length, ICs* held) override {
        if (held) held->Unlock();
        bytes += length;
    }
    ICall* login = nullptr;
    uint64_t bytes = 0;
};

linktest::Bytes Blob() {
    CryptoProvContext* ctx = nullptr;
    CryptoProvCreateContext(&ctx, kCryptAlgBlowfish, 0, kCryptModeCfb, 0);
    CryptoProvSetAttribute(ctx, kCryptAttrKey, kKey, 128);
    CryptoProvSetAttribute(ctx, kCryptAttrVector, kIv, 8);
    uint32_t size = 0;
    CryptoProvExportKey(ctx, kCryptBlobKind, kCryptBlobVersion, nullptr, &size);
    linktest::Bytes blob(size);
    CryptoProvExportKey(ctx, kCryptBlobKind, kCryptBlobVersion, blob.data(), &size);
    CryptoProvDestroyObject(ctx);
    return blob;
}

void BM_LinkProtectUnprotect(benchmark::State& state) {
    Once();
    NS_RouterAsNs::LinkEnv env;
    env.settings.crc_frame_size = static_cast<uint64_t>(state.range(1));
    WireConn conn_a, conn_b;
    conn_b.outgoing = false;
    Sink sink_a, sink_b;
    NS_RouterAsNs::CConnCrypto *a = nullptr, *b = nullptr;
    NS_RouterAsNs::CreateConnCrypto(&conn_a, &sink_a, false, env, &a);
    NS_RouterAsNs::CreateConnCrypto(&conn_b, &sink_b, false, env, &b);
    conn_a.peer = b;
    const linktest::Bytes blob = Blob();
    // Both ends get the same key blob, without which B could not decrypt what A sends.
    for (auto* side : {a, b}) {
        side->EnterAuthenticated(blob.data(), static_cast<uint32_t>(blob.size()), true, true, "P");
    }
    for (Sink* s : {&sink_a, &sink_b}) {
        s->login->Call();
        s->login->Release();
    }
    const linktest::Bytes message(static_cast<size_t>(state.range(0)), 0x5A);
    CCSI caller;
    for (auto _ : state) {
        // Locked again for each send, because a lock passed as held is released by the callee.
        caller.Lock();
        a->SendCopy(message.data(), message.size(), 0, &caller);
    }
    // Delivery is synchronous, so the count is final here without waiting: 1,000 iterations of 100
    // bytes must have brought exactly 100,000.
    if (sink_b.bytes != state.iterations() * message.size())
        state.SkipWithError("bytes lost on the way");
    state.SetBytesProcessed(state.iterations() * state.range(0));
    a->OnClosed(0, true, nullptr);
    b->OnClosed(0, true, nullptr);
    a->Release();
    b->Release();
}
BENCHMARK(BM_LinkProtectUnprotect)
    ->Args({100, 1024})
    ->Args({100, 16384})
    ->Args({64 << 10, 1024})
    ->Args({64 << 10, 16384});

// Null when the cipher can't be fetched or set up. The context holds its own reference to the
// cipher, so the fetched one is freed in either case.
EVP_CIPHER_CTX* CipherCtx(const char* name, bool encrypt) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!cipher || EVP_CipherInit_ex2(ctx, cipher, kKey, kIv, encrypt ? 1 : 0, nullptr) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        ctx = nullptr;
    }
    EVP_CIPHER_free(cipher);
    return ctx;
}

// The same bytes through EVP: encrypt and SHA-1, then decrypt and SHA-1.
void BM_EvpBfCfbAndSha1(benchmark::State& state) {
    Once();
    EVP_CIPHER_CTX* enc = CipherCtx("BF-CFB", true);
    EVP_CIPHER_CTX* dec = CipherCtx("BF-CFB", false);
    if (!enc || !dec) {
        state.SkipWithError("BF-CFB is not available");
        EVP_CIPHER_CTX_free(enc);
        EVP_CIPHER_CTX_free(dec);
        return;
    }
    // Fetched once, so the loop does not pay for a lookup by name at each frame.
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    const size_t frame = static_cast<size_t>(state.range(1));
    linktest::Bytes data(static_cast<size_t>(state.range(0)), 0x5A);
    uint8_t digest[20];
    unsigned int size = 0;
    int out = 0;
    for (auto _ : state) {
        // One digest a frame, the last one short when the size doesn't divide: 65,536 bytes in
        // frames of 1,024 give 64 digests, while 100 bytes give a single one with either frame
        // size.
        for (size_t at = 0; at < data.size(); at += frame) {
            const size_t n = std::min(frame, data.size() - at);
            EVP_Digest(data.data() + at, n, digest, &size, md, nullptr);
        }
        // Works in place: CFB keeps the length, so no padding or final step is needed. Neither
        // context is reset between messages; they stay in step because both process the same
        // bytes, and data is back to its first contents after each round.
        EVP_EncryptUpdate(enc, data.data(), &out, data.data(), static_cast<int>(data.size()));
        EVP_DecryptUpdate(dec, data.data(), &out, data.data(), static_cast<int>(data.size()));
        for (size_t at = 0; at < data.size(); at += frame) {
            const size_t n = std::min(frame, data.size() - at);
            EVP_Digest(data.data() + at, n, digest, &size, md, nullptr);
        }
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    EVP_MD_free(md);
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
}
BENCHMARK(BM_EvpBfCfbAndSha1)
    ->Args({100, 1024})
    ->Args({100, 16384})
    ->Args({64 << 10, 1024})
    ->Args({64 << 10, 16384});

// AES-128-GCM seal and open of each message (a fresh vector each time).
void BM_EvpAes128GcmSealOpen(benchmark::State& state) {
    Once();
    EVP_CIPHER_CTX* enc = CipherCtx("AES-128-GCM", true);
    EVP_CIPHER_CTX* dec = CipherCtx("AES-128-GCM", false);
    linktest::Bytes data(static_cast<size_t>(state.range(0)), 0x5A);
    uint8_t tag[16];
    uint8_t iv[12] = {};
    int out = 0;
    for (auto _ : state) {
        ++iv[0];
        // A null cipher and key keep the ones set in CipherCtx, so only the vector changes and the
        // key schedule is not built again.
        EVP_EncryptInit_ex2(enc, nullptr, nullptr, iv, nullptr);
        EVP_EncryptUpdate(enc, data.data(), &out, data.data(), static_cast<int>(data.size()));
        // The tag can be read only after this call; GCM adds no padding, so no more data comes
        // out.
        EVP_EncryptFinal_ex(enc, tag, &out);
        EVP_CIPHER_CTX_ctrl(enc, EVP_CTRL_GCM_GET_TAG, 16, tag);
        EVP_DecryptInit_ex2(dec, nullptr, nullptr, iv, nullptr);
        EVP_DecryptUpdate(dec, data.data(), &out, data.data(), static_cast<int>(data.size()));
        // The expected tag has to be in place before the final step, which is where it is
        // compared.
        EVP_CIPHER_CTX_ctrl(dec, EVP_CTRL_GCM_SET_TAG, 16, tag);
        if (EVP_DecryptFinal_ex(dec, tag, &out) != 1) state.SkipWithError("tag mismatch");
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
}
// Only the message size varies: each message is sealed whole, with one tag, instead of in frames.
BENCHMARK(BM_EvpAes128GcmSealOpen)->Arg(100)->Arg(64 << 10);

}  // namespace
