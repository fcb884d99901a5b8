// The game pad through XInput: the frame thread's own reads, and the game's
// reads through its imports.
//
// [SECTION] The game's reads
// [SECTION] The frame's reads
// [SECTION] Dear ImGui and the overlay's frame
#include "input/gamepad_hooks.h"

#include "debug_log/debug_log.h"
#include "frame/deferred_work.h"
#include "hook_api/hook_api.h"
#include "input/ui_toggle.h"

#include <windows.h>
#include <shellapi.h>
#include <xinput.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <utility>

static_assert(sizeof(PadState) == sizeof(XINPUT_GAMEPAD), "PadState is laid out as XINPUT_GAMEPAD");
static_assert(kPadA == XINPUT_GAMEPAD_A && kPadL3 == XINPUT_GAMEPAD_LEFT_THUMB &&
                  kPadView == XINPUT_GAMEPAD_BACK && kPadY == XINPUT_GAMEPAD_Y,
              "the pad's buttons are XInput's");

namespace {

using XInputGetStateFn = DWORD(WINAPI*)(DWORD user_index, XINPUT_STATE* state);

// The frame may find a pad once the game has: a read of the game's that
// finds one while the frame reads none asks the frame to look.
std::atomic<bool> g_look_for_pad{true};
// The pad the frame reads, -1 none: written by the frame thread only.
std::atomic<int> g_pad_index{-1};

} // namespace

// ============================================================================
// [SECTION] The game's reads
// ============================================================================

namespace {

// The XInput DLLs a game may import XInputGetState from.
constexpr const char* kXInputModules[] = {"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll",
                                          "xinput1_2.dll", "xinput1_1.dll"};
constexpr int kXInputModuleCount = sizeof kXInputModules / sizeof kXInputModules[0];
XInputGetStateFn g_game_get_state[kXInputModuleCount] = {};

// Per pad: the buttons the game does not see until they are let go. The
// game may read its pads on any of its threads.
std::atomic<uint16_t> g_withheld[XUSER_MAX_COUNT] = {};

DWORD FilterForGame(DWORD user_index, XINPUT_STATE* state, DWORD result) {
    if (result != ERROR_SUCCESS || state == nullptr || user_index >= XUSER_MAX_COUNT) return result;
    if (g_pad_index.load(std::memory_order_relaxed) < 0)
        g_look_for_pad.store(true, std::memory_order_relaxed);
    PadState pad;
    memcpy(&pad, &state->Gamepad, sizeof pad);
    uint16_t withheld = g_withheld[user_index].load(std::memory_order_relaxed);
    const bool shown = ShowingUI.load(std::memory_order_relaxed);
    const uint16_t chord = GamepadChordButtons(GamepadToggleChord.load(std::memory_order_relaxed));
    pad = GamepadStateForGame(pad, shown, chord, &withheld);
    g_withheld[user_index].store(withheld, std::memory_order_relaxed);
    memcpy(&state->Gamepad, &pad, sizeof pad);
    return result;
}

template <int N>
DWORD WINAPI FakeXInputGetState(DWORD user_index, XINPUT_STATE* state) {
    return FilterForGame(user_index, state, g_game_get_state[N](user_index, state));
}

template <int... N>
void HookAll(std::integer_sequence<int, N...>) {
    constexpr XInputGetStateFn fakes[] = {&FakeXInputGetState<N>...};
    for (int i = 0; i < kXInputModuleCount; ++i) {
        g_game_get_state[i] = reinterpret_cast<XInputGetStateFn>(
            HookIATEntry(kXInputModules[i], "XInputGetState", reinterpret_cast<void*>(fakes[i])));
        if (g_game_get_state[i] != nullptr)
            DEBUG(" Hook XInputGetState (%s): %p", kXInputModules[i],
                  reinterpret_cast<void*>(g_game_get_state[i]));
    }
}

} // namespace

void InstallGamepadHooks() {
    HookAll(std::make_integer_sequence<int, kXInputModuleCount>{});
}

// ============================================================================
// [SECTION] The frame's reads
// ============================================================================

namespace {

XInputGetStateFn g_own_get_state = nullptr; // the XInput DLL's own, never the game's import
bool g_xinput_loaded = false;
GamepadChordDetector g_chord;
PadState g_frame_pad = {}; // this frame's reading, when g_pad_index >= 0

XInputGetStateFn OwnGetState() {
    if (g_xinput_loaded) return g_own_get_state;
    g_xinput_loaded = true;
    for (const wchar_t* name : {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll"}) {
        HMODULE module = LoadLibraryW(name);
        if (module == nullptr) continue;
        g_own_get_state = reinterpret_cast<XInputGetStateFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "XInputGetState")));
        if (g_own_get_state != nullptr) break;
    }
    if (g_own_get_state == nullptr) DEBUG(" no XInput DLL: the pad is not read");
    return g_own_get_state;
}

int FindPad() {
    const XInputGetStateFn get = OwnGetState();
    if (get == nullptr) return -1;
    for (DWORD i = 0; i < XUSER_MAX_COUNT; ++i) {
        XINPUT_STATE state = {};
        if (get(i, &state) == ERROR_SUCCESS) return static_cast<int>(i);
    }
    return -1;
}

} // namespace

void GamepadDevicesChanged() {
    g_look_for_pad.store(true, std::memory_order_relaxed);
}

void GamepadBeforeFrame() {
    int index = g_pad_index.load(std::memory_order_relaxed);
    // No pad seen: one relaxed load, nothing else.
    if (index < 0) {
        if (!g_look_for_pad.load(std::memory_order_relaxed)) return;
        g_look_for_pad.store(false, std::memory_order_relaxed);
        index = FindPad();
        if (index < 0) return;
        g_pad_index.store(index, std::memory_order_relaxed);
        DEBUG(" gamepad %d in use", index);
        g_chord.Reset();
    }
    XINPUT_STATE state = {};
    if (g_own_get_state(static_cast<DWORD>(index), &state) != ERROR_SUCCESS) {
        DEBUG(" gamepad %d gone", index);
        // Another pad may still be there: the next frame looks once.
        g_pad_index.store(-1, std::memory_order_relaxed);
        g_frame_pad = {};
        g_look_for_pad.store(true, std::memory_order_relaxed);
        return;
    }
    memcpy(&g_frame_pad, &state.Gamepad, sizeof g_frame_pad);
    const GamepadChord chord = GamepadToggleChord.load(std::memory_order_relaxed);
    if (g_chord.Update(chord, g_frame_pad.buttons, GetTickCount64())) {
        DEBUG(" gamepad chord %s", GamepadChordName(chord));
        OnHotheyActivate(0);
    }
}

bool GamepadInUse() {
    return g_pad_index.load(std::memory_order_relaxed) >= 0;
}

// ============================================================================
// [SECTION] Dear ImGui and the overlay's frame
// ============================================================================

namespace {

uint16_t g_held_at_opening = 0; // buttons Dear ImGui sees only once let go
bool g_fed_shown = false;       // the last fed frame was one of a shown overlay
int g_a_pressed_frame = -1000;  // Dear ImGui's frame count at A's last press
bool g_field_was_active = false;

// Steam opens its on-screen keyboard for this address. No message box ever:
// a system without Steam's handler answers with an error, which is logged.
void OpenSteamKeyboard() {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = L"steam://open/keyboard";
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        DEBUG(" steam://open/keyboard failed: %lu", static_cast<unsigned long>(GetLastError()));
}

bool InSteamHandheldSession() {
    static const bool handheld =
        SteamHandheldSession([](const char* name) -> const char* { return getenv(name); });
    return handheld;
}

// Whether B (or Escape) has something to go back from as the frame begins:
// a text field being edited, an item in use (a value tweaked with the
// D-pad), an open popup (a drop-down list), or the pad's place inside a
// region of its own (a scrolled view it entered with A). Only with none of
// these does it close the overlay.
bool CanGoBack() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.IO.WantTextInput || g.ActiveId != 0 || g.OpenPopupStack.Size > 0) return true;
    const ImGuiWindow* nav = g.NavWindow;
    return nav != nullptr && nav->RootWindowForNav != nullptr &&
           (nav->RootWindowForNav->Flags & ImGuiWindowFlags_ChildWindow) != 0;
}

bool g_could_go_back = false;
// The text field being edited as the frame began (0: none), and its window.
ImGuiID g_field_id = 0;
ImGuiWindow* g_field_window = nullptr;

} // namespace

void GamepadFeedImGui() {
    ImGuiIO& io = ImGui::GetIO();
    g_could_go_back = CanGoBack();
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    g_field_id = io.WantTextInput ? g.ActiveId : 0;
    g_field_window = io.WantTextInput ? g.ActiveIdWindow : nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    const bool shown = ShowingUI.load(std::memory_order_relaxed);
    if (shown && !g_fed_shown) g_held_at_opening = g_frame_pad.buttons;
    g_fed_shown = shown;
    if (g_pad_index.load(std::memory_order_relaxed) < 0) {
        io.BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
        g_held_at_opening = 0;
        return;
    }
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
    PadState pad = g_frame_pad;
    g_held_at_opening &= pad.buttons;
    pad.buttons &= static_cast<uint16_t>(~g_held_at_opening);
    PadKeyEvent events[kPadImGuiKeys];
    const size_t count = GamepadImGuiEvents(pad, events);
    for (size_t i = 0; i < count; ++i)
        io.AddKeyAnalogEvent(static_cast<ImGuiKey>(events[i].key), events[i].down, events[i].value);
}

void GamepadAfterWindows() {
    if (!ShowingUI.load(std::memory_order_relaxed)) return;
    // As the frame began: whether a field took text when the key came.
    const bool field_active = ImGui::GetIO().WantTextInput;
    const bool cancel = ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false) ||
                        ImGui::IsKeyPressed(ImGuiKey_Escape, false);
    if (cancel && g_could_go_back) {
        // Gone back (out of a field, say): the pad's place shows, so that A
        // takes the field again at once.
        ImGuiContext& g = *ImGui::GetCurrentContext();
        if (g_field_id != 0 && g.ActiveId == 0 && g_field_window != nullptr)
            ImGui::SetFocusID(g_field_id, g_field_window);
        if (g.NavId != 0) {
            g.NavDisableHighlight = false;
            g.NavDisableMouseHover = true;
        }
    }
    if (cancel && !g_could_go_back) {
        DEBUG(" overlay closed by %s",
              ImGui::IsKeyPressed(ImGuiKey_Escape, false) ? "Escape" : "the pad's B");
        OnHotheyActivate(0);
        g_field_was_active = false;
        return;
    }
    if (ImGui::IsKeyPressed(ImGuiKey_GamepadFaceDown, false)) {
        g_a_pressed_frame = ImGui::GetFrameCount();
        // A activates what the pad is on. Dear ImGui leaves a text field
        // alone for A (it waits for Y): an A that made nothing active is
        // asked again, as input, so that A starts typing in the field.
        ImGuiContext& g = *ImGui::GetCurrentContext();
        if (g.NavActivateId != 0 && g.ActiveId == 0) {
            g.NavNextActivateId = g.NavActivateId;
            g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
        }
    }
    // The field takes the keyboard a frame or two after the press that
    // activated it.
    if (field_active && !g_field_was_active && ImGui::GetFrameCount() - g_a_pressed_frame <= 3) {
        if (InSteamHandheldSession()) {
            DEBUG(" opening Steam's on-screen keyboard");
            DeferUntilAfterFrame([] { OpenSteamKeyboard(); });
        }
    }
    g_field_was_active = field_active;
}
