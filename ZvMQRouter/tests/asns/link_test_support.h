// The link tests' fixture pieces: the doubles of link_fakes.h, a clock the
// test moves, a session key with a known key and vector, and one link object
// with its neighbours.
#pragma once

#include <gtest/gtest.h>

#include "cryptoprov/crypto_prov.h"
#include "link_fakes.h"

namespace linktest {

inline std::atomic<int64_t> g_now{1'700'000'000};
inline int64_t TestNow() {
    return g_now.load();
}

// A Blowfish-CFB session key with a known key and vector, as its blob.
struct SessionKey {
    Bytes key, iv, blob;
};
inline SessionKey MakeSessionKey(size_t key_len = 16) {
    SessionKey k;
    for (size_t i = 0; i < key_len; ++i) k.key.push_back(static_cast<uint8_t>(0x11 * (i + 1) + 3));
    for (size_t i = 0; i < 8; ++i) k.iv.push_back(static_cast<uint8_t>(0xA0 + i * 7));
    CryptoProvContext* ctx = nullptr;
    EXPECT_EQ(CryptoProvCreateContext(&ctx, kCryptAlgBlowfish, 0, kCryptModeCfb, 0), 0u);
    EXPECT_EQ(CryptoProvSetAttribute(ctx, kCryptAttrKey, k.key.data(),
                                     static_cast<uint32_t>(key_len * 8)),
              0u);
    EXPECT_EQ(CryptoProvSetAttribute(ctx, kCryptAttrVector, k.iv.data(), 8), 0u);
    uint32_t size = 0;
    CryptoProvExportKey(ctx, kCryptBlobKind, kCryptBlobVersion, nullptr, &size);
    k.blob.resize(size);
    EXPECT_EQ(CryptoProvExportKey(ctx, kCryptBlobKind, kCryptBlobVersion, k.blob.data(), &size),
              0u);
    CryptoProvDestroyObject(ctx);
    return k;
}

// One link object with its connection, dispatcher and scheduler.
struct Link {
    Link(bool outgoing, NS_RouterAsNs::LinkSettings settings, bool local = false)
        : conn(outgoing, local) {
        NS_RouterAsNs::LinkEnv env;
        env.scheduler = &scheduler;
        env.settings = settings;
        env.now = &TestNow;
        conn.AddRef();
        disp.AddRef();
        EXPECT_EQ(NS_RouterAsNs::CreateConnCrypto(&conn, &disp, false, env, &crypto), 0u);
    }
    // The connection's end: it reports its close, which drops the login
    // call; then the calls the dispatcher kept go.
    ~Link() {
        if (!crypto) return;
        crypto->OnClosed(0, true, nullptr);
        for (ICall* call : disp.logins) {
            if (call) call->Release();
        }
        disp.logins.clear();
        crypto->Release();
    }
    // stAuthenticated through the test entry, then the login completed.
    void MakeReady(const SessionKey& key, bool crypting, bool protect) {
        ASSERT_EQ(crypto->EnterAuthenticated(key.blob.data(), static_cast<uint32_t>(key.blob.size()),
                                             crypting, protect, "PEER"),
                  0u);
        CompleteLogin();
    }
    void CompleteLogin() {
        ICall* call = disp.LastLogin();
        ASSERT_NE(call, nullptr);
        call->Call();
        call->Release();
        ASSERT_EQ(crypto->GetState(), NS_RouterAsNs::CConnCrypto::stReady);
    }
    ZvErrCode SendCopy(const Bytes& b, uint8_t priority = 0) {
        caller.Lock();  // the dispatcher hands its lock over
        return crypto->SendCopy(b.data(), b.size(), priority, &caller);
    }
    void Receive(const Bytes& b, size_t from = 0, size_t n = SIZE_MAX) {
        n = std::min(n, b.size() - from);
        crypto->OnData(b.data() + from, static_cast<uint32_t>(n), nullptr);
    }

    FakeConn conn;
    FakeDisp disp;
    FakeScheduler scheduler;
    CCSI caller;  // the dispatcher's lock
    NS_RouterAsNs::CConnCrypto* crypto = nullptr;
};

inline Bytes Message(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 8));
    return b;
}

// Initialises the provider once per test program.
class ProviderEnv : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(CryptoProvInit(), 0u); }
    void TearDown() override { CryptoProvCleanup(); }
};

}  // namespace linktest
