// Hotkey registry and dispatch with simulated modifier keys.
#include "hotkeys/hotkeys.h"
#include "settings/settings_fixture.h"

#include <set>
#include <vector>

namespace {

constexpr uint32_t kF1 = 0x70, kF2 = 0x71, kA = 0x41;
constexpr int kShift = 0x10, kControl = 0x11, kAlt = 0x12;

std::set<int> g_held;
bool FakeIsKeyHeld(int vk) { return g_held.count(vk) != 0; }

std::vector<std::pair<int, uint64_t>> g_fired; // (which callback, userdata)
void FirstCallback(uint64_t userdata) { g_fired.push_back({1, userdata}); }
void SecondCallback(uint64_t userdata) { g_fired.push_back({2, userdata}); }

class HotkeysTest : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        HotkeyIsKeyHeld = FakeIsKeyHeld;
        g_held.clear();
        g_fired.clear();
    }
    void TearDown() override {
        HotkeyIsKeyHeld = hotkeys_os::IsKeyHeld;
        SettingsTest::TearDown();
    }
    // A key pressed and released.
    bool Press(uint32_t vk, std::set<int> held = {}) {
        g_held = held;
        const bool consumed = HotkeyReceiveKeypress(vk);
        HotkeyReceiveKey(vk, false);
        return consumed;
    }
    ModHandle Mod(const char* name, HotkeyCallback callback) {
        const ModHandle mod = RegisterMod(name);
        if (callback) RegisterHotkeyCallback(mod, callback);
        return mod;
    }
};

} // namespace

TEST_F(HotkeysTest, ModifiersFormDistinctCombinations) {
    const ModHandle mod = Mod("Keys", FirstCallback);
    HotkeyAdd(mod, "plain F1", 10, kF1);
    HotkeyAdd(mod, "shift F1", 11, kF1 | HotkeyMod_Shift);
    HotkeyAdd(mod, "ctrl shift A", 12, kA | HotkeyMod_Control | HotkeyMod_Shift);
    LoadSettingsRegistry();

    EXPECT_FALSE(Press(kShift, {kShift})) << "a modifier alone";
    EXPECT_FALSE(Press(kControl, {kControl}));
    EXPECT_FALSE(Press(kAlt, {kAlt}));
    EXPECT_TRUE(Press(kF1));
    EXPECT_TRUE(Press(kF1, {kShift}));
    EXPECT_FALSE(Press(kF1, {kControl})) << "Control+F1 is not F1";
    EXPECT_FALSE(Press(kF1, {kAlt, kShift}));
    EXPECT_TRUE(Press(kA, {kControl, kShift}));
    EXPECT_FALSE(Press(kF2));
    EXPECT_EQ(g_fired, (std::vector<std::pair<int, uint64_t>>{{1, 10}, {1, 11}, {1, 12}}));
}

TEST_F(HotkeysTest, UserdataComesBackExactly) {
    const ModHandle mod = Mod("Keys", SecondCallback);
    RequestHotkey(mod, "Toggle", 0xDEADBEEFCAFEF00Dull);
    WriteConfig("(hotkeys):Keys-Toggle!113\n"); // F2
    LoadSettingsRegistry();
    EXPECT_TRUE(Press(kF2));
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0], (std::pair<int, uint64_t>{2, 0xDEADBEEFCAFEF00Dull}));
}

TEST_F(HotkeysTest, KeysBeforeTheConfigurationIsLoadedGoToTheGame) {
    const ModHandle mod = Mod("Keys", FirstCallback);
    HotkeyAdd(mod, "early", 1, kF1);
    EXPECT_FALSE(Press(kF1));
    EXPECT_TRUE(HotkeysDirty) << "no rebuild without the configuration";
    EXPECT_TRUE(g_fired.empty());
    LoadSettingsRegistry();
    EXPECT_TRUE(Press(kF1));
}

TEST_F(HotkeysTest, CaptureTakesTheNextKeyAndFiresNothing) {
    const ModHandle mod = Mod("Keys", FirstCallback);
    HotkeyAdd(mod, "holder", 1, kF2);
    HotkeyAdd(mod, "waiting", 2, 0);
    LoadSettingsRegistry();
    HotkeysRebuild();
    HotkeyCaptureIndex = 1;
    EXPECT_FALSE(HotkeyReceiveKeypress(kShift)) << "modifiers do not end a capture";
    EXPECT_EQ(HotkeyCaptureIndex, 1u);
    EXPECT_TRUE(Press(kF2, {kControl}));
    EXPECT_EQ(HotkeyCaptureIndex, kNoHotkeyCapture);
    EXPECT_EQ(Hotkeys[1].combo, kF2 | HotkeyMod_Control);
    EXPECT_TRUE(g_fired.empty());

    // Capturing the combination another hotkey holds moves it there.
    HotkeyCaptureIndex = 1;
    EXPECT_TRUE(Press(kF2));
    EXPECT_TRUE(g_fired.empty()) << "captured, even though F2 was bound";
    EXPECT_EQ(Hotkeys[0].combo, 0u) << "the old holder shows it lost the combination";
    char f2[128];
    EXPECT_EQ(HotkeysMessage(), std::string(HotkeyComboName(f2, kF2)) + " was taken from holder");
    EXPECT_TRUE(Press(kF2));
    EXPECT_EQ(g_fired, (std::vector<std::pair<int, uint64_t>>{{1, 2}}));

    ConfigCallback save_hotkeys = [](ConfigAction action) {
        if (action == ConfigAction_Write) HotkeysSave();
    };
    RegisterConfigCallback(mod, save_hotkeys);
    SaveSettingsRegistry();
    const std::string saved = ConfigText();
    EXPECT_NE(saved.find("(hotkeys):Keys-waiting!113\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("holder"), std::string::npos) << saved;
}

TEST_F(HotkeysTest, TheLaterOwnerWinsACombinationStoredTwice) {
    const ModHandle second_owner = Mod("Bbb", SecondCallback);
    const ModHandle first_owner = Mod("Aaa", FirstCallback);
    HotkeyAdd(second_owner, "late", 2, 0);
    HotkeyAdd(first_owner, "early", 1, 0);
    WriteConfig("(hotkeys):Aaa-early!112\n(hotkeys):Bbb-late!112\n");
    LoadSettingsRegistry();
    // Sorted by owner handle: Bbb (0) before Aaa (1), so Aaa's comes later.
    EXPECT_TRUE(Press(kF1));
    EXPECT_EQ(g_fired, (std::vector<std::pair<int, uint64_t>>{{1, 1}}));
}

TEST_F(HotkeysTest, AnUnboundOverlayHotkeyIsBackOnF1AtTheNextStart) {
    ConfigCallback internal_config = [](ConfigAction action) {
        if (action == ConfigAction_Write) HotkeysSave();
    };
    auto start = [&] {
        const ModHandle internal = Mod("(internal)", FirstCallback);
        RegisterConfigCallback(internal, internal_config);
        HotkeyAdd(internal, "OrvelConsole", 0, kF1);
        LoadSettingsRegistry();
    };
    start();
    EXPECT_TRUE(Press(kF1));
    // The player unsets it in the Hotkeys tab, and the file is saved.
    HotkeyLookup.erase(Hotkeys[0].combo);
    Hotkeys[0].combo = 0;
    EXPECT_FALSE(Press(kF1));
    SaveSettingsRegistry();
    EXPECT_EQ(ConfigText(), "");

    Restart();
    start();
    EXPECT_TRUE(Press(kF1));
}

TEST_F(HotkeysTest, AHotkeyWithoutCallbackIsConsumedAndReportedOnce) {
    const ModHandle mod = Mod("NoCallback", nullptr);
    HotkeyAdd(mod, "orphan", 1, kF1);
    LoadSettingsRegistry();
    const size_t start = DebugLogSize();
    EXPECT_TRUE(Press(kF1));
    EXPECT_TRUE(Press(kF1));
    const std::string log = DebugLogSince(start);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log; // two activations, one report
    EXPECT_NE(log.find("> Activating hotkey: orphan\n"), std::string::npos);
    EXPECT_NE(log.find("> NoCallback has no HotkeyCallback"), std::string::npos);
}

TEST_F(HotkeysTest, RequestedNamesAreCopiedAndCut) {
    const ModHandle mod = Mod("Keys", FirstCallback);
    char name[40] = "thirty-one characters long name";
    ASSERT_EQ(strlen(name), 31u);
    RequestHotkey(mod, name, 0);
    name[0] = 'X';
    LoadSettingsRegistry();
    HotkeysRebuild(); // the registry takes the request at its next use
    EXPECT_STREQ(Hotkeys.back().name, "thirty-one characters long name");
    HotkeyAdd(mod, "a name that is longer than thirty-one characters", 0, 0);
    EXPECT_EQ(strlen(Hotkeys.back().name), 31u);
}

TEST_F(HotkeysTest, RequestHotkeyChecksItsArguments) {
    struct Case {
        int which;
        const char* message;
    } cases[] = {
        {0, " owner < RegisteredMods.size()"},
        {1, " name != NULL"},
        {2, " *name && \"name cannot be empty\""},
        {3, " strlen(name) < 32 && \"name too long >= 32 characters\""},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                UseDllDir(dir_);
                const ModHandle mod = RegisterMod("Keys");
                switch (c.which) {
                case 0: RequestHotkey(mod + 1, "x", 0); break;
                case 1: RequestHotkey(mod, nullptr, 0); break;
                case 2: RequestHotkey(mod, "", 0); break;
                case 3: RequestHotkey(mod, "thirty-two characters long name!", 0); break;
                }
            },
            "");
        const std::string log = ReadFileBytes(dir_ + "OrvelConsoleLog.txt");
        EXPECT_NE(log.find(std::string("Message:    '") + c.message + "'"), std::string::npos) << log;
        EXPECT_NE(log.find("In function 'RequestHotkey'"), std::string::npos) << log;
    }
}

TEST(HotkeyComboName, ModifierPrefixAndHexadecimalFallback) {
    char buffer[128];
    // Natively no key has a name; under Wine the layout names them.
    const std::string a = HotkeyComboName(buffer, kA | HotkeyMod_Control | HotkeyMod_Shift);
    EXPECT_EQ(a.rfind("Control + Shift + ", 0), 0u) << a;
    const std::string all = HotkeyComboName(buffer, 0x07 | HotkeyMod_Control | HotkeyMod_Alt | HotkeyMod_Shift);
    EXPECT_EQ(all, "Control + Alt + Shift + 0x7") << "a key the layout cannot name";
#ifdef _WIN32
    EXPECT_EQ(a, "Control + Shift + A");
    EXPECT_EQ(std::string(HotkeyComboName(buffer, kF1)), "F1");
#else
    EXPECT_EQ(a, "Control + Shift + 0x41");
#endif
}
