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

#include <cstddef>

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

// A system call with up to three arguments, made here: while the resolvers
// run, the program's links to the C library may not be filled in yet, so
// nothing below calls into it.
long RawSystemCall(long number, long a, long b, long c)
{
    long result;
    asm volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
    return result;
}

// Whether `text` (nul-terminated) starts with `prefix`.
bool StartsWith(const char* text, const char* prefix)
{
    for (; *prefix; ++prefix, ++text)
        if (*text != *prefix) return false;
    return true;
}

// Whether the environment asks for the AVX2 ceiling, read from
// /proc/self/environ.
bool CeilingAsked()
{
    const long fd = RawSystemCall(SYS_open, reinterpret_cast<long>("/proc/self/environ"), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    static char buffer[1 << 16];
    size_t filled = 0;
    for (;;) {
        const long got = RawSystemCall(SYS_read, fd, reinterpret_cast<long>(buffer + filled), long(sizeof buffer - 1 - filled));
        if (got <= 0) break;
        filled += size_t(got);
        if (filled == sizeof buffer - 1) break;
    }
    RawSystemCall(SYS_close, fd, 0, 0);
    buffer[filled] = '\0';
    for (size_t at = 0; at < filled;) {
        const char* entry = buffer + at;
        if (StartsWith(entry, kVariable)) {
            const char* value = entry + sizeof kVariable - 1;
            return (StartsWith(value, "avx2") && value[4] == '\0') || (StartsWith(value, "x86-64-v3") && value[9] == '\0');
        }
        while (at < filled && buffer[at] != '\0') ++at;
        ++at;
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
