// The Mod Menu's Settings and Hotkeys pages as a player uses them.
#include "hotkeys/hotkeys.h"
#include "hotkeys/hotkeys_tab.h"
#include "settings/config_bindings.h"
#include "settings/settings_fixture.h"
#include "settings/settings_tab.h"
#include "support/headless_imgui.h"

#include <string>

namespace {

// Drives the Mod Menu's two pages directly, without the main window around them, by clicking and
// typing at labelled items. Mods, callbacks and hotkeys are registered first, then
// LoadSettingsRegistry runs, then frames are drawn. Results are read where they matter: in the
// mods' own variables, in the saved text and in the hotkey tables. After a click the page is drawn
// again before its new labels are checked.
void NoHotkey(uint64_t) {}
bool g_flag_a = false;
uint32_t g_number_b = 5;
// One callback serves every ConfigAction: the same line draws the checkbox and gives the value to
// be saved, so its label is also the key in the file.
void ConfigA(ConfigAction action) { ConfigBool(action, "Flag of A", &g_flag_a); }
void ConfigB(ConfigAction action) { ConfigU32(action, "Number of B", &g_number_b); }

class ModMenu : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        SettingsSelectedMod = 0;
        // Index 0 is a real mod, so all bits set stands for none chosen. The Settings page instead
        // starts at 0 and shows its first mod at once.
        HotkeysSelectedMod = 0xFFFFFFFF;
        HotkeysFirstRow = 0;
        HotkeysRowCount = 0;
    }
};

} // namespace

TEST_F(ModMenu, SettingsWithoutCallbacksShowsOnlyItsMessage) {
    LoadSettingsRegistry();
    HeadlessImgui ui;
    ui.Frame(DrawSettingsTab);
    EXPECT_FALSE(ui.HasLabel("Save Configuration"));
}

TEST_F(ModMenu, SettingsShowTheFirstModUntilAnotherIsChosenAndSaveAtOnce) {
    // A mod without settings first: the rows are not the mods' handles.
    RegisterMod("Bare");
    RegisterConfigCallback(RegisterMod("ModA"), ConfigA);
    RegisterConfigCallback(RegisterMod("ModB"), ConfigB);
    LoadSettingsRegistry();
    HeadlessImgui ui;
    ui.Frame(DrawSettingsTab);
    EXPECT_TRUE(ui.HasLabel("Flag of A"));
    EXPECT_FALSE(ui.HasLabel("Number of B"));
    ASSERT_TRUE(ui.ClickLabel("ModB", DrawSettingsTab));
    ui.Frame(DrawSettingsTab);
    EXPECT_TRUE(ui.HasLabel("Number of B"));
    EXPECT_FALSE(ui.HasLabel("Flag of A"));
    EXPECT_FALSE(ui.HasLabel("Bare"));

    // The number field edits the mod's own variable: Ctrl and a click make it
    // a text field, the number is typed.
    const HeadlessImgui::Item* number = ui.FindLabel("Number of B");
    ASSERT_NE(number, nullptr);
    const ImVec2 centre((number->min.x + number->max.x) / 2, (number->min.y + number->max.y) / 2);
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true);
    ui.Click(centre, DrawSettingsTab);
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, false);
    // End and Backspace remove the old "5" before "42" is typed. One Backspace is enough only
    // while the starting number has a single digit.
    ui.Key(ImGuiKey_End, DrawSettingsTab);
    ui.Key(ImGuiKey_Backspace, DrawSettingsTab);
    ui.Type("42", DrawSettingsTab);
    ui.Key(ImGuiKey_Enter, DrawSettingsTab);
    EXPECT_EQ(g_number_b, 42u);
    // Put back before saving, since the text expected below holds 5.
    g_number_b = 5;

    g_flag_a = true;
    ASSERT_TRUE(ui.ClickLabel("Save Configuration", DrawSettingsTab));
    // Saving reads the variables as they are now, so the flag set in code is written as 1. Bare
    // has no settings and gets no line.
    EXPECT_EQ(ConfigText(), "ModA:Flag of A!1\nModB:Number of B!5\n");
}

TEST_F(ModMenu, HotkeysPageSetCaptureAndUnset) {
    HeadlessImgui ui;
    ui.Frame(DrawHotkeysTab);
    EXPECT_FALSE(ui.HasLabel("Set key Combo")) << "\"No hotkeys requested!\" only";

    RegisterMod("Bare"); // first, so that rows and handles differ
    const ModHandle keys = RegisterMod("Keys");
    RegisterHotkeyCallback(keys, NoHotkey);
    RequestHotkey(keys, "First", 1);
    RequestHotkey(keys, "Second", 2);
    const ModHandle silent = RegisterMod("Silent"); // hotkeys, but no HotkeyCallback
    RequestHotkey(silent, "Unlisted", 3);
    LoadSettingsRegistry();

    ui.Frame(DrawHotkeysTab);
    EXPECT_TRUE(ui.HasLabel("Keys"));
    EXPECT_FALSE(ui.HasLabel("Silent"));
    EXPECT_FALSE(ui.HasLabel("Set key Combo")) << "no rows before a mod is chosen";

    ASSERT_TRUE(ui.ClickLabel("Keys", DrawHotkeysTab));
    ui.Frame(DrawHotkeysTab);
    ASSERT_TRUE(ui.HasLabel("Set key Combo"));
    // Two presses: only the second row waits.
    const HeadlessImgui::Item* first = nullptr;
    // Both rows carry the same label, so the first is found by hand and clicked by position.
    for (const auto& item : ui.items()) {
        if (item.label == "Set key Combo" && first == nullptr) first = &item;
    }
    ASSERT_NE(first, nullptr);
    const ImVec2 first_centre((first->min.x + first->max.x) / 2, (first->min.y + first->max.y) / 2);
    ui.Click(first_centre, DrawHotkeysTab);
    EXPECT_EQ(HotkeyCaptureIndex, 0u);
    ASSERT_TRUE(ui.ClickLabel("Set key Combo", DrawHotkeysTab)); // the last one: Second
    // The second press moves the capture from First to Second; it does not leave both waiting.
    EXPECT_EQ(HotkeyCaptureIndex, 1u);

    EXPECT_TRUE(HotkeyReceiveKeypress(0x71)); // F2 is captured
    ui.Frame(DrawHotkeysTab);
    EXPECT_EQ(Hotkeys[1].combo, 0x71u);
    EXPECT_TRUE(ui.HasLabel("Unset Key Combo"));

    ASSERT_TRUE(ui.ClickLabel("Unset Key Combo", DrawHotkeysTab));
    EXPECT_EQ(Hotkeys[1].combo, 0u);
    // Unsetting must clear the lookup as well as the row, or F2 would still lead to a hotkey
    // without a combo.
    EXPECT_EQ(HotkeyLookup.count(0x71), 0u);
}
