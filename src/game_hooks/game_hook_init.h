// Game function discovery: finds the game's console functions by signature
// in the game executable and puts the console bridge's hooks in front of
// them. Runs once, on the start-up thread.
#pragma once

#include <cstddef>

inline constexpr size_t kGameSignatureCount = 6;
// In search order: ExecuteCommand, ConsolePrint, is_game_paused,
// OnStartingConsoleCommand, GetFormByID, GetFormName.
extern const char* const kGameSignatures[kGameSignatureCount];

void GameHook_Init();
