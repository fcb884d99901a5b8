// Search queries over log lines and the engine that runs them.
//
// [SECTION] Queries
// [SECTION] Term finder
// [SECTION] Query plans
// [SECTION] The scan of a run of lines
// [SECTION] One-shot search of a buffer
// [SECTION] Incremental search
//
// The engine scans each span of stored text with vectors for the query's
// leading term (the one rarest in a sample of the text) and looks for the
// other terms only in the lines where that one occurs, while those lines are
// still in the nearest cache. Terms never hold a zero byte, so a match found
// in a span's text lies inside one line.
#include "log_buffer/log_search.h"

#include "log_buffer/unicode_fold.h"

#include "debug_log/debug_log.h"
#include "hook_api/cpu_features.h"
#include "log_buffer/log_buffer.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstring>

//-----------------------------------------------------------------------------
// [SECTION] Queries
//-----------------------------------------------------------------------------

namespace {

// Whether the term needs the comparison beyond ASCII (unicode_fold.h); then
// *folded gets its folded text. An ASCII term costs one look at its bytes.
bool FoldedBeyondAscii(const std::string& term, std::string* folded) {
    bool high = false;
    for (char c : term) high |= static_cast<unsigned char>(c) >= 0x80;
    if (!high || !FoldsBeyondAscii(term.data(), term.size())) return false;
    *folded = FoldedText(term);
    return true;
}

// Where term first occurs in line, upper and lower case alike (A to Z, and
// beyond ASCII the letters with a simple case mapping); null when it does
// not. *spans gets the bytes of line it covers there. The plain definition
// the vector scan is held to.
const char* FindIgnoringCase(const char* line, const std::string& term, size_t* spans = nullptr) {
    std::string folded;
    if (FoldedBeyondAscii(term, &folded)) {
        size_t length = 0;
        const char* at = FindFolded(line, folded, &length);
        if (spans) *spans = length;
        return at;
    }
    const size_t length = term.size();
    if (spans) *spans = length;
    const char first = AsciiLower(term[0]);
    for (const char* p = line; *p; ++p) {
        if (AsciiLower(*p) != first) continue;
        size_t k = 1;
        while (k < length && p[k] != '\0' && AsciiLower(p[k]) == AsciiLower(term[k])) ++k;
        if (k == length) return p;
    }
    return nullptr;
}

std::string Folded(const std::string& text) {
    std::string folded = text;
    for (char& c : folded) c = AsciiLower(c);
    return folded;
}

// Whether every line that contains inner also contains outer: outer lies
// inside inner, case folded.
bool HasHighByte(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

bool WellFormed(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const Utf8Char c = DecodeUtf8(text.c_str() + i);
        if (!c.valid) return false;
        i += c.length;
    }
    return true;
}

bool Contains(const std::string& inner, const std::string& outer) {
    if (!HasHighByte(outer)) {
        // ASCII only: its letters fold alike everywhere.
        return FoldedText(inner).find(Folded(outer)) != std::string::npos;
    }
    // Beyond ASCII, characters are compared whole: outer must lie in inner
    // from one character's start to another's (a text cut inside a
    // character is no part of it).
    if (!WellFormed(inner) || !WellFormed(outer)) return false;
    const std::string folded_inner = FoldedText(inner);
    const std::string folded_outer = FoldedText(outer);
    for (size_t i = 0; i < folded_inner.size(); i += DecodeUtf8(folded_inner.c_str() + i).length) {
        if (folded_inner.compare(i, folded_outer.size(), folded_outer) == 0) return true;
    }
    return false;
}

// Whether every line that narrower matches is matched by wider too: each
// word wider needs lies inside one narrower needs, and each word wider keeps
// out holds one that narrower keeps out.
bool QueryNarrows(const SearchQuery& wider, const SearchQuery& narrower) {
    for (const SearchTerm& w : wider.terms) {
        bool covered = false;
        for (const SearchTerm& n : narrower.terms) {
            if (n.exclude != w.exclude) continue;
            if (w.exclude ? Contains(w.text, n.text) : Contains(n.text, w.text)) {
                covered = true;
                break;
            }
        }
        if (!covered) return false;
    }
    return true;
}

} // namespace

SearchQuery ParseSearchQuery(const char* text) {
    SearchQuery query;
    const char* p = text;
    while (*p) {
        while (*p == ' ') ++p;
        if (*p == '\0') break;
        bool exclude = false;
        if (*p == '-') {
            exclude = true;
            ++p;
        }
        std::string word;
        if (*p == '"') {
            ++p;
            while (*p && *p != '"') word.push_back(*p++);
            if (*p == '"') ++p;
        } else {
            while (*p && *p != ' ') word.push_back(*p++);
        }
        if (!word.empty()) query.terms.push_back({std::move(word), exclude});
    }
    return query;
}

bool SearchQueryMatchesLine(const SearchQuery& query, const char* line) {
    for (const SearchTerm& term : query.terms) {
        const bool found = FindIgnoringCase(line, term.text) != nullptr;
        if (found == term.exclude) return false;
    }
    return true;
}

void SearchQueryHighlights(const SearchQuery& query, const char* line,
                           std::vector<SearchHighlight>* ranges) {
    ranges->clear();
    for (const SearchTerm& term : query.terms) {
        if (term.exclude) continue;
        size_t spans = 0;
        for (const char* at = line; (at = FindIgnoringCase(at, term.text, &spans)) != nullptr; ++at) {
            const uint32_t begin = static_cast<uint32_t>(at - line);
            ranges->push_back({begin, begin + static_cast<uint32_t>(spans)});
        }
    }
    std::sort(ranges->begin(), ranges->end(),
              [](const SearchHighlight& a, const SearchHighlight& b) { return a.begin < b.begin; });
    size_t kept = 0;
    for (const SearchHighlight& range : *ranges) {
        if (kept > 0 && range.begin <= (*ranges)[kept - 1].end) {
            (*ranges)[kept - 1].end = std::max((*ranges)[kept - 1].end, range.end);
        } else {
            (*ranges)[kept++] = range;
        }
    }
    ranges->resize(kept);
}

//-----------------------------------------------------------------------------
// [SECTION] Term finder
//-----------------------------------------------------------------------------

namespace {

constexpr size_t kNotFound = SIZE_MAX;

// What the vectors look for first: the two neighbouring bytes of a term at k
// and k2 (both cases of each). The scans copy it into a local of their own,
// so that its bytes stay in registers while they write their matches.
struct Anchor {
    size_t k, k2;
    // An anchor byte x matches when (x | fold) == byte: fold is 0x20 for a
    // letter (whose two cases differ only there), 0 for any other byte.
    char a, a_fold, b, b_fold;
};

// One term as the vectors look for it: its anchor, then the whole term, case
// folded.
struct TermFinder : Anchor {
    std::string lower;
    size_t length;
    bool exclude;
    size_t sample_lines; // lines of the plan's sample that hold the term
    size_t sample_early; // of those, the lines where it begins in the first kLineWindow bytes
    // The first sixteen bytes of lower (zeros after a shorter term), and one
    // bit for each of them that the term has.
    char lower16[16];
    unsigned mask16;
    // A term with letters beyond ASCII that have another case: found by the
    // anchor as any term, then compared folded (unicode_fold.h). Its length
    // is then the fewest bytes a text it matches can have.
    bool unicode = false;
    std::string folded;
};

char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

ORVEL_ALWAYS_INLINE bool TermAt(const TermFinder& term, const char* at) {
    if (term.unicode) return FoldedPrefixAt(at, term.folded) != 0;
    const char* lower = term.lower.data();
    for (size_t i = 0; i < term.length; ++i) {
        if (AsciiLower(at[i]) != lower[i]) return false;
    }
    return true;
}

// The same where text[pos, pos + 16) may be read (pos + 16 <= size): the
// first sixteen bytes compared at once, case folded, the rest one by one;
// want holds the term's first sixteen bytes (lower16), so that a loop over
// many places keeps them in a register.
ORVEL_ALWAYS_INLINE bool TermAtWith(const TermFinder& term, __m128i want, const char* text,
                                    size_t size, size_t pos) {
    if (pos + 16 > size || term.unicode) return TermAt(term, text + pos);
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + pos));
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('A' - 1)),
                                        _mm_cmpgt_epi8(_mm_set1_epi8('Z' + 1), x));
    const __m128i folded = _mm_or_si128(x, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
    const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, want)));
    if ((same & term.mask16) != term.mask16) return false;
    const char* lower = term.lower.data();
    for (size_t i = 16; i < term.length; ++i) {
        if (AsciiLower(text[pos + i]) != lower[i]) return false;
    }
    return true;
}

ORVEL_ALWAYS_INLINE bool TermAt(const TermFinder& term, const char* text, size_t size, size_t pos) {
    return TermAtWith(term, _mm_loadu_si128(reinterpret_cast<const __m128i*>(term.lower16)), text,
                      size, pos);
}

#if defined(_MSC_VER)
#define ORVEL_TARGET_AVX2_POPCNT
inline unsigned PopcountBaseline(uint64_t bits) {
    return static_cast<unsigned>(__popcnt64(bits));
}
#else
#define ORVEL_TARGET_AVX2_POPCNT __attribute__((target("avx2,popcnt")))
inline unsigned PopcountBaseline(uint64_t bits) {
    return static_cast<unsigned>(__builtin_popcountll(bits));
}
#endif

// How far ahead of the block being scanned its memory is asked for: the
// scan is slower than the memory it reads, so the processor's own
// prefetcher alone does not keep enough reads under way.
constexpr size_t kPrefetchAhead = 4096;
// The AVX-512 level's scans go fast enough to want a longer lead: on the
// EPYC they were tuned on, 8192 bytes instead of 4096 took 8-10% off the rare
// and the common query (16384 was no better), about 12% off a query of one
// letter and one that nearly every line holds.
constexpr size_t kStretchPrefetchAhead = 8192;

// Block: the starts at..at + 63 whose anchor bytes match, one bit each
// (reads at + k .. at + k2 + 63); with zeros, also where the zero bytes of
// at + k .. at + k + 63 are.
struct Sse2 {
    // How far ahead the dense and line-led scans ask for memory.
    static constexpr size_t kAhead = kPrefetchAhead;
    template <bool kZeros>
    static ORVEL_ALWAYS_INLINE uint64_t Block(const Anchor& t, const char* at, uint64_t* zeros) {
        const __m128i a = _mm_set1_epi8(t.a), a_fold = _mm_set1_epi8(t.a_fold);
        const __m128i b = _mm_set1_epi8(t.b), b_fold = _mm_set1_epi8(t.b_fold);
        uint64_t bits = 0, z = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + t.k + 16 * i));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + t.k2 + 16 * i));
            const __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(x, a_fold), a),
                                               _mm_cmpeq_epi8(_mm_or_si128(y, b_fold), b));
            bits |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(hits))} << (16 * i);
            if (kZeros) {
                const __m128i nul = _mm_cmpeq_epi8(x, _mm_setzero_si128());
                z |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(nul))} << (16 * i);
            }
        }
        if (kZeros) *zeros = z;
        return bits;
    }
    // The same for a term of one byte (k2 == k): only a is looked at.
    static ORVEL_ALWAYS_INLINE uint64_t OneByte(const Anchor& t, const char* at, uint64_t* zeros) {
        const __m128i a = _mm_set1_epi8(t.a), a_fold = _mm_set1_epi8(t.a_fold);
        uint64_t bits = 0, z = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + t.k + 16 * i));
            const __m128i hits = _mm_cmpeq_epi8(_mm_or_si128(x, a_fold), a);
            bits |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(hits))} << (16 * i);
            const __m128i nul = _mm_cmpeq_epi8(x, _mm_setzero_si128());
            z |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(nul))} << (16 * i);
        }
        *zeros = z;
        return bits;
    }
    // The starts at..at + 31 whose anchor bytes match (reads at + k .. at +
    // k2 + 31); Window1 for a term of one byte (k2 == k).
    static ORVEL_ALWAYS_INLINE uint32_t Window(const Anchor& t, const char* at) {
        const __m128i a = _mm_set1_epi8(t.a), a_fold = _mm_set1_epi8(t.a_fold);
        const __m128i b = _mm_set1_epi8(t.b), b_fold = _mm_set1_epi8(t.b_fold);
        uint32_t bits = 0;
        for (int i = 0; i < 2; ++i) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + t.k + 16 * i));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + t.k2 + 16 * i));
            const __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(x, a_fold), a),
                                               _mm_cmpeq_epi8(_mm_or_si128(y, b_fold), b));
            bits |= static_cast<uint32_t>(_mm_movemask_epi8(hits)) << (16 * i);
        }
        return bits;
    }
    static ORVEL_ALWAYS_INLINE uint32_t Window1(const Anchor& t, const char* at) {
        const __m128i a = _mm_set1_epi8(t.a), a_fold = _mm_set1_epi8(t.a_fold);
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + t.k));
        const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + t.k + 16));
        return static_cast<uint32_t>(
                   _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(x0, a_fold), a))) |
               static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(x1, a_fold), a)))
                   << 16;
    }
    // One byte of a term as a window compares it: x matches when (x | fold)
    // == want.
    struct Byte {
        __m128i want, fold;
    };
    static ORVEL_ALWAYS_INLINE Byte MakeByte(char want, char fold) {
        return {_mm_set1_epi8(want), _mm_set1_epi8(fold)};
    }
    // The bytes at..at + 31 that match byte, one bit each.
    static ORVEL_ALWAYS_INLINE uint32_t WindowAt(const Byte& byte, const char* at) {
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
        return static_cast<uint32_t>(
                   _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(x0, byte.fold), byte.want))) |
               static_cast<uint32_t>(
                   _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(x1, byte.fold), byte.want)))
                   << 16;
    }
    // Whether any of the starts at..at + 127 has its anchor bytes (reads at +
    // k .. at + k2 + 127): one test for the whole stretch, for the many
    // stretches of text a rare term is not in.
    static ORVEL_ALWAYS_INLINE bool Any(const Anchor& t, const char* at) {
        const __m128i a = _mm_set1_epi8(t.a), a_fold = _mm_set1_epi8(t.a_fold);
        const __m128i b = _mm_set1_epi8(t.b), b_fold = _mm_set1_epi8(t.b_fold);
        __m128i any = _mm_setzero_si128();
        for (int i = 0; i < 8; ++i) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + t.k + 16 * i));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + t.k2 + 16 * i));
            any = _mm_or_si128(any, _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(x, a_fold), a),
                                                  _mm_cmpeq_epi8(_mm_or_si128(y, b_fold), b)));
        }
        return _mm_movemask_epi8(any) != 0;
    }
    // The first start from q on (in 128-start stretches while a whole one
    // fits below last and size) of a stretch that holds an anchor pair.
    static ORVEL_ALWAYS_INLINE size_t SkipStretches(const Anchor& t, const char* text, size_t size,
                                                    size_t q, size_t last) {
        while (q + 127 <= last && q + t.k2 + 128 <= size) {
            _mm_prefetch(text + q + kPrefetchAhead, _MM_HINT_T0);
            _mm_prefetch(text + q + kPrefetchAhead + 64, _MM_HINT_T0);
            if (Any(t, text + q)) break;
            q += 128;
        }
        return q;
    }
    static ORVEL_ALWAYS_INLINE unsigned Popcount(uint64_t bits) { return PopcountBaseline(bits); }
};

struct Avx2 {
    static constexpr size_t kAhead = kPrefetchAhead;
    template <bool kZeros>
    static ORVEL_TARGET_AVX2_POPCNT inline uint64_t Block(const Anchor& t, const char* at,
                                                          uint64_t* zeros) {
        const __m256i a = _mm256_set1_epi8(t.a), a_fold = _mm256_set1_epi8(t.a_fold);
        const __m256i b = _mm256_set1_epi8(t.b), b_fold = _mm256_set1_epi8(t.b_fold);
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t.k));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t.k + 32));
        const __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t.k2));
        const __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t.k2 + 32));
        const __m256i h0 = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(x0, a_fold), a),
                                            _mm256_cmpeq_epi8(_mm256_or_si256(y0, b_fold), b));
        const __m256i h1 = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(x1, a_fold), a),
                                            _mm256_cmpeq_epi8(_mm256_or_si256(y1, b_fold), b));
        if (kZeros) {
            const __m256i none = _mm256_setzero_si256();
            *zeros =
                static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x0, none))) |
                uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x1, none)))}
                    << 32;
        }
        return static_cast<uint32_t>(_mm256_movemask_epi8(h0)) |
               uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(h1))} << 32;
    }
    static ORVEL_TARGET_AVX2_POPCNT inline uint64_t OneByte(const Anchor& t, const char* at,
                                                            uint64_t* zeros) {
        const __m256i a = _mm256_set1_epi8(t.a), a_fold = _mm256_set1_epi8(t.a_fold);
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t.k));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t.k + 32));
        const __m256i h0 = _mm256_cmpeq_epi8(_mm256_or_si256(x0, a_fold), a);
        const __m256i h1 = _mm256_cmpeq_epi8(_mm256_or_si256(x1, a_fold), a);
        const __m256i none = _mm256_setzero_si256();
        *zeros = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x0, none))) |
                 uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x1, none)))}
                     << 32;
        return static_cast<uint32_t>(_mm256_movemask_epi8(h0)) |
               uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(h1))} << 32;
    }
    static ORVEL_TARGET_AVX2_POPCNT inline uint32_t Window(const Anchor& t, const char* at) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t.k));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t.k2));
        const __m256i hits =
            _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(x, _mm256_set1_epi8(t.a_fold)),
                                               _mm256_set1_epi8(t.a)),
                             _mm256_cmpeq_epi8(_mm256_or_si256(y, _mm256_set1_epi8(t.b_fold)),
                                               _mm256_set1_epi8(t.b)));
        return static_cast<uint32_t>(_mm256_movemask_epi8(hits));
    }
    static ORVEL_TARGET_AVX2_POPCNT inline uint32_t Window1(const Anchor& t, const char* at) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t.k));
        return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
            _mm256_or_si256(x, _mm256_set1_epi8(t.a_fold)), _mm256_set1_epi8(t.a))));
    }
    struct Byte {
        __m256i want, fold;
    };
    static ORVEL_TARGET_AVX2_POPCNT inline Byte MakeByte(char want, char fold) {
        return {_mm256_set1_epi8(want), _mm256_set1_epi8(fold)};
    }
    static ORVEL_TARGET_AVX2_POPCNT inline uint32_t WindowAt(const Byte& byte, const char* at) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        return static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(x, byte.fold), byte.want)));
    }
    static ORVEL_TARGET_AVX2_POPCNT inline bool Any(const Anchor& t, const char* at) {
        const __m256i a = _mm256_set1_epi8(t.a), a_fold = _mm256_set1_epi8(t.a_fold);
        const __m256i b = _mm256_set1_epi8(t.b), b_fold = _mm256_set1_epi8(t.b_fold);
        __m256i any = _mm256_setzero_si256();
        for (int i = 0; i < 4; ++i) {
            const __m256i x =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t.k + 32 * i));
            const __m256i y =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t.k2 + 32 * i));
            any = _mm256_or_si256(
                any, _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(x, a_fold), a),
                                      _mm256_cmpeq_epi8(_mm256_or_si256(y, b_fold), b)));
        }
        return !_mm256_testz_si256(any, any);
    }
    // The first start from q on (in 128-start stretches while a whole one
    // fits below last and size) of a stretch that holds an anchor pair.
    static ORVEL_TARGET_AVX2_POPCNT inline size_t SkipStretches(const Anchor& t, const char* text,
                                                              size_t size, size_t q, size_t last) {
        while (q + 127 <= last && q + t.k2 + 128 <= size) {
            _mm_prefetch(text + q + kPrefetchAhead, _MM_HINT_T0);
            _mm_prefetch(text + q + kPrefetchAhead + 64, _MM_HINT_T0);
            if (Any(t, text + q)) break;
            q += 128;
        }
        return q;
    }
    static ORVEL_TARGET_AVX2_POPCNT inline unsigned Popcount(uint64_t bits) {
        return PopcountBaseline(bits); // the popcnt instruction inside this target
    }
};

// AVX-512 with 32-byte vectors: each byte compare goes straight into a mask
// register, the second anchor byte's only where the first matched, and zero
// bytes are found by one test, so a block needs neither the ANDs nor the
// mask moves of AVX2.
struct Avx512 : Avx2 {
    static constexpr size_t kAhead = kStretchPrefetchAhead;
    template <bool kZeros>
    static ORVEL_TARGET_AVX512 inline uint64_t Block(const Anchor& t, const char* at,
                                                     uint64_t* zeros) {
        const __m256i a = _mm256_set1_epi8(t.a), a_fold = _mm256_set1_epi8(t.a_fold);
        const __m256i b = _mm256_set1_epi8(t.b), b_fold = _mm256_set1_epi8(t.b_fold);
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t.k));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t.k + 32));
        const __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t.k2));
        const __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t.k2 + 32));
        const uint32_t h0 = _mm256_mask_cmpeq_epi8_mask(
            _mm256_cmpeq_epi8_mask(_mm256_or_si256(x0, a_fold), a), _mm256_or_si256(y0, b_fold), b);
        const uint32_t h1 = _mm256_mask_cmpeq_epi8_mask(
            _mm256_cmpeq_epi8_mask(_mm256_or_si256(x1, a_fold), a), _mm256_or_si256(y1, b_fold), b);
        if (kZeros) {
            *zeros = _mm256_testn_epi8_mask(x0, x0) |
                     uint64_t{_mm256_testn_epi8_mask(x1, x1)} << 32;
        }
        return h0 | uint64_t{h1} << 32;
    }
    static ORVEL_TARGET_AVX512 inline uint64_t OneByte(const Anchor& t, const char* at,
                                                       uint64_t* zeros) {
        const __m256i a = _mm256_set1_epi8(t.a), a_fold = _mm256_set1_epi8(t.a_fold);
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t.k));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t.k + 32));
        *zeros = _mm256_testn_epi8_mask(x0, x0) | uint64_t{_mm256_testn_epi8_mask(x1, x1)} << 32;
        return _mm256_cmpeq_epi8_mask(_mm256_or_si256(x0, a_fold), a) |
               uint64_t{_mm256_cmpeq_epi8_mask(_mm256_or_si256(x1, a_fold), a)} << 32;
    }
    // The stretches without a hit: AVX2's test, in a function of its own so
    // that the anchor's vectors stay in registers (inside the scan they are
    // read back from the stack at every stretch), compiled for AVX2 alone:
    // the same test with compares into masks measured slower.
    // An anchor byte that is no letter needs no fold: its OR is left out.
    static ORVEL_NOINLINE ORVEL_TARGET_AVX2_POPCNT size_t SkipStretches(const Anchor& t,
                                                                        const char* text,
                                                                        size_t size, size_t q,
                                                                        size_t last) {
        if (t.a_fold != 0) {
            return t.b_fold != 0 ? Skip<true, true>(t, text, size, q, last)
                                 : Skip<true, false>(t, text, size, q, last);
        }
        return t.b_fold != 0 ? Skip<false, true>(t, text, size, q, last)
                             : Skip<false, false>(t, text, size, q, last);
    }
    template <bool kFoldA, bool kFoldB>
    static ORVEL_TARGET_AVX2_POPCNT inline size_t Skip(const Anchor& t, const char* text,
                                                       size_t size, size_t q, size_t last) {
        const __m256i a = _mm256_set1_epi8(t.a), a_fold = _mm256_set1_epi8(t.a_fold);
        const __m256i b = _mm256_set1_epi8(t.b), b_fold = _mm256_set1_epi8(t.b_fold);
        while (q + 127 <= last && q + t.k2 + 128 <= size) {
            _mm_prefetch(text + q + kStretchPrefetchAhead, _MM_HINT_T0);
            _mm_prefetch(text + q + kStretchPrefetchAhead + 64, _MM_HINT_T0);
            __m256i any = _mm256_setzero_si256();
            for (int i = 0; i < 4; ++i) {
                __m256i x =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + q + t.k + 32 * i));
                __m256i y =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + q + t.k2 + 32 * i));
                if (kFoldA) x = _mm256_or_si256(x, a_fold);
                if (kFoldB) y = _mm256_or_si256(y, b_fold);
                any = _mm256_or_si256(
                    any, _mm256_and_si256(_mm256_cmpeq_epi8(x, a), _mm256_cmpeq_epi8(y, b)));
            }
            if (!_mm256_testz_si256(any, any)) break;
            q += 128;
        }
        return q;
    }
};

// The first start in [q, last] where term occurs, reading text[0, size)
// only; last + term.length <= size. kNotFound when there is none.
template <typename Simd>
ORVEL_ALWAYS_INLINE size_t FindFrom(const TermFinder& term, const char* text, size_t size, size_t q,
                                    size_t last) {
    const Anchor anchor = term;
    while (q <= last && q + anchor.k2 + 64 <= size) {
        uint64_t bits = Simd::template Block<false>(anchor, text + q, nullptr);
        if (last - q < 63) bits &= (uint64_t{2} << (last - q)) - 1;
        while (bits) {
            const size_t at = q + LowestSetBit(bits);
            if (TermAt(term, text, size, at)) return at;
            bits &= bits - 1;
        }
        q += 64;
    }
    for (; q <= last; ++q) {
        if (TermAt(term, text, size, q)) return q;
    }
    return kNotFound;
}

//-----------------------------------------------------------------------------
// [SECTION] Query plans
//-----------------------------------------------------------------------------

// How common a byte is in console text, roughly: breaks ties between pairs
// the sample holds equally often.
int ByteCommonness(char c) {
    const char lower = AsciiLower(c);
    if (lower == ' ') return 9;
    if (lower >= 'a' && lower <= 'z') return strchr("etaoinsrhldcu", lower) ? 8 : 5;
    if (lower >= '0' && lower <= '9') return 6;
    return 3;
}

// How much text a plan looks at: at most this many bytes from each of a few
// places, and at most this many byte comparisons over all of a term's pairs.
constexpr size_t kSampleBytes = 4096;
constexpr size_t kAnchorSampleBudget = 16384;
constexpr size_t kAnchorPairs = 32;
// A lead term in more than this part of the sample's lines is common: its
// blocks count the lines they pass. Below it, the lines found are looked up
// in the line starts, which stays cheaper up to about one line in four
// (the lookups walk a few starts that lie together in the cache).
constexpr double kDenseShare = 1.0 / 4;
// The bytes at the start of a line that a line-led scan looks at first
// (LineLed).
constexpr size_t kLineWindow = 32;
// A plan whose lead is held by more than this share of the sample's lines
// expects nearly every line to match.
constexpr double kNearlyAllShare = 0.9;

// The anchor of a term with letters beyond ASCII that have another case. A
// byte of the term can anchor when every character before it has the same
// length in all its cases, and the byte is the same in all of them or
// differs only in 0x20 (as A to Z do, and the cases of most accented Latin,
// Greek and Cyrillic letters in their last byte). Of the pairs of such bytes
// the one rarest in the sample anchors; failing a pair, one such byte; and
// failing that (the first letter's cases differ in length) any byte beyond
// ASCII, which the first character's cases all begin with.
void UnicodeAnchor(TermFinder* finder, const SearchTerm& term, const std::string& sample) {
    finder->unicode = true;
    finder->folded = FoldedText(term.text);
    const std::string& text = term.text;
    struct Byte {
        char value, fold;
        bool ok;       // the same in every case, or differing only in 0x20
        bool last;     // the last byte of its character
    };
    std::vector<Byte> placed; // the bytes from the start whose place is known
    size_t least_length = 0;
    bool fixed = true;
    for (size_t i = 0; i < text.size();) {
        const Utf8Char c = DecodeUtf8(text.c_str() + i);
        uint32_t variants[kMaxFoldVariants];
        const size_t count = c.valid ? FoldVariants(c.code_point, variants) : 0;
        char bytes[kMaxFoldVariants][4];
        size_t shortest = c.length;
        bool same_length = true;
        for (size_t v = 0; v < count; ++v) {
            // A character beyond the table's plane is only ever itself.
            const size_t size = variants[v] < 0x10000 ? EncodeUtf8(variants[v], bytes[v]) : c.length;
            if (variants[v] >= 0x10000) memcpy(bytes[v], text.data() + i, c.length);
            shortest = std::min(shortest, size);
            same_length &= size == c.length;
        }
        least_length += shortest;
        // After a character whose cases differ in length, no byte has a known
        // place from the start.
        fixed = fixed && (count <= 1 || same_length);
        for (size_t o = 0; fixed && o < c.length; ++o) {
            Byte byte = {text[i + o], 0, true, o + 1 == c.length};
            for (size_t v = 0; v < count && byte.ok; ++v) {
                const char other = bytes[v][o];
                if (other == byte.value) continue;
                if ((other | 0x20) == (byte.value | 0x20)) {
                    byte.value = static_cast<char>(byte.value | 0x20);
                    byte.fold = 0x20;
                } else {
                    byte.ok = false;
                }
            }
            placed.push_back(byte);
        }
        i += c.length;
    }
    finder->length = least_length;
    // The pair rarest in the sample; of equally rare ones (a sample without
    // the term's script says nothing), one across two characters (as rare as
    // the two together, where a pair inside one is as common as the letter),
    // then the one with fewer lead bytes of UTF-8 (those begin every letter
    // of a script).
    const auto rank = [&](size_t i) {
        const int leads = (static_cast<unsigned char>(placed[i].value) >= 0xC0) +
                          (static_cast<unsigned char>(placed[i + 1].value) >= 0xC0);
        return (placed[i].last ? 0 : 4) + leads;
    };
    size_t best = SIZE_MAX, best_count = SIZE_MAX;
    int best_leads = 100;
    const size_t size = std::min(sample.size(), kAnchorSampleBudget / kAnchorPairs);
    for (size_t i = 0; i + 1 < placed.size() && i < kAnchorPairs; ++i) {
        if (!placed[i].ok || !placed[i + 1].ok) continue;
        size_t count = 0;
        for (size_t j = 0; j + 1 < size; ++j) {
            count += (sample[j] | placed[i].fold) == placed[i].value &&
                     (sample[j + 1] | placed[i + 1].fold) == placed[i + 1].value;
        }
        const int leads = rank(i);
        if (count < best_count || (count == best_count && leads < best_leads)) {
            best = i;
            best_count = count;
            best_leads = leads;
        }
    }
    if (best != SIZE_MAX) {
        finder->k = best;
        finder->k2 = best + 1;
    } else {
        // No pair: one byte, a continuation byte rather than a lead byte.
        size_t one = SIZE_MAX;
        for (size_t i = 0; i < placed.size(); ++i) {
            if (!placed[i].ok) continue;
            if (one == SIZE_MAX || static_cast<unsigned char>(placed[i].value) < 0xC0) one = i;
            if (static_cast<unsigned char>(placed[i].value) < 0xC0) break;
        }
        if (one == SIZE_MAX) {
            finder->k = finder->k2 = 0;
            finder->a = finder->b = static_cast<char>(0xFF);
            finder->a_fold = finder->b_fold = 0x7F; // any byte beyond ASCII
            return;
        }
        finder->k = finder->k2 = one;
    }
    finder->a = placed[finder->k].value;
    finder->a_fold = placed[finder->k].fold;
    finder->b = placed[finder->k2].value;
    finder->b_fold = placed[finder->k2].fold;
}

// The plan's sample with A to Z as a to z, sixteen bytes at a time: the
// finders look at it whole for every term, and a byte-by-byte look costs
// more than a frame's share of a short history's search.
std::string AsciiFolded(const std::string& text) {
    std::string folded(text.size(), '\0');
    size_t i = 0;
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('A' - 1)),
                                            _mm_cmpgt_epi8(_mm_set1_epi8('Z' + 1), x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&folded[i]),
                         _mm_or_si128(x, _mm_and_si128(upper, _mm_set1_epi8(0x20))));
    }
    for (; i < text.size(); ++i) folded[i] = AsciiLower(text[i]);
    return folded;
}

// How often the pair a, b (folded) begins in folded[0, size - 1).
size_t CountPairs(const std::string& folded, size_t size, char a, char b) {
    const __m128i want_a = _mm_set1_epi8(a), want_b = _mm_set1_epi8(b);
    const char* text = folded.data();
    size_t count = 0, j = 0;
    for (; j + 17 <= size; j += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + j));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + j + 1));
        const __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(x, want_a), _mm_cmpeq_epi8(y, want_b));
        count += PopcountBaseline(static_cast<uint32_t>(_mm_movemask_epi8(hits)));
    }
    for (; j + 1 < size; ++j) count += text[j] == a && text[j + 1] == b;
    return count;
}

// The term's anchor: the pair of neighbouring bytes at k, k + 1 that occurs
// least often in the sample (a one-byte term is its own anchor). Output
// repeats its shapes, so a pair rare in the sample is rare throughout.
// folded is the sample as AsciiFolded gives it.
TermFinder MakeFinder(const SearchTerm& term, const std::string& sample,
                      const std::string& folded) {
    TermFinder finder;
    finder.lower = Folded(term.text);
    finder.length = finder.lower.size();
    finder.exclude = term.exclude;
    const std::string& needle = finder.lower;
    const size_t length = finder.length;
    size_t k = 0;
    if (length >= 2) {
        const size_t pairs = length - 1 < kAnchorPairs ? length - 1 : kAnchorPairs;
        size_t counts[kAnchorPairs] = {};
        size_t size = sample.size();
        if (size > kAnchorSampleBudget / pairs) size = kAnchorSampleBudget / pairs;
        for (size_t i = 0; i < pairs; ++i)
            counts[i] = CountPairs(folded, size, needle[i], needle[i + 1]);
        size_t best_count = SIZE_MAX;
        int best_score = 1000;
        for (size_t i = 0; i < pairs; ++i) {
            const int score = ByteCommonness(needle[i]) + ByteCommonness(needle[i + 1]);
            if (counts[i] < best_count || (counts[i] == best_count && score < best_score)) {
                best_count = counts[i];
                best_score = score;
                k = i;
            }
        }
    }
    memset(finder.lower16, 0, sizeof finder.lower16);
    memcpy(finder.lower16, needle.data(), std::min(length, sizeof finder.lower16));
    finder.mask16 = length >= 16 ? 0xffffu : (1u << length) - 1;
    finder.k = k;
    finder.k2 = length >= 2 ? k + 1 : k;
    finder.a = needle[finder.k];
    finder.a_fold = AsciiUpper(finder.a) != finder.a ? 0x20 : 0;
    finder.b = needle[finder.k2];
    finder.b_fold = AsciiUpper(finder.b) != finder.b ? 0x20 : 0;
    const bool unicode = FoldsBeyondAscii(term.text.data(), term.text.size());
    if (unicode) UnicodeAnchor(&finder, term, sample);
    // How many of the sample's lines hold the term.
    finder.sample_lines = 0;
    finder.sample_early = 0;
    if (unicode) {
        for (size_t line = 0; line < sample.size(); line += strlen(sample.c_str() + line) + 1) {
            const char* at = FindIgnoringCase(sample.c_str() + line, term.text);
            if (at == nullptr) continue;
            ++finder.sample_lines;
            finder.sample_early += static_cast<size_t>(at - (sample.c_str() + line)) < kLineWindow;
        }
        return finder;
    }
    // Otherwise the term folds as A to Z only: its first place in a line of
    // the folded sample is where FindIgnoringCase finds it, and it holds no
    // zero byte, so no place found spans two lines. Only the lines that
    // hold it are walked.
    for (size_t from = 0; (from = folded.find(needle, from)) != std::string::npos;) {
        size_t line = from;
        while (line > 0 && folded[line - 1] != '\0') --line;
        ++finder.sample_lines;
        finder.sample_early += from - line < kLineWindow;
        from += strlen(folded.c_str() + from) + 1;
    }
    return finder;
}

} // namespace

// The terms in the order the scan uses them: when the query has a plain
// term, the one rarest in the sample leads and the rest are looked for only
// in its lines; a query of exclusions only is led by the commonest of them.
struct LogSearchPlan {
    std::vector<TermFinder> terms;
    bool led_by_plain = false;
    // The part of the sample's lines the query matches at most (the lead's
    // share), to make room for the matches before they come.
    double share = 1.0;
    bool dense = true; // share above kDenseShare
    // The query is one term that nearly every line holds near its start:
    // it is looked for line by line (LineLed).
    bool line_led = false;
};

namespace {

// Whole lines of text from a few places of the buffer (its start, a third
// and two thirds in), each ended by its zero byte.
struct SampleState {
    std::string text;
    size_t taken = 0;
};

bool SampleSpan(const LogTextSpan& span, void* context) {
    auto& state = *static_cast<SampleState*>(context);
    const char* begin = span.base + span.starts[0];
    size_t size = span.end - span.starts[0];
    if (size > kSampleBytes - state.taken) size = kSampleBytes - state.taken;
    // Up to the last whole line.
    while (size > 0 && begin[size - 1] != '\0') --size;
    state.text.append(begin, size);
    state.taken += size;
    return state.taken < kSampleBytes;
}

std::unique_ptr<LogSearchPlan> MakePlan(const SearchQuery& query, LogBufferHandle buffer,
                                        uint32_t line_count) {
    std::string sample;
    if (!query.terms.empty()) {
        for (uint32_t place = 0; place < 3; ++place) {
            SampleState state;
            const uint32_t first = static_cast<uint32_t>(uint64_t{line_count} * place / 3);
            LogBufferVisitSpans(buffer, first, UINT32_MAX, SampleSpan, &state);
            sample += state.text;
        }
    }
    auto plan = std::make_unique<LogSearchPlan>();
    const std::string folded = AsciiFolded(sample);
    for (const SearchTerm& term : query.terms)
        plan->terms.push_back(MakeFinder(term, sample, folded));
    std::vector<TermFinder>& terms = plan->terms;
    // Plain terms first, the rarest (then the longest) leading; then the
    // exclusions, the commonest first.
    std::stable_sort(terms.begin(), terms.end(), [](const TermFinder& a, const TermFinder& b) {
        if (a.exclude != b.exclude) return !a.exclude;
        if (a.exclude) return a.sample_lines > b.sample_lines;
        if (a.sample_lines != b.sample_lines) return a.sample_lines < b.sample_lines;
        return a.length > b.length;
    });
    plan->led_by_plain = !terms.empty() && !terms[0].exclude;
    size_t sample_lines = 0;
    for (char c : sample) sample_lines += c == '\0';
    if (plan->led_by_plain && sample_lines > 0) {
        plan->share =
            static_cast<double>(terms[0].sample_lines) / static_cast<double>(sample_lines);
    } else if (!terms.empty() && sample_lines > 0) {
        plan->share =
            1.0 - static_cast<double>(terms[0].sample_lines) / static_cast<double>(sample_lines);
    }
    plan->dense = plan->share > kDenseShare;
    plan->line_led = plan->led_by_plain && terms.size() == 1 && !terms[0].unicode &&
                     sample_lines > 0 &&
                     static_cast<double>(terms[0].sample_early) >
                         kNearlyAllShare * static_cast<double>(sample_lines);
    return plan;
}

// Room in out for the matches a search of line_count lines is likely to
// find, so that a long list is not copied while it grows (and the memory it
// takes is first touched bit by bit as the matches come).
void ReserveMatches(const LogSearchPlan& plan, uint32_t line_count, std::vector<uint32_t>* out) {
    // The scans write one slot past what they keep: room for it too, or
    // the list is copied once its lines are all found.
    const double expected = plan.share * 1.25 * line_count + 1024;
    const size_t wanted =
        out->size() + std::min(size_t{line_count}, static_cast<size_t>(expected)) + 1;
    if (out->capacity() < wanted) out->reserve(wanted);
}

//-----------------------------------------------------------------------------
// [SECTION] The scan of a run of lines
//-----------------------------------------------------------------------------

// *sum = a + b + carry_in, and whether that carried out of the 64 bits.
ORVEL_ALWAYS_INLINE bool AddWithCarry(uint64_t a, uint64_t b, bool carry_in, uint64_t* sum) {
#if defined(_MSC_VER)
    unsigned long long out;
    const unsigned char carry = _addcarry_u64(carry_in ? 1 : 0, a, b, &out);
    *sum = out;
    return carry != 0;
#else
    uint64_t partial;
    const bool first = __builtin_add_overflow(a, b, &partial);
    const bool second = __builtin_add_overflow(partial, uint64_t{carry_in}, sum);
    return first || second;
#endif
}

// The line of the span (from line on, below end) that holds offset q.
// Matches come in order, so walk forward a few lines (common matches lie
// close together), then gallop and bisect the last step.
ORVEL_ALWAYS_INLINE uint32_t LineOf(const uint32_t* starts, uint32_t line, uint32_t end, size_t q) {
    uint32_t low = line;
    for (int walk = 0; walk < 8 && low + 1 < end && starts[low + 1] <= q; ++walk) ++low;
    if (low + 1 < end && starts[low + 1] <= q) {
        uint32_t step = 1;
        while (low + step < end && starts[low + step] <= q) {
            low += step;
            step *= 2;
        }
        const uint32_t high = low + step < end ? low + step : end;
        low = static_cast<uint32_t>(std::upper_bound(starts + low, starts + high, q) - starts) - 1;
    }
    return low;
}

// Whether the line at text[begin, zero) (zero: where its zero byte is)
// passes terms [from, end) of the plan.
template <typename Simd>
ORVEL_ALWAYS_INLINE bool LinePasses(const LogSearchPlan& plan, size_t from, const char* text,
                                    size_t size, size_t begin, size_t zero) {
    for (size_t i = from; i < plan.terms.size(); ++i) {
        const TermFinder& term = plan.terms[i];
        const bool found = zero - begin >= term.length &&
                           FindFrom<Simd>(term, text, size, begin, zero - term.length) != kNotFound;
        if (found == term.exclude) return false;
    }
    return true;
}

// A query of one common term, block by block: line is the line of position
// q + k, counted on through the blocks' zero bytes, so a line found costs no
// lookup. Its own function, so that what the loop keeps stays in registers
// while it writes the lines it finds.
struct DenseRun {
    size_t q;        // the next block's first start
    size_t resume;   // starts before it lie in a line looked at already
    uint32_t line;   // the line of position q + k
    bool open;       // the line going on into q holds a hit
    uint32_t* write; // where the next line found goes
    // The end of the room for lines found: the blocks stop short of it by
    // kBlockRoom (the most a block writes), for the caller to make more.
    uint32_t* write_end;
};

constexpr size_t kBlockRoom = 64 + 2;
// The room a dense scan is given at a time: the list grows as the lines are
// found, not by the lines the scan might find.
constexpr size_t kDenseRoom = 16384;

struct DenseTerm {
    Anchor anchor;
    bool exact;      // the anchor is the whole term: a hit needs no compare
    bool nearly_all; // nearly every line is expected to hold it
};

// Writes down each line that ends in a block (one bit of zeros each, the
// first of them line next) and keeps those that hold a hit (hit_ends); the
// end of what it kept. Short of every line holding one, the first two need
// no branch (which lines hold a hit is anyone's guess); a store that is not
// kept lands on the slot after.
ORVEL_ALWAYS_INLINE uint32_t* WriteLinesEnding(uint64_t zeros, uint64_t hit_ends, uint32_t next,
                                               uint32_t* write) {
    uint64_t rest = zeros;
    for (int unrolled = 0; unrolled < 2; ++unrolled) {
        *write = next++;
        write += (hit_ends & rest & (0 - rest)) != 0;
        rest &= rest - 1;
    }
    for (; rest; rest &= rest - 1) {
        *write = next++;
        write += (hit_ends & rest & (0 - rest)) != 0;
    }
    return write;
}

template <typename Simd>
ORVEL_ALWAYS_INLINE void DenseBlocksOf(const DenseTerm& term, const TermFinder& lead,
                                       const char* text, size_t size, size_t last,
                                       uint32_t first_line, DenseRun* run) {
    const Anchor anchor = term.anchor;
    const bool nearly_all = term.nearly_all;
    const size_t resume = run->resume;
    size_t q = run->q;
    uint32_t line = run->line;
    bool open = run->open;
    uint32_t* write = run->write;
    uint32_t* const write_end = run->write_end;
    const bool one_byte = anchor.k == anchor.k2;
    if (term.exact) {
        // Which lines hold a hit comes from adding the hits to the line
        // bytes of the block, where a hit's carry runs up to its line's zero
        // byte (and on into the next block while the line goes on). A line
        // that holds a hit is written down when its zero byte comes by.
        while (q <= last && q + anchor.k2 + 64 <= size && write + kBlockRoom <= write_end) {
            if (one_byte && !nearly_all && resume <= q && last - q >= 63) {
                // Whole blocks past the resume point, of a term of one byte
                // that not nearly every line holds: the loop of the usual
                // case with nothing in it that the block does not need.
                const size_t whole_end = std::min(last - 63, size - anchor.k2 - 64);
                while (q <= whole_end && write + kBlockRoom <= write_end) {
                    uint64_t zeros = 0;
                    _mm_prefetch(text + q + Simd::kAhead, _MM_HINT_T0);
                    const uint64_t bits = Simd::OneByte(anchor, text + q, &zeros);
                    uint64_t sum;
                    const bool carry = AddWithCarry(~zeros, bits, open, &sum);
                    const uint64_t hit_ends = sum & zeros;
                    write = WriteLinesEnding(zeros, hit_ends, first_line + line, write);
                    open = carry;
                    line += Simd::Popcount(zeros);
                    q += 64;
                }
                continue;
            }
            uint64_t zeros = 0;
            _mm_prefetch(text + q + Simd::kAhead, _MM_HINT_T0);
            uint64_t bits = one_byte ? Simd::OneByte(anchor, text + q, &zeros)
                                     : Simd::template Block<true>(anchor, text + q, &zeros);
            if (last - q < 63) bits &= (uint64_t{2} << (last - q)) - 1;
            uint64_t ends = zeros;
            if (resume > q) {
                // Lines ending before the range are not the range's.
                const uint64_t before =
                    resume - q >= 64 ? ~uint64_t{0} : (uint64_t{1} << (resume - q)) - 1;
                bits &= ~before;
                ends &= ~before;
            }
            uint64_t sum;
            const bool carry = AddWithCarry(~zeros, bits, open, &sum);
            const uint64_t hit_ends = sum & ends;
            const uint32_t next = first_line + line;
            if (nearly_all && hit_ends == zeros) {
                // Every line that ends in the block holds a hit.
                const unsigned count = Simd::Popcount(zeros);
                for (unsigned i = 0; i < count; ++i) write[i] = next + i;
                write += count;
            } else {
                write = WriteLinesEnding(zeros, hit_ends, next, write);
            }
            open = carry;
            line += Simd::Popcount(zeros);
            q += 64;
        }
    } else {
        // A line is written down at its first hit, and its later hits are
        // passed over: those up to its zero byte (bit j: the zero at q + k +
        // j, not the line starts). A hit at start q + i has its anchor byte
        // in the same line as its start, so its line is the line of q + k +
        // i.
        const __m128i want = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lead.lower16));
        const auto term_at = [&](size_t pos) { return TermAtWith(lead, want, text, size, pos); };
        while (q <= last && q + anchor.k2 + 64 <= size && write + kBlockRoom <= write_end) {
            uint64_t zeros = 0;
            _mm_prefetch(text + q + Simd::kAhead, _MM_HINT_T0);
            uint64_t bits = Simd::template Block<true>(anchor, text + q, &zeros);
            if (last - q < 63) bits &= (uint64_t{2} << (last - q)) - 1;
            if (resume > q) bits &= resume - q >= 64 ? 0 : ~uint64_t{0} << (resume - q);
            // x ^ (x - 1): the bits up to x's lowest, all of them for no bit
            // (no branch: where a line ends in a block is anyone's guess).
            if (open) bits &= ~(zeros ^ (zeros - 1));
            open = open && zeros == 0;
            while (bits) {
                const unsigned i = LowestSetBit(bits);
                if (!term_at(q + i)) {
                    bits &= bits - 1;
                    continue;
                }
                const uint64_t below = (uint64_t{1} << i) - 1;
                *write++ = first_line + line + Simd::Popcount(zeros & below);
                const uint64_t after = zeros & ~below; // the line's zero byte, if here
                open = after == 0;
                bits &= ~(after ^ (after - 1));
            }
            line += Simd::Popcount(zeros);
            q += 64;
        }
    }
    run->q = q;
    run->line = line;
    run->open = open;
    run->write = write;
}

ORVEL_NOINLINE void DenseBlocks(Sse2, const DenseTerm& term, const TermFinder& lead,
                                const char* text, size_t size, size_t last, uint32_t first_line,
                                DenseRun* run) {
    DenseBlocksOf<Sse2>(term, lead, text, size, last, first_line, run);
}

ORVEL_NOINLINE ORVEL_TARGET_AVX2_POPCNT void DenseBlocks(Avx2, const DenseTerm& term,
                                                         const TermFinder& lead, const char* text,
                                                         size_t size, size_t last,
                                                         uint32_t first_line, DenseRun* run) {
    DenseBlocksOf<Avx2>(term, lead, text, size, last, first_line, run);
}

ORVEL_NOINLINE ORVEL_TARGET_AVX512 void DenseBlocks(Avx512, const DenseTerm& term,
                                                   const TermFinder& lead, const char* text,
                                                   size_t size, size_t last, uint32_t first_line,
                                                   DenseRun* run) {
    DenseBlocksOf<Avx512>(term, lead, text, size, last, first_line, run);
}

// A query of one term that nearly every line holds near its start, line by
// line: the first kLineWindow starts of a line in one vector step, the rest
// of it only where the term is not among them, and on to the next line's
// start. Most of each line's bytes are never compared (though their memory
// is still read, as the lines lie close together), and a line found costs
// no count of the zero bytes before it.
// A term of kWhole bytes (3 to 8) is compared whole in the window, byte by
// byte across its 32 starts, so a line that holds it costs no compare of
// its own.
constexpr size_t kWholeMax = 8;

template <typename Simd, bool kOneByte, bool kExact, size_t kWhole = 0>
ORVEL_ALWAYS_INLINE uint32_t* LineLedOf(const TermFinder& lead, const LogTextSpan& span, uint32_t a,
                                        uint32_t b, uint32_t* write) {
    typename Simd::Byte whole[kWhole > 0 ? kWhole : 1];
    for (size_t i = 0; i < kWhole; ++i) {
        const char c = lead.lower[i];
        whole[i] = Simd::MakeByte(c, AsciiUpper(c) != c ? 0x20 : 0);
    }
    const Anchor anchor = lead;
    const char* text = span.base;
    const size_t size = span.end;
    const uint32_t* starts = span.starts;
    const size_t length = lead.length;
    const uint32_t n = span.line_count;
    const uint32_t first_line = span.first_line;
    for (uint32_t line = a; line < b; ++line) {
        const size_t begin = starts[line];
        const size_t zero = (line + 1 < n ? size_t{starts[line + 1]} : size) - 1;
        // Lines longer than a cache line would leave some of them out of
        // one ask a line.
        _mm_prefetch(text + begin + Simd::kAhead, _MM_HINT_T0);
        _mm_prefetch(text + begin + Simd::kAhead + 64, _MM_HINT_T0);
        // Written down at once, and kept (by moving on) where it matches.
        *write = first_line + line;
        if (zero - begin < length) continue;
        const size_t last = zero - length; // the last start the line has room for
        size_t from = begin;
        if (kWhole > 0) {
            if (begin + kWhole - 1 + kLineWindow <= size) {
                uint32_t bits = Simd::WindowAt(whole[0], text + begin);
                for (size_t i = 1; i < kWhole; ++i)
                    bits &= Simd::WindowAt(whole[i], text + begin + i);
                if (last - begin < kLineWindow - 1) bits &= (2u << (last - begin)) - 1;
                if (bits) {
                    ++write;
                    continue;
                }
                from = begin + kLineWindow;
            }
        } else if (begin + anchor.k2 + kLineWindow <= size) {
            uint32_t bits =
                kOneByte ? Simd::Window1(anchor, text + begin) : Simd::Window(anchor, text + begin);
            if (last - begin < kLineWindow - 1) bits &= (2u << (last - begin)) - 1;
            if (kExact) {
                if (bits) {
                    ++write;
                    continue;
                }
            } else {
                bool found = false;
                for (; bits; bits &= bits - 1) {
                    if (TermAt(lead, text, size, begin + LowestSetBit(bits))) {
                        found = true;
                        break;
                    }
                }
                if (found) {
                    ++write;
                    continue;
                }
            }
            from = begin + kLineWindow;
        }
        if (from <= last && FindFrom<Simd>(lead, text, size, from, last) != kNotFound) ++write;
    }
    return write;
}

template <typename Simd>
ORVEL_ALWAYS_INLINE uint32_t* LineLedAny(const TermFinder& lead, const LogTextSpan& span,
                                         uint32_t a, uint32_t b, uint32_t* write) {
    if (lead.length == 1) return LineLedOf<Simd, true, true>(lead, span, a, b, write);
    if (lead.length == 2) return LineLedOf<Simd, false, true>(lead, span, a, b, write);
    static_assert(kWholeMax == 8, "a term of each length up to kWholeMax has its own loop");
    switch (lead.length) {
    case 3:
        return LineLedOf<Simd, false, true, 3>(lead, span, a, b, write);
    case 4:
        return LineLedOf<Simd, false, true, 4>(lead, span, a, b, write);
    case 5:
        return LineLedOf<Simd, false, true, 5>(lead, span, a, b, write);
    case 6:
        return LineLedOf<Simd, false, true, 6>(lead, span, a, b, write);
    case 7:
        return LineLedOf<Simd, false, true, 7>(lead, span, a, b, write);
    case 8:
        return LineLedOf<Simd, false, true, 8>(lead, span, a, b, write);
    default:
        return LineLedOf<Simd, false, false>(lead, span, a, b, write);
    }
}

ORVEL_NOINLINE uint32_t* LineLed(Sse2, const TermFinder& lead, const LogTextSpan& span, uint32_t a,
                                 uint32_t b, uint32_t* write) {
    return LineLedAny<Sse2>(lead, span, a, b, write);
}

ORVEL_NOINLINE ORVEL_TARGET_AVX2_POPCNT uint32_t* LineLed(Avx2, const TermFinder& lead,
                                                          const LogTextSpan& span, uint32_t a,
                                                          uint32_t b, uint32_t* write) {
    return LineLedAny<Avx2>(lead, span, a, b, write);
}

ORVEL_NOINLINE ORVEL_TARGET_AVX512 uint32_t* LineLed(Avx512, const TermFinder& lead,
                                                    const LogTextSpan& span, uint32_t a,
                                                    uint32_t b, uint32_t* write) {
    return LineLedAny<Avx512>(lead, span, a, b, write);
}

// Appends to out the lines [a, b) of the span that match the plan, in order.
// Where the lead is common, the blocks count the lines they pass (a line
// found then costs no lookup); where it is rare, the few lines found are
// looked up in the span's line starts instead.
template <typename Simd, bool kCountLines>
ORVEL_ALWAYS_INLINE void ScanLines(const LogSearchPlan& plan, const LogTextSpan& span, uint32_t a,
                                   uint32_t b, std::vector<uint32_t>* out) {
    const uint32_t* starts = span.starts;
    const uint32_t n = span.line_count;
    const char* text = span.base;
    const size_t size = span.end;
    const auto line_end = [&](uint32_t line) {
        return line + 1 < n ? size_t{starts[line + 1]} : span.end;
    };
    if (plan.terms.empty()) {
        for (uint32_t line = a; line < b; ++line) out->push_back(span.first_line + line);
        return;
    }
    const TermFinder& lead = plan.terms[0];
    const Anchor anchor = lead;
    const size_t range_end = line_end(b - 1); // past the last line's zero byte
    // Starts of the lead term in the range: up to last (the term ends before
    // the last line's zero byte).
    const bool room = range_end - starts[a] >= lead.length + 1;
    const size_t last = room ? range_end - 1 - lead.length : 0;
    size_t q = starts[a];
    uint32_t line = a;
    if (plan.line_led) {
        // One slack slot: the last line is written down before it is known
        // to match.
        const size_t kept = out->size();
        out->resize(kept + (b - a) + 1);
        uint32_t* const end = LineLed(Simd{}, lead, span, a, b, out->data() + kept);
        out->resize(static_cast<size_t>(end - out->data()));
        return;
    }
    if (plan.led_by_plain) {
        if (!room) return;
        // Whole blocks of 64 starts: line is the line of position q + k
        // (counted on through the zero bytes), and starts before resume lie
        // in a line already looked at.
        // The blocks' first bytes are kept 64-aligned (the loads that need
        // it most then never straddle a cache line) where that stays inside
        // the span.
        size_t resume = q;
        const size_t aligned = (reinterpret_cast<uintptr_t>(text + q + lead.k) & ~uintptr_t{63}) -
                               reinterpret_cast<uintptr_t>(text);
        if (aligned >= starts[0] + lead.k) {
            q = aligned - lead.k;
            for (size_t p = q + lead.k; p < starts[a]; ++p) line -= text[p] == '\0';
        }
        for (size_t p = starts[a]; p < q + lead.k; ++p) line += text[p] == '\0';
        uint32_t hint = a; // a line at or before the next match
        // A term of one or two bytes is its anchor: a hit needs no compare.
        const bool exact = lead.length <= 2 && !lead.unicode;
        if (kCountLines && plan.terms.size() == 1) {
            // The whole query is one term: its own loop (see DenseBlocks).
            const DenseTerm term = {anchor, exact, plan.share > kNearlyAllShare};
            DenseRun run = {q, resume, line, false, nullptr, nullptr};
            for (;;) {
                const size_t kept = out->size();
                const size_t room = std::max(kBlockRoom, std::min(size_t{b - a} + 1, kDenseRoom));
                out->resize(kept + room);
                run.write = out->data() + kept;
                run.write_end = run.write + room;
                DenseBlocks(Simd{}, term, lead, text, size, last, span.first_line, &run);
                out->resize(static_cast<size_t>(run.write - out->data()));
                if (run.write + kBlockRoom <= run.write_end) break;
            }
            q = run.q;
            line = run.line;
            if (run.open) {
                // The line the blocks stopped in holds a hit: on after it.
                if (exact) out->push_back(span.first_line + line);
                resume = line_end(line);
                hint = line;
            } else {
                resume = std::max(resume, run.resume);
                if (line > hint && line < b) hint = line;
            }
        }
        while (q <= last && q + anchor.k2 + 64 <= size) {
            if (!kCountLines) {
                // Where the lines found are looked up, stretches without a
                // hit need nothing but the one test.
                q = Simd::SkipStretches(anchor, text, size, q, last);
                if (q > last || q + anchor.k2 + 64 > size) break;
            }
            uint64_t zeros = 0;
            _mm_prefetch(text + q + kPrefetchAhead, _MM_HINT_T0);
            uint64_t bits = Simd::template Block<kCountLines>(anchor, text + q, &zeros);
            if (last - q < 63) bits &= (uint64_t{2} << (last - q)) - 1;
            if (resume > q) bits &= resume - q >= 64 ? 0 : ~uint64_t{0} << (resume - q);
            while (bits) {
                const unsigned i = LowestSetBit(bits);
                if (!exact && !TermAt(lead, text, size, q + i)) {
                    bits &= bits - 1;
                    continue;
                }
                const uint32_t at_line =
                    kCountLines ? line + Simd::Popcount(zeros & ((uint64_t{1} << i) - 1))
                                : LineOf(starts, hint, b, q + i);
                const size_t zero = line_end(at_line) - 1;
                if (LinePasses<Simd>(plan, 1, text, size, starts[at_line], zero))
                    out->push_back(span.first_line + at_line);
                hint = at_line;
                resume = zero + 1;
                bits &= resume - q >= 64 ? 0 : ~uint64_t{0} << (resume - q);
            }
            if (kCountLines) line += Simd::Popcount(zeros);
            q += 64;
        }
        // The last starts one by one.
        if (q < resume) q = resume;
        while (q <= last) {
            q = FindFrom<Simd>(lead, text, size, q, last);
            if (q == kNotFound) break;
            hint = LineOf(starts, hint, b, q);
            const size_t zero = line_end(hint) - 1;
            if (LinePasses<Simd>(plan, 1, text, size, starts[hint], zero))
                out->push_back(span.first_line + hint);
            q = zero + 1;
        }
        return;
    }
    // Exclusions only: the lines between two that hold the lead pass it.
    while (line < b) {
        const size_t at = room && q <= last ? FindFrom<Simd>(lead, text, size, q, last) : kNotFound;
        const uint32_t held = at == kNotFound ? b : LineOf(starts, line, b, at);
        for (; line < held; ++line) {
            if (LinePasses<Simd>(plan, 1, text, size, starts[line], line_end(line) - 1))
                out->push_back(span.first_line + line);
        }
        if (held == b) break;
        line = held + 1;
        q = line_end(held);
    }
}

void ScanLinesSse2(const LogSearchPlan& plan, const LogTextSpan& span, uint32_t a, uint32_t b,
                   std::vector<uint32_t>* out) {
    if (plan.dense) {
        ScanLines<Sse2, true>(plan, span, a, b, out);
    } else {
        ScanLines<Sse2, false>(plan, span, a, b, out);
    }
}

ORVEL_TARGET_AVX2_POPCNT void ScanLinesAvx2(const LogSearchPlan& plan, const LogTextSpan& span,
                                            uint32_t a, uint32_t b, std::vector<uint32_t>* out) {
    if (plan.dense) {
        ScanLines<Avx2, true>(plan, span, a, b, out);
    } else {
        ScanLines<Avx2, false>(plan, span, a, b, out);
    }
}

ORVEL_TARGET_AVX512 void ScanLinesAvx512(const LogSearchPlan& plan, const LogTextSpan& span,
                                         uint32_t a, uint32_t b, std::vector<uint32_t>* out) {
    if (plan.dense) {
        ScanLines<Avx512, true>(plan, span, a, b, out);
    } else {
        ScanLines<Avx512, false>(plan, span, a, b, out);
    }
}

// Lines [a, b) of the span (a < b), with the vectors the processor has.
void ScanRun(const LogSearchPlan& plan, const LogTextSpan& span, uint32_t a, uint32_t b,
             std::vector<uint32_t>* out) {
    switch (CpuVectorLevel()) {
    case VectorLevel::kAvx512:
        ScanLinesAvx512(plan, span, a, b, out);
        break;
    case VectorLevel::kAvx2:
        ScanLinesAvx2(plan, span, a, b, out);
        break;
    default:
        ScanLinesSse2(plan, span, a, b, out);
        break;
    }
}

// The bytes of lines [a, b) of the span.
size_t RunBytes(const LogTextSpan& span, uint32_t a, uint32_t b) {
    const size_t end = b < span.line_count ? size_t{span.starts[b]} : span.end;
    return end - span.starts[a];
}

//-----------------------------------------------------------------------------
// [SECTION] One-shot search of a buffer
//-----------------------------------------------------------------------------

struct WholeState {
    const LogSearchPlan* plan;
    std::vector<uint32_t>* out;
};

bool ScanWholeSpan(const LogTextSpan& span, void* context) {
    const auto& state = *static_cast<WholeState*>(context);
    if (span.line_count > 0) ScanRun(*state.plan, span, 0, span.line_count, state.out);
    return true;
}

} // namespace

void LogBufferSearchLines(LogBufferHandle handle, const char* needle, std::vector<uint32_t>* lines,
                          uint32_t* line_count) {
    // The needle is one term, blanks and all.
    SearchQuery query;
    if (needle[0] != '\0') query.terms.push_back({needle, false});
    const std::unique_ptr<LogSearchPlan> plan =
        MakePlan(query, handle, LogBufferGetLineCount(handle));
    ReserveMatches(*plan, LogBufferGetLineCount(handle), lines);
    WholeState state = {plan.get(), lines};
    *line_count = LogBufferVisitSpans(handle, 0, UINT32_MAX, ScanWholeSpan, &state);
}

//-----------------------------------------------------------------------------
// [SECTION] Incremental search
//-----------------------------------------------------------------------------

namespace {

// What the budget counts, in bytes of text: a run of lines costs its bytes,
// this much for starting it, and this much for every line it matched (a
// line found costs more than the bytes it spans: where every line matches,
// the search takes about three times as long as a plain pass).
constexpr size_t kRunCost = 512;
constexpr size_t kMatchCost = 192;
// A piece of a run searched before the budget is looked at again: at most
// this many bytes, and at least this many where the budget has less left
// (a smaller piece costs more to start than it saves).
constexpr size_t kSliceBytes = 256 * 1024;
constexpr size_t kMinSliceBytes = 4096;

struct StepState {
    const LogSearchPlan* plan;
    std::vector<uint32_t>* out;
    size_t budget; // SIZE_MAX: no limit
    size_t used;
    // Narrowing: the candidates and the next one to look at.
    const std::vector<uint32_t>* candidates;
    size_t next_candidate;
    // Searching on: the first line not searched yet.
    uint32_t next_line;
    // What a byte of text has cost this step, matches and all (0: nothing
    // searched yet).
    double cost_per_byte = 0;
};

// The first line of (a, b) of the span that begins after offset (b when
// none does), where lines a .. b - 1 take run_bytes. The starts of a long
// span lie far beyond the caches: a bisection of them would wait on memory
// at every step, so the search begins where lines of the run's mean length
// would put it and gallops from there, among starts that share a few cache
// lines.
uint32_t FirstLineFrom(const LogTextSpan& span, uint32_t a, uint32_t b, size_t offset,
                       size_t run_bytes) {
    const uint32_t* starts = span.starts;
    const uint64_t lines = b - a;
    const uint64_t into = offset - starts[a];
    uint32_t guess =
        a + 1 + static_cast<uint32_t>(std::min<uint64_t>(into * lines / run_bytes, lines - 1));
    if (guess >= b) guess = b - 1;
    // [low, high): low begins at or before offset (or is a), high after it
    // (or is b).
    uint32_t low, high;
    if (starts[guess] <= offset) {
        low = guess;
        uint32_t step = 1;
        high = guess + 1;
        while (high < b && starts[high] <= offset) {
            low = high;
            step *= 2;
            high = b - low > step ? low + step : b;
        }
    } else {
        high = guess;
        uint32_t step = 1;
        low = guess - 1;
        while (low > a && starts[low] > offset) {
            high = low;
            step *= 2;
            low = low - a > step ? low - step : a;
        }
    }
    const uint32_t* cut = std::upper_bound(starts + low + 1, starts + high, offset);
    return static_cast<uint32_t>(cut - starts);
}

// Searches lines a .. end - 1 of the span (a < end) a slice at a time while
// the budget lasts; returns the first line it did not search (one line at
// least is searched).
//
// What a slice costs is known only once it is searched: where short lines
// match often (the command history), its matches cost several times its
// bytes. So each slice is cut to what the budget has left at the cost per
// byte expected (at first from the plan's share of matching lines, then as
// the slices before it cost), not to its bytes alone.
uint32_t ScanBudgeted(StepState& state, const LogTextSpan& span, uint32_t a, uint32_t end) {
    state.used += kRunCost;
    if (state.cost_per_byte == 0) {
        const size_t bytes = std::max<size_t>(RunBytes(span, a, end), 1);
        state.cost_per_byte = 1.0 + state.plan->share * kMatchCost * static_cast<double>(end - a) /
                                        static_cast<double>(bytes);
    }
    while (a < end) {
        const size_t left = state.budget > state.used ? state.budget - state.used : 0;
        const double affordable = static_cast<double>(left) / state.cost_per_byte;
        const size_t slice = affordable >= static_cast<double>(kSliceBytes) ? kSliceBytes
                             : affordable <= static_cast<double>(kMinSliceBytes)
                                 ? kMinSliceBytes
                                 : static_cast<size_t>(affordable);
        uint32_t b = end;
        const size_t run_bytes = RunBytes(span, a, b);
        if (slice < run_bytes)
            b = FirstLineFrom(span, a, b, size_t{span.starts[a]} + slice, run_bytes);
        const size_t before = state.out->size();
        ScanRun(*state.plan, span, a, b, state.out);
        const size_t bytes = RunBytes(span, a, b);
        const size_t cost = bytes + (state.out->size() - before) * kMatchCost;
        state.used += cost;
        if (bytes >= kMinSliceBytes)
            state.cost_per_byte = static_cast<double>(cost) / static_cast<double>(bytes);
        a = b;
        if (state.used >= state.budget) break;
    }
    return a;
}

// Looks at the candidates that lie in this span, a run of consecutive lines
// at a time, until the budget is spent.
bool NarrowSpan(const LogTextSpan& span, void* context) {
    auto& state = *static_cast<StepState*>(context);
    const std::vector<uint32_t>& candidates = *state.candidates;
    const uint32_t span_end = span.first_line + span.line_count;
    while (state.next_candidate < candidates.size() && state.used < state.budget) {
        const uint32_t first = candidates[state.next_candidate];
        if (first >= span_end) return true;
        ASSERT(first >= span.first_line && "a span skipped lines the search had not seen");
        size_t run = 1;
        while (state.next_candidate + run < candidates.size() &&
               candidates[state.next_candidate + run] == first + run && first + run < span_end)
            ++run;
        const uint32_t a = first - span.first_line;
        const uint32_t b = ScanBudgeted(state, span, a, a + static_cast<uint32_t>(run));
        state.next_candidate += b - a;
    }
    return state.next_candidate < candidates.size() && state.used < state.budget;
}

// Searches on from state.next_line until the budget is spent.
bool SearchOnSpan(const LogTextSpan& span, void* context) {
    auto& state = *static_cast<StepState*>(context);
    if (span.line_count == 0 || state.used >= state.budget) return false;
    if (state.next_line >= span.first_line + span.line_count) return true; // searched already
    ASSERT(state.next_line >= span.first_line && "a span skipped lines the search had not seen");
    const uint32_t a = state.next_line - span.first_line;
    state.next_line = span.first_line + ScanBudgeted(state, span, a, span.line_count);
    return state.used < state.budget;
}

} // namespace

size_t LogSearchFrameBudget(LogBufferHandle buffer) {
    return std::max(LogBufferTextBytes(buffer) / 12, kLogSearchMinFrameBytes);
}

LogSearch::LogSearch(std::vector<uint32_t>* matches) : matches_(matches) {}

LogSearch::~LogSearch() = default;

void LogSearch::Reset() {
    started_ = false;
    complete_ = false;
    plan_.reset();
    candidates_.clear();
    next_candidate_ = 0;
    matches_->clear();
}

void LogSearch::StartOver() {
    matches_->clear();
    plan_.reset();
    candidates_.clear();
    next_candidate_ = 0;
    next_line_ = 0;
    complete_ = false;
}

void LogSearch::Update(LogBufferHandle buffer, const char* text) {
    const uint32_t clears = LogBufferClearCount(buffer);
    const bool same_lines = started_ && buffer == buffer_ && clears == clear_count_;
    if (same_lines && text_ == text) {
        // Lines appended since the last step are yet to be searched.
        if (complete_ && next_line_ < LogBufferGetLineCount(buffer)) complete_ = false;
        return;
    }
    SearchQuery query = ParseSearchQuery(text);
    // Narrowing pays where the wider query's matches are a small part of
    // the lines searched; over a large part, one pass over the text is
    // cheaper than visiting them one run at a time.
    // Each run of candidates costs at least kRunCost: where the lines are
    // short (the command history), even a small part of them can cost more
    // than the pass.
    const size_t wider_matches = matches_->size() + (candidates_.size() - next_candidate_);
    const uint32_t total_lines = same_lines ? LogBufferGetLineCount(buffer) : 0;
    const size_t searched_bytes =
        total_lines == 0 ? 0
                         : static_cast<size_t>(static_cast<double>(LogBufferTextBytes(buffer)) *
                                               next_line_ / total_lines);
    if (same_lines && !query_.terms.empty() && wider_matches * 4 <= next_line_ &&
        wider_matches * kRunCost <= searched_bytes && QueryNarrows(query_, query)) {
        // What the wider query matched so far, and what it had yet to look
        // at, is all this one can match below next_line_.
        std::vector<uint32_t> candidates;
        candidates.swap(*matches_);
        candidates.insert(candidates.end(), candidates_.begin() + next_candidate_,
                          candidates_.end());
        candidates_.swap(candidates);
        next_candidate_ = 0;
        plan_.reset();
        complete_ = false;
    } else {
        StartOver();
    }
    buffer_ = buffer;
    text_ = text;
    query_ = std::move(query);
    clear_count_ = clears;
    started_ = true;
}

bool LogSearch::Step(size_t budget_bytes) {
    if (!started_) return true;
    if (LogBufferClearCount(buffer_) != clear_count_) {
        StartOver();
        clear_count_ = LogBufferClearCount(buffer_);
    }
    const uint32_t count = LogBufferGetLineCount(buffer_);
    if (!plan_) {
        plan_ = MakePlan(query_, buffer_, count);
        if (candidates_.empty()) ReserveMatches(*plan_, count - next_line_, matches_);
    }
    StepState state = {plan_.get(), matches_,     budget_bytes == 0 ? SIZE_MAX : budget_bytes,
                       0,           &candidates_, next_candidate_,
                       next_line_};
    if (state.next_candidate < candidates_.size()) {
        const uint32_t first = candidates_[state.next_candidate];
        LogBufferVisitSpans(buffer_, first, candidates_.back() - first + 1, NarrowSpan, &state);
        if (state.next_candidate < candidates_.size() && state.used < state.budget) {
            // The buffer lost lines it had (it was cleared since the count
            // above): the candidates are gone with them.
            state.next_candidate = candidates_.size();
        }
        next_candidate_ = state.next_candidate;
        if (next_candidate_ == candidates_.size()) {
            candidates_.clear();
            next_candidate_ = 0;
        }
    }
    if (candidates_.empty() && next_line_ < count && state.used < state.budget) {
        LogBufferVisitSpans(buffer_, next_line_, count - next_line_, SearchOnSpan, &state);
        next_line_ = state.next_line;
    }
    complete_ = candidates_.empty() && next_line_ >= LogBufferGetLineCount(buffer_);
    return complete_;
}
