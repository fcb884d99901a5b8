// From the game's first DXGI factory to every frame it presents.
//
// [SECTION] Factory creation
// [SECTION] Swap-chain creation
// [SECTION] Present and ResizeBuffers
#include "frame/dxgi_hooks.h"

#include "console/console.h"
#include "d3d11on12ui/d3d11on12ui.h"
#include "debug_log/debug_log.h"
#include "frame/deferred_work.h"
#include "frame/renderer_lock.h"
#include "frame/swap_chain_tracking.h"
#include "hook_api/hook_api.h"
#include "input/gamepad_hooks.h"
#include "input/input_hooks.h"
#include "input/input_queue.h"
#include "input/ui_toggle.h"
#include "input/window_subclass.h"
#include "log_buffer/log_buffer.h"
#include "main_window/main_window.h"
#include "main_window/overlay_font.h"

#include <d3d12.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_dx11.h>
#include <imgui_impl_win32.h>

#include <atomic>
#include <cfloat>
#include <cstring>
#include <mutex>

CreateDXGIFactory2Fn OLD_CreateDXGIFactory2 = nullptr;
CreateSwapChainForHwndFn OLD_CreateSwapChainForHwnd = nullptr;
PresentFn OLD_Present = nullptr;
ResizeBuffersFn OLD_ResizeBuffers = nullptr;
Present1Fn OLD_Present1 = nullptr;
ResizeBuffers1Fn OLD_ResizeBuffers1 = nullptr;
void* SwapChainVTable[kSwapChainVTableEntries] = {};
bool SwapChainVTableCopied = false;

namespace {
// Start-up: not begun, running on `g_startup_thread`, done. Every thread that
// creates a factory meanwhile waits for it to finish (start-up runs only this
// DLL's code and the mods' receivers, never the game's); the start-up thread
// itself passes through should a receiver create a factory.
enum StartupState : int { kStartupNotBegun, kStartupRunning, kStartupDone };
std::atomic<int> g_startup_state{kStartupNotBegun};
std::atomic<DWORD> g_startup_thread{0};

// Set once the swap-chain creation is hooked. A first factory creation that
// fails leaves it for the next one that yields a factory.
std::atomic<bool> g_swap_chain_hooked{false};
std::mutex g_swap_chain_hook_mutex;

// The implementation table SwapChainVTable was copied from.
void* g_copied_vtable = nullptr;
// Written under the renderer lock.
void* current_command_queue = nullptr;
void* current_swap_chain = nullptr;
// The swap chain whose Present reported a lost device: no overlay is built on
// it again; the game's next device and swap chain get it back.
void* g_lost_swap_chain = nullptr;
std::atomic<unsigned> g_render_heartbeat{0};
// The Present of this thread is in progress: a Present reached again from
// inside it (an interposer presenting through the hooked table) passes
// straight through.
thread_local bool t_in_present = false;

// The IDXGIFactory2 and IDXGISwapChain table slots the chain follows.
constexpr size_t kCreateSwapChainForHwndSlot = 15;
constexpr size_t kPresentSlot = 8;
constexpr size_t kResizeBuffersSlot = 13;
constexpr size_t kPresent1Slot = 22;
constexpr size_t kResizeBuffers1Slot = 39;
static_assert(kResizeBuffers1Slot < kSwapChainVTableEntries,
              "the table copy must cover IDXGISwapChain3::ResizeBuffers1");

// Swap chains whose frames passed without the overlay for a reason worth a
// log line; each reason is logged once per swap chain.
constexpr int kNotedChains = 32;
struct NotedChain {
    const void* swap_chain;
    unsigned reasons;
};
NotedChain g_noted[kNotedChains] = {};
int g_noted_next = 0;
// The notes' own lock: a Present that passes through checks them without
// waiting for a frame in progress (which holds the renderer lock).
std::mutex g_noted_mutex;

enum PassReason : unsigned {
    kUntracked = 1u,
    kReentered = 2u,
    kLostDevice = 4u,
    kConcurrent = 8u,
};

// True the first time `reason` is noted for this swap chain. The table keeps
// the latest chains; a chain pushed out may be logged once more.
bool FirstTime(const void* swap_chain, PassReason reason) {
    std::lock_guard<std::mutex> lock(g_noted_mutex);
    for (NotedChain& noted : g_noted) {
        if (noted.swap_chain != swap_chain) continue;
        if (noted.reasons & reason) return false;
        noted.reasons |= reason;
        return true;
    }
    g_noted[g_noted_next] = {swap_chain, reason};
    g_noted_next = (g_noted_next + 1) % kNotedChains;
    return true;
}

// A new swap chain at the address of an old one starts without notes.
void ForgetNotes(const void* swap_chain) {
    std::lock_guard<std::mutex> lock(g_noted_mutex);
    for (NotedChain& noted : g_noted) {
        if (noted.swap_chain == swap_chain) noted = {};
    }
}

void InstallSwapChainHook(void** factory) {
    std::lock_guard<std::mutex> lock(g_swap_chain_hook_mutex);
    if (g_swap_chain_hooked.load(std::memory_order_relaxed)) return;
    DEBUG(" HookFunction: CreateSwapChainForHwnd");
    void* const* vtable = *static_cast<void* const* const*>(*factory);
    OLD_CreateSwapChainForHwnd = reinterpret_cast<CreateSwapChainForHwndFn>(
        HookFunction(vtable[kCreateSwapChainForHwndSlot],
                     reinterpret_cast<void*>(&FAKE_CreateSwapChainForHwnd)));
    g_swap_chain_hooked.store(true, std::memory_order_release);
}
} // namespace

// ============================================================================
// [SECTION] Factory creation
// ============================================================================

extern "C" HRESULT WINAPI FAKE_CreateDXGIFactory2(UINT flags, REFIID riid, void** factory) {
    const HRESULT result = OLD_CreateDXGIFactory2(flags, riid, factory);
    int state = g_startup_state.load(std::memory_order_acquire);
    if (state != kStartupDone) {
        int expected = kStartupNotBegun;
        if (g_startup_state.compare_exchange_strong(expected, kStartupRunning,
                                                    std::memory_order_acq_rel)) {
            g_startup_thread.store(GetCurrentThreadId(), std::memory_order_relaxed);
            SetupModMenu();
            // Hooked only now: a swap chain made while start-up still ran
            // would find nothing set up for it.
            if (SUCCEEDED(result) && factory != nullptr && *factory != nullptr)
                InstallSwapChainHook(factory);
            g_startup_state.store(kStartupDone, std::memory_order_release);
            g_startup_state.notify_all();
            state = kStartupDone;
        } else if (g_startup_thread.load(std::memory_order_relaxed) == GetCurrentThreadId()) {
            return result; // a factory made inside start-up itself
        } else {
            while ((state = g_startup_state.load(std::memory_order_acquire)) != kStartupDone)
                g_startup_state.wait(state, std::memory_order_acquire);
        }
    }
    if (!g_swap_chain_hooked.load(std::memory_order_acquire)) {
        if (SUCCEEDED(result) && factory != nullptr && *factory != nullptr) {
            InstallSwapChainHook(factory);
        } else {
            DEBUG(" CreateDXGIFactory2 gave no factory (%08lX): CreateSwapChainForHwnd not hooked "
                  "yet",
                  static_cast<unsigned long>(result));
        }
    }
    return result;
}

// ============================================================================
// [SECTION] Swap-chain creation
// ============================================================================

size_t CopyReadableEntries(void* const* table, void** out, size_t count) {
    // A table's true length is unknown; copy only what lies in committed,
    // readable memory, region by region.
    constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY |
                                PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    size_t copied = 0;
    while (copied < count) {
        MEMORY_BASIC_INFORMATION region = {};
        const void* at = table + copied;
        if (VirtualQuery(at, &region, sizeof region) == 0) break;
        if (region.State != MEM_COMMIT || (region.Protect & kReadable) == 0 ||
            (region.Protect & PAGE_GUARD))
            break;
        const uintptr_t region_end =
            reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
        size_t available = (region_end - reinterpret_cast<uintptr_t>(at)) / sizeof(void*);
        if (available == 0) break;
        if (available > count - copied) available = count - copied;
        memcpy(out + copied, table + copied, available * sizeof(void*));
        copied += available;
    }
    return copied;
}

HRESULT STDMETHODCALLTYPE FAKE_CreateSwapChainForHwnd(
    IDXGIFactory2* factory, IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
    const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen_desc, IDXGIOutput* restrict_to_output,
    IDXGISwapChain1** swap_chain) {
    // A new chain for a window whose old chain the renderer still holds back
    // buffers of would be refused: let go of them first.
    DX11_ReleaseBackBuffers();
    const HRESULT result = OLD_CreateSwapChainForHwnd(
        factory, device, window, desc, fullscreen_desc, restrict_to_output, swap_chain);
    DEBUG(" Factory: %p, Device: %p, HWND: %p, SwapChain: %p, Owner: %p, Ret: %X",
          static_cast<void*>(factory), static_cast<void*>(device), static_cast<void*>(window),
          swap_chain != nullptr ? static_cast<void*>(*swap_chain) : nullptr,
          static_cast<void*>(swap_chain), static_cast<unsigned>(result));
    if (result != S_OK || swap_chain == nullptr || *swap_chain == nullptr) return result;
    IDXGISwapChain1* created = *swap_chain;

    RendererLockGuard lock(RendererLock);
    TrackSwapChain(device, created);
    if (created == g_lost_swap_chain) g_lost_swap_chain = nullptr; // an address used again
    ForgetNotes(created);

    // Each window once: a module that subclassed it after us calls our
    // procedure as its previous one, so taking its procedure now would loop.
    if (SubclassWindowOnce(window, &FAKE_Wndproc)) OLD_Wndproc = OriginalWindowProc(window);

    void** const object = reinterpret_cast<void**>(created);
    if (SwapChainVTableCopied && object[0] != g_copied_vtable && object[0] != SwapChainVTable) {
        // Another implementation (an interposer's own object beside DXGI's):
        // the saved entries are not its functions, so its table stays.
        DEBUG(" Swapchain %p has another implementation's table %p: not hooked",
              static_cast<void*>(created), object[0]);
        return S_OK;
    }
    if (!SwapChainVTableCopied) {
        SwapChainVTableCopied = true;
        g_copied_vtable = object[0];
        const size_t copied = CopyReadableEntries(static_cast<void* const*>(object[0]),
                                                  SwapChainVTable, kSwapChainVTableEntries);
        if (copied < kSwapChainVTableEntries)
            DEBUG(" swap chain table: %u readable entries copied", static_cast<unsigned>(copied));
        OLD_Present = reinterpret_cast<PresentFn>(SwapChainVTable[kPresentSlot]);
        SwapChainVTable[kPresentSlot] = reinterpret_cast<void*>(&FAKE_Present);
        OLD_ResizeBuffers = reinterpret_cast<ResizeBuffersFn>(SwapChainVTable[kResizeBuffersSlot]);
        SwapChainVTable[kResizeBuffersSlot] = reinterpret_cast<void*>(&FAKE_ResizeBuffers);
        DEBUG(" Hooked Present, OLD_Present: %p, NEW_Present: %p",
              reinterpret_cast<void*>(OLD_Present), reinterpret_cast<void*>(&FAKE_Present));
        DEBUG(" Hooked ResizeBuffers, OLD_ResizeBuffers: %p, NEW_ResizeBuffers: %p",
              reinterpret_cast<void*>(OLD_ResizeBuffers),
              reinterpret_cast<void*>(&FAKE_ResizeBuffers));
        // The later interfaces' entry points, where the table reaches them
        // (every swap chain of Direct3D 12 is at least an IDXGISwapChain3).
        if (copied > kPresent1Slot) {
            OLD_Present1 = reinterpret_cast<Present1Fn>(SwapChainVTable[kPresent1Slot]);
            SwapChainVTable[kPresent1Slot] = reinterpret_cast<void*>(&FAKE_Present1);
            DEBUG(" Hooked Present1, OLD_Present1: %p", reinterpret_cast<void*>(OLD_Present1));
        }
        if (copied > kResizeBuffers1Slot) {
            OLD_ResizeBuffers1 =
                reinterpret_cast<ResizeBuffers1Fn>(SwapChainVTable[kResizeBuffers1Slot]);
            SwapChainVTable[kResizeBuffers1Slot] = reinterpret_cast<void*>(&FAKE_ResizeBuffers1);
            DEBUG(" Hooked ResizeBuffers1, OLD_ResizeBuffers1: %p",
                  reinterpret_cast<void*>(OLD_ResizeBuffers1));
        }
    }
    DEBUG(" Hooked Swapchain: %p, replacing vtable: %p with: %p", static_cast<void*>(created),
          object[0], static_cast<void*>(SwapChainVTable));
    object[0] = SwapChainVTable;
    return S_OK;
}

// ============================================================================
// [SECTION] Present and ResizeBuffers
// ============================================================================

namespace {

// The frame's own state: the thread holding the frame (TryBeginOverlayFrame)
// is the only one that touches it, and Dear ImGui.
HWND g_bound_window = nullptr;
// Frames drawn since the overlay was closed, for input typed before it.
unsigned g_lingering_frames = 0;
constexpr unsigned kMaxLingeringFrames = 120;
bool g_win32_backend_ready = false;
// The back buffers' size as the swap chain last described it.
UINT g_buffer_width = 0, g_buffer_height = 0;

// The swap chain's buffers may differ in size from the window's client area
// (the window was resized and the game has not resized its buffers yet, or
// it renders at a fixed size and the buffers are stretched onto the window):
// the overlay is laid out for the buffers, and the mouse positions Dear
// ImGui has queued for this frame, which are the window's, are mapped onto
// them, so a click lands on what is drawn under the cursor.
void LayOutForBuffers() {
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 client = io.DisplaySize; // the client area, from the Win32 backend
    if (g_buffer_width == 0 || g_buffer_height == 0 || client.x <= 0 || client.y <= 0) return;
    const auto width = static_cast<float>(g_buffer_width);
    const auto height = static_cast<float>(g_buffer_height);
    if (client.x == width && client.y == height) return;
    const float sx = width / client.x, sy = height / client.y;
    io.DisplaySize = ImVec2(width, height);
    for (ImGuiInputEvent& event : ImGui::GetCurrentContext()->InputEventsQueue) {
        if (event.Type != ImGuiInputEventType_MousePos || event.MousePos.PosX == -FLT_MAX) continue;
        event.MousePos.PosX *= sx;
        event.MousePos.PosY *= sy;
    }
}

// Binds Dear ImGui's Win32 backend to the window this swap chain presents to
// (or, without one, the window the window procedure last saw); false until
// the window procedure has seen a message (no input source yet: nothing is
// drawn).
bool BindWin32Backend(IDXGISwapChain3* swap_chain) {
    HWND window = OverlayWindow.load();
    if (window == nullptr) return false;
    DXGI_SWAP_CHAIN_DESC desc = {};
    if (SUCCEEDED(swap_chain->GetDesc(&desc))) {
        if (desc.OutputWindow != nullptr) window = desc.OutputWindow;
        g_buffer_width = desc.BufferDesc.Width;
        g_buffer_height = desc.BufferDesc.Height;
    }
    if (window != g_bound_window) {
        if (g_win32_backend_ready) ImGui_ImplWin32_Shutdown();
        g_bound_window = window;
        g_win32_backend_ready = ImGui_ImplWin32_Init(window);
        // The frame hands Dear ImGui only what it takes within one frame
        // (InputFrameBatch); the rest waits in the frame's own queue.
        ImGui::GetIO().ConfigInputTrickleEventQueue = false;
    }
    return g_win32_backend_ready;
}

// Builds and draws one overlay frame into the current back buffer. The
// renderer lock is held for the renderer's steps only; the windows (mods' tabs
// among them) are built without it, and what they draw is dropped if another
// thread let go of the back buffers meanwhile.
void DrawOverlay(IDXGISwapChain3* swap_chain) {
    UINT index = 0;
    uint64_t generation = 0;
    {
        RendererLockGuard lock(RendererLock);
        if (!BindWin32Backend(swap_chain)) return;
        // Another thread let go of the back buffers: the rest goes too.
        if (g_initialized && Buffers == nullptr) DX11_Release();
        if (!g_initialized) {
            DX11_Initialize(swap_chain, static_cast<ID3D12CommandQueue*>(current_command_queue));
            if (!g_initialized) return;
        }
        index = swap_chain->GetCurrentBackBufferIndex();
        if (index >= BufferCount) {
            DX11_Release();
            return;
        }
        // A new font size: the atlas is rasterised again, and the renderer
        // makes its texture anew in its NewFrame.
        if (OverlayFontUpdate(FontScaleOverride)) ImGui_ImplDX11_InvalidateDeviceObjects();
        ImGui_ImplDX11_NewFrame();
        generation = OverlayRendererGeneration();
    }
    InputFeedFrame();
    GamepadFeedImGui();
    ImGui_ImplWin32_NewFrame();
    LayOutForBuffers();
    ImGui::NewFrame();
    DrawMainWindow();
    GamepadAfterWindows();
    ImGui::Render();
    RendererLockGuard lock(RendererLock);
    if (generation != OverlayRendererGeneration() || !g_initialized || Buffers == nullptr) return;
    DX11_DrawFrame(index);
}

} // namespace

namespace {

// Everything a frame does before the game's Present: the lookup of the swap
// chain's queue, the renderer released on a change, the overlay drawn while
// shown. A frame that cannot have the overlay passes without it, logged once
// per swap chain and reason.
void BeforePresent(IDXGISwapChain3* swap_chain) {
    LogBufferFlushDue(); // output older than about a second goes to its file, shown or hidden
    if (g_render_heartbeat.fetch_add(1, std::memory_order_relaxed) + 1 == 240) {
        g_render_heartbeat.store(0, std::memory_order_relaxed);
        DEBUG(" render heartbeat, showing ui: %s", ShowingUI.load() ? "true" : "false");
    }
    if (!TryBeginOverlayFrame()) {
        // Another thread builds the overlay right now: this frame goes
        // without it rather than wait.
        if (FirstTime(swap_chain, kConcurrent))
            DEBUG(" Present on swap chain %p while another thread builds the overlay: passed "
                  "through",
                  static_cast<void*>(swap_chain));
        return;
    }
    // The pad, read by the thread holding the frame; its chord may show or
    // hide the overlay for this very frame.
    GamepadBeforeFrame();
    bool draw = false;
    {
        RendererLockGuard lock(RendererLock);
        const TrackedSwapChain* best_match = FindBestMatch(swap_chain);
        if (best_match == nullptr) {
            // Dropped out of the table, or an old chain of a replaced queue.
            if (FirstTime(swap_chain, kUntracked))
                DEBUG(" Present on untracked swap chain %p: no overlay on it",
                      static_cast<void*>(swap_chain));
        } else if (swap_chain == g_lost_swap_chain) {
            // What the lost device's renderer still holds goes here, on the
            // frame's thread (the Present that met the loss let go of the back
            // buffers only).
            DX11_Release();
            if (FirstTime(swap_chain, kLostDevice))
                DEBUG(" Present on swap chain %p of a lost device: no overlay on it",
                      static_cast<void*>(swap_chain));
        } else {
            if (best_match->command_queue != current_command_queue) {
                current_command_queue = best_match->command_queue;
                DX11_Release();
            }
            if (swap_chain != current_swap_chain) {
                current_swap_chain = swap_chain;
                DX11_Release();
            }
            if (ShowingUI.load()) {
                g_lingering_frames = 0;
                draw = true;
            } else if (InputPendingForFrame() && g_lingering_frames < kMaxLingeringFrames) {
                // Closed with keys typed before the closing one not yet fed
                // (Enter right before F1): the overlay stays for the frames
                // that take them.
                ++g_lingering_frames;
                draw = true;
            } else {
                DX11_Release();
            }
        }
    }
    if (draw) DrawOverlay(swap_chain);
    ConsoleFrameEnded();
    // Typed commands and the save asked for by closing the overlay run here,
    // with no lock of ours held. The save waits while the overlay lingers
    // after its closing for keys typed before it: it runs after the frame
    // that handled the last of them (or when the lingering ends).
    if (DeferredWorkPending()) {
        const bool keys_to_come = draw && !ShowingUI.load() && InputPendingForFrame() &&
                                  g_lingering_frames < kMaxLingeringFrames;
        RunDeferredWork(keys_to_come);
    }
    EndOverlayFrame();
}

// The game's Present has returned `result` for this swap chain.
void AfterPresent(IDXGISwapChain3* swap_chain, HRESULT result) {
    if (result == DXGI_ERROR_DEVICE_REMOVED || result == DXGI_ERROR_DEVICE_RESET) {
        DEBUG(" DXGI_ERROR_DEVICE_REMOVED || DXGI_ERROR_DEVICE_RESET");
        // Nothing of the old device may be used again: the back buffers go
        // now, the rest at the next frame, built anew on the game's next
        // device and swap chain.
        DX11_ReleaseBackBuffers();
        RendererLockGuard lock(RendererLock);
        g_lost_swap_chain = swap_chain;
        current_swap_chain = nullptr;
        current_command_queue = nullptr;
    } else if (result != 0) {
        DEBUG(" Swapchain::Present returned error: %u", static_cast<unsigned>(result));
    }
}

// A Present reached again on this thread while its own is in progress.
bool Reentered(IDXGISwapChain3* swap_chain) {
    if (!t_in_present) return false;
    if (FirstTime(swap_chain, kReentered))
        DEBUG(" Present on swap chain %p reached again inside a Present: passed through",
              static_cast<void*>(swap_chain));
    return true;
}

} // namespace

namespace {

// One Present of either kind: the overlay's work before and after the
// game's own call (present), or that call alone when it comes back in.
template <typename CallGame>
HRESULT PresentWithOverlay(IDXGISwapChain3* swap_chain, const CallGame& present) {
    if (Reentered(swap_chain)) return present();
    t_in_present = true;
    BeforePresent(swap_chain);
    const HRESULT result = present();
    t_in_present = false;
    AfterPresent(swap_chain, result);
    return result;
}

} // namespace

HRESULT STDMETHODCALLTYPE FAKE_Present(IDXGISwapChain3* swap_chain, UINT sync_interval,
                                       UINT flags) {
    return PresentWithOverlay(swap_chain,
                              [&] { return OLD_Present(swap_chain, sync_interval, flags); });
}

HRESULT STDMETHODCALLTYPE FAKE_Present1(IDXGISwapChain3* swap_chain, UINT sync_interval, UINT flags,
                                        const DXGI_PRESENT_PARAMETERS* parameters) {
    return PresentWithOverlay(
        swap_chain, [&] { return OLD_Present1(swap_chain, sync_interval, flags, parameters); });
}

HRESULT STDMETHODCALLTYPE FAKE_ResizeBuffers(IDXGISwapChain3* swap_chain, UINT buffer_count,
                                             UINT width, UINT height, DXGI_FORMAT format,
                                             UINT flags) {
    // Drops every reference to the old back buffers, from whichever thread,
    // shown or not: an overlay just closed may still hold them for the frames
    // that take what was typed before its closing.
    DX11_ReleaseBackBuffers();
    DEBUG(" ResizeBuffers: %p, BufferCount: %u, Width: %u, Height: %u, NewFormat: %u",
          static_cast<void*>(swap_chain), buffer_count, width, height,
          static_cast<unsigned>(format));
    return OLD_ResizeBuffers(swap_chain, buffer_count, width, height, format, flags);
}

HRESULT STDMETHODCALLTYPE FAKE_ResizeBuffers1(IDXGISwapChain3* swap_chain, UINT buffer_count,
                                              UINT width, UINT height, DXGI_FORMAT format,
                                              UINT flags, const UINT* node_masks,
                                              IUnknown* const* present_queues) {
    DX11_ReleaseBackBuffers();
    DEBUG(" ResizeBuffers1: %p, BufferCount: %u, Width: %u, Height: %u, NewFormat: %u",
          static_cast<void*>(swap_chain), buffer_count, width, height,
          static_cast<unsigned>(format));
    return OLD_ResizeBuffers1(swap_chain, buffer_count, width, height, format, flags, node_masks,
                              present_queues);
}
