// The signatures of the game's console functions, searched once at start-up
// (and by the signature-scan benchmark).
#include "game_hooks/game_discovery.h"
#include "game_hooks/game_hook_init.h"

// Byte for byte as the game's code starts; two of them end in a blank, which
// the scanner accepts after the last token. These are also each function's
// first built-in candidate.
const char* const kGameSignatures[kGameSignatureCount] = {
    "48 8b c4 48 89 50 ?? 4c 89 40 ?? 4c 89 48 ?? 55 53 56 57 41 55 41 56 41 57 48 8d",
    "48 85 D2 0F 84 ?? ?? 00 00 48 89 5C 24 ?? 55 56 57 41 56 41 57 48 8B EC 48 83 EC ?? 4C 8B FA",
    "48 8b 0d ?? ?? ?? ?? 80 79 ?? 00 0f 94 c0 88 41 ?? b0 01 C3",
    "40 53 48 83 EC ?? 8B 02 48 8B D9 83 F8 ?? 75 ?? 48",
    "88 54 24 ?? 55 53 56 57 48 8b ec 48 83 ec ?? 48 8b f9 33 f6 48 85 c9 ",
    "48 89 4c 24 ?? 53 48 83 EC ?? 48 8D 1D ?? ?? ?? ?? 48 85 C9 ",
};

namespace {

// The second candidates keep the part of each function's start that game
// updates have left alone so far and let go of what the compiler chooses
// anew at each build (the registers saved last, the size of a jump, the
// tail of a short function). Looser, so they are tried second, and used
// only where they match at one place.
const char* const kExecuteCommandCandidates[] = {
    kGameSignatures[0],
    "48 8b c4 48 89 50 ?? 4c 89 40 ?? 4c 89 48 ?? 55 53 56 57 41",
};
const char* const kConsolePrintCandidates[] = {
    kGameSignatures[1],
    "48 85 D2 0F 84 ?? ?? ?? ?? 48 89 5C 24 ?? 55 56 57 41 56 41 57 48 8B EC",
};
const char* const kIsGamePausedCandidates[] = {
    kGameSignatures[2],
    "48 8b 0d ?? ?? ?? ?? 80 79 ?? 00 0f 94 c0 88 41 ??",
};
const char* const kOnStartingConsoleCommandCandidates[] = {
    kGameSignatures[3],
    "40 53 48 83 EC ?? 8B 02 48 8B D9 83 F8 ??",
};
const char* const kGetFormByIDCandidates[] = {
    kGameSignatures[4],
    "88 54 24 ?? 55 53 56 57 48 8b ec 48 83 ec ?? 48 8b f9",
};
const char* const kGetFormNameCandidates[] = {
    kGameSignatures[5],
    "48 89 4c 24 ?? 53 48 83 EC ?? 48 8D 1D",
};

} // namespace

const BuiltinSignatures kBuiltinSignatures[kGameFunctionCount] = {
    {kExecuteCommandCandidates, 2}, {kConsolePrintCandidates, 2},  {kIsGamePausedCandidates, 2},
    {kOnStartingConsoleCommandCandidates, 2}, {kGetFormByIDCandidates, 2}, {kGetFormNameCandidates, 2},
};
