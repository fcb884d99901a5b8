// From the game's first DXGI factory to every frame it presents.
//
// [SECTION] Factory creation
// [SECTION] Swap-chain creation
// [SECTION] Present and ResizeBuffers
#include "main/dxgi_hooks.h"

#include "d3d11on12ui/d3d11on12ui.h"
#include "debug_log/debug_log.h"
#include "hook_api/hook_api.h"
#include "main/deferred_work.h"
#include "main/input_hooks.h"
#include "main/input_queue.h"
#include "main/overlay_lock.h"
#include "main/swap_chain_tracking.h"
#include "main/ui_toggle.h"
#include "main_window/main_window.h"

#include <d3d12.h>
#include <imgui.h>
#include <imgui_impl_dx11.h>
#include <imgui_impl_win32.h>

#include <cstring>

CreateDXGIFactory2Fn OLD_CreateDXGIFactory2 = nullptr;
CreateSwapChainForHwndFn OLD_CreateSwapChainForHwnd = nullptr;
PresentFn OLD_Present = nullptr;
ResizeBuffersFn OLD_ResizeBuffers = nullptr;
void* SwapChainVTable[kSwapChainVTableEntries] = {};
bool SwapChainVTableCopied = false;

namespace {
bool g_factory_trigger = true;
// Set once the swap-chain creation is hooked. A first factory creation that
// fails leaves it for the next one that yields a factory.
bool g_swap_chain_hooked = false;

void* current_command_queue = nullptr;
void* current_swap_chain = nullptr;
unsigned g_render_heartbeat = 0;
int loop_check = 0;

// The IDXGIFactory2 and IDXGISwapChain table slots the chain follows.
constexpr size_t kCreateSwapChainForHwndSlot = 15;
constexpr size_t kPresentSlot = 8;
constexpr size_t kResizeBuffersSlot = 13;
} // namespace

// ============================================================================
// [SECTION] Factory creation
// ============================================================================

extern "C" HRESULT WINAPI FAKE_CreateDXGIFactory2(UINT flags, REFIID riid, void** factory) {
    const HRESULT result = OLD_CreateDXGIFactory2(flags, riid, factory);
    if (g_factory_trigger) {
        g_factory_trigger = false;
        SetupModMenu();
    }
    if (!g_swap_chain_hooked) {
        if (SUCCEEDED(result) && factory != nullptr && *factory != nullptr) {
            g_swap_chain_hooked = true;
            DEBUG(" HookFunction: CreateSwapChainForHwnd");
            void* const* vtable = *static_cast<void* const* const*>(*factory);
            OLD_CreateSwapChainForHwnd = reinterpret_cast<CreateSwapChainForHwndFn>(
                HookFunction(vtable[kCreateSwapChainForHwndSlot],
                             reinterpret_cast<void*>(&FAKE_CreateSwapChainForHwnd)));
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
    const HRESULT result = OLD_CreateSwapChainForHwnd(
        factory, device, window, desc, fullscreen_desc, restrict_to_output, swap_chain);
    DEBUG(" Factory: %p, Device: %p, HWND: %p, SwapChain: %p, Owner: %p, Ret: %X",
          static_cast<void*>(factory), static_cast<void*>(device), static_cast<void*>(window),
          swap_chain != nullptr ? static_cast<void*>(*swap_chain) : nullptr,
          static_cast<void*>(swap_chain), static_cast<unsigned>(result));
    if (result != S_OK) return result;
    IDXGISwapChain1* created = *swap_chain;

    OverlayLockGuard lock(OverlayLock);
    TrackSwapChain(device, created);

    const auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
    if (current == &FAKE_Wndproc) {
        DEBUG(" WndProc already hooked");
    } else {
        OLD_Wndproc = current;
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FAKE_Wndproc));
        DEBUG(" Input Hook: OLD_Wndproc: %p, Current_Wndproc: %p, NEW_Wndproc: %p",
              reinterpret_cast<void*>(OLD_Wndproc), reinterpret_cast<void*>(current),
              reinterpret_cast<void*>(&FAKE_Wndproc));
    }

    void** const object = reinterpret_cast<void**>(created);
    if (!SwapChainVTableCopied) {
        SwapChainVTableCopied = true;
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

// Binds Dear ImGui's Win32 backend to the window this swap chain presents to
// (or, without one, the window the window procedure last saw); false until
// the window procedure has seen a message (no input source yet: nothing is
// drawn).
bool BindWin32Backend(IDXGISwapChain3* swap_chain) {
    HWND window = OverlayWindow.load();
    if (window == nullptr) return false;
    DXGI_SWAP_CHAIN_DESC desc = {};
    if (SUCCEEDED(swap_chain->GetDesc(&desc)) && desc.OutputWindow != nullptr)
        window = desc.OutputWindow;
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
// overlay lock is held for the renderer's steps only; the windows (mods' tabs
// among them) are built without it, and what they draw is dropped if another
// thread let go of the back buffers meanwhile.
void DrawOverlay(IDXGISwapChain3* swap_chain) {
    UINT index = 0;
    uint64_t generation = 0;
    {
        OverlayLockGuard lock(OverlayLock);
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
        ImGui_ImplDX11_NewFrame();
        generation = OverlayRendererGeneration();
    }
    InputFeedFrame();
    ImGui_ImplWin32_NewFrame();
    ImGui::NewFrame();
    DrawMainWindow();
    ImGui::Render();
    OverlayLockGuard lock(OverlayLock);
    if (generation != OverlayRendererGeneration() || !g_initialized || Buffers == nullptr) return;
    DX11_DrawFrame(index);
}

} // namespace

HRESULT STDMETHODCALLTYPE FAKE_Present(IDXGISwapChain3* swap_chain, UINT sync_interval,
                                       UINT flags) {
    if (++g_render_heartbeat == 240) {
        g_render_heartbeat = 0;
        DEBUG(" render heartbeat, showing ui: %s", ShowingUI.load() ? "true" : "false");
    }
    if (TryBeginOverlayFrame()) {
        bool draw = false;
        {
            OverlayLockGuard lock(OverlayLock);
            const TrackedSwapChain* best_match = FindBestMatch(swap_chain);
            ASSERT(best_match != nullptr);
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
        if (draw) DrawOverlay(swap_chain);
        // Typed commands and the save asked for by closing the overlay run
        // here, with no lock of ours held.
        if (DeferredWorkPending()) RunDeferredWork();
        EndOverlayFrame();
    }
    ASSERT((loop_check == 0) && "recursive hook detected");
    loop_check = 1;
    const HRESULT result = OLD_Present(swap_chain, sync_interval, flags);
    if (result == DXGI_ERROR_DEVICE_REMOVED || result == DXGI_ERROR_DEVICE_RESET) {
        DEBUG(" DXGI_ERROR_DEVICE_REMOVED || DXGI_ERROR_DEVICE_RESET");
    } else if (result != 0) {
        DEBUG(" Swapchain::Present returned error: %u", static_cast<unsigned>(result));
    }
    --loop_check;
    return result;
}

HRESULT STDMETHODCALLTYPE FAKE_ResizeBuffers(IDXGISwapChain3* swap_chain, UINT buffer_count,
                                             UINT width, UINT height, DXGI_FORMAT format,
                                             UINT flags) {
    // Drops every reference to the old back buffers, from whichever thread,
    // shown or not: an overlay just closed may still hold them for the
    // frames that take what was typed before its closing.
    DX11_ReleaseBackBuffers();
    DEBUG(" ResizeBuffers: %p, BufferCount: %u, Width: %u, Height: %u, NewFormat: %u",
          static_cast<void*>(swap_chain), buffer_count, width, height,
          static_cast<unsigned>(format));
    return OLD_ResizeBuffers(swap_chain, buffer_count, width, height, format, flags);
}
