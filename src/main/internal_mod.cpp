// The "(internal)" mod (internal_mod.h): registered by the system's own
// receiver on the start-up thread; its callbacks run where every mod's do.
#include "main/internal_mod.h"

#include "hotkeys/hotkeys.h"
#include "input/gamepad.h"
#include "input/ui_toggle.h"
#include "main_window/main_window.h"
#include "main_window/overlay_font.h"
#include "pipe_server/pipe_server.h"
#include "settings/config_bindings.h"
#include "simple_draw/simple_draw.h"

#include <imgui.h>

#include <cstdio>

void RegisterInternalMod(const OrvelAPI* api) {
    const CallbackTable* callbacks = api->callback;
    const ModHandle mod = callbacks->RegisterMod("(internal)");
    callbacks->RegisterConfigCallback(mod, InternalConfigCallback);
    callbacks->RegisterHotkeyCallback(mod, OnHotheyActivate);
    // Unlike a requested hotkey this one is bound from the start; the
    // configuration or the Hotkeys tab may rebind it.
    HotkeyAdd(mod, "OrvelConsole", 0, kOverlayHotkeyDefault, kHotkeyOverlayToggle);
}

namespace {

// The external console's setting: read at start-up, edited in the Settings
// tab; either way the pipe server follows it at once.
void ExternalConsoleSetting(ConfigAction action) {
    ConfigBool(action, "External console", &ExternalConsoleEnabled);
    if (action == ConfigAction_Edit) {
        simple_draw::Text("Lets this account's tools run commands and read output.");
    }
    if (action == ConfigAction_Read || action == ConfigAction_Edit) ExternalConsoleApply(ExternalConsoleEnabled);
}

// "Gamepad toggle": stored by its name ("L3+R3"), chosen from a list in the
// Settings tab. A stored name that names no chord keeps the default.
void GamepadToggleSetting(ConfigAction action) {
    const char* const kKey = "Gamepad toggle";
    GamepadChord chord = GamepadToggleChord.load();
    if (action == ConfigAction_Edit) {
        int choice = static_cast<int>(chord);
        const char* names[kGamepadChordCount];
        for (uint32_t i = 0; i < kGamepadChordCount; ++i)
            names[i] = GamepadChordName(static_cast<GamepadChord>(i));
        if (ImGui::Combo(kKey, &choice, names, static_cast<int>(kGamepadChordCount)))
            GamepadToggleChord.store(static_cast<GamepadChord>(choice));
        return;
    }
    char name[32];
    snprintf(name, sizeof name, "%s", GamepadChordName(chord));
    if (action == ConfigAction_Write) {
        ConfigString(action, kKey, name, sizeof name);
    } else if (action == ConfigAction_Read) {
        ConfigString(action, kKey, name, sizeof name);
        GamepadToggleChord.store(GamepadChordFromName(name, chord));
    }
}

} // namespace

void InternalConfigCallback(ConfigAction action) {
    ConfigU32(action, "FontScaleOverride", &FontScaleOverride);
    ConfigBool(action, "Pause Game when OrvelConsole opened", &PauseGameOnOpen);
    ExternalConsoleSetting(action);
    GamepadToggleSetting(action);
    // Every mod's bindings are written during this mod's turn, after its own
    // two settings.
    if (action == ConfigAction_Write) HotkeysSave();
    // A value loaded at start-up or edited in the Settings tab shows at the
    // next frame.
    if (ImGui::GetCurrentContext() != nullptr) {
        // Right at once with the atlas as it is; the frame rasterises the font
        // at the new size before the next one.
        ImGui::GetIO().FontGlobalScale = OverlayFontGlobalScale(FontScaleOverride);
    }
}
