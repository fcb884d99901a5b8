// The input queue: translation on the window thread, the queue between the
// threads, and the frame's batches into Dear ImGui.
//
// [SECTION] Translation
// [SECTION] The queue
// [SECTION] Frame batches
#include "input/input_queue.h"

#include "console/console.h"
#include "debug_log/debug_log.h"
#include "simple_draw/text_field.h"

#include <imgui.h>

#include <atomic>
#include <mutex>

namespace {

// The window messages and virtual keys used here (winuser.h's values).
enum : uint32_t {
    kWmSetFocus = 0x0007,
    kWmKillFocus = 0x0008,
    kWmActivateApp = 0x001C,
    kWmKeyDown = 0x0100,
    kWmKeyUp = 0x0101,
    kWmChar = 0x0102,
    kWmDeadChar = 0x0103,
    kWmSysKeyDown = 0x0104,
    kWmSysKeyUp = 0x0105,
    kWmSysChar = 0x0106,
    kWmUniChar = 0x0109,
    kWmImeChar = 0x0286,
    kWmMouseMove = 0x0200,
    kWmLButtonDown = 0x0201,
    kWmLButtonUp = 0x0202,
    kWmLButtonDblClk = 0x0203,
    kWmRButtonDown = 0x0204,
    kWmRButtonUp = 0x0205,
    kWmRButtonDblClk = 0x0206,
    kWmMButtonDown = 0x0207,
    kWmMButtonUp = 0x0208,
    kWmMButtonDblClk = 0x0209,
    kWmMouseWheel = 0x020A,
    kWmXButtonDown = 0x020B,
    kWmXButtonUp = 0x020C,
    kWmXButtonDblClk = 0x020D,
    kWmMouseHWheel = 0x020E,
};
constexpr uint32_t kUnicodeNoChar = 0xFFFF;
constexpr uint32_t kReplacementChar = 0xFFFD;
constexpr float kWheelDelta = 120.0f;

InputEvent KeyEvent(uint32_t key, bool down) {
    return {InputEventKind::Key, down, key, 0.0f, 0.0f};
}
InputEvent CharEvent(uint32_t code_point) {
    return {InputEventKind::Char, true, code_point, 0.0f, 0.0f};
}

} // namespace

// ============================================================================
// [SECTION] Translation
// ============================================================================

uint32_t InputKeyOfVirtualKey(uint32_t vk, bool extended) {
    if (vk >= '0' && vk <= '9') return ImGuiKey_0 + (vk - '0');
    if (vk >= 'A' && vk <= 'Z') return ImGuiKey_A + (vk - 'A');
    if (vk >= 0x70 && vk <= 0x7B) return ImGuiKey_F1 + (vk - 0x70); // F1..F12
    if (vk >= 0x60 && vk <= 0x69) return ImGuiKey_Keypad0 + (vk - 0x60);
    switch (vk) {
    case 0x08:
        return ImGuiKey_Backspace;
    case 0x09:
        return ImGuiKey_Tab;
    case 0x0D:
        return extended ? ImGuiKey_KeypadEnter : ImGuiKey_Enter;
    case 0x13:
        return ImGuiKey_Pause;
    case 0x14:
        return ImGuiKey_CapsLock;
    case 0x1B:
        return ImGuiKey_Escape;
    case 0x20:
        return ImGuiKey_Space;
    case 0x21:
        return ImGuiKey_PageUp;
    case 0x22:
        return ImGuiKey_PageDown;
    case 0x23:
        return ImGuiKey_End;
    case 0x24:
        return ImGuiKey_Home;
    case 0x25:
        return ImGuiKey_LeftArrow;
    case 0x26:
        return ImGuiKey_UpArrow;
    case 0x27:
        return ImGuiKey_RightArrow;
    case 0x28:
        return ImGuiKey_DownArrow;
    case 0x2C:
        return ImGuiKey_PrintScreen;
    case 0x2D:
        return ImGuiKey_Insert;
    case 0x2E:
        return ImGuiKey_Delete;
    case 0x5D:
        return ImGuiKey_Menu;
    case 0x6A:
        return ImGuiKey_KeypadMultiply;
    case 0x6B:
        return ImGuiKey_KeypadAdd;
    case 0x6D:
        return ImGuiKey_KeypadSubtract;
    case 0x6E:
        return ImGuiKey_KeypadDecimal;
    case 0x6F:
        return ImGuiKey_KeypadDivide;
    case 0x90:
        return ImGuiKey_NumLock;
    case 0x91:
        return ImGuiKey_ScrollLock;
    case 0xBA:
        return ImGuiKey_Semicolon;
    case 0xBB:
        return ImGuiKey_Equal;
    case 0xBC:
        return ImGuiKey_Comma;
    case 0xBD:
        return ImGuiKey_Minus;
    case 0xBE:
        return ImGuiKey_Period;
    case 0xBF:
        return ImGuiKey_Slash;
    case 0xC0:
        return ImGuiKey_GraveAccent;
    case 0xDB:
        return ImGuiKey_LeftBracket;
    case 0xDC:
        return ImGuiKey_Backslash;
    case 0xDD:
        return ImGuiKey_RightBracket;
    case 0xDE:
        return ImGuiKey_Apostrophe;
    default:
        return ImGuiKey_None;
    }
}

bool InputMessageIsTyping(uint32_t message) {
    switch (message) {
    case kWmKeyDown:
    case kWmSysKeyDown:
    case kWmChar:
    case kWmDeadChar:
    case kWmSysChar:
    case kWmUniChar:
    case kWmImeChar:
        return true;
    default:
        return false;
    }
}

size_t InputTranslator::Modifiers(uint32_t modifiers, InputEvent* out) {
    // Only changes are sent: the frame's batching treats every modifier
    // record as a change.
    static const struct {
        uint32_t bit;
        uint32_t key;
    } kMods[] = {{kInputModCtrl, ImGuiMod_Ctrl},
                 {kInputModShift, ImGuiMod_Shift},
                 {kInputModAlt, ImGuiMod_Alt},
                 {kInputModSuper, ImGuiMod_Super}};
    size_t n = 0;
    for (const auto& mod : kMods) {
        const bool held = (modifiers & mod.bit) != 0;
        if (held != ((modifiers_sent_ & mod.bit) != 0)) out[n++] = KeyEvent(mod.key, held);
    }
    modifiers_sent_ = modifiers;
    return n;
}

size_t InputTranslator::AddUtf16(uint32_t unit, InputEvent* out) {
    size_t n = 0;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A high half: a previous one that found no low half is lost text.
        if (high_surrogate_ != 0) out[n++] = CharEvent(kReplacementChar);
        high_surrogate_ = unit;
        return n;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (high_surrogate_ == 0) {
            out[n++] = CharEvent(kReplacementChar);
        } else {
            out[n++] = CharEvent(0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00));
        }
        high_surrogate_ = 0;
        return n;
    }
    if (high_surrogate_ != 0) out[n++] = CharEvent(kReplacementChar);
    high_surrogate_ = 0;
    out[n++] = CharEvent(unit);
    return n;
}

size_t InputTranslator::Translate(uint32_t message, uint64_t wparam, int64_t lparam,
                                  uint32_t modifiers, InputEvent (&out)[kMaxEventsPerMessage]) {
    const auto low_word = static_cast<int16_t>(lparam & 0xFFFF);
    const auto high_word = static_cast<int16_t>((lparam >> 16) & 0xFFFF);
    const auto wheel = static_cast<float>(static_cast<int16_t>((wparam >> 16) & 0xFFFF));
    switch (message) {
    case kWmKeyDown:
    case kWmKeyUp:
    case kWmSysKeyDown:
    case kWmSysKeyUp: {
        const bool down = message == kWmKeyDown || message == kWmSysKeyDown;
        size_t n = Modifiers(modifiers, out);
        const uint32_t key =
            InputKeyOfVirtualKey(static_cast<uint32_t>(wparam & 0xFFFF), (lparam >> 24) & 1);
        if (key != ImGuiKey_None) out[n++] = KeyEvent(key, down);
        return n;
    }
    case kWmChar:
    case kWmImeChar:
        return wparam == 0 ? 0 : AddUtf16(static_cast<uint32_t>(wparam & 0xFFFF), out);
    case kWmUniChar:
        if (wparam == kUnicodeNoChar || wparam == 0 || wparam > 0x10FFFF) return 0;
        high_surrogate_ = 0;
        out[0] = CharEvent(static_cast<uint32_t>(wparam));
        return 1;
    case kWmMouseMove:
        out[0] = {InputEventKind::MousePos, false, 0, static_cast<float>(low_word),
                  static_cast<float>(high_word)};
        return 1;
    case kWmLButtonDown:
    case kWmLButtonDblClk:
    case kWmLButtonUp:
    case kWmRButtonDown:
    case kWmRButtonDblClk:
    case kWmRButtonUp:
    case kWmMButtonDown:
    case kWmMButtonDblClk:
    case kWmMButtonUp:
    case kWmXButtonDown:
    case kWmXButtonDblClk:
    case kWmXButtonUp: {
        uint32_t button = 0;
        bool down = true;
        if (message >= kWmXButtonDown) {
            button = ((wparam >> 16) & 0xFFFF) == 1 ? 3 : 4;
            down = message != kWmXButtonUp;
        } else {
            const uint32_t offset = message - kWmLButtonDown; // 3 messages a button
            button = offset / 3 == 0 ? 0 : offset / 3 == 1 ? 1 : 2;
            down = offset % 3 != 1;
        }
        out[0] = {InputEventKind::MouseButton, down, button, 0.0f, 0.0f};
        return 1;
    }
    case kWmMouseWheel:
        out[0] = {InputEventKind::MouseWheel, false, 0, 0.0f, wheel / kWheelDelta};
        return 1;
    case kWmMouseHWheel:
        out[0] = {InputEventKind::MouseWheel, false, 0, -wheel / kWheelDelta, 0.0f};
        return 1;
    case kWmSetFocus:
    case kWmKillFocus:
    case kWmActivateApp: {
        const bool focused = message == kWmSetFocus || (message == kWmActivateApp && wparam != 0);
        // Dear ImGui lets go of every key when focus goes; the modifiers are
        // sent afresh from here on.
        modifiers_sent_ = 0;
        high_surrogate_ = 0;
        out[0] = {InputEventKind::Focus, focused, 0, 0.0f, 0.0f};
        return 1;
    }
    default:
        return 0;
    }
}

void InputTranslator::ForgetModifiers() {
    modifiers_sent_ = 0;
}

// ============================================================================
// [SECTION] The queue
// ============================================================================

namespace {
std::mutex g_queue_mutex;
std::vector<InputEvent> g_queue;
std::atomic<bool> g_queue_has_records{false}; // g_queue is not empty
// A player typing fills a few records a frame; this bounds a queue no frame
// takes (the game stopped presenting while the overlay is shown).
constexpr size_t kQueueLimit = 1 << 16;
bool g_overflow_reported = false;
} // namespace

namespace {

// What survives an overflow whatever else goes: releases (a key or button
// whose press was kept must come up again), focus changes, the opening
// marker and an earlier overflow's LetGo.
bool MustKeep(const InputEvent& event) {
    switch (event.kind) {
    case InputEventKind::Key:
    case InputEventKind::MouseButton:
        return !event.down;
    case InputEventKind::Focus:
    case InputEventKind::Shown:
    case InputEventKind::LetGo:
        return true;
    default:
        return false;
    }
}

// Shrinks a full queue to at most `target` records and ends it with a
// LetGo (under the mutex).
void CompactQueue(std::vector<InputEvent>& queue, size_t target) {
    // Before the last opening marker: the frame drops it all anyway.
    for (size_t i = queue.size(); i-- > 0;) {
        if (queue[i].kind == InputEventKind::Shown) {
            queue.erase(queue.begin(), queue.begin() + static_cast<long>(i));
            break;
        }
    }
    // A move that a later move replaces, with no button change between them.
    std::vector<bool> replaced(queue.size(), false);
    bool later_move = false;
    for (size_t i = queue.size(); i-- > 0;) {
        if (queue[i].kind == InputEventKind::MouseButton) later_move = false;
        if (queue[i].kind != InputEventKind::MousePos) continue;
        replaced[i] = later_move;
        later_move = true;
    }
    size_t left = 0;
    for (size_t i = 0; i < queue.size(); ++i) {
        if (!replaced[i]) queue[left++] = queue[i];
    }
    queue.resize(left);
    // Then the oldest records that may go, and if that is not enough (a
    // queue of releases only), the oldest of all.
    size_t excess = queue.size() > target ? queue.size() - target : 0;
    left = 0;
    for (size_t i = 0; i < queue.size(); ++i) {
        if (excess > 0 && !MustKeep(queue[i])) {
            --excess;
            continue;
        }
        queue[left++] = queue[i];
    }
    queue.resize(left);
    if (queue.size() > target) {
        queue.erase(queue.begin(), queue.end() - static_cast<long>(target));
    }
    queue.push_back({InputEventKind::LetGo, true, 0, 0.0f, 0.0f});
}

} // namespace

bool InputQueuePush(const InputEvent* events, size_t count) {
    if (count == 0) return false;
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    bool overflowed = false;
    if (g_queue.size() + count > kQueueLimit) {
        if (!g_overflow_reported) {
            g_overflow_reported = true;
            DEBUG(" input queue full: older mouse moves and key presses are dropped, every key is let go");
        }
        CompactQueue(g_queue, kQueueLimit / 2);
        overflowed = true;
    }
    g_queue.insert(g_queue.end(), events, events + count);
    g_queue_has_records.store(true, std::memory_order_release);
    return overflowed;
}

void InputQueuePushShown() {
    const InputEvent shown = {InputEventKind::Shown, true, 0, 0.0f, 0.0f};
    InputQueuePush(&shown, 1);
}

void InputQueueDrain(std::vector<InputEvent>* into) {
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    into->insert(into->end(), g_queue.begin(), g_queue.end());
    g_queue.clear();
    g_queue_has_records.store(false, std::memory_order_relaxed);
}

bool InputQueueEmpty() {
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    return g_queue.empty();
}

// ============================================================================
// [SECTION] Frame batches
// ============================================================================

bool InputDropBeforeShown(std::vector<InputEvent>* pending) {
    for (size_t i = pending->size(); i-- > 0;) {
        if ((*pending)[i].kind == InputEventKind::Shown) {
            pending->erase(pending->begin(), pending->begin() + static_cast<long>(i + 1));
            return true;
        }
    }
    return false;
}

namespace {

bool IsModifierKey(uint32_t key) {
    return key == ImGuiMod_Ctrl || key == ImGuiMod_Shift || key == ImGuiMod_Alt ||
           key == ImGuiMod_Super;
}

// A key whose press does something in a text field beyond its character.
bool IsCommandKey(uint32_t key, bool command_modifier_held) {
    if (command_modifier_held) return true;
    const bool text_key =
        (key >= ImGuiKey_A && key <= ImGuiKey_Z) || (key >= ImGuiKey_0 && key <= ImGuiKey_9) ||
        key == ImGuiKey_Space || (key >= ImGuiKey_Apostrophe && key <= ImGuiKey_GraveAccent) ||
        (key >= ImGuiKey_Keypad0 && key <= ImGuiKey_KeypadAdd) || key == ImGuiKey_KeypadEqual;
    return !text_key;
}

} // namespace

size_t InputFrameBatch(const std::vector<InputEvent>& pending, bool hold_keyboard,
                       uint32_t modifiers_held) {
    // The command keys and modifiers this frame changed, and the buttons.
    uint32_t changed_keys[16];
    size_t changed_count = 0;
    uint32_t buttons_changed = 0;
    bool command_key_went_down = false, button_changed = false;
    uint32_t modifiers = modifiers_held; // as this batch has fed them so far
    size_t taken = 0;
    for (const InputEvent& event : pending) {
        switch (event.kind) {
        case InputEventKind::Key: {
            if (hold_keyboard) return taken;
            const bool modifier = IsModifierKey(event.code);
            const bool command =
                modifier || IsCommandKey(event.code, (modifiers & ~uint32_t{kInputModShift}) != 0);
            // A letter's press and release may share a frame: its character
            // is what the field takes. A command key or a modifier is seen
            // pressed, and released, each in a frame of its own.
            if (!command) break;
            if (event.code == ImGuiMod_Shift) {
                // Shift changes a letter's character only, which Windows has
                // already applied: it waits only behind a command key.
                if (command_key_went_down) return taken;
                modifiers =
                    event.down ? (modifiers | kInputModShift) : (modifiers & ~kInputModShift);
                break;
            }
            for (size_t i = 0; i < changed_count; ++i) {
                if (changed_keys[i] == event.code) return taken;
            }
            if (changed_count == sizeof changed_keys / sizeof changed_keys[0]) return taken;
            if (modifier) {
                if (command_key_went_down) return taken;
                const uint32_t bit = event.code == ImGuiMod_Ctrl    ? kInputModCtrl
                                     : event.code == ImGuiMod_Shift ? kInputModShift
                                     : event.code == ImGuiMod_Alt   ? kInputModAlt
                                                                    : kInputModSuper;
                modifiers = event.down ? (modifiers | bit) : (modifiers & ~bit);
            } else if (event.down) {
                if (command_key_went_down) return taken;
                command_key_went_down = true;
            }
            changed_keys[changed_count++] = event.code;
            break;
        }
        case InputEventKind::Char:
            if (hold_keyboard || command_key_went_down) return taken;
            break;
        case InputEventKind::MouseButton:
            if ((buttons_changed >> event.code) & 1) return taken;
            buttons_changed |= 1u << event.code;
            button_changed = true;
            break;
        case InputEventKind::MousePos:
            if (button_changed) return taken;
            break;
        case InputEventKind::MouseWheel:
            break;
        case InputEventKind::Focus:
        case InputEventKind::Shown:
        case InputEventKind::LetGo:
            // Dear ImGui lets go of every key at the end of the frame that
            // takes a focus change: nothing after it shares that frame.
            return taken + 1;
        }
        ++taken;
    }
    return taken;
}

void InputFeedImGui(const InputEvent* events, size_t count) {
    ImGuiIO& io = ImGui::GetIO();
    for (size_t i = 0; i < count; ++i) {
        const InputEvent& event = events[i];
        switch (event.kind) {
        case InputEventKind::Key:
            io.AddKeyEvent(static_cast<ImGuiKey>(event.code), event.down);
            break;
        case InputEventKind::Char:
            io.AddInputCharacter(TextFieldChar(event.code));
            break;
        case InputEventKind::MousePos:
            io.AddMousePosEvent(event.x, event.y);
            break;
        case InputEventKind::MouseButton:
            io.AddMouseButtonEvent(static_cast<int>(event.code), event.down);
            break;
        case InputEventKind::MouseWheel:
            io.AddMouseWheelEvent(event.x, event.y);
            break;
        case InputEventKind::Focus:
            io.AddFocusEvent(event.down);
            break;
        case InputEventKind::Shown:
            // A fresh start: every key Dear ImGui still holds is let go.
            io.ClearInputKeys();
            break;
        case InputEventKind::LetGo:
            // Records were dropped: a release among them would leave its key
            // or button down.
            io.ClearInputKeys();
            for (int button = 0; button < ImGuiMouseButton_COUNT; ++button) {
                io.AddMouseButtonEvent(button, false);
            }
            break;
        }
    }
}

namespace {
std::vector<InputEvent> g_frame_pending; // the frame's: taken, not yet fed
} // namespace

void InputFeedFrame() {
    InputQueueDrain(&g_frame_pending);
    if (InputDropBeforeShown(&g_frame_pending)) {
        // Opened since the last frame: Dear ImGui lets go of every key it
        // still held, and the console field asks for the keyboard.
        ImGui::GetIO().ClearInputKeys();
        ConsoleOverlayOpened();
    }
    const ImGuiIO& io = ImGui::GetIO();
    uint32_t held = 0;
    if (io.KeyCtrl) held |= kInputModCtrl;
    if (io.KeyShift) held |= kInputModShift;
    if (io.KeyAlt) held |= kInputModAlt;
    if (io.KeySuper) held |= kInputModSuper;
    const size_t taken = InputFrameBatch(g_frame_pending, ConsoleHoldsKeyboard(), held);
    InputFeedImGui(g_frame_pending.data(), taken);
    g_frame_pending.erase(g_frame_pending.begin(),
                          g_frame_pending.begin() + static_cast<long>(taken));
}

bool InputPendingForFrame() {
    return g_queue_has_records.load(std::memory_order_acquire) || !g_frame_pending.empty();
}

void InputFrameReset() {
    std::lock_guard<std::mutex> lock(g_queue_mutex);
    g_queue.clear();
    g_queue_has_records.store(false);
    g_frame_pending.clear();
}
