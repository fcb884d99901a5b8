// The players' signature file, "OrvelConsoleSignatures.txt": extra
// signatures for the game functions, for a game version that moved them.
// Read at start-up, never written. Pure: text in, lines and problems out.
//
//   # a comment, also after a line
//   ConsolePrint = 48 85 D2 0F 84 ?? ?? 00 00 48 89 5C 24 +4 @1.14.70
//
// The name is a game function's as the log names it (upper or lower case
// alike); the signature is in the scanner's format; "+N" (decimal, or hex
// with 0x) says the function starts N bytes after the match; "@1.14.70" (or
// four parts) says which game version the line is for, and without it the
// line is for every version.
#pragma once

#include "hook_api/signature_scanner.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A game executable's file version: major.minor.build.revision.
struct GameVersion {
    uint16_t part[4] = {0, 0, 0, 0};
    bool operator==(const GameVersion&) const = default;
};
// "1.13.61" (the revision only when it is not 0: "1.13.61.2").
std::string FormatGameVersion(const GameVersion& version);
// "1.13.61" or "1.13.61.0"; false for anything else. parts (when given)
// receives how many parts the text has.
bool ParseGameVersion(const char* begin, const char* end, GameVersion* version, int* parts = nullptr);
// -1, 0 or 1.
int CompareGameVersions(const GameVersion& a, const GameVersion& b);

struct SignatureFileLine {
    int function = 0;      // index into the game functions, in search order
    int line = 0;          // 1-based line number in the file
    SignaturePattern pattern;
    std::string text;      // the signature's tokens, as written
    uint32_t offset = 0;   // +N
    bool has_version = false;
    GameVersion version;
    int version_parts = 0; // "@1.14.70" is for every revision of 1.14.70
    bool ForVersion(const GameVersion& game) const;
};

struct SignatureFileProblem {
    int line = 0;
    std::string what;
};

// The names a line may start with, in search order.
inline constexpr size_t kSignatureFileNameCount = 6;
extern const char* const kSignatureFileNames[kSignatureFileNameCount];

// The lines of the file in file order; a bad line is left out with the
// reason in problems, and the rest still counts. A line equal to an earlier
// one (same function, signature, offset and version) is a problem too.
void ParseSignatureFile(const char* text, size_t size, std::vector<SignatureFileLine>* lines,
                        std::vector<SignatureFileProblem>* problems);

// The bytes of a place as a signature: the signature's "??" tokens stay
// wildcards, every other token gives the byte found ("48 8B ?? 05").
std::string BytesAsSignature(const uint8_t* at, const SignaturePattern& pattern);
