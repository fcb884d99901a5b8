// The fold table and the comparisons built on it.
//
// Index of this file:
// [SECTION] Table
// [SECTION] UTF-8
// [SECTION] Folded comparison
#include "log_buffer/unicode_fold.h"

#include <algorithm>
#include <cstring>
#include <vector>

//-----------------------------------------------------------------------------
// [SECTION] Table
//-----------------------------------------------------------------------------

namespace {

#include "unicode_fold_table.inc"

static_assert(kUnicodeFoldCount > 1000, "the fold table covers Latin, Greek, Cyrillic and the rest");

// The table sorted by the character folded to, for the variants of a fold.
struct ByTarget {
    UnicodeFold folds[kUnicodeFoldCount];
    ByTarget() {
        std::copy(kUnicodeFolds, kUnicodeFolds + kUnicodeFoldCount, folds);
        std::sort(folds, folds + kUnicodeFoldCount, [](const UnicodeFold& a, const UnicodeFold& b) {
            return a.to != b.to ? a.to < b.to : a.from < b.from;
        });
    }
};

const ByTarget& Targets() {
    static const ByTarget targets; // built once, on first use, by any thread
    return targets;
}

} // namespace

namespace {

// Every character of the plane to what it folds to, for the comparisons
// (128 KiB, made at the first search beyond ASCII).
struct Direct {
    uint16_t to[0x10000];
    Direct() {
        for (uint32_t c = 0; c < 0x10000; ++c) to[c] = static_cast<uint16_t>(c);
        for (uint32_t c = 'A'; c <= 'Z'; ++c) to[c] = static_cast<uint16_t>(c + 0x20);
        for (const UnicodeFold& fold : kUnicodeFolds) to[fold.from] = fold.to;
    }
};

const Direct& DirectTable() {
    static const Direct table; // built once, by any thread
    return table;
}

} // namespace

uint32_t FoldCodePoint(uint32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
    if (c > 0xFFFF) return c;
    return DirectTable().to[c];
}

size_t FoldVariants(uint32_t code_point, uint32_t* variants) {
    const uint32_t folded = FoldCodePoint(code_point);
    size_t count = 0;
    variants[count++] = folded;
    if (folded < 0x80) {
        if (folded >= 'a' && folded <= 'z') variants[count++] = folded - 0x20;
        return count;
    }
    const ByTarget& targets = Targets();
    const UnicodeFold* end = targets.folds + kUnicodeFoldCount;
    const UnicodeFold* at =
        std::lower_bound(targets.folds, end, folded,
                         [](const UnicodeFold& f, uint32_t value) { return f.to < value; });
    for (; at != end && at->to == folded && count < kMaxFoldVariants; ++at) variants[count++] = at->from;
    return count;
}

//-----------------------------------------------------------------------------
// [SECTION] UTF-8
//-----------------------------------------------------------------------------

Utf8Char DecodeUtf8(const char* text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    const unsigned char b0 = s[0];
    if (b0 < 0x80) return {b0, 1, true};
    const auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF && cont(s[1])) {
        return {(uint32_t{b0} & 0x1F) << 6 | (s[1] & 0x3F), 2, true};
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && cont(s[1]) && cont(s[2])) {
        const uint32_t c = (uint32_t{b0} & 0x0F) << 12 | (uint32_t{s[1]} & 0x3F) << 6 | (s[2] & 0x3F);
        // Neither an overlong form nor a surrogate.
        if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) return {c, 3, true};
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && cont(s[1]) && cont(s[2]) && cont(s[3])) {
        const uint32_t c = (uint32_t{b0} & 0x07) << 18 | (uint32_t{s[1]} & 0x3F) << 12 |
                           (uint32_t{s[2]} & 0x3F) << 6 | (s[3] & 0x3F);
        if (c >= 0x10000 && c <= 0x10FFFF) return {c, 4, true};
    }
    return {b0, 1, false};
}

size_t EncodeUtf8(uint32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
}

bool FoldsBeyondAscii(const char* text, size_t length) {
    std::string copy(text, length); // ended by its zero byte for the decoder
    for (size_t i = 0; i < length;) {
        if (static_cast<unsigned char>(copy[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Char c = DecodeUtf8(copy.c_str() + i);
        if (c.valid) {
            uint32_t variants[kMaxFoldVariants];
            if (FoldVariants(c.code_point, variants) > 1) return true;
        }
        i += c.length;
    }
    return false;
}

void AppendFolded(const char* text, size_t length, std::string* out) {
    // A copy ended by a zero byte keeps the decoder inside the text.
    std::string copy(text, length);
    for (size_t i = 0; i < length;) {
        const unsigned char b = static_cast<unsigned char>(copy[i]);
        if (b < 0x80) {
            out->push_back(static_cast<char>((b >= 'A' && b <= 'Z') ? b + 0x20 : b));
            ++i;
            continue;
        }
        const Utf8Char c = DecodeUtf8(copy.c_str() + i);
        const uint32_t folded = c.valid ? FoldCodePoint(c.code_point) : c.code_point;
        if (!c.valid || folded == c.code_point) {
            out->append(copy, i, c.length);
        } else {
            char bytes[4];
            out->append(bytes, EncodeUtf8(folded, bytes));
        }
        i += c.length;
    }
}

std::string FoldedText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    AppendFolded(text.data(), text.size(), &out);
    return out;
}

//-----------------------------------------------------------------------------
// [SECTION] Folded comparison
//-----------------------------------------------------------------------------

namespace {

// A few bytes, without a call.
inline bool SameBytes(const char* a, const char* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

} // namespace

size_t FoldedPrefixAt(const char* at, const std::string& folded) {
    const size_t n = folded.size();
    const char* want = folded.data();
    size_t i = 0, j = 0;
    while (j < n) {
        const unsigned char b = static_cast<unsigned char>(at[i]);
        if (b == 0) return 0;
        if (b < 0x80) {
            const char lower = static_cast<char>((b >= 'A' && b <= 'Z') ? b + 0x20 : b);
            if (want[j] != lower) return 0;
            ++i;
            ++j;
            continue;
        }
        const Utf8Char c = DecodeUtf8(at + i);
        const uint32_t f = c.valid ? FoldCodePoint(c.code_point) : c.code_point;
        if (!c.valid || f == c.code_point) {
            if (j + c.length > n || !SameBytes(want + j, at + i, c.length)) return 0;
            j += c.length;
        } else {
            char bytes[4];
            const size_t size = EncodeUtf8(f, bytes);
            if (j + size > n || !SameBytes(want + j, bytes, size)) return 0;
            j += size;
        }
        i += c.length;
    }
    return i;
}

const char* FindFolded(const char* line, const std::string& folded, size_t* length) {
    for (const char* p = line; *p;) {
        const size_t spans = FoldedPrefixAt(p, folded);
        if (spans != 0) {
            *length = spans;
            return p;
        }
        p += static_cast<unsigned char>(*p) < 0x80 ? 1 : DecodeUtf8(p).length;
    }
    return nullptr;
}
