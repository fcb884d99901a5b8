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

// The later candidates are the same code as the first in the form a
// rebuild of the game may give it: one more register saved, a jump that
// became short when the function shrank or long when it grew, the other
// encoding of a move. Each is about as specific as the first (no shorter
// cut of it, which could match some other function alone once the real one
// has changed). The pause-flag code and the
// form-name function have one: the bridge reads the first's exact form, and
// the second's start has no other form.
const char* const kExecuteCommandCandidates[] = {
    kGameSignatures[0],
    "48 8b c4 48 89 50 ?? 4c 89 40 ?? 4c 89 48 ?? 55 53 56 57 41 54 41 55 41 56 41 57 48 8d",
};
const char* const kConsolePrintCandidates[] = {
    kGameSignatures[1],
    "48 85 D2 74 ?? 48 89 5C 24 ?? 55 56 57 41 56 41 57 48 8B EC 48 83 EC ?? 4C 8B FA",
};
const char* const kIsGamePausedCandidates[] = {
    kGameSignatures[2],
};
const char* const kOnStartingConsoleCommandCandidates[] = {
    kGameSignatures[3],
    "40 53 48 83 EC ?? 8B 02 48 8B D9 83 F8 ?? 0F 85 ?? ?? ?? ?? 48",
};
const char* const kGetFormByIDCandidates[] = {
    kGameSignatures[4],
    "88 54 24 ?? 55 53 56 57 48 89 e5 48 83 ec ?? 48 8b f9 33 f6 48 85 c9 ",
};
const char* const kGetFormNameCandidates[] = {
    kGameSignatures[5],
};

} // namespace

const BuiltinSignatures kBuiltinSignatures[kGameFunctionCount] = {
    {kExecuteCommandCandidates, 2}, {kConsolePrintCandidates, 2},  {kIsGamePausedCandidates, 1},
    {kOnStartingConsoleCommandCandidates, 2}, {kGetFormByIDCandidates, 2}, {kGetFormNameCandidates, 1},
};
