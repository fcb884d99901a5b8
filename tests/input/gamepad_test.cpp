// The game pad's rules: the chord's hold, what the game's read sees while
// the overlay is shown and after, Dear ImGui's keys, Steam's handheld session.
#include "input/gamepad.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <map>
#include <string>

namespace {

// One detector sees all the steps in order, so each row depends on the state the rows before it
// left. Time is passed in, so the test needs no clock. The hold counts from the first update with
// both buttons down: it begins at 100, so 599 is 499 ms and 600 is exactly the 500 that fires.
TEST(GamepadChord, ActsOnceAfterHalfASecondOfHoldAndAgainOnlyAfterALetGo) {
    GamepadChordDetector chord;
    const uint16_t both = kPadL3 | kPadR3;
    struct Step {
        uint16_t buttons;
        uint64_t ms;
        bool fires;
        const char* why;
    } steps[] = {
        {kPadL3, 0, false, "one stick button alone"},
        {both, 100, false, "the hold begins"},
        {both, 599, false, "held 499 ms"},
        {both | kPadA, 600, true, "held 500 ms, another button held too"},
        {both, 2000, false, "still the same hold"},
        {kPadR3, 2100, false, "L3 let go: armed again"},
        {both, 2200, false, "a new hold begins"},
        {both, 2700, true, "the new hold completes"},
    };
    for (const Step& step : steps)
        EXPECT_EQ(chord.Update(GamepadChord::L3R3, step.buttons, step.ms), step.fires) << step.why;
}

// The three chords share one timeline: a second with a button missing, then the full chord.
TEST(GamepadChord, EachChoiceNeedsAllItsButtonsAndOffNeverActs) {
    const struct {
        GamepadChord chord;
        uint16_t all, missing_one;
    } cases[] = {
        {GamepadChord::L3R3, kPadL3 | kPadR3, kPadL3},
        {GamepadChord::ViewMenu, kPadView | kPadMenu, kPadMenu},
        {GamepadChord::LbRbY, kPadLB | kPadRB | kPadY, kPadLB | kPadRB},
    };
    for (const auto& c : cases) {
        // A new detector for each chord, so no hold or fired state carries over from the case
        // before.
        GamepadChordDetector chord;
        EXPECT_FALSE(chord.Update(c.chord, c.missing_one, 0));
        EXPECT_FALSE(chord.Update(c.chord, c.missing_one, 1000)) << GamepadChordName(c.chord);
        // The second spent with a button missing earns nothing: the hold starts here at 1000 and
        // completes at 1500.
        EXPECT_FALSE(chord.Update(c.chord, c.all, 1000));
        EXPECT_TRUE(chord.Update(c.chord, c.all, 1500)) << GamepadChordName(c.chord);
    }
    GamepadChordDetector off;
    // Off with every button bit set. A chord without buttons would pass a plain "are all its
    // buttons down" check, so Off has to be ruled out on its own, however long the hold.
    EXPECT_FALSE(off.Update(GamepadChord::Off, 0xFFFF, 0));
    EXPECT_FALSE(off.Update(GamepadChord::Off, 0xFFFF, 10000));
}

TEST(GamepadChord, AnotherChoiceMidHoldStartsTheHoldAgain) {
    GamepadChordDetector chord;
    // Both chords are down throughout, so only the change of choice can restart the hold.
    const uint16_t held = kPadL3 | kPadR3 | kPadView | kPadMenu;
    EXPECT_FALSE(chord.Update(GamepadChord::L3R3, held, 0));
    EXPECT_FALSE(chord.Update(GamepadChord::ViewMenu, held, 400));
    // 800 ms after the first update but only 400 after the switch at 400, so the chord is due at
    // 900.
    EXPECT_FALSE(chord.Update(GamepadChord::ViewMenu, held, 800)) << "400 ms into the new chord";
    EXPECT_TRUE(chord.Update(GamepadChord::ViewMenu, held, 900));
}

TEST(GamepadChord, NamesReadBackAndUnknownTextKeepsTheFallback) {
    // The cast relies on the choices being numbered from 0 without gaps up to kGamepadChordCount.
    for (uint32_t i = 0; i < kGamepadChordCount; ++i) {
        const auto chord = static_cast<GamepadChord>(i);
        EXPECT_EQ(GamepadChordFromName(GamepadChordName(chord), GamepadChord::L3R3), chord);
    }
    // Names match whatever their letter case.
    EXPECT_EQ(GamepadChordFromName("view+MENU", GamepadChord::Off), GamepadChord::ViewMenu);
    EXPECT_EQ(GamepadChordFromName("OFF", GamepadChord::L3R3), GamepadChord::Off);
    // A name has to match whole: a part of one, a trailing plus or a number gives the caller's
    // fallback.
    for (const char* text : {"", "L3", "L3+R3+", "2", "lb+rb"})
        EXPECT_EQ(GamepadChordFromName(text, GamepadChord::LbRbY), GamepadChord::LbRbY) << text;
    EXPECT_EQ(GamepadChordFromName(nullptr, GamepadChord::Off), GamepadChord::Off);
    // A value outside the enum behaves as Off: it has a printable name and an empty button mask,
    // so it can match no chord.
    EXPECT_STREQ(GamepadChordName(static_cast<GamepadChord>(77)), "off");
    EXPECT_EQ(GamepadChordButtons(static_cast<GamepadChord>(77)), 0);
}

// The game's reads, reading after reading: shown or not, buttons held, what
// it gets.
TEST(GamepadGameView, AButtonHeldAcrossTheOverlayStaysReleasedUntilPressedAgain) {
    const uint16_t chord = kPadL3 | kPadR3;
    // The memory between reads, kept by the caller: buttons hidden from the game until they are
    // let go. A read without a button clears its bit, so in the sixth read A shows again, having
    // been up in the fifth.
    uint16_t withheld = 0;
    const struct {
        bool shown;
        uint16_t buttons, seen;
        const char* why;
    } reads[] = {
        {false, kPadA, kPadA, "hidden: the game's own"},
        {true, kPadA, 0, "the overlay opened with A held"},
        {true, kPadA | kPadX, 0, "shown: nothing pressed"},
        {false, kPadA | kPadX, 0, "closed with A and X held: still released to the game"},
        {false, kPadX, 0, "A let go, X still held"},
        {false, kPadA, kPadA, "A pressed anew, X let go"},
        {false, kPadA | kPadB, kPadA | kPadB, "B is new"},
        {false, kPadL3, kPadL3, "L3 alone is no chord"},
        {false, kPadL3 | kPadR3, 0, "the chord never reaches the game"},
        {false, kPadL3, 0, "L3 stays hidden until let go"},
        {false, 0, 0, ""},
        {false, kPadR3, kPadR3, "pressed anew"},
    };
    for (const auto& r : reads)
        EXPECT_EQ(GamepadButtonsForGame(r.buttons, r.shown, chord, &withheld), r.seen) << r.why;
}

TEST(GamepadGameView, SticksAndTriggersRestWhileShown) {
    uint16_t withheld = 0;
    const PadState pad = {kPadB, 200, 100, -30000, 12000, 5, -7};
    // The chord mask is 0 here, so only the overlay being shown can hide anything.
    const PadState shown = GamepadStateForGame(pad, true, 0, &withheld);
    EXPECT_EQ(shown.buttons, 0);
    EXPECT_EQ(shown.left_trigger + shown.right_trigger, 0);
    // OR is zero only if every axis is; in a sum, opposite values could cancel out.
    EXPECT_EQ(shown.left_x | shown.left_y | shown.right_x | shown.right_y, 0);
    // The same withheld mask as the read before: B stays hidden, while sticks and triggers have no
    // such memory and return at once.
    const PadState hidden = GamepadStateForGame(pad, false, 0, &withheld);
    EXPECT_EQ(hidden.buttons, 0) << "B held across the closing";
    EXPECT_EQ(hidden.left_x, -30000);
    EXPECT_EQ(hidden.left_trigger, 200);
}

// Turns a pad state into events looked up by key, for the two tests below.
std::map<uint32_t, PadKeyEvent> Keys(const PadState& pad) {
    PadKeyEvent events[kPadImGuiKeys];
    const size_t n = GamepadImGuiEvents(pad, events);
    // The count is the same for every state, because released keys are reported as well as pressed
    // ones.
    EXPECT_EQ(n, kPadImGuiKeys);
    std::map<uint32_t, PadKeyEvent> keys;
    // A key reported twice would overwrite its entry and leave the map smaller than the event
    // count, which is how the test of the resting pad detects duplicates.
    for (size_t i = 0; i < n; ++i) keys[events[i].key] = events[i];
    return keys;
}

// The left stick moves as the D-pad once pushed past half its travel beyond
// the dead zone, each axis on its own.
TEST(GamepadImGui, TheLeftStickIsTheDpad) {
    // 7849 is the left stick's dead zone, so half is 7849 + 24918 / 2 = 20308. The cases test 200
    // to either side of it, at 20108 and 20508.
    const int half = 7849 + (32767 - 7849) / 2;
    const struct {
        int16_t x, y;
        uint32_t down; // the one D-pad key held, 0 for none
    } cases[] = {
        {0, 0, 0},
        {7000, 0, 0},                             // inside the dead zone
        {static_cast<int16_t>(half - 200), 0, 0}, // not yet half way
        {static_cast<int16_t>(half + 200), 0, ImGuiKey_GamepadDpadRight},
        {-32768, 0, ImGuiKey_GamepadDpadLeft},
        {0, 30000, ImGuiKey_GamepadDpadUp},
        {0, -30000, ImGuiKey_GamepadDpadDown},
    };
    for (const auto& c : cases) {
        auto keys = Keys(PadState{0, 0, 0, c.x, c.y, 0, 0});
        // All four directions are checked, so a push must not also press the opposite key or one
        // on the other axis.
        for (uint32_t key : {ImGuiKey_GamepadDpadLeft, ImGuiKey_GamepadDpadRight,
                             ImGuiKey_GamepadDpadUp, ImGuiKey_GamepadDpadDown})
            EXPECT_EQ(keys[key].down, key == c.down) << c.x << "," << c.y << " key " << key;
    }
}

TEST(GamepadImGui, EveryKeyOnceWithButtonsSticksAndDeadZones) {
    auto rest = Keys(PadState{});
    EXPECT_EQ(rest.size(), kPadImGuiKeys) << "each gamepad key of Dear ImGui once";
    for (const auto& [key, e] : rest) EXPECT_FALSE(e.down) << key;

    // The left stick is fully left, but its 7000 upwards is inside the dead zone, so DpadUp comes
    // from the button alone. The right stick's -20000 is scaled past its own dead zone of 8689:
    // 11311 / 24078, about 0.47.
    const PadState pad = {
        kPadA | kPadB | kPadDpadUp | kPadLB, 255, 20, -32768, 7000, 32767, -20000};
    auto keys = Keys(pad);
    const struct {
        uint32_t key;
        bool down;
        float value;
    } want[] = {
        {ImGuiKey_GamepadFaceDown, true, 1.0f},
        {ImGuiKey_GamepadFaceRight, true, 1.0f},
        {ImGuiKey_GamepadFaceUp, false, 0.0f},
        {ImGuiKey_GamepadDpadUp, true, 1.0f},
        {ImGuiKey_GamepadL1, true, 1.0f},
        {ImGuiKey_GamepadR1, false, 0.0f},
        {ImGuiKey_GamepadL2, true, 1.0f},
        {ImGuiKey_GamepadR2, false, 0.0f},
        {ImGuiKey_GamepadDpadLeft, true, 1.0f},
        {ImGuiKey_GamepadDpadRight, false, 0.0f},
        {ImGuiKey_GamepadLStickLeft, false, 0.0f},
        {ImGuiKey_GamepadRStickRight, true, 1.0f},
        {ImGuiKey_GamepadRStickDown, true, (20000.0f - 8689.0f) / (32767.0f - 8689.0f)},
        // Dear ImGui scrolls with its left-stick keys: the right stick's.
        {ImGuiKey_GamepadLStickRight, true, 1.0f},
        {ImGuiKey_GamepadLStickDown, true, (20000.0f - 8689.0f) / (32767.0f - 8689.0f)},
    };
    for (const auto& w : want) {
        // Down and value are checked apart, since a stick key is already down at a partial value
        // such as 0.47.
        EXPECT_EQ(keys[w.key].down, w.down) << ImGui::GetKeyName(static_cast<ImGuiKey>(w.key));
        EXPECT_NEAR(keys[w.key].value, w.value, 1e-4)
            << ImGui::GetKeyName(static_cast<ImGuiKey>(w.key));
    }
}

// The environment FakeEnv reads. It is a global because a plain function pointer can carry no
// captured state, and it must be set before FakeEnv is called.
const std::map<std::string, std::string>* g_env = nullptr;
const char* FakeEnv(const char* name) {
    const auto found = g_env->find(name);
    // Null for a variable that is not set, as getenv does, which keeps unset apart from set to
    // "0". The text belongs to the map and lives as long as it does.
    return found == g_env->end() ? nullptr : found->second.c_str();
}

// Two things are needed together: a game or app id other than "0", and SteamDeck or SteamGamepadUI
// set to "1". Either alone is not enough.
TEST(SteamHandheld, OnlyUnderSteamWithItsGamepadInterface) {
    const struct {
        std::map<std::string, std::string> env;
        bool handheld;
    } cases[] = {
        {{}, false},
        {{{"SteamDeck", "1"}}, false}, // not started by Steam
        {{{"SteamGameId", "1716740"}}, false},
        {{{"SteamGameId", "1716740"}, {"SteamDeck", "1"}}, true},
        {{{"SteamAppId", "1716740"}, {"SteamGamepadUI", "1"}}, true},
        {{{"SteamGameId", "1716740"}, {"SteamDeck", "0"}}, false},
        {{{"SteamGameId", "0"}, {"SteamDeck", "1"}}, false},
        {{{"SteamGameId", ""}, {"SteamGamepadUI", "1"}}, false},
    };
    for (const auto& c : cases) {
        g_env = &c.env;
        std::string described;
        // Spells out the case's variables, so a failure shows which environment was misjudged.
        for (const auto& [k, v] : c.env) described += k + "=" + v + " ";
        EXPECT_EQ(SteamHandheldSession(&FakeEnv), c.handheld) << described;
    }
}

} // namespace
