// The game pad's portable rules: the chord, the game's view, Dear ImGui's keys.
//
// [SECTION] The toggle chord
// [SECTION] What the game sees
// [SECTION] Dear ImGui's gamepad keys
// [SECTION] Steam's handheld session
#include "input/gamepad.h"

#include <imgui.h>

#include <cstring>

// ============================================================================
// [SECTION] The toggle chord
// ============================================================================

std::atomic<GamepadChord> GamepadToggleChord{kGamepadChordDefault};

namespace {

struct ChordInfo {
    GamepadChord chord;
    uint16_t buttons;
    const char* name;
};
constexpr ChordInfo kChords[kGamepadChordCount] = {
    {GamepadChord::Off, 0, "off"},
    {GamepadChord::L3R3, kPadL3 | kPadR3, "L3+R3"},
    {GamepadChord::ViewMenu, kPadView | kPadMenu, "View+Menu"},
    {GamepadChord::LbRbY, kPadLB | kPadRB | kPadY, "LB+RB+Y"},
};

const ChordInfo& InfoOf(GamepadChord chord) {
    const auto index = static_cast<uint32_t>(chord);
    return index < kGamepadChordCount ? kChords[index] : kChords[0];
}

bool SameTextIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        const char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

} // namespace

uint16_t GamepadChordButtons(GamepadChord chord) {
    return InfoOf(chord).buttons;
}

const char* GamepadChordName(GamepadChord chord) {
    return InfoOf(chord).name;
}

GamepadChord GamepadChordFromName(const char* name, GamepadChord fallback) {
    if (name == nullptr) return fallback;
    for (const ChordInfo& info : kChords) {
        if (SameTextIgnoringCase(name, info.name)) return info.chord;
    }
    return fallback;
}

bool GamepadChordDetector::Update(GamepadChord chord, uint16_t buttons, uint64_t now_ms) {
    // Another chord chosen meanwhile: a hold of the old one does not count.
    if (chord != chord_) {
        Reset();
        chord_ = chord;
    }
    const uint16_t needed = GamepadChordButtons(chord);
    if (needed == 0 || (buttons & needed) != needed) {
        holding_ = false;
        fired_ = false;
        return false;
    }
    if (!holding_) {
        holding_ = true;
        since_ms_ = now_ms;
    }
    if (fired_ || now_ms - since_ms_ < kGamepadChordHoldMs) return false;
    fired_ = true;
    return true;
}

void GamepadChordDetector::Reset() {
    holding_ = false;
    fired_ = false;
    since_ms_ = 0;
}

// ============================================================================
// [SECTION] What the game sees
// ============================================================================

uint16_t GamepadButtonsForGame(uint16_t buttons, bool shown, uint16_t chord_buttons,
                               uint16_t* withheld) {
    // A withheld button that is up now is the game's again at its next press.
    uint16_t hidden = static_cast<uint16_t>(*withheld & buttons);
    if (shown) hidden = buttons;
    if (chord_buttons != 0 && (buttons & chord_buttons) == chord_buttons)
        hidden = static_cast<uint16_t>(hidden | chord_buttons);
    *withheld = hidden;
    return static_cast<uint16_t>(buttons & ~hidden);
}

PadState GamepadStateForGame(const PadState& state, bool shown, uint16_t chord_buttons,
                             uint16_t* withheld) {
    PadState seen = shown ? PadState{} : state;
    seen.buttons = GamepadButtonsForGame(state.buttons, shown, chord_buttons, withheld);
    return seen;
}

// ============================================================================
// [SECTION] Dear ImGui's gamepad keys
// ============================================================================

namespace {

// XInput's recommended dead zones.
constexpr int kLeftStickDeadZone = 7849;
constexpr int kRightStickDeadZone = 8689;
constexpr int kTriggerThreshold = 30;

float Past(int value, int dead_zone, int full) {
    if (value <= dead_zone) return 0.0f;
    const float v = static_cast<float>(value - dead_zone) / static_cast<float>(full - dead_zone);
    return v > 1.0f ? 1.0f : v;
}

} // namespace

size_t GamepadImGuiEvents(const PadState& state, PadKeyEvent (&out)[kPadImGuiKeys]) {
    static const struct {
        uint32_t key;
        uint16_t button;
    } kButtons[] = {
        {ImGuiKey_GamepadStart, kPadMenu},
        {ImGuiKey_GamepadBack, kPadView},
        {ImGuiKey_GamepadFaceLeft, kPadX},
        {ImGuiKey_GamepadFaceRight, kPadB},
        {ImGuiKey_GamepadFaceUp, kPadY},
        {ImGuiKey_GamepadFaceDown, kPadA},
        {ImGuiKey_GamepadDpadLeft, kPadDpadLeft},
        {ImGuiKey_GamepadDpadRight, kPadDpadRight},
        {ImGuiKey_GamepadDpadUp, kPadDpadUp},
        {ImGuiKey_GamepadDpadDown, kPadDpadDown},
        {ImGuiKey_GamepadL1, kPadLB},
        {ImGuiKey_GamepadR1, kPadRB},
        {ImGuiKey_GamepadL3, kPadL3},
        {ImGuiKey_GamepadR3, kPadR3},
    };
    // The left stick moves between items as the D-pad does (Dear ImGui
    // itself only scrolls with it): pushed past half its travel beyond the
    // dead zone, it holds that direction's D-pad key, with the D-pad's
    // repeat while held.
    const float left = Past(-state.left_x, kLeftStickDeadZone, 32767);
    const float right = Past(state.left_x, kLeftStickDeadZone, 32767);
    const float up = Past(state.left_y, kLeftStickDeadZone, 32767);
    const float down_push = Past(-state.left_y, kLeftStickDeadZone, 32767);
    uint16_t buttons = state.buttons;
    if (left > 0.5f) buttons |= kPadDpadLeft;
    if (right > 0.5f) buttons |= kPadDpadRight;
    if (up > 0.5f) buttons |= kPadDpadUp;
    if (down_push > 0.5f) buttons |= kPadDpadDown;
    size_t n = 0;
    for (const auto& b : kButtons) {
        const bool down = (buttons & b.button) != 0;
        out[n++] = {b.key, down, down ? 1.0f : 0.0f};
    }
    auto analog = [&](uint32_t key, float value) { out[n++] = {key, value > 0.1f, value}; };
    analog(ImGuiKey_GamepadL2, Past(state.left_trigger, kTriggerThreshold, 255));
    analog(ImGuiKey_GamepadR2, Past(state.right_trigger, kTriggerThreshold, 255));
    // Stick axes: up is positive in XInput. -32768 reaches a little further
    // than 32767; both ends read as a full push.
    // Dear ImGui scrolls the window the pad is in with its left-stick keys:
    // they get the right stick, so that the left one only moves and the
    // right one only scrolls.
    const float scroll_left = Past(-state.right_x, kRightStickDeadZone, 32767);
    const float scroll_right = Past(state.right_x, kRightStickDeadZone, 32767);
    const float scroll_up = Past(state.right_y, kRightStickDeadZone, 32767);
    const float scroll_down = Past(-state.right_y, kRightStickDeadZone, 32767);
    analog(ImGuiKey_GamepadLStickLeft, scroll_left);
    analog(ImGuiKey_GamepadLStickRight, scroll_right);
    analog(ImGuiKey_GamepadLStickUp, scroll_up);
    analog(ImGuiKey_GamepadLStickDown, scroll_down);
    analog(ImGuiKey_GamepadRStickLeft, scroll_left);
    analog(ImGuiKey_GamepadRStickRight, scroll_right);
    analog(ImGuiKey_GamepadRStickUp, scroll_up);
    analog(ImGuiKey_GamepadRStickDown, scroll_down);
    return n;
}

static_assert(ImGuiKey_GamepadRStickDown - ImGuiKey_GamepadStart + 1 == kPadImGuiKeys,
              "one event for every gamepad key of Dear ImGui");

// ============================================================================
// [SECTION] Steam's handheld session
// ============================================================================

bool SteamHandheldSession(const char* (*get)(const char* name)) {
    auto set = [&](const char* name) {
        const char* value = get(name);
        return value != nullptr && value[0] != '\0' && strcmp(value, "0") != 0;
    };
    auto is_one = [&](const char* name) {
        const char* value = get(name);
        return value != nullptr && strcmp(value, "1") == 0;
    };
    const bool under_steam = set("SteamGameId") || set("SteamAppId");
    return under_steam && (is_one("SteamDeck") || is_one("SteamGamepadUI"));
}
