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
#include "hook_api/cpu_features.h"

#include <immintrin.h>
#if defined(_MSC_VER)
#include <intrin.h>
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
    9698, 1300, 528, 519, 496,  772, 253, 169, 594,  133,  95,  90,   126,  459,  75,  2297,
    494,  187,  50,  70,  96,   441, 49,  44,  164,  40,   34,  34,   53,   57,   30,  665,
    447,  37,   45,  29,  2032, 157, 28,  28,  366,  84,   41,  34,   56,   61,   147, 39,
    355,  397,  30,  45,  46,   55,  30,  31,  277,  167,  33,  51,   70,   71,   30,  33,
    421,  844,  77,  199, 1164, 312, 106, 67,  4276, 343,  52,  81,   1390, 147,  54,  43,
    250,  108,  41,  205, 297,  131, 178, 147, 170,  107,  43,  233,  192,  146,  220, 161,
    142,  28,   30,  70,  61,   84,  707, 27,  102,  37,   26,  32,   105,  28,   61,  59,
    99,   34,   57,  49,  392,  290, 52,  42,  94,   38,   30,  41,   110,  33,   56,  44,
    305,  163,  47,  988, 804,  647, 55,  51,  139,  2715, 27,  1336, 123,  1381, 39,  31,
    1303, 33,   26,  36,  145,  36,  29,  26,  66,   26,   24,  22,   55,   25,   23,  25,
    65,   25,   22,  25,  47,   36,  40,  22,  81,   27,   29,  28,   47,   25,   23,  37,
    67,   28,   24,  26,  52,   25,  190, 150, 219,  247,  170, 42,   77,   34,   45,  43,
    595,  260,  180, 479, 325,  79,  166, 327, 118,  203,  66,  100,  81,   49,   68,  50,
    152,  89,   201, 82,  39,   64,  89,  60,  136,  157,  89,  84,   33,   33,   35,  34,
    151,  70,   77,  38,  50,   38,  36,  38,  741,  450,  92,  209,  248,  75,   41,  76,
    130,  132,  165, 323, 42,   42,  315, 77,  191,  129,  133, 80,   101,  130,  256, 2849,
};

uint8_t Mask(uint16_t entry) {
    return static_cast<uint8_t>(entry >> 8);
}
uint8_t Value(uint16_t entry) {
    return static_cast<uint8_t>(entry & 0xFF);
}

// Where the filter looks: one or two fully specified bytes of the pattern.
struct Anchor {
    int first = -1;
    int second = -1;
};

Anchor ChooseAnchor(const SignaturePattern& pattern) {
    // The two rarest fully specified bytes: the vectors look for the first,
    // and only where it occurs is the second, then the whole pattern, checked.
    Anchor anchor;
    const int count = static_cast<int>(pattern.size());
    auto rarer = [&](int a, int b) {
        return b < 0 ||
               kCodeByteFrequency[Value(pattern[a])] < kCodeByteFrequency[Value(pattern[b])];
    };
    for (int i = 0; i < count; ++i) {
        if (Mask(pattern[i]) != 0xFF) continue;
        if (rarer(i, anchor.first)) {
            anchor.second = anchor.first;
            anchor.first = i;
        } else if (rarer(i, anchor.second)) {
            anchor.second = i;
        }
    }
    return anchor;
}

bool MatchesAt(const uint8_t* at, const SignaturePattern& pattern) {
    for (size_t k = 0; k < pattern.size(); ++k) {
        if ((at[k] & Mask(pattern[k])) != Value(pattern[k])) return false;
    }
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Vector filters
//-----------------------------------------------------------------------------

// How far ahead of the bytes being compared their memory is asked for: an
// image is far larger than the caches, and the processor's own prefetcher
// alone keeps too few reads under way for a scan to go at memory speed. The
// one-pattern filter goes faster than the scan of several, so it needs less
// of a lead (measured best on a 15-core EPYC: closer or farther is slower).
// Asking past the image's end is harmless: a prefetch never faults.
constexpr size_t kFilterPrefetchAhead = 1024;
constexpr size_t kBucketsPrefetchAhead = 4096;
// The 64-byte filter keeps up with memory only with the lead of the scan of
// several (on the same EPYC, 1024 bytes ahead left one signature at
// 0.86-0.93x the streaming read, 4096 gave 1.04-1.09x, 8192 no more).
constexpr size_t kFilter512PrefetchAhead = 4096;

// Every start in [first, last), one after the other.
const uint8_t* ScanScalar(const uint8_t* begin, size_t first, size_t last,
                          const SignaturePattern& pattern) {
    for (size_t s = first; s < last; ++s) {
        if (MatchesAt(begin + s, pattern)) return begin + s;
    }
    return nullptr;
}

// The 128 starts at p where both anchor bytes match: a at offset i and b at
// offset j of each start (pa = p + i, pb = p + j); false when there is none.
ORVEL_TARGET_AVX2
inline bool Avx2PairHits128(const uint8_t* pa, const uint8_t* pb, __m256i a, __m256i b,
                            uint64_t* low, uint64_t* high) {
#define ORVEL_PAIR_HITS(at)                                                                        \
    _mm256_and_si256(                                                                              \
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pa + (at))), a),     \
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pb + (at))), b))
    const __m256i e0 = ORVEL_PAIR_HITS(0), e1 = ORVEL_PAIR_HITS(32), e2 = ORVEL_PAIR_HITS(64),
                  e3 = ORVEL_PAIR_HITS(96);
#undef ORVEL_PAIR_HITS
    const __m256i any = _mm256_or_si256(_mm256_or_si256(e0, e1), _mm256_or_si256(e2, e3));
    if (_mm256_testz_si256(any, any)) return false;
    *low = static_cast<uint32_t>(_mm256_movemask_epi8(e0)) |
           (uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(e1))} << 32);
    *high = static_cast<uint32_t>(_mm256_movemask_epi8(e2)) |
            (uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(e3))} << 32);
    return true;
}

// Every start s in [first, last) whose rarest anchor byte matches is a
// candidate: its second anchor byte, then the whole pattern, is compared
// there. A vector covers the starts s .. s + width - 1 only when all of them
// are below last, so it reads nothing a match at those starts would not; the
// rest go one by one.
inline const uint8_t* TryCandidates(const uint8_t* begin, size_t s, uint64_t bits,
                                    const SignaturePattern& pattern, size_t j, uint8_t b) {
    while (bits) {
        const unsigned k = LowestSetBit(bits);
        const uint8_t* at = begin + s + k;
        if (at[j] == b && MatchesAt(at, pattern)) return at;
        bits &= bits - 1;
    }
    return nullptr;
}

const uint8_t* FilterSse2(const uint8_t* begin, size_t first, size_t last,
                          const SignaturePattern& pattern, Anchor anchor) {
    const size_t i = static_cast<size_t>(anchor.first);
    const size_t j = static_cast<size_t>(anchor.second < 0 ? anchor.first : anchor.second);
    const uint8_t b = Value(pattern[j]);
    const __m128i a = _mm_set1_epi8(static_cast<char>(Value(pattern[i])));
    const uint8_t* p = begin + i;
    size_t s = first;
    for (; s + 32 <= last; s += 32) {
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s));
        const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s + 16));
        const unsigned m0 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x0, a)));
        const unsigned m1 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x1, a)));
        if ((m0 | m1) == 0) continue;
        if (const uint8_t* found =
                TryCandidates(begin, s, m0 | (uint64_t{m1} << 16), pattern, j, b)) {
            return found;
        }
    }
    return ScanScalar(begin, s, last, pattern);
}

ORVEL_TARGET_AVX2
const uint8_t* FilterAvx2(const uint8_t* begin, size_t first, size_t last,
                          const SignaturePattern& pattern, Anchor anchor) {
    const size_t i = static_cast<size_t>(anchor.first);
    const size_t j = static_cast<size_t>(anchor.second < 0 ? anchor.first : anchor.second);
    const uint8_t b = Value(pattern[j]);
    const __m256i a = _mm256_set1_epi8(static_cast<char>(Value(pattern[i])));
    const __m256i bv = _mm256_set1_epi8(static_cast<char>(b));
    const uint8_t* p = begin + i;
    const uint8_t* q = begin + j;
    size_t s = first;
    // The first few starts one by one, so that the loads of the rarer byte
    // never straddle a cache line.
    if (const size_t offset = reinterpret_cast<uintptr_t>(p + s) & 31) {
        const size_t head = s + (32 - offset) < last ? s + (32 - offset) : last;
        if (const uint8_t* found = ScanScalar(begin, s, head, pattern)) return found;
        s = head;
    }
    for (; s + 128 <= last; s += 128) {
        _mm_prefetch(reinterpret_cast<const char*>(p + s) + kFilterPrefetchAhead, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(p + s) + kFilterPrefetchAhead + 64, _MM_HINT_T0);
        uint64_t low, high;
        if (!Avx2PairHits128(p + s, q + s, a, bv, &low, &high)) continue;
        if (const uint8_t* found = TryCandidates(begin, s, low, pattern, j, b)) return found;
        if (const uint8_t* found = TryCandidates(begin, s + 64, high, pattern, j, b)) return found;
    }
    return ScanScalar(begin, s, last, pattern);
}

// The same 128 starts a step with 64-byte vectors: both anchor bytes are
// compared straight into mask registers, the second only where the first
// matched.
ORVEL_TARGET_AVX512
const uint8_t* FilterAvx512(const uint8_t* begin, size_t first, size_t last,
                            const SignaturePattern& pattern, Anchor anchor) {
    const size_t i = static_cast<size_t>(anchor.first);
    const size_t j = static_cast<size_t>(anchor.second < 0 ? anchor.first : anchor.second);
    const uint8_t b = Value(pattern[j]);
    const __m512i a = _mm512_set1_epi8(static_cast<char>(Value(pattern[i])));
    const __m512i bv = _mm512_set1_epi8(static_cast<char>(b));
    const uint8_t* p = begin + i;
    const uint8_t* q = begin + j;
    size_t s = first;
    // The first few starts one by one, so that the loads of the rarer byte
    // never straddle a cache line.
    if (const size_t offset = reinterpret_cast<uintptr_t>(p + s) & 63) {
        const size_t head = s + (64 - offset) < last ? s + (64 - offset) : last;
        if (const uint8_t* found = ScanScalar(begin, s, head, pattern)) return found;
        s = head;
    }
    for (; s + 128 <= last; s += 128) {
        _mm_prefetch(reinterpret_cast<const char*>(p + s) + kFilter512PrefetchAhead, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(p + s) + kFilter512PrefetchAhead + 64, _MM_HINT_T0);
        const __mmask64 low = _mm512_mask_cmpeq_epi8_mask(
            _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + s), a), _mm512_loadu_si512(q + s), bv);
        const __mmask64 high = _mm512_mask_cmpeq_epi8_mask(
            _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + s + 64), a),
            _mm512_loadu_si512(q + s + 64), bv);
        if ((low | high) == 0) continue;
        if (const uint8_t* found = TryCandidates(begin, s, low, pattern, j, b)) return found;
        if (const uint8_t* found = TryCandidates(begin, s + 64, high, pattern, j, b)) return found;
    }
    return ScanScalar(begin, s, last, pattern);
}

// Starts in [first, last) of a range of size bytes; every start s there has
// s + pattern.size() <= size.
const uint8_t* ScanStarts(const uint8_t* begin, size_t first, size_t last,
                          const SignaturePattern& pattern, Anchor anchor) {
    if (first >= last) return nullptr;
    if (anchor.first < 0) return ScanScalar(begin, first, last, pattern);
    switch (SignatureScanWidth()) {
    case 64:
        return FilterAvx512(begin, first, last, pattern, anchor);
    case 32:
        return FilterAvx2(begin, first, last, pattern, anchor);
    default:
        return FilterSse2(begin, first, last, pattern, anchor);
    }
}

// Up to eight patterns in one pass with nibble tables: each pattern gets a
// bucket (one bit of a byte) and a pair of neighbouring pattern bytes, its
// fingerprint, chosen where such a pair is rarest in code. For every position
// x of the range, four table lookups (low and high half of the bytes at x and
// x + 1) give the buckets whose fingerprint could lie at x; a wildcard half
// matches every value. The text is loaded once for all patterns, and only
// where a bucket survives is its whole pattern compared.
constexpr size_t kBucketsMax = 8;

// How often a pattern byte's class of values occurs in code, in parts of
// 65536 (a wildcard: always).
uint32_t ClassFrequency(uint16_t entry) {
    if (Mask(entry) == 0xFF) return kCodeByteFrequency[Value(entry)];
    uint32_t sum = 0;
    for (int byte = 0; byte < 256; ++byte) {
        if ((byte & Mask(entry)) == Value(entry)) sum += kCodeByteFrequency[byte];
    }
    return sum;
}

// The start k of the pattern's rarest pair of neighbouring bytes (k, k + 1);
// a one-byte pattern's pair is its byte and anything after it.
size_t ChooseFingerprint(const SignaturePattern& pattern) {
    size_t best = 0;
    uint64_t best_frequency = UINT64_MAX;
    for (size_t k = 0; k + 1 < pattern.size(); ++k) {
        const uint64_t frequency =
            uint64_t{ClassFrequency(pattern[k])} * ClassFrequency(pattern[k + 1]);
        if (frequency < best_frequency) {
            best_frequency = frequency;
            best = k;
        }
    }
    return best;
}

struct Buckets {
    size_t count = 0;
    const SignaturePattern* pattern[kBucketsMax];
    size_t index[kBucketsMax];       // into results
    size_t fingerprint[kBucketsMax]; // the pair's offset in the pattern
    size_t last[kBucketsMax];        // starts below this fit the range
    // Per half-byte value: the buckets whose fingerprint byte allows it.
    alignas(16) uint8_t low0[16], high0[16], low1[16], high1[16];

    void Build() {
        memset(low0, 0, 16);
        memset(high0, 0, 16);
        memset(low1, 0, 16);
        memset(high1, 0, 16);
        for (size_t b = 0; b < count; ++b) {
            const SignaturePattern& pattern = *this->pattern[b];
            const size_t k = fingerprint[b];
            const uint16_t first = pattern[k];
            const uint16_t second = k + 1 < pattern.size() ? pattern[k + 1] : 0; // wildcard
            const uint8_t bit = static_cast<uint8_t>(1u << b);
            for (int n = 0; n < 16; ++n) {
                if ((n & (Mask(first) & 0xF)) == (Value(first) & 0xF)) low0[n] |= bit;
                if ((n & (Mask(first) >> 4)) == (Value(first) >> 4)) high0[n] |= bit;
                if ((n & (Mask(second) & 0xF)) == (Value(second) & 0xF)) low1[n] |= bit;
                if ((n & (Mask(second) >> 4)) == (Value(second) >> 4)) high1[n] |= bit;
            }
        }
    }
};

// The buckets of set whose fingerprint byte is at `at`, checked whole there:
// each match is recorded (with seconds asked for, a bucket lives on to its
// second match). Returns alive without the buckets that are done.
uint8_t CheckBucketsAt(const uint8_t* begin, size_t at, unsigned set, uint8_t alive,
                       const Buckets& buckets, const uint8_t** results, const uint8_t** seconds) {
    for (; set; set &= set - 1) {
        const unsigned b = LowestSetBit(set);
        if (at < buckets.fingerprint[b]) continue;
        const size_t start = at - buckets.fingerprint[b];
        if (start >= buckets.last[b] || !MatchesAt(begin + start, *buckets.pattern[b])) continue;
        const uint8_t*& slot = seconds && results[buckets.index[b]] ? seconds[buckets.index[b]]
                                                                    : results[buckets.index[b]];
        slot = begin + start;
        if (!seconds || &slot != &results[buckets.index[b]])
            alive = static_cast<uint8_t>(alive & ~(1u << b));
    }
    return alive;
}

// The starts of the alive buckets whose fingerprint lies at x or after, one
// by one: the vector loops stop where a whole step no longer fits.
void FinishBucketsFrom(const uint8_t* begin, size_t x, uint8_t alive, const Buckets& buckets,
                       const uint8_t** results, const uint8_t** seconds) {
    for (size_t b = 0; b < buckets.count; ++b) {
        if (!(alive & (1u << b))) continue;
        const size_t first = x > buckets.fingerprint[b] ? x - buckets.fingerprint[b] : 0;
        const size_t p = buckets.index[b];
        if (seconds && results[p]) {
            seconds[p] = ScanScalar(begin, first, buckets.last[b], *buckets.pattern[b]);
            continue;
        }
        results[p] = ScanScalar(begin, first, buckets.last[b], *buckets.pattern[b]);
        if (seconds && results[p]) {
            const size_t next = static_cast<size_t>(results[p] - begin) + 1;
            seconds[p] = ScanScalar(begin, next, buckets.last[b], *buckets.pattern[b]);
        }
    }
}

ORVEL_TARGET_AVX2
void BucketsAvx2(const uint8_t* begin, size_t size, Buckets& buckets, const uint8_t** results,
                 const uint8_t** seconds) {
#define ORVEL_TABLE(t)                                                                             \
    _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)))
    const __m256i low0 = ORVEL_TABLE(buckets.low0), high0 = ORVEL_TABLE(buckets.high0);
    const __m256i low1 = ORVEL_TABLE(buckets.low1), high1 = ORVEL_TABLE(buckets.high1);
#undef ORVEL_TABLE
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const auto lookup = [&](const uint8_t* at) ORVEL_TARGET_AVX2_LAMBDA {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
        const __m256i b0 = _mm256_and_si256(
            _mm256_shuffle_epi8(low0, _mm256_and_si256(v0, nibble)),
            _mm256_shuffle_epi8(high0, _mm256_and_si256(_mm256_srli_epi16(v0, 4), nibble)));
        const __m256i b1 = _mm256_and_si256(
            _mm256_shuffle_epi8(low1, _mm256_and_si256(v1, nibble)),
            _mm256_shuffle_epi8(high1, _mm256_and_si256(_mm256_srli_epi16(v1, 4), nibble)));
        return _mm256_and_si256(b0, b1);
    };
    uint8_t alive = static_cast<uint8_t>((1u << buckets.count) - 1);
    __m256i alive_mask = _mm256_set1_epi8(static_cast<char>(alive));
    size_t x = 0; // fingerprint positions below x were looked at
    for (; alive != 0 && x + 128 + 1 <= size; x += 128) {
        const char* ahead = reinterpret_cast<const char*>(begin + x) + kBucketsPrefetchAhead;
        _mm_prefetch(ahead, _MM_HINT_T0);
        _mm_prefetch(ahead + 64, _MM_HINT_T0);
        __m256i hits[4];
        for (int t = 0; t < 4; ++t)
            hits[t] = _mm256_and_si256(lookup(begin + x + 32 * t), alive_mask);
        const __m256i any =
            _mm256_or_si256(_mm256_or_si256(hits[0], hits[1]), _mm256_or_si256(hits[2], hits[3]));
        if (_mm256_testz_si256(any, any)) continue;
        for (int t = 0; t < 4 && alive != 0; ++t) {
            alignas(32) uint8_t lanes[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), hits[t]);
            uint32_t positions = ~static_cast<uint32_t>(
                _mm256_movemask_epi8(_mm256_cmpeq_epi8(hits[t], _mm256_setzero_si256())));
            while (positions) {
                const unsigned lane = LowestSetBit(positions);
                positions &= positions - 1;
                const size_t at = x + 32 * static_cast<size_t>(t) + lane;
                alive = CheckBucketsAt(begin, at, lanes[lane] & alive, alive, buckets, results,
                                       seconds);
            }
            alive_mask = _mm256_set1_epi8(static_cast<char>(alive));
        }
    }
    // The starts whose fingerprint lies at x or after, one by one.
    FinishBucketsFrom(begin, x, alive, buckets, results, seconds);
}

// The same with 64-byte vectors, 128 fingerprint places a step: the table
// lookups are the same shuffles, and the places where a bucket survives come
// straight out as a mask.
ORVEL_TARGET_AVX512
void BucketsAvx512(const uint8_t* begin, size_t size, Buckets& buckets, const uint8_t** results,
                   const uint8_t** seconds) {
#define ORVEL_TABLE(t) _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(t)))
    const __m512i low0 = ORVEL_TABLE(buckets.low0), high0 = ORVEL_TABLE(buckets.high0);
    const __m512i low1 = ORVEL_TABLE(buckets.low1), high1 = ORVEL_TABLE(buckets.high1);
#undef ORVEL_TABLE
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const auto lookup = [&](const uint8_t* at) ORVEL_TARGET_AVX512_LAMBDA {
        const __m512i v0 = _mm512_loadu_si512(at);
        const __m512i v1 = _mm512_loadu_si512(at + 1);
        const __m512i b0 = _mm512_and_si512(
            _mm512_shuffle_epi8(low0, _mm512_and_si512(v0, nibble)),
            _mm512_shuffle_epi8(high0, _mm512_and_si512(_mm512_srli_epi16(v0, 4), nibble)));
        const __m512i b1 = _mm512_and_si512(
            _mm512_shuffle_epi8(low1, _mm512_and_si512(v1, nibble)),
            _mm512_shuffle_epi8(high1, _mm512_and_si512(_mm512_srli_epi16(v1, 4), nibble)));
        return _mm512_and_si512(b0, b1);
    };
    uint8_t alive = static_cast<uint8_t>((1u << buckets.count) - 1);
    __m512i alive_mask = _mm512_set1_epi8(static_cast<char>(alive));
    size_t x = 0; // fingerprint positions below x were looked at
    for (; alive != 0 && x + 128 + 1 <= size; x += 128) {
        const char* ahead = reinterpret_cast<const char*>(begin + x) + kBucketsPrefetchAhead;
        _mm_prefetch(ahead, _MM_HINT_T0);
        _mm_prefetch(ahead + 64, _MM_HINT_T0);
        __m512i hits[2];
        __mmask64 places[2];
        for (int t = 0; t < 2; ++t) {
            hits[t] = lookup(begin + x + 64 * t);
            places[t] = _mm512_test_epi8_mask(hits[t], alive_mask);
        }
        if ((places[0] | places[1]) == 0) continue;
        for (int t = 0; t < 2 && alive != 0; ++t) {
            uint8_t lanes[64];
            _mm512_storeu_si512(lanes, hits[t]);
            for (uint64_t positions = places[t]; positions; positions &= positions - 1) {
                const unsigned lane = LowestSetBit(positions);
                const size_t at = x + 64 * static_cast<size_t>(t) + lane;
                alive = CheckBucketsAt(begin, at, lanes[lane] & alive, alive, buckets, results,
                                       seconds);
            }
            alive_mask = _mm512_set1_epi8(static_cast<char>(alive));
        }
    }
    // The starts whose fingerprint lies at x or after, one by one.
    FinishBucketsFrom(begin, x, alive, buckets, results, seconds);
}
} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Scans
//-----------------------------------------------------------------------------

int SignatureScanWidth() {
    switch (CpuVectorLevel()) {
    case VectorLevel::kAvx512:
        return 64;
    case VectorLevel::kAvx2:
        return 32;
    default:
        return 16;
    }
}

const uint8_t* ScanSignatureNaive(const uint8_t* begin, size_t size,
                                  const SignaturePattern& pattern) {
    if (pattern.empty() || pattern.size() > size) return nullptr;
    return ScanScalar(begin, 0, size - pattern.size() + 1, pattern);
}

const uint8_t* ScanSignature(const uint8_t* begin, size_t size, const SignaturePattern& pattern) {
    const uint8_t* result = nullptr;
    ScanSignatures(begin, size, &pattern, 1, &result);
    return result;
}

void ScanSignatures(const uint8_t* begin, size_t size, const SignaturePattern* patterns,
                    size_t count, const uint8_t** results) {
    ScanSignaturesFirstTwo(begin, size, patterns, count, results, nullptr);
}

void ScanSignaturesFirstTwo(const uint8_t* begin, size_t size, const SignaturePattern* patterns,
                            size_t count, const uint8_t** results, const uint8_t** seconds) {
    if (seconds) {
        for (size_t p = 0; p < count; ++p) seconds[p] = nullptr;
    }
    const int width = SignatureScanWidth();
    if (width >= 32 && count >= 2 && count <= kBucketsMax) {
        Buckets buckets;
        for (size_t p = 0; p < count; ++p) {
            results[p] = nullptr;
            if (patterns[p].empty() || patterns[p].size() > size) continue;
            const size_t b = buckets.count++;
            buckets.pattern[b] = &patterns[p];
            buckets.index[b] = p;
            buckets.fingerprint[b] = ChooseFingerprint(patterns[p]);
            buckets.last[b] = size - patterns[p].size() + 1;
        }
        buckets.Build();
        if (width == 64) {
            BucketsAvx512(begin, size, buckets, results, seconds);
        } else {
            BucketsAvx2(begin, size, buckets, results, seconds);
        }
        return;
    }
    // The range is walked in blocks that stay in the cache while every
    // pattern still unmatched is tried on them: one pass over memory for all.
    // One pattern alone needs no blocks.
    const size_t block_size = count == 1 ? size : size_t{128 * 1024};
    std::vector<Anchor> anchors(count);
    size_t unmatched = 0;
    std::vector<bool> done(count, false);
    for (size_t p = 0; p < count; ++p) {
        results[p] = nullptr;
        anchors[p] = ChooseAnchor(patterns[p]);
        if (!patterns[p].empty() && patterns[p].size() <= size) ++unmatched;
        else done[p] = true;
    }
    for (size_t block = 0; block < size && unmatched > 0; block += block_size) {
        for (size_t p = 0; p < count; ++p) {
            const SignaturePattern& pattern = patterns[p];
            if (done[p]) continue;
            // Starts below last_start fit the range. A filter's vectors for
            // the starts it tries read no further than the pattern would.
            const size_t last_start = size - pattern.size() + 1;
            const size_t block_end = block_size < size - block ? block + block_size : size;
            const size_t last = block_end < last_start ? block_end : last_start;
            size_t first = block;
            if (!results[p]) {
                results[p] = ScanStarts(begin, first, last, pattern, anchors[p]);
                if (results[p] && seconds) first = static_cast<size_t>(results[p] - begin) + 1;
            }
            // With seconds asked for, the search goes on to the second match.
            if (results[p] && seconds) seconds[p] = ScanStarts(begin, first, last, pattern, anchors[p]);
            if (results[p] && (!seconds || seconds[p])) {
                done[p] = true;
                --unmatched;
            }
        }
    }
}

uint32_t CodeByteFrequency(uint8_t byte) {
    return kCodeByteFrequency[byte];
}
