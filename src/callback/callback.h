// Mod registry: every participant in the overlay (other mods, the console,
// the "(internal)" mod) registers under a name and may attach one callback of
// each kind. Filled on the start-up thread during the broadcast; read by the
// presenting thread (tabs, Settings, Hotkeys) and the input thread (hotkeys).
#pragma once

#include "orvel_console.h"

#include <atomic>
#include <cstdint>
#include <vector>

struct RegisteredMod {
    const char* name; // the mod's pointer, not copied
    DrawCallback draw_callback;
    ConfigCallback config_callback;
    HotkeyCallback hotkey_callback;
    // Switched off after a fault in one of its callbacks (callback/mod_calls.h,
    // the only code that touches it, through std::atomic_ref).
    bool stopped = false;
};

// Indexed by ModHandle, in registration order.
extern std::vector<RegisteredMod> RegisteredMods;

// One entry per registration of a callback of that kind, in registration
// order: the tabs, the settings (load, save and Settings tab) and the Hotkeys
// tab's mod list are drawn from these.
extern std::vector<ModHandle> DrawCallbackOwners;
extern std::vector<ModHandle> ConfigCallbackOwners;
extern std::vector<ModHandle> HotkeyCallbackOwners;

// CallbackTable slots 0 to 3 (slot 4, RequestHotkey, is the hotkey registry's).
ModHandle RegisterMod(const char* mod_name);
void RegisterDrawCallback(ModHandle owner, DrawCallback callback);
void RegisterConfigCallback(ModHandle owner, ConfigCallback callback);
void RegisterHotkeyCallback(ModHandle owner, HotkeyCallback callback);

// CallbackTable slot 4: checks the request and records it. The hotkey
// registry (src/hotkeys), which builds on this registry and not the other way
// round, takes the recorded requests at its next use and adds each as a
// hotkey without a combination.
void RequestHotkey(ModHandle owner, const char* name, uint64_t userdata);

struct HotkeyRequest {
    ModHandle owner;
    uint64_t userdata;
    char name[32]; // copied and cut to 31 characters
};
// How many requests wait to be taken: one atomic load on the key-press path.
extern std::atomic<uint32_t> PendingHotkeyRequests;
// Moves the waiting requests, in request order, to the end of out.
void TakeHotkeyRequests(std::vector<HotkeyRequest>& out);

const char* CallbackGetName(ModHandle handle);
// The stored callback of the given kind (null when none), untyped.
void* CallbackGetCallback(CallbackType type, ModHandle handle);
