// The Hotkeys tab of the "Mod Menu": the mods with a HotkeyCallback on the
// left, the chosen mod's hotkeys on the right with a button per row to set or
// unset the combination. Drawn on the presenting thread inside a frame.
#pragma once

#include <cstdint>

extern uint32_t HotkeysSelectedMod; // row of HotkeyCallbackOwners, 0xFFFFFFFF: none
extern uint32_t HotkeysFirstRow;    // index in Hotkeys of the first row shown
extern uint32_t HotkeysRowCount;

void DrawHotkeysTab();
