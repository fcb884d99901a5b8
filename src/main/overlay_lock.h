// The overlay lock: serialises everything the presenting thread and the
// game's window/input thread share. A frame holds it from the renderer's new
// frame to its flush; the window procedure holds it while it feeds Dear ImGui
// or releases the renderer; the hotkey registry holds it while it looks a key
// up or captures one; a configuration save from the input side holds it.
//
// It is re-entrant: a save from the Settings tab runs inside a frame on the
// same thread. Never hold it across the game's own window procedure, its
// Present, or a mod's or the game's callback: the game may be waiting there
// for its other thread, which may be waiting for this lock.
#pragma once

#include <mutex>

extern std::recursive_mutex OverlayLock;

using OverlayLockGuard = std::lock_guard<std::recursive_mutex>;
