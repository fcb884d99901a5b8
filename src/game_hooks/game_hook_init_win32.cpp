// Game function discovery: the six signatures of the game executable,
// searched once at start-up and hooked or remembered.
#include "game_hooks/game_hook_init.h"

#include "debug_log/debug_log.h"
#include "game_hooks/console_bridge.h"
#include "hook_api/hook_api.h"

// Byte for byte as the game's code starts; two of them end in a blank, which
// the scanner accepts after the last token.
const char* const kGameSignatures[kGameSignatureCount] = {
    "48 8b c4 48 89 50 ?? 4c 89 40 ?? 4c 89 48 ?? 55 53 56 57 41 55 41 56 41 57 48 8d",
    "48 85 D2 0F 84 ?? ?? 00 00 48 89 5C 24 ?? 55 56 57 41 56 41 57 48 8B EC 48 83 EC ?? 4C 8B FA",
    "48 8b 0d ?? ?? ?? ?? 80 79 ?? 00 0f 94 c0 88 41 ?? b0 01 C3",
    "40 53 48 83 EC ?? 8B 02 48 8B D9 83 F8 ?? 75 ?? 48",
    "88 54 24 ?? 55 53 56 57 48 8b ec 48 83 ec ?? 48 8b f9 33 f6 48 85 c9 ",
    "48 89 4c 24 ?? 53 48 83 EC ?? 48 8D 1D ?? ?? ?? ?? 48 85 C9 ",
};

void GameHook_Init() {
    // One pass over the image finds all six; the steps below then run in
    // their fixed order, each independent of the others' results.
    void* found[kGameSignatureCount] = {};
    AOBScanEXEAll(kGameSignatures, kGameSignatureCount, found);

    DEBUG(" Hooking ExecuteCommand");
    if (found[0] != nullptr) {
        Game_ConsoleRun = reinterpret_cast<GameConsoleRunFn>(
            HookFunction(found[0], reinterpret_cast<void*>(&HookedConsoleRun)));
    } else {
        DEBUG(" Failed to find ExecuteCommand");
    }

    DEBUG(" Hooking ConsolePrint");
    if (found[1] != nullptr) {
        Game_ConsolePrint = reinterpret_cast<GameConsolePrintFn>(
            HookFunction(found[1], reinterpret_cast<void*>(&HookedConsolePrint)));
    } else {
        DEBUG(" Failed to find ConsolePrint");
    }

    DEBUG(" Hooking is_game_paused");
    is_game_paused = static_cast<const uint8_t*>(found[2]);
    if (is_game_paused == nullptr) DEBUG(" Failed to find is_game_paused");

    DEBUG(" Hooking OnStartingConsoleCommand");
    if (found[3] != nullptr) {
        Game_OnStartingConsoleCommand = reinterpret_cast<GameOnStartingConsoleCommandFn>(
            HookFunction(found[3], reinterpret_cast<void*>(&HookedOnStartingConsoleCommand)));
    } else {
        DEBUG(" Failed to hook OnStartingConsoleCommand");
    }

    DEBUG(" Hooking GetFormByID");
    Game_GetFormByID = found[4];
    if (Game_GetFormByID == nullptr) DEBUG(" Failed to find GetFormByID");

    DEBUG(" Hooking GetFormName");
    Game_GetFormName = found[5];
    if (Game_GetFormName == nullptr) DEBUG(" Failed to find GetFormName");
}
