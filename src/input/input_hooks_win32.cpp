// The game's window thread runs FAKE_Wndproc, and as a rule the raw-input
// hook with it. Dear ImGui belongs to the presenting thread: this side never
// calls into it. While the overlay is shown the window procedure turns the
// messages the overlay needs into records of the input queue, which the next
// frame feeds to Dear ImGui; nothing here waits for the frame.
#include "input/input_hooks.h"

#include "d3d11on12ui/d3d11on12ui.h"
#include "debug_log/debug_log.h"
#include "hotkeys/hotkeys.h"
#include "input/gamepad_hooks.h"
#include "input/input_queue.h"
#include "input/ui_toggle.h"
#include "input/window_subclass.h"

#include <imgui.h>

#include <atomic>
#include <mutex>

HWND LastWindow = nullptr;
std::atomic<HWND> OverlayWindow{nullptr};
GetRawInputDataFn OLD_GetRawInputData = nullptr;
GetRawInputBufferFn OLD_GetRawInputBuffer = nullptr;
ClipCursorFn OLD_ClipCursor = nullptr;
WNDPROC OLD_Wndproc = nullptr;

namespace {
unsigned g_input_heartbeat = 0;
void (*g_place_ime)(ImGuiViewport*, ImGuiPlatformImeData*) = nullptr;
InputTranslator g_translator; // the window thread's
bool g_saw_shown = false;     // the window thread's last view of ShowingUI

// The game's last request to confine the cursor, given back when the overlay
// closes. Any thread may call ClipCursor.
std::mutex g_clip_mutex;
bool g_clip_requested = false;
bool g_clip_has_rect = false;
RECT g_clip_rect = {};

// Dear ImGui places the input method's window from the frame, which may run
// on the presenting thread: the input method's calls for a window of another
// thread would wait for that thread. So the placement happens only on the
// window's own thread.
void PlaceImeOnWindowThread(ImGuiViewport* viewport, ImGuiPlatformImeData* data) {
    const HWND window = static_cast<HWND>(viewport->PlatformHandleRaw);
    if (window == nullptr || GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId())
        return;
    g_place_ime(viewport, data);
}

// A drag that leaves the window (a slider pulled past its edge, a window of
// the overlay moved) still ends where the button is let go: while shown, the
// window holds the mouse from a button's press until every button is up, as
// Dear ImGui's own Win32 backend does. A capture the game holds is left
// alone. Window thread only.
bool g_mouse_captured = false;

void LetGoOfMouse(HWND window) {
    g_mouse_captured = false;
    if (GetCapture() == window) ReleaseCapture();
}

void HoldMouseWhileDragging(HWND window, UINT message, WPARAM wparam, bool showing) {
    constexpr WPARAM kButtons = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_XBUTTON1 | MK_XBUTTON2;
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
        if (showing && !g_mouse_captured && GetCapture() == nullptr) {
            SetCapture(window);
            g_mouse_captured = GetCapture() == window;
        }
        return;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_XBUTTONUP:
        // wparam: the buttons still down after this one.
        if (g_mouse_captured && (wparam & kButtons) == 0) LetGoOfMouse(window);
        return;
    case WM_CAPTURECHANGED:
        g_mouse_captured = false; // another window took it, or it was released
        return;
    default:
        // Closed in the middle of a drag: the mouse is the game's again.
        if (!showing && g_mouse_captured) LetGoOfMouse(window);
        return;
    }
}

// Hotkeys from key messages.
// Raw input brings the keyboard's presses to the hotkeys once the raw-input
// hooks have seen a keyboard record and the game still has the keyboard
// registered; otherwise the window's key messages do. A press that reaches
// both ways acts once: the registry's per-key state makes the second report
// of one press a repeat, and while raw input brings the keyboard the
// messages are not offered at all (a quick press can bring both raw records
// before the first message).
std::atomic<bool> g_raw_keyboard_seen{false};

bool GameRegistersRawKeyboard() {
    RAWINPUTDEVICE devices[32];
    UINT count = sizeof devices / sizeof devices[0];
    if (GetRegisteredRawInputDevices(devices, &count, sizeof(RAWINPUTDEVICE)) ==
        static_cast<UINT>(-1))
        return true; // more registrations than this holds: raw input, as before
    for (UINT i = 0; i < count; ++i) {
        const RAWINPUTDEVICE& device = devices[i];
        if (device.usUsagePage == 0x01 &&
            (device.usUsage == 0x06 || device.usUsage == 0x07 || (device.dwFlags & RIDEV_PAGEONLY)))
            return true;
    }
    return false;
}

bool HotkeysFromKeyMessages() {
    if (!g_raw_keyboard_seen.load(std::memory_order_relaxed)) return true;
    if (GameRegistersRawKeyboard()) return false;
    // The game gave up its raw keyboard: the messages bring the keys again.
    g_raw_keyboard_seen.store(false, std::memory_order_relaxed);
    return true;
}

bool HotkeyFromKeyMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_KEYDOWN && message != WM_SYSKEYDOWN && message != WM_KEYUP &&
        message != WM_SYSKEYUP)
        return false;
    if (!HotkeysFromKeyMessages()) return false;
    const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    // Numpad Enter is Enter with the extended-key bit: a key of its own here.
    const uint32_t key = wparam == VK_RETURN && (lparam & (LPARAM{1} << 24))
                             ? kVkNumpadEnter
                             : static_cast<uint32_t>(wparam & 0xFF);
    // Bit 30: the key was down already. Such a message is never a first
    // press, also when the registry forgot the key (the window lost and got
    // back the keyboard while it was held).
    if (down && (lparam & (LPARAM{1} << 30))) return HotkeyReceiveRepeat(key);
    return HotkeyReceiveKey(key, down);
}

uint32_t HeldModifiers() {
    // The key state as of the message being handled: this thread's own view.
    uint32_t held = 0;
    if (GetKeyState(VK_CONTROL) & 0x8000) held |= kInputModCtrl;
    if (GetKeyState(VK_SHIFT) & 0x8000) held |= kInputModShift;
    if (GetKeyState(VK_MENU) & 0x8000) held |= kInputModAlt;
    if ((GetKeyState(VK_LWIN) | GetKeyState(VK_RWIN)) & 0x8000) held |= kInputModSuper;
    return held;
}

void RestoreClip() {
    RECT rect = {};
    bool has_rect = false;
    {
        std::lock_guard<std::mutex> lock(g_clip_mutex);
        if (!g_clip_requested) return;
        g_clip_requested = false;
        has_rect = g_clip_has_rect;
        rect = g_clip_rect;
    }
    // Only a game in front gets its confinement back; one in the background
    // confines again when it is activated.
    if (has_rect && LastWindow != nullptr && GetForegroundWindow() != LastWindow) return;
    OLD_ClipCursor(has_rect ? &rect : nullptr);
}

[[maybe_unused]] const bool g_restore_registered = (RestoreGameCursorClip = &RestoreClip, true);
} // namespace

void KeepImeOnWindowThread() {
    ImGuiIO& io = ImGui::GetIO();
    if (io.SetPlatformImeDataFn == nullptr || io.SetPlatformImeDataFn == &PlaceImeOnWindowThread)
        return;
    g_place_ime = io.SetPlatformImeDataFn;
    io.SetPlatformImeDataFn = &PlaceImeOnWindowThread;
}

LRESULT CALLBACK FAKE_Wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (++g_input_heartbeat == 600) {
        g_input_heartbeat = 0;
        DEBUG(" input heartbeat");
    }
    if (window != LastWindow) {
        DEBUG(" Window handle changed: %p -> %p", static_cast<void*>(LastWindow),
              static_cast<void*>(window));
        LastWindow = window;
        OverlayWindow.store(window); // the next frame binds the Win32 backend to it
    }
    // A game that reads the keyboard through window messages: its key
    // messages fire the hotkeys, and one a hotkey takes is kept from it.
    const bool taken_by_hotkey = HotkeyFromKeyMessage(message, wparam, lparam);
    // Key-ups of keys held now go to another window.
    if (message == WM_KILLFOCUS) HotkeysReleaseAllKeys();
    if (message == WM_SIZE || message == WM_CLOSE) DX11_ReleaseBackBuffers();
    // A pad plugged in (or out): the next frame looks for one.
    if (message == WM_DEVICECHANGE) GamepadDevicesChanged();

    const bool showing = ShowingUI.load();
    HoldMouseWhileDragging(window, message, wparam, showing);
    if (showing != g_saw_shown) {
        g_saw_shown = showing;
        // The frame lets go of every key at the opening: modifiers start anew.
        if (showing) g_translator.ForgetModifiers();
    }
    if (showing) {
        ClipCursor(nullptr); // this DLL's own import, not the game's replaced one
        InputEvent events[kMaxEventsPerMessage];
        const size_t count =
            g_translator.Translate(message, static_cast<uint64_t>(wparam),
                                   static_cast<int64_t>(lparam), HeldModifiers(), events);
        // An overflow lets go of every key: modifiers held go again with the next key.
        if (InputQueuePush(events, count)) g_translator.ForgetModifiers();
        // What the player types goes to the overlay, not to the game; system
        // keys (Alt+F4) still do what Windows does with them.
        if (InputMessageIsTyping(message)) {
            if (message == WM_SYSKEYDOWN || message == WM_SYSCHAR)
                return DefWindowProcW(window, message, wparam, lparam);
            return 0;
        }
    }
    if (taken_by_hotkey) return 0;
    return CallOriginalWindowProc(window, message, wparam, lparam);
}

namespace {

// Keys the game saw go down and not up since (a bit per virtual key): while
// the overlay is shown the game gets no keyboard record but their releases,
// so a key held as the overlay opened is let go in the game too instead of
// staying down until it is pressed again. Raw input is read on one thread as
// a rule; the bits are atomic for a game that reads it on several.
std::atomic<uint64_t> g_game_keys_down[4] = {};

bool GameHoldsKey(USHORT key) {
    return (g_game_keys_down[(key >> 6) & 3].load(std::memory_order_relaxed) >> (key & 63)) & 1;
}

void NoteGameKey(USHORT key, bool down) {
    const uint64_t bit = uint64_t{1} << (key & 63);
    if (down) {
        g_game_keys_down[(key >> 6) & 3].fetch_or(bit, std::memory_order_relaxed);
    } else {
        g_game_keys_down[(key >> 6) & 3].fetch_and(~bit, std::memory_order_relaxed);
    }
}

// Whether a record the game asked for is hidden from it (its type becomes
// RIM_TYPEHID): a key a hotkey took, down or up (raw input repeats a held
// key's key-down record and RI_KEY_BREAK ends the hold, so a hotkey acts
// once per press); while shown, every mouse and keyboard record but the
// release of a key the game holds.
bool HideFromGame(const RAWINPUT& record, size_t size, bool shown) {
    const DWORD type = record.header.dwType;
    if (type == RIM_TYPEMOUSE) return shown;
    if (type != RIM_TYPEKEYBOARD) return false;
    g_raw_keyboard_seen.store(true, std::memory_order_relaxed);
    if (size < sizeof(RAWINPUTHEADER) + sizeof(RAWKEYBOARD)) return shown;
    const RAWKEYBOARD& key = record.data.keyboard;
    const bool down = (key.Flags & RI_KEY_BREAK) == 0 &&
                      (key.Message == WM_KEYDOWN || key.Message == WM_SYSKEYDOWN);
    // Numpad Enter is Enter with the extended-key flag: a key of its own here.
    const uint32_t hotkey_key =
        key.VKey == VK_RETURN && (key.Flags & RI_KEY_E0) ? kVkNumpadEnter : key.VKey;
    if (HotkeyReceiveKey(hotkey_key, down)) return true;
    if (shown && (down || !GameHoldsKey(key.VKey))) return true;
    NoteGameKey(key.VKey, down);
    return false;
}

} // namespace

UINT WINAPI FAKE_GetRawInputData(HRAWINPUT raw_input, UINT command, LPVOID data, PUINT size,
                                 UINT header_size) {
    const UINT result = OLD_GetRawInputData(raw_input, command, data, size, header_size);
    // Only a record the call actually filled is looked at: a failed call
    // (-1) or a short one leaves the buffer as the game had it.
    if (data == nullptr || command != RID_INPUT || result == static_cast<UINT>(-1) ||
        result < sizeof(RAWINPUTHEADER)) {
        return result;
    }
    auto* record = static_cast<RAWINPUT*>(data);
    if (HideFromGame(*record, result, ShowingUI.load())) record->header.dwType = RIM_TYPEHID;
    return result;
}

UINT WINAPI FAKE_GetRawInputBuffer(PRAWINPUT data, PUINT size, UINT header_size) {
    // What the game's buffer holds: the walk below never leaves it.
    const UINT capacity = (data != nullptr && size != nullptr) ? *size : 0;
    const UINT count = OLD_GetRawInputBuffer(data, size, header_size);
    if (data == nullptr || count == 0 || count == static_cast<UINT>(-1)) return count;
    const bool shown = ShowingUI.load();
    auto* const begin = reinterpret_cast<uint8_t*>(data);
    size_t offset = 0;
    for (UINT i = 0; i < count; ++i) {
        if (offset + sizeof(RAWINPUTHEADER) > capacity) break;
        auto* record = reinterpret_cast<RAWINPUT*>(begin + offset);
        const DWORD record_size = record->header.dwSize;
        if (record_size < sizeof(RAWINPUTHEADER) || offset + record_size > capacity) break;
        // The same rules as for a single record.
        if (HideFromGame(*record, record_size, shown)) record->header.dwType = RIM_TYPEHID;
        // Records follow each other on pointer-size boundaries
        // (NEXTRAWINPUTBLOCK).
        offset = (offset + record_size + sizeof(void*) - 1) & ~(sizeof(void*) - 1);
    }
    return count;
}

BOOL WINAPI FAKE_ClipCursor(const RECT* rect) {
    if (!ShowingUI.load()) return OLD_ClipCursor(rect);
    {
        std::lock_guard<std::mutex> lock(g_clip_mutex);
        g_clip_requested = true;
        g_clip_has_rect = rect != nullptr;
        if (rect != nullptr) g_clip_rect = *rect;
    }
    return OLD_ClipCursor(nullptr);
}
