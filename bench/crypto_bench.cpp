// The router's cryptographic provider beside OpenSSL's EVP interface: MB/s
// of Blowfish-CFB and SHA-1 on 64 KiB (EVP bf-cfb64 from the legacy
// provider), AES-128-GCM as the reference of a current link cipher, and
// random bytes per second beside RAND_bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "cryptoprov/crypto_prov.h"

namespace {

// Times the provider's Blowfish, SHA-1 and random bytes against OpenSSL calls doing the same work,
// with AES-128-GCM as a further reference. Each benchmark goes through Once first, which starts
// the provider and loads OpenSSL's legacy and default providers a single time. Contexts, fetched
// algorithms and buffers are made before the timed loop, and throughput is the buffer size times
// the iterations.
constexpr uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Sized for the longest need: Blowfish uses the first 8 bytes and AES-GCM, by default, the first
// 12.
constexpr uint8_t kIv[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

struct Setup {
    Setup() {
        if (CryptoProvInit() != 0) {
            std::fprintf(stderr, "the provider did not start\n");
            std::abort();
        }
        legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        // Once a provider is loaded explicitly, OpenSSL no longer loads the default one by itself.
        // Without this line the AES and SHA1 fetches would fail.
        base = OSSL_PROVIDER_load(nullptr, "default");
    }
    // Null when the legacy provider could not be loaded; EvpCipher checks it before using BF-CFB.
    OSSL_PROVIDER* legacy = nullptr;
    OSSL_PROVIDER* base = nullptr;
};

const Setup& Once() {
    static Setup setup;
    return setup;
}

void BM_ProviderBlowfishCfb(benchmark::State& state) {
    Once();
    CryptoProvContext* ctx = nullptr;
    CryptoProvCreateContext(&ctx, kCryptAlgBlowfish, 0, kCryptModeCfb, 0);
    // The key length is given in bits, 128 for the 16 bytes of kKey, while the 8 below matches
    // Blowfish's 8-byte block.
    CryptoProvSetAttribute(ctx, kCryptAttrKey, kKey, 128);
    CryptoProvSetAttribute(ctx, kCryptAttrVector, kIv, 8);
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        // Encrypts in place, so each pass works on the previous pass's output; the amount of work
        // stays the same.
        CryptoProvEncrypt(ctx, data.data(), static_cast<uint32_t>(data.size()));
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    CryptoProvDestroyObject(ctx);
}
BENCHMARK(BM_ProviderBlowfishCfb)->Arg(64 << 10);

void EvpCipher(benchmark::State& state, const char* name) {
    // Once() stands first so that the setup runs for every cipher name, AES included, before the
    // fetch below.
    if (!Once().legacy && std::string_view(name) == "BF-CFB") {
        state.SkipWithError("the legacy provider is not available");
        return;
    }
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // A failed fetch skips the initialisation, and both free calls accept null, so one exit serves
    // either failure.
    if (!cipher || EVP_EncryptInit_ex2(ctx, cipher, kKey, kIv, nullptr) != 1) {
        state.SkipWithError("cipher not available");
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
        return;
    }
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
    int out = 0;
    for (auto _ : state) {
        // Neither mode pads, so output length equals input length and encrypting in place fits. No
        // final call is made, so the GCM tag is not part of the timing.
        EVP_EncryptUpdate(ctx, data.data(), &out, data.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
}

void BM_EvpBlowfishCfb(benchmark::State& state) {
    EvpCipher(state, "BF-CFB");
}
BENCHMARK(BM_EvpBlowfishCfb)->Arg(64 << 10);

void BM_EvpAes128Gcm(benchmark::State& state) {
    EvpCipher(state, "AES-128-GCM");
}
BENCHMARK(BM_EvpAes128Gcm)->Arg(64 << 10);

void BM_ProviderSha1(benchmark::State& state) {
    Once();
    CryptoProvContext* ctx = nullptr;
    CryptoProvCreateContext(&ctx, kCryptAlgSha, 0, 0, 0);
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
    uint8_t digest[20];
    for (auto _ : state) {
        // Passed by pointer, so it is set back to the full 20 bytes of a SHA-1 digest before each
        // call.
        uint32_t size = sizeof digest;
        CryptoProvHash(ctx, digest, &size, data.data(), static_cast<uint32_t>(data.size()),
                       kCryptHashDigestOf);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    CryptoProvDestroyObject(ctx);
}
BENCHMARK(BM_ProviderSha1)->Arg(64 << 10);

void BM_EvpSha1(benchmark::State& state) {
    Once();
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
    uint8_t digest[20];
    unsigned int size = 0;
    // Fetched once outside the loop, which keeps the algorithm lookup out of the timing.
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), digest, &size, md, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    EVP_MD_free(md);
}
BENCHMARK(BM_EvpSha1)->Arg(64 << 10);

void BM_ProviderRandom(benchmark::State& state) {
    Once();
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        if (ZvCryptGetRandomBuf(data.data(), static_cast<uint32_t>(data.size())) != 0)
            state.SkipWithError("random bytes failed");
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// At 32 bytes the fixed cost of a call weighs most, at 4096 the generation itself.
BENCHMARK(BM_ProviderRandom)->Arg(32)->Arg(4096);

void BM_RandBytes(benchmark::State& state) {
    // Loads the providers first, since RAND_bytes takes its generator from them.
    Once();
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        RAND_bytes(data.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RandBytes)->Arg(32)->Arg(4096);

}  // namespace
