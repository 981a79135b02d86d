#pragma once
// BV_HOT_KERNEL marks a pixel loop that is built three times, for plain
// x86-64, for x86-64-v3 (AVX2, BMI2) and for x86-64-v4 (AVX-512 F, BW, DQ,
// VL: 64-bit multiplies, masked tails), the version chosen once at run time
// by the processor.  Mark only integer kernels (or float kernels without
// contraction): every version must give the same bytes.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define BV_HOT_KERNEL __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define BV_HOT_KERNEL
#endif

// Kernels written for AVX2 in their own function (target attribute) beside a
// portable one ask this once-read flag which to run.
#if defined(__x86_64__) && defined(__GNUC__)
#define BV_X86_AVX2_KERNELS 1
inline bool CpuHasAvx2()
{
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has;
}
#endif

// The vector ceiling: with $BRISVANE_MAX_VECTOR=avx2 the program reports no
// AVX-512 to any of its run-time choices (the clones above, every
// __builtin_cpu_supports, the hand-written paths), so it runs what a
// processor with AVX2 and FMA but no AVX-512 runs; read once, before main.
// GCC 12 or later on x86-64 (the link wraps the compiler library's feature
// probe, see HotKernel.cpp); elsewhere there is no ceiling.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#define BV_VECTOR_CEILING 1
#else
#define BV_VECTOR_CEILING 0
#endif
// "avx2 ceiling" when the ceiling holds, "none" without it (for benches'
// labels).
const char* VectorCeiling();
