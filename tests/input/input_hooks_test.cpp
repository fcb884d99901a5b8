// The raw-input and cursor hooks against a stand-in for the game's imports,
// and the swap-chain table copy that stops where readable memory stops.
#include "frame/deferred_work.h"
#include "frame/dxgi_hooks.h"
#include "input/input_hooks.h"
#include "input/input_queue.h"
#include "input/ui_toggle.h"
#include "input/window_subclass.h"
#include "settings/settings_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct FakeRecord {
    DWORD type;
    UINT message;
    USHORT vkey;
    UINT result; // what the game's import returns
};
FakeRecord g_next = {};
const RECT* g_clip_rect_seen = nullptr;
int g_clip_calls = 0;
int g_hotkey_fired = 0;
USHORT g_extra_flags = 0; // more raw keyboard flags for the next record

UINT WINAPI FakeGetRawInputData(HRAWINPUT, UINT command, LPVOID data, PUINT size, UINT) {
    if (data == nullptr) {
        *size = sizeof(RAWINPUT);
        return 0;
    }
    if (command == RID_INPUT && g_next.result != static_cast<UINT>(-1)) {
        auto* record = static_cast<RAWINPUT*>(data);
        record->header.dwType = g_next.type;
        record->header.dwSize = sizeof(RAWINPUT);
        if (g_next.type == RIM_TYPEKEYBOARD) {
            record->data.keyboard.Message = g_next.message;
            record->data.keyboard.VKey = g_next.vkey;
            const bool up = g_next.message == WM_KEYUP || g_next.message == WM_SYSKEYUP;
            record->data.keyboard.Flags = up ? RI_KEY_BREAK : RI_KEY_MAKE;
        }
    }
    return g_next.result;
}

BOOL WINAPI FakeClipCursor(const RECT* rect) {
    g_clip_rect_seen = rect;
    ++g_clip_calls;
    return TRUE;
}

class InputHooksTest : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        OLD_GetRawInputData = FakeGetRawInputData;
        OLD_ClipCursor = FakeClipCursor;
        HotkeyIsKeyHeld = [](int) { return false; };
        const ModHandle mod = RegisterMod("Keys");
        RegisterHotkeyCallback(mod, [](uint64_t) { ++g_hotkey_fired; });
        HotkeyAdd(mod, "Toggle", 0, VK_F1);
        LoadSettingsRegistry(); // key presses count from the configuration's load on
        ShowingUI = false;
        g_hotkey_fired = 0;
    }
    void TearDown() override {
        ShowingUI = false;
        OLD_GetRawInputData = nullptr;
        OLD_ClipCursor = nullptr;
        SettingsTest::TearDown();
    }
    // The record type the game sees after the hook.
    DWORD Filter(DWORD type, UINT message, USHORT vkey, UINT command = RID_INPUT,
                 UINT result = sizeof(RAWINPUT)) {
        g_next = {type, message, vkey, result};
        RAWINPUT record = {};
        UINT size = sizeof record;
        FAKE_GetRawInputData(nullptr, command, &record, &size, sizeof(RAWINPUTHEADER));
        return record.header.dwType;
    }
};

} // namespace

TEST_F(InputHooksTest, RawRecordsAreHiddenWhenAHotkeyTakesThemOrTheOverlayIsShown) {
    const struct {
        bool shown;
        DWORD type;
        UINT message;
        USHORT vkey;
        DWORD seen;
        int fired;
    } cases[] = {
        // In order: one record after the other, as the game reads them.
        {false, RIM_TYPEKEYBOARD, WM_KEYDOWN, VK_F1, RIM_TYPEHID, 1},    // a hotkey: hidden
        {false, RIM_TYPEKEYBOARD, WM_KEYDOWN, VK_F1, RIM_TYPEHID, 0},    // its repeat: hidden, once
        {false, RIM_TYPEKEYBOARD, WM_KEYUP, VK_F1, RIM_TYPEHID, 0},      // its release: hidden
        {false, RIM_TYPEKEYBOARD, WM_SYSKEYDOWN, VK_F1, RIM_TYPEHID, 1}, // with Alt's message too
        {false, RIM_TYPEKEYBOARD, WM_SYSKEYUP, VK_F1, RIM_TYPEHID, 0},
        {false, RIM_TYPEKEYBOARD, WM_KEYDOWN, 'A', RIM_TYPEKEYBOARD, 0}, // unbound: unchanged
        {false, RIM_TYPEKEYBOARD, WM_KEYDOWN, 'A', RIM_TYPEKEYBOARD, 0}, // and its repeat
        {false, RIM_TYPEKEYBOARD, WM_KEYUP, 'A', RIM_TYPEKEYBOARD, 0},
        {false, RIM_TYPEKEYBOARD, WM_KEYDOWN, 0xFF, RIM_TYPEKEYBOARD, 0}, // raw input's fake key
        {false, RIM_TYPEMOUSE, 0, 0, RIM_TYPEMOUSE, 0},
        {false, RIM_TYPEKEYBOARD, WM_KEYDOWN, 'B', RIM_TYPEKEYBOARD, 0}, // held as it opens
        {true, RIM_TYPEKEYBOARD, WM_KEYDOWN, 'A', RIM_TYPEHID,
         0}, // shown: nothing reaches the game
        {true, RIM_TYPEKEYBOARD, WM_KEYUP, 'A', RIM_TYPEHID, 0},
        // but the release of a key the game holds: it is let go in the game too
        {true, RIM_TYPEKEYBOARD, WM_KEYUP, 'B', RIM_TYPEKEYBOARD, 0},
        {true, RIM_TYPEKEYBOARD, WM_KEYUP, 'B', RIM_TYPEHID, 0}, // once
        {true, RIM_TYPEMOUSE, 0, 0, RIM_TYPEHID, 0},
    };
    for (const auto& c : cases) {
        ShowingUI = c.shown;
        g_hotkey_fired = 0;
        EXPECT_EQ(Filter(c.type, c.message, c.vkey), c.seen)
            << c.shown << " " << c.type << " " << c.vkey;
        EXPECT_EQ(g_hotkey_fired, c.fired) << c.shown << " " << c.type << " " << c.vkey;
    }
}

TEST_F(InputHooksTest, NumpadEnterIsAKeyOfItsOwnForTheHotkeys) {
    // Raw input reports numpad Enter as Enter with the extended-key flag.
    const auto tap = [](USHORT flags) {
        for (const bool down : {true, false}) {
            g_next = {RIM_TYPEKEYBOARD, static_cast<UINT>(down ? WM_KEYDOWN : WM_KEYUP), VK_RETURN,
                      sizeof(RAWINPUT)};
            RAWINPUT record = {};
            UINT size = sizeof record;
            OLD_GetRawInputData = [](HRAWINPUT raw, UINT command, LPVOID data, PUINT size,
                                     UINT header) -> UINT {
                const UINT result = FakeGetRawInputData(raw, command, data, size, header);
                static_cast<RAWINPUT*>(data)->data.keyboard.Flags |= g_extra_flags;
                return result;
            };
            g_extra_flags = flags;
            FAKE_GetRawInputData(nullptr, RID_INPUT, &record, &size, sizeof(RAWINPUTHEADER));
        }
    };
    ASSERT_EQ(Hotkeys.size(), 1u);
    HotkeyStartCapture(0);
    tap(RI_KEY_E0);
    EXPECT_EQ(Hotkeys[0].combo, kVkNumpadEnter);
    HotkeyStartCapture(0);
    tap(0);
    EXPECT_EQ(Hotkeys[0].combo, static_cast<HotkeyCombo>(VK_RETURN)) << "the main Enter is Enter";
    g_extra_flags = 0;
    OLD_GetRawInputData = FakeGetRawInputData;
}

TEST_F(InputHooksTest, OtherCallsPassThroughUntouched) {
    ShowingUI = true;
    // Another command, and a failed call that filled nothing.
    EXPECT_EQ(Filter(RIM_TYPEMOUSE, 0, 0, RID_HEADER), 0u);
    EXPECT_EQ(Filter(RIM_TYPEMOUSE, 0, 0, RID_INPUT, static_cast<UINT>(-1)), 0u);
    UINT size = 0;
    g_next.result = 0;
    EXPECT_EQ(FAKE_GetRawInputData(nullptr, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER)), 0u);
    EXPECT_EQ(size, sizeof(RAWINPUT));
    EXPECT_EQ(g_hotkey_fired, 0);
}

TEST_F(InputHooksTest, TheGamesCursorConfinementIsReleasedWhileShown) {
    const RECT rect = {0, 0, 100, 100};
    FAKE_ClipCursor(&rect);
    EXPECT_EQ(g_clip_rect_seen, &rect);
    ShowingUI = true;
    FAKE_ClipCursor(&rect);
    EXPECT_EQ(g_clip_rect_seen, nullptr);
    EXPECT_EQ(g_clip_calls, 2);
}

namespace {

// The buffered form's records: each a header and its payload, one after the
// other on 8-byte boundaries, as GetRawInputBuffer lays them out.
struct BufferedRecord {
    DWORD type;
    UINT message;
    USHORT vkey;
};
std::vector<BufferedRecord> g_batch;

size_t RecordSize(DWORD type) {
    return sizeof(RAWINPUTHEADER) +
           (type == RIM_TYPEKEYBOARD ? sizeof(RAWKEYBOARD) : sizeof(RAWMOUSE));
}

UINT WINAPI FakeGetRawInputBuffer(PRAWINPUT data, PUINT size, UINT) {
    size_t needed = 0;
    for (const BufferedRecord& r : g_batch) needed = (needed + RecordSize(r.type) + 7) & ~size_t{7};
    if (data == nullptr) {
        *size = static_cast<UINT>(needed);
        return 0;
    }
    if (*size < needed) return static_cast<UINT>(-1);
    auto* at = reinterpret_cast<uint8_t*>(data);
    for (const BufferedRecord& r : g_batch) {
        auto* record = reinterpret_cast<RAWINPUT*>(at);
        record->header.dwType = r.type;
        record->header.dwSize = static_cast<DWORD>(RecordSize(r.type));
        if (r.type == RIM_TYPEKEYBOARD) {
            record->data.keyboard.Message = r.message;
            record->data.keyboard.VKey = r.vkey;
        }
        at += (RecordSize(r.type) + 7) & ~size_t{7};
    }
    return static_cast<UINT>(g_batch.size());
}

// The types the game sees after the hook, record by record.
std::vector<DWORD> FilterBatch(std::vector<BufferedRecord> batch) {
    g_batch = std::move(batch);
    alignas(8) uint8_t buffer[1024] = {};
    UINT size = sizeof buffer;
    const UINT count =
        FAKE_GetRawInputBuffer(reinterpret_cast<PRAWINPUT>(buffer), &size, sizeof(RAWINPUTHEADER));
    std::vector<DWORD> types;
    size_t offset = 0;
    for (UINT i = 0; i < count && i < g_batch.size(); ++i) {
        const auto* record = reinterpret_cast<const RAWINPUT*>(buffer + offset);
        types.push_back(record->header.dwType);
        offset = (offset + record->header.dwSize + 7) & ~size_t{7};
    }
    return types;
}

} // namespace

TEST_F(InputHooksTest, BufferedRecordsAreHiddenAsSingleOnesAre) {
    OLD_GetRawInputBuffer = FakeGetRawInputBuffer;
    const std::vector<BufferedRecord> batch = {
        {RIM_TYPEMOUSE, 0, 0},
        {RIM_TYPEKEYBOARD, WM_KEYDOWN, 'A'},
        {RIM_TYPEKEYBOARD, WM_KEYDOWN, VK_F1}, // the hotkey
        {RIM_TYPEKEYBOARD, WM_KEYUP, VK_F1},
        {RIM_TYPEHID, 0, 0},
    };
    // Hidden: only the hotkey's key press, down and up, is taken from the game.
    EXPECT_EQ(FilterBatch(batch), (std::vector<DWORD>{RIM_TYPEMOUSE, RIM_TYPEKEYBOARD, RIM_TYPEHID,
                                                      RIM_TYPEHID, RIM_TYPEHID}));
    EXPECT_EQ(g_hotkey_fired, 1);
    // Shown: no keyboard or mouse record reaches the game; key-downs still
    // reach the hotkeys.
    ShowingUI = true;
    g_hotkey_fired = 0;
    EXPECT_EQ(FilterBatch(batch), std::vector<DWORD>(5, RIM_TYPEHID));
    EXPECT_EQ(g_hotkey_fired, 1);
    // The size query and a failed call pass untouched.
    UINT size = 0;
    EXPECT_EQ(FAKE_GetRawInputBuffer(nullptr, &size, sizeof(RAWINPUTHEADER)), 0u);
    EXPECT_GT(size, 0u);
    alignas(8) uint8_t small[8] = {};
    size = sizeof small;
    EXPECT_EQ(
        FAKE_GetRawInputBuffer(reinterpret_cast<PRAWINPUT>(small), &size, sizeof(RAWINPUTHEADER)),
        static_cast<UINT>(-1));
    OLD_GetRawInputBuffer = nullptr;
}

TEST_F(InputHooksTest, ABufferedRecordThatClaimsMoreThanTheBufferStopsTheWalk) {
    // A count larger than what fits (a stand-in for a confused caller): the
    // walk ends at the buffer's end instead of reading past it.
    OLD_GetRawInputBuffer = [](PRAWINPUT data, PUINT size, UINT) -> UINT {
        if (data == nullptr) return 0;
        data->header.dwType = RIM_TYPEMOUSE;
        data->header.dwSize = *size + 64; // past the end
        return 50;
    };
    ShowingUI = true;
    alignas(8) uint8_t buffer[64] = {};
    UINT size = sizeof buffer;
    EXPECT_EQ(
        FAKE_GetRawInputBuffer(reinterpret_cast<PRAWINPUT>(buffer), &size, sizeof(RAWINPUTHEADER)),
        50u);
    EXPECT_EQ(reinterpret_cast<RAWINPUT*>(buffer)->header.dwType,
              static_cast<DWORD>(RIM_TYPEMOUSE));
    OLD_GetRawInputBuffer = nullptr;
}

TEST(SwapChainTable, TheCopyStopsWhereReadableMemoryStops) {
    SYSTEM_INFO info = {};
    GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
    auto* block = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, 2 * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(block, nullptr);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(block + page, page, PAGE_NOACCESS, &old));
    auto* table = reinterpret_cast<void**>(block + page) - 10;
    for (int i = 0; i < 10; ++i) table[i] = reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1));
    void* copy[kSwapChainVTableEntries] = {};
    EXPECT_EQ(CopyReadableEntries(table, copy, kSwapChainVTableEntries), 10u);
    EXPECT_EQ(copy[9], reinterpret_cast<void*>(uintptr_t{10}));
    EXPECT_EQ(copy[10], nullptr);
    // A table in one readable region: exactly the entries asked for.
    auto* whole = reinterpret_cast<void**>(block);
    EXPECT_EQ(CopyReadableEntries(whole, copy, 16), 16u);
    VirtualFree(block, 0, MEM_RELEASE);
}

namespace {
std::vector<UINT> g_game_messages; // what reached the game's own procedure
LRESULT CALLBACK GameProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    g_game_messages.push_back(message);
    if (message == WM_NCCREATE || message == WM_NCDESTROY || message == WM_DESTROY)
        return DefWindowProcW(window, message, wparam, lparam);
    return 0;
}

// A window of the game's own (message-only), subclassed as a swap chain for
// it would have it: its messages reach GameProcedure through FAKE_Wndproc.
HWND SubclassedGameWindow() {
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = GameProcedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"InputHooksTestGame";
    RegisterClassW(&window_class);
    const HWND window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0,
                                        HWND_MESSAGE, nullptr, window_class.hInstance, nullptr);
    if (window != nullptr) SubclassWindowOnce(window, &FAKE_Wndproc);
    return window;
}
} // namespace

TEST_F(InputHooksTest, TheWindowProcedureQueuesTypingForTheOverlayAndKeepsItFromTheGame) {
    const HWND window = SubclassedGameWindow();
    ASSERT_NE(window, nullptr);
    g_game_messages.clear();
    InputFrameReset();

    FAKE_Wndproc(window, WM_CHAR, 'a', 0);
    EXPECT_EQ(g_game_messages, (std::vector<UINT>{WM_CHAR})) << "hidden: the game gets it";
    EXPECT_TRUE(InputQueueEmpty()) << "hidden: nothing is queued";
    EXPECT_EQ(OverlayWindow.load(), window) << "the frame learns the window";

    ShowingUI = true;
    g_game_messages.clear();
    const UINT messages[] = {WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_SIZE, WM_KILLFOCUS, WM_ACTIVATE};
    for (UINT message : messages) FAKE_Wndproc(window, message, 'A', 0);
    EXPECT_EQ(g_game_messages, (std::vector<UINT>{WM_KEYUP, WM_SIZE, WM_KILLFOCUS, WM_ACTIVATE}))
        << "only presses and characters are kept from the game";
    std::vector<InputEvent> queued;
    InputQueueDrain(&queued);
    ASSERT_EQ(queued.size(), 4u) << "A down, 'A', A up, focus lost";
    EXPECT_EQ(queued[1].kind, InputEventKind::Char);
    EXPECT_EQ(queued[3].kind, InputEventKind::Focus);
    EXPECT_FALSE(queued[3].down);
    ShowingUI = false;
    DestroyWindow(window);
    InputFrameReset();
}

// A game that reads keys through window messages and registers no raw
// keyboard: every hotkey fires from its key messages, at the first key-down
// only, and the messages of a hotkey's press are kept from the game.
TEST_F(InputHooksTest, WithoutARawKeyboardHotkeysFireFromKeyMessagesOncePerPress) {
    const HWND window = SubclassedGameWindow();
    ASSERT_NE(window, nullptr);
    const LPARAM repeat = LPARAM{1} << 30;
    const struct {
        UINT message;
        WPARAM key;
        LPARAM lparam;
        int fired;
        bool reaches_game;
        const char* why;
    } steps[] = {
        {WM_KEYDOWN, VK_F1, 0, 1, false, "the first key-down fires"},
        {WM_KEYDOWN, VK_F1, repeat, 1, false, "auto-repeat: hidden, fires nothing"},
        {WM_KEYUP, VK_F1, 0, 1, false, "the release of a hotkey's press"},
        {WM_KEYDOWN, 'Q', 0, 1, true, "no hotkey: the game's"},
        {WM_KEYUP, 'Q', 0, 1, true, ""},
        {WM_SYSKEYDOWN, VK_F1, 0, 2, false, "a system key-down fires too"},
        {WM_SYSKEYUP, VK_F1, 0, 2, false, ""},
        {WM_KEYDOWN, VK_F1, 0, 3, false, "a new press"},
        {WM_KILLFOCUS, 0, 0, 3, true, "its release goes to another window"},
        {WM_KEYDOWN, VK_F1, repeat, 3, true, "still held when the keyboard comes back: no press"},
    };
    for (const auto& step : steps) {
        g_game_messages.clear();
        FAKE_Wndproc(window, step.message, step.key, step.lparam);
        EXPECT_EQ(g_hotkey_fired, step.fired) << step.why;
        EXPECT_EQ(g_game_messages.size(), step.reaches_game ? 1u : 0u) << step.why;
    }
    DestroyWindow(window);
    InputFrameReset();
}

// Raw records and key messages of one press, in either order and however
// they interleave, fire the hotkey once.
TEST_F(InputHooksTest, APressThatComesAsRawRecordsAndKeyMessagesActsOnce) {
    const HWND window = SubclassedGameWindow();
    ASSERT_NE(window, nullptr);
    auto message = [&](UINT msg) { FAKE_Wndproc(window, msg, VK_F1, 0); };
    auto raw = [&](UINT msg) { Filter(RIM_TYPEKEYBOARD, msg, VK_F1); };

    // No raw keyboard yet: the message comes first and fires; the raw
    // record of the same press is its repeat.
    message(WM_KEYDOWN);
    raw(WM_KEYDOWN);
    EXPECT_EQ(g_hotkey_fired, 1);
    raw(WM_KEYUP);
    message(WM_KEYUP);

    // The game registers the keyboard for raw input: raw records bring the
    // presses, the messages of a quick press that come after both of its
    // records act no more.
    RAWINPUTDEVICE keyboard = {0x01, 0x06, 0, nullptr};
    ASSERT_TRUE(RegisterRawInputDevices(&keyboard, 1, sizeof keyboard));
    raw(WM_KEYDOWN);
    raw(WM_KEYUP);
    message(WM_KEYDOWN);
    message(WM_KEYUP);
    EXPECT_EQ(g_hotkey_fired, 2);

    // It gives the raw keyboard up: the messages fire again.
    keyboard.dwFlags = RIDEV_REMOVE;
    ASSERT_TRUE(RegisterRawInputDevices(&keyboard, 1, sizeof keyboard));
    message(WM_KEYDOWN);
    message(WM_KEYUP);
    EXPECT_EQ(g_hotkey_fired, 3);
    DestroyWindow(window);
    InputFrameReset();
}

// A drag that leaves the window ends where the button is let go: the window
// holds the mouse from a press while shown until every button is up, and
// lets go if the overlay closes in the middle; hidden, the game's own way
// with the mouse is untouched.
TEST_F(InputHooksTest, TheOverlayHoldsTheMouseFromAPressUntilEveryButtonIsUp) {
    const HWND window = SubclassedGameWindow();
    ASSERT_NE(window, nullptr);
    InputFrameReset();

    FAKE_Wndproc(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(GetCapture(), nullptr) << "hidden: the game's own business";
    FAKE_Wndproc(window, WM_LBUTTONUP, 0, 0);

    ShowingUI = true;
    FAKE_Wndproc(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(GetCapture(), window);
    FAKE_Wndproc(window, WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, 0);
    FAKE_Wndproc(window, WM_LBUTTONUP, MK_RBUTTON, 0);
    EXPECT_EQ(GetCapture(), window) << "the right button is still down";
    FAKE_Wndproc(window, WM_RBUTTONUP, 0, 0);
    EXPECT_EQ(GetCapture(), nullptr) << "every button up";

    FAKE_Wndproc(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    ASSERT_EQ(GetCapture(), window);
    ShowingUI = false;
    FAKE_Wndproc(window, WM_MOUSEMOVE, MK_LBUTTON, 0);
    EXPECT_EQ(GetCapture(), nullptr) << "closed in the middle of the drag";

    // A capture the game took itself is not the overlay's to end.
    ShowingUI = true;
    SetCapture(window);
    FAKE_Wndproc(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    FAKE_Wndproc(window, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(GetCapture(), window);
    ReleaseCapture();
    ShowingUI = false;
    DestroyWindow(window);
    InputFrameReset();
    std::vector<InputEvent> drained;
    InputQueueDrain(&drained);
}
