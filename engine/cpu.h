// Which copy of the inner loops this processor runs. Each engine writes its
// loops once, in a .inc file, and includes it through engine/kernels.inc
// twice: for the baseline instruction set and, on x86-64, for AVX2.
#pragma once

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace engine {

// True when the processor has what the wide copy is compiled for (AVX2,
// POPCNT, BMI1, BMI2, LZCNT).
bool WideLoopsRun();
// True when it has that and AVX-512 F and BW as well.
bool WidestLoopsRun();

}  // namespace engine
