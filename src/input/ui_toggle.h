// The overlay's shown/hidden state and its toggle (the "OrvelConsole" hotkey).
//
// The toggle runs on the game's input side (the thread reading raw input, or
// the window thread for the F1 fallback); the presenting thread reads
// ShowingUI at every frame, so a change takes effect at the next frame.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<bool> ShowingUI;
// How many times the overlay has been opened: the frame that sees it change
// draws the first frame of an opening.
extern std::atomic<uint32_t> OverlayOpenings;
// A setting of the "(internal)" mod: pause the game while the overlay is shown.
extern bool PauseGameOnOpen;
// Set by the input hooks: gives the game back the cursor confinement it asked
// for while the overlay was shown (null: nothing to restore).
extern void (*RestoreGameCursorClip)();

// The internal mod's HotkeyCallback; the userdata is ignored.
void OnHotheyActivate(uint64_t userdata);
