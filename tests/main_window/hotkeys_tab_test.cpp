// The Hotkeys tab's conflict filter and its refusal to unbind the toggle, as
// a player uses them.
#include "hotkeys/hotkeys.h"
#include "hotkeys/hotkeys_tab.h"
#include "settings/settings_fixture.h"
#include "support/headless_imgui.h"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

namespace {

// Registering a callback needs a function, but these tests look only at how keys are bound and
// shown, so it does nothing.
void NoHotkey(uint64_t) {}

class HotkeysTab : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // The tab's selection and filter are globals that outlast a test, so each one starts from
        // the same view.
        HotkeysSelectedMod = 0xFFFFFFFF;
        HotkeysShowConflicts = false;
    }
    void TearDown() override {
        HotkeysShowConflicts = false;
        SettingsTest::TearDown();
    }
    // Counts the drawn items whose label matches exactly. As each row has its own button, counting
    // one button's label counts the rows that offer it.
    static size_t Count(const HeadlessImgui& ui, const std::string& label) {
        return static_cast<size_t>(
            std::count_if(ui.items().begin(), ui.items().end(),
                          [&](const auto& item) { return item.label == label; }));
    }
};

} // namespace

TEST_F(HotkeysTab, ShowConflictsListsOnlyTheHotkeysThatShareACombination) {
    const ModHandle internal = RegisterMod("(internal)");
    RegisterHotkeyCallback(internal, NoHotkey);
    HotkeyAdd(internal, "OrvelConsole", 0, 0x70, kHotkeyOverlayToggle);
    const ModHandle a = RegisterMod("ModA");
    RegisterHotkeyCallback(a, NoHotkey);
    RequestHotkey(a, "Jump", 1);
    RequestHotkey(a, "Run", 2);
    const ModHandle b = RegisterMod("ModB");
    RegisterHotkeyCallback(b, NoHotkey);
    RequestHotkey(b, "Fly", 3);
    // Jump and Fly share key 113, while Run has 114 and the toggle has 0x70, which is 112. Only
    // the first two are in conflict, though they belong to different mods.
    WriteConfig("(hotkeys):ModA-Jump!113\n(hotkeys):ModA-Run!114\n(hotkeys):ModB-Fly!113\n");
    LoadSettingsRegistry();

    HeadlessImgui ui;
    ui.Frame(DrawHotkeysTab);
    ASSERT_TRUE(ui.ClickLabel("Show conflicts", DrawHotkeysTab));
    // The click changes the filter; the frame after it draws the filtered list that is counted
    // below.
    ui.Frame(DrawHotkeysTab);
    EXPECT_TRUE(HotkeysShowConflicts);
    EXPECT_EQ(Count(ui, "Unset Key Combo"), 2u) << "Jump and Fly, across both mods";

    // Unsetting one of them ends the conflict: the list empties.
    ASSERT_TRUE(ui.ClickLabel("Unset Key Combo", DrawHotkeysTab));
    ui.Frame(DrawHotkeysTab);
    // Both rows carry the same label, and it doesn't matter which was clicked: either way 113 has
    // a single owner left, so neither row remains.
    EXPECT_EQ(Count(ui, "Unset Key Combo"), 0u);
}

TEST_F(HotkeysTab, TheTogglesKeyCanBeMovedButNotUnset) {
    const ModHandle internal = RegisterMod("(internal)");
    RegisterHotkeyCallback(internal, NoHotkey);
    HotkeyAdd(internal, "OrvelConsole", 0, 0x70, kHotkeyOverlayToggle);
    LoadSettingsRegistry();
    // Reports no key as held, so no modifier can join the new combination and the plain code 0x72
    // is expected.
    HotkeyIsKeyHeld = [](int) { return false; };
    HeadlessImgui ui;
    ui.Frame(DrawHotkeysTab);
    ASSERT_TRUE(ui.ClickLabel("(internal)", DrawHotkeysTab));
    ui.Frame(DrawHotkeysTab);
    EXPECT_FALSE(ui.HasLabel("Unset Key Combo")) << "its row offers only a new key";
    ASSERT_TRUE(ui.ClickLabel("Set key Combo", DrawHotkeysTab));
    // The click before this began waiting for a key. A true result means the press was taken as
    // the new binding.
    EXPECT_TRUE(HotkeyReceiveKeypress(0x72)); // F3
    ui.Frame(DrawHotkeysTab);
    EXPECT_EQ(Hotkeys[0].combo, 0x72u);
    EXPECT_TRUE(ui.HasLabel("Set key Combo"));
    // The function pointer is global, so the real keyboard check has to be put back for later
    // tests.
    HotkeyIsKeyHeld = hotkeys_os::IsKeyHeld;
}

// A hotkey's name gets the room it needs; where the pane is too narrow for
// it, pointing at the cut name shows it whole.
TEST_F(HotkeysTab, LongNamesGetTheirRoomOrATooltip) {
    const ModHandle example = RegisterMod("Example Mod");
    RegisterHotkeyCallback(example, NoHotkey);
    RequestHotkey(example, "Say hello", 1);
    const ModHandle b = RegisterMod("ModB");
    RegisterHotkeyCallback(b, NoHotkey);
    RequestHotkey(b, "Fly", 2);
    // Both hotkeys get key 113 so that the conflicts view lists them.
    WriteConfig("(hotkeys):Example Mod-Say hello!113\n(hotkeys):ModB-Fly!113\n");
    LoadSettingsRegistry();
    // The conflicts view mixes several mods, so it puts the mod's name before the hotkey's. This
    // longer text is what the column must hold.
    const char* const kName = "Example Mod: Say hello";
    for (const float width : {1280.0f, 360.0f, 240.0f}) {
        SCOPED_TRACE(width);
        // A new ImGui instance for each width, so no column width carries over from the one
        // before.
        HeadlessImgui ui(width, 600);
        // A mod's short names first: the conflicts view still fits its own.
        HotkeysShowConflicts = false;
        ui.Frame(DrawHotkeysTab);
        ASSERT_TRUE(ui.ClickLabel("ModB", DrawHotkeysTab));
        ui.Frame(DrawHotkeysTab);
        HotkeysShowConflicts = true;
        ui.Frame(DrawHotkeysTab);
        // ImGui measures a column's content in one frame and applies the width in the next, so the
        // new names need a second frame.
        ui.Frame(DrawHotkeysTab);
        ImGuiContext& g = *ImGui::GetCurrentContext();
        // The table drawn last.
        const ImGuiTable* table = nullptr;
        for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
            const ImGuiTable* t = g.Tables.TryGetMapData(i);
            // A pool slot can be empty, and tables from earlier views stay in the pool, so the one
            // with the latest active frame is taken.
            if (t && (table == nullptr || t->LastFrameActive > table->LastFrameActive)) table = t;
        }
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->LastFrameActive, g.FrameCount);
        const float needed = ImGui::CalcTextSize(kName).x;
        const ImGuiTableColumn& column = table->Columns[0];
        const bool fits = column.WidthGiven >= needed;
        // Shared evenly, a third of a narrow pane would cut it.
        if (width >= 360.0f) {
            EXPECT_TRUE(fits) << column.WidthGiven << " < " << needed;
        } else {
            EXPECT_FALSE(fits) << "too narrow for the whole name";
        }
        // The first row's button gives the row's height.
        const auto row = std::find_if(ui.items().begin(), ui.items().end(),
                                      [](const auto& item) { return item.label == "Unset Key Combo"; });
        ASSERT_NE(row, ui.items().end());
        // Points just inside the column's left edge, over the name, at the middle of the button's
        // height.
        ImGui::GetIO().AddMousePosEvent(column.MinX + 12.0f, (row->min.y + row->max.y) / 2);
        ui.Frame(DrawHotkeysTab);
        // The first frame takes in the mouse move; the second leaves time for the tooltip to
        // appear.
        ui.Frame(DrawHotkeysTab);
        const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
        // ImGui keeps a tooltip's window after it disappears, so finding it is not enough: it must
        // also be active in this frame.
        const bool shown = tooltip != nullptr && tooltip->Active;
        EXPECT_EQ(shown, !fits) << "a tooltip exactly where the name is cut";
    }
}
