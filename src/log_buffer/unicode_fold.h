// Upper and lower case alike beyond ASCII: the letters of the Basic
// Multilingual Plane that have a simple case mapping fold to one form (from
// the Unicode character data, turned into a table at build time by
// cmake/unicode_fold_table.cmake). ASCII folds only A to Z, and no character
// folds across between ASCII and the rest, so text and searches that are all
// ASCII compare exactly as before.
//
// Text is UTF-8; a byte that does not begin a well-formed character stands
// for itself and folds to nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct UnicodeFold {
    uint16_t from;
    uint16_t to;
};

// The character a code point folds to (itself when it has no other case).
uint32_t FoldCodePoint(uint32_t code_point);

// Every character that folds as code_point does, itself included (at most
// kMaxFoldVariants); returns how many.
inline constexpr size_t kMaxFoldVariants = 8;
size_t FoldVariants(uint32_t code_point, uint32_t* variants);

// One character of UTF-8 at text (which ends at a zero byte at the latest):
// its code point and length. A malformed or cut sequence is one byte, with
// valid false.
struct Utf8Char {
    uint32_t code_point;
    uint8_t length;
    bool valid;
};
Utf8Char DecodeUtf8(const char* text);
// Writes code_point (below 0x10000) as UTF-8; returns the bytes written (1 to 3).
size_t EncodeUtf8(uint32_t code_point, char* out);

// Whether text holds a character beyond ASCII that has another case: only
// then does a search for it need more than the ASCII comparison.
bool FoldsBeyondAscii(const char* text, size_t length);

// text with every character folded (A to Z as a to z; malformed bytes as
// they are), appended to out.
void AppendFolded(const char* text, size_t length, std::string* out);
std::string FoldedText(const std::string& text);

// Whether the text at `at` begins with the folded text `folded` when folded:
// the number of bytes of `at` it spans (it may differ from folded's length),
// or 0 when it does not. Reads no further than the zero byte ending `at`.
size_t FoldedPrefixAt(const char* at, const std::string& folded);

// Where folded (a folded, non-empty text) first occurs in line (ending at its
// zero byte), looked for at the beginning of each character: null when
// nowhere; *length gets the bytes it spans there.
const char* FindFolded(const char* line, const std::string& folded, size_t* length);
