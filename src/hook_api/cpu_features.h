// Processor features the vector code chooses between at run time. Code for
// AVX2 or AVX-512 is compiled for that feature only where it is used; the
// rest of the DLL keeps to the x86-64 baseline.
#pragma once

#include <cstdint>
#if defined(_MSC_VER)
#include <intrin.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define ORVEL_TARGET_AVX2 __attribute__((target("avx2")))
#define ORVEL_TARGET_AVX2_LAMBDA __attribute__((target("avx2")))
// AVX-512 F and BW, with VL for the loops that measured faster with the
// new instructions on 32-byte vectors (every processor with BW has VL).
#define ORVEL_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2,popcnt")))
#define ORVEL_TARGET_AVX512_LAMBDA                                                                  \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx2,popcnt")))
#else
#define ORVEL_TARGET_AVX2
#define ORVEL_TARGET_AVX2_LAMBDA
#define ORVEL_TARGET_AVX512
#define ORVEL_TARGET_AVX512_LAMBDA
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

// The vector instructions a loop may use, each level including the ones
// below it: SSE2 (every x86-64 processor), AVX2, AVX-512 F + BW + VL.
enum class VectorLevel : int { kSse2 = 0, kAvx2 = 1, kAvx512 = 2 };
inline constexpr VectorLevel kVectorLevels[] = {VectorLevel::kSse2, VectorLevel::kAvx2,
                                                VectorLevel::kAvx512};

// The highest level this processor and the operating system run.
VectorLevel CpuBestVectorLevel();

// The level the search, the signature scanner and the restore use: the best
// the processor has, or a lower one that ForceVectorLevel asked for. It is
// looked at once per scan, never per byte.
VectorLevel CpuVectorLevel();

// For tests and benchmarks only: use at most level from now on (a level above
// the processor's best gives the best, so kAvx512 undoes it). Not for use
// while another thread scans.
void ForceVectorLevel(VectorLevel level);

// "SSE2", "AVX2" or "AVX-512", for benchmarks and test messages.
const char* VectorLevelName(VectorLevel level);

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
