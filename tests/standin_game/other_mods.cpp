/*
 * Puts into the game's process the kinds of interference that other tools cause: a replaced window
 * procedure, Present patched in place, a wrapped DXGI factory and swap chain, and a claim on raw
 * keyboard input. Each is installed by its own call; the first three then run as the game's
 * messages and frames pass through them. The wrapper comes in through the import table, so it must
 * be installed before the game creates its factory; the factory wrapper then hands out swap chain
 * wrappers that forward to the real ones. Counters tell how much went through.
 */
#include "standin_game/other_mods.h"

#include <d3d12.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace other_mods {

// ============================================================================
// A module that subclasses the game window
// ============================================================================

namespace {
WNDPROC g_found_procedure = nullptr;
std::atomic<uint64_t> g_subclassed_messages{0};

LRESULT CALLBACK SubclassProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    ++g_subclassed_messages;
    return CallWindowProcW(g_found_procedure, window, message, wparam, lparam);
}
} // namespace

// Call it once: there is one g_found_procedure, and a second call on the window would find
// SubclassProcedure itself there and send each message round for ever.
void SubclassWindow(HWND window) {
    g_found_procedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProcedure)));
}

uint64_t SubclassedMessages() {
    return g_subclassed_messages.load();
}

// ============================================================================
// Capture tools: Present patched in place
// ============================================================================

namespace {

using PresentFn = HRESULT(STDMETHODCALLTYPE*)(IDXGISwapChain*, UINT, UINT);
constexpr size_t kPatchSize = 14; // jmp [rip+0] and the target

// One in-place patch: found holds the bytes that stood at target when it was installed, which may
// be the jump of an earlier hook.
struct CaptureHook {
    uint8_t* target = nullptr;
    uint8_t found[kPatchSize] = {};
    uint8_t patch[kPatchSize] = {};
    std::atomic<uint64_t> frames{0};
};

CaptureHook g_hooks[4];
std::atomic<int> g_hook_count{0};
// The code is rewritten while a hook calls through: one frame at a time.
std::recursive_mutex g_capture_lock;
std::atomic<int> g_failing_presents{0};
HRESULT g_failing_result = S_OK;

void Write(uint8_t* target, const uint8_t* bytes) {
    DWORD old = 0;
    VirtualProtect(target, kPatchSize, PAGE_EXECUTE_READWRITE, &old);
    memcpy(target, bytes, kPatchSize);
    VirtualProtect(target, kPatchSize, old, &old);
    FlushInstructionCache(GetCurrentProcess(), target, kPatchSize);
}

// What the hook found there runs with its bytes put back for the call.
HRESULT CallThrough(CaptureHook& hook, IDXGISwapChain* swap_chain, UINT sync, UINT flags) {
    // Hooks on one function nest. If hook 1 came after hook 0, Present enters hook 1, which puts
    // back hook 0's jump; the call enters hook 0, which puts back the first bytes. On the way out
    // each writes its own jump again, hook 0 first and hook 1 last. The lock is recursive because
    // both take it on the same thread.
    Write(hook.target, hook.found);
    const HRESULT result = reinterpret_cast<PresentFn>(hook.target)(swap_chain, sync, flags);
    Write(hook.target, hook.patch);
    return result;
}

// The jump carries nothing to tell the hooks apart, so each index needs a function of its own,
// with N fixed at compile time.
template <int N>
HRESULT STDMETHODCALLTYPE CapturePresent(IDXGISwapChain* swap_chain, UINT sync, UINT flags) {
    std::lock_guard<std::recursive_mutex> lock(g_capture_lock);
    CaptureHook& hook = g_hooks[N];
    ++hook.frames;
    // Only hook 0 fails frames; such a frame is counted but does not reach what lies beneath. With
    // g_failing_presents at 2, two calls return g_failing_result and the third goes through.
    if (N == 0 && g_failing_presents.load() > 0) {
        --g_failing_presents;
        return g_failing_result;
    }
    return CallThrough(hook, swap_chain, sync, flags);
}

constexpr PresentFn kCaptureFunctions[4] = {&CapturePresent<0>, &CapturePresent<1>,
                                            &CapturePresent<2>, &CapturePresent<3>};

} // namespace

int InstallCaptureHook(void* present) {
    std::lock_guard<std::recursive_mutex> lock(g_capture_lock);
    const int index = g_hook_count.load();
    if (present == nullptr || index >= 4) return -1;
    CaptureHook& hook = g_hooks[index];
    hook.target = static_cast<uint8_t*>(present);
    // Saved before Write changes them; otherwise CallThrough would put back the hook's own jump
    // and call itself without end.
    memcpy(hook.found, hook.target, kPatchSize);
    // The displacement is zero, so the jump takes its target from the eight bytes right after
    // these six: 6 + 8 = kPatchSize.
    const uint8_t jump[6] = {0xFF, 0x25, 0, 0, 0, 0};
    memcpy(hook.patch, jump, sizeof jump);
    const auto destination = reinterpret_cast<uintptr_t>(kCaptureFunctions[index]);
    memcpy(hook.patch + sizeof jump, &destination, sizeof destination);
    Write(hook.target, hook.patch);
    g_hook_count = index + 1;
    return index;
}

uint64_t CaptureFrames(int hook) {
    return hook >= 0 && hook < 4 ? g_hooks[hook].frames.load() : 0;
}

void FailPresents(HRESULT result, int frames) {
    std::lock_guard<std::recursive_mutex> lock(g_capture_lock);
    g_failing_result = result;
    g_failing_presents = frames;
}

// ============================================================================
// A post-processing tool: wrapper factory and swap chain
// ============================================================================

namespace {

// A wrapper is a table pointer and the wrapped object; every entry the
// wrapper does not replace is a thunk that calls the wrapped object's own.
struct Wrapper {
    // The order of the two fields is fixed: a COM caller reads the table at offset 0, and the
    // thunks load inner from offset 8.
    void* const* table;
    IUnknown* inner;
};

constexpr int kSlots = 64;
constexpr size_t kThunkSize = 16;

// mov rcx, [rcx+8]; mov rax, [rcx]; jmp [rax + slot*8]
void** MakeForwardingTable() {
    // One block holds both: 64 * 16 = 1024 bytes of thunks, then 64 * 8 = 512 bytes of table,
    // which stays writable for the entries replaced later.
    auto* code =
        static_cast<uint8_t*>(VirtualAlloc(nullptr, kSlots * kThunkSize + kSlots * 8,
                                           MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    auto** table = reinterpret_cast<void**>(code + kSlots * kThunkSize);
    for (int slot = 0; slot < kSlots; ++slot) {
        uint8_t* thunk = code + slot * kThunkSize;
        const uint8_t head[] = {0x48, 0x8B, 0x49, 0x08, 0x48, 0x8B, 0x01, 0xFF, 0xA0};
        memcpy(thunk, head, sizeof head);
        // Slot 8 gives 64, the byte offset of that entry in the wrapped object's table. The thunk
        // changes only rcx and rax and then jumps, so the other arguments and the return address
        // reach the real method unchanged.
        const int32_t displacement = slot * 8;
        memcpy(thunk + sizeof head, &displacement, sizeof displacement);
        table[slot] = thunk;
    }
    return table;
}

using CreateFactoryFn = HRESULT(WINAPI*)(UINT, REFIID, void**);
CreateFactoryFn g_real_create_factory = nullptr;
void** g_factory_table = nullptr;
void** g_chain_table = nullptr;
bool g_fail_get_buffer = false;
std::atomic<uint64_t> g_wrapper_presents{0};

// The effect's Direct3D 12 objects, made at the first frame on its queue.
struct Effect {
    ID3D12CommandQueue* queue = nullptr;
    ID3D12Device* device = nullptr;
    ID3D12CommandAllocator* allocator = nullptr;
    ID3D12GraphicsCommandList* list = nullptr;
    ID3D12DescriptorHeap* heap = nullptr;
    ID3D12Fence* fence = nullptr;
    UINT64 fence_value = 0;
    HANDLE event = nullptr;
};

// Must gain no virtual method: the compiler's table pointer would take offset 0 and move table and
// inner from where callers and thunks look.
struct ChainWrapper : Wrapper {
    Effect effect;
};

IUnknown* Inner(void* self) {
    return static_cast<Wrapper*>(self)->inner;
}

template <typename T>
void** Table(T* object) {
    return *reinterpret_cast<void***>(object);
}

HRESULT STDMETHODCALLTYPE ChainQueryInterface(void* self, REFIID riid, void** out) {
    // The reference this adds is on the wrapped object, where Release on the wrapper goes too, so
    // swapping the pointer keeps the count right. An interface at another address is passed on as
    // it is.
    const HRESULT result = Inner(self)->QueryInterface(riid, out);
    // The game must go on talking to the wrapper, whatever it asks for.
    if (SUCCEEDED(result) && *out == static_cast<void*>(Inner(self))) *out = self;
    return result;
}

// Draws a green stripe, 16 pixels high, along the top of the current back buffer. Without a queue
// or a buffer it returns, and the frame is presented without the stripe.
void ApplyEffect(ChainWrapper* wrapper) {
    Effect& e = wrapper->effect;
    auto* inner = reinterpret_cast<IDXGISwapChain3*>(wrapper->inner);
    if (e.device == nullptr) {
        if (e.queue == nullptr || FAILED(e.queue->GetDevice(IID_PPV_ARGS(&e.device)))) return;
        e.device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                         IID_PPV_ARGS(&e.allocator));
        e.device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, e.allocator, nullptr,
                                    IID_PPV_ARGS(&e.list));
        // A new list is open for recording; closing it lets the Reset below work the same for the
        // first frame as for later ones.
        e.list->Close();
        D3D12_DESCRIPTOR_HEAP_DESC heap_desc = {};
        heap_desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
        heap_desc.NumDescriptors = 1;
        e.device->CreateDescriptorHeap(&heap_desc, IID_PPV_ARGS(&e.heap));
        e.device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&e.fence));
        e.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    ID3D12Resource* buffer = nullptr;
    if (FAILED(inner->GetBuffer(inner->GetCurrentBackBufferIndex(), IID_PPV_ARGS(&buffer)))) return;
    // The last frame's list has finished before its allocator is reused.
    if (e.fence->GetCompletedValue() < e.fence_value) {
        e.fence->SetEventOnCompletion(e.fence_value, e.event);
        WaitForSingleObject(e.event, 5000);
    }
    e.allocator->Reset();
    e.list->Reset(e.allocator, nullptr);
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = buffer;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = D3D12_RESOURCE_STATE_PRESENT;
    barrier.Transition.StateAfter = D3D12_RESOURCE_STATE_RENDER_TARGET;
    e.list->ResourceBarrier(1, &barrier);
    const D3D12_CPU_DESCRIPTOR_HANDLE rtv = e.heap->GetCPUDescriptorHandleForHeapStart();
    e.device->CreateRenderTargetView(buffer, nullptr, rtv);
    const D3D12_RESOURCE_DESC desc = buffer->GetDesc();
    const D3D12_RECT stripe = {0, 0, static_cast<LONG>(desc.Width), 16};
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    e.list->ClearRenderTargetView(rtv, green, 1, &stripe);
    // The same barrier reversed: Present needs the buffer back in the PRESENT state.
    std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
    e.list->ResourceBarrier(1, &barrier);
    e.list->Close();
    ID3D12CommandList* lists[] = {e.list};
    e.queue->ExecuteCommandLists(1, lists);
    // Queued after the list, so the fence reaches this value once the stripe is drawn; the next
    // frame compares against it before resetting the allocator.
    e.queue->Signal(e.fence, ++e.fence_value);
    // GetBuffer added a reference, and ResizeBuffers fails while one is outstanding.
    buffer->Release();
}

HRESULT STDMETHODCALLTYPE ChainPresent(void* self, UINT sync, UINT flags) {
    ++g_wrapper_presents;
    auto* wrapper = static_cast<ChainWrapper*>(self);
    ApplyEffect(wrapper);
    return reinterpret_cast<IDXGISwapChain*>(wrapper->inner)->Present(sync, flags);
}

HRESULT STDMETHODCALLTYPE ChainPresent1(void* self, UINT sync, UINT flags,
                                        const DXGI_PRESENT_PARAMETERS* parameters) {
    ++g_wrapper_presents;
    auto* wrapper = static_cast<ChainWrapper*>(self);
    ApplyEffect(wrapper);
    return reinterpret_cast<IDXGISwapChain1*>(wrapper->inner)->Present1(sync, flags, parameters);
}

bool CalledFromGame(void* return_address) {
    // Stays null for an address outside every module, such as generated code, which then counts as
    // not the game.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(return_address), &module);
    return module == GetModuleHandleW(nullptr);
}

HRESULT STDMETHODCALLTYPE ChainGetBuffer(void* self, UINT index, REFIID riid, void** out) {
    // The return address has to be taken here: inside CalledFromGame it would point into this
    // function. ApplyEffect asks the wrapped chain directly and so is not refused.
    if (g_fail_get_buffer && !CalledFromGame(__builtin_return_address(0))) {
        *out = nullptr;
        return DXGI_ERROR_INVALID_CALL;
    }
    return reinterpret_cast<IDXGISwapChain*>(Inner(self))->GetBuffer(index, riid, out);
}

HRESULT STDMETHODCALLTYPE FactoryCreateSwapChainForHwnd(
    void* self, IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
    const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen, IDXGIOutput* output, IDXGISwapChain1** out) {
    IDXGISwapChain1* inner = nullptr;
    const HRESULT result =
        reinterpret_cast<IDXGIFactory2*>(Inner(self))
            ->CreateSwapChainForHwnd(device, window, desc, fullscreen, output, &inner);
    if (FAILED(result)) {
        *out = nullptr;
        return result;
    }
    auto* wrapper = new ChainWrapper();
    wrapper->table = g_chain_table;
    wrapper->inner = inner;
    // For Direct3D 12 the device argument is the command queue. With anything else the query
    // fails, queue stays null and ApplyEffect draws nothing.
    device->QueryInterface(IID_PPV_ARGS(&wrapper->effect.queue));
    *out = reinterpret_cast<IDXGISwapChain1*>(wrapper);
    return result;
}

HRESULT WINAPI WrapperCreateDXGIFactory2(UINT flags, REFIID riid, void** out) {
    void* inner = nullptr;
    const HRESULT result = g_real_create_factory(flags, riid, &inner);
    if (FAILED(result)) {
        *out = nullptr;
        return result;
    }
    // QueryInterface on this wrapper is forwarded, so the game gets wrapped swap chains only
    // through the pointer returned here.
    auto* wrapper = new Wrapper{g_factory_table, static_cast<IUnknown*>(inner)};
    *out = wrapper;
    return result;
}

} // namespace

// The game executable's import slot of module!function, or null.
void** ImportSlot(const char* module_name, const char* function) {
    auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* entry =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), module_name) != 0) continue;
        // Loading overwrites FirstThunk with addresses, while the names stay in
        // OriginalFirstThunk; both arrays run in step, so a name's index is also its slot's.
        const auto* names =
            reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) continue;
            const auto* by_name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

bool InstallWrapperFactory(bool fail_get_buffer) {
    void** slot = ImportSlot("dxgi.dll", "CreateDXGIFactory2");
    if (slot == nullptr) return false;
    // What the replacement functions use is set before the import slot changes, as a call can
    // arrive as soon as it does.
    g_fail_get_buffer = fail_get_buffer;
    g_factory_table = MakeForwardingTable();
    // Table slots count inherited methods: IUnknown has 0 to 2, IDXGIObject 3 to 6, IDXGIFactory 7
    // to 11 and IDXGIFactory1 12 and 13, so the second method of IDXGIFactory2 is 15.
    g_factory_table[15] = reinterpret_cast<void*>(&FactoryCreateSwapChainForHwnd);
    g_chain_table = MakeForwardingTable();
    g_chain_table[0] = reinterpret_cast<void*>(&ChainQueryInterface);
    g_chain_table[8] = reinterpret_cast<void*>(&ChainPresent);
    g_chain_table[9] = reinterpret_cast<void*>(&ChainGetBuffer);
    g_chain_table[22] = reinterpret_cast<void*>(&ChainPresent1);
    // Wrappers are never freed: AddRef and Release go to the wrapped object,
    // which the wrapper outlives.
    g_real_create_factory = reinterpret_cast<CreateFactoryFn>(*slot);
    DWORD old = 0;
    VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old);
    *slot = reinterpret_cast<void*>(&WrapperCreateDXGIFactory2);
    VirtualProtect(slot, sizeof(void*), old, &old);
    return true;
}

uint64_t WrapperPresents() {
    return g_wrapper_presents.load();
}

// A process has one target window per raw input device class, so this registration replaces an
// earlier one for the keyboard.
bool TakeRawKeyboard() {
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"StandinInputTool";
    // The result is not needed: on a second call the class exists already, and CreateWindowExW can
    // still use it.
    RegisterClassW(&window_class);
    // A message-only window: nobody pumps it, its records just wait there.
    const HWND window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0,
                                        HWND_MESSAGE, nullptr, window_class.hInstance, nullptr);
    if (window == nullptr) return false;
    const RAWINPUTDEVICE keyboard = {0x01, 0x06, RIDEV_INPUTSINK, window};
    return RegisterRawInputDevices(&keyboard, 1, sizeof keyboard) != FALSE;
}

} // namespace other_mods
