// Hotkey registry and dispatch: named hotkeys that mods request, the key
// combinations the player binds to them (kept in the configuration under
// "(hotkeys)"), and the key entry point that fires them.
//
// The registry builds on the mod registry (src/callback) for names, callbacks
// and the hotkeys mods requested; nothing there calls back in here.
//
// HotkeyReceiveKey runs on the thread that reads the game's raw input; the
// Hotkeys tab on the presenting thread. Both touch the registry only under
// the registry's own lock, held for a lookup, a capture, a rebuild or the
// tab's table, and no callback runs under it.
//
// The rules that keep a player from being locked out:
//   - a key acts on its first key-down only, until it is released;
//   - a captured combination is taken from every other hotkey that held it,
//     and the tab says from which;
//   - the overlay's own toggle always has a combination: taking it or unsetting
//     it is refused, and a configuration that gives it to another hotkey moves
//     the toggle to F1 (or the first free key of F1 to F12);
//   - while the player types in one of the overlay's text fields only the
//     toggle fires.
#pragma once

#include "orvel_console.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Hotkey::flags
inline constexpr uint32_t kHotkeyOverlayToggle = 1; // the overlay's show/hide key

struct Hotkey {
    ModHandle owner;
    HotkeyCombo combo; // 0: none
    uint64_t userdata;
    char name[32];
    uint32_t flags;
    // The stored combination has been applied: later rebuilds keep the
    // combination the player may since have changed in the tab.
    bool configured;
};

// Sorted by owner at every rebuild: an index is valid until the next one.
extern std::vector<Hotkey> Hotkeys;
// What fires (and what is saved): one entry per bound combination; where two
// hotkeys hold one combination, the later in owner order.
extern std::unordered_map<HotkeyCombo, uint32_t> HotkeyLookup;
extern bool HotkeysDirty;
// Guards everything above (re-entrant: a lookup may rebuild).
extern std::recursive_mutex HotkeyRegistryLock;
using HotkeyRegistryGuard = std::lock_guard<std::recursive_mutex>;
// The hotkey waiting for a combination, or kNoHotkeyCapture.
extern uint32_t HotkeyCaptureIndex;
inline constexpr uint32_t kNoHotkeyCapture = 0xFFFFFFFF;
// Numpad Enter has Enter's key code (with raw input's extended-key flag); a
// combination tells it apart by this one, which Windows leaves unassigned.
inline constexpr uint32_t kVkNumpadEnter = 0x0E;

// Published by the main window at the end of every frame: one of the
// overlay's text fields has keyboard focus. Read with ShowingUI by the
// dispatch, so a stale value after the overlay closed does nothing.
extern std::atomic<bool> HotkeysTextFieldFocused;

void HotkeyAdd(ModHandle owner, const char* name, uint64_t userdata, HotkeyCombo combo,
               uint32_t flags = 0);
void HotkeysRebuild();
// One key report of the keyboard: down (with repeats) or up. True when it is
// consumed and must be hidden from the game: a first key-down that was captured
// or fired a hotkey, its repeats, and its key-up.
bool HotkeyReceiveKey(uint32_t virtual_key, bool down);
// An auto-repeated key-down report (a window message's previous-state bit):
// never a first press. True when its first key-down was consumed.
bool HotkeyReceiveRepeat(uint32_t virtual_key);
// A key-down report; the same as HotkeyReceiveKey(virtual_key, true).
bool HotkeyReceiveKeypress(uint32_t virtual_key);
// Forgets which keys are held (the game window lost the keyboard, so their
// key-ups go elsewhere): the next key-down of each acts again.
void HotkeysReleaseAllKeys();
void HotkeysSave();

// The Hotkeys tab's actions, under the registry's rules. Each may leave a
// message for the tab (HotkeysMessage).
void HotkeyStartCapture(uint32_t index);
void HotkeyUnset(uint32_t index);
// The other hotkeys that hold the combination of Hotkeys[index] ("Mod: name",
// joined by ", "); empty when none does.
// Whether another hotkey holds the same combination (what HotkeyConflicts
// names, without building the names).
bool HotkeyHasConflict(uint32_t index);
std::string HotkeyConflicts(uint32_t index);
// The last rule the registry applied for the player to see ("F1 was taken
// from OrvelConsole"); empty when none.
std::string HotkeysMessage();

// The combination's text ("Control + Shift + A") in buffer (128 bytes).
const char* HotkeyComboName(char* buffer, HotkeyCombo combo);

// Empties the registry and the requests waiting for it (a new process, in
// tests).
void HotkeysReset();

// Whether a key is held right now (GetAsyncKeyState's top bit). A seam, so
// tests can hold the modifiers.
extern bool (*HotkeyIsKeyHeld)(int virtual_key);

namespace hotkeys_os {
bool IsKeyHeld(int virtual_key);
// The keyboard layout's name of the key into buffer; 0 when it has none.
int KeyName(uint32_t virtual_key, char* buffer, int size);
} // namespace hotkeys_os
