// Hotkey registry and dispatch.
//
// Index of this file:
// [SECTION] State
// [SECTION] Registry: adding, rebuilding, the toggle's fallback
// [SECTION] Dispatch: key-downs, repeats and key-ups
// [SECTION] The tab's actions: capture, unset, conflicts
// [SECTION] Saving and names
#include "hotkeys/hotkeys.h"

#include "callback/callback.h"
#include "callback/mod_calls.h"
#include "debug_log/debug_log.h"
#include "input/ui_toggle.h"
#include "settings/config_bindings.h"
#include "settings/config_file.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

//-----------------------------------------------------------------------------
// [SECTION] State
//-----------------------------------------------------------------------------

std::vector<Hotkey> Hotkeys;
std::recursive_mutex HotkeyRegistryLock;
std::unordered_map<HotkeyCombo, uint32_t> HotkeyLookup;
bool HotkeysDirty = true;
uint32_t HotkeyCaptureIndex = kNoHotkeyCapture;
std::atomic<bool> HotkeysTextFieldFocused{false};
bool (*HotkeyIsKeyHeld)(int virtual_key) = hotkeys_os::IsKeyHeld;

namespace {

constexpr uint32_t kVkShift = 0x10;
constexpr uint32_t kVkControl = 0x11;
constexpr uint32_t kVkMenu = 0x12; // Alt
constexpr uint32_t kVkF1 = 0x70;
constexpr uint32_t kVkF12 = 0x7B;
// Raw input's code for the extra record of some escaped sequences (Pause,
// Print Screen): never a key of its own.
constexpr uint32_t kVkRawInputFake = 0xFF;

const char* const kHotkeysModName = "(hotkeys)";

// Per key: up, down and passed on to the game, or down and consumed. Written
// by whichever thread reads raw input, so atomic.
enum KeyState : uint8_t { kKeyUp = 0, kKeyDownPassed, kKeyDownConsumed };
std::atomic<uint8_t> g_key_state[256];

// Owners whose hotkey fired without a HotkeyCallback, reported once each.
std::unordered_set<ModHandle> g_reported_without_callback;

// The last rule applied, for the tab; under the renderer lock.
std::string g_message;

void ConfigKeyOf(const Hotkey& hotkey, char (&key)[128]) {
    snprintf(key, sizeof key, "%s-%s", CallbackGetName(hotkey.owner), hotkey.name);
}

std::string DisplayName(const Hotkey& hotkey) {
    return std::string(CallbackGetName(hotkey.owner)) + ": " + hotkey.name;
}

std::string ComboText(HotkeyCombo combo) {
    char buffer[128];
    return HotkeyComboName(buffer, combo);
}

bool IsModifier(uint32_t virtual_key) {
    return virtual_key == kVkShift || virtual_key == kVkControl || virtual_key == kVkMenu;
}

uint32_t ToggleIndex() {
    for (uint32_t i = 0; i < Hotkeys.size(); ++i) {
        if (Hotkeys[i].flags & kHotkeyOverlayToggle) return i;
    }
    return kNoHotkeyCapture;
}

bool HeldByOther(HotkeyCombo combo, uint32_t except) {
    for (uint32_t i = 0; i < Hotkeys.size(); ++i) {
        if (i != except && Hotkeys[i].combo == combo) return true;
    }
    return false;
}

void RebuildLookup() {
    HotkeyLookup.clear();
    // A later hotkey of the same combination takes it over.
    for (uint32_t i = 0; i < Hotkeys.size(); ++i) {
        if (Hotkeys[i].combo != 0) HotkeyLookup[Hotkeys[i].combo] = i;
    }
}

// The hotkeys that mods requested since the last use, as hotkeys without a
// combination. Called under the lock.
void TakeRequests() {
    if (PendingHotkeyRequests.load(std::memory_order_acquire) == 0) return;
    std::vector<HotkeyRequest> requests;
    TakeHotkeyRequests(requests);
    for (const HotkeyRequest& request : requests) {
        HotkeyAdd(request.owner, request.name, request.userdata, 0);
    }
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Registry: adding, rebuilding, the toggle's fallback
//-----------------------------------------------------------------------------

void HotkeyAdd(ModHandle owner, const char* name, uint64_t userdata, HotkeyCombo combo,
               uint32_t flags) {
    Hotkey hotkey = {owner, combo, userdata, {}, flags, false};
    snprintf(hotkey.name, sizeof hotkey.name, "%s", name);
    HotkeyRegistryGuard lock(HotkeyRegistryLock);
    Hotkeys.push_back(hotkey);
    HotkeysDirty = true;
}

namespace {

// The toggle must always open the overlay: when it has no combination or
// shares it with another hotkey, it moves to F1, or to the first of F1 to F12
// that no other hotkey holds. With all twelve held, F1 is taken from its
// holders.
void KeepToggleBound() {
    const uint32_t toggle = ToggleIndex();
    if (toggle == kNoHotkeyCapture) return;
    Hotkey& hotkey = Hotkeys[toggle];
    if (hotkey.combo != 0 && !HeldByOther(hotkey.combo, toggle)) return;
    HotkeyCombo fallback = 0;
    for (uint32_t key = kVkF1; key <= kVkF12 && fallback == 0; ++key) {
        if (!HeldByOther(key, toggle)) fallback = key;
    }
    if (fallback == 0) {
        fallback = kVkF1;
        for (Hotkey& other : Hotkeys) {
            if (&other != &hotkey && other.combo == fallback) other.combo = 0;
        }
    }
    const std::string was = hotkey.combo != 0 ? ComboText(hotkey.combo) : std::string("no key");
    const std::string now = ComboText(fallback);
    if (hotkey.combo != 0) {
        g_message = was + " is also bound to " + HotkeyConflicts(toggle) +
                    ": the overlay now opens with " + now;
    } else {
        g_message = "The overlay's hotkey had no key: it now opens with " + now;
    }
    DEBUG(" %s", g_message.c_str());
    hotkey.combo = fallback;
}

} // namespace

void HotkeysRebuild() {
    HotkeyRegistryGuard lock(HotkeyRegistryLock);
    TakeRequests();
    HotkeysDirty = false;
    // The pending capture follows its hotkey through the sort.
    const Hotkey* waiting =
        HotkeyCaptureIndex < Hotkeys.size() ? &Hotkeys[HotkeyCaptureIndex] : nullptr;
    std::vector<uint32_t> order(Hotkeys.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stable, so one owner's hotkeys keep the order they were requested in.
    std::stable_sort(order.begin(), order.end(),
                     [](uint32_t a, uint32_t b) { return Hotkeys[a].owner < Hotkeys[b].owner; });
    std::vector<Hotkey> sorted;
    sorted.reserve(Hotkeys.size());
    uint32_t capture = kNoHotkeyCapture;
    for (uint32_t i = 0; i < order.size(); ++i) {
        if (waiting == &Hotkeys[order[i]]) capture = i;
        sorted.push_back(Hotkeys[order[i]]);
    }
    Hotkeys.swap(sorted);
    HotkeyCaptureIndex = capture;

    // Only hotkeys added since the last rebuild read their stored
    // combination: the others keep what the player set since.
    ConfigSetMod(kHotkeysModName);
    for (Hotkey& hotkey : Hotkeys) {
        if (hotkey.configured) continue;
        char key[128];
        ConfigKeyOf(hotkey, key);
        ConfigU32(ConfigAction_Read, key, &hotkey.combo);
        hotkey.configured = true;
    }
    KeepToggleBound();
    RebuildLookup();
}

//-----------------------------------------------------------------------------
// [SECTION] Dispatch: key-downs, repeats and key-ups
//-----------------------------------------------------------------------------

namespace {

// A first key-down of a key that is not a modifier alone: capture it, or fire
// the hotkey bound to its combination. True when consumed.
bool OnFirstKeyDown(uint32_t virtual_key) {
    HotkeyCombo combo = virtual_key;
    if (HotkeyIsKeyHeld(kVkControl)) combo |= HotkeyMod_Control;
    if (HotkeyIsKeyHeld(kVkMenu)) combo |= HotkeyMod_Alt;
    if (HotkeyIsKeyHeld(kVkShift)) combo |= HotkeyMod_Shift;

    ModHandle owner = 0;
    uint64_t userdata = 0;
    char name[32];
    {
        HotkeyRegistryGuard lock(HotkeyRegistryLock);
        if (HotkeyCaptureIndex != kNoHotkeyCapture) {
            // The Hotkeys tab waits for this key press: it becomes the
            // combination and fires nothing.
            const uint32_t index = HotkeyCaptureIndex;
            HotkeyCaptureIndex = kNoHotkeyCapture;
            if (index >= Hotkeys.size()) return true;
            const uint32_t toggle = ToggleIndex();
            if (toggle != kNoHotkeyCapture && index != toggle && Hotkeys[toggle].combo == combo) {
                g_message = ComboText(combo) + " opens the overlay and cannot be taken";
                return true;
            }
            std::string losers;
            for (uint32_t i = 0; i < Hotkeys.size(); ++i) {
                if (i == index || Hotkeys[i].combo != combo) continue;
                Hotkeys[i].combo = 0;
                losers += (losers.empty() ? "" : ", ") + std::string(Hotkeys[i].name);
            }
            Hotkeys[index].combo = combo;
            g_message =
                losers.empty() ? std::string() : ComboText(combo) + " was taken from " + losers;
            RebuildLookup();
            return true;
        }
        TakeRequests();
        if (HotkeysDirty) {
            // Before the configuration is loaded the bindings are unknown:
            // the key goes on to the game.
            if (OrvelConsoleConfig == nullptr) return false;
            HotkeysRebuild();
        }
        const auto found = HotkeyLookup.find(combo);
        if (found == HotkeyLookup.end()) return false;
        const Hotkey& hotkey = Hotkeys[found->second];
        // Typing in the overlay: the key belongs to the field.
        if (!(hotkey.flags & kHotkeyOverlayToggle) && ShowingUI.load() &&
            HotkeysTextFieldFocused.load(std::memory_order_relaxed)) {
            return false;
        }
        owner = hotkey.owner;
        userdata = hotkey.userdata;
        snprintf(name, sizeof name, "%s", hotkey.name);
    }

    // The callback runs without the lock: it may run a console command, and
    // the game may wait there for the presenting thread.
    // A mod switched off after a fault: its hotkeys no longer fire, and the
    // key press goes on to the game.
    if (ModIsStopped(owner)) return false;
    DEBUG(" Activating hotkey: %s", name);
    auto callback =
        reinterpret_cast<HotkeyCallback>(CallbackGetCallback(CallbackType_Hotkey, owner));
    if (callback == nullptr) {
        if (g_reported_without_callback.insert(owner).second) {
            DEBUG(" %s has no HotkeyCallback: hotkey '%s' does nothing", CallbackGetName(owner),
                  name);
        }
        return true;
    }
    return CallHotkeyCallback(owner, userdata);
}

} // namespace

bool HotkeyReceiveKey(uint32_t virtual_key, bool down) {
    virtual_key &= 0xFF;
    if (virtual_key == 0 || virtual_key == kVkRawInputFake) return false;
    std::atomic<uint8_t>& state = g_key_state[virtual_key];
    if (!down) return state.exchange(kKeyUp, std::memory_order_relaxed) == kKeyDownConsumed;
    const uint8_t before = state.load(std::memory_order_relaxed);
    // A repeat acts as its first key-down did: hidden when that one was.
    if (before != kKeyUp) return before == kKeyDownConsumed;
    // A modifier alone never forms a combination.
    const bool consumed = !IsModifier(virtual_key) && OnFirstKeyDown(virtual_key);
    state.store(consumed ? kKeyDownConsumed : kKeyDownPassed, std::memory_order_relaxed);
    return consumed;
}

bool HotkeyReceiveRepeat(uint32_t virtual_key) {
    virtual_key &= 0xFF;
    return g_key_state[virtual_key].load(std::memory_order_relaxed) == kKeyDownConsumed;
}

bool HotkeyReceiveKeypress(uint32_t virtual_key) {
    return HotkeyReceiveKey(virtual_key, true);
}

void HotkeysReleaseAllKeys() {
    for (auto& state : g_key_state) state.store(kKeyUp, std::memory_order_relaxed);
}

//-----------------------------------------------------------------------------
// [SECTION] The tab's actions: capture, unset, conflicts
//-----------------------------------------------------------------------------

void HotkeyStartCapture(uint32_t index) {
    HotkeyRegistryGuard lock(HotkeyRegistryLock);
    if (index >= Hotkeys.size()) return;
    HotkeyCaptureIndex = index;
    g_message.clear();
}

void HotkeyUnset(uint32_t index) {
    HotkeyRegistryGuard lock(HotkeyRegistryLock);
    if (index >= Hotkeys.size()) return;
    if (Hotkeys[index].flags & kHotkeyOverlayToggle) {
        g_message = "The overlay's own hotkey cannot be unset: give it another key instead";
        return;
    }
    Hotkeys[index].combo = 0;
    g_message.clear();
    // A hotkey that shared the combination fires from now on.
    RebuildLookup();
}

bool HotkeyHasConflict(uint32_t index) {
    HotkeyRegistryGuard lock(HotkeyRegistryLock);
    return index < Hotkeys.size() && Hotkeys[index].combo != 0 &&
           HeldByOther(Hotkeys[index].combo, index);
}

std::string HotkeyConflicts(uint32_t index) {
    HotkeyRegistryGuard lock(HotkeyRegistryLock);
    std::string others;
    if (index >= Hotkeys.size() || Hotkeys[index].combo == 0) return others;
    for (uint32_t i = 0; i < Hotkeys.size(); ++i) {
        if (i == index || Hotkeys[i].combo != Hotkeys[index].combo) continue;
        others += (others.empty() ? "" : ", ") + DisplayName(Hotkeys[i]);
    }
    return others;
}

std::string HotkeysMessage() {
    HotkeyRegistryGuard lock(HotkeyRegistryLock);
    return g_message;
}

void HotkeysReset() {
    HotkeyRegistryGuard lock(HotkeyRegistryLock);
    std::vector<HotkeyRequest> dropped;
    TakeHotkeyRequests(dropped);
    Hotkeys.clear();
    HotkeyLookup.clear();
    HotkeysDirty = true;
    HotkeyCaptureIndex = kNoHotkeyCapture;
    HotkeysTextFieldFocused.store(false);
    HotkeysReleaseAllKeys();
    g_reported_without_callback.clear();
    g_message.clear();
}

//-----------------------------------------------------------------------------
// [SECTION] Saving and names
//-----------------------------------------------------------------------------

void HotkeysSave() {
    HotkeyRegistryGuard lock(HotkeyRegistryLock);
    TakeRequests();
    if (HotkeysDirty) HotkeysRebuild();
    ConfigSetMod(kHotkeysModName);
    for (const auto& [combo, index] : HotkeyLookup) {
        char key[128];
        ConfigKeyOf(Hotkeys[index], key);
        uint32_t value = combo;
        ConfigU32(ConfigAction_Write, key, &value);
    }
}

namespace {

// Keys that share their scan code with a keypad key, and the right-hand
// modifiers: the layout would name the keypad's key (or the left-hand one),
// so they have their own names.
struct NamedKey {
    uint32_t virtual_key;
    const char* name;
};
constexpr NamedKey kOwnNames[] = {
    {kVkNumpadEnter, "Num Enter"},
    {0x21, "Page Up"},
    {0x22, "Page Down"},
    {0x23, "End"},
    {0x24, "Home"},
    {0x25, "Left"},
    {0x26, "Up"},
    {0x27, "Right"},
    {0x28, "Down"},
    {0x2D, "Insert"},
    {0x2E, "Delete"},
    {0x6F, "Num /"},
    {0x90, "Num Lock"},
    {0xA0, "Left Shift"},
    {0xA1, "Right Shift"},
    {0xA2, "Left Ctrl"},
    {0xA3, "Right Ctrl"},
    {0xA4, "Left Alt"},
    {0xA5, "Right Alt"},
};

} // namespace

const char* HotkeyComboName(char* buffer, HotkeyCombo combo) {
    const int size = 128;
    const int prefix = snprintf(
        buffer, size, "%s%s%s", (combo & HotkeyMod_Control) ? "Control + " : "",
        (combo & HotkeyMod_Alt) ? "Alt + " : "", (combo & HotkeyMod_Shift) ? "Shift + " : "");
    if (prefix < 0) return "(error)";
    const uint32_t virtual_key = combo & 0xFF;
    for (const NamedKey& key : kOwnNames) {
        if (key.virtual_key == virtual_key) {
            snprintf(buffer + prefix, size - prefix, "%s", key.name);
            return buffer;
        }
    }
    if (hotkeys_os::KeyName(virtual_key, buffer + prefix, size - prefix) == 0) {
        snprintf(buffer + prefix, size - prefix, "0x%X", virtual_key);
    }
    return buffer;
}
