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

#include <imgui.h>
#include <imgui_impl_win32.h>

// The backend's header keeps this behind #if 0 so as not to pull in windows.h.
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND window, UINT message,
                                                             WPARAM wparam, LPARAM lparam);

HWND LastWindow = nullptr;
GetRawInputDataFn OLD_GetRawInputData = nullptr;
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
    return CallWindowProcW(OLD_Wndproc, window, message, wparam, lparam);
}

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
        // Raw input repeats a held key's key-down record; the key-up record
        // (RI_KEY_BREAK) ends the hold, so a hotkey acts once per press.
        const bool down = (record->data.keyboard.Flags & RI_KEY_BREAK) == 0 &&
                          (record->data.keyboard.Message == WM_KEYDOWN ||
                           record->data.keyboard.Message == WM_SYSKEYDOWN);
        if (HotkeyReceiveKey(record->data.keyboard.VKey, down)) {
            record->header.dwType = RIM_TYPEHID; // a consumed key press is hidden from the game
            return result;
        }
    }
    if (ShowingUI.load()) record->header.dwType = RIM_TYPEHID;
    return result;
}

BOOL WINAPI FAKE_ClipCursor(const RECT* rect) {
    return OLD_ClipCursor(ShowingUI.load() ? nullptr : rect);
}
