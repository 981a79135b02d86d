#pragma once
// The processor a bench runs on and the vectors its run-time choices took,
// for benches' labels: "AMD EPYC ..., clones x86-64-v3, avx2 ceiling".
// Run a bench under $BRISVANE_MAX_VECTOR=avx2 to time what a processor
// without AVX-512 runs (core/pixels/HotKernel.h).
#include <fstream>
#include <string>

#include "core/pixels/HotKernel.h"

inline std::string ProcessorNote()
{
    static const std::string note = [] {
        std::string model = "unknown processor";
        std::ifstream cpuinfo("/proc/cpuinfo");
        std::string family, number;
        for (std::string line; std::getline(cpuinfo, line);) {
            const size_t colon = line.find(':');
            if (colon == std::string::npos || colon + 2 > line.size()) continue;
            const std::string value = line.substr(colon + 2);
            if (line.rfind("model name", 0) == 0) model = value;
            else if (line.rfind("cpu family", 0) == 0) family = value;
            else if (line.rfind("model\t", 0) == 0) number = value;
            else if (line.empty() || line.rfind("processor", 0) == 0) {
                if (!family.empty()) break;
            }
            if (!family.empty() && !number.empty() && model != "unknown processor") break;
        }
        model += " (family " + family + " model " + number + ")";
        std::string clones = "plain";
#if defined(__x86_64__) && defined(__GNUC__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
            clones = "x86-64-v4";
        else if (__builtin_cpu_supports("avx2"))
            clones = "x86-64-v3";
#endif
        return model + ", clones " + clones + ", " + VectorCeiling();
    }();
    return note;
}
