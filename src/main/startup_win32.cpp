// Entry from the loader and the one-time start-up.
//
// The loader's attach only patches the game's import of CreateDXGIFactory2;
// everything else runs inside the game's first factory creation, on the game
// thread that makes it, before any swap chain exists.
#include "broadcast_api/broadcast_api.h"
#include "debug_log/debug_log.h"
#include "frame/dxgi_hooks.h"
#include "game_hooks/game_hook_init.h"
#include "hook_api/hook_api.h"
#include "input/gamepad_hooks.h"
#include "input/input_hooks.h"
#include "main/crash_line.h"
#include "main/dll_dir.h"
#include "main/receiver.h"
#include "main/shutdown.h"
#include "settings/config_file.h"

#include <imgui.h>

bool RunHooksOnlyOnce = true;

namespace {
HMODULE g_own_module = nullptr;
} // namespace

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_DETACH) {
        // Unload or process exit: our threads have ended (they keep the DLL
        // loaded while they run) or been killed; every file is written now.
        ShutDownFiles();
        return TRUE;
    }
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    ASSERT(RunHooksOnlyOnce == true);
    g_own_module = module;
    // No log line here: DLL_DIR is not set yet, and this runs under the
    // loader lock.
    OLD_CreateDXGIFactory2 = reinterpret_cast<CreateDXGIFactory2Fn>(
        HookIATEntry("sl.interposer.dll", "CreateDXGIFactory2",
                     reinterpret_cast<void*>(&FAKE_CreateDXGIFactory2)));
    if (OLD_CreateDXGIFactory2 == nullptr) {
        OLD_CreateDXGIFactory2 = reinterpret_cast<CreateDXGIFactory2Fn>(HookIATEntry(
            "dxgi.dll", "CreateDXGIFactory2", reinterpret_cast<void*>(&FAKE_CreateDXGIFactory2)));
    }
    ASSERT(OLD_CreateDXGIFactory2 != NULL);
    RunHooksOnlyOnce = false;
    return TRUE;
}

void SetupModMenu() {
    SetDllDir(g_own_module);
    DEBUG(" Initializing OrvelConsole...");
    DEBUG(" OrvelConsole Version: 1.4.3");
    InstallCrashLine();

    OLD_GetRawInputData = reinterpret_cast<GetRawInputDataFn>(HookIATEntry(
        "user32.dll", "GetRawInputData", reinterpret_cast<void*>(&FAKE_GetRawInputData)));
    DEBUG(" Hook GetRawInputData: %p", reinterpret_cast<void*>(OLD_GetRawInputData));
    OLD_GetRawInputBuffer = reinterpret_cast<GetRawInputBufferFn>(HookIATEntry(
        "user32.dll", "GetRawInputBuffer", reinterpret_cast<void*>(&FAKE_GetRawInputBuffer)));
    DEBUG(" Hook GetRawInputBuffer: %p", reinterpret_cast<void*>(OLD_GetRawInputBuffer));
    OLD_ClipCursor = reinterpret_cast<ClipCursorFn>(
        HookIATEntry("user32.dll", "ClipCursor", reinterpret_cast<void*>(&FAKE_ClipCursor)));
    DEBUG(" Hook ClipCursor: %p", reinterpret_cast<void*>(OLD_ClipCursor));
    InstallGamepadHooks();

    ImGui::CreateContext();
    ImGui::GetIO().MouseDrawCursor = true; // the overlay draws its own cursor
    ImGui::StyleColorsDark();
    KeepImeOnWindowThread();
    DEBUG(" ImGui one time init completed!");

    GameHook_Init();
    BroadcastOrvelAPIMessage();
    ASSERT(orvelapi_load_selftest == true);
    LoadSettingsRegistry();
}
