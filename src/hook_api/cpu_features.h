// Processor features the vector code chooses between at run time. AVX2 code
// is compiled for that feature only where it is used; the rest of the DLL
// keeps to the x86-64 baseline.
#pragma once

#include <cstdint>
#if defined(_MSC_VER)
#include <intrin.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define ORVEL_TARGET_AVX2 __attribute__((target("avx2")))
#define ORVEL_TARGET_AVX2_LAMBDA __attribute__((target("avx2")))
#else
#define ORVEL_TARGET_AVX2
#define ORVEL_TARGET_AVX2_LAMBDA
#endif

// For the small functions of hot loops that the compiler would otherwise
// call (their bodies are short once their sizes are known), and for the
// rare paths kept out of them.
#if defined(_MSC_VER)
#define ORVEL_ALWAYS_INLINE __forceinline
#define ORVEL_NOINLINE __declspec(noinline)
#else
#define ORVEL_ALWAYS_INLINE inline __attribute__((always_inline))
#define ORVEL_NOINLINE __attribute__((noinline))
#endif

// Whether this processor and the operating system run AVX2 code.
bool CpuHasAvx2();

// The index of the lowest set bit of a non-zero mask.
inline unsigned LowestSetBit(uint64_t bits) {
#if defined(_MSC_VER)
    unsigned long index;
    _BitScanForward64(&index, bits);
    return static_cast<unsigned>(index);
#else
    return static_cast<unsigned>(__builtin_ctzll(bits));
#endif
}

// The index of the highest set bit of a non-zero mask.
inline unsigned HighestSetBit(uint32_t bits) {
#if defined(_MSC_VER)
    unsigned long index;
    _BitScanReverse(&index, bits);
    return static_cast<unsigned>(index);
#else
    return 31u - static_cast<unsigned>(__builtin_clz(bits));
#endif
}
