#include "engine/cpu.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace engine {

bool WideLoopsRun() {
#if defined(__x86_64__)
    // LZCNT by its CPUID bit: not every compiler can name it to
    // __builtin_cpu_supports.
    unsigned a = 0, b = 0, c = 0, d = 0;
    const bool lzcnt = __get_cpuid(0x80000001, &a, &b, &c, &d) && (c & bit_LZCNT);
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && lzcnt;
#else
    return false;
#endif
}

bool WidestLoopsRun() {
#if defined(__x86_64__)
    return WideLoopsRun() && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw");
#else
    return false;
#endif
}

}  // namespace engine
