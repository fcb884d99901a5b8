// The Hotkeys tab.
#include "hotkeys/hotkeys_tab.h"

#include "callback/callback.h"
#include "debug_log/debug_log.h"
#include "hotkeys/hotkeys.h"
#include "simple_draw/simple_draw.h"

#include <algorithm>
#include <cstdint>

uint32_t HotkeysSelectedMod = 0xFFFFFFFF;
uint32_t HotkeysFirstRow = 0;
uint32_t HotkeysRowCount = 0;

namespace {

constexpr uint32_t TC_COUNT = 3;

const char* OwnerName(void*, uint32_t row, char*, uint32_t) {
    return CallbackGetName(HotkeyCallbackOwners[row]);
}

// One cell of the table; the table's value is the index of its first hotkey.
void DrawHotkeyCell(void* first_row, int32_t row, int32_t cur_col) {
    ASSERT(static_cast<uint32_t>(cur_col) < TC_COUNT);
    const uint32_t index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(first_row)) +
                           static_cast<uint32_t>(row);
    if (index >= Hotkeys.size()) return; // hotkeys added since the mod was chosen
    Hotkey& hotkey = Hotkeys[index];
    if (cur_col == 0) {
        simple_draw::Text("%s", hotkey.name);
    } else if (cur_col == 1) {
        if (hotkey.combo != 0) {
            char name[128];
            simple_draw::Text("%s", HotkeyComboName(name, hotkey.combo));
        } else {
            simple_draw::Text("no key combo set");
        }
    } else if (hotkey.combo != 0) {
        if (simple_draw::Button("Unset Key Combo")) {
            // Whichever hotkey the lookup names for it loses it too.
            HotkeyLookup.erase(hotkey.combo);
            hotkey.combo = 0;
        }
    } else if (HotkeyCaptureIndex == index) {
        simple_draw::Text("Press A key combo");
    } else if (simple_draw::Button("Set key Combo")) {
        HotkeyCaptureIndex = index;
    }
}

} // namespace

void DrawHotkeysTab() {
    // The key-press side reads and writes the same registry.
    HotkeyRegistryGuard lock(HotkeyRegistryLock);
    if (Hotkeys.empty()) {
        simple_draw::Text("No hotkeys requested!");
        return;
    }
    if (HotkeysDirty) HotkeysRebuild();
    simple_draw::HBoxLeft(0.0f, 12.0f);
    if (simple_draw::SelectionList(&HotkeysSelectedMod, nullptr, static_cast<uint32_t>(HotkeyCallbackOwners.size()),
                                   OwnerName)) {
        // The chosen mod's hotkeys: a range of the owner-sorted registry.
        const ModHandle owner = HotkeyCallbackOwners[HotkeysSelectedMod];
        const auto first = std::lower_bound(Hotkeys.begin(), Hotkeys.end(), owner,
                                            [](const Hotkey& h, ModHandle o) { return h.owner < o; });
        const auto last = std::upper_bound(first, Hotkeys.end(), owner,
                                           [](ModHandle o, const Hotkey& h) { return o < h.owner; });
        HotkeysFirstRow = static_cast<uint32_t>(first - Hotkeys.begin());
        HotkeysRowCount = static_cast<uint32_t>(last - first);
    }
    simple_draw::HBoxRight();
    static const char* const kHeaders[TC_COUNT] = {"Hotkey Name", "Hotkey Combo", nullptr};
    simple_draw::Table(kHeaders, TC_COUNT, reinterpret_cast<void*>(static_cast<uintptr_t>(HotkeysFirstRow)),
                       HotkeysRowCount, DrawHotkeyCell);
    simple_draw::PaneEnd();
}
