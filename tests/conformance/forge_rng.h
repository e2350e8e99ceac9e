// Deterministic random source for the forge: the same seed yields the same
// stream with any standard library (std distributions are not portable).
#pragma once

#include <cstdint>

namespace orv_forge {

class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n); n must be > 0.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    // Uniform in [lo, hi].
    int range(int lo, int hi) { return lo + static_cast<int>(below(static_cast<uint32_t>(hi - lo + 1))); }
    // True with probability num/den.
    bool chance(int num, int den) { return below(static_cast<uint32_t>(den)) < static_cast<uint32_t>(num); }

private:
    uint64_t state_;
};

}  // namespace orv_forge
