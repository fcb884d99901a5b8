/* A mod that faults on purpose, in each place OrvelConsole calls into a mod.
 * Built twice from this source:
 *
 *  FaultMod.dll registers one mod per case:
 *   - "FDraw":   its DrawCallback writes through a null pointer;
 *   - "FChild":  its DrawCallback faults with a child window, a style
 *                     variable, a colour and an ID open (fault_mod_imgui.cpp);
 *   - "FHotkey": its hotkey "Divide" divides by zero;
 *   - "FConfig": its ConfigCallback throws a C++ exception at a save
 *                     (fault_mod_imgui.cpp); its tab draws while it runs.
 *  FaultReceiver.dll (FAULT_IN_RECEIVER) registers "FReceiver" with a
 *  tab and then faults in its receiver.
 *
 * Every tab that runs prints "<name> drew" to the game's console once per
 * enabling, so a script can tell a tab that draws from one that does not. */
#include "orvel_console.h"

#include <stdbool.h>
#include <stdint.h>
#include <string.h>

#include "standin_game/plugin_record.h"

#define FAULT_EXPORT __declspec(dllexport)

#if defined(FAULT_IN_RECEIVER)
FAULT_EXPORT const PluginVersionRecord SFSEPlugin_Version = {
    1, 1, "FaultReceiver", "Tests", 1, 1, {STANDIN_GAME_VERSION}, {0, 0, 0}};
#else
FAULT_EXPORT const PluginVersionRecord SFSEPlugin_Version = {
    1, 1, "FaultMod", "Tests", 1, 1, {STANDIN_GAME_VERSION}, {0, 0, 0}};
#endif

FAULT_EXPORT bool SFSEPlugin_Load(const void* loader) {
    (void)loader;
    return true;
}

static const OrvelAPI* g_api;
static volatile int g_zero;

/* fault_mod_imgui.cpp */
void FaultWithChildOpen(void* imgui_context);
void ThrowFromConfig(ConfigAction action);

static uint32_t g_kept;

/* FConfig's one setting, read and drawn (its save throws first). */
void FaultConfigSettings(ConfigAction action) {
    g_api->config->ConfigU32(action, "Kept", &g_kept);
}

static void NullWrite(void) {
    *(volatile int*)(uintptr_t)g_zero = 1;
}

static void DrawFaulting(void* imgui_context) {
    (void)imgui_context;
    g_api->draw->Text("FDraw is about to write through a null pointer");
    NullWrite();
}

static void DrawConfigTab(void* imgui_context) {
    static bool printed;
    (void)imgui_context;
    g_api->draw->Text("FConfig runs");
    if (!printed) g_api->console->PrintText("FConfig drew");
    printed = true;
}

static void Divide(uint64_t userdata) {
    volatile int result = (int)userdata / g_zero;
    (void)result;
}

#if defined(FAULT_IN_RECEIVER)
static void DrawReceiverTab(void* imgui_context) {
    (void)imgui_context;
    g_api->draw->Text("FReceiver should be stopped");
    g_api->console->PrintText("FReceiver drew");
}
#endif

FAULT_EXPORT void OrvelConsoleReceiver(const OrvelAPI* api) {
    const CallbackTable* callbacks = api->callback;
    ModHandle mod;
    g_api = api;
#if defined(FAULT_IN_RECEIVER)
    mod = callbacks->RegisterMod("FReceiver");
    callbacks->RegisterDrawCallback(mod, DrawReceiverTab);
    NullWrite();
#else
    mod = callbacks->RegisterMod("FDraw");
    callbacks->RegisterDrawCallback(mod, DrawFaulting);
    mod = callbacks->RegisterMod("FChild");
    callbacks->RegisterDrawCallback(mod, FaultWithChildOpen);
    mod = callbacks->RegisterMod("FHotkey");
    callbacks->RegisterHotkeyCallback(mod, Divide);
    callbacks->RequestHotkey(mod, "Divide", 10);
    mod = callbacks->RegisterMod("FConfig");
    callbacks->RegisterDrawCallback(mod, DrawConfigTab);
    callbacks->RegisterConfigCallback(mod, ThrowFromConfig);
#endif
}
