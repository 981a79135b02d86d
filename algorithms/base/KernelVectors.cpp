/*
 * Chooses the vector width for the loops from a shared limit, read again at each query, and a
 * processor test whose answer is kept after the first call.
 */
#include "algorithms/base/KernelVectors.h"

#include <atomic>

namespace {
// Starts at the largest width, so nothing is narrowed until LimitKernelVectors is called. Relaxed
// access is enough because the value guards no other data.
std::atomic<int32_t> g_widest{static_cast<int32_t>(KernelVectors::Avx512)};
}

bool Avx512KernelsAvailable()
{
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
    return has;
#else
    return false;
#endif
}

KernelVectors KernelVectorsInUse()
{
    if (g_widest.load(std::memory_order_relaxed) >= static_cast<int32_t>(KernelVectors::Avx512) &&
        Avx512KernelsAvailable())
        return KernelVectors::Avx512;
    if (g_widest.load(std::memory_order_relaxed) < static_cast<int32_t>(KernelVectors::Avx2)) return KernelVectors::Portable;
    return KernelVectors::Avx2;
}

void LimitKernelVectors(KernelVectors widest) { g_widest.store(static_cast<int32_t>(widest), std::memory_order_relaxed); }
