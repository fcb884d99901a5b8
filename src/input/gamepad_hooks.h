// The game pad on Windows: the overlay's own reads of the pad through XInput
// (frame thread) and the game's, through its XInput imports.
#pragma once

#include "input/gamepad.h"

// Start-up: patches the game's imports of XInputGetState (from each XInput
// DLL it imports), so that its reads see nothing pressed while the overlay
// is shown.
void InstallGamepadHooks();

// Window thread: a device came or went (WM_DEVICECHANGE); the next frame
// looks for a pad again.
void GamepadDevicesChanged();

// Frame thread, at every Present: reads the pad in use (nothing at all while
// no pad has been seen) and shows or hides the overlay when the chord is
// held.
void GamepadBeforeFrame();

// Frame thread, in the overlay's frame before Dear ImGui's NewFrame: this
// frame's reading as Dear ImGui's gamepad keys (buttons held as the overlay
// opened count only once let go).
void GamepadFeedImGui();

// Frame thread, inside the overlay's frame after the windows were built:
// B (or Escape) closes the overlay unless a text field was being edited (it
// leaves the field instead); a text field the pad's A just activated opens
// Steam's on-screen keyboard in Steam's handheld session.
void GamepadAfterWindows();

// For the tests: whether the frame reads a pad now.
bool GamepadInUse();
