// The interception chain from DXGI to every frame: the factory import, the
// swap-chain creation hook, and the private swap-chain table whose Present
// and ResizeBuffers lead to the frame hook.
#pragma once

#include <windows.h>
#include <dxgi1_4.h>

using CreateDXGIFactory2Fn = HRESULT(WINAPI*)(UINT flags, REFIID riid, void** factory);
using CreateSwapChainForHwndFn = HRESULT(STDMETHODCALLTYPE*)(
    IDXGIFactory2* factory, IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
    const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen_desc, IDXGIOutput* restrict_to_output,
    IDXGISwapChain1** swap_chain);
using PresentFn = HRESULT(STDMETHODCALLTYPE*)(IDXGISwapChain3* swap_chain, UINT sync_interval,
                                              UINT flags);
using ResizeBuffersFn = HRESULT(STDMETHODCALLTYPE*)(IDXGISwapChain3* swap_chain, UINT buffer_count,
                                                    UINT width, UINT height, DXGI_FORMAT format,
                                                    UINT flags);
using Present1Fn = HRESULT(STDMETHODCALLTYPE*)(IDXGISwapChain3* swap_chain, UINT sync_interval,
                                               UINT flags,
                                               const DXGI_PRESENT_PARAMETERS* parameters);
using ResizeBuffers1Fn = HRESULT(STDMETHODCALLTYPE*)(IDXGISwapChain3* swap_chain, UINT buffer_count,
                                                     UINT width, UINT height, DXGI_FORMAT format,
                                                     UINT flags, const UINT* node_masks,
                                                     IUnknown* const* present_queues);

extern CreateDXGIFactory2Fn OLD_CreateDXGIFactory2;
extern CreateSwapChainForHwndFn OLD_CreateSwapChainForHwnd;
extern PresentFn OLD_Present;
extern ResizeBuffersFn OLD_ResizeBuffers;
extern Present1Fn OLD_Present1;             // IDXGISwapChain1, table entry 22
extern ResizeBuffers1Fn OLD_ResizeBuffers1; // IDXGISwapChain3, table entry 39

inline constexpr size_t kSwapChainVTableEntries = 128;
extern void* SwapChainVTable[kSwapChainVTableEntries];
extern bool SwapChainVTableCopied;

extern "C" HRESULT WINAPI FAKE_CreateDXGIFactory2(UINT flags, REFIID riid, void** factory);
HRESULT STDMETHODCALLTYPE FAKE_CreateSwapChainForHwnd(
    IDXGIFactory2* factory, IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
    const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen_desc, IDXGIOutput* restrict_to_output,
    IDXGISwapChain1** swap_chain);
HRESULT STDMETHODCALLTYPE FAKE_Present(IDXGISwapChain3* swap_chain, UINT sync_interval, UINT flags);
HRESULT STDMETHODCALLTYPE FAKE_ResizeBuffers(IDXGISwapChain3* swap_chain, UINT buffer_count,
                                             UINT width, UINT height, DXGI_FORMAT format,
                                             UINT flags);
HRESULT STDMETHODCALLTYPE FAKE_Present1(IDXGISwapChain3* swap_chain, UINT sync_interval, UINT flags,
                                        const DXGI_PRESENT_PARAMETERS* parameters);
HRESULT STDMETHODCALLTYPE FAKE_ResizeBuffers1(IDXGISwapChain3* swap_chain, UINT buffer_count,
                                              UINT width, UINT height, DXGI_FORMAT format,
                                              UINT flags, const UINT* node_masks,
                                              IUnknown* const* present_queues);

// The one-time start-up, inside the game's first factory creation.
void SetupModMenu();

// The copy of a virtual table: up to `count` entries, stopping where the
// table's memory stops being readable. Returns the number copied.
size_t CopyReadableEntries(void* const* table, void** out, size_t count);
