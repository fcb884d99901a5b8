// The game pad: what the overlay makes of a pad's state, with no Windows
// header (the XInput calls live in gamepad_win32.cpp).
//
// [SECTION] Pad state
// [SECTION] The toggle chord
// [SECTION] What the game sees
// [SECTION] Dear ImGui's gamepad keys
// [SECTION] Steam's handheld session
//
// The frame thread reads the first connected pad once a frame, feeds it to
// Dear ImGui while the overlay is shown and watches for the toggle chord
// while it is hidden. The game's own reads of the pad go through its XInput
// imports, which answer "nothing pressed" while the overlay is shown.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// ============================================================================
// [SECTION] Pad state
// ============================================================================

// The buttons as XInput reports them (XINPUT_GAMEPAD_*).
enum : uint16_t {
    kPadDpadUp = 0x0001,
    kPadDpadDown = 0x0002,
    kPadDpadLeft = 0x0004,
    kPadDpadRight = 0x0008,
    kPadMenu = 0x0010, // Start
    kPadView = 0x0020, // Back
    kPadL3 = 0x0040,   // left stick pressed
    kPadR3 = 0x0080,   // right stick pressed
    kPadLB = 0x0100,
    kPadRB = 0x0200,
    kPadA = 0x1000,
    kPadB = 0x2000,
    kPadX = 0x4000,
    kPadY = 0x8000,
};

// One reading of a pad, laid out as XINPUT_GAMEPAD.
struct PadState {
    uint16_t buttons;
    uint8_t left_trigger, right_trigger; // 0..255
    int16_t left_x, left_y, right_x, right_y;
};

// ============================================================================
// [SECTION] The toggle chord
// ============================================================================

// The setting "(internal):Gamepad toggle": which buttons, held together,
// show and hide the overlay.
enum class GamepadChord : uint32_t {
    Off = 0,
    L3R3 = 1, // both sticks pressed (the default)
    ViewMenu = 2,
    LbRbY = 3,
};
inline constexpr GamepadChord kGamepadChordDefault = GamepadChord::L3R3;
inline constexpr uint32_t kGamepadChordCount = 4;
// How long the chord is held before it acts.
inline constexpr uint64_t kGamepadChordHoldMs = 500;

// The setting "(internal):Gamepad toggle"; any thread reads it.
extern std::atomic<GamepadChord> GamepadToggleChord;

// The buttons of a chord (0 for Off).
uint16_t GamepadChordButtons(GamepadChord chord);
// The text of a chord as the configuration file and the Settings tab show it
// ("off", "L3+R3", "View+Menu", "LB+RB+Y").
const char* GamepadChordName(GamepadChord chord);
// The chord a stored text names (upper or lower case alike); `fallback` for a
// text that names none.
GamepadChord GamepadChordFromName(const char* name, GamepadChord fallback);

// Holding the chord's buttons (other buttons may be held too) for
// kGamepadChordHoldMs acts once; letting go of any of them arms it again.
class GamepadChordDetector {
  public:
    // True at the one reading that completes a hold.
    bool Update(GamepadChord chord, uint16_t buttons, uint64_t now_ms);
    void Reset();

  private:
    GamepadChord chord_ = GamepadChord::Off;
    bool holding_ = false;
    bool fired_ = false;
    uint64_t since_ms_ = 0;
};

// ============================================================================
// [SECTION] What the game sees
// ============================================================================

// The buttons the game's own read of the pad gets. `withheld` (per pad,
// kept by the caller) holds the buttons the game must not see until they are
// let go: every button held while the overlay is shown (so one held as it
// opens or closes stays "released" to the game until it is pressed anew) and
// the chord's buttons once all of them are down together.
uint16_t GamepadButtonsForGame(uint16_t buttons, bool shown, uint16_t chord_buttons,
                               uint16_t* withheld);

// The whole reading the game gets: nothing pressed and the sticks and
// triggers at rest while shown.
PadState GamepadStateForGame(const PadState& state, bool shown, uint16_t chord_buttons,
                             uint16_t* withheld);

// ============================================================================
// [SECTION] Dear ImGui's gamepad keys
// ============================================================================

struct PadKeyEvent {
    uint32_t key; // an ImGuiKey_Gamepad* value
    bool down;
    float value; // 0..1
};

// Every gamepad key Dear ImGui knows, one event each.
inline constexpr size_t kPadImGuiKeys = 24;

// The pad's reading as Dear ImGui's gamepad keys: buttons down or up, the
// triggers and the right stick as analog values past their dead zones
// (XInput's recommended ones); the left stick pushed well past its dead zone
// is the D-pad, and the right stick scrolls (Dear ImGui scrolls with its
// left-stick keys, which get the right stick's values).
size_t GamepadImGuiEvents(const PadState& state, PadKeyEvent (&out)[kPadImGuiKeys]);

// ============================================================================
// [SECTION] Steam's handheld session
// ============================================================================

// Whether the game runs under Steam's handheld session, where a player may
// have no keyboard but Steam's on-screen one: Steam names the game it
// started (SteamGameId or SteamAppId) and says it runs its gamepad user
// interface (SteamDeck=1 on a Steam Deck, SteamGamepadUI=1 in Big Picture's
// and the handheld's session). `get` is the environment (getenv's shape).
bool SteamHandheldSession(const char* (*get)(const char* name));
