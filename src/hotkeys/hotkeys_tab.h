// The Hotkeys tab of the "Mod Menu": the mods with a HotkeyCallback on the
// left, the chosen mod's hotkeys on the right with a button per row to set or
// unset the combination; a hotkey whose combination another one holds too is
// marked, and "Show conflicts" lists only those, across all mods. Drawn on the
// presenting thread inside a frame.
#pragma once

#include <cstdint>

extern uint32_t HotkeysSelectedMod; // row of HotkeyCallbackOwners, 0xFFFFFFFF: none
extern uint32_t HotkeysFirstRow;    // index in Hotkeys of the chosen mod's first hotkey
extern uint32_t HotkeysRowCount;    // how many hotkeys the chosen mod has
extern bool HotkeysShowConflicts;   // list only the hotkeys that share a combination

void DrawHotkeysTab();
