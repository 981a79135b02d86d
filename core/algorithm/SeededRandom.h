#pragma once
// A small deterministic random generator (SplitMix64) for algorithms whose
// result must not depend on how their work is split between threads: seed
// one generator per image row from CAlgorithm::RowSeed, so every row draws
// the same numbers whichever band or thread computes it.
#include <cstdint>

class SeededRandom {
public:
    explicit SeededRandom(uint64_t seed = 0) : state_(seed) {}

    void Seed(uint64_t seed) { state_ = seed; }
    uint64_t Next64()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Next32() { return static_cast<uint32_t>(Next64() >> 32); }
    // Uniform in [0, bound); 0 when bound is 0.
    uint32_t Below(uint32_t bound)
    {
        return static_cast<uint32_t>((static_cast<uint64_t>(Next32()) * bound) >> 32);
    }
    // Uniform in [0, 1).
    double NextDouble() { return static_cast<double>(Next64() >> 11) * (1.0 / 9007199254740992.0); }

    // Mixes two values into a well-spread seed.
    static uint64_t Mix(uint64_t a, uint64_t b)
    {
        SeededRandom r(a ^ (b * 0xD1B54A32D192ED03ull));
        return r.Next64();
    }

private:
    uint64_t state_;
};
