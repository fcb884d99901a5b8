// Hotkey registry and dispatch.
#include "hotkeys/hotkeys.h"

#include "callback/callback.h"
#include "debug_log/debug_log.h"
#include "settings/config_bindings.h"
#include "settings/config_file.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

std::vector<Hotkey> Hotkeys;
std::unordered_map<HotkeyCombo, uint32_t> HotkeyLookup;
bool HotkeysDirty = true;
std::recursive_mutex HotkeyRegistryLock;
uint32_t HotkeyCaptureIndex = kNoHotkeyCapture;
bool (*HotkeyIsKeyHeld)(int virtual_key) = hotkeys_os::IsKeyHeld;

namespace {

constexpr int kVkShift = 0x10;
constexpr int kVkControl = 0x11;
constexpr int kVkMenu = 0x12; // Alt

const char* const kHotkeysModName = "(hotkeys)";

// Owners whose hotkey fired without a HotkeyCallback, reported once each.
std::unordered_set<ModHandle> g_reported_without_callback;

void ConfigKeyOf(const Hotkey& hotkey, char (&key)[128]) {
    snprintf(key, sizeof key, "%s-%s", CallbackGetName(hotkey.owner), hotkey.name);
}

} // namespace

void HotkeyAdd(ModHandle owner, const char* name, uint64_t userdata, HotkeyCombo combo) {
    Hotkey hotkey = {owner, combo, userdata, {}};
    snprintf(hotkey.name, sizeof hotkey.name, "%s", name);
    HotkeyRegistryGuard lock(HotkeyRegistryLock);
    Hotkeys.push_back(hotkey);
    HotkeysDirty = true;
}

void HotkeysRebuild() {
    HotkeyRegistryGuard lock(HotkeyRegistryLock);
    HotkeysDirty = false;
    HotkeyLookup.clear();
    // Stable, so one owner's hotkeys keep the order they were requested in.
    std::stable_sort(Hotkeys.begin(), Hotkeys.end(),
                     [](const Hotkey& a, const Hotkey& b) { return a.owner < b.owner; });
    ConfigSetMod(kHotkeysModName);
    for (uint32_t i = 0; i < Hotkeys.size(); ++i) {
        char key[128];
        ConfigKeyOf(Hotkeys[i], key);
        ConfigU32(ConfigAction_Read, key, &Hotkeys[i].combo);
        // A later hotkey of the same combination takes it over.
        if (Hotkeys[i].combo != 0) HotkeyLookup[Hotkeys[i].combo] = i;
    }
}

bool HotkeyReceiveKeypress(uint32_t virtual_key) {
    // A modifier alone never forms a combination.
    if (virtual_key == kVkShift || virtual_key == kVkControl || virtual_key == kVkMenu) return false;
    HotkeyCombo combo = virtual_key & 0xFF;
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
            // combination, taken from whichever hotkey had it, and fires nothing.
            if (HotkeyCaptureIndex < Hotkeys.size()) {
                Hotkeys[HotkeyCaptureIndex].combo = combo;
                HotkeyLookup[combo] = HotkeyCaptureIndex;
            }
            HotkeyCaptureIndex = kNoHotkeyCapture;
            return true;
        }
        if (HotkeysDirty) {
            // Before the configuration is loaded the bindings are unknown:
            // the key goes on to the game.
            if (OrvelConsoleConfig == nullptr) return false;
            HotkeysRebuild();
        }
        const auto found = HotkeyLookup.find(combo);
        if (found == HotkeyLookup.end()) return false;
        const Hotkey& hotkey = Hotkeys[found->second];
        owner = hotkey.owner;
        userdata = hotkey.userdata;
        snprintf(name, sizeof name, "%s", hotkey.name);
    }

    // The callback runs without the lock: it may run a console command, and
    // the game may wait there for the presenting thread.
    DEBUG(" Activating hotkey: %s", name);
    auto callback = reinterpret_cast<HotkeyCallback>(CallbackGetCallback(CallbackType_Hotkey, owner));
    if (callback == nullptr) {
        if (g_reported_without_callback.insert(owner).second) {
            DEBUG(" %s has no HotkeyCallback: hotkey '%s' does nothing", CallbackGetName(owner), name);
        }
        return true;
    }
    callback(userdata);
    return true;
}

void HotkeysSave() {
    HotkeyRegistryGuard lock(HotkeyRegistryLock);
    if (HotkeysDirty) HotkeysRebuild();
    ConfigSetMod(kHotkeysModName);
    for (const auto& [combo, index] : HotkeyLookup) {
        char key[128];
        ConfigKeyOf(Hotkeys[index], key);
        uint32_t value = combo;
        ConfigU32(ConfigAction_Write, key, &value);
    }
}

const char* HotkeyComboName(char* buffer, HotkeyCombo combo) {
    const int size = 128;
    const int prefix = snprintf(buffer, size, "%s%s%s",
                                (combo & HotkeyMod_Control) ? "Control + " : "",
                                (combo & HotkeyMod_Alt) ? "Alt + " : "",
                                (combo & HotkeyMod_Shift) ? "Shift + " : "");
    if (prefix < 0) return "(error)";
    const uint32_t virtual_key = combo & 0xFF;
    if (hotkeys_os::KeyName(virtual_key, buffer + prefix, size - prefix) == 0) {
        snprintf(buffer + prefix, size - prefix, "0x%X", virtual_key);
    }
    return buffer;
}
