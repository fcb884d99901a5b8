// The game's window thread runs FAKE_Wndproc, and as a rule the raw-input
// hook with it. Dear ImGui's Win32 backend and the renderer are shared with
// the presenting thread, so they are touched here only under the overlay lock;
// the game's own window procedure is always called outside it.
#include "main/input_hooks.h"

#include "d3d11on12ui/d3d11on12ui.h"
#include "debug_log/debug_log.h"
#include "hotkeys/hotkeys.h"
#include "main/overlay_lock.h"
#include "main/ui_toggle.h"
#include "main/window_subclass.h"

#include <imgui.h>
#include <imgui_impl_win32.h>

// The backend's header keeps this behind #if 0 so as not to pull in windows.h.
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND window, UINT message,
                                                             WPARAM wparam, LPARAM lparam);

HWND LastWindow = nullptr;
GetRawInputDataFn OLD_GetRawInputData = nullptr;
GetRawInputBufferFn OLD_GetRawInputBuffer = nullptr;
ClipCursorFn OLD_ClipCursor = nullptr;
WNDPROC OLD_Wndproc = nullptr;

namespace {
unsigned g_input_heartbeat = 0;
bool g_win32_backend_ready = false;
void (*g_place_ime)(ImGuiViewport*, ImGuiPlatformImeData*) = nullptr;

// Dear ImGui places the input method's window from the frame, which may run
// on the presenting thread: the input method's calls for a window of another
// thread would wait for that thread, which may be waiting for the overlay lock.
// So the placement happens only on the window's own thread.
void PlaceImeOnWindowThread(ImGuiViewport* viewport, ImGuiPlatformImeData* data) {
    const HWND window = static_cast<HWND>(viewport->PlatformHandleRaw);
    if (window == nullptr || GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) return;
    g_place_ime(viewport, data);
}
} // namespace

void KeepImeOnWindowThread() {
    ImGuiIO& io = ImGui::GetIO();
    if (io.SetPlatformImeDataFn == nullptr || io.SetPlatformImeDataFn == &PlaceImeOnWindowThread) return;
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
        OverlayLockGuard lock(OverlayLock);
        if (g_win32_backend_ready) ImGui_ImplWin32_Shutdown();
        g_win32_backend_ready = ImGui_ImplWin32_Init(window);
    }
    // Without raw input there are no hotkeys; F1 still opens the overlay.
    if (OLD_GetRawInputData == nullptr && message == WM_KEYDOWN && wparam == VK_F1)
        OnHotheyActivate(0);
    // Key-ups of keys held now go to another window.
    if (message == WM_KILLFOCUS) HotkeysReleaseAllKeys();
    if (message == WM_SIZE || message == WM_CLOSE) {
        OverlayLockGuard lock(OverlayLock);
        DX11_Release();
    }
    if (ShowingUI.load()) {
        ClipCursor(nullptr); // this DLL's own import, not the game's replaced one
        OverlayLockGuard lock(OverlayLock);
        ImGui_ImplWin32_WndProcHandler(window, message, wparam, lparam);
    }
    return CallOriginalWindowProc(window, message, wparam, lparam);
}

namespace {

// Hands a keyboard record's key to the hotkeys, down or up; true when one of
// them took it, and the record is then hidden from the game. Raw input repeats
// a held key's key-down record; the key-up record (RI_KEY_BREAK) ends the
// hold, so a hotkey acts once per press.
bool KeyRecordConsumed(const RAWKEYBOARD& key) {
    const bool down = (key.Flags & RI_KEY_BREAK) == 0 &&
                      (key.Message == WM_KEYDOWN || key.Message == WM_SYSKEYDOWN);
    return HotkeyReceiveKey(key.VKey, down);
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
    if (record->header.dwType == RIM_TYPEKEYBOARD &&
        result >= sizeof(RAWINPUTHEADER) + sizeof(RAWKEYBOARD)) {
        if (KeyRecordConsumed(record->data.keyboard)) {
            record->header.dwType = RIM_TYPEHID; // a consumed key press is hidden from the game
            return result;
        }
    }
    if (ShowingUI.load()) record->header.dwType = RIM_TYPEHID;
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
        // The same rule as for a single record: a key goes to the hotkeys and
        // is hidden when one takes it; while shown no keyboard or mouse record
        // reaches the game.
        if (record->header.dwType == RIM_TYPEKEYBOARD &&
            record_size >= sizeof(RAWINPUTHEADER) + sizeof(RAWKEYBOARD) &&
            KeyRecordConsumed(record->data.keyboard)) {
            record->header.dwType = RIM_TYPEHID;
        } else if (shown && (record->header.dwType == RIM_TYPEKEYBOARD ||
                             record->header.dwType == RIM_TYPEMOUSE)) {
            record->header.dwType = RIM_TYPEHID;
        }
        // Records follow each other on pointer-size boundaries
        // (NEXTRAWINPUTBLOCK).
        offset = (offset + record_size + sizeof(void*) - 1) & ~(sizeof(void*) - 1);
    }
    return count;
}

BOOL WINAPI FAKE_ClipCursor(const RECT* rect) {
    return OLD_ClipCursor(ShowingUI.load() ? nullptr : rect);
}
