// The stand-in's game pad (see game_pad.h).
#include "standin_game/game_pad.h"

#include "standin_game/game_world.h"

#include <dbt.h>
#include <xinput.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace game_pad {

namespace {

using SetPadFn = void(WINAPI*)(DWORD index, BOOL connected, const XINPUT_GAMEPAD* pad);
using PadReadsFn = unsigned long long(WINAPI*)(DWORD index);

// The game's reads happen on the frame thread, as do the script's steps.
WORD g_seen = 0;
bool g_seen_connected = false;
// Counts the calls of GameRead and so serves expect_pad_game as its clock.
uint64_t g_reads = 0;
// What the script has set so far. It lasts from step to step, so pad_stick moves the stick while
// the buttons stay held, and SetPad hands over the whole pad each time.
XINPUT_GAMEPAD g_pad = {};
bool g_connected = false;
// Zero means that no wait is under way.
uint64_t g_expect_after = 0; // expect_pad_game: the read it waits for

const struct {
    const char* name;
    WORD button;
} kButtons[] = {
    {"A", XINPUT_GAMEPAD_A},
    {"B", XINPUT_GAMEPAD_B},
    {"X", XINPUT_GAMEPAD_X},
    {"Y", XINPUT_GAMEPAD_Y},
    {"LB", XINPUT_GAMEPAD_LEFT_SHOULDER},
    {"RB", XINPUT_GAMEPAD_RIGHT_SHOULDER},
    {"L3", XINPUT_GAMEPAD_LEFT_THUMB},
    {"R3", XINPUT_GAMEPAD_RIGHT_THUMB},
    {"VIEW", XINPUT_GAMEPAD_BACK},
    {"MENU", XINPUT_GAMEPAD_START},
    {"UP", XINPUT_GAMEPAD_DPAD_UP},
    {"DOWN", XINPUT_GAMEPAD_DPAD_DOWN},
    {"LEFT", XINPUT_GAMEPAD_DPAD_LEFT},
    {"RIGHT", XINPUT_GAMEPAD_DPAD_RIGHT},
};

// Ors the named buttons together: "A LB" gives 0x1000 | 0x0100 = 0x1100, while "none" or no words
// at all give 0. Names must match in case. On false, *buttons may hold the words before the
// unknown one.
bool ParseButtons(const std::string& text, WORD* buttons, std::string* error) {
    *buttons = 0;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        if (word == "none") continue;
        bool known = false;
        for (const auto& b : kButtons) {
            if (word == b.name) {
                *buttons |= b.button;
                known = true;
            }
        }
        if (!known) {
            *error = "no pad button " + word;
            return false;
        }
    }
    return true;
}

bool SetPad(std::string* error) {
    // Looked up once and kept, even when null: the layer must be loaded before the first pad step,
    // since GetModuleHandleW finds a loaded module but loads none.
    static const auto set = reinterpret_cast<SetPadFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"xinput1_4.dll"), "StandinSetPad")));
    if (set == nullptr) {
        *error = "the test-only XInput layer is not beside the game (tools/standin --layer)";
        return false;
    }
    set(0, g_connected ? TRUE : FALSE, &g_pad);
    return true;
}

} // namespace

void GameRead() {
    XINPUT_STATE state = {};
    const bool connected = XInputGetState(0, &state) == ERROR_SUCCESS;
    ++g_reads;
    // An absent pad counts as no buttons, so g_seen alone cannot tell it from a pad at rest; the
    // comparison below needs the connected flag too.
    const WORD seen = connected ? state.Gamepad.wButtons : 0;
    if (seen != g_seen || connected != g_seen_connected) {
        char line[64];
        snprintf(line, sizeof line, connected ? "pad seen 0x%04X" : "pad seen none", seen);
        game::Record(line);
    }
    g_seen = seen;
    g_seen_connected = connected;
}

// Looks at what the last GameRead stored and reads nothing itself. An unknown name gives false,
// with its reason dropped; "none" also holds while the pad is unplugged.
bool GameSees(const std::string& names) {
    WORD want = 0;
    std::string error;
    return ParseButtons(names, &want, &error) && g_seen == want;
}

StepResult RunStep(const std::string& verb, const std::string& rest, HWND window,
                   std::string* error) {
    if (verb == "pad") {
        WORD buttons = 0;
        if (!ParseButtons(rest, &buttons, error)) return StepResult::Failed;
        const bool plugged_now = !g_connected;
        g_connected = true;
        g_pad.wButtons = buttons;
        if (!SetPad(error)) return StepResult::Failed;
        // Sent just when this step connects the pad, not at each change of buttons, and after
        // SetPad, so that a window answering it finds the pad already there.
        if (plugged_now) PostMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
        return StepResult::Done;
    }
    if (verb == "pad_stick") {
        int x = 0, y = 0;
        // Numbers left out stay 0, so the verb alone centres the stick.
        sscanf(rest.c_str(), "%d %d", &x, &y);
        g_pad.sThumbLX = static_cast<SHORT>(x);
        g_pad.sThumbLY = static_cast<SHORT>(y);
        return SetPad(error) ? StepResult::Done : StepResult::Failed;
    }
    if (verb == "pad_unplug" || verb == "pad_plug") {
        g_connected = verb == "pad_plug";
        if (!SetPad(error)) return StepResult::Failed;
        PostMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
        return StepResult::Done;
    }
    if (verb == "expect_pad_reads") {
        // SLOT MAX: reads of that slot so far (a slot no pad is in costs a
        // reader the most), at most MAX.
        unsigned slot = 0;
        unsigned long long most = 0;
        sscanf(rest.c_str(), "%u %llu", &slot, &most);
        static const auto reads = reinterpret_cast<PadReadsFn>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"xinput1_4.dll"), "StandinPadReads")));
        if (reads == nullptr) {
            *error = "the test-only XInput layer is not beside the game";
            return StepResult::Failed;
        }
        // The limit itself passes: with MAX 3, three reads are Done and four are Failed.
        if (reads(slot) <= most) return StepResult::Done;
        *error = "slot " + std::to_string(slot) + " was read " + std::to_string(reads(slot)) +
                 " times, more than " + std::to_string(most);
        return StepResult::Failed;
    }
    if (verb == "expect_pad_game") {
        WORD want = 0;
        if (!ParseButtons(rest, &want, error)) return StepResult::Failed;
        // The read of the next frame, after everything the steps set.
        if (g_expect_after == 0) {
            // With 41 reads made, this waits for read 42, because read 41 may be older than the
            // pad steps run just before this one.
            g_expect_after = g_reads + 1;
            return StepResult::Again;
        }
        if (g_reads < g_expect_after) return StepResult::Again;
        // Cleared before the comparison, so that either outcome leaves the next expect_pad_game to
        // start its own wait.
        g_expect_after = 0;
        if (g_seen == want) return StepResult::Done;
        char text[96];
        snprintf(text, sizeof text, "the game's read of the pad saw 0x%04X, not 0x%04X (%s)",
                 g_seen, want, rest.c_str());
        *error = text;
        return StepResult::Failed;
    }
    return StepResult::NotMine;
}

} // namespace game_pad
