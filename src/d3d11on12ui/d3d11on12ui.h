// The overlay renderer: a Direct3D 11 device layered over the game's
// Direct3D 12 command queue (D3D11On12), the swap chain's back buffers
// wrapped for it, and Dear ImGui's DirectX 11 backend drawing through it.
//
// It exists only while the overlay is shown. Every function here runs under
// the renderer lock. The thread that holds the frame builds, draws and tears it
// down (the backend's shutdown touches Dear ImGui, which belongs to the
// frame); any other thread only lets go of the back buffers, through
// DX11_ReleaseBackBuffers, and the next frame rebuilds the rest.
#pragma once

#include <cstdint>

struct IDXGISwapChain3;
struct ID3D12CommandQueue;
struct ID3D12Resource;
struct ID3D11Resource;
struct ID3D11RenderTargetView;
struct ID3D11DeviceContext;
struct ID3D11On12Device;

struct BackBuffer {
    ID3D12Resource* d3d12_resource;
    ID3D11Resource* d3d11_resource;
    ID3D11RenderTargetView* render_target_view;
};

extern bool g_initialized;
extern ID3D11DeviceContext* g_d3d11context;
extern ID3D11On12Device* g_d3d11on12device;
extern uint32_t BufferCount;
extern BackBuffer* Buffers;

// Must be called only while g_initialized is false; success shows in it.
void DX11_Initialize(IDXGISwapChain3* swapchain, ID3D12CommandQueue* commandqueue);
// Frees whatever is held; the frame's thread only, under the renderer lock.
void DX11_Release();
// Any thread, takes the renderer lock itself: drops every reference to the
// swap chain's back buffers (a resize, a new swap chain, the window closing)
// and moves the renderer generation on, so a frame being built meanwhile
// draws nothing. The frame that finds g_initialized with no Buffers tears the
// rest down and builds it again.
void DX11_ReleaseBackBuffers();
// Draws the frame Dear ImGui has rendered into back buffer `index`.
void DX11_DrawFrame(uint32_t index);
