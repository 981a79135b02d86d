#pragma once
// The widest vectors the hand-written loops of this folder use.  Every width
// gives the same bytes (the loops work on exact integers); the widest one the
// processor has is chosen once, and tests narrow the choice to run each path
// on the same input.
#include <cstdint>

enum class KernelVectors : int32_t {
    Portable = 1,  // the loops as the compiler builds them (x86-64-v3 clones where marked)
    Avx2 = 8,     // eight floats: hand-written AVX2 and FMA loops where there are some, else as Portable
    Avx512 = 16,  // sixteen floats: AVX-512 (F, BW, VL, DQ)
};

// Whether the processor runs the AVX-512 loops.
bool Avx512KernelsAvailable();
// The width in use: the widest available, unless narrowed.
KernelVectors KernelVectorsInUse();
// Use at most `widest` from now on (every thread); a width the processor
// lacks is never used.  For tests and benches.
void LimitKernelVectors(KernelVectors widest);
