// Signature scanner: finds code by a byte signature written as text
// ("48 8b ?? 05 4?"): two-character tokens separated by single blanks, each
// character a hexadecimal digit or '?' for a wildcard half-byte.
//
// The scan looks for the pattern's rarest fully specified byte pair (by how
// often bytes occur in x86-64 code) 16, 32 or 64 positions at a time
// and compares the whole masked pattern only there. Pure: bytes in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One entry per token: mask in the high byte, value in the low byte. An image
// byte b matches when (b & mask) == value.
using SignaturePattern = std::vector<uint16_t>;

// Parses the text. An invalid character is an assertion; a bad separator is
// logged (" signature-bad format: %s") and gives false.
bool ParseSignature(const char* text, SignaturePattern* pattern);

// The first start in [begin, begin + size) at which the whole pattern
// matches inside the range, or null. An empty pattern matches nowhere.
const uint8_t* ScanSignature(const uint8_t* begin, size_t size, const SignaturePattern& pattern);

// Several patterns in one pass over the range: results[i] is what
// ScanSignature would give for patterns[i].
void ScanSignatures(const uint8_t* begin, size_t size, const SignaturePattern* patterns, size_t count,
                    const uint8_t** results);

// The same pass, going on past each pattern's first match to its second:
// seconds[i] is the next start after results[i] at which patterns[i]
// matches, or null (none, or no first match).
void ScanSignaturesFirstTwo(const uint8_t* begin, size_t size, const SignaturePattern* patterns,
                            size_t count, const uint8_t** results, const uint8_t** seconds);

// The plain definition, one start after the other: the reference the fast
// scan is tested against.
const uint8_t* ScanSignatureNaive(const uint8_t* begin, size_t size, const SignaturePattern& pattern);

// How often a byte value occurs in x86-64 code, in parts of 65536: the
// table the scan picks its anchors by.
uint32_t CodeByteFrequency(uint8_t byte);

// The vector width the scan uses: 64 with AVX-512, 32 with AVX2, else 16, as
// CpuVectorLevel (hook_api/cpu_features.h) says; tests force a lower level
// there.
int SignatureScanWidth();
