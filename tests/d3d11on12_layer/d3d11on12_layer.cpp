// A test-only d3d11.dll for Wine, whose own D3D11On12CreateDevice is a stub
// (E_NOTIMPL). Placed beside the stand-in game and loaded with
// WINEDLLOVERRIDES=d3d11=n,b, it passes every other export on to the system
// d3d11.dll and builds D3D11On12 on Wine's real Direct3D 11:
//   - the device is a plain Direct3D 11 device; its QueryInterface answers
//     ID3D11On12Device for devices made here;
//   - a wrapped resource is a Direct3D 11 texture of the Direct3D 12
//     resource's size and format; AcquireWrappedResources copies the Direct3D
//     12 content in, ReleaseWrappedResources copies it back, both on the queue
//     given at creation and finished before they return.
#include "forwarded_exports.h"
#include "support/d3d12_helpers.h"

#include <windows.h>
#include <d3d11.h>
#include <d3d11on12.h>
#include <d3d12.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#define DECLARE_REAL(name) extern "C" void* real_##name;
ORVEL_FORWARDED_EXPORTS(DECLARE_REAL)

namespace {

using CreateDeviceFn = HRESULT(WINAPI*)(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT,
                                        const D3D_FEATURE_LEVEL*, UINT, UINT, ID3D11Device**,
                                        D3D_FEATURE_LEVEL*, ID3D11DeviceContext**);
using QueryInterfaceFn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, REFIID, void**);

std::mutex g_lock;
QueryInterfaceFn g_device_query_interface = nullptr;
std::atomic<uint64_t> g_acquires{0};

// ORVEL_LAYER_FAIL names one step that fails for every layered device, so a
// test can take an overlay down its failure paths: "CreateWrappedResource"
// or "CreateRenderTargetView".
bool FailureSwitch(const char* step) {
    char value[64] = {};
    const DWORD length = GetEnvironmentVariableA("ORVEL_LAYER_FAIL", value, sizeof value);
    return length > 0 && length < sizeof value && strcmp(value, step) == 0;
}

using CreateRenderTargetViewFn = HRESULT(STDMETHODCALLTYPE*)(ID3D11Device*, ID3D11Resource*,
                                                             const D3D11_RENDER_TARGET_VIEW_DESC*,
                                                             ID3D11RenderTargetView**);
CreateRenderTargetViewFn g_create_render_target_view = nullptr;
class On12Device;
std::map<ID3D11Device*, On12Device*> g_devices;

// A copy from one API to the other, finished before returning.
struct InteropQueue {
    ID3D12Device* device = nullptr;
    ID3D12CommandQueue* queue = nullptr;
    ID3D12CommandAllocator* allocator = nullptr;
    ID3D12GraphicsCommandList* list = nullptr;
    ID3D12Fence* fence = nullptr;
    UINT64 value = 0;
    HANDLE event = nullptr;

    void Close() {
        if (list != nullptr) list->Release();
        if (allocator != nullptr) allocator->Release();
        if (fence != nullptr) fence->Release();
        if (queue != nullptr) queue->Release();
        if (device != nullptr) device->Release();
        if (event != nullptr) CloseHandle(event);
    }
    void Begin() {
        allocator->Reset();
        list->Reset(allocator, nullptr);
    }
    void Transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                    D3D12_RESOURCE_STATES after) {
        TransitionBarrier(list, resource, before, after);
    }
    void Finish() {
        list->Close();
        ID3D12CommandList* lists[] = {list};
        queue->ExecuteCommandLists(1, lists);
        SignalAndWait(queue, fence, &value, event, INFINITE);
    }
};

// One wrapped resource. Attached to its Direct3D 11 texture as private data,
// so it goes when the texture goes.
class Wrapped final : public IUnknown {
  public:
    ID3D11Texture2D* texture = nullptr; // not referenced: it owns us
    ID3D11Texture2D* staging = nullptr;
    ID3D12Resource* resource = nullptr;
    ID3D12Resource* readback = nullptr;
    ID3D12Resource* upload = nullptr;
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint = {};
    UINT rows = 0;
    D3D12_RESOURCE_STATES in_state = D3D12_RESOURCE_STATE_COMMON;
    D3D12_RESOURCE_STATES out_state = D3D12_RESOURCE_STATE_COMMON;
    On12Device* owner = nullptr;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == __uuidof(IUnknown)) {
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override;

  private:
    LONG refs_ = 1;
};

class On12Device final : public ID3D11On12Device {
  public:
    ID3D11Device* device = nullptr; // not referenced: it owns us
    InteropQueue copy;
    std::map<ID3D11Resource*, Wrapped*> wrapped;

    // One COM object with the device: its references are the device's.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return device->QueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return device->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return device->Release(); }

    HRESULT STDMETHODCALLTYPE CreateWrappedResource(IUnknown* d3d12_resource,
                                                    const D3D11_RESOURCE_FLAGS* flags,
                                                    D3D12_RESOURCE_STATES in_state,
                                                    D3D12_RESOURCE_STATES out_state, REFIID riid,
                                                    void** out) override {
        *out = nullptr;
        if (FailureSwitch("CreateWrappedResource")) return E_OUTOFMEMORY;
        ID3D12Resource* resource = nullptr;
        if (FAILED(d3d12_resource->QueryInterface(IID_PPV_ARGS(&resource)))) return E_INVALIDARG;
        const D3D12_RESOURCE_DESC desc = resource->GetDesc();
        if (desc.Dimension != D3D12_RESOURCE_DIMENSION_TEXTURE2D) {
            resource->Release();
            return E_NOTIMPL;
        }
        D3D11_TEXTURE2D_DESC texture_desc = {};
        texture_desc.Width = static_cast<UINT>(desc.Width);
        texture_desc.Height = desc.Height;
        texture_desc.MipLevels = 1;
        texture_desc.ArraySize = 1;
        texture_desc.Format = desc.Format;
        texture_desc.SampleDesc.Count = 1;
        texture_desc.Usage = D3D11_USAGE_DEFAULT;
        texture_desc.BindFlags =
            flags != nullptr ? flags->BindFlags : static_cast<UINT>(D3D11_BIND_RENDER_TARGET);
        auto* entry = new (std::nothrow) Wrapped();
        if (entry == nullptr) {
            resource->Release();
            return E_OUTOFMEMORY;
        }
        entry->resource = resource;
        entry->in_state = in_state;
        entry->out_state = out_state;
        entry->owner = this;
        HRESULT result = device->CreateTexture2D(&texture_desc, nullptr, &entry->texture);
        D3D11_TEXTURE2D_DESC staging_desc = texture_desc;
        staging_desc.Usage = D3D11_USAGE_STAGING;
        staging_desc.BindFlags = 0;
        staging_desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        if (SUCCEEDED(result))
            result = device->CreateTexture2D(&staging_desc, nullptr, &entry->staging);
        UINT64 total = 0;
        copy.device->GetCopyableFootprints(&desc, 0, 1, 0, &entry->footprint, &entry->rows, nullptr,
                                           &total);
        entry->readback = CreateBufferResource(copy.device, D3D12_HEAP_TYPE_READBACK, total);
        entry->upload = CreateBufferResource(copy.device, D3D12_HEAP_TYPE_UPLOAD, total);
        if (FAILED(result) || entry->readback == nullptr || entry->upload == nullptr) {
            if (entry->texture != nullptr) entry->texture->Release();
            entry->texture = nullptr;
            entry->Release();
            return FAILED(result) ? result : E_OUTOFMEMORY;
        }
        static const GUID kOwnerKey = {
            0x5e1c0a3b, 0x7d2f, 0x4c51, {0x9a, 0x11, 0x3f, 0x60, 0x2b, 0x8e, 0x4d, 0x17}};
        entry->texture->SetPrivateDataInterface(kOwnerKey,
                                                entry); // the texture holds the entry now
        entry->Release();
        ID3D11Resource* as_resource = nullptr;
        entry->texture->QueryInterface(IID_PPV_ARGS(&as_resource));
        {
            std::lock_guard<std::mutex> lock(g_lock);
            wrapped[as_resource] = entry;
        }
        as_resource->Release();
        result = entry->texture->QueryInterface(riid, out);
        entry->texture->Release(); // the caller's reference is the one QueryInterface took
        return result;
    }

    void STDMETHODCALLTYPE ReleaseWrappedResources(ID3D11Resource* const* resources,
                                                   UINT count) override {
        g_acquires += count;
        ID3D11DeviceContext* context = nullptr;
        device->GetImmediateContext(&context);
        for (UINT i = 0; i < count; ++i) {
            Wrapped* entry = Find(resources[i]);
            if (entry == nullptr) continue;
            // Direct3D 11 → staging → upload buffer → the Direct3D 12 resource.
            context->CopyResource(entry->staging, entry->texture);
            D3D11_MAPPED_SUBRESOURCE mapped = {};
            if (FAILED(context->Map(entry->staging, 0, D3D11_MAP_READ, 0, &mapped))) continue;
            void* upload = nullptr;
            entry->upload->Map(0, nullptr, &upload);
            const UINT row_bytes = RowBytes(entry);
            for (UINT y = 0; y < entry->rows; ++y) {
                memcpy(static_cast<uint8_t*>(upload) + entry->footprint.Offset +
                           y * entry->footprint.Footprint.RowPitch,
                       static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch, row_bytes);
            }
            entry->upload->Unmap(0, nullptr);
            context->Unmap(entry->staging, 0);
            copy.Begin();
            copy.Transition(entry->resource, entry->in_state, D3D12_RESOURCE_STATE_COPY_DEST);
            D3D12_TEXTURE_COPY_LOCATION to = {};
            to.pResource = entry->resource;
            to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
            D3D12_TEXTURE_COPY_LOCATION from = {};
            from.pResource = entry->upload;
            from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
            from.PlacedFootprint = entry->footprint;
            copy.list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
            copy.Transition(entry->resource, D3D12_RESOURCE_STATE_COPY_DEST, entry->out_state);
            copy.Finish();
        }
        context->Release();
    }

    void STDMETHODCALLTYPE AcquireWrappedResources(ID3D11Resource* const* resources,
                                                   UINT count) override {
        ID3D11DeviceContext* context = nullptr;
        device->GetImmediateContext(&context);
        for (UINT i = 0; i < count; ++i) {
            Wrapped* entry = Find(resources[i]);
            if (entry == nullptr) continue;
            // The Direct3D 12 resource → readback buffer → Direct3D 11.
            copy.Begin();
            copy.Transition(entry->resource, entry->in_state, D3D12_RESOURCE_STATE_COPY_SOURCE);
            D3D12_TEXTURE_COPY_LOCATION to = {};
            to.pResource = entry->readback;
            to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
            to.PlacedFootprint = entry->footprint;
            D3D12_TEXTURE_COPY_LOCATION from = {};
            from.pResource = entry->resource;
            from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
            copy.list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
            copy.Transition(entry->resource, D3D12_RESOURCE_STATE_COPY_SOURCE, entry->in_state);
            copy.Finish();
            void* data = nullptr;
            if (FAILED(entry->readback->Map(0, nullptr, &data))) continue;
            context->UpdateSubresource(entry->texture, 0, nullptr,
                                       static_cast<const uint8_t*>(data) + entry->footprint.Offset,
                                       entry->footprint.Footprint.RowPitch, 0);
            entry->readback->Unmap(0, nullptr);
        }
        context->Release();
    }

    void Forget(Wrapped* entry) {
        std::lock_guard<std::mutex> lock(g_lock);
        for (auto it = wrapped.begin(); it != wrapped.end(); ++it) {
            if (it->second == entry) {
                wrapped.erase(it);
                return;
            }
        }
    }

  private:
    Wrapped* Find(ID3D11Resource* resource) {
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = wrapped.find(resource);
        return it == wrapped.end() ? nullptr : it->second;
    }
    static UINT RowBytes(const Wrapped* entry) {
        const DXGI_FORMAT format = entry->footprint.Footprint.Format;
        const UINT bytes_per_pixel = format == DXGI_FORMAT_R16G16B16A16_FLOAT ? 8 : 4;
        return entry->footprint.Footprint.Width * bytes_per_pixel;
    }
};

ULONG STDMETHODCALLTYPE Wrapped::Release() {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) {
        if (owner != nullptr) owner->Forget(this);
        if (staging != nullptr) staging->Release();
        if (readback != nullptr) readback->Release();
        if (upload != nullptr) upload->Release();
        if (resource != nullptr) resource->Release();
        delete this;
    }
    return static_cast<ULONG>(left);
}

// Frees the On12 side when its device goes (private data of the device).
class DeviceGuard final : public IUnknown {
  public:
    explicit DeviceGuard(On12Device* on12) : on12_(on12) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) {
            {
                std::lock_guard<std::mutex> lock(g_lock);
                g_devices.erase(on12_->device);
            }
            on12_->copy.Close();
            delete on12_;
            delete this;
        }
        return static_cast<ULONG>(left);
    }

  private:
    On12Device* on12_;
    LONG refs_ = 1;
};

HRESULT STDMETHODCALLTYPE DeviceQueryInterface(IUnknown* self, REFIID riid, void** out) {
    if (riid == __uuidof(ID3D11On12Device)) {
        On12Device* on12 = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_lock);
            ID3D11Device* device = nullptr;
            if (SUCCEEDED(g_device_query_interface(self, __uuidof(ID3D11Device),
                                                   reinterpret_cast<void**>(&device)))) {
                auto it = g_devices.find(device);
                if (it != g_devices.end()) on12 = it->second;
                device->Release();
            }
        }
        if (on12 != nullptr) {
            on12->AddRef();
            *out = static_cast<ID3D11On12Device*>(on12);
            return S_OK;
        }
    }
    return g_device_query_interface(self, riid, out);
}

HRESULT STDMETHODCALLTYPE DeviceCreateRenderTargetView(ID3D11Device* self, ID3D11Resource* resource,
                                                       const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                       ID3D11RenderTargetView** out) {
    if (FailureSwitch("CreateRenderTargetView")) {
        if (out != nullptr) *out = nullptr;
        return E_OUTOFMEMORY;
    }
    return g_create_render_target_view(self, resource, desc, out);
}

void ResolveForwardedExports() {
    wchar_t path[MAX_PATH] = {};
    GetSystemDirectoryW(path, MAX_PATH);
    wcscat_s(path, L"\\d3d11.dll");
    HMODULE system = LoadLibraryW(path);
    if (system == nullptr) return;
#define RESOLVE(name) real_##name = reinterpret_cast<void*>(GetProcAddress(system, #name));
    ORVEL_FORWARDED_EXPORTS(RESOLVE)
#undef RESOLVE
}

} // namespace

extern "C" HRESULT WINAPI D3D11On12CreateDevice(
    IUnknown* d3d12_device, UINT flags, const D3D_FEATURE_LEVEL* feature_levels,
    UINT feature_level_count, IUnknown* const* queues, UINT queue_count, UINT /*node_mask*/,
    ID3D11Device** device_out, ID3D11DeviceContext** context_out, D3D_FEATURE_LEVEL* chosen_level) {
    if (d3d12_device == nullptr || queues == nullptr || queue_count == 0) return E_INVALIDARG;
    On12Device* on12 = new (std::nothrow) On12Device();
    if (on12 == nullptr) return E_OUTOFMEMORY;
    InteropQueue& copy = on12->copy;
    if (FAILED(d3d12_device->QueryInterface(IID_PPV_ARGS(&copy.device))) ||
        FAILED(queues[0]->QueryInterface(IID_PPV_ARGS(&copy.queue)))) {
        if (copy.device != nullptr) copy.device->Release();
        delete on12;
        return E_INVALIDARG;
    }
    copy.device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                        IID_PPV_ARGS(&copy.allocator));
    copy.device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, copy.allocator, nullptr,
                                   IID_PPV_ARGS(&copy.list));
    copy.list->Close();
    copy.device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&copy.fence));
    copy.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);

    auto create = reinterpret_cast<CreateDeviceFn>(real_D3D11CreateDevice);
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    const HRESULT result =
        create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, flags, feature_levels,
               feature_level_count, D3D11_SDK_VERSION, &device, chosen_level, &context);
    if (FAILED(result)) {
        copy.Close();
        delete on12;
        return result;
    }
    on12->device = device;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_devices[device] = on12;
        // Every device of the process shares one table: answer the On12
        // interface for the devices made here.
        void** table = *reinterpret_cast<void***>(device);
        if (g_device_query_interface == nullptr) {
            g_device_query_interface = reinterpret_cast<QueryInterfaceFn>(table[0]);
            DWORD old = 0;
            VirtualProtect(&table[0], sizeof(void*), PAGE_EXECUTE_READWRITE, &old);
            table[0] = reinterpret_cast<void*>(&DeviceQueryInterface);
            VirtualProtect(&table[0], sizeof(void*), old, &old);
            // ID3D11Device::CreateRenderTargetView, for its failure switch.
            constexpr int kCreateRenderTargetViewSlot = 9;
            g_create_render_target_view =
                reinterpret_cast<CreateRenderTargetViewFn>(table[kCreateRenderTargetViewSlot]);
            VirtualProtect(&table[kCreateRenderTargetViewSlot], sizeof(void*),
                           PAGE_EXECUTE_READWRITE, &old);
            table[kCreateRenderTargetViewSlot] =
                reinterpret_cast<void*>(&DeviceCreateRenderTargetView);
            VirtualProtect(&table[kCreateRenderTargetViewSlot], sizeof(void*), old, &old);
        }
    }
    static const GUID kGuardKey = {
        0x2b8e4d17, 0x5e1c, 0x4a3b, {0x9a, 0x11, 0x7d, 0x2f, 0x4c, 0x51, 0x3f, 0x60}};
    auto* guard = new DeviceGuard(on12);
    device->SetPrivateDataInterface(kGuardKey, guard);
    guard->Release();
    *device_out = device;
    if (context_out != nullptr) {
        *context_out = context;
    } else {
        context->Release();
    }
    return S_OK;
}

// For the tests: the layered devices and wrapped resources alive right now,
// so a test can tell that an overlay freed everything it made.
extern "C" __declspec(dllexport) void LayerLiveObjects(uint32_t* devices,
                                                       uint32_t* wrapped_resources) {
    std::lock_guard<std::mutex> lock(g_lock);
    *devices = static_cast<uint32_t>(g_devices.size());
    uint32_t wrapped = 0;
    for (const auto& entry : g_devices)
        wrapped += static_cast<uint32_t>(entry.second->wrapped.size());
    *wrapped_resources = wrapped;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) ResolveForwardedExports();
    return TRUE;
}

// For the tests: how many resources were acquired so far (an overlay
// acquires its back buffer once for every frame it draws).
extern "C" __declspec(dllexport) uint64_t LayerAcquireCount() {
    return g_acquires.load();
}
