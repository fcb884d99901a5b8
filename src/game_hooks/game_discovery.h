// Game function discovery, the pure part: which place of the game
// executable each of the six console functions starts at, from ordered
// candidate signatures (the players' file's lines, then the built-in ones),
// matched in the loaded image and, for a function missing there, in the
// executable's code as its file holds it. Only a candidate that matches at
// exactly one place is used; a function no candidate finds gets the place
// nearest its signature, for a player to write a file line from.
//
// The OS seam (game_hook_init_win32.cpp) reads the image and the files, logs
// what is found here and hooks the game.
#pragma once

#include "game_hooks/signature_file.h"
#include "hook_api/signature_scanner.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr size_t kGameFunctionCount = 6;
enum GameFunctionId {
    kExecuteCommand,
    kConsolePrint,
    kIsGamePaused,
    kOnStartingConsoleCommand,
    kGetFormByID,
    kGetFormName,
};

// The built-in candidates of each function, in the order they are tried.
struct BuiltinSignatures {
    const char* const* texts;
    size_t count;
};
extern const BuiltinSignatures kBuiltinSignatures[kGameFunctionCount];

// The name the log and the signature file give the function.
const char* GameFunctionName(size_t function);

enum class FunctionState { kNotFound, kFound, kAmbiguous };

struct FunctionDiscovery {
    FunctionState state = FunctionState::kNotFound;
    size_t offset = 0;       // where the function starts, from the image base
    int builtin = 0;         // the built-in candidate that found it (1-based), or 0
    int builtin_count = 0;
    int file_line = 0;       // the signature file's line that found it, or 0
    bool from_file = false;  // found in the executable's file, not in the loaded image
    size_t ambiguous[2] = {0, 0}; // the first two places of an ambiguous candidate
    bool has_nearest = false;     // only for a function no candidate matched
    size_t nearest_offset = 0;
    size_t nearest_matching = 0, nearest_count = 0;
    std::string nearest_bytes;
    // Lines for the log, in order, each beginning with a blank.
    std::vector<std::string> notes;
    // Set by the OS seam: the module whose jump the function's first bytes
    // hold ("OtherMod.dll+0x1234"), when they differ from the file's.
    std::string hooked_by;
};

struct DiscoveryInput {
    const uint8_t* image = nullptr; // the loaded image, from its base
    size_t size = 0;
    const char* module_name = "";   // the executable's file name, for module+offset
    const std::vector<SignatureFileLine>* file_lines = nullptr;
    bool has_game_version = false;
    GameVersion game_version;
    // The executable's image as its file holds it (built by BuildFileImage),
    // of the same size; asked for at most once, and only when a function is
    // missing in the loaded image. Null, or a null result: not used.
    std::function<const std::vector<uint8_t>*()> file_image;
};

void DiscoverGameFunctions(const DiscoveryInput& input, FunctionDiscovery results[kGameFunctionCount]);

// The game versions this build names: the oldest the read-me names and the
// one the plug-in's version record names.
inline constexpr GameVersion kOldestSupportedGame = {{1, 11, 36, 0}};
inline constexpr GameVersion kNewestSupportedGame = {{1, 13, 61, 0}};
bool GameVersionSupported(const GameVersion& version);

// What start-up found, for the Help tab and the console tab: written once
// on the start-up thread before the first frame, read by the presenting one.
struct GameDiscoveryReport {
    bool ran = false;
    bool has_game_version = false;
    GameVersion game_version;
    FunctionDiscovery functions[kGameFunctionCount];
};
extern GameDiscoveryReport game_discovery_report;

// "standin_game.exe+0x1A2B".
std::string ModuleOffset(const char* module_name, size_t offset);

// The start in [0, size - pattern.size()] at which the most pattern entries
// match (a wildcard always does), ties to the lowest; false when the pattern
// does not fit. Each start costs a compare per fixed entry (vectors of 32
// starts), so a large image is searched in parts on helper threads; a chunk
// of starts that can no longer beat the best so far is given up early.
bool FindNearestCandidate(const uint8_t* image, size_t size, const SignaturePattern& pattern,
                          size_t* offset, size_t* matching);
// How many parts (threads) the scans of a large image use: 0 lets the
// image's size and the processor decide; tests force a number.
void SetDiscoveryParts(size_t parts);

// The same by the plain definition: the reference the fast search is tested
// against.
bool FindNearestCandidateNaive(const uint8_t* image, size_t size, const SignaturePattern& pattern,
                               size_t* offset, size_t* matching);

// A 64-bit PE file laid out as the loader maps it at live's address (headers
// and each section at its place, the base relocations applied for that
// address), into image (size bytes, the loaded image's SizeOfImage). False
// with the reason when the file is not that executable, or when its code
// does not read as the loaded code (a packed or encrypted file: its code
// sections on disk differ from what runs in most of their bytes).
bool BuildFileImage(const uint8_t* file, size_t file_size, const uint8_t* live, size_t size,
                    std::vector<uint8_t>* image, std::string* why);

// Where a jump at the start of code leads: jmp rel32, jmp rel8, jmp [rip+d32]
// (read through read_pointer) and mov rax, imm64; jmp rax. False for other
// code. address is where code lies in the process.
bool JumpTarget(const uint8_t* code, size_t available, uintptr_t address,
                const std::function<bool(uintptr_t slot, uintptr_t* value)>& read_pointer,
                uintptr_t* target);
