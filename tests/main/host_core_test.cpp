// The host's portable pieces: which queue presents which swap chain, the
// broadcast buffer's size, the "(internal)" mod and the overlay toggle.
#include "broadcast_api/broadcast_api.h"
#include "frame/deferred_work.h"
#include "frame/swap_chain_tracking.h"
#include "game_hooks/console_bridge.h"
#include "input/gamepad.h"
#include "input/ui_toggle.h"
#include "main/internal_mod.h"
#include "main_window/main_window.h"
#include "pipe_server/pipe_server.h"
#include "settings/settings_fixture.h"
#include "support/portable_api.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <vector>

namespace {

// Makes a distinct pointer value out of a number. No object lies behind it, so the code under test
// may compare or log it but never dereference it.
void* Fake(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

// The table is a global that keeps its entries from test to test, so each tracking test starts by
// zeroing it.
void ClearTracking() {
    memset(TrackedSwapChains, 0, sizeof TrackedSwapChains);
}

// Lists the ages in slot order, so an expected list shows both how old an entry is and where it
// sits.
std::vector<uint64_t> Ages() {
    std::vector<uint64_t> ages;
    for (const TrackedSwapChain& entry : TrackedSwapChains) ages.push_back(entry.age);
    return ages;
}

} // namespace

TEST(SwapChainTracking, FourQueuesFillTheTableAndAFifthOverwritesTheOldest) {
    ClearTracking();
    for (uintptr_t queue = 1; queue <= 4; ++queue) TrackSwapChain(Fake(queue), Fake(0x100 + queue));
    // Each new entry starts at age 0 and makes the earlier ones a step older. After four calls the
    // first queue has aged three times and the last not at all.
    EXPECT_EQ(Ages(), (std::vector<uint64_t>{3, 2, 1, 0}));
    for (uintptr_t i = 0; i < 4; ++i) EXPECT_EQ(TrackedSwapChains[i].command_queue, Fake(i + 1));

    // Remembers where the log ends, so the searches below see only what the fifth call writes.
    const size_t before = DebugLogSize();
    TrackSwapChain(Fake(5), Fake(0x105));
    EXPECT_EQ(TrackedSwapChains[0].command_queue, Fake(5));
    EXPECT_EQ(TrackedSwapChains[0].swap_chain, Fake(0x105));
    // Slot 0 had the highest age, 3, so the fifth queue takes it at age 0 and the other three go
    // from 2, 1, 0 to 3, 2, 1.
    EXPECT_EQ(Ages(), (std::vector<uint64_t>{0, 3, 2, 1}));
    const std::string log = DebugLogSince(before);
    EXPECT_NE(log.find(" UNUSED [3]: CommandQueue: '"), std::string::npos) << log;
    EXPECT_NE(log.find(" Overwrite[0]: CommandQueue: '"), std::string::npos) << log;
    EXPECT_NE(log.find(" FINAL STATE [3]:"), std::string::npos) << log;
}

TEST(SwapChainTracking, ANewSwapChainOfAKnownQueueReplacesItsEntryAndAgesOnlyThoseBefore) {
    ClearTracking();
    for (uintptr_t queue = 1; queue <= 4; ++queue) TrackSwapChain(Fake(queue), Fake(0x100 + queue));
    TrackSwapChain(Fake(3), Fake(0x203));
    EXPECT_EQ(TrackedSwapChains[2].swap_chain, Fake(0x203));
    // The ages were 3, 2, 1, 0. Queue 3 sits in slot 2, which restarts at 0; slots 0 and 1 grow by
    // one, and slot 3 is left as it was. Two entries can therefore share an age, which is why the
    // lookup needs a rule for ties.
    EXPECT_EQ(Ages(), (std::vector<uint64_t>{4, 3, 0, 0}));
}

TEST(SwapChainTracking, BestMatchIsTheYoungestEntryOfTheSwapChain) {
    ClearTracking();
    EXPECT_EQ(FindBestMatch(Fake(0x100)), nullptr);
    // The entries are written directly, because these ages are picked for the lookup: three slots
    // share a swap chain at ages 5, 2 and 2.
    TrackedSwapChains[0] = {Fake(1), Fake(0x100), 5};
    TrackedSwapChains[1] = {Fake(2), Fake(0x100), 2};
    TrackedSwapChains[2] = {Fake(3), Fake(0x100), 2};
    TrackedSwapChains[3] = {Fake(4), Fake(0x200), 0};
    ASSERT_NE(FindBestMatch(Fake(0x100)), nullptr);
    EXPECT_EQ(FindBestMatch(Fake(0x100))->command_queue, Fake(2)); // lowest index among equal ages
    EXPECT_EQ(FindBestMatch(Fake(0x200))->command_queue, Fake(4));
}

TEST(Broadcast, TheHandleBufferRoundsUpPastTheNextMultipleOf128) {
    const struct {
        uint32_t needed, size;
    } cases[] = {{0, 128}, {8, 128}, {127, 128}, {128, 256}, {200, 256}, {256, 384}};
    // The result is always larger than the need: 127 still fits 128, but 128 already moves to 256.
    // In integer terms it is (needed / 128 + 1) * 128, so 200 gives 256 and 256 gives 384.
    for (const auto& c : cases) EXPECT_EQ(BroadcastBufferSize(c.needed), c.size) << c.needed;
}

class InternalModTest : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // The font scale is kept in ImGui's IO, so a context must exist before any test loads the
        // configuration.
        ImGui::CreateContext();
        FontScaleOverride = 0;
        PauseGameOnOpen = false;
        ShowingUI = false;
        game_paused_flag = nullptr;
    }
    void TearDown() override {
        ImGui::DestroyContext();
        // The toggle test points this at a local variable, so it must be cleared before anything
        // can follow it after that variable is gone.
        game_paused_flag = nullptr;
        ShowingUI = false;
        SettingsTest::TearDown();
    }
};

TEST_F(InternalModTest, RegistersItsSettingsAndTheOverlayHotkeyOnF1) {
    RegisterInternalMod(PortableApi());
    // Asserted, not expected, because the next line indexes the first element.
    ASSERT_EQ(RegisteredMods.size(), 1u);
    EXPECT_STREQ(RegisteredMods[0].name, "(internal)");
    ASSERT_EQ(Hotkeys.size(), 1u);
    EXPECT_STREQ(Hotkeys[0].name, "OrvelConsole");
    // 0x70 is the virtual-key code of F1, written in decimal as 112 in the configuration file.
    EXPECT_EQ(Hotkeys[0].combo, 0x70u);
    EXPECT_TRUE(DrawCallbackOwners.empty()) << "no tab of its own";
}

TEST_F(InternalModTest, StoredFontScaleTakesEffectWhenTheConfigurationLoads) {
    const struct {
        const char* file;
        uint32_t scale;
        float global;
    } cases[] = {{"(internal):FontScaleOverride!150\n", 150, 1.5f}, {"", 0, 0.0f}};
    for (const auto& c : cases) {
        // Each case registers the mod again, so the registrations of the case before it have to go
        // first.
        ResetRegistryAndConfig();
        WriteConfig(c.file);
        FontScaleOverride = 0;
        RegisterInternalMod(PortableApi());
        LoadSettingsRegistry();
        EXPECT_EQ(FontScaleOverride, c.scale) << c.file;
        // The stored number is a percentage: 150 gives 1.5. The ImGui context is shared by both
        // cases, so the empty file must also bring the scale down from that 1.5 to 0.
        EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, c.global) << c.file;
    }
}

TEST_F(InternalModTest, SavingWritesItsSettingsThenEveryModsBindings) {
    const ModHandle other = RegisterMod("Other");
    RegisterHotkeyCallback(other, [](uint64_t) {});
    RequestHotkey(other, "Jump", 0);
    RegisterInternalMod(PortableApi());
    WriteConfig("(hotkeys):Other-Jump!113\n");
    // Loading after registration gives Jump the stored key 113. The save then writes out the
    // settings this file lacked, with their defaults.
    LoadSettingsRegistry();
    SaveSettingsRegistry();
    // The internal mod's hotkey comes ahead of Other's although Other was registered first.
    EXPECT_EQ(ConfigText(), "(internal):FontScaleOverride!0\n"
                            "(internal):Pause Game when OrvelConsole opened!0\n"
                            "(internal):External console!0\n"
                            "(internal):Gamepad toggle!\"L3+R3\"\n"
                            "(hotkeys):(internal)-OrvelConsole!112\n"
                            "(hotkeys):Other-Jump!113\n");
}

TEST_F(InternalModTest, TheExternalConsoleSettingIsOffByDefaultAndFollowedWhenRead) {
    ExternalConsoleEnabled = false;
    RegisterInternalMod(PortableApi());
    LoadSettingsRegistry();
    EXPECT_FALSE(ExternalConsoleEnabled);
    EXPECT_FALSE(ExternalConsoleServing());
#ifdef _WIN32
    // Where there are pipes, the stored setting starts the server with the
    // configuration's load, and a configuration that turns it off stops it.
    for (const bool on : {true, false}) {
        // On comes before off, so the second pass begins with a running server and shows that
        // loading the setting stops it.
        ResetRegistryAndConfig();
        WriteConfig(on ? "(internal):External console!1\n" : "(internal):External console!0\n");
        RegisterInternalMod(PortableApi());
        LoadSettingsRegistry();
        EXPECT_EQ(ExternalConsoleEnabled, on);
        EXPECT_EQ(ExternalConsoleServing(), on);
    }
#endif
    // Stops any server still running, so that none is carried into later tests.
    ExternalConsoleApply(false);
}

// The pad's chord is stored by its name; a name that names no chord, or
// none, leaves the default, and what is read is written back.
TEST_F(InternalModTest, TheGamepadToggleIsStoredByName) {
    const struct {
        const char* stored;
        GamepadChord chord;
        const char* saved;
    } cases[] = {
        {"(internal):Gamepad toggle!View+Menu\n", GamepadChord::ViewMenu, "View+Menu"},
        {"(internal):Gamepad toggle!\"off\"\n", GamepadChord::Off, "off"},
        {"(internal):Gamepad toggle!lb+rb+y\n", GamepadChord::LbRbY, "LB+RB+Y"},
        {"(internal):Gamepad toggle!Start\n", GamepadChord::L3R3, "L3+R3"},
        {"", GamepadChord::L3R3, "L3+R3"},
    };
    for (const auto& c : cases) {
        Restart(); // a start of the game with this file
        RegisterInternalMod(PortableApi());
        // Removes the chord left by the case before. Otherwise a stored name that changes nothing
        // would keep that chord and hide whether the default applies.
        GamepadToggleChord = kGamepadChordDefault;
        WriteConfig(c.stored);
        LoadSettingsRegistry();
        // The cases show that a name is accepted with or without quotes and in any letter case, as
        // lb+rb+y is. Start matches no chord, so L3+R3 stays.
        EXPECT_EQ(GamepadToggleChord.load(), c.chord) << c.stored;
        SaveSettingsRegistry();
        // The closing quote and line end are part of the search, so a longer name that merely
        // begins the same way can't match.
        EXPECT_NE(ConfigText().find(std::string("(internal):Gamepad toggle!\"") + c.saved + "\"\n"),
                  std::string::npos)
            << ConfigText();
    }
    GamepadToggleChord = kGamepadChordDefault;
}

TEST_F(InternalModTest, TheToggleShowsHidesPausesResumesAndSavesOnHide) {
    RegisterInternalMod(PortableApi());
    LoadSettingsRegistry();
    PauseGameOnOpen = true;
    // Running, then paused before the overlay opened: opening pauses, and
    // closing resumes either way.
    for (uint8_t before : {uint8_t{0}, uint8_t{1}}) {
        uint8_t paused = before;
        game_paused_flag = &paused;
        // Empties the file, so any save made too early shows up as text in it.
        WriteConfig("");
        OnHotheyActivate(0);
        EXPECT_TRUE(ShowingUI);
        // A game that was already paused stays at 1 here, yet closing still sets it to 0: the
        // earlier state is not restored.
        EXPECT_EQ(paused, 1) << "opening pauses the game (it was " << int{before} << ")";
        EXPECT_EQ(ReadFileBytes(ConfigPath()), "") << "opening does not save";

        OnHotheyActivate(0);
        EXPECT_FALSE(ShowingUI);
        EXPECT_EQ(paused, 0);
        EXPECT_EQ(ReadFileBytes(ConfigPath()), "") << "the save waits for the next frame";
        ASSERT_TRUE(DeferredWorkPending());
        // Hiding only queues the save. Running the queue by hand stands in for the next frame,
        // after which the file must hold the setting.
        RunDeferredWork();
        EXPECT_NE(ConfigText().find("(internal):Pause Game when OrvelConsole opened!1\n"),
                  std::string::npos);
    }

    uint8_t paused = 0;
    game_paused_flag = &paused;
    // With the setting off, opening must leave the flag at 0.
    PauseGameOnOpen = false;
    OnHotheyActivate(0);
    EXPECT_EQ(paused, 0) << "without the setting the game is left alone";
    OnHotheyActivate(0);
}
