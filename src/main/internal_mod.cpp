// The "(internal)" mod (internal_mod.h): registered by the system's own
// receiver on the start-up thread; its callbacks run where every mod's do.
#include "main/internal_mod.h"

#include "hotkeys/hotkeys.h"
#include "input/ui_toggle.h"
#include "main_window/main_window.h"
#include "main_window/overlay_font.h"
#include "pipe_server/pipe_server.h"
#include "settings/config_bindings.h"
#include "simple_draw/simple_draw.h"

#include <imgui.h>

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

} // namespace

void InternalConfigCallback(ConfigAction action) {
    ConfigU32(action, "FontScaleOverride", &FontScaleOverride);
    ConfigBool(action, "Pause Game when OrvelConsole opened", &PauseGameOnOpen);
    ExternalConsoleSetting(action);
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
