// The provider's random source: a 256-byte pool stirred with SHA-1, fed by
// polls of the system and read out through an ANSI X9.17 generator keyed
// from the pool (two-key triple DES), with a continuous test on every
// output piece.
//
// The first read that finds too little entropy runs the slow poll and waits
// for the poll thread it starts ("CryptPoll", which adds 256 bytes of the
// kernel's generator). Reads must be serialised by the caller (the
// provider's random mutex); the pool itself is guarded by the source's own
// lock, which the poll thread takes as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "zvsys/errors.h"

namespace NS_CryptoProv {

inline constexpr size_t kPoolSize = 256;
inline constexpr size_t kPoolAlloc = 260;  // 4 spare bytes behind the pool
inline constexpr size_t kMaxPiece = 128;
inline constexpr int kQualityNeeded = 100;
inline constexpr int kMaxMixCount = 10;

// Output of 8 bytes or more: between a quarter and three quarters of the
// bits set, and each of the four 2-bit values at least n / 2 times (one
// less under 16 bytes).
bool PassesQualityTest(const uint8_t* data, size_t n);

// Stirs 260 bytes: 13 SHA-1 steps of 20 bytes, each over the 20 bytes
// before its offset and the 64 from it (wrapping at 256).
void MixBuffer(uint8_t* buffer);

// Up to five reads of n bytes; one stands when it succeeds and, from 8
// bytes on, passes the quality test. Fails closed: after five attempts the
// buffer is zeroed and the error (CRYPT:RANDOM when only the test failed)
// returned.
template <class Read>
ZvErrCode DrawChecked(uint8_t* out, size_t n, Read&& read) {
    ZvErrCode rc = zverr::CRYPT_RANDOM;
    for (int attempt = 0; attempt < 5; ++attempt) {
        rc = read(out, n);
        if (rc == 0 && (n < 8 || PassesQualityTest(out, n))) return 0;
        if (rc == 0) rc = zverr::CRYPT_RANDOM;
    }
    for (size_t i = 0; i < n; ++i) out[i] = 0;
    return rc;
}

class RandomSource {
  public:
    struct Snapshot {
        int quality;
        int mix_count;
        uint64_t fast_polls;
        uint64_t slow_polls;
        std::vector<uint32_t> last_pieces;  // piece sizes of the last read
    };

    RandomSource();
    ~RandomSource();
    RandomSource(const RandomSource&) = delete;
    RandomSource& operator=(const RandomSource&) = delete;

    // Runs the generator self-test (failure: COMMON:INTERNAL_ERROR) and
    // makes the zeroed state.
    ZvErrCode Init();
    // Stops the poll thread (waiting at most 2 s), wipes the state.
    void Destroy();
    ZvErrCode Read(uint8_t* out, size_t n);

    // Adds bytes and credits them, as a poll does.
    ZvErrCode AddAndCredit(const void* data, size_t n, int credit);
    Snapshot Inspect();

    struct State;

  private:
    std::shared_ptr<State> state_;
    std::jthread poll_thread_;
};

}  // namespace NS_CryptoProv
