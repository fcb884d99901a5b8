// Signature scanner.
//
// [SECTION] Parsing
// [SECTION] Anchor choice
// [SECTION] Vector filters
// [SECTION] Scans
#include "hook_api/signature_scanner.h"

#include "debug_log/debug_log.h"

#include <cstdlib>
#include <cstring>

#include <emmintrin.h>
#include <immintrin.h>
#if defined(_MSC_VER)
#include <intrin.h>
#endif

// AVX2 code is compiled for that processor feature only where it is used;
// the rest of the DLL keeps to the x86-64 baseline.
#if defined(__GNUC__) || defined(__clang__)
#define ORVEL_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define ORVEL_TARGET_AVX2
#endif

//-----------------------------------------------------------------------------
// [SECTION] Parsing
//-----------------------------------------------------------------------------

bool ParseSignature(const char* text, SignaturePattern* pattern) {
    pattern->clear();
    const size_t siglen = strlen(text);
    uint16_t* sig = static_cast<uint16_t*>(malloc((siglen + 1) * sizeof(uint16_t)));
    ASSERT(sig != NULL);
    size_t matchcount = 0;

    // One half of a token: the mask and value bits it contributes.
    auto half = [](char c, uint8_t* mask, uint8_t* value) {
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper == '?') {
            *mask = 0;
            *value = 0;
        } else if (upper >= '0' && upper <= '9') {
            *mask = 0xF;
            *value = static_cast<uint8_t>(upper - '0');
        } else if (upper >= 'A' && upper <= 'F') {
            *mask = 0xF;
            *value = static_cast<uint8_t>(upper - 'A' + 10);
        } else {
            ASSERT(false && "invalid character in signature");
        }
    };

    for (size_t offset = 0; offset < siglen; offset += 3) {
        uint8_t high_mask = 0, high_value = 0, low_mask = 0, low_value = 0;
        half(text[offset], &high_mask, &high_value);
        half(text[offset + 1], &low_mask, &low_value); // the terminator if the token is cut
        sig[matchcount++] = static_cast<uint16_t>(((high_mask << 4 | low_mask) << 8) |
                                                  (high_value << 4 | low_value));
        ASSERT(matchcount < siglen);
        const char separator = text[offset + 2];
        if (separator != ' ' && separator != '\0') {
            DEBUG(" signature-bad format: %s", text + offset);
            free(sig);
            return false;
        }
        if (separator == '\0') break;
    }
    pattern->assign(sig, sig + matchcount);
    free(sig);
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Anchor choice
//-----------------------------------------------------------------------------

namespace {

// How often each byte value occurs in x86-64 code, in parts of 65536
// (measured over the code sections of Wine's 64-bit DLLs).
constexpr uint16_t kCodeByteFrequency[256] = {
     9698,  1300,   528,   519,   496,   772,   253,   169,   594,   133,    95,    90,   126,   459,    75,  2297,
      494,   187,    50,    70,    96,   441,    49,    44,   164,    40,    34,    34,    53,    57,    30,   665,
      447,    37,    45,    29,  2032,   157,    28,    28,   366,    84,    41,    34,    56,    61,   147,    39,
      355,   397,    30,    45,    46,    55,    30,    31,   277,   167,    33,    51,    70,    71,    30,    33,
      421,   844,    77,   199,  1164,   312,   106,    67,  4276,   343,    52,    81,  1390,   147,    54,    43,
      250,   108,    41,   205,   297,   131,   178,   147,   170,   107,    43,   233,   192,   146,   220,   161,
      142,    28,    30,    70,    61,    84,   707,    27,   102,    37,    26,    32,   105,    28,    61,    59,
       99,    34,    57,    49,   392,   290,    52,    42,    94,    38,    30,    41,   110,    33,    56,    44,
      305,   163,    47,   988,   804,   647,    55,    51,   139,  2715,    27,  1336,   123,  1381,    39,    31,
     1303,    33,    26,    36,   145,    36,    29,    26,    66,    26,    24,    22,    55,    25,    23,    25,
       65,    25,    22,    25,    47,    36,    40,    22,    81,    27,    29,    28,    47,    25,    23,    37,
       67,    28,    24,    26,    52,    25,   190,   150,   219,   247,   170,    42,    77,    34,    45,    43,
      595,   260,   180,   479,   325,    79,   166,   327,   118,   203,    66,   100,    81,    49,    68,    50,
      152,    89,   201,    82,    39,    64,    89,    60,   136,   157,    89,    84,    33,    33,    35,    34,
      151,    70,    77,    38,    50,    38,    36,    38,   741,   450,    92,   209,   248,    75,    41,    76,
      130,   132,   165,   323,    42,    42,   315,    77,   191,   129,   133,    80,   101,   130,   256,  2849,
};

uint8_t Mask(uint16_t entry) { return static_cast<uint8_t>(entry >> 8); }
uint8_t Value(uint16_t entry) { return static_cast<uint8_t>(entry & 0xFF); }

// Where the filter looks: one or two fully specified bytes of the pattern.
struct Anchor {
    int first = -1;
    int second = -1;
};

Anchor ChooseAnchor(const SignaturePattern& pattern) {
    // The rarest pair of fully specified bytes; a single one when the
    // pattern has only one; none when it has no fully specified byte.
    int single = -1;
    Anchor pair;
    uint64_t best_pair = UINT64_MAX;
    const int count = static_cast<int>(pattern.size());
    for (int i = 0; i < count; ++i) {
        if (Mask(pattern[i]) != 0xFF) continue;
        const uint64_t fi = kCodeByteFrequency[Value(pattern[i])];
        if (single < 0 || fi < kCodeByteFrequency[Value(pattern[single])]) single = i;
        for (int j = i + 1; j < count; ++j) {
            if (Mask(pattern[j]) != 0xFF) continue;
            const uint64_t score = fi * kCodeByteFrequency[Value(pattern[j])];
            if (score < best_pair) {
                best_pair = score;
                pair.first = i;
                pair.second = j;
            }
        }
    }
    if (pair.first >= 0) return pair;
    Anchor one;
    one.first = single;
    return one;
}

bool MatchesAt(const uint8_t* at, const SignaturePattern& pattern) {
    for (size_t k = 0; k < pattern.size(); ++k) {
        if ((at[k] & Mask(pattern[k])) != Value(pattern[k])) return false;
    }
    return true;
}

int g_forced_width = 0;

bool CpuHasAvx2() {
#if defined(_MSC_VER)
    int info[4];
    __cpuid(info, 0);
    if (info[0] < 7) return false;
    __cpuid(info, 1);
    const bool osxsave = (info[2] & (1 << 27)) != 0;
    if (!osxsave || (_xgetbv(0) & 6) != 6) return false;
    __cpuidex(info, 7, 0);
    return (info[1] & (1 << 5)) != 0;
#else
    return __builtin_cpu_supports("avx2");
#endif
}

//-----------------------------------------------------------------------------
// [SECTION] Vector filters
//-----------------------------------------------------------------------------

// Every start s in [first, last) is tried whose anchor bytes equal the
// pattern's; the first full match is returned. A vector covers the starts
// s .. s + width - 1 only when all of them are below last, so it reads
// nothing a match at those starts would not; the rest go one by one.
const uint8_t* FilterSse2(const uint8_t* begin, size_t first, size_t last, const SignaturePattern& pattern,
                          Anchor anchor) {
    const __m128i a = _mm_set1_epi8(static_cast<char>(Value(pattern[anchor.first])));
    const __m128i b = _mm_set1_epi8(static_cast<char>(Value(pattern[anchor.second < 0 ? anchor.first : anchor.second])));
    const size_t i = static_cast<size_t>(anchor.first);
    const size_t j = static_cast<size_t>(anchor.second < 0 ? anchor.first : anchor.second);
    size_t s = first;
    for (; s + 16 <= last; s += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + s + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + s + j));
        unsigned bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(y, b))));
        while (bits) {
#if defined(_MSC_VER)
            unsigned long k;
            _BitScanForward(&k, bits);
#else
            const unsigned k = static_cast<unsigned>(__builtin_ctz(bits));
#endif
            if (MatchesAt(begin + s + k, pattern)) return begin + s + k;
            bits &= bits - 1;
        }
    }
    for (; s < last; ++s) {
        if (MatchesAt(begin + s, pattern)) return begin + s;
    }
    return nullptr;
}

ORVEL_TARGET_AVX2
const uint8_t* FilterAvx2(const uint8_t* begin, size_t first, size_t last, const SignaturePattern& pattern,
                          Anchor anchor) {
    const size_t i = static_cast<size_t>(anchor.first);
    const size_t j = static_cast<size_t>(anchor.second < 0 ? anchor.first : anchor.second);
    const __m256i a = _mm256_set1_epi8(static_cast<char>(Value(pattern[i])));
    const __m256i b = _mm256_set1_epi8(static_cast<char>(Value(pattern[j])));
    size_t s = first;
    for (; s + 32 <= last; s += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin + s + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin + s + j));
        unsigned bits = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(x, a), _mm256_cmpeq_epi8(y, b))));
        while (bits) {
#if defined(_MSC_VER)
            unsigned long k;
            _BitScanForward(&k, bits);
#else
            const unsigned k = static_cast<unsigned>(__builtin_ctz(bits));
#endif
            if (MatchesAt(begin + s + k, pattern)) return begin + s + k;
            bits &= bits - 1;
        }
    }
    for (; s < last; ++s) {
        if (MatchesAt(begin + s, pattern)) return begin + s;
    }
    return nullptr;
}

// Starts in [first, last) of a range of size bytes; every start s there has
// s + pattern.size() <= size.
const uint8_t* ScanStarts(const uint8_t* begin, size_t first, size_t last, const SignaturePattern& pattern,
                          Anchor anchor) {
    if (first >= last) return nullptr;
    if (anchor.first < 0) {
        for (size_t s = first; s < last; ++s) {
            if (MatchesAt(begin + s, pattern)) return begin + s;
        }
        return nullptr;
    }
    return SignatureScanWidth() == 32 ? FilterAvx2(begin, first, last, pattern, anchor)
                                      : FilterSse2(begin, first, last, pattern, anchor);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Scans
//-----------------------------------------------------------------------------

int SignatureScanWidth() {
    static const int best = CpuHasAvx2() ? 32 : 16;
    if (g_forced_width == 16 || (g_forced_width == 32 && best == 32)) return g_forced_width;
    return best;
}

void SetSignatureScanWidth(int width) {
    g_forced_width = width;
}

const uint8_t* ScanSignatureNaive(const uint8_t* begin, size_t size, const SignaturePattern& pattern) {
    if (pattern.empty() || pattern.size() > size) return nullptr;
    for (size_t s = 0; s + pattern.size() <= size; ++s) {
        if (MatchesAt(begin + s, pattern)) return begin + s;
    }
    return nullptr;
}

const uint8_t* ScanSignature(const uint8_t* begin, size_t size, const SignaturePattern& pattern) {
    const uint8_t* result = nullptr;
    ScanSignatures(begin, size, &pattern, 1, &result);
    return result;
}

void ScanSignatures(const uint8_t* begin, size_t size, const SignaturePattern* patterns, size_t count,
                    const uint8_t** results) {
    // The range is walked in blocks that stay in the cache while every
    // pattern still unmatched is tried on them: one pass over memory for all.
    constexpr size_t kBlock = 64 * 1024;
    std::vector<Anchor> anchors(count);
    size_t unmatched = 0;
    for (size_t p = 0; p < count; ++p) {
        results[p] = nullptr;
        anchors[p] = ChooseAnchor(patterns[p]);
        if (!patterns[p].empty() && patterns[p].size() <= size) ++unmatched;
    }
    for (size_t block = 0; block < size && unmatched > 0; block += kBlock) {
        for (size_t p = 0; p < count; ++p) {
            const SignaturePattern& pattern = patterns[p];
            if (results[p] || pattern.empty() || pattern.size() > size) continue;
            // Starts below last_start fit the range. A filter's vectors for
            // the starts it tries read no further than the pattern would.
            const size_t last_start = size - pattern.size() + 1;
            const size_t last = block + kBlock < last_start ? block + kBlock : last_start;
            const uint8_t* found = ScanStarts(begin, block, last, pattern, anchors[p]);
            if (found) {
                results[p] = found;
                --unmatched;
            }
        }
    }
}
