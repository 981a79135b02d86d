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
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif
