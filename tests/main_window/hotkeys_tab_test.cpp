// The Hotkeys tab's conflict filter and its refusal to unbind the toggle, as
// a player uses them.
#include "hotkeys/hotkeys.h"
#include "hotkeys/hotkeys_tab.h"
#include "settings/settings_fixture.h"
#include "support/headless_imgui.h"

#include <algorithm>
#include <string>

namespace {

void NoHotkey(uint64_t) {}

class HotkeysTab : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        HotkeysSelectedMod = 0xFFFFFFFF;
        HotkeysShowConflicts = false;
    }
    void TearDown() override {
        HotkeysShowConflicts = false;
        SettingsTest::TearDown();
    }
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
    WriteConfig("(hotkeys):ModA-Jump!113\n(hotkeys):ModA-Run!114\n(hotkeys):ModB-Fly!113\n");
    LoadSettingsRegistry();

    HeadlessImgui ui;
    ui.Frame(DrawHotkeysTab);
    ASSERT_TRUE(ui.ClickLabel("Show conflicts", DrawHotkeysTab));
    ui.Frame(DrawHotkeysTab);
    EXPECT_TRUE(HotkeysShowConflicts);
    EXPECT_EQ(Count(ui, "Unset Key Combo"), 2u) << "Jump and Fly, across both mods";

    // Unsetting one of them ends the conflict: the list empties.
    ASSERT_TRUE(ui.ClickLabel("Unset Key Combo", DrawHotkeysTab));
    ui.Frame(DrawHotkeysTab);
    EXPECT_EQ(Count(ui, "Unset Key Combo"), 0u);
}

TEST_F(HotkeysTab, TheTogglesKeyCanBeMovedButNotUnset) {
    const ModHandle internal = RegisterMod("(internal)");
    RegisterHotkeyCallback(internal, NoHotkey);
    HotkeyAdd(internal, "OrvelConsole", 0, 0x70, kHotkeyOverlayToggle);
    LoadSettingsRegistry();
    HotkeyIsKeyHeld = [](int) { return false; };
    HeadlessImgui ui;
    ui.Frame(DrawHotkeysTab);
    ASSERT_TRUE(ui.ClickLabel("(internal)", DrawHotkeysTab));
    ui.Frame(DrawHotkeysTab);
    EXPECT_FALSE(ui.HasLabel("Unset Key Combo")) << "its row offers only a new key";
    ASSERT_TRUE(ui.ClickLabel("Set key Combo", DrawHotkeysTab));
    EXPECT_TRUE(HotkeyReceiveKeypress(0x72)); // F3
    ui.Frame(DrawHotkeysTab);
    EXPECT_EQ(Hotkeys[0].combo, 0x72u);
    EXPECT_TRUE(ui.HasLabel("Set key Combo"));
    HotkeyIsKeyHeld = hotkeys_os::IsKeyHeld;
}
