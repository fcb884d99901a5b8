// Processor features the vector code chooses between at run time. AVX2 code
// is compiled for that feature only where it is used; the rest of the DLL
// keeps to the x86-64 baseline.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define ORVEL_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define ORVEL_TARGET_AVX2
#endif

// Whether this processor and the operating system run AVX2 code.
bool CpuHasAvx2();
