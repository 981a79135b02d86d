#pragma once
// Weighted sums of runs of samples, each divided exactly by one
// multiplication: the inner loop of the separable blurs (the algorithms'
// Gaussian convolution and the 8-bit blur of screen transitions).  The
// vector kernels (AVX2, AVX-512) stand beside the callers' portable loops,
// the widest the processor has chosen once at run time; every kernel gives
// the same bytes as the portable loop.
#include <cstddef>
#include <cstdint>

// floor(N / d) for 0 <= N <= 65535 d and d < 65536 through one
// multiplication: with m = floor(2^s / d) + 1 and 65535 d^2 < 2^s,
// floor(N m / 2^s) equals floor(N / d) (the error N (m d - 2^s) / (d 2^s)
// stays below 1 / d), and N m stays below 2^64.  s is at least 32; for
// divisors up to 16383 (the blurs' sums stay below 2049) m fits in 32 bits,
// so the vector kernels take it as the 32-bit operand of a 32 x 32 -> 64-bit
// multiply.  A
// divisor of 0 or 1 leaves N as it is.
struct ExactDivider {
    uint64_t m = uint64_t{1} << 32;
    int shift = 32;
    ExactDivider() = default;
    explicit ExactDivider(uint32_t d);
    uint32_t operator()(uint64_t n) const { return static_cast<uint32_t>((n * m) >> shift); }
};

// The terms of one run of sums: out[j] = sum(w[i] * p[i][j]) / d.  At most
// 31 terms; weights of 0 are left out.  The weights together stay at most
// 32767 and at most the divisor.
template <class T>
struct WeightedTerms {
    static constexpr int kMax = 31;
    const T* p[kMax] = {};
    uint32_t w[kMax] = {};
    int count = 0;
    uint32_t total = 0;
    void Add(const T* run, int32_t weight)
    {
        if (weight <= 0 || count == kMax) return;
        p[count] = run;
        w[count] = static_cast<uint32_t>(weight);
        ++count;
        total += static_cast<uint32_t>(weight);
    }
};

// Which kernel runs the sums: the widest the processor has, or one by name
// (tests and benches hold them to each other).  A kernel the processor
// lacks runs the portable loop.
enum class SumKernel : int { Best = 0, Portable = 1, Avx2 = 2, Avx512 = 3 };
bool SumKernelAvailable(SumKernel kernel);
// The kernel a request runs on this processor (never Best).
SumKernel SumKernelInUse(SumKernel kernel);

// out[j] for j < len on the vector kernel `kernel` (as SumKernelInUse
// gives it).  Returns the samples done: all of them, or 0 on the portable
// kernel, for a run shorter than one vector step (16 or 32 samples) or a
// divider too large for it; the caller's portable loop then does the run.
// The output run must not overlap an input run.
size_t WeightedSumsVector(SumKernel kernel, const WeightedTerms<uint16_t>& t, size_t len, uint16_t* out,
                          const ExactDivider& d);
size_t WeightedSumsVector(SumKernel kernel, const WeightedTerms<uint8_t>& t, size_t len, uint8_t* out,
                          const ExactDivider& d);
