// The DXGI chain against stand-ins for DXGI's own functions: frames that
// cannot have the overlay pass straight through (an untracked swap chain, a
// Present reached again inside one, two threads at once), Present's results
// are logged by kind, the renderer lets go of the back buffers before every
// resize and swap-chain creation, and each window keeps its own original
// procedure however other modules subclass it.
#include "d3d11on12ui/d3d11on12ui.h"
#include "frame/dxgi_hooks.h"
#include "frame/swap_chain_tracking.h"
#include "input/ui_toggle.h"
#include "input/window_subclass.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

IDXGISwapChain3* FakeChain(uintptr_t value) {
    return reinterpret_cast<IDXGISwapChain3*>(value);
}

// Each search resumes one character after the last hit, so overlapping matches count too: "aa"
// occurs twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

std::atomic<int> g_present_calls{0};
HRESULT g_present_result = S_OK;

HRESULT STDMETHODCALLTYPE CountingPresent(IDXGISwapChain3*, UINT, UINT) {
    ++g_present_calls;
    return g_present_result;
}

class PresentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        memset(TrackedSwapChains, 0, sizeof TrackedSwapChains);
        ShowingUI = false;
        OLD_Present = CountingPresent;
        g_present_calls = 0;
        g_present_result = S_OK;
    }
    void TearDown() override {
        OLD_Present = nullptr;
        OLD_Present1 = nullptr;
        memset(TrackedSwapChains, 0, sizeof TrackedSwapChains);
    }
};

} // namespace

// Three rounds of three calls must reach the original nine times. Six of those calls are on
// untracked chains, but the log line comes once per chain, for 0x200 and 0x300, which makes two.
TEST_F(PresentTest, AnUntrackedSwapChainPassesStraightThroughLoggedOnce) {
    // The log is shared by the whole test process, so the test notes its size first and later
    // searches only what was added.
    const size_t log_start = DebugLogSize();
    TrackSwapChain(reinterpret_cast<void*>(0x10), FakeChain(0x100));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(FAKE_Present(FakeChain(0x200), 0, 0), S_OK);
        EXPECT_EQ(FAKE_Present(FakeChain(0x300), 1, 0), S_OK);
        EXPECT_EQ(FAKE_Present(FakeChain(0x100), 0, 0), S_OK);
    }
    EXPECT_EQ(g_present_calls.load(), 9);
    const std::string log = DebugLogSince(log_start);
    EXPECT_EQ(Count(log, " Present on untracked swap chain"), 2u) << log;
}

namespace {
int g_inner_calls = 0;
// The counter ends the nesting: the first call sees 0 and goes back into the hook, the second sees
// 1 and returns. A hook that failed to pass the nested call on would leave the count at 1.
HRESULT STDMETHODCALLTYPE PresentThatPresentsAgain(IDXGISwapChain3* swap_chain, UINT sync,
                                                   UINT flags) {
    // An interposer that presents through the hooked table from inside the
    // game's Present.
    if (g_inner_calls++ == 0) return FAKE_Present(swap_chain, sync, flags);
    return S_OK;
}
} // namespace

TEST_F(PresentTest, APresentReachedAgainInsideOnePassesThroughWithoutRecursion) {
    const size_t log_start = DebugLogSize();
    TrackSwapChain(reinterpret_cast<void*>(0x10), FakeChain(0x100));
    OLD_Present = PresentThatPresentsAgain;
    g_inner_calls = 0;
    EXPECT_EQ(FAKE_Present(FakeChain(0x100), 0, 0), S_OK);
    // The game's Present of the outer call, and that of the call reached
    // again, which went straight to it.
    EXPECT_EQ(g_inner_calls, 2);
    // Resetting the counter makes the second outer Present nest again. The log mark was taken
    // before both, so the count of one below shows that the message is not repeated.
    g_inner_calls = 0;
    EXPECT_EQ(FAKE_Present(FakeChain(0x100), 0, 0), S_OK);
    EXPECT_EQ(Count(DebugLogSince(log_start), " reached again inside a Present"), 1u);
}

TEST_F(PresentTest, TwoThreadsPresentingAtOnceBothPass) {
    TrackSwapChain(reinterpret_cast<void*>(0x10), FakeChain(0x100));
    TrackSwapChain(reinterpret_cast<void*>(0x20), FakeChain(0x200));
    OLD_Present = [](IDXGISwapChain3*, UINT, UINT) -> HRESULT {
        ++g_present_calls;
        std::this_thread::yield(); // the other thread enters meanwhile
        return S_OK;
    };
    auto presenter = [](uintptr_t chain) {
        for (int i = 0; i < 2000; ++i) FAKE_Present(FakeChain(chain), 0, 0);
    };
    // Each thread presents its own tracked chain 2000 times, so the total is 4000 only if no call
    // is dropped or passed on twice while the two overlap.
    std::thread first(presenter, 0x100), second(presenter, 0x200);
    first.join();
    second.join();
    EXPECT_EQ(g_present_calls.load(), 4000);
}

TEST_F(PresentTest, PresentResultsAreLoggedByKindAndReturnedUnchanged) {
    TrackSwapChain(reinterpret_cast<void*>(0x10), FakeChain(0x100));
    // The log prints the code as an unsigned decimal: 0x087A0001 is 142213121 and 0x887A0001 is
    // 2289696769. DXGI_STATUS_OCCLUDED is a success code by its sign bit, yet it gets a line as
    // well. The two lost-device codes share one line.
    const struct {
        HRESULT result;
        const char* line; // null: no line
    } cases[] = {
        {S_OK, nullptr},
        {DXGI_STATUS_OCCLUDED, " Swapchain::Present returned error: 142213121"},
        {DXGI_ERROR_INVALID_CALL, " Swapchain::Present returned error: 2289696769"},
        {DXGI_ERROR_DEVICE_RESET, " DXGI_ERROR_DEVICE_REMOVED || DXGI_ERROR_DEVICE_RESET"},
        {DXGI_ERROR_DEVICE_REMOVED, " DXGI_ERROR_DEVICE_REMOVED || DXGI_ERROR_DEVICE_RESET"},
    };
    for (const auto& c : cases) {
        TrackSwapChain(reinterpret_cast<void*>(0x10), FakeChain(0x100)); // a fresh chain
        g_present_result = c.result;
        const size_t log_start = DebugLogSize();
        EXPECT_EQ(FAKE_Present(FakeChain(0x100), 0, 0), c.result);
        const std::string log = DebugLogSince(log_start);
        // For S_OK the search is for the bare word "Present", so any message about it fails the
        // case, not just the ones listed above.
        if (c.line == nullptr) {
            EXPECT_EQ(log.find("Present"), std::string::npos) << log;
        } else {
            EXPECT_EQ(Count(log, c.line), 1u) << std::hex << c.result << "\n" << log;
        }
    }
}

// All three Presents report the removed device, but the line about the missing overlay may appear
// only once.
TEST_F(PresentTest, ALostDevicesSwapChainGetsNoOverlayUntilTheGameMakesANewOne) {
    TrackSwapChain(reinterpret_cast<void*>(0x10), FakeChain(0x100));
    g_present_result = DXGI_ERROR_DEVICE_REMOVED;
    const size_t log_start = DebugLogSize();
    for (int i = 0; i < 3; ++i) FAKE_Present(FakeChain(0x100), 0, 0);
    EXPECT_EQ(Count(DebugLogSince(log_start), " of a lost device: no overlay on it"), 1u);
    // The same address for the game's next swap chain is a new chain.
    g_present_result = S_OK;
    TrackSwapChain(reinterpret_cast<void*>(0x30), FakeChain(0x300));
    const size_t later = DebugLogSize();
    FAKE_Present(FakeChain(0x300), 0, 0);
    EXPECT_EQ(DebugLogSince(later).find("lost device"), std::string::npos);
}

namespace {
const DXGI_PRESENT_PARAMETERS* g_parameters_seen = nullptr;
UINT g_flags_seen = 0;
} // namespace

// No chain is tracked here, so 0x500 makes the frame hook log its untracked line, and that line is
// the evidence that Present1 goes through the same hook. The occluded result shows that its return
// value is logged as well.
TEST_F(PresentTest, Present1RunsTheFrameHookAndPassesItsParameters) {
    OLD_Present1 = [](IDXGISwapChain3*, UINT, UINT flags,
                      const DXGI_PRESENT_PARAMETERS* parameters) -> HRESULT {
        g_parameters_seen = parameters;
        g_flags_seen = flags;
        ++g_present_calls;
        return DXGI_STATUS_OCCLUDED;
    };
    const size_t log_start = DebugLogSize();
    DXGI_PRESENT_PARAMETERS parameters = {};
    EXPECT_EQ(FAKE_Present1(FakeChain(0x500), 1, 2, &parameters), DXGI_STATUS_OCCLUDED);
    EXPECT_EQ(g_parameters_seen, &parameters);
    EXPECT_EQ(g_flags_seen, 2u);
    const std::string log = DebugLogSince(log_start);
    EXPECT_EQ(Count(log, " Present on untracked swap chain"), 1u); // the frame hook ran
    EXPECT_EQ(Count(log, " Swapchain::Present returned error: 142213121"), 1u);
}

// ---------------------------------------------------------------------------
// The renderer lets go of the back buffers before DXGI needs them.

namespace {

// An object whose third table entry is Release, as every COM object's.
struct FakeUnknown {
    // A COM object begins with a pointer to its function table, so this single member is enough
    // for a call to Release through any interface type.
    void* const* vtable;
};
int g_released = 0;
// Only counts. Returning 0 tells the caller that the last reference is gone; the objects are
// static, so nothing is freed.
ULONG STDMETHODCALLTYPE FakeRelease(void*) {
    ++g_released;
    return 0;
}
// The slots before Release are QueryInterface and AddRef. They are null, so these objects support
// nothing but being released.
void* const kFakeVTable[3] = {nullptr, nullptr, reinterpret_cast<void*>(&FakeRelease)};
FakeUnknown g_fake_objects[6] = {{kFakeVTable}, {kFakeVTable}, {kFakeVTable},
                                 {kFakeVTable}, {kFakeVTable}, {kFakeVTable}};

// Two back buffers held as the renderer holds them.
void HoldTwoBackBuffers() {
    BufferCount = 2;
    // calloc zeroes whatever fields the loop below does not set.
    Buffers = static_cast<BackBuffer*>(calloc(2, sizeof(BackBuffer)));
    for (int i = 0; i < 2; ++i) {
        // Buffer i takes objects 3i to 3i + 2, so buffer 0 holds 0 to 2 and buffer 1 holds 3 to 5.
        // Letting go of both therefore means six releases.
        Buffers[i].d3d12_resource = reinterpret_cast<ID3D12Resource*>(&g_fake_objects[3 * i]);
        Buffers[i].d3d11_resource = reinterpret_cast<ID3D11Resource*>(&g_fake_objects[3 * i + 1]);
        Buffers[i].render_target_view =
            reinterpret_cast<ID3D11RenderTargetView*>(&g_fake_objects[3 * i + 2]);
    }
    g_released = 0;
}

bool g_buffers_held_at_call = true;
// Five resize arguments, then one slot for the first node mask, which stays 0 for plain
// ResizeBuffers.
UINT g_resize_args[6] = {};

} // namespace

TEST(RendererRelease, EveryResizeShownOrHiddenReleasesBeforeDXGIsCall) {
    OLD_ResizeBuffers = [](IDXGISwapChain3*, UINT count, UINT width, UINT height,
                           DXGI_FORMAT format, UINT flags) -> HRESULT {
        g_buffers_held_at_call = Buffers != nullptr;
        const UINT args[6] = {count, width, height, static_cast<UINT>(format), flags, 0};
        memcpy(g_resize_args, args, sizeof args);
        return S_OK;
    };
    OLD_ResizeBuffers1 = [](IDXGISwapChain3*, UINT count, UINT width, UINT height,
                            DXGI_FORMAT format, UINT flags, const UINT* masks,
                            IUnknown* const* queues) -> HRESULT {
        g_buffers_held_at_call = Buffers != nullptr;
        // The last slot gets masks[0] only when both arrays arrived, so a single 7 in the result
        // vouches for both pointers.
        const UINT args[6] = {count,  width,
                              height, static_cast<UINT>(format),
                              flags,  masks != nullptr && queues != nullptr ? masks[0] : 0u};
        memcpy(g_resize_args, args, sizeof args);
        // A failing result checks that the hook returns DXGI's answer as it is, and that the
        // buffers are let go even when the resize is then refused.
        return DXGI_ERROR_INVALID_CALL;
    };
    // The buffers are held again before each call, since the previous call released them. Both UI
    // states are tried because the renderer can still hold buffers while the UI is hidden.
    for (bool shown : {false, true}) {
        ShowingUI = shown;
        HoldTwoBackBuffers();
        EXPECT_EQ(FAKE_ResizeBuffers(FakeChain(0x100), 3, 0, 0, DXGI_FORMAT_UNKNOWN, 8), S_OK);
        EXPECT_FALSE(g_buffers_held_at_call) << shown;
        EXPECT_EQ(g_released, 6);
        const UINT want[6] = {3, 0, 0, 0, 8, 0};
        EXPECT_EQ(memcmp(g_resize_args, want, sizeof want), 0);

        HoldTwoBackBuffers();
        const UINT masks[3] = {7, 7, 7};
        IUnknown* queues[3] = {};
        EXPECT_EQ(FAKE_ResizeBuffers1(FakeChain(0x100), 3, 640, 360, DXGI_FORMAT_R8G8B8A8_UNORM, 0,
                                      masks, queues),
                  DXGI_ERROR_INVALID_CALL);
        EXPECT_FALSE(g_buffers_held_at_call) << shown;
        const UINT want1[6] = {3, 640, 360, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 7};
        EXPECT_EQ(memcmp(g_resize_args, want1, sizeof want1), 0);
    }
    // These tests do not use the PresentTest fixture, so they put the shared globals back
    // themselves.
    ShowingUI = false;
    OLD_ResizeBuffers = nullptr;
    OLD_ResizeBuffers1 = nullptr;
}

TEST(RendererRelease, ANewSwapChainIsCreatedOnlyAfterTheRendererLetGo) {
    OLD_CreateSwapChainForHwnd = [](IDXGIFactory2*, IUnknown*, HWND, const DXGI_SWAP_CHAIN_DESC1*,
                                    const DXGI_SWAP_CHAIN_FULLSCREEN_DESC*, IDXGIOutput*,
                                    IDXGISwapChain1** out) -> HRESULT {
        // Same check as for the resizes: by the time the original creation function runs, the
        // renderer must no longer hold a buffer.
        g_buffers_held_at_call = Buffers != nullptr;
        *out = nullptr;
        return DXGI_ERROR_INVALID_CALL; // refused: nothing else happens
    };
    ShowingUI = true;
    HoldTwoBackBuffers();
    IDXGISwapChain1* created = nullptr;
    EXPECT_EQ(
        FAKE_CreateSwapChainForHwnd(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &created),
        DXGI_ERROR_INVALID_CALL);
    EXPECT_FALSE(g_buffers_held_at_call);
    EXPECT_EQ(g_released, 6);
    ShowingUI = false;
    OLD_CreateSwapChainForHwnd = nullptr;
}

// ---------------------------------------------------------------------------
// Each window once, with its own original procedure.

namespace {

// WM_APP calls seen by each procedure. depth is how many OurProc calls are on the stack now, and
// deepest its highest value, so anything above 1 means the chain came back to OurProc.
struct WindowCalls {
    int game = 0;
    int ours = 0;
    int other = 0;
    int depth = 0;
    int deepest = 0;
};
WindowCalls g_calls;
WNDPROC g_other_previous = nullptr;

// Only WM_APP is counted, as the system does not send it by itself; messages from creating or
// destroying a window leave the counts alone.
LRESULT CALLBACK GameProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_APP) {
        ++g_calls.game;
        return 1;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Adds 100 and returns 2 so that one sum tells the two procedures apart: 101 means one call each,
// whereas 2 or 200 would mean one procedure served both windows.
LRESULT CALLBACK SecondGameProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_APP) {
        g_calls.game += 100;
        return 2;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Stands for FAKE_Wndproc: counts, then the window's original procedure.
LRESULT CALLBACK OurProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_APP) {
        ++g_calls.ours;
        if (++g_calls.depth > g_calls.deepest) g_calls.deepest = g_calls.depth;
        if (g_calls.depth > 8) { // a loop: stop it before the stack goes
            --g_calls.depth;
            return -1;
        }
    }
    // The depth has to stay raised during this call, since a loop would come back into OurProc
    // from inside it.
    const LRESULT result = CallOriginalWindowProc(window, message, wparam, lparam);
    if (message == WM_APP) --g_calls.depth;
    return result;
}

// Another module that subclasses the window after us.
LRESULT CALLBACK OtherModuleProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_APP) ++g_calls.other;
    // g_other_previous must hold the procedure that this one replaced, or the chain breaks here.
    return CallWindowProcW(g_other_previous, window, message, wparam, lparam);
}

// Each caller passes its own class name: registering a name twice fails, and the window would then
// get the procedure of the first registration. The window is never shown.
HWND MakeWindow(const wchar_t* class_name, WNDPROC procedure) {
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = class_name;
    RegisterClassW(&window_class);
    return CreateWindowExW(0, class_name, L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                           nullptr, window_class.hInstance, nullptr);
}

} // namespace

// The message must run through OtherModuleProc, OurProc and GameProc, once each. If the second
// subclassing took the window's current procedure as the original, OurProc would call
// OtherModuleProc, which calls OurProc again, without end.
TEST(WindowSubclass, AModuleSubclassingAfterUsThenANewSwapChainDoesNotLoop) {
    const HWND window = MakeWindow(L"OrvelTestGameWindow", GameProc);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(SubclassWindowOnce(window, OurProc));
    EXPECT_EQ(OriginalWindowProc(window), &GameProc);
    // SetWindowLongPtrW returns the procedure it replaces, here OurProc, which OtherModuleProc
    // then calls on.
    g_other_previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OtherModuleProc)));
    // The game's next swap chain for the same window.
    EXPECT_FALSE(SubclassWindowOnce(window, OurProc));
    EXPECT_EQ(OriginalWindowProc(window), &GameProc);
    g_calls = {};
    // The window belongs to this thread, so SendMessageW runs the whole chain before it returns
    // and the counts can be read at once. The 1 is GameProc's answer, passed back through both
    // other procedures.
    EXPECT_EQ(SendMessageW(window, WM_APP, 0, 0), 1);
    EXPECT_EQ(g_calls.other, 1);
    EXPECT_EQ(g_calls.ours, 1);
    EXPECT_EQ(g_calls.game, 1);
    EXPECT_EQ(g_calls.deepest, 1);
    DestroyWindow(window);
}

TEST(WindowSubclass, EachWindowKeepsItsOwnOriginalAndAGoneWindowStartsAfresh) {
    const HWND first = MakeWindow(L"OrvelTestFirstWindow", GameProc);
    const HWND second = MakeWindow(L"OrvelTestSecondWindow", SecondGameProc);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_TRUE(SubclassWindowOnce(first, OurProc));
    EXPECT_TRUE(SubclassWindowOnce(second, OurProc));
    g_calls = {};
    EXPECT_EQ(SendMessageW(first, WM_APP, 0, 0), 1);
    EXPECT_EQ(SendMessageW(second, WM_APP, 0, 0), 2);
    EXPECT_EQ(g_calls.game, 101);
    EXPECT_EQ(g_calls.ours, 2);
    // A window whose procedure is ours already (subclassed by another copy
    // of the table's user) is not taken as its own original.
    const HWND third = MakeWindow(L"OrvelTestThirdWindow", OurProc);
    // Taking OurProc as the original here would make it call itself on every message, so the
    // window is refused and no original is recorded for it.
    EXPECT_FALSE(SubclassWindowOnce(third, OurProc));
    EXPECT_EQ(OriginalWindowProc(third), nullptr);
    // A destroyed window's entry goes with it.
    DestroyWindow(first);
    EXPECT_EQ(OriginalWindowProc(first), nullptr);
    // Removing the first window's entry must leave the second window's entry intact.
    EXPECT_EQ(OriginalWindowProc(second), &SecondGameProc);
    DestroyWindow(second);
    DestroyWindow(third);
}
