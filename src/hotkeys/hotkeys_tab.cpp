// The Hotkeys tab.
#include "hotkeys/hotkeys_tab.h"

#include "callback/callback.h"
#include "debug_log/debug_log.h"
#include "hotkeys/hotkeys.h"
#include "simple_draw/simple_draw.h"

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

uint32_t HotkeysSelectedMod = 0xFFFFFFFF;
uint32_t HotkeysFirstRow = 0;
uint32_t HotkeysRowCount = 0;
bool HotkeysShowConflicts = false;

namespace {

constexpr uint32_t TC_COUNT = 3;
const ImVec4 kWarningColour(1.0f, 0.65f, 0.2f, 1.0f);

// The hotkeys shown, one index of Hotkeys per row: the chosen mod's range, or
// with "Show conflicts" every hotkey that shares its combination.
std::vector<uint32_t> g_rows;

const char* OwnerName(void*, uint32_t row, char*, uint32_t) {
    return CallbackGetName(HotkeyCallbackOwners[row]);
}

// The text of a row's name cell.
void NameText(const Hotkey& hotkey, char* name, size_t size) {
    if (HotkeysShowConflicts) {
        snprintf(name, size, "%s: %s", CallbackGetName(hotkey.owner), hotkey.name);
    } else {
        snprintf(name, size, "%s", hotkey.name);
    }
}

// The name and combo columns as wide as their longest text (the rows shown
// are a mod's few hotkeys, or the conflicts); the buttons take the rest.
void ColumnWidths(float* widths) {
    widths[0] = ImGui::CalcTextSize("Hotkey Name").x;
    widths[1] = std::max(ImGui::CalcTextSize("Hotkey Combo").x,
                         ImGui::CalcTextSize("no key combo set").x);
    char text[160];
    for (const uint32_t index : g_rows) {
        if (index >= Hotkeys.size()) continue;
        const Hotkey& hotkey = Hotkeys[index];
        NameText(hotkey, text, sizeof text);
        widths[0] = std::max(widths[0], ImGui::CalcTextSize(text).x);
        if (hotkey.combo != 0) {
            HotkeyComboName(text, hotkey.combo);
            if (HotkeyHasConflict(index)) strncat(text, " (conflict)", sizeof text - strlen(text) - 1);
            widths[1] = std::max(widths[1], ImGui::CalcTextSize(text).x);
        }
    }
}

// One cell of the table; the table's value is the list of shown hotkeys.
void DrawHotkeyCell(void* rows, int32_t row, int32_t column) {
    const uint32_t cur_col = static_cast<uint32_t>(column); // a negative one fails as well
    ASSERT(cur_col < TC_COUNT);
    const auto& shown = *static_cast<const std::vector<uint32_t>*>(rows);
    if (static_cast<uint32_t>(row) >= shown.size()) return;
    const uint32_t index = shown[static_cast<uint32_t>(row)];
    if (index >= Hotkeys.size()) return;
    Hotkey& hotkey = Hotkeys[index];
    if (cur_col == 0) {
        // The column is as wide as its longest name; where the pane is too
        // narrow for it, pointing at a cut name shows it whole.
        char name[80];
        NameText(hotkey, name, sizeof name);
        const float room = ImGui::GetContentRegionAvail().x;
        ImGui::TextUnformatted(name);
        if (ImGui::CalcTextSize(name).x > room && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", name);
    } else if (cur_col == 1) {
        if (hotkey.combo == 0) {
            simple_draw::Text("no key combo set");
            return;
        }
        char name[128];
        HotkeyComboName(name, hotkey.combo);
        if (!HotkeyHasConflict(index)) {
            simple_draw::Text("%s", name);
            return;
        }
        ImGui::TextColored(kWarningColour, "%s (conflict)", name);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Also bound to %s", HotkeyConflicts(index).c_str());
    } else if (HotkeyCaptureIndex == index) {
        simple_draw::Text("Press A key combo");
    } else if (hotkey.combo != 0 && !(hotkey.flags & kHotkeyOverlayToggle)) {
        if (simple_draw::Button("Unset Key Combo")) HotkeyUnset(index);
    } else if (simple_draw::Button("Set key Combo")) {
        // The overlay's toggle is never without a key: it can only be moved.
        HotkeyStartCapture(index);
    }
}

void CollectRows() {
    g_rows.clear();
    if (HotkeysShowConflicts) {
        for (uint32_t i = 0; i < Hotkeys.size(); ++i) {
            if (HotkeyHasConflict(i)) g_rows.push_back(i);
        }
        return;
    }
    if (HotkeysSelectedMod >= HotkeyCallbackOwners.size()) return;
    // The chosen mod's hotkeys: a range of the owner-sorted registry, found
    // again every frame because a rebuild may have moved it.
    const ModHandle owner = HotkeyCallbackOwners[HotkeysSelectedMod];
    const auto first = std::lower_bound(Hotkeys.begin(), Hotkeys.end(), owner,
                                        [](const Hotkey& h, ModHandle o) { return h.owner < o; });
    const auto last = std::upper_bound(first, Hotkeys.end(), owner,
                                       [](ModHandle o, const Hotkey& h) { return o < h.owner; });
    HotkeysFirstRow = static_cast<uint32_t>(first - Hotkeys.begin());
    HotkeysRowCount = static_cast<uint32_t>(last - first);
    for (uint32_t i = 0; i < HotkeysRowCount; ++i) g_rows.push_back(HotkeysFirstRow + i);
}

} // namespace

void DrawHotkeysTab() {
    // The key-press side reads and writes the same registry.
    HotkeyRegistryGuard lock(HotkeyRegistryLock);
    if (Hotkeys.empty() && PendingHotkeyRequests.load() == 0) {
        simple_draw::Text("No hotkeys requested!");
        return;
    }
    // A rebuild takes the hotkeys mods requested since the last one.
    if (HotkeysDirty || PendingHotkeyRequests.load() != 0) HotkeysRebuild();
    const std::string message = HotkeysMessage();
    if (!message.empty()) ImGui::TextColored(kWarningColour, "%s", message.c_str());
    simple_draw::Checkbox("Show conflicts", &HotkeysShowConflicts);
    simple_draw::HBoxLeft(0.0f, 12.0f);
    simple_draw::SelectionList(&HotkeysSelectedMod, nullptr,
                               static_cast<uint32_t>(HotkeyCallbackOwners.size()), OwnerName);
    simple_draw::HBoxRight();
    CollectRows();
    if (HotkeysShowConflicts && g_rows.empty())
        simple_draw::Text("No two hotkeys share a key combo.");
    static const char* const kHeaders[TC_COUNT] = {"Hotkey Name", "Hotkey Combo", nullptr};
    float widths[2];
    ColumnWidths(widths);
    simple_draw::TableFitted(kHeaders, TC_COUNT, &g_rows, static_cast<uint32_t>(g_rows.size()),
                             DrawHotkeyCell, widths, 2);
    simple_draw::PaneEnd();
}
