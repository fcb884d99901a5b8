// Small Direct3D 12 steps the stand-in game and the test-only D3D11On12 layer
// both take.
#pragma once

#include <windows.h>
#include <d3d12.h>

// A buffer in an upload or readback heap, in the state that heap needs.
inline ID3D12Resource* CreateBufferResource(ID3D12Device* device, D3D12_HEAP_TYPE type,
                                            UINT64 size) {
    D3D12_HEAP_PROPERTIES heap = {};
    heap.Type = type;
    D3D12_RESOURCE_DESC desc = {};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    // A buffer is described as a single row of size bytes: height, depth, mip levels and sample
    // count must all be 1 and the layout row-major, or Direct3D 12 rejects the description.
    desc.Width = size;
    desc.Height = 1;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.SampleDesc.Count = 1;
    desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    // Direct3D 12 ties these heaps to one state: readback to COPY_DEST, upload to GENERIC_READ.
    // Other heap types passed here also get GENERIC_READ.
    const D3D12_RESOURCE_STATES state = type == D3D12_HEAP_TYPE_READBACK
                                            ? D3D12_RESOURCE_STATE_COPY_DEST
                                            : D3D12_RESOURCE_STATE_GENERIC_READ;
    ID3D12Resource* buffer = nullptr;
    // The caller owns the one reference returned and must release it; null means the creation
    // failed.
    if (FAILED(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                               IID_PPV_ARGS(&buffer)))) {
        return nullptr;
    }
    return buffer;
}

inline void TransitionBarrier(ID3D12GraphicsCommandList* list, ID3D12Resource* resource,
                              D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after) {
    // A transition between equal states is invalid in Direct3D 12, so nothing is recorded for it.
    if (before == after) return;
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = before;
    barrier.Transition.StateAfter = after;
    list->ResourceBarrier(1, &barrier);
}

// Waits until the queue has done everything submitted so far.
inline void SignalAndWait(ID3D12CommandQueue* queue, ID3D12Fence* fence, UINT64* value,
                          HANDLE event, DWORD timeout_ms) {
    // The counter is raised before the signal, so that each wait has its own number: from 4, the
    // queue signals 5 and the wait is for 5. Keep one counter per fence.
    queue->Signal(fence, ++*value);
    if (fence->GetCompletedValue() < *value) {
        fence->SetEventOnCompletion(*value, event);
        WaitForSingleObject(event, timeout_ms);
    }
}
