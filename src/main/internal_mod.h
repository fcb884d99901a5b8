// The "(internal)" mod: the overlay's own settings (font scale, pause on
// open) and its show/hide hotkey, handled like any other mod's.
#pragma once

#include "orvel_console.h"

// Registers the mod through the table's CallbackTable, with the hotkey
// "OrvelConsole" bound to F1. Called once, by the system's own receiver.
void RegisterInternalMod(const OrvelAPI* api);
void InternalConfigCallback(ConfigAction action);

inline constexpr HotkeyCombo kOverlayHotkeyDefault = 0x70; // VK_F1
