/*
 * Gathers bytes from the kernel and from cheap samples into one shared pool, keeps a score of
 * their quality, and turns the pool into output pieces of at most 128 bytes. Init must come first.
 * A read that finds the score too low polls the kernel on the calling thread and again on a poll
 * thread, which it joins before going on. It then stirs the pool, keys the generator from it when
 * needed and draws each piece from a complemented copy. Pool, score and key sit in one state under
 * one lock, and the poll thread co-owns that state so that it can outlive the source.
 */
#include "random_pool.h"

#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "algorithms.h"
#include "plat/clock.h"
#include "plat/entropy.h"
#include "plat/thread.h"
#include "self_tests.h"

namespace NS_CryptoProv {

struct RandomSource::State {
    std::mutex lock;  // everything below
    std::condition_variable poll_done_cv;
    bool poll_running = false;
    // Never cleared once set: a poll that finishes later drops its bytes instead of adding them to
    // a wiped pool.
    bool exiting = false;

    uint8_t pool[kPoolAlloc] = {};
    size_t write_pos = 0;
    int quality = 0;
    int mix_count = 0;
    size_t added = 0;  // since the last credit
    size_t hardware_added = 0;

    DES_key_schedule k1{}, k2{};
    uint8_t v[8] = {};
    bool keyed = false;
    uint32_t steps = 0;

    uint32_t pool_history[16] = {};
    uint32_t generator_history[16] = {};
    uint32_t history_index = 0;

    uint64_t fast_polls = 0;
    uint64_t slow_polls = 0;
    std::vector<uint32_t> last_pieces;
};

namespace {

using State = RandomSource::State;

constexpr int kFastPollCredit = 34;
constexpr int kHardwareCredit = 90;
constexpr size_t kHardwareBytes = 64;
constexpr size_t kHardwareCreditAfter = 45;
constexpr int kSystemPollCredit = 100;
constexpr size_t kSystemPollBytes = 256;
constexpr uint32_t kStepsPerKey = 1024;
constexpr auto kPollStopWait = std::chrono::milliseconds(2000);

void MixPool(State& s) {
    MixBuffer(s.pool);
    s.write_pos = 0;
    s.mix_count = std::min(s.mix_count + 1, kMaxMixCount);
}

void Add(State& s, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
        if (s.write_pos >= kPoolSize) MixPool(s);
        s.pool[s.write_pos++] ^= p[i];
    }
    s.added += n;
}

ZvErrCode Credit(State& s, int n) {
    // Credit needs at least half as many new bytes as points: 34 points take 17 bytes, 100 take
    // 50. On refusal the count stays, so later bytes can still make up the rest.
    if (s.added == 0 || s.added < static_cast<size_t>(n / 2)) return zverr::CRYPT_RANDOM;
    s.added = 0;
    if (s.quality < kQualityNeeded) s.quality += n;
    return 0;
}

template <class T>
void AddValue(State& s, const T& v) {
    Add(s, &v, sizeof v);
}

bool FillFromKernel(uint8_t* out, size_t n) {
    return plat::KernelRandom(out, n);
}

// Cheap values that change between calls, on the reading thread.
void FastPoll(State& s) {
    AddValue(s, plat::CurrentProcessId());
    AddValue(s, plat::CurrentThreadId());
    AddValue(s, plat::MonotonicNs());
    if (!s.exiting) {
        AddValue(s, plat::RealtimeNs());
        uint8_t usage[512];
        if (size_t n = plat::ResourceUsageSample(usage, sizeof usage)) Add(s, usage, n);
#if defined(__x86_64__) || defined(__i386__)
        AddValue(s, __rdtsc());
#endif
    }
    ++s.fast_polls;
    Credit(s, kFastPollCredit);
}

// On the poll thread: the kernel's generator in place of the system
// statistics. Holds the lock only while it touches the pool.
void SystemPoll(const std::shared_ptr<State>& state) {
    uint8_t bytes[kSystemPollBytes];
    const bool ok = FillFromKernel(bytes, sizeof bytes);
    {
        std::lock_guard lock(state->lock);
        if (ok && !state->exiting) {
            Add(*state, bytes, sizeof bytes);
            Credit(*state, kSystemPollCredit);
        }
        state->poll_running = false;
    }
    OPENSSL_cleanse(bytes, sizeof bytes);
    state->poll_done_cv.notify_all();
}

void SlowPoll(State& s, const std::shared_ptr<State>& shared, std::jthread& thread) {
    ++s.slow_polls;
    uint8_t bytes[kHardwareBytes];
    if (FillFromKernel(bytes, sizeof bytes)) {
        Add(s, bytes, sizeof bytes);
        s.hardware_added += sizeof bytes;
        if (s.hardware_added >= kHardwareCreditAfter) Credit(s, kHardwareCredit);
    }
    OPENSSL_cleanse(bytes, sizeof bytes);
    // Assigning over a joinable jthread would join the old one here, with the lock held, while
    // that poll may be waiting for the same lock.
    if (!s.poll_running && !thread.joinable()) {
        s.poll_running = true;
        thread =
            plat::StartNamedThread("CryptPoll", [shared](std::stop_token) { SystemPoll(shared); });
    }
}

void Encrypt3(const State& s, uint8_t* block) {
    Des3Encrypt(s.k1, s.k2, s.k1, block);
}

// ANSI X9.17 over a buffer, with the block in the role of the date and time.
void RunGenerator(State& s, uint8_t* buffer, size_t n) {
    uint8_t block[8] = {};
    for (size_t at = 0; at < n; at += 8) {
        const size_t k = std::min<size_t>(8, n - at);
        // A short tail overwrites only the first k bytes and keeps the rest of the previous output
        // block: 260 bytes make 32 full blocks and one of 4 bytes, 33 steps.
        std::memcpy(block, buffer + at, k);
        uint8_t i[8];
        std::memcpy(i, block, 8);
        Encrypt3(s, i);
        for (int j = 0; j < 8; ++j) block[j] = s.v[j] ^ i[j];
        Encrypt3(s, block);  // R
        std::memcpy(buffer + at, block, k);
        for (int j = 0; j < 8; ++j) s.v[j] = block[j] ^ i[j];
        Encrypt3(s, s.v);
        ++s.steps;
    }
}

bool KeyGenerator(State& s) {
    DES_cblock a, b;
    std::memcpy(a, s.pool, 8);
    std::memcpy(b, s.pool + 8, 8);
    // DES_set_key_checked refuses a key with wrong parity, so parity is set first; what it can
    // still refuse is a weak key, and then the draw fails.
    DES_set_odd_parity(&a);
    DES_set_odd_parity(&b);
    const bool ok = DES_set_key_checked(&a, &s.k1) == 0 && DES_set_key_checked(&b, &s.k2) == 0;
    std::memcpy(s.v, s.pool + 16, 8);
    OPENSSL_cleanse(a, sizeof a);
    OPENSSL_cleanse(b, sizeof b);
    return ok;
}

uint32_t First4(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

bool InHistory(const uint32_t (&history)[16], uint32_t v) {
    return std::find(std::begin(history), std::end(history), v) != std::end(history);
}

ZvErrCode ProducePiece(State& s, uint8_t* out, size_t n) {
    // Keying spends 66 steps on its two runs over the pool, and each piece at least 33. Without
    // retries a key serves 30 pieces: 66 + 29 * 33 is 1023, still below the limit, and the 31st
    // piece rekeys.
    if (!s.keyed || s.steps >= kStepsPerKey) {
        MixPool(s);
        if (!KeyGenerator(s)) return zverr::CRYPT_RANDOM;
        s.keyed = true;
        s.steps = 0;
        // Mixing and running the generator over the pool replace the bytes that were just used as
        // key and vector.
        MixPool(s);
        RunGenerator(s, s.pool, kPoolAlloc);
        MixPool(s);
        RunGenerator(s, s.pool, kPoolAlloc);
    }
    uint8_t second[kPoolAlloc];
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The output copy starts as the complement of the pool and is mixed apart from it, so what
        // is given out is not the pool's own content.
        for (size_t i = 0; i < kPoolAlloc; ++i) second[i] = static_cast<uint8_t>(~s.pool[i]);
        MixPool(s);
        MixBuffer(second);
        const uint32_t pool_value = First4(s.pool);
        // A repeat costs one attempt, and the next starts from the pool as just mixed. The
        // histories begin as zeros, so a zero counts as a repeat until all slots are filled.
        if (InHistory(s.pool_history, pool_value)) continue;
        RunGenerator(s, second, kPoolAlloc);
        const uint32_t generator_value = First4(second);
        if (InHistory(s.generator_history, generator_value)) continue;
        s.pool_history[s.history_index] = pool_value;
        s.generator_history[s.history_index] = generator_value;
        s.history_index = (s.history_index + 1) % 16;
        for (size_t j = 0; j < n; ++j) out[j] = second[j] ^ second[j + kMaxPiece];
        OPENSSL_cleanse(second, sizeof second);
        return 0;
    }
    OPENSSL_cleanse(second, sizeof second);
    // Five failed attempts drop the score to zero, which makes the next read poll again.
    s.quality = 0;
    return zverr::CRYPT_RANDOM;
}

}  // namespace

// In 8 bytes, 16 to 48 of the 64 bits must be set and each value occur at least 3 times among the
// 32 pairs; in 16 bytes it is 32 to 96 bits and at least 8 of 64 pairs.
bool PassesQualityTest(const uint8_t* data, size_t n) {
    if (n < 8) return true;
    size_t ones = 0;
    size_t groups[4] = {};
    for (size_t i = 0; i < n; ++i) {
        ones += static_cast<size_t>(__builtin_popcount(data[i]));
        for (int shift = 0; shift < 8; shift += 2) ++groups[(data[i] >> shift) & 3];
    }
    if (ones < 2 * n || ones > 6 * n) return false;
    const size_t least = n / 2 - (n < 16 ? 1 : 0);
    return std::all_of(std::begin(groups), std::end(groups), [&](size_t g) { return g >= least; });
}

void MixBuffer(uint8_t* buffer) {
    uint8_t input[84];
    // The steps chain, as the 20 bytes before an offset are the digest just written. The first
    // step takes bytes 236 to 255 instead, and the last, at 240, wraps to read bytes 0 to 47.
    for (size_t offset = 0; offset < kPoolSize; offset += 20) {
        for (size_t i = 0; i < 20; ++i)
            input[i] = buffer[(offset + kPoolSize - 20 + i) % kPoolSize];
        for (size_t i = 0; i < 64; ++i) input[20 + i] = buffer[(offset + i) % kPoolSize];
        SHA1(input, sizeof input, buffer + offset);  // the last step reaches the spare bytes
    }
    OPENSSL_cleanse(input, sizeof input);
}

RandomSource::RandomSource() = default;

RandomSource::~RandomSource() {
    Destroy();
}

ZvErrCode RandomSource::Init() {
    if (!GeneratorSelfTest()) return zverr::COMMON_INTERNAL_ERROR;
    state_ = std::make_shared<State>();
    return 0;
}

void RandomSource::Destroy() {
    if (!state_) return;
    {
        std::unique_lock lock(state_->lock);
        state_->exiting = true;
        const bool stopped = state_->poll_done_cv.wait_for(lock, kPollStopWait,
                                                           [&] { return !state_->poll_running; });
        if (!stopped && poll_thread_.joinable()) poll_thread_.detach();  // it owns its state
    }
    if (poll_thread_.joinable()) poll_thread_.join();
    {
        std::lock_guard lock(state_->lock);
        OPENSSL_cleanse(state_->pool, sizeof state_->pool);
        OPENSSL_cleanse(&state_->k1, sizeof state_->k1);
        OPENSSL_cleanse(&state_->k2, sizeof state_->k2);
        OPENSSL_cleanse(state_->v, sizeof state_->v);
    }
    state_.reset();
}

ZvErrCode RandomSource::Read(uint8_t* out, size_t n) {
    if (!state_) return zverr::CRYPT_NOT_INITED;
    std::memset(out, 0, n);
    State& s = *state_;
    std::unique_lock lock(s.lock);
    if (s.quality < kQualityNeeded && !s.exiting) SlowPoll(s, state_, poll_thread_);
    if (poll_thread_.joinable()) {
        // The poll takes this lock to deliver its bytes, so joining with it held would hang. The
        // thread object is used here without the lock, hence the need for serialised reads.
        lock.unlock();
        poll_thread_.join();
        lock.lock();
    }
    if (s.quality < kQualityNeeded) return zverr::CRYPT_RANDOM;
    // Runs once on a pool that has had its ten mixes; a fresh one is sampled and mixed until the
    // count gets there.
    do {
        FastPoll(s);
        MixPool(s);
    } while (s.mix_count < kMaxMixCount);
    s.last_pieces.clear();
    // 300 bytes come out as pieces of 128, 128 and 44; if one fails, those already written are
    // zeroed too.
    for (size_t at = 0; at < n; at += kMaxPiece) {
        const size_t piece = std::min(kMaxPiece, n - at);
        if (const ZvErrCode rc = ProducePiece(s, out + at, piece)) {
            std::memset(out, 0, n);
            return rc;
        }
        s.last_pieces.push_back(static_cast<uint32_t>(piece));
    }
    return 0;
}

ZvErrCode RandomSource::AddAndCredit(const void* data, size_t n, int credit) {
    if (!state_) return zverr::CRYPT_NOT_INITED;
    std::lock_guard lock(state_->lock);
    Add(*state_, data, n);
    return Credit(*state_, credit);
}

RandomSource::Snapshot RandomSource::Inspect() {
    if (!state_) return {};
    std::lock_guard lock(state_->lock);
    return {state_->quality, state_->mix_count, state_->fast_polls, state_->slow_polls,
            state_->last_pieces};
}

}  // namespace NS_CryptoProv
