// ParseNumber under every flag combination, and the slots' range and
// always-write rules.
#include "fuzz/fuzz_support.h"
#include "parser/number_parser.h"

#include <cfloat>
#include <cstdio>

// Feeds one text, cut at its first zero byte, to the parser of each number type and checks what
// the slot holds afterwards. The first input byte picks the flags and the hex mode, the rest is
// the text. Slots start at 7, so a failed parse shows whether the slot was left alone (64-bit
// integers and double) or zeroed (narrower integers and float).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUseScratchDllDir();
    if (size == 0) return 0;
    const uint32_t flags = data[0] & 7u;
    const bool hex = (data[0] & 8u) != 0;
    char* text = FuzzText(data + 1, size - 1);

    uint64_t raw = 0x5555;
    // No expectation on the value: the call only has to finish under each flag combination.
    ParseNumber(text, &raw, flags);

    uint64_t u64 = 7;
    if (!ParseU64(text, &u64, hex)) FUZZ_CHECK(u64 == 7);
    uint32_t u32 = 7;
    if (!ParseU32(text, &u32, hex)) FUZZ_CHECK(u32 == 0);
    uint16_t u16 = 7;
    if (!ParseU16(text, &u16, hex)) FUZZ_CHECK(u16 == 0);
    uint8_t u8 = 7;
    if (!ParseU8(text, &u8, hex)) FUZZ_CHECK(u8 == 0);
    int64_t s64 = 7;
    if (!ParseS64(text, &s64, hex)) FUZZ_CHECK(s64 == 7);
    int32_t s32 = 7;
    const bool s32_ok = ParseS32(text, &s32, hex);
    if (!s32_ok) FUZZ_CHECK(s32 == 0);
    int16_t s16 = 7;
    const bool s16_ok = ParseS16(text, &s16, hex);
    if (!s16_ok) FUZZ_CHECK(s16 == 0);
    // The narrow slot is the wide value clamped.
    if (s32_ok && s16_ok) {
        // With s32 = 40000 the narrow slot must hold 32767, with -40000 it must hold -32768.
        const int32_t clamped = s32 < INT16_MIN ? INT16_MIN : s32 > INT16_MAX ? INT16_MAX : s32;
        FUZZ_CHECK(s16 == clamped);
    }
    int8_t s8 = 7;
    if (!ParseS8(text, &s8, hex)) FUZZ_CHECK(s8 == 0);
    double d = 7;
    if (ParseDouble(text, &d)) {
        FUZZ_CHECK(d == d && d <= DBL_MAX && d >= -DBL_MAX); // a value, never NaN or infinite
    } else {
        FUZZ_CHECK(d == 7);
    }
    float f = 7;
    if (ParseFloat(text, &f)) {
        FUZZ_CHECK(f <= FLT_MAX && f >= -FLT_MAX); // never infinite, never NaN
    } else {
        FUZZ_CHECK(f == 0);
    }
    free(text);
    return 0;
}
