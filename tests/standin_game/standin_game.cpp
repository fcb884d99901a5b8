// The stand-in game: a small Direct3D 12 game that behaves, in every respect
// OrvelConsole relies on, like the real one. It loads plug-ins from
// Data\SFSE\Plugins before its first DXGI factory, renders on its own thread
// (or on the window thread), reads raw input through its import table, runs a
// timed script of player actions and writes a transcript of what its own
// functions received.
//
// [SECTION] Options, log and transcript
// [SECTION] Plug-in loader
// [SECTION] Window and input
// [SECTION] Direct3D 12
// [SECTION] Screenshots
// [SECTION] Field situations: other modules, windows, threads
// [SECTION] Script
// [SECTION] Reading the screen
// [SECTION] Frame loop and main
//
// Usage: standin_game.exe [--script FILE] [--out DIR] [--format rgba8|rgb10a2|rgba16f]
//                         [--render-on-window-thread] [--max-frames N] [--fps N]
//                         [--capture-before] [--wrapper] [--wrapper-after]
//                         [--wrapper-fail-get-buffer]
//                         [--startup-factories N] [--first-factory-fails] [--present1]
//                         [--system-module NAME] [--raw-keyboard-taken]
#include "standin_game/external_clients.h"
#include "standin_game/game_pad.h"
#include "standin_game/game_world.h"
#include "standin_game/other_mods.h"
#include "standin_game/plugin_record.h"
#include "support/d3d12_helpers.h"
#include "support/png_writer.h"
#include "support/screen_text.h"

#include <windows.h>
#include <d3d11.h>
#include <d3d11on12.h>
#include <d3d12.h>
#include <dxgi1_4.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef STANDIN_NO_RAW_INPUT_IMPORT
// This variant reaches GetRawInputData without an import-table entry, as a
// game would that takes it from GetProcAddress.
using GetRawInputDataFn = UINT(WINAPI*)(HRAWINPUT, UINT, LPVOID, PUINT, UINT);
static UINT CallGetRawInputData(HRAWINPUT input, UINT command, LPVOID data, PUINT size,
                                UINT header) {
    static auto fn = reinterpret_cast<GetRawInputDataFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetRawInputData")));
    return fn(input, command, data, size, header);
}
#else
static UINT CallGetRawInputData(HRAWINPUT input, UINT command, LPVOID data, PUINT size,
                                UINT header) {
    return GetRawInputData(input, command, data, size, header);
}
#endif

#ifdef STANDIN_SL_INTERPOSER
// CreateDXGIFactory2 comes from sl.interposer.dll's import library; dxgi.dll's
// own is imported too, under another name, and never called.
extern "C" HRESULT WINAPI CreateDXGIFactory2(UINT flags, REFIID riid, void** factory);
extern "C" HRESULT WINAPI DxgiCreateDXGIFactory2(UINT flags, REFIID riid, void** factory);
void* volatile g_dxgi_own_factory_import = reinterpret_cast<void*>(&DxgiCreateDXGIFactory2);
#endif

namespace {

// ============================================================================
// [SECTION] Options, log and transcript
// ============================================================================

struct Options {
    std::string script;
    std::string out_dir;
    DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM;
    bool render_on_window_thread = false;
    uint64_t max_frames = 20000;
    // Frames a second the game paces itself to (0: as fast as it can).
    unsigned fps = 0;
    // Benchmarks: plug-ins load only after a first swap chain has shown the
    // game its DXGI's own Present, so frames can bypass the hook.
    bool bench = false;
    // The game reads the keyboard through window messages only: it registers
    // no raw keyboard (the mouse still comes as raw input).
    bool keys_by_messages = false;
    // The game renders at a fixed size: a resized window keeps its buffers,
    // which are stretched onto it.
    bool fixed_buffers = false;
    // What other modules and the game's threads do around OrvelConsole.
    struct Field {
        bool capture_before = false; // a capture hook on Present before the plug-ins
        bool wrapper = false;        // a post-processing tool's wrapper factory first
        bool wrapper_fail_get_buffer = false;
        bool wrapper_after = false; // the wrapper factory after the plug-ins
        int startup_factories = 0;  // threads creating factories at once at start-up
        bool first_factory_fails = false;
        bool present1 = false;     // the game presents with Present1
        std::string system_module; // a module loaded from the system directory
        bool raw_keyboard_taken = false; // an input tool takes the keyboard's raw input
    } field;
};

Options g_options;
FILE* g_log = nullptr;
int g_failures = 0;

void Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(g_log, format, args);
    va_end(args);
    fputc('\n', g_log);
    fflush(g_log);
}

void Fail(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ++g_failures;
    Log("FAILED: %s", text);
    game::Record(std::string("FAILED: ") + text);
}

std::string ExeDir() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text = path;
    return text.substr(0, text.find_last_of('\\') + 1);
}

// ============================================================================
// [SECTION] Plug-in loader
// ============================================================================

constexpr uint32_t kGameVersion = kStandinGameVersion;

struct LoaderInterface {
    uint32_t loader_version;
    uint32_t runtime_version;
} g_loader_interface = {0x00070000, kGameVersion};

bool Compatible(const PluginVersionRecord& record) {
    if (record.data_version != 1 || record.name[0] == '\0') return false;
    for (uint32_t version : record.compatible_versions) {
        if (version == 0) break;
        if (version == kGameVersion) return true;
    }
    return false;
}

void LoadPlugins() {
    const std::string dir = ExeDir() + "Data\\SFSE\\Plugins\\";
    // In name order, so that runs are alike whatever the file system's order.
    std::vector<std::string> names;
    WIN32_FIND_DATAA found = {};
    HANDLE search = FindFirstFileA((dir + "*.dll").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        Log("loader: no plug-ins in %s", dir.c_str());
        return;
    }
    do {
        names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        const std::string path = dir + name;
        HMODULE module = LoadLibraryA(path.c_str());
        if (module == nullptr) {
            Log("loader: %s: could not be loaded (%lu)", name.c_str(), GetLastError());
            continue;
        }
        auto* record = reinterpret_cast<const PluginVersionRecord*>(
            GetProcAddress(module, "SFSEPlugin_Version"));
        auto load = reinterpret_cast<bool (*)(const void*)>(
            reinterpret_cast<void*>(GetProcAddress(module, "SFSEPlugin_Load")));
        if (record == nullptr || load == nullptr) {
            Log("loader: %s: not a plug-in, refused", name.c_str());
            FreeLibrary(module);
            continue;
        }
        if (!Compatible(*record)) {
            Log("loader: %s: version record incompatible with 1.13.61, refused", name.c_str());
            FreeLibrary(module);
            continue;
        }
        const bool ok = load(&g_loader_interface);
        Log("loader: %s: loaded '%s' by '%s', load returned %s", name.c_str(), record->name,
            record->author, ok ? "true" : "false");
        game::Record("plugin loaded " + name);
    }
}

// ============================================================================
// [SECTION] Window and input
// ============================================================================

HWND g_window = nullptr;
DWORD g_window_thread = 0;
std::atomic<bool> g_quit{false};
std::atomic<bool> g_window_ready{false};
std::atomic<uint32_t> g_pending_width{0};
std::atomic<uint32_t> g_pending_height{0};
std::atomic<bool> g_resize_pending{false};
std::atomic<uint64_t> g_raw_keys{0};
std::atomic<uint64_t> g_raw_mice{0};
std::atomic<uint64_t> g_raw_hidden{0};
// The input probe's records (see ProbeInput): a key no layout has and a
// mouse move of nothing, both marked. The game takes no notice of them: they
// are counted here and nowhere else.
constexpr WORD kProbeKey = 0xE8; // unassigned
constexpr ULONG_PTR kProbeMark = 0x5EE0u;
constexpr UINT kReclaimInputMessage = 0x8000 + 8; // WM_APP + 8
std::atomic<uint64_t> g_probe_keys{0};
std::atomic<uint64_t> g_probe_mice{0};
bool g_cursor_confined = false;
bool g_cursor_state_known = false;

// The part of a rectangle on the screen: Windows clips the cursor's
// confinement to it.
const RECT& OnScreen(const RECT& rect) {
    static thread_local RECT visible;
    const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    IntersectRect(&visible, &rect, &screen);
    return visible;
}

void ConfineCursor() {
    if (GetForegroundWindow() != g_window) return;
    RECT client = {};
    GetClientRect(g_window, &client);
    MapWindowPoints(g_window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    ClipCursor(&client);
    RECT actual = {};
    GetClipCursor(&actual);
    const bool confined = EqualRect(&actual, &OnScreen(client)) != 0;
    if (!g_cursor_state_known || confined != g_cursor_confined) {
        g_cursor_state_known = true;
        g_cursor_confined = confined;
        game::Record(confined ? "cursor confined" : "cursor free");
    }
}

void HandleRawInput(LPARAM lparam) {
    alignas(8) uint8_t buffer[256];
    UINT size = sizeof buffer;
    const UINT got = CallGetRawInputData(reinterpret_cast<HRAWINPUT>(lparam), RID_INPUT, buffer,
                                         &size, sizeof(RAWINPUTHEADER));
    if (got == static_cast<UINT>(-1)) return;
    const auto* input = reinterpret_cast<const RAWINPUT*>(buffer);
    if (input->header.dwType == RIM_TYPEKEYBOARD && input->data.keyboard.VKey == kProbeKey) {
        if ((input->data.keyboard.Flags & RI_KEY_BREAK) == 0) ++g_probe_keys;
        return;
    }
    if (input->header.dwType == RIM_TYPEMOUSE &&
        input->data.mouse.ulExtraInformation == kProbeMark) {
        ++g_probe_mice;
        return;
    }
    if (input->header.dwType == RIM_TYPEKEYBOARD) {
        ++g_raw_keys;
        const RAWKEYBOARD& key = input->data.keyboard;
        const bool down = key.Message == WM_KEYDOWN || key.Message == WM_SYSKEYDOWN;
        game::Record("raw key " + std::to_string(key.VKey) + (down ? " down" : " up"));
    } else if (input->header.dwType == RIM_TYPEMOUSE) {
        ++g_raw_mice;
        const RAWMOUSE& mouse = input->data.mouse;
        game::Record("raw mouse " + std::to_string(mouse.lLastX) + " " +
                     std::to_string(mouse.lLastY) + " buttons " +
                     std::to_string(mouse.usButtonFlags));
        ConfineCursor();
    } else {
        ++g_raw_hidden;
    }
}

void ClaimInput();

LRESULT CALLBACK GameWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INPUT:
        HandleRawInput(lparam);
        break; // DefWindowProc must see WM_INPUT
    case WM_KEYDOWN:
        if (wparam != kProbeKey) game::Record("wm keydown " + std::to_string(wparam));
        return 0;
    case WM_KEYUP:
        if (g_options.keys_by_messages && wparam != kProbeKey)
            game::Record("wm keyup " + std::to_string(wparam));
        return 0;
    case WM_CHAR:
        game::Record("wm char " + std::to_string(wparam));
        return 0;
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED) {
            g_pending_width = LOWORD(lparam);
            g_pending_height = HIWORD(lparam);
            g_resize_pending = true;
        }
        return 0;
    case WM_ACTIVATE:
    case WM_TIMER:
        ConfineCursor();
        return 0;
    case kAskWindowMessage:
        // The game's own threads wait for this answer (the "ask" command).
        return kAskWindowAnswer;
    case kReclaimInputMessage:
        // The probe found no raw input: the window takes the foreground and
        // the focus again and registers its devices anew.
        ClaimInput();
        return 0;
    case WM_CLOSE:
        g_quit = true;
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// On the window thread: the game window in the foreground with the focus,
// and the keyboard's and the mouse's raw input registered for it.
void ClaimInput() {
    SetForegroundWindow(g_window);
    SetFocus(g_window);
    RAWINPUTDEVICE devices[2] = {};
    devices[0] = {0x01, 0x02, RIDEV_INPUTSINK, g_window}; // mouse
    devices[1] = {0x01, 0x06, RIDEV_INPUTSINK, g_window}; // keyboard
    const UINT device_count = g_options.keys_by_messages ? 1 : 2;
    if (!RegisterRawInputDevices(devices, device_count, sizeof(RAWINPUTDEVICE))) {
        Log("RegisterRawInputDevices failed: %lu", GetLastError());
    }
}

void CreateGameWindow() {
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = GameWindowProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    window_class.lpszClassName = L"StandinGameWindow";
    RegisterClassW(&window_class);
    RECT rect = {0, 0, 1280, 720};
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    g_window =
        CreateWindowExW(0, window_class.lpszClassName, L"Stand-in Game",
                        WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, rect.right - rect.left,
                        rect.bottom - rect.top, nullptr, nullptr, window_class.hInstance, nullptr);
    game::window.store(g_window);
    ShowWindow(g_window, SW_SHOW);
    ClaimInput();
    SetTimer(g_window, 1, 100, nullptr);
    g_window_thread = GetCurrentThreadId();
    g_window_ready = true;
}

// The script's input hand-off: a step that sends input asks for delivery
// (g_delivery_asked), and the window thread answers (g_delivery_done) once it
// has pumped its queue after the question until no input and no posted
// message (the characters TranslateMessage makes) was left in it.
std::atomic<uint64_t> g_delivery_asked{0};
std::atomic<uint64_t> g_delivery_done{0};

bool InputQueueEmpty() {
    return HIWORD(GetQueueStatus(QS_INPUT | QS_POSTMESSAGE)) == 0;
}

bool PumpMessages() {
    const uint64_t asked = g_delivery_asked.load();
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) return false;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (InputQueueEmpty()) g_delivery_done = std::max(g_delivery_done.load(), asked);
    return true;
}

// ============================================================================
// [SECTION] Direct3D 12
// ============================================================================

constexpr UINT kBufferCount = 3;

struct Renderer {
    ID3D12Device* device = nullptr;
    IDXGIFactory2* factory = nullptr;
    std::vector<ID3D12CommandQueue*> queues; // every queue stays alive
    ID3D12CommandQueue* queue = nullptr;
    IDXGISwapChain3* swap_chain = nullptr;
    ID3D12DescriptorHeap* rtv_heap = nullptr;
    UINT rtv_size = 0;
    ID3D12Resource* buffers[kBufferCount] = {};
    ID3D12CommandAllocator* allocator = nullptr;
    ID3D12GraphicsCommandList* list = nullptr;
    ID3D12Fence* fence = nullptr;
    UINT64 fence_value = 0;
    HANDLE fence_event = nullptr;
    UINT width = 1280;
    UINT height = 720;
    UINT last_presented = 0;
} g_renderer;

void Check(HRESULT result, const char* what) {
    if (FAILED(result)) {
        Log("%s failed: %08lX", what, static_cast<unsigned long>(result));
        fflush(g_log);
        ExitProcess(3);
    }
}

void WaitIdle() {
    Renderer& r = g_renderer;
    SignalAndWait(r.queue, r.fence, &r.fence_value, r.fence_event, 10000);
}

void CreateTargets() {
    Renderer& r = g_renderer;
    D3D12_CPU_DESCRIPTOR_HANDLE handle = r.rtv_heap->GetCPUDescriptorHandleForHeapStart();
    for (UINT i = 0; i < kBufferCount; ++i) {
        Check(r.swap_chain->GetBuffer(i, IID_PPV_ARGS(&r.buffers[i])), "GetBuffer");
        r.device->CreateRenderTargetView(r.buffers[i], nullptr, handle);
        handle.ptr += r.rtv_size;
    }
}

void ReleaseTargets() {
    for (ID3D12Resource*& buffer : g_renderer.buffers) {
        if (buffer != nullptr) buffer->Release();
        buffer = nullptr;
    }
}

// A flip-model swap chain's description, as the game's own chains have it.
DXGI_SWAP_CHAIN_DESC1 FlipSwapChainDesc(UINT width, UINT height, DXGI_FORMAT format, UINT buffers) {
    DXGI_SWAP_CHAIN_DESC1 desc = {};
    desc.Width = width;
    desc.Height = height;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = buffers;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    return desc;
}

void CreateSwapChain() {
    Renderer& r = g_renderer;
    DXGI_SWAP_CHAIN_DESC1 desc =
        FlipSwapChainDesc(r.width, r.height, g_options.format, kBufferCount);
    IDXGISwapChain1* swap_chain = nullptr;
    Check(
        r.factory->CreateSwapChainForHwnd(r.queue, g_window, &desc, nullptr, nullptr, &swap_chain),
        "CreateSwapChainForHwnd");
    Check(swap_chain->QueryInterface(IID_PPV_ARGS(&r.swap_chain)), "IDXGISwapChain3");
    swap_chain->Release();
    CreateTargets();
    Log("swap chain %p on queue %p", static_cast<void*>(r.swap_chain), static_cast<void*>(r.queue));
}

void NewQueue() {
    Renderer& r = g_renderer;
    D3D12_COMMAND_QUEUE_DESC queue_desc = {};
    queue_desc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    Check(r.device->CreateCommandQueue(&queue_desc, IID_PPV_ARGS(&r.queue)), "CreateCommandQueue");
    r.queues.push_back(r.queue);
}

void DropSwapChain() {
    Renderer& r = g_renderer;
    WaitIdle();
    ReleaseTargets();
    r.swap_chain->Release();
    r.swap_chain = nullptr;
}

using PresentFn = HRESULT(STDMETHODCALLTYPE*)(IDXGISwapChain3*, UINT, UINT);
PresentFn g_dxgi_present = nullptr; // DXGI's own, learned before any plug-in

void LoadPlugins();
void FieldBeforePlugins();
void FieldAfterPlugins();

// Learns DXGI's own Present from a swap chain made before the plug-ins load.
void LearnDxgiPresent() {
    IDXGIFactory2* factory = nullptr;
    Check(CreateDXGIFactory2(0, IID_PPV_ARGS(&factory)), "CreateDXGIFactory2 (before plug-ins)");
    ID3D12Device* device = nullptr;
    Check(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)),
          "D3D12CreateDevice");
    D3D12_COMMAND_QUEUE_DESC queue_desc = {};
    ID3D12CommandQueue* queue = nullptr;
    Check(device->CreateCommandQueue(&queue_desc, IID_PPV_ARGS(&queue)), "CreateCommandQueue");
    DXGI_SWAP_CHAIN_DESC1 desc = FlipSwapChainDesc(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, 2);
    IDXGISwapChain1* swap_chain = nullptr;
    Check(factory->CreateSwapChainForHwnd(queue, g_window, &desc, nullptr, nullptr, &swap_chain),
          "swap chain");
    g_dxgi_present = reinterpret_cast<PresentFn>((*reinterpret_cast<void***>(swap_chain))[8]);
    swap_chain->Release();
    queue->Release();
    device->Release();
    factory->Release();
}

void FieldBeforeFirstFactory();

void InitRenderer() {
    Renderer& r = g_renderer;
    if (g_options.bench) {
        LearnDxgiPresent();
        LoadPlugins();
    } else if (g_options.field.capture_before) {
        LearnDxgiPresent();
        FieldBeforePlugins();
        LoadPlugins();
        FieldAfterPlugins();
    }
    FieldBeforeFirstFactory();
    // The plug-ins are in: this is the first factory they see.
    Check(CreateDXGIFactory2(0, IID_PPV_ARGS(&r.factory)), "CreateDXGIFactory2");
    Check(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&r.device)),
          "D3D12CreateDevice");
    NewQueue();
    D3D12_DESCRIPTOR_HEAP_DESC heap_desc = {};
    heap_desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
    heap_desc.NumDescriptors = kBufferCount;
    Check(r.device->CreateDescriptorHeap(&heap_desc, IID_PPV_ARGS(&r.rtv_heap)),
          "CreateDescriptorHeap");
    r.rtv_size = r.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    Check(r.device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                           IID_PPV_ARGS(&r.allocator)),
          "CreateCommandAllocator");
    Check(r.device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, r.allocator, nullptr,
                                      IID_PPV_ARGS(&r.list)),
          "CreateCommandList");
    r.list->Close();
    Check(r.device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&r.fence)), "CreateFence");
    r.fence_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    RECT client = {};
    GetClientRect(g_window, &client);
    r.width = static_cast<UINT>(client.right);
    r.height = static_cast<UINT>(client.bottom);
    CreateSwapChain();
}

void Barrier(ID3D12Resource* resource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after) {
    TransitionBarrier(g_renderer.list, resource, before, after);
}

// The scene: a dark blue field and an orange square that crosses it, frozen
// while the game is paused.
float g_square_x = 0.0f;

void RenderScene(uint64_t frame) {
    Renderer& r = g_renderer;
    const UINT index = r.swap_chain->GetCurrentBackBufferIndex();
    r.allocator->Reset();
    r.list->Reset(r.allocator, nullptr);
    Barrier(r.buffers[index], D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
    D3D12_CPU_DESCRIPTOR_HANDLE rtv = r.rtv_heap->GetCPUDescriptorHandleForHeapStart();
    rtv.ptr += static_cast<SIZE_T>(index) * r.rtv_size;
    const float shade = 0.05f * static_cast<float>(frame % 2);
    const float background[4] = {0.10f, 0.15f + shade, 0.35f, 1.0f};
    r.list->ClearRenderTargetView(rtv, background, 0, nullptr);
    const LONG side = static_cast<LONG>(r.height / 6);
    const LONG x = static_cast<LONG>(g_square_x) % static_cast<LONG>(r.width > 1 ? r.width : 1);
    const D3D12_RECT square = {x, static_cast<LONG>(r.height) - 2 * side, x + side,
                               static_cast<LONG>(r.height) - side};
    const float orange[4] = {1.0f, 0.55f, 0.0f, 1.0f};
    r.list->ClearRenderTargetView(rtv, orange, 1, &square);
    Barrier(r.buffers[index], D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
    r.list->Close();
    ID3D12CommandList* lists[] = {r.list};
    r.queue->ExecuteCommandLists(1, lists);
    r.last_presented = index;
}

void ApplyResize() {
    Renderer& r = g_renderer;
    if (!g_resize_pending.exchange(false)) return;
    if (g_options.fixed_buffers) return; // stretched onto the window as they are
    const UINT width = g_pending_width.load(), height = g_pending_height.load();
    if (width == 0 || height == 0) return;
    WaitIdle();
    ReleaseTargets();
    Check(r.swap_chain->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, 0), "ResizeBuffers");
    r.width = width;
    r.height = height;
    CreateTargets();
    game::Record("resized " + std::to_string(width) + "x" + std::to_string(height));
}

// A Direct3D 11 draw into the back buffer through D3D11On12, as an overlay
// does: a magenta rectangle copied into the wrapped buffer ("layer_draw").
struct LayerDraw {
    bool pending = false;
    D3D11_RECT rect = {};
} g_layer_draw;

void DrawThroughD3D11On12() {
    Renderer& r = g_renderer;
    g_layer_draw.pending = false;
    using CreateFn = decltype(&D3D11On12CreateDevice);
    auto create = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(
        GetProcAddress(LoadLibraryW(L"d3d11.dll"), "D3D11On12CreateDevice")));
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IUnknown* queues[] = {r.queue};
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    HRESULT result = create != nullptr
                         ? create(r.device, 0, &level, 1, queues, 1, 0, &device, &context, nullptr)
                         : E_NOINTERFACE;
    if (FAILED(result)) {
        Fail("D3D11On12CreateDevice: %08lX", static_cast<unsigned long>(result));
        return;
    }
    ID3D11On12Device* on12 = nullptr;
    ID3D11Resource* wrapped = nullptr;
    ID3D11Texture2D* patch = nullptr;
    const UINT width = static_cast<UINT>(g_layer_draw.rect.right - g_layer_draw.rect.left);
    const UINT height = static_cast<UINT>(g_layer_draw.rect.bottom - g_layer_draw.rect.top);
    std::vector<uint32_t> magenta(static_cast<size_t>(width) * height, 0xFFFF00FFu);
    const UINT index = r.swap_chain->GetCurrentBackBufferIndex();
    D3D11_RESOURCE_FLAGS flags = {};
    flags.BindFlags = D3D11_BIND_RENDER_TARGET;
    if (SUCCEEDED(result)) result = device->QueryInterface(IID_PPV_ARGS(&on12));
    if (SUCCEEDED(result)) {
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = width;
        desc.Height = height;
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        const D3D11_SUBRESOURCE_DATA data = {magenta.data(), width * 4, 0};
        result = device->CreateTexture2D(&desc, &data, &patch);
    }
    if (SUCCEEDED(result)) {
        result = on12->CreateWrappedResource(r.buffers[index], &flags, D3D12_RESOURCE_STATE_PRESENT,
                                             D3D12_RESOURCE_STATE_PRESENT, IID_PPV_ARGS(&wrapped));
    }
    if (SUCCEEDED(result)) {
        on12->AcquireWrappedResources(&wrapped, 1);
        context->CopySubresourceRegion(wrapped, 0, static_cast<UINT>(g_layer_draw.rect.left),
                                       static_cast<UINT>(g_layer_draw.rect.top), 0, patch, 0,
                                       nullptr);
        on12->ReleaseWrappedResources(&wrapped, 1);
        context->Flush();
    } else {
        Fail("drawing through D3D11On12: %08lX", static_cast<unsigned long>(result));
    }
    if (patch != nullptr) patch->Release();
    if (wrapped != nullptr) wrapped->Release();
    if (on12 != nullptr) on12->Release();
    context->ClearState();
    context->Release();
    device->Release();
}

// ============================================================================
// [SECTION] Screenshots
// ============================================================================

float HalfToFloat(uint16_t half) {
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    float value;
    if (exponent == 0)
        value = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        value = 65504.0f;
    else
        value = std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
    return (half & 0x8000) ? -value : value;
}

uint8_t ToByte(float value) {
    if (value <= 0.0f) return 0;
    if (value >= 1.0f) return 255;
    return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

std::vector<uint8_t> g_shot;
UINT g_shot_width = 0;
UINT g_shot_height = 0;

const uint8_t* ShotPixel(int x, int y) {
    if (x < 0 || y < 0 || static_cast<UINT>(x) >= g_shot_width ||
        static_cast<UINT>(y) >= g_shot_height)
        return nullptr;
    return g_shot.data() + (static_cast<size_t>(y) * g_shot_width + static_cast<size_t>(x)) * 4;
}

// The back buffer just presented, read back as the player saw it.
bool Screenshot(const std::string& name) {
    Renderer& r = g_renderer;
    WaitIdle();
    ID3D12Resource* source = r.buffers[r.last_presented];
    const D3D12_RESOURCE_DESC desc = source->GetDesc();
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint = {};
    UINT64 total = 0;
    r.device->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, nullptr, nullptr, &total);
    ID3D12Resource* readback = CreateBufferResource(r.device, D3D12_HEAP_TYPE_READBACK, total);
    if (readback == nullptr) {
        Fail("no readback buffer for a screenshot");
        return false;
    }
    r.allocator->Reset();
    r.list->Reset(r.allocator, nullptr);
    Barrier(source, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_COPY_SOURCE);
    D3D12_TEXTURE_COPY_LOCATION to = {};
    to.pResource = readback;
    to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    to.PlacedFootprint = footprint;
    D3D12_TEXTURE_COPY_LOCATION from = {};
    from.pResource = source;
    from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    r.list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    Barrier(source, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_PRESENT);
    r.list->Close();
    ID3D12CommandList* lists[] = {r.list};
    r.queue->ExecuteCommandLists(1, lists);
    WaitIdle();

    const UINT width = static_cast<UINT>(desc.Width), height = desc.Height;
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    void* mapped = nullptr;
    Check(readback->Map(0, nullptr, &mapped), "Map");
    for (UINT y = 0; y < height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(mapped) + y * footprint.Footprint.RowPitch;
        uint8_t* out = rgba.data() + static_cast<size_t>(y) * width * 4;
        for (UINT x = 0; x < width; ++x) {
            if (desc.Format == DXGI_FORMAT_R10G10B10A2_UNORM) {
                uint32_t p;
                memcpy(&p, row + x * 4, 4);
                out[x * 4 + 0] = static_cast<uint8_t>(((p >> 0) & 0x3FF) >> 2);
                out[x * 4 + 1] = static_cast<uint8_t>(((p >> 10) & 0x3FF) >> 2);
                out[x * 4 + 2] = static_cast<uint8_t>(((p >> 20) & 0x3FF) >> 2);
                out[x * 4 + 3] = 255;
            } else if (desc.Format == DXGI_FORMAT_R16G16B16A16_FLOAT) {
                uint16_t h[4];
                memcpy(h, row + x * 8, 8);
                for (int c = 0; c < 3; ++c) out[x * 4 + c] = ToByte(HalfToFloat(h[c]));
                out[x * 4 + 3] = 255;
            } else {
                memcpy(out + x * 4, row + x * 4, 4);
                out[x * 4 + 3] = 255;
            }
        }
    }
    readback->Unmap(0, nullptr);
    readback->Release();
    g_shot = rgba;
    g_shot_width = width;
    g_shot_height = height;
    const std::string path = g_options.out_dir + name;
    const bool ok = WritePng(path, width, height, rgba.data(), static_cast<size_t>(width) * 4);
    Log("screenshot %s: %s", path.c_str(), ok ? "written" : "failed");
    return ok;
}

// ============================================================================
// [SECTION] Script
// ============================================================================

struct Step {
    std::string verb;
    std::string rest;
    int line;
};

std::vector<Step> g_steps;
size_t g_next_step = 0;
uint64_t g_wait_until = 0;

// "measure N name [alternate]": the next N frames' times; with alternate,
// every other frame presents through DXGI's own Present, past the hook.
struct Measurement {
    std::string name;
    uint64_t frames_left = 0;
    bool alternate = false;
    std::vector<double> hooked;
    std::vector<double> bypassed;
} g_measure;

double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void FinishMeasurement() {
    if (g_measure.alternate) {
        const double with_hook = Median(g_measure.hooked), without = Median(g_measure.bypassed);
        Log("measure %s: median frame %.1f us without the hook, %.1f us with it, ratio %.4f",
            g_measure.name.c_str(), without, with_hook, without > 0 ? with_hook / without : 0.0);
    } else {
        Log("measure %s: median frame %.1f us over %zu frames", g_measure.name.c_str(),
            Median(g_measure.hooked), g_measure.hooked.size());
    }
}

void LoadScript() {
    if (g_options.script.empty()) return;
    std::ifstream file(g_options.script);
    if (!file) {
        Fail("script '%s' could not be read", g_options.script.c_str());
        return;
    }
    std::string text;
    int number = 0;
    while (std::getline(file, text)) {
        ++number;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const size_t start = text.find_first_not_of(" \t");
        if (start == std::string::npos || text[start] == '#') continue;
        const size_t space = text.find(' ', start);
        Step step;
        step.verb =
            text.substr(start, space == std::string::npos ? std::string::npos : space - start);
        step.rest = space == std::string::npos ? "" : text.substr(space + 1);
        step.line = number;
        if (step.verb == "type") {
            // One character per step: Dear ImGui takes a few input events a
            // frame, as a player's typing arrives.
            // A character outside ASCII is its whole UTF-8 sequence.
            for (size_t i = 0; i < step.rest.size();) {
                size_t length = 1;
                while (i + length < step.rest.size() &&
                       (static_cast<unsigned char>(step.rest[i + length]) & 0xC0) == 0x80) {
                    ++length;
                }
                g_steps.push_back({"char", step.rest.substr(i, length), number});
                i += length;
            }
            continue;
        }
        if (step.verb == "click") {
            // Point, then press and release a few frames apart, as a hand does.
            g_steps.push_back({"cursor", step.rest, number});
            g_steps.push_back({"wait", "3", number});
            g_steps.push_back({"button", "down", number});
            g_steps.push_back({"wait", "2", number});
            g_steps.push_back({"button", "up", number});
            g_steps.push_back({"wait", "2", number});
            continue;
        }
        g_steps.push_back(step);
    }
}

WORD KeyByName(const std::string& name) {
    static const struct {
        const char* name;
        WORD vk;
    } kNames[] = {
        {"F1", VK_F1},        {"F2", VK_F2},       {"F3", VK_F3},        {"F4", VK_F4},
        {"F5", VK_F5},        {"F6", VK_F6},       {"F7", VK_F7},        {"F8", VK_F8},
        {"ENTER", VK_RETURN}, {"UP", VK_UP},       {"DOWN", VK_DOWN},    {"LEFT", VK_LEFT},
        {"RIGHT", VK_RIGHT},  {"TAB", VK_TAB},     {"ESC", VK_ESCAPE},   {"BACK", VK_BACK},
        {"SPACE", VK_SPACE},  {"SHIFT", VK_SHIFT}, {"CTRL", VK_CONTROL}, {"ALT", VK_MENU},
        {"HOME", VK_HOME},    {"END", VK_END},     {"DELETE", VK_DELETE}};
    for (const auto& entry : kNames) {
        if (_stricmp(entry.name, name.c_str()) == 0) return entry.vk;
    }
    if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        return static_cast<WORD>(strtoul(name.c_str(), nullptr, 16));
    }
    if (name.size() == 1) return static_cast<WORD>(LOBYTE(VkKeyScanA(name[0])));
    return 0;
}

void SendKey(WORD vk, bool down) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    if (vk == VK_UP || vk == VK_DOWN || vk == VK_LEFT || vk == VK_RIGHT || vk == VK_HOME ||
        vk == VK_END || vk == VK_DELETE) {
        input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    }
    SendInput(1, &input, sizeof input);
}

// Waits until the window thread has handled the input sent so far (the
// system queues it before SendInput returns), so every scripted action
// arrives in order and none waits for a later frame by chance. A window
// thread that does not get there within the bound is a failure of the run,
// named as such, not a later expectation failing by chance.
constexpr DWORD kDeliveryBoundMs = 10000;

void DrainInput() {
    const DWORD start = GetTickCount();
    if (GetCurrentThreadId() == g_window_thread) {
        do {
            if (!PumpMessages()) return;
            if (GetTickCount() - start > kDeliveryBoundMs) {
                Fail("the window thread's input queue did not empty within %lu s",
                     kDeliveryBoundMs / 1000);
                return;
            }
        } while (!InputQueueEmpty());
        return;
    }
    const uint64_t ticket = ++g_delivery_asked;
    PostMessageW(g_window, WM_NULL, 0, 0); // wakes the window thread
    while (g_delivery_done.load() < ticket) {
        if (g_quit.load()) return; // the window is closing: nothing waits for input now
        if (GetTickCount() - start > kDeliveryBoundMs) {
            Fail("input not delivered to the window thread within %lu s",
                 kDeliveryBoundMs / 1000);
            return;
        }
        Sleep(1);
    }
}

// "ctrl+shift+A": the modifiers held around the key.
void PressCombo(const std::string& combo, bool down, bool up) {
    std::vector<WORD> keys;
    std::stringstream parts(combo);
    std::string part;
    while (std::getline(parts, part, '+')) {
        const WORD vk = KeyByName(part);
        if (vk == 0) {
            Fail("unknown key '%s'", part.c_str());
            return;
        }
        keys.push_back(vk);
    }
    if (down) {
        for (WORD vk : keys) SendKey(vk, true);
    }
    if (up) {
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) SendKey(*it, false);
    }
    DrainInput();
}

// A character no key of the layout gives, typed as an input method does:
// its UTF-16 units as Unicode key events (VK_PACKET, then WM_CHAR).
void TypeUnicode(const std::string& utf8) {
    wchar_t units[4] = {};
    const int count =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), units, 4);
    for (int i = 0; i < count; ++i) {
        INPUT input[2] = {};
        for (int k = 0; k < 2; ++k) {
            input[k].type = INPUT_KEYBOARD;
            input[k].ki.wScan = units[i];
            input[k].ki.dwFlags = KEYEVENTF_UNICODE | (k == 1 ? KEYEVENTF_KEYUP : 0);
        }
        SendInput(2, input, sizeof input[0]);
    }
    DrainInput();
}

void TypeText(const std::string& text) {
    if (!text.empty() && static_cast<unsigned char>(text[0]) >= 0x80) {
        TypeUnicode(text);
        return;
    }
    for (char c : text) {
        const SHORT scan = VkKeyScanA(c);
        if (scan == -1) continue;
        const WORD vk = LOBYTE(scan);
        const bool shift = (HIBYTE(scan) & 1) != 0;
        if (shift) SendKey(VK_SHIFT, true);
        SendKey(vk, true);
        SendKey(vk, false);
        if (shift) SendKey(VK_SHIFT, false);
        DrainInput();
    }
}

// "burst TEXT": one SendInput call for all of it, as a fast typist's keys
// arrive; {NAME} is a key by name (KeyByName), every other character is typed.
void Burst(const std::string& text) {
    std::vector<INPUT> inputs;
    auto add = [&inputs](WORD vk, bool down) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        if (vk == VK_UP || vk == VK_DOWN || vk == VK_LEFT || vk == VK_RIGHT || vk == VK_HOME ||
            vk == VK_END || vk == VK_DELETE) {
            input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
        }
        inputs.push_back(input);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{') {
            const size_t end = text.find('}', i);
            const WORD vk = KeyByName(text.substr(i + 1, end - i - 1));
            if (end == std::string::npos || vk == 0) {
                Fail("burst: bad key in '%s'", text.c_str());
                return;
            }
            add(vk, true);
            add(vk, false);
            i = end;
            continue;
        }
        const SHORT scan = VkKeyScanA(text[i]);
        if (scan == -1) continue;
        const bool shift = (HIBYTE(scan) & 1) != 0;
        if (shift) add(VK_SHIFT, true);
        add(LOBYTE(scan), true);
        add(LOBYTE(scan), false);
        if (shift) add(VK_SHIFT, false);
    }
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size()) Fail("burst: SendInput took %u of %zu", sent, inputs.size());
    DrainInput();
}

void MoveMouse(int dx, int dy) {
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    SendInput(1, &input, sizeof input);
    DrainInput();
}

void PlaceCursor(int x, int y) {
    POINT point = {x, y};
    ClientToScreen(g_window, &point);
    SetCursorPos(point.x, point.y);
    DrainInput();
}

void LeftButton(bool down) {
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &input, sizeof input);
    DrainInput();
}

// The clipboard's Unicode text as UTF-8 (empty when it has none).
std::string ClipboardText() {
    std::string text;
    if (!OpenClipboard(g_window)) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const wchar_t* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
            const int bytes =
                WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
            if (bytes > 1) {
                text.resize(static_cast<size_t>(bytes));
                WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
                text.resize(static_cast<size_t>(bytes - 1));
            }
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

bool FileHolds(const std::string& name, const std::string& text) {
    std::ifstream file(ExeDir() + "Data\\SFSE\\Plugins\\" + name);
    std::string line;
    while (std::getline(file, line)) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

void RepeatBlock(const Step& step);
bool RunScreenStep(const Step& step);

// How many lines of a file beside the plug-ins hold the text.
int CountInFile(const std::string& name, const std::string& text) {
    std::ifstream file(ExeDir() + "Data\\SFSE\\Plugins\\" + name);
    std::string line;
    int count = 0;
    while (std::getline(file, line)) count += line.find(text) != std::string::npos;
    return count;
}

// The pad's steps and the log's count; the awaited events are below, with
// the others.
//   expect_log_count N TEXT  OrvelConsoleLog.txt holds TEXT on exactly N lines now
enum class StepOutcome { NotMine, Done, Again };

StepOutcome RunWaitingStep(const Step& step) {
    const std::string& v = step.verb;
    if (v == "expect_log_count") {
        char* text = nullptr;
        const long want = strtol(step.rest.c_str(), &text, 10);
        while (*text == ' ') ++text;
        const int count = CountInFile("OrvelConsoleLog.txt", text);
        if (count != want)
            Fail("line %d: the log holds '%s' %d times, not %ld", step.line, text, count, want);
        return StepOutcome::Done;
    }
    std::string error;
    switch (game_pad::RunStep(v, step.rest, g_window, &error)) {
    case game_pad::StepResult::NotMine:
        return StepOutcome::NotMine;
    case game_pad::StepResult::Again:
        return StepOutcome::Again;
    case game_pad::StepResult::Failed:
        Fail("line %d: %s", step.line, error.c_str());
        return StepOutcome::Done;
    case game_pad::StepResult::Done:
        return StepOutcome::Done;
    }
    return StepOutcome::Done;
}

// The game executable's import slot of module!function: "absent", "unpatched"
// (it holds the module's own export) or "patched".
const char* ImportState(const char* module_name, const char* function) {
    void** slot = other_mods::ImportSlot(module_name, function);
    if (slot == nullptr) return "absent";
    const void* own =
        reinterpret_cast<const void*>(GetProcAddress(GetModuleHandleA(module_name), function));
    return *slot == own ? "unpatched" : "patched";
}

bool AnyContains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

// "repeat N" ... "end": the block's steps are copied N - 1 more times in place.
void RepeatBlock(const Step& step) {
    const long times = strtol(step.rest.c_str(), nullptr, 10);
    size_t end = g_next_step;
    while (end < g_steps.size() && g_steps[end].verb != "end") ++end;
    const std::vector<Step> block(g_steps.begin() + static_cast<long>(g_next_step),
                                  g_steps.begin() + static_cast<long>(end));
    if (end < g_steps.size()) g_steps.erase(g_steps.begin() + static_cast<long>(end));
    for (long i = 1; i < times; ++i) {
        g_steps.insert(g_steps.begin() + static_cast<long>(end), block.begin(), block.end());
    }
}

// A fault in the game's own code, as a crashing game has: nothing handles it.
__attribute__((noinline)) void GameFaults() {
    Log("the game writes through a null pointer");
    *static_cast<volatile int*>(nullptr) = 0x5AFE;
}

// ============================================================================
// [SECTION] Field situations: other modules, windows, threads
// ============================================================================

// A second game window with its own swap chain on its own queue, made and
// pumped on the render thread; its procedure notes what reaches it.
struct SecondWindow {
    HWND window = nullptr;
    ID3D12CommandQueue* queue = nullptr;
    IDXGISwapChain3* swap_chain = nullptr;
    std::thread presenter;
} g_second;

LRESULT CALLBACK SecondWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_KEYDOWN) {
        game::Record("window2 keydown " + std::to_string(wparam));
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void PumpSecondWindow() {
    if (g_second.window == nullptr || g_options.render_on_window_thread) return;
    MSG message;
    while (PeekMessageW(&message, g_second.window, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

void CreateSecondWindow() {
    Renderer& r = g_renderer;
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = SecondWindowProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"StandinSecondWindow";
    RegisterClassW(&window_class);
    g_second.window = CreateWindowExW(0, window_class.lpszClassName, L"Stand-in Second Window",
                                      WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                                      window_class.hInstance, nullptr);
    D3D12_COMMAND_QUEUE_DESC queue_desc = {};
    Check(r.device->CreateCommandQueue(&queue_desc, IID_PPV_ARGS(&g_second.queue)),
          "CreateCommandQueue (second window)");
    DXGI_SWAP_CHAIN_DESC1 desc = FlipSwapChainDesc(320, 240, DXGI_FORMAT_R8G8B8A8_UNORM, 2);
    IDXGISwapChain1* swap_chain = nullptr;
    Check(r.factory->CreateSwapChainForHwnd(g_second.queue, g_second.window, &desc, nullptr,
                                            nullptr, &swap_chain),
          "CreateSwapChainForHwnd (second window)");
    Check(swap_chain->QueryInterface(IID_PPV_ARGS(&g_second.swap_chain)), "IDXGISwapChain3");
    swap_chain->Release();
    PumpSecondWindow();
    Log("second window %p, swap chain %p", static_cast<void*>(g_second.window),
        static_cast<void*>(g_second.swap_chain));
}

// The game's frame goes out through Present, or Present1 with --present1.
std::atomic<uint64_t> g_game_presents{0};

HRESULT PresentGameFrame() {
    PumpSecondWindow();
    ++g_game_presents;
    if (g_options.field.present1) {
        DXGI_PRESENT_PARAMETERS parameters = {};
        return g_renderer.swap_chain->Present1(0, 0, &parameters);
    }
    return g_renderer.swap_chain->Present(0, 0);
}

// Other modules that come before the plug-ins.
void FieldBeforePlugins() {
    const Options::Field& field = g_options.field;
    if (field.capture_before &&
        other_mods::InstallCaptureHook(reinterpret_cast<void*>(g_dxgi_present)) < 0)
        Fail("the capture hook before the plug-ins was not installed");
    if (field.wrapper && !field.wrapper_after &&
        !other_mods::InstallWrapperFactory(field.wrapper_fail_get_buffer))
        Fail("the wrapper factory was not installed");
    if (!field.system_module.empty()) {
        // A module of the system directory, as Windows' own and drivers'
        // are: copied there from beside the game, loaded by a lower-case path.
        const std::string path = "c:\\windows\\temp\\" + field.system_module;
        CopyFileA((ExeDir() + field.system_module).c_str(), path.c_str(), FALSE);
        if (LoadLibraryA(path.c_str()) == nullptr)
            Fail("%s could not be loaded (%lu)", path.c_str(), GetLastError());
    }
}

// Other modules that come after the plug-ins (and so after OrvelConsole's
// patch of the factory import).
void FieldAfterPlugins() {
    const Options::Field& field = g_options.field;
    if (field.wrapper && field.wrapper_after &&
        !other_mods::InstallWrapperFactory(field.wrapper_fail_get_buffer))
        Fail("the wrapper factory was not installed");
}

// Before the game's first factory: the threads of a game that creates its
// factories on several threads at once, and a first creation that fails.
void FieldBeforeFirstFactory() {
    const int threads = g_options.field.startup_factories;
    const bool one_fails = g_options.field.first_factory_fails;
    if (threads <= 0 && !one_fails) return;
    if (threads <= 0) {
        void* factory = nullptr;
        const HRESULT result = CreateDXGIFactory2(0, __uuidof(ID3D12Device), &factory);
        if (SUCCEEDED(result)) Fail("a factory creation meant to fail succeeded");
        return;
    }
    // All at once; with --first-factory-fails the first thread asks for an
    // interface no factory has, so the first call may well be a failing one.
    std::atomic<int> waiting{threads};
    std::atomic<int> made{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> creators;
    for (int i = 0; i < threads; ++i) {
        creators.emplace_back([&, i] {
            --waiting;
            while (waiting.load() > 0) {
            }
            void* factory = nullptr;
            const bool fails = one_fails && i == 0;
            const HRESULT result = CreateDXGIFactory2(
                0, fails ? __uuidof(ID3D12Device) : __uuidof(IDXGIFactory2), &factory);
            if (SUCCEEDED(result) && factory != nullptr) {
                ++made;
                static_cast<IUnknown*>(factory)->Release();
            } else {
                ++failed;
            }
        });
    }
    for (std::thread& creator : creators) creator.join();
    Log("%d factories made and %d refused on %d threads at once", made.load(), failed.load(),
        threads);
    const int expected_failures = one_fails ? 1 : 0;
    if (failed.load() != expected_failures)
        Fail("%d factory creations failed, not %d", failed.load(), expected_failures);
}

// What the counters said at "count_frames".
struct FrameCounts {
    uint64_t presents = 0;
    uint64_t draws = 0;
    uint64_t capture[4] = {};
    uint64_t wrapper = 0;
} g_counts_start;

uint64_t LayerAcquires() {
    using CountFn = uint64_t (*)();
    auto count = reinterpret_cast<CountFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"d3d11.dll"), "LayerAcquireCount")));
    return count != nullptr ? count() : 0;
}

FrameCounts CountsNow() {
    FrameCounts counts;
    counts.presents = g_game_presents.load();
    counts.draws = LayerAcquires();
    for (int i = 0; i < 4; ++i) counts.capture[i] = other_mods::CaptureFrames(i);
    counts.wrapper = other_mods::WrapperPresents();
    return counts;
}

void ResizeDirectly(const Step& step, bool with_nodes) {
    Renderer& r = g_renderer;
    int width = 0, height = 0;
    sscanf(step.rest.c_str(), "%d %d", &width, &height);
    WaitIdle();
    ReleaseTargets();
    HRESULT result;
    if (with_nodes) {
        const UINT masks[kBufferCount] = {1, 1, 1};
        IUnknown* queues[kBufferCount] = {r.queue, r.queue, r.queue};
        result =
            r.swap_chain->ResizeBuffers1(0, static_cast<UINT>(width), static_cast<UINT>(height),
                                         DXGI_FORMAT_UNKNOWN, 0, masks, queues);
    } else {
        result = r.swap_chain->ResizeBuffers(0, static_cast<UINT>(width), static_cast<UINT>(height),
                                             DXGI_FORMAT_UNKNOWN, 0);
    }
    Log("ResizeBuffers%s %dx%d: %08lX", with_nodes ? "1" : "", width, height,
        static_cast<unsigned long>(result));
    if (FAILED(result)) {
        Fail("line %d: ResizeBuffers%s gave %08lX", step.line, with_nodes ? "1" : "",
             static_cast<unsigned long>(result));
    } else if (width != 0 && height != 0) {
        r.width = static_cast<UINT>(width);
        r.height = static_cast<UINT>(height);
    }
    CreateTargets();
}

// The field steps; false when the step is not one of them.
bool RunFieldStep(const Step& step, uint64_t frame) {
    const std::string& v = step.verb;
    if (v == "subclass_window") {
        // Another module subclasses the game window now.
        other_mods::SubclassWindow(g_window);
    } else if (v == "expect_subclassed") {
        if (other_mods::SubclassedMessages() == 0)
            Fail("line %d: no message reached the other module's procedure", step.line);
    } else if (v == "window2") {
        // new | present N | key: the second window and its swap chain.
        char what[16] = {};
        int count = 1;
        sscanf(step.rest.c_str(), "%15s %d", what, &count);
        if (strcmp(what, "new") == 0) {
            CreateSecondWindow();
        } else if (g_second.swap_chain == nullptr) {
            Fail("line %d: no second window", step.line);
        } else if (strcmp(what, "present") == 0) {
            for (int i = 0; i < count; ++i) {
                const HRESULT result = g_second.swap_chain->Present(0, 0);
                if (FAILED(result))
                    Fail("line %d: the second window's Present gave %08lX", step.line,
                         static_cast<unsigned long>(result));
            }
            PumpSecondWindow();
        } else if (strcmp(what, "key") == 0) {
            PostMessageW(g_second.window, WM_KEYDOWN, 'Q', 0);
            PumpSecondWindow();
        }
    } else if (v == "present_thread") {
        // start N | join: another thread presents the second window's chain
        // while the game's own frames go on.
        char what[16] = {};
        int count = 0;
        sscanf(step.rest.c_str(), "%15s %d", what, &count);
        if (strcmp(what, "start") == 0 && g_second.swap_chain != nullptr) {
            g_second.presenter = std::thread([count] {
                for (int i = 0; i < count; ++i) {
                    const HRESULT result = g_second.swap_chain->Present(0, 0);
                    if (FAILED(result)) Log("second thread's Present: %08lX", result);
                }
            });
        } else if (strcmp(what, "join") == 0 && g_second.presenter.joinable()) {
            g_second.presenter.join();
        }
    } else if (v == "hide_then_resize" || v == "hide_then_resize1") {
        // F1 hides the overlay and the game resizes before its next Present
        // (the window thread has handled the key when PressCombo returns).
        PressCombo("F1", true, true);
        ResizeDirectly(step, v == "hide_then_resize1");
    } else if (v == "resize_buffers") {
        ResizeDirectly(step, false);
    } else if (v == "minimise") {
        ShowWindow(g_window, SW_MINIMIZE);
        DrainInput();
    } else if (v == "restore") {
        ShowWindow(g_window, SW_RESTORE);
        SetForegroundWindow(g_window);
        DrainInput();
    } else if (v == "capture_hook") {
        if (other_mods::InstallCaptureHook(reinterpret_cast<void*>(g_dxgi_present)) < 0)
            Fail("line %d: no capture hook (needs --capture-before)", step.line);
    } else if (v == "present_error") {
        // HEX N: the next N Presents fail so, as a lost device makes them.
        unsigned long result = 0;
        int count = 0;
        sscanf(step.rest.c_str(), "%lx %d", &result, &count);
        other_mods::FailPresents(static_cast<HRESULT>(result), count);
    } else if (v == "count_frames") {
        g_counts_start = CountsNow();
    } else if (v == "expect_per_frame") {
        // draws|capture0..3|wrapper N: so many of each per game frame since
        // count_frames.
        char what[16] = {};
        unsigned want = 0;
        sscanf(step.rest.c_str(), "%15s %u", what, &want);
        const FrameCounts now = CountsNow();
        const uint64_t frames = now.presents - g_counts_start.presents;
        uint64_t seen = 0;
        if (strcmp(what, "draws") == 0) {
            seen = now.draws - g_counts_start.draws;
        } else if (strcmp(what, "wrapper") == 0) {
            seen = now.wrapper - g_counts_start.wrapper;
        } else if (strncmp(what, "capture", 7) == 0) {
            const int hook = what[7] - '0';
            seen = now.capture[hook & 3] - g_counts_start.capture[hook & 3];
        }
        if (frames == 0 || seen != frames * want)
            Fail("line %d: %llu %s over %llu frames, not %u a frame", step.line,
                 static_cast<unsigned long long>(seen), what,
                 static_cast<unsigned long long>(frames), want);
    } else {
        return false;
    }
    (void)frame;
    return true;
}

// A script's text with "\\n" for a line feed.
std::string Unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// ---- Awaited events: "await TEXT" (the game's console), "await_file
// NAME|TEXT" (a file beside the plug-ins) and "await_clipboard_end TEXT" (the
// clipboard's text ends so, "\\n" a line feed) hold the script until the text
// is there, checking once a frame, and fail after kAwaitMs with what never
// came.
// "await_log N TEXT": OrvelConsoleLog.txt holds TEXT on N lines;
// "await_pad_game NAMES|none": the game's own read of the pad sees these.
constexpr DWORD kAwaitMs = 30000;
DWORD g_await_since = 0;
bool g_awaiting = false;

// True when the step may go on (its event came, or the bound ran out).
bool AwaitStep(int line, const std::string& verb, const std::string& rest) {
    bool came = false;
    if (verb == "await") {
        came = AnyContains(game::ConsoleLines(), rest);
    } else if (verb == "await_clipboard_end") {
        const std::string want = Unescaped(rest);
        const std::string have = ClipboardText();
        came = have.size() >= want.size() &&
               have.compare(have.size() - want.size(), want.size(), want) == 0;
    } else if (verb == "await_log") {
        char* text = nullptr;
        const long want = strtol(rest.c_str(), &text, 10);
        while (*text == ' ') ++text;
        came = CountInFile("OrvelConsoleLog.txt", text) >= want;
    } else if (verb == "await_pad_game") {
        came = game_pad::GameSees(rest);
    } else {
        const size_t bar = rest.find('|');
        came = bar != std::string::npos && FileHolds(rest.substr(0, bar), rest.substr(bar + 1));
    }
    if (!g_awaiting) {
        g_awaiting = true;
        g_await_since = GetTickCount();
    }
    if (!came && GetTickCount() - g_await_since < kAwaitMs) return false;
    g_awaiting = false;
    if (!came) Fail("line %d: never came within %lu ms: %s", line, kAwaitMs, rest.c_str());
    return true;
}
// ---- end of awaited events

// The steps of tools outside the game; false when the step is none of them.
// A step still waiting for its event runs again at the next frame.
// (Logged once, not at every frame it waits.)
bool g_client_step_waiting = false;
bool RunExternalClientStep(const Step& step, uint64_t frame) {
    std::string failure, note;
    const external_clients::StepResult result =
        external_clients::RunStep(step.verb, step.rest, ExeDir(), &failure, &note);
    if (result == external_clients::StepResult::NotMine) return false;
    if (!failure.empty()) Fail("line %d: %s", step.line, failure.c_str());
    if (!note.empty()) Log("%s", note.c_str());
    g_client_step_waiting = result == external_clients::StepResult::Again;
    if (g_client_step_waiting) {
        --g_next_step;
        g_wait_until = frame + 1;
    }
    return true;
}

// Runs the steps due at this frame; false once the script says quit.
bool RunScript(uint64_t frame) {
    while (g_next_step < g_steps.size() && frame >= g_wait_until) {
        const Step& step = g_steps[g_next_step++];
        if (!g_awaiting && !g_client_step_waiting)
            Log("script %d: %s %s", step.line, step.verb.c_str(), step.rest.c_str());
        const std::string& v = step.verb;
        if (v == "await" || v == "await_file" || v == "await_clipboard_end" || v == "await_log" ||
            v == "await_pad_game") {
            if (!AwaitStep(step.line, v, step.rest)) {
                --g_next_step; // again at the next frame
                g_wait_until = frame + 1;
                break;
            }
        } else if (v == "wait") {
            g_wait_until = frame + strtoull(step.rest.c_str(), nullptr, 10);
        } else if (v == "press") {
            PressCombo(step.rest, true, true);
            g_wait_until = frame + 3;
        } else if (v == "down") {
            PressCombo(step.rest, true, false);
        } else if (v == "up") {
            PressCombo(step.rest, false, true);
        } else if (v == "char") {
            TypeText(step.rest);
            g_wait_until = frame + 2;
        } else if (v == "burst") {
            Burst(step.rest);
        } else if (v == "mouse") {
            int dx = 0, dy = 0;
            sscanf(step.rest.c_str(), "%d %d", &dx, &dy);
            MoveMouse(dx, dy);
        } else if (v == "cursor") {
            int x = 0, y = 0;
            sscanf(step.rest.c_str(), "%d %d", &x, &y);
            PlaceCursor(x, y);
        } else if (v == "button") {
            LeftButton(step.rest == "down");
        } else if (v == "resize") {
            int width = 0, height = 0;
            sscanf(step.rest.c_str(), "%d %d", &width, &height);
            RECT rect = {0, 0, width, height};
            AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
            SetWindowPos(g_window, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                         SWP_NOMOVE | SWP_NOZORDER);
            DrainInput();
        } else if (v == "swapchain") {
            DropSwapChain();
            if (step.rest == "queue") NewQueue();
            CreateSwapChain();
        } else if (v == "screenshot") {
            Screenshot(step.rest);
        } else if (v == "expect_pixel") {
            // x y r g b: the last screenshot's pixel, each channel within 24.
            int x = 0, y = 0, red = 0, green = 0, blue = 0;
            sscanf(step.rest.c_str(), "%d %d %d %d %d", &x, &y, &red, &green, &blue);
            const uint8_t* p = ShotPixel(x, y);
            if (p == nullptr) {
                Fail("line %d: no screenshot pixel at %d,%d", step.line, x, y);
            } else if (abs(p[0] - red) > 24 || abs(p[1] - green) > 24 || abs(p[2] - blue) > 24) {
                Fail("line %d: pixel %d,%d is %d %d %d", step.line, x, y, p[0], p[1], p[2]);
            }
        } else if (v == "expect_shown") {
            // x y 0|1: whether the pixel shows something other than the
            // game's own blue field there (the overlay).
            int x = 0, y = 0, want = 0;
            sscanf(step.rest.c_str(), "%d %d %d", &x, &y, &want);
            const uint8_t* p = ShotPixel(x, y);
            const bool game_field = p != nullptr && abs(p[0] - 26) <= 12 && p[1] >= 26 &&
                                    p[1] <= 64 && abs(p[2] - 89) <= 12;
            if (p == nullptr || game_field == (want != 0)) {
                Fail("line %d: overlay at %d,%d is %s (%d %d %d)", step.line, x, y,
                     game_field ? "absent" : "present", p ? p[0] : -1, p ? p[1] : -1,
                     p ? p[2] : -1);
            }
        } else if (v == "expect_file") {
            // file|text: a file beside the plug-ins holds the text.
            const size_t bar = step.rest.find('|');
            if (!FileHolds(step.rest.substr(0, bar), step.rest.substr(bar + 1))) {
                Fail("line %d: %s", step.line, step.rest.c_str());
            }
        } else if (v == "expect_raw") {
            // keys|mice|none|reset: what raw input reached the game since the
            // last check.
            const uint64_t keys = g_raw_keys.exchange(0), mice = g_raw_mice.exchange(0);
            if (step.rest == "reset") {
                // only the counters start again
            } else if (step.rest == "none" && (keys != 0 || mice != 0)) {
                Fail("line %d: the game got %llu key and %llu mouse records", step.line,
                     static_cast<unsigned long long>(keys), static_cast<unsigned long long>(mice));
            } else if (step.rest == "keys" && keys == 0) {
                Fail("line %d: no raw key record reached the game", step.line);
            } else if (step.rest == "mice" && mice == 0) {
                Fail("line %d: no raw mouse record reached the game", step.line);
            }
        } else if (v == "measure") {
            char name[64] = {}, mode[16] = {};
            unsigned long long frames = 0;
            sscanf(step.rest.c_str(), "%llu %63s %15s", &frames, name, mode);
            g_measure = {};
            g_measure.name = name;
            g_measure.frames_left = frames;
            g_measure.alternate = strcmp(mode, "alternate") == 0;
            if (g_measure.alternate && g_dxgi_present == nullptr)
                Fail("line %d: alternate needs --bench", step.line);
            g_wait_until = frame + frames + 1;
        } else if (v == "factory") {
            // A later factory: the game's call works as before the plug-in.
            IDXGIFactory2* factory = nullptr;
            const HRESULT result = CreateDXGIFactory2(0, IID_PPV_ARGS(&factory));
            if (result != S_OK || factory == nullptr) {
                Fail("line %d: a later CreateDXGIFactory2 gave %08lX", step.line,
                     static_cast<unsigned long>(result));
            } else {
                factory->Release();
            }
        } else if (v == "expect_import") {
            // module function patched|unpatched|absent: where the game's own
            // import slot leads.
            char module[64] = {}, function[64] = {}, want[16] = {};
            sscanf(step.rest.c_str(), "%63s %63s %15s", module, function, want);
            const char* state = ImportState(module, function);
            if (strcmp(state, want) != 0)
                Fail("line %d: %s!%s is %s", step.line, module, function, state);
        } else if (v == "layer_draw") {
            // x y width height: cleared magenta before the next Present.
            int x = 0, y = 0, width = 0, height = 0;
            sscanf(step.rest.c_str(), "%d %d %d %d", &x, &y, &width, &height);
            g_layer_draw.rect = {x, y, x + width, y + height};
            g_layer_draw.pending = true;
        } else if (v == "expect_layer") {
            // devices wrapped: what the D3D11On12 layer holds alive now.
            unsigned want_devices = 0, want_wrapped = 0;
            sscanf(step.rest.c_str(), "%u %u", &want_devices, &want_wrapped);
            using LiveFn = void (*)(uint32_t*, uint32_t*);
            auto live = reinterpret_cast<LiveFn>(reinterpret_cast<void*>(
                GetProcAddress(GetModuleHandleW(L"d3d11.dll"), "LayerLiveObjects")));
            uint32_t devices = 0, wrapped = 0;
            if (live == nullptr) {
                Fail("line %d: the D3D11On12 layer is not loaded", step.line);
            } else {
                live(&devices, &wrapped);
                if (devices != want_devices || wrapped != want_wrapped) {
                    Fail("line %d: the layer holds %u device(s) and %u wrapped resource(s)",
                         step.line, devices, wrapped);
                }
            }
        } else if (v == "prints") {
            game::record_prints = step.rest != "off";
        } else if (v == "expect_cursor") {
            // confined|free: what the game's own confinement of the cursor to
            // its window achieves now.
            RECT client = {}, clip = {};
            GetClientRect(g_window, &client);
            MapWindowPoints(g_window, nullptr, reinterpret_cast<POINT*>(&client), 2);
            ClipCursor(&client);
            GetClipCursor(&clip);
            const bool confined = EqualRect(&clip, &OnScreen(client)) != 0;
            if (confined != (step.rest == "confined")) {
                Fail("line %d: the cursor is %s (clip %ld,%ld-%ld,%ld)", step.line,
                     confined ? "confined" : "free", clip.left, clip.top, clip.right, clip.bottom);
            }
        } else if (v == "repeat") {
            // repeat N: the steps up to "end" N times.
            RepeatBlock(step);
        } else if (v == "run") {
            game::RunOwnCommand(step.rest.c_str());
        } else if (v == "expect") {
            if (!AnyContains(game::ConsoleLines(), step.rest))
                Fail("line %d: console lacks '%s'", step.line, step.rest.c_str());
        } else if (v == "expect_not") {
            if (AnyContains(game::ConsoleLines(), step.rest))
                Fail("line %d: console has '%s'", step.line, step.rest.c_str());
        } else if (v == "expect_clipboard") {
            // The clipboard's text is exactly this ("\\n": a line feed).
            const std::string want = Unescaped(step.rest);
            const std::string have = ClipboardText();
            if (have != want) {
                Fail("line %d: clipboard holds '%s'", step.line, have.c_str());
            }
        } else if (v == "expect_transcript") {
            if (!AnyContains(game::Transcript(), step.rest))
                Fail("line %d: transcript lacks '%s'", step.line, step.rest.c_str());
        } else if (v == "expect_transcript_not") {
            if (AnyContains(game::Transcript(), step.rest))
                Fail("line %d: transcript has '%s'", step.line, step.rest.c_str());
        } else if (v == "paused") {
            const bool want = step.rest == "1";
            if (game::Paused() != want)
                Fail("line %d: paused is %d", step.line, game::Paused() ? 1 : 0);
        } else if (v == "crash") {
            GameFaults();
        } else if (RunFieldStep(step, frame)) {
            // handled there
        } else if (RunExternalClientStep(step, frame)) {
            // a tool outside the game (external_clients.h)
        } else if (const StepOutcome outcome = RunWaitingStep(step);
                   outcome != StepOutcome::NotMine) {
            // The pad's steps and the log's count.
            if (outcome == StepOutcome::Again) {
                --g_next_step; // the same step at the next frame
                g_wait_until = frame + 1;
                return true;
            }
        } else if (v == "quit") {
            return false;
        } else if (RunScreenStep(step)) {
            // a check of what the last screenshot shows
        } else {
            Fail("line %d: unknown step '%s'", step.line, v.c_str());
        }
    }
    return true;
}

// ============================================================================
// [SECTION] Reading the screen
// ============================================================================

// The checks of what a player reads in the last screenshot, and the switch of
// the game's own second-thread prints that would otherwise interleave with
// what a case reads:
//   expect_text X Y TEXT    the text whose top left is within a few pixels of
//                           X, Y reads exactly TEXT
//   expect_field X Y TEXT   the same for a text field, whose caret may follow
//   expect_blank X Y W H    no text at all in the rectangle
//   ambient on|off          the game's second thread prints, or not
std::atomic<bool> g_ambient_prints{true};
// Set once the game's first frame is presented, and once the script's
// steps of that frame have run; the prints made since the first.
std::atomic<bool> g_first_frame_shown{false};
std::atomic<bool> g_script_begun{false};
std::atomic<uint64_t> g_ambient_printed{0};

// A crop of the last screenshot around a failed check, for the case's files.
void SaveCrop(int line, int x, int y, int width, int height) {
    x = std::max(0, x);
    y = std::max(0, y);
    width = std::min(width, static_cast<int>(g_shot_width) - x);
    height = std::min(height, static_cast<int>(g_shot_height) - y);
    if (width <= 0 || height <= 0) return;
    std::vector<uint8_t> crop(static_cast<size_t>(width) * height * 4);
    for (int row = 0; row < height; ++row)
        memcpy(crop.data() + static_cast<size_t>(row) * width * 4, ShotPixel(x, y + row),
               static_cast<size_t>(width) * 4);
    const std::string path = g_options.out_dir + "failed_line_" + std::to_string(line) + ".png";
    WritePng(path, static_cast<unsigned>(width), static_cast<unsigned>(height), crop.data(),
             static_cast<size_t>(width) * 4);
}

bool RunScreenStep(const Step& step) {
    static ScreenTextReader reader;
    const ScreenPicture picture = {g_shot.data(), static_cast<int>(g_shot_width),
                                   static_cast<int>(g_shot_height)};
    const std::string& v = step.verb;
    if (v == "expect_text" || v == "expect_field") {
        int x = 0, y = 0, consumed = 0;
        sscanf(step.rest.c_str(), "%d %d %n", &x, &y, &consumed);
        const std::string text = step.rest.substr(static_cast<size_t>(consumed));
        const ScreenTextResult result = reader.Find(picture, x, y, text, v == "expect_field");
        Log("text at %d,%d: best fit at %d,%d, correlation %.2f, contrast %.0f", x, y, result.x,
            result.y, result.correlation, result.contrast);
        if (!result.found) {
            Fail("line %d: the text at %d,%d is not '%s': %s (best fit at %d,%d, correlation %.2f, "
                 "contrast %.0f)",
                 step.line, x, y, text.c_str(), result.why.c_str(), result.x, result.y,
                 result.correlation, result.contrast);
            SaveCrop(step.line, x - 8, y - 8, 16 + 8 * static_cast<int>(text.size() + 4),
                     reader.LineHeight() + 16);
        }
        return true;
    }
    if (v == "expect_blank") {
        int x = 0, y = 0, width = 0, height = 0, range = 0;
        sscanf(step.rest.c_str(), "%d %d %d %d", &x, &y, &width, &height);
        if (!reader.Blank(picture, x, y, width, height, &range)) {
            Fail("line %d: the rectangle %d,%d %dx%d is not blank (brightness varies by %d)",
                 step.line, x, y, width, height, range);
            SaveCrop(step.line, x, y, width, height);
        }
        return true;
    }
    if (v == "ambient") {
        g_ambient_prints = step.rest != "off";
        return true;
    }
    return false;
}

// ============================================================================
// [SECTION] Frame loop and main
// ============================================================================

// The game prints from a second thread too, as the real one does, from its
// first frame on (the plug-ins have started by then: they see the game's
// console in its first print).
void AmbientPrinter() {
    while (!g_first_frame_shown.load() && !g_quit.load()) Sleep(5);
    for (int tick = 0; !g_quit.load(); ++tick) {
        char text[64];
        snprintf(text, sizeof text, "[ambient] tick %d", tick);
        if (g_ambient_prints.load()) {
            GameConsolePrint(&game::console_manager, text);
            ++g_ambient_printed;
        }
        // The first print is the one the script waits for; the next come
        // after its first steps, so that an "ambient off" among them holds
        // whatever the machine's speed.
        while (tick == 0 && !g_script_begun.load() && !g_quit.load()) Sleep(5);
        for (int i = 0; i < 10 && !g_quit.load(); ++i) Sleep(50);
    }
}

// Before the script's first step the game proves that what every case relies
// on has come: keyboard and mouse raw input reach its window (a probe it
// sends and sees come back; between tries the window claims the foreground,
// the focus and its devices again), and the game has printed to its console
// since its first frame. When one never comes the script is not played: one
// line says which, instead of a later expectation failing by chance.
bool ProbeBeforeScript() {
    constexpr int kTries = 3;
    constexpr DWORD kTryMs = 2000;
    constexpr DWORD kPrintMs = 10000;
    const DWORD start = GetTickCount();
    // A game that takes its keys from window messages registers no raw
    // keyboard: only the mouse is proved then.
    auto keys = [] { return g_options.keys_by_messages || g_probe_keys.load() != 0; };
    auto mice = [] { return g_probe_mice.load() != 0; };
    for (int attempt = 0; attempt < kTries && !(keys() && mice()); ++attempt) {
        if (attempt > 0) {
            Log("input probe: no raw %s record came back, the window claims its input again",
                keys() ? "mouse" : mice() ? "keyboard" : "keyboard or mouse");
            PostMessageW(g_window, kReclaimInputMessage, 0, 0);
            DrainInput();
        }
        INPUT input[3] = {};
        input[0].type = INPUT_KEYBOARD;
        input[0].ki.wVk = kProbeKey;
        input[0].ki.dwExtraInfo = kProbeMark;
        input[1] = input[0];
        input[1].ki.dwFlags = KEYEVENTF_KEYUP;
        input[2].type = INPUT_MOUSE;
        input[2].mi.dwFlags = MOUSEEVENTF_MOVE; // by nothing
        input[2].mi.dwExtraInfo = kProbeMark;
        SendInput(3, input, sizeof(INPUT));
        const DWORD sent = GetTickCount();
        do {
            DrainInput();
            if (keys() && mice()) break;
            Sleep(10);
        } while (GetTickCount() - sent < kTryMs);
    }
    if (!keys()) {
        Fail("raw keyboard input never arrived");
        return false;
    }
    if (!mice()) {
        Fail("raw mouse input never arrived");
        return false;
    }
    // A script that begins with "ambient off" keeps the game quiet from its
    // start: then nothing is printed before it either.
    while (g_ambient_prints.load() && g_ambient_printed.load() == 0) {
        if (GetTickCount() - start > kPrintMs) {
            Fail("the game never printed to its console");
            return false;
        }
        DrainInput(); // the window thread goes on meanwhile, if this is it
        Sleep(5);
    }
    Log("input probe: raw keyboard and mouse input arrived, the game printed, after %lu ms",
        GetTickCount() - start);
    return true;
}

// The game's own lifecycle around the console, frame by frame.
void GameTick(uint64_t frame) {
    if (frame >= 1 && frame <= 3) {
        const uint32_t event = static_cast<uint32_t>(frame); // other events first
        GameOnConsoleEvent(nullptr, &event, nullptr, nullptr);
    }
    if (frame == 10) {
        const uint32_t ready = 5;
        GameOnConsoleEvent(nullptr, &ready, nullptr, nullptr);
    }
    if (frame == 5) game::CreateGameObject();
    static bool was_paused = false;
    if (game_object != nullptr) {
        GameUpdatePausedState();
        const bool paused = game::Paused();
        if (paused != was_paused) {
            was_paused = paused;
            game::Record(paused ? "pause 1" : "pause 0");
        }
    }
    if (!game::Paused()) g_square_x += 7.0f;
    game_pad::GameRead();
}

void FrameLoop() {
    InitRenderer();
    for (uint64_t frame = 0; !g_quit.load(); ++frame) {
        if (g_options.render_on_window_thread && !PumpMessages()) break;
        if (frame >= g_options.max_frames) {
            Fail("no quit after %llu frames", static_cast<unsigned long long>(frame));
            break;
        }
        LARGE_INTEGER start = {}, end = {}, ticks_per_second = {};
        QueryPerformanceCounter(&start);
        GameTick(frame);
        ApplyResize();
        RenderScene(frame);
        if (g_layer_draw.pending) DrawThroughD3D11On12();
        const bool measuring = g_measure.frames_left > 0;
        const bool bypass = measuring && g_measure.alternate && (g_measure.frames_left % 2) == 0;
        const HRESULT result =
            bypass ? g_dxgi_present(g_renderer.swap_chain, 0, 0) : PresentGameFrame();
        if (FAILED(result)) Log("Present failed: %08lX", static_cast<unsigned long>(result));
        WaitIdle();
        if (measuring) {
            QueryPerformanceCounter(&end);
            QueryPerformanceFrequency(&ticks_per_second);
            const double us = 1e6 * static_cast<double>(end.QuadPart - start.QuadPart) /
                              static_cast<double>(ticks_per_second.QuadPart);
            (bypass ? g_measure.bypassed : g_measure.hooked).push_back(us);
            if (--g_measure.frames_left == 0) FinishMeasurement();
        }
        if (frame == 0) g_first_frame_shown = true;
        if (frame == 0 && g_options.field.raw_keyboard_taken && !other_mods::TakeRawKeyboard())
            Fail("the input tool could not take the keyboard's raw input");
        if (frame == 0 && !g_steps.empty() && !ProbeBeforeScript()) break;
        if (!RunScript(frame)) break;
        g_script_begun = true;
        if (g_steps.empty() && frame > 120) break; // no script: a short run
        if (g_options.fps != 0) {
            // Paced: the rest of the frame's time is spent waiting.
            LARGE_INTEGER now = {}, frequency = {};
            QueryPerformanceCounter(&now);
            QueryPerformanceFrequency(&frequency);
            const double elapsed_ms = 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) /
                                      static_cast<double>(frequency.QuadPart);
            const double budget_ms = 1000.0 / g_options.fps;
            if (elapsed_ms < budget_ms) Sleep(static_cast<DWORD>(budget_ms - elapsed_ms));
        }
    }
    WaitIdle();
    external_clients::EndAll();
    g_quit = true;
}

void WriteTranscript() {
    const std::string path = g_options.out_dir + "standin_transcript.txt";
    FILE* file = fopen(path.c_str(), "w");
    if (file == nullptr) return;
    for (const std::string& line : game::Transcript()) fprintf(file, "%s\n", line.c_str());
    fprintf(file, "raw keys %llu, raw mice %llu, hidden records %llu\n",
            static_cast<unsigned long long>(g_raw_keys.load()),
            static_cast<unsigned long long>(g_raw_mice.load()),
            static_cast<unsigned long long>(g_raw_hidden.load()));
    fclose(file);
}

void ParseOptions(int argc, char** argv) {
    g_options.out_dir = ExeDir();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--script" && has_value) {
            g_options.script = argv[++i];
        } else if (arg == "--out" && has_value) {
            g_options.out_dir = argv[++i];
            if (!g_options.out_dir.empty() && g_options.out_dir.back() != '\\' &&
                g_options.out_dir.back() != '/') {
                g_options.out_dir += '\\';
            }
        } else if (arg == "--format" && has_value) {
            const std::string format = argv[++i];
            if (format == "rgb10a2")
                g_options.format = DXGI_FORMAT_R10G10B10A2_UNORM;
            else if (format == "rgba16f")
                g_options.format = DXGI_FORMAT_R16G16B16A16_FLOAT;
        } else if (arg == "--bench") {
            g_options.bench = true;
        } else if (arg == "--render-on-window-thread") {
            g_options.render_on_window_thread = true;
        } else if (arg == "--capture-before") {
            g_options.field.capture_before = true;
        } else if (arg == "--wrapper") {
            g_options.field.wrapper = true;
        } else if (arg == "--wrapper-after") {
            g_options.field.wrapper = true;
            g_options.field.wrapper_after = true;
        } else if (arg == "--wrapper-fail-get-buffer") {
            g_options.field.wrapper = true;
            g_options.field.wrapper_fail_get_buffer = true;
        } else if (arg == "--startup-factories" && has_value) {
            g_options.field.startup_factories = atoi(argv[++i]);
        } else if (arg == "--first-factory-fails") {
            g_options.field.first_factory_fails = true;
        } else if (arg == "--present1") {
            g_options.field.present1 = true;
        } else if (arg == "--raw-keyboard-taken") {
            g_options.field.raw_keyboard_taken = true;
        } else if (arg == "--system-module" && has_value) {
            g_options.field.system_module = argv[++i];
        } else if (arg == "--fps" && has_value) {
            g_options.fps = static_cast<unsigned>(strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--keys-by-messages") {
            g_options.keys_by_messages = true;
        } else if (arg == "--fixed-buffers") {
            g_options.fixed_buffers = true;
        } else if (arg == "--max-frames" && has_value) {
            g_options.max_frames = strtoull(argv[++i], nullptr, 10);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    ParseOptions(argc, argv);
    g_log = fopen((g_options.out_dir + "standin_game.log").c_str(), "w");
    if (g_log == nullptr) g_log = stderr;
    LoadScript();
    if (!g_steps.empty() && g_steps[0].verb == "ambient" && g_steps[0].rest == "off")
        g_ambient_prints = false; // quiet from the first frame, not only from the first step
    // Like the real loader: plug-ins before the game's first factory.
    if (!g_options.bench && !g_options.field.capture_before) {
        FieldBeforePlugins();
        LoadPlugins();
        FieldAfterPlugins();
    }
    std::thread ambient(AmbientPrinter);
    if (g_options.render_on_window_thread) {
        CreateGameWindow();
        FrameLoop();
    } else {
        std::thread renderer([] {
            while (!g_window_ready.load()) Sleep(1);
            FrameLoop();
            PostMessageW(g_window, WM_CLOSE, 0, 0);
        });
        CreateGameWindow();
        while (!g_quit.load()) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            if (!PumpMessages()) break;
        }
        renderer.join();
    }
    g_quit = true;
    ambient.join();
    WriteTranscript();
    Log("exit: %d expectation(s) failed", g_failures);
    if (g_log != stderr) fclose(g_log);
    // The plug-ins stay loaded to the end, as in the real game; ExitProcess
    // runs their detach.
    ExitProcess(g_failures == 0 ? 0 : 1);
}
