// The rules that keep a player from being locked out: a held key acts once,
// no silent stealing, the overlay's toggle always has a key, changes made in
// the tab survive a rebuild, conflicts are visible, typing fires nothing.
#include "hotkeys/hotkeys.h"
#include "input/ui_toggle.h"
#include "settings/settings_fixture.h"

#include <string>
#include <vector>

namespace {

constexpr uint32_t kF1 = 0x70, kF2 = 0x71, kF3 = 0x72, kA = 0x41;

std::vector<uint64_t> g_fired; // userdata of every fired hotkey
void Record(uint64_t userdata) {
    g_fired.push_back(userdata);
}

std::string Name(HotkeyCombo combo) {
    char buffer[128];
    return HotkeyComboName(buffer, combo);
}

class HotkeyRules : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        HotkeyIsKeyHeld = [](int) { return false; };
        g_fired.clear();
        ShowingUI = false;
    }
    void TearDown() override {
        ShowingUI = false;
        HotkeyIsKeyHeld = hotkeys_os::IsKeyHeld;
        SettingsTest::TearDown();
    }
    // The overlay's toggle (userdata 100) and a mod "Mod" with hotkeys A, B
    // (userdata 1, 2), saved through the internal mod's turn.
    void Start(const std::string& config = "") {
        const ModHandle internal = RegisterMod("(internal)");
        RegisterHotkeyCallback(internal, Record);
        RegisterConfigCallback(internal, [](ConfigAction action) {
            if (action == ConfigAction_Write) HotkeysSave();
        });
        HotkeyAdd(internal, "OrvelConsole", 100, kF1, kHotkeyOverlayToggle);
        mod_ = RegisterMod("Mod");
        RegisterHotkeyCallback(mod_, Record);
        RequestHotkey(mod_, "A", 1);
        RequestHotkey(mod_, "B", 2);
        if (!config.empty()) WriteConfig(config);
        LoadSettingsRegistry();
        HotkeysRebuild();
    }
    uint32_t Index(const char* name) const {
        for (uint32_t i = 0; i < Hotkeys.size(); ++i) {
            if (std::string(Hotkeys[i].name) == name) return i;
        }
        ADD_FAILURE() << name;
        return 0;
    }
    HotkeyCombo ComboOf(const char* name) const { return Hotkeys[Index(name)].combo; }
    bool Tap(uint32_t vk) {
        const bool consumed = HotkeyReceiveKey(vk, true);
        HotkeyReceiveKey(vk, false);
        return consumed;
    }
    bool Capture(const char* name, uint32_t vk) {
        HotkeyStartCapture(Index(name));
        return Tap(vk);
    }
    ModHandle mod_ = 0;
};

} // namespace

TEST_F(HotkeyRules, AHeldKeyActsOnceUntilReleased) {
    Start("(hotkeys):Mod-A!113\n");
    EXPECT_TRUE(HotkeyReceiveKey(kF2, true));
    for (int repeat = 0; repeat < 5; ++repeat) {
        EXPECT_TRUE(HotkeyReceiveKey(kF2, true)) << "a repeat stays hidden from the game";
    }
    EXPECT_EQ(g_fired, (std::vector<uint64_t>{1}));
    EXPECT_TRUE(HotkeyReceiveKey(kF2, false)) << "the release of a consumed key is hidden too";
    EXPECT_TRUE(HotkeyReceiveKey(kF2, true));
    EXPECT_EQ(g_fired, (std::vector<uint64_t>{1, 1}));

    // A key the game gets keeps going to the game, repeats included.
    EXPECT_FALSE(HotkeyReceiveKey(kA, true));
    EXPECT_FALSE(HotkeyReceiveKey(kA, true));
    EXPECT_FALSE(HotkeyReceiveKey(kA, false));

    // The window lost the keyboard while F2 was down: its release went
    // elsewhere, and the next press acts again.
    HotkeysReleaseAllKeys();
    EXPECT_TRUE(HotkeyReceiveKey(kF2, true));
    EXPECT_EQ(g_fired.size(), 3u);
}

TEST_F(HotkeyRules, ACapturedCombinationIsTakenFromEveryOtherHolder) {
    Start("(hotkeys):Mod-A!113\n");
    EXPECT_TRUE(Capture("B", kF2));
    EXPECT_EQ(ComboOf("A"), 0u) << "shown as unbound";
    EXPECT_EQ(ComboOf("B"), kF2);
    EXPECT_EQ(HotkeysMessage(), Name(kF2) + " was taken from A");
    EXPECT_TRUE(Tap(kF2));
    EXPECT_EQ(g_fired, (std::vector<uint64_t>{2}));

    SaveSettingsRegistry();
    const std::string saved = ConfigText();
    EXPECT_NE(saved.find("(hotkeys):Mod-B!113\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("Mod-A"), std::string::npos) << "saved as unbound: " << saved;
    Restart();
    Start();
    EXPECT_EQ(ComboOf("A"), 0u);
    EXPECT_EQ(ComboOf("B"), kF2);
}

TEST_F(HotkeyRules, TheTogglesKeyCannotBeTakenOrUnset) {
    Start();
    EXPECT_TRUE(Capture("A", kF1)) << "consumed: nothing fires";
    EXPECT_EQ(ComboOf("A"), 0u);
    EXPECT_EQ(ComboOf("OrvelConsole"), kF1);
    EXPECT_EQ(HotkeysMessage(), Name(kF1) + " opens the overlay and cannot be taken");
    HotkeyUnset(Index("OrvelConsole"));
    EXPECT_EQ(ComboOf("OrvelConsole"), kF1);
    EXPECT_NE(HotkeysMessage().find("cannot be unset"), std::string::npos);
    EXPECT_TRUE(g_fired.empty());
    EXPECT_TRUE(Tap(kF1));
    EXPECT_EQ(g_fired, (std::vector<uint64_t>{100}));

    // The toggle itself may move, and takes its new key from others.
    ASSERT_TRUE(Capture("A", kF3));
    ASSERT_TRUE(Capture("OrvelConsole", kF3));
    EXPECT_EQ(ComboOf("A"), 0u);
    EXPECT_EQ(ComboOf("OrvelConsole"), kF3);
    EXPECT_FALSE(Tap(kF1)) << "F1 is free again";
}

TEST_F(HotkeyRules, AFileThatGivesTheTogglesKeyAwayMovesTheToggle) {
    const struct {
        const char* config;
        HotkeyCombo toggle;
    } cases[] = {
        {"(hotkeys):Mod-A!112\n", kF2},                                        // F1 held by A
        {"(hotkeys):Mod-A!112\n(hotkeys):Mod-B!113\n", kF3},                   // F1, F2 held
        {"(hotkeys):(internal)-OrvelConsole!114\n(hotkeys):Mod-A!114\n", kF1}, // its own key taken
        {"(hotkeys):(internal)-OrvelConsole!0\n", kF1},                        // no key at all
        {"(hotkeys):(internal)-OrvelConsole!114\n", kF3},                      // moved: kept
    };
    for (const auto& c : cases) {
        Restart();
        const size_t log_start = DebugLogSize();
        Start(c.config);
        EXPECT_EQ(ComboOf("OrvelConsole"), c.toggle) << c.config;
        EXPECT_EQ(HotkeyLookup.at(c.toggle), Index("OrvelConsole")) << c.config;
        const bool moved = std::string(c.config).find("114\n") == std::string::npos ||
                           std::string(c.config).find("Mod-A!114") != std::string::npos;
        const std::string log = DebugLogSince(log_start);
        EXPECT_EQ(log.find("the overlay now opens with " + Name(c.toggle)) != std::string::npos ||
                      log.find("it now opens with " + Name(c.toggle)) != std::string::npos,
                  moved)
            << c.config << log;
    }
}

TEST_F(HotkeyRules, ARebuildKeepsWhatThePlayerChanged) {
    Start("(hotkeys):Mod-A!113\n");
    ASSERT_TRUE(Capture("A", kF3));
    // A mod asks for a hotkey later: the registry rebuilds.
    const ModHandle late = RegisterMod("Late");
    RegisterHotkeyCallback(late, Record);
    RequestHotkey(late, "C", 3);
    EXPECT_FALSE(Tap(kF2)) << "the file's F2 is not applied again";
    EXPECT_TRUE(Tap(kF3));
    EXPECT_EQ(ComboOf("A"), kF3);
    EXPECT_EQ(Hotkeys.size(), 4u);
}

TEST_F(HotkeyRules, APendingCaptureFollowsItsHotkeyThroughARebuild) {
    // Owners in handle order: the late request of an earlier owner sorts in
    // before the waiting hotkey.
    const ModHandle first = RegisterMod("First");
    RegisterHotkeyCallback(first, Record);
    Start();
    HotkeyStartCapture(Index("B"));
    RequestHotkey(first, "Early", 7);
    HotkeysRebuild();
    EXPECT_EQ(HotkeyCaptureIndex, Index("B"));
    EXPECT_TRUE(Tap(kF2));
    EXPECT_EQ(ComboOf("B"), kF2);
    EXPECT_EQ(ComboOf("Early"), 0u);
}

TEST_F(HotkeyRules, ConflictsFromTheFileAreNamed) {
    const ModHandle other = RegisterMod("Other");
    RegisterHotkeyCallback(other, Record);
    RequestHotkey(other, "Jump", 9);
    Start("(hotkeys):Mod-A!113\n(hotkeys):Other-Jump!113\n(hotkeys):Mod-B!114\n");
    EXPECT_EQ(HotkeyConflicts(Index("A")), "Other: Jump");
    EXPECT_EQ(HotkeyConflicts(Index("Jump")), "Mod: A");
    EXPECT_EQ(HotkeyConflicts(Index("B")), "");
    EXPECT_EQ(HotkeyConflicts(Index("OrvelConsole")), "");
    // Capturing F2 for one of them ends the conflict.
    ASSERT_TRUE(Capture("Jump", kF2));
    EXPECT_EQ(HotkeyConflicts(Index("Jump")), "");
    EXPECT_EQ(ComboOf("A"), 0u);
}

TEST_F(HotkeyRules, TypingInTheOverlayFiresOnlyTheToggle) {
    Start("(hotkeys):Mod-A!113\n");
    const struct {
        bool shown, typing;
        uint32_t vk;
        bool consumed;
        std::vector<uint64_t> fired;
    } cases[] = {
        {true, true, kF2, false, {}},   // the field gets the key
        {true, true, kF1, true, {100}}, // the toggle still closes the overlay
        {true, false, kF2, true, {1}},  // no field focused: as always
        {false, true, kF2, true, {1}},  // hidden: a stale flag does nothing
    };
    for (const auto& c : cases) {
        ShowingUI = c.shown;
        HotkeysTextFieldFocused = c.typing;
        g_fired.clear();
        EXPECT_EQ(Tap(c.vk), c.consumed) << c.shown << c.typing << c.vk;
        EXPECT_EQ(g_fired, c.fired) << c.shown << c.typing << c.vk;
    }
    HotkeysTextFieldFocused = false;
}

TEST_F(HotkeyRules, FakeAndEmptyKeyCodesAreNeverCaptured) {
    Start();
    HotkeyStartCapture(Index("A"));
    EXPECT_FALSE(HotkeyReceiveKey(0xFF, true));
    EXPECT_FALSE(HotkeyReceiveKey(0, true));
    EXPECT_EQ(HotkeyCaptureIndex, Index("A")) << "still waiting";
    EXPECT_TRUE(Tap(kA));
    EXPECT_EQ(ComboOf("A"), kA);
}

TEST(HotkeyNames, KeysThatShareAScanCodeWithTheKeypadHaveTheirOwnNames) {
    const struct {
        HotkeyCombo combo;
        const char* name;
    } cases[] = {
        {0x26, "Up"},
        {0x28, "Down"},
        {0x25, "Left"},
        {0x27, "Right"},
        {0x24, "Home"},
        {0x23, "End"},
        {0x21, "Page Up"},
        {0x22, "Page Down"},
        {0x2D, "Insert"},
        {0x2E, "Delete"},
        {0xA3, "Right Ctrl"},
        {0xA5, "Right Alt"},
        {kVkNumpadEnter, "Num Enter"},
        {0x26 | HotkeyMod_Control, "Control + Up"},
    };
    for (const auto& c : cases) EXPECT_EQ(Name(c.combo), c.name);
}
