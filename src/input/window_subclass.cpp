// The table of subclassed game windows (window_subclass.h): written when a
// swap chain is made for a window (the game's rendering thread), read by the
// window procedure on each window's own thread.
#include "input/window_subclass.h"

#include "debug_log/debug_log.h"

#include <atomic>
#include <mutex>

namespace {

// A handful of windows at most: the game's, perhaps a second one for a
// second swap chain. Looked up at every message, so a fixed table of
// atomics: the window thread reads it without a lock while another thread
// may add a window.
constexpr int kMaxWindows = 16;

struct SubclassedWindow {
    std::atomic<HWND> window{nullptr};
    std::atomic<WNDPROC> original{nullptr};
};

SubclassedWindow g_windows[kMaxWindows];
std::mutex g_subclass_mutex; // adding and dropping entries
std::atomic<bool> g_unknown_logged{false};

SubclassedWindow* Find(HWND window) {
    for (SubclassedWindow& entry : g_windows) {
        if (entry.window.load(std::memory_order_acquire) == window) return &entry;
    }
    return nullptr;
}

} // namespace

bool SubclassWindowOnce(HWND window, WNDPROC procedure) {
    std::lock_guard<std::mutex> lock(g_subclass_mutex);
    const auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
    if (Find(window) != nullptr || current == procedure) {
        // Whoever subclassed it after us calls our procedure as its previous
        // one; taking theirs as the original now would loop back to us.
        DEBUG(" WndProc already hooked");
        return false;
    }
    SubclassedWindow* free_entry = nullptr;
    for (SubclassedWindow& entry : g_windows) {
        if (entry.window.load(std::memory_order_relaxed) == nullptr) {
            free_entry = &entry;
            break;
        }
    }
    if (free_entry == nullptr) {
        DEBUG(" WndProc not hooked: %d windows are hooked already", kMaxWindows);
        return false;
    }
    // The original first: the first message after the swap below finds it.
    free_entry->original.store(current, std::memory_order_relaxed);
    free_entry->window.store(window, std::memory_order_release);
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
    DEBUG(" Input Hook: OLD_Wndproc: %p, Current_Wndproc: %p, NEW_Wndproc: %p",
          reinterpret_cast<void*>(current), reinterpret_cast<void*>(current),
          reinterpret_cast<void*>(procedure));
    return true;
}

WNDPROC OriginalWindowProc(HWND window) {
    const SubclassedWindow* entry = Find(window);
    return entry != nullptr ? entry->original.load(std::memory_order_relaxed) : nullptr;
}

LRESULT CallOriginalWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    SubclassedWindow* entry = window != nullptr ? Find(window) : nullptr;
    const WNDPROC original =
        entry != nullptr ? entry->original.load(std::memory_order_relaxed) : nullptr;
    if (original == nullptr) {
        if (!g_unknown_logged.exchange(true))
            DEBUG(" a message for window %p, which was never hooked, went to DefWindowProcW",
                  static_cast<void*>(window));
        return DefWindowProcW(window, message, wparam, lparam);
    }
    const LRESULT result = CallWindowProcW(original, window, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        // The window is gone; its handle may name another window later.
        std::lock_guard<std::mutex> lock(g_subclass_mutex);
        if (entry->window.load(std::memory_order_relaxed) == window) {
            entry->window.store(nullptr, std::memory_order_release);
            entry->original.store(nullptr, std::memory_order_relaxed);
        }
    }
    return result;
}
