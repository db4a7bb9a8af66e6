/*
 * Produces repeatable random numbers with xoshiro256**, its state filled from the seed by
 * SplitMix64. Streams of one seed start 2^128 steps apart, so they don't overlap in practice. The
 * distributions below all draw through Next, so the order of calls decides the results.
 */
#include "sim/rng.h"

#include <cmath>

namespace exchsim {

namespace {

uint64_t SplitMix64(uint64_t* x) {
    uint64_t z = (*x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t Rotl(uint64_t x, int k) {
    // k must lie between 1 and 63; a shift by 64 is undefined.
    return (x << k) | (x >> (64 - k));
}

}  // namespace

Rng::Rng(uint64_t seed, uint32_t stream) {
    uint64_t x = seed;
    // The state must not be all zero, or Next would return 0 forever. SplitMix64 maps four
    // different counters to four different words, so at most one is zero.
    for (uint64_t& s : m_s) s = SplitMix64(&x);
    for (uint32_t i = 0; i < stream; ++i) Jump();
}

uint64_t Rng::Next() {
    const uint64_t result = Rotl(m_s[1] * 5, 7) * 9;
    const uint64_t t = m_s[1] << 17;
    m_s[2] ^= m_s[0];
    m_s[3] ^= m_s[1];
    m_s[1] ^= m_s[2];
    m_s[0] ^= m_s[3];
    m_s[2] ^= t;
    m_s[3] = Rotl(m_s[3], 45);
    return result;
}

void Rng::Jump() {
    static constexpr uint64_t kJump[] = {0x180EC6D33CFD0ABAull, 0xD5A61266F0C9392Cull,
                                         0xA9582618E03FC9AAull, 0x39ABDC4529B1661Cull};
    uint64_t s[4] = {};
    // Each set bit adds the state reached at that step; the sum equals the state 2^128 steps
    // ahead.
    for (const uint64_t j : kJump)
        for (int b = 0; b < 64; ++b) {
            if (j & (uint64_t{1} << b))
                for (int i = 0; i < 4; ++i) s[i] ^= m_s[i];
            Next();
        }
    for (int i = 0; i < 4; ++i) m_s[i] = s[i];
}

uint64_t Rng::Below(uint64_t n) {
    if (n == 0) return 0;
    // Lemire's method: a multiply, and a redraw only in the biased sliver.
    unsigned __int128 m = static_cast<unsigned __int128>(Next()) * n;
    uint64_t low = static_cast<uint64_t>(m);
    if (low < n) {
        // This is 2^64 mod n, 6 for n = 10: low words 0 to 5 are redrawn. The test against n
        // avoids the division in most calls.
        const uint64_t floor = (0 - n) % n;
        while (low < floor) {
            m = static_cast<unsigned __int128>(Next()) * n;
            low = static_cast<uint64_t>(m);
        }
    }
    return static_cast<uint64_t>(m >> 64);
}

int64_t Rng::Between(int64_t lo, int64_t hi) {
    // Unsigned arithmetic can't overflow: 1 to 10 gives a span of 10, and the full int64 range
    // wraps to 0, where any draw fits. lo must not exceed hi.
    const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
    return span == 0 ? static_cast<int64_t>(Next())
                     : static_cast<int64_t>(static_cast<uint64_t>(lo) + Below(span));
}

double Rng::Uniform() {
    // The top 53 bits fit a double exactly, giving values from 0 up to but not including 1.
    return static_cast<double>(Next() >> 11) * 0x1.0p-53;
}

double Rng::Normal() {
    if (m_has_spare) {
        m_has_spare = false;
        return m_spare;
    }
    double u = 0, v = 0, s = 0;
    // The polar method: points outside the unit circle are redrawn, as is the centre, where the
    // logarithm fails. Each accepted point yields two values, and the second is kept for the next
    // call.
    do {
        u = 2 * Uniform() - 1;
        v = 2 * Uniform() - 1;
        s = u * u + v * v;
    } while (s >= 1 || s == 0);
    const double f = std::sqrt(-2 * std::log(s) / s);
    m_spare = v * f;
    m_has_spare = true;
    return u * f;
}

double Rng::Exponential(double rate) {
    // 1 - Uniform() is never 0, so the logarithm stays finite. The mean is 1 / rate, and rate must
    // be positive.
    return -std::log(1 - Uniform()) / rate;
}

}  // namespace exchsim
