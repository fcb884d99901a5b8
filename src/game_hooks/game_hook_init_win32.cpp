// Game function discovery: the six signatures of the game executable,
// searched once at start-up and hooked or remembered.
#include "game_hooks/game_hook_init.h"

#include "debug_log/debug_log.h"
#include "game_hooks/console_bridge.h"
#include "hook_api/hook_api.h"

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
