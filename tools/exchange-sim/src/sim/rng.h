// Rng: the exchange's random numbers, the same in every run of one seed.
// xoshiro256** seeded through SplitMix64; Rng(seed, stream) is the seed's
// generator jumped `stream` times (2^128 draws apart each), so each purpose
// has a sequence of its own whatever the others draw. The uniform and
// normal draws are made here, not by std::*_distribution, whose results
// differ between standard libraries.
#pragma once

#include <cstdint>

namespace exchsim {

class Rng {
  public:
    explicit Rng(uint64_t seed = 1, uint32_t stream = 0);

    uint64_t Next();
    // Uniform in [0, n); 0 for n 0.
    uint64_t Below(uint64_t n);
    // Uniform in [lo, hi] (hi >= lo).
    int64_t Between(int64_t lo, int64_t hi);
    // Uniform in [0, 1), 53 bits.
    double Uniform();
    bool Chance(double p) { return Uniform() < p; }
    // Standard normal (Marsaglia's polar method).
    double Normal();
    // An exponential interval of mean 1 / rate (rate above 0).
    double Exponential(double rate);

  private:
    void Jump();

    uint64_t m_s[4];
    bool m_has_spare = false;
    double m_spare = 0;
};

}  // namespace exchsim
