// The vector ceiling ($BRISVANE_MAX_VECTOR=avx2): the processor's feature
// words that every run-time choice reads (the target_clones resolvers and
// each __builtin_cpu_supports) lose the AVX-512 features, so the program runs
// what a processor with AVX2 and FMA but no AVX-512 runs.
//
// The resolvers of target_clones run while the program is being loaded,
// before the C library has set up the environment, and each of them first
// calls the compiler library's feature probe.  The link routes that call here
// (--wrap=__cpu_indicator_init, set on every program that links core): after
// the probe, the variable is read from /proc/self/environ and, when it asks
// for the ceiling, the feature bits that answer for AVX-512 are cleared.
#include "core/pixels/HotKernel.h"

#if BV_VECTOR_CEILING

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

extern "C" {
// The compiler library's feature record and its second word array (GCC 12 and
// later hold the first 128 features in these four words).
struct __processor_model {
    unsigned int __cpu_vendor;
    unsigned int __cpu_type;
    unsigned int __cpu_subtype;
    unsigned int __cpu_features[1];
};
extern struct __processor_model __cpu_model;
extern unsigned int __cpu_features2[];
int __real___cpu_indicator_init(void);
int __wrap___cpu_indicator_init(void);
}

namespace {

constexpr const char kVariable[] = "BRISVANE_MAX_VECTOR=";
constexpr size_t kFeatureWords2 = 3;

// -1 not yet decided, 0 no ceiling, 1 the ceiling is set and holds, 2 it was
// asked for and could not be set.
int g_ceiling = -1;

// Whether the environment asks for the AVX2 ceiling.  Read with bare system
// calls: nothing of the C library's start (nor a sanitizer's) has run yet.
bool CeilingAsked()
{
    const long fd = syscall(SYS_openat, AT_FDCWD, "/proc/self/environ", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    static char buffer[1 << 16];
    size_t filled = 0;
    for (;;) {
        const long got = syscall(SYS_read, fd, buffer + filled, sizeof buffer - 1 - filled);
        if (got <= 0) break;
        filled += size_t(got);
        if (filled == sizeof buffer - 1) break;
    }
    syscall(SYS_close, fd);
    buffer[filled] = '\0';
    for (size_t at = 0; at < filled; at += std::strlen(buffer + at) + 1) {
        const char* entry = buffer + at;
        if (std::strncmp(entry, kVariable, sizeof kVariable - 1) == 0) {
            const char* value = entry + sizeof kVariable - 1;
            return std::strcmp(value, "avx2") == 0 || std::strcmp(value, "x86-64-v3") == 0;
        }
    }
    return false;
}

// The builtin answers with the feature's bit, not 0 or 1.
int Has(int answer) { return answer != 0 ? 1 : 0; }

// How many AVX-512 names the feature words report.
int Avx512Names()
{
    return Has(__builtin_cpu_supports("avx512f")) + Has(__builtin_cpu_supports("avx512vl")) +
           Has(__builtin_cpu_supports("avx512bw")) + Has(__builtin_cpu_supports("avx512dq")) +
           Has(__builtin_cpu_supports("avx512cd")) + Has(__builtin_cpu_supports("avx512vbmi")) +
           Has(__builtin_cpu_supports("avx512vbmi2")) + Has(__builtin_cpu_supports("avx512ifma")) +
           Has(__builtin_cpu_supports("avx512vnni")) + Has(__builtin_cpu_supports("avx512bitalg")) +
           Has(__builtin_cpu_supports("avx512vpopcntdq")) + Has(__builtin_cpu_supports("avx512bf16")) +
           Has(__builtin_cpu_supports("avx512vp2intersect")) + Has(__builtin_cpu_supports("x86-64-v4"));
}

// Clears each set feature bit whose loss takes an AVX-512 name away (the
// record's layout is the compiler library's; the bits are found by asking,
// not assumed).  True when no AVX-512 name is left and AVX2 and FMA still are.
bool ClearAvx512Bits()
{
    unsigned int* words[1 + kFeatureWords2] = {&__cpu_model.__cpu_features[0]};
    for (size_t i = 0; i < kFeatureWords2; ++i) words[1 + i] = &__cpu_features2[i];
    for (unsigned int* word : words)
        for (int bit = 0; bit < 32; ++bit) {
            const unsigned int mask = 1u << bit;
            if (!(*word & mask)) continue;
            const int before = Avx512Names();
            if (before == 0) break;
            *word &= ~mask;
            if (Avx512Names() == before) *word |= mask;
        }
    return Avx512Names() == 0 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

}  // namespace

extern "C" int __wrap___cpu_indicator_init(void)
{
    const int result = __real___cpu_indicator_init();
    if (g_ceiling < 0) {
        g_ceiling = 0;
        if (CeilingAsked()) g_ceiling = Avx512Names() == 0 || ClearAvx512Bits() ? 1 : 2;
    }
    return result;
}

namespace {
// Programs whose only readers are __builtin_cpu_supports tests (no resolver)
// still get the ceiling before main.
[[maybe_unused]] const bool g_probed = (__builtin_cpu_init(), true);
}  // namespace

#endif

const char* VectorCeiling()
{
#if BV_VECTOR_CEILING
    __builtin_cpu_init();
    if (g_ceiling == 1) return "avx2 ceiling";
    if (g_ceiling == 2) return "avx2 ceiling asked, not applied";
#endif
    return "none";
}
