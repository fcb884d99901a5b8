#include "main/ui_toggle.h"

#include "debug_log/debug_log.h"
#include "game_hooks/console_bridge.h"
#include "settings/config_file.h"

std::atomic<bool> ShowingUI{false};
bool PauseGameOnOpen = false;

void OnHotheyActivate(uint64_t /*userdata*/) {
    const bool showing = !ShowingUI.load();
    ShowingUI.store(showing);
    DEBUG(" ui toggled");
    if (PauseGameOnOpen) {
        if (uint8_t* paused = GetGamePausedFlag()) *paused = showing ? 1 : 0;
    }
    // Hiding is the moment the settings and bindings changed in the overlay
    // reach the file.
    if (!showing) SaveSettingsRegistry();
}
