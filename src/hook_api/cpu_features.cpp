// The processor's vector level, found once, and the level tests and
// benchmarks may force below it.
#include "hook_api/cpu_features.h"

#if !defined(_MSC_VER)
#include <cpuid.h>
#endif

namespace {

// Whether the operating system saves the registers of a feature: bits of
// XCR0 (SSE and AVX state 0x6; with AVX-512's opmask and upper registers
// 0xE6).
uint64_t SavedState() {
#if defined(_MSC_VER)
    return _xgetbv(0);
#else
    uint32_t low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (uint64_t{high} << 32) | low;
#endif
}

void Cpuid(int leaf, int sub, uint32_t out[4]) {
#if defined(_MSC_VER)
    int info[4];
    __cpuidex(info, leaf, sub);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint32_t>(info[i]);
#else
    __cpuid_count(leaf, sub, out[0], out[1], out[2], out[3]);
#endif
}

VectorLevel FindBestLevel() {
    uint32_t info[4];
    Cpuid(0, 0, info);
    if (info[0] < 7) return VectorLevel::kSse2;
    Cpuid(1, 0, info);
    const bool osxsave = (info[2] & (1u << 27)) != 0;
    if (!osxsave) return VectorLevel::kSse2;
    const uint64_t state = SavedState();
    if ((state & 0x6) != 0x6) return VectorLevel::kSse2;
    Cpuid(7, 0, info);
    const uint32_t ebx = info[1];
    const bool avx2 = (ebx & (1u << 5)) != 0;
    if (!avx2) return VectorLevel::kSse2;
    const bool avx512f = (ebx & (1u << 16)) != 0, avx512bw = (ebx & (1u << 30)) != 0,
               avx512vl = (ebx & (1u << 31)) != 0;
    if (avx512f && avx512bw && avx512vl && (state & 0xE6) == 0xE6) return VectorLevel::kAvx512;
    return VectorLevel::kAvx2;
}

// The level asked for by ForceVectorLevel (the highest: none asked).
VectorLevel g_forced_level = VectorLevel::kAvx512;

} // namespace

VectorLevel CpuBestVectorLevel() {
    // May run from a static initializer: the function's own static is ready
    // whenever it is first asked.
    static const VectorLevel best = FindBestLevel();
    return best;
}

VectorLevel CpuVectorLevel() {
    const VectorLevel best = CpuBestVectorLevel();
    return g_forced_level < best ? g_forced_level : best;
}

void ForceVectorLevel(VectorLevel level) {
    g_forced_level = level;
}

const char* VectorLevelName(VectorLevel level) {
    switch (level) {
    case VectorLevel::kSse2:
        return "SSE2";
    case VectorLevel::kAvx2:
        return "AVX2";
    case VectorLevel::kAvx512:
        return "AVX-512";
    }
    return "?";
}
