// Hotkey registry and dispatch: named hotkeys that mods request, the key
// combinations the player binds to them (kept in the configuration under
// "(hotkeys)"), and the key-press entry point that fires them.
//
// HotkeyReceiveKeypress runs on the thread that reads the game's raw input;
// the Hotkeys tab on the presenting thread. Both touch the registry only under
// the registry's own lock, held for a lookup, a capture, a rebuild or the
// tab's table, and no callback runs under it.
#pragma once

#include "orvel_console.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

struct Hotkey {
    ModHandle owner;
    HotkeyCombo combo; // 0: none
    uint64_t userdata;
    char name[32];
};

// Sorted by owner at every rebuild: an index is valid until the next one.
extern std::vector<Hotkey> Hotkeys;
// What fires (and what is saved): one entry per bound combination.
extern std::unordered_map<HotkeyCombo, uint32_t> HotkeyLookup;
extern bool HotkeysDirty;
// Guards everything above (re-entrant: a lookup may rebuild).
extern std::recursive_mutex HotkeyRegistryLock;
using HotkeyRegistryGuard = std::lock_guard<std::recursive_mutex>;
// The hotkey waiting for a combination, or kNoHotkeyCapture.
extern uint32_t HotkeyCaptureIndex;
inline constexpr uint32_t kNoHotkeyCapture = 0xFFFFFFFF;

void HotkeyAdd(ModHandle owner, const char* name, uint64_t userdata, HotkeyCombo combo);
void HotkeysRebuild();
// True when the key press was consumed (captured, or a hotkey fired).
bool HotkeyReceiveKeypress(uint32_t virtual_key);
void HotkeysSave();
// The combination's text ("Control + Shift + A") in buffer (128 bytes).
const char* HotkeyComboName(char* buffer, HotkeyCombo combo);

// Whether a key is held right now (GetAsyncKeyState's top bit). A seam, so
// tests can hold the modifiers.
extern bool (*HotkeyIsKeyHeld)(int virtual_key);

namespace hotkeys_os {
bool IsKeyHeld(int virtual_key);
// The keyboard layout's name of the key into buffer; 0 when it has none.
int KeyName(uint32_t virtual_key, char* buffer, int size);
} // namespace hotkeys_os
