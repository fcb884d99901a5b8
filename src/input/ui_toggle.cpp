// The overlay's shown/hidden state (ui_toggle.h). The toggle runs on the
// thread that reads raw input or on the window thread; the presenting thread
// only reads ShowingUI.
#include "input/ui_toggle.h"

#include "debug_log/debug_log.h"
#include "frame/deferred_work.h"
#include "game_hooks/console_bridge.h"
#include "input/input_queue.h"

std::atomic<bool> ShowingUI{false};
std::atomic<uint32_t> OverlayOpenings{0};
bool PauseGameOnOpen = false;
void (*RestoreGameCursorClip)() = nullptr;

void OnHotheyActivate(uint64_t /*userdata*/) {
    const bool showing = !ShowingUI.load();
    // The marker goes in before the overlay counts as shown: whatever the
    // window procedure queues from then on comes after it.
    if (showing) {
        InputQueuePushShown();
        OverlayOpenings.fetch_add(1, std::memory_order_relaxed);
    }
    ShowingUI.store(showing);
    DEBUG(" ui toggled");
    if (PauseGameOnOpen) {
        if (uint8_t* paused = GetGamePausedFlag()) *paused = showing ? 1 : 0;
    }
    if (!showing) {
        // Hiding is the moment the settings and bindings changed in the
        // overlay reach the file. The save runs at the next Present, on the
        // presenting thread: the toggle's thread (the game's window thread, as
        // a rule) never waits for the file or for a mod's ConfigCallback.
        RequestConfigSave();
        if (RestoreGameCursorClip != nullptr) RestoreGameCursorClip();
    }
}
