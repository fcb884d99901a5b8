/*
 * Draws Dear ImGui's output onto the swap chain's back buffers through a Direct3D 11 device that
 * shares the game's Direct3D 12 queue. DX11_Initialize builds the device, one wrapped resource and
 * view per back buffer, and the ImGui backend; DX11_DrawFrame then uses the entry for the current
 * buffer. The globals carry this state between calls. After DX11_ReleaseBackBuffers, g_initialized
 * is still true but Buffers is null, and drawing must wait until DX11_Release and a new
 * DX11_Initialize have run.
 */
#include "d3d11on12ui/d3d11on12ui.h"

#include "debug_log/debug_log.h"
#include "frame/renderer_lock.h"

#include <d3d11.h>
#include <d3d11on12.h>
#include <d3d12.h>
#include <dxgi1_4.h>
#include <imgui.h>
#include <imgui_impl_dx11.h>

#include <cstdlib>

bool g_initialized = false;
ID3D11DeviceContext* g_d3d11context = nullptr;
ID3D11On12Device* g_d3d11on12device = nullptr;
uint32_t BufferCount = 0;
BackBuffer* Buffers = nullptr;

namespace {

// Clearing the pointer lets teardown run again over partly built or already released state without
// a double release.
template <typename T>
void ReleaseAndClear(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// The steps that can fail; each logs its own message before the common
// failure path.
bool CreateRenderer(IDXGISwapChain3* swapchain, ID3D12CommandQueue* commandqueue,
                    ID3D11Device** d3d11device, ID3D12Device** d3d12device) {
    // The returned device carries a reference that DX11_Initialize drops. On any failure here,
    // whatever was created stays in the out parameters and globals for the caller to release.
    if (FAILED(
            swapchain->GetDevice(__uuidof(ID3D12Device), reinterpret_cast<void**>(d3d12device)))) {
        DEBUG(" swapchain->GetDevice failed");
        return false;
    }
    DXGI_SWAP_CHAIN_DESC desc = {};
    if (FAILED(swapchain->GetDesc(&desc))) {
        DEBUG(" swapchain->GetDesc failed");
        return false;
    }
    BufferCount = desc.BufferCount;

    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    // Direct3D 11 work goes to the game's own queue, which keeps it in order with the game's
    // submissions.
    IUnknown* queues[] = {commandqueue};
    if (FAILED(D3D11On12CreateDevice(*d3d12device, 0, &level, 1, queues, 1, 0, d3d11device,
                                     &g_d3d11context, nullptr))) {
        DEBUG(" D3D11On12CreateDevice failed");
        return false;
    }
    if (FAILED((*d3d11device)
                   ->QueryInterface(__uuidof(ID3D11On12Device),
                                    reinterpret_cast<void**>(&g_d3d11on12device)))) {
        DEBUG(" d3d11device->QueryInterface failed");
        return false;
    }

    // Zeroed entries matter on failure: if buffer 1 of 3 can't be wrapped, the pointers not yet
    // filled are null and ReleaseBuffers skips them.
    Buffers = static_cast<BackBuffer*>(calloc(BufferCount, sizeof(BackBuffer)));
    ASSERT(Buffers != NULL);
    for (uint32_t i = 0; i < BufferCount; ++i) {
        BackBuffer& buffer = Buffers[i];
        if (FAILED(swapchain->GetBuffer(i, __uuidof(ID3D12Resource),
                                        reinterpret_cast<void**>(&buffer.d3d12_resource)))) {
            DEBUG(" swapchain->GetBuffer failed");
            return false;
        }
        D3D11_RESOURCE_FLAGS flags = {};
        flags.BindFlags = D3D11_BIND_RENDER_TARGET;
        // Both states are PRESENT: a buffer is taken over ready to present and handed back the
        // same way.
        if (FAILED(g_d3d11on12device->CreateWrappedResource(
                buffer.d3d12_resource, &flags, D3D12_RESOURCE_STATE_PRESENT,
                D3D12_RESOURCE_STATE_PRESENT, __uuidof(ID3D11Resource),
                reinterpret_cast<void**>(&buffer.d3d11_resource)))) {
            DEBUG(" g_d3d11on12device->CreateWrappedResource failed");
            return false;
        }
        if (FAILED((*d3d11device)
                       ->CreateRenderTargetView(buffer.d3d11_resource, nullptr,
                                                &buffer.render_target_view))) {
            DEBUG(" d3d11device->CreateRenderTargetView failed");
            return false;
        }
    }
    // Comes last, so a failed step never leaves the backend started; DX11_Release relies on this
    // when it skips the shutdown.
    ImGui_ImplDX11_Init(*d3d11device, g_d3d11context);
    return true;
}

} // namespace

void DX11_Initialize(IDXGISwapChain3* swapchain, ID3D12CommandQueue* commandqueue) {
    ASSERT(g_initialized == false);
    g_initialized = true;
    DEBUG(" swapchain = %p, commandqueue = %p", static_cast<void*>(swapchain),
          static_cast<void*>(commandqueue));

    ID3D11Device* d3d11device = nullptr;
    ID3D12Device* d3d12device = nullptr;
    if (CreateRenderer(swapchain, commandqueue, &d3d11device, &d3d12device)) {
        DEBUG(" DX11_Initialize succeeded");
    } else {
        // Must be cleared before DX11_Release below, which would otherwise shut down a backend
        // that was never started.
        g_initialized = false;
        DEBUG(" DX11_Initialize failed");
    }
    // The layered device lives on through the context, the 11On12 interface
    // and the backend's references.
    ReleaseAndClear(d3d11device);
    ReleaseAndClear(d3d12device);
    if (!g_initialized) DX11_Release();
}

namespace {

// Drops every reference to the back buffers but keeps the context and the 11On12 device, so it
// serves both full teardown and a resize.
void ReleaseBuffers() {
    if (Buffers != nullptr) {
        for (uint32_t i = 0; i < BufferCount; ++i) {
            ReleaseAndClear(Buffers[i].render_target_view);
            ReleaseAndClear(Buffers[i].d3d11_resource);
            ReleaseAndClear(Buffers[i].d3d12_resource);
        }
        free(Buffers);
        BufferCount = 0;
        Buffers = nullptr;
    }
    if (g_d3d11context != nullptr) {
        // The context still binds the last frame's render target view, which
        // keeps that back buffer alive; the game's ResizeBuffers would fail.
        g_d3d11context->ClearState();
        // Direct3D 11 defers destruction of released objects; the flush makes it happen now rather
        // than at some later submission.
        g_d3d11context->Flush();
    }
}

} // namespace

void DX11_Release() {
    // The backend goes first, while the context it draws with is still held here.
    if (g_initialized) ImGui_ImplDX11_Shutdown();
    ReleaseBuffers();
    ReleaseAndClear(g_d3d11on12device);
    ReleaseAndClear(g_d3d11context);
    g_initialized = false;
}

void DX11_ReleaseBackBuffers() {
    RendererLockGuard lock(RendererLock);
    // Runs even when there are no buffers to release, so a frame already being built is still
    // invalidated.
    AdvanceOverlayRendererGeneration();
    if (Buffers == nullptr) return;
    ReleaseBuffers();
}

// Needs a live Buffers array and an index below BufferCount; neither is checked here.
void DX11_DrawFrame(uint32_t index) {
    BackBuffer& buffer = Buffers[index];
    // A wrapped resource may be used by Direct3D 11 only between this acquire and the matching
    // release.
    g_d3d11on12device->AcquireWrappedResources(&buffer.d3d11_resource, 1);
    g_d3d11context->OMSetRenderTargets(1, &buffer.render_target_view, nullptr);
    ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());
    g_d3d11on12device->ReleaseWrappedResources(&buffer.d3d11_resource, 1);
    // Submits the recorded work, including the return to the PRESENT state, to the shared queue;
    // without it the commands could still be waiting when the game presents.
    g_d3d11context->Flush();
}
