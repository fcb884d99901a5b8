// The input queue: window messages become plain event records on the game's
// window thread and reach Dear ImGui on the presenting thread, at the start
// of the next frame. The window thread never touches Dear ImGui; the queue's
// mutex is held only to push records or to take them all, never across the
// game's or a mod's code, so neither thread can stall the other here.
//
// [SECTION] Event records
// [SECTION] Translation (window thread)
// [SECTION] The queue
// [SECTION] Frame batches (presenting thread)
//
// Everything here is portable: message numbers and key codes are plain
// integers, so the translation and the batching rules are tested natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// ============================================================================
// [SECTION] Event records
// ============================================================================

enum class InputEventKind : uint8_t {
    Key,         // key: an ImGuiKey (named key or ImGuiMod_*), down
    Char,        // code_point: one Unicode code point (surrogate pairs joined)
    MousePos,    // x, y in client coordinates
    MouseButton, // button 0..4, down
    MouseWheel,  // x, y in notches
    Focus,       // down: the game window gained (true) or lost (false) focus
    Shown,       // the overlay was opened: nothing queued before it is for the overlay
    LetGo,       // the queue overflowed and dropped records: every key and button is let go
};

struct InputEvent {
    InputEventKind kind;
    bool down;
    // Key: ImGuiKey value; MouseButton: button index; Char: code point.
    uint32_t code;
    float x, y;
};

// Modifier keys held when a key message arrived, read on the window thread.
enum : uint32_t {
    kInputModCtrl = 1u << 0,
    kInputModShift = 1u << 1,
    kInputModAlt = 1u << 2,
    kInputModSuper = 1u << 3,
};

// ============================================================================
// [SECTION] Translation (window thread)
// ============================================================================

// The most records one window message turns into (four modifiers and a key).
inline constexpr size_t kMaxEventsPerMessage = 5;

// Window messages to event records. Holds the one piece of state a message
// stream carries: a UTF-16 high surrogate waiting for its low half. One
// translator per window thread; the game has one.
class InputTranslator {
  public:
    // Fills out with the records for one message and returns their number
    // (0 for a message the overlay has no use for). modifiers: kInputMod*
    // bits as held at this message.
    size_t Translate(uint32_t message, uint64_t wparam, int64_t lparam, uint32_t modifiers,
                     InputEvent (&out)[kMaxEventsPerMessage]);
    // Dear ImGui let go of every key (the overlay was opened): the next key
    // message sends the modifiers held anew.
    void ForgetModifiers();

  private:
    size_t AddUtf16(uint32_t unit, InputEvent* out);
    size_t Modifiers(uint32_t modifiers, InputEvent* out);

    uint32_t high_surrogate_ = 0;
    uint32_t modifiers_sent_ = 0;
};

// Whether a keyboard or character message is one the overlay takes from the
// game while it is shown (key presses and characters; releases still reach
// the game so that no key it saw go down stays down for it).
bool InputMessageIsTyping(uint32_t message);

// The Dear ImGui key of a virtual-key code (extended: lParam bit 24, which
// tells the keypad's Enter from the main one); 0 (ImGuiKey_None) when none.
uint32_t InputKeyOfVirtualKey(uint32_t virtual_key, bool extended);

// ============================================================================
// [SECTION] The queue
// ============================================================================

// Any thread: appends records in order. A queue that no frame empties (the
// game stopped presenting while the overlay is shown) is bounded: when it is
// full, what the frame would drop anyway goes first (everything before the
// last opening marker), then every mouse move that a later one replaces,
// then the oldest presses, characters, wheel turns and moves; releases,
// focus changes and the opening marker stay, so no key kept down is left
// without its release. A LetGo record then ends what was kept. True when
// this push overflowed: the caller's translator sends the modifiers held
// anew (ForgetModifiers).
bool InputQueuePush(const InputEvent* events, size_t count);
// The overlay was opened (called by the toggle, on the input side): records
// queued before this are dropped by the frame, and Dear ImGui starts with no
// key held.
void InputQueuePushShown();
// Presenting thread: moves every queued record to the end of `into`.
void InputQueueDrain(std::vector<InputEvent>* into);
// Whether anything waits (for tests and the frame's fast path).
bool InputQueueEmpty();

// ============================================================================
// [SECTION] Frame batches (presenting thread)
// ============================================================================

// Drops every record up to and including the last Shown marker in pending;
// true when there was one (the overlay was opened since the last frame).
bool InputDropBeforeShown(std::vector<InputEvent>* pending);

// How many records from the front of pending one frame takes, so that Dear
// ImGui sees each of them, in order, within that frame (its own trickling is
// off). A letter's press and release may share a frame (the field takes its
// character); a command key (Enter, Tab, Backspace, arrows, ..., or any key
// with Ctrl, Alt or Super held) or a modifier changes at most once a frame;
// one command key goes down a frame, and no character or modifier change
// follows it in that frame; a button changes once a frame and no mouse move
// follows its change; a focus change ends the frame. With hold_keyboard it
// stops at the first key or character record: the text field that should get
// them is not active yet, and they wait for it. modifiers_held: kInputMod*
// bits Dear ImGui holds as the frame starts.
size_t InputFrameBatch(const std::vector<InputEvent>& pending, bool hold_keyboard,
                       uint32_t modifiers_held = 0);

// Feeds records into the current Dear ImGui context's IO (presenting thread).
void InputFeedImGui(const InputEvent* events, size_t count);

// Presenting thread, before Dear ImGui's NewFrame: takes what the window
// thread queued, drops what came before an opening of the overlay, and feeds
// this frame's share (holding keys back while the console field waits for
// its focus). Dear ImGui's own trickling is off: it gets only what it takes
// within the frame.
void InputFeedFrame();
// Presenting thread: whether records wait for a frame (an atomic load and a
// size check). Closing the overlay leaves what was typed before the closing
// key; the overlay stays up for the frames that take it.
bool InputPendingForFrame();
// Forgets everything queued (tests).
void InputFrameReset();
