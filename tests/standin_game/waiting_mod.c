/* A mod whose tab waits for the game's window thread at every frame (a
 * SendMessage to the game window, as a mod showing a message box or asking
 * the window for its state would), built from the public header alone. The
 * overlay must keep drawing, and the game keep presenting, while it does. */
#include "orvel_console.h"

#include <windows.h>

#include <stdbool.h>
#include <stdint.h>

#include "standin_game/plugin_record.h"

__declspec(dllexport) const PluginVersionRecord SFSEPlugin_Version = {
    1, 1, "WaitingMod", "Tests", 1, 1, {STANDIN_GAME_VERSION}, {0, 0, 0}};

__declspec(dllexport) bool SFSEPlugin_Load(const void* loader) {
    (void)loader;
    return true;
}

static const OrvelAPI* api;
static unsigned answers;

static void draw_tab(void* imgui_context) {
    (void)imgui_context;
    HWND window = FindWindowW(L"StandinGameWindow", NULL);
    /* WM_APP + 7: the stand-in game's window answers 0x5EED. */
    if (window != NULL && SendMessageW(window, WM_APP + 7, 0, 0) == 0x5EED) ++answers;
    api->draw->Text("the game window answered %u times", answers);
    if (answers == 30) api->console->PrintText("waiting mod: 30 answers");
}

__declspec(dllexport) void OrvelConsoleReceiver(const OrvelAPI* table) {
    api = table;
    const ModHandle mod = api->callback->RegisterMod("Waiting Mod");
    api->callback->RegisterDrawCallback(mod, draw_tab);
}
