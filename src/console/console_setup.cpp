// The console's registration as a mod, its buffers and its hotkey commands.
#include "console/console.h"

#include "console/console_look.h"

#include "game_hooks/console_bridge.h"

#include <cstdio>

// Registers the console with the callback table and keeps the API tables that the rest of the
// console calls through. setup_console has to run first, since these pointers are null until it
// fills them and both callbacks below use them. The config callback moves the hotkey command texts
// to and from the configuration, and the hotkey callback runs the text in the pressed slot.
const LogBufferTable* console_logs = nullptr;
const DrawTable* console_draw = nullptr;
const ConfigTable* console_config = nullptr;
const ConsoleTable* console_game = nullptr;
char hotkey_commands[kHotkeyCommandCount][kHotkeyCommandSize];

namespace {
ModHandle g_console_mod = 0;
}

void setup_console(const OrvelAPI* api) {
    // Everything goes through the tables a mod receives.
    const CallbackTable* callbacks = api->callback;
    g_console_mod = callbacks->RegisterMod("OrvelConsole");
    callbacks->RegisterDrawCallback(g_console_mod, draw_console_window);
    callbacks->RegisterConfigCallback(g_console_mod, console_config_callback);
    callbacks->RegisterHotkeyCallback(g_console_mod, console_hotkey_callback);
    for (uint32_t i = 0; i < kHotkeyCommandCount; ++i) {
        char name[32];
        snprintf(name, sizeof name, "HotkeyCommand %u", i);
        // The index i goes along as the number console_hotkey_callback looks up in
        // hotkey_commands.
        callbacks->RequestHotkey(g_console_mod, name, i);
    }
    console_logs = api->log_buffer;
    console_draw = api->draw;
    console_config = api->config;
    console_game = api->console;
    // A handle kept from an earlier setup is used again, so the history is restored only once.
    if (console_input_handle == 0) {
        console_input_handle =
            console_logs->LogBufferRestore("ConsoleInput", "OrvelConsoleInput.txt");
    }
    console_history = console_input_handle;
    console_output = console_game->GetConsoleOutputHandle();
    console_input[0] = '\0';
    // Comes after both handles are set, because it reads each buffer's clear count through them.
    reset_console_views();
}

void console_config_callback(ConfigAction action) {
    // In the Settings tab the look comes first, above the sixteen commands.
    if (action == ConfigAction_Edit) console_look_config(console_config, action);
    for (uint32_t i = 0; i < kHotkeyCommandCount; ++i) {
        char key[32];
        // Slot 3 gives "Hotkey Command3" here but "HotkeyCommand 3" as the hotkey's name.
        snprintf(key, sizeof key, "Hotkey Command%u", i);
        console_config->ConfigString(action, key, hotkey_commands[i], kHotkeyCommandSize);
    }
    if (action != ConfigAction_Edit) console_look_config(console_config, action);
}

void console_hotkey_callback(uint64_t userdata) {
    if (userdata >= kHotkeyCommandCount) return;
    const char* command = hotkey_commands[userdata];
    // An empty slot does nothing.
    if (command[0] != '\0') console_game->RunCommand(command);
}
