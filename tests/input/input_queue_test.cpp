// The input queue between the game's window thread and the frame: window
// messages to records, their order across threads, the opening marker, the
// frame's batches, and the renderer generation a frame checks before it
// draws.
#include "frame/renderer_lock.h"
#include "input/input_queue.h"
#include "support/headless_imgui.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// These are the Win32 message numbers, given as the plain integers that InputTranslator::Translate
// takes, so a test can feed a message without having a window.
constexpr uint32_t kKeyDown = 0x100, kKeyUp = 0x101, kChar = 0x102, kSysKeyDown = 0x104;
constexpr uint32_t kKillFocus = 0x008, kActivateApp = 0x01C, kUniChar = 0x109;

// Runs one message through the caller's translator and returns its records as a vector. The
// translator remembers modifiers and a pending surrogate half between calls, so the messages of
// one sequence must go through the same object.
std::vector<InputEvent> Translate(InputTranslator& t, uint32_t message, uint64_t wparam,
                                  int64_t lparam = 0, uint32_t mods = 0) {
    InputEvent out[kMaxEventsPerMessage];
    // n is how many slots were filled. Only those are copied, because the rest of the array is
    // uninitialized.
    const size_t n = t.Translate(message, wparam, lparam, mods, out);
    return std::vector<InputEvent>(out, out + n);
}

// "K+12" key 12 down, "K-12" up, "C97" a character, "B+0" a button, "P", "W", "F+"/"F-".
std::string Describe(const std::vector<InputEvent>& events) {
    // Records are joined by single spaces with none at the end, so expected strings can be built
    // by joining K() results with " ". A Shown record reads "S" and a LetGo "L".
    std::string text;
    for (const InputEvent& e : events) {
        if (!text.empty()) text += ' ';
        switch (e.kind) {
        case InputEventKind::Key:
            text += (e.down ? "K+" : "K-") + std::to_string(e.code);
            break;
        case InputEventKind::Char:
            text += "C" + std::to_string(e.code);
            break;
        case InputEventKind::MousePos:
            // The casts cut toward zero, so a position or wheel step with a fraction loses it in
            // the text.
            text += "P" + std::to_string(static_cast<int>(e.x)) + "," +
                    std::to_string(static_cast<int>(e.y));
            break;
        case InputEventKind::MouseButton:
            text += (e.down ? "B+" : "B-") + std::to_string(e.code);
            break;
        case InputEventKind::MouseWheel:
            text += "W" + std::to_string(static_cast<int>(e.x)) + "," +
                    std::to_string(static_cast<int>(e.y));
            break;
        case InputEventKind::Focus:
            text += e.down ? "F+" : "F-";
            break;
        case InputEventKind::Shown:
            text += "S";
            break;
        case InputEventKind::LetGo:
            text += "L";
            break;
        }
    }
    return text;
}

// Spells a key the way Describe does, so expectations can name ImGuiKey values instead of their
// numbers.
std::string K(int key, bool down) {
    return (down ? "K+" : "K-") + std::to_string(key);
}

// The fields are kind, down, code, x and y in that order. These builders fill in only what their
// kind uses.
InputEvent Key(uint32_t key, bool down) {
    return {InputEventKind::Key, down, key, 0, 0};
}
InputEvent Char(uint32_t c) {
    return {InputEventKind::Char, true, c, 0, 0};
}
InputEvent Button(uint32_t b, bool down) {
    return {InputEventKind::MouseButton, down, b, 0, 0};
}
InputEvent Pos(float x, float y) {
    return {InputEventKind::MousePos, false, 0, x, y};
}
// Focus has no code of its own: gained or lost travels in the down field.
InputEvent Focus(bool focused) {
    return {InputEventKind::Focus, focused, 0, 0, 0};
}

// The batches a frame after frame would take.
std::vector<size_t> Batches(std::vector<InputEvent> pending) {
    // Repeats the frame's step: ask how many leading records fit, note the number, remove them,
    // ask again. Held modifiers are not passed on, so a Ctrl taken in one batch does not count in
    // the next.
    std::vector<size_t> sizes;
    while (!pending.empty()) {
        const size_t n = InputFrameBatch(pending, false);
        // A batch of zero removes nothing, so without this the loop would never end.
        if (n == 0) break;
        sizes.push_back(n);
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(n));
    }
    return sizes;
}

} // namespace

TEST(InputTranslation, KeysCarryTheModifiersThatChangedSinceTheLastKey) {
    // One translator serves the whole test, and each expectation depends on the modifiers the
    // steps before it left as sent.
    InputTranslator t;
    EXPECT_EQ(Describe(Translate(t, kKeyDown, 'A', 0, kInputModShift)),
              K(ImGuiMod_Shift, true) + " " + K(ImGuiKey_A, true));
    EXPECT_EQ(Describe(Translate(t, kKeyUp, 'A', 0, kInputModShift)), K(ImGuiKey_A, false))
        << "Shift is still held: not sent again";
    EXPECT_EQ(Describe(Translate(t, kKeyUp, 0x10, 0, 0)), K(ImGuiMod_Shift, false))
        << "the modifier's own key sends only the modifier";
    EXPECT_EQ(Describe(Translate(t, kSysKeyDown, 0x73, 0, kInputModAlt)),
              K(ImGuiMod_Alt, true) + " " + K(ImGuiKey_F4, true));
    // Alt was already sent with F4. Without this call the next key would come without its Alt
    // record.
    t.ForgetModifiers();
    // Bit 24 of lparam is the extended-key flag, which tells the keypad's Enter from the main one,
    // as both have the key code 0x0D.
    EXPECT_EQ(Describe(Translate(t, kKeyDown, 0x0D, int64_t{1} << 24, kInputModAlt)),
              K(ImGuiMod_Alt, true) + " " + K(ImGuiKey_KeypadEnter, true))
        << "after an opening the held modifier is sent anew; extended Enter is the keypad's";
}

TEST(InputTranslation, CharactersJoinSurrogatePairsAndReplaceLoneHalves) {
    // Each case lists UTF-16 units, one per message, and the characters expected from all of them.
    // For the pair, 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which is 128512. 65533 is U+FFFD,
    // the replacement character.
    const struct {
        std::vector<uint32_t> units;
        std::string chars;
    } cases[] = {
        {{'a', 0xE9}, "C97 C233"},
        {{0xD83D, 0xDE00}, "C128512"},  // U+1F600 in two messages
        {{0xDE00}, "C65533"},           // a low half alone
        {{0xD83D, 'x'}, "C65533 C120"}, // a high half without its low one
        {{0xD83D, 0xD83D, 0xDE00}, "C65533 C128512"},
    };
    for (const auto& c : cases) {
        // A new translator for each case keeps an unpaired high half from joining the first unit
        // of the next case.
        InputTranslator t;
        std::vector<InputEvent> all;
        for (uint32_t unit : c.units) {
            const auto events = Translate(t, kChar, unit);
            // Records are gathered over all messages, since whether a high half is alone shows
            // only when the next unit arrives.
            all.insert(all.end(), events.begin(), events.end());
        }
        EXPECT_EQ(Describe(all), c.chars);
    }
    InputTranslator t;
    // This message carries a whole code point, so no pairing is needed.
    EXPECT_EQ(Describe(Translate(t, kUniChar, 0x1F600)), "C128512");
    EXPECT_EQ(Describe(Translate(t, kUniChar, 0xFFFF)), "") << "UNICODE_NOCHAR asks, types nothing";
}

TEST(InputTranslation, MouseFocusAndWhatTheGameKeeps) {
    InputTranslator t;
    // x is the low word of lparam and y the high word, both signed: 0xFFF6 is 65526 - 65536 = -10,
    // as happens when the pointer is above the client area.
    EXPECT_EQ(Describe(Translate(t, 0x200, 0, (int64_t{0xFFF6} << 16) | 30)), "P30,-10");
    EXPECT_EQ(Describe(Translate(t, 0x204, 0)), "B+1");
    EXPECT_EQ(Describe(Translate(t, 0x208, 0)), "B-2");
    // For the extra buttons the high word of wparam says which one: 2 is the second, and becomes
    // button 4 after left 0, right 1, middle 2 and first extra 3.
    EXPECT_EQ(Describe(Translate(t, 0x20C, uint64_t{2} << 16)), "B-4");
    // The high word is a signed distance with 120 to a notch: 0xFF88 is -120, one notch down.
    EXPECT_EQ(Describe(Translate(t, 0x20A, uint64_t{0xFF88} << 16)), "W0,-1");
    // 240 is two notches to the right. The sign turns because Dear ImGui counts horizontal
    // scrolling to the left as positive.
    EXPECT_EQ(Describe(Translate(t, 0x20E, uint64_t{240} << 16)), "W-2,0");
    EXPECT_EQ(Describe(Translate(t, kKillFocus, 0)), "F-");
    EXPECT_EQ(Describe(Translate(t, kActivateApp, 0)), "F-");
    EXPECT_EQ(Describe(Translate(t, kActivateApp, 1)), "F+");
    EXPECT_EQ(Describe(Translate(t, 0x0005 /* WM_SIZE */, 0)), "");

    EXPECT_TRUE(InputMessageIsTyping(kKeyDown));
    EXPECT_TRUE(InputMessageIsTyping(kChar));
    EXPECT_FALSE(InputMessageIsTyping(kKeyUp)) << "a release always reaches the game";
    EXPECT_FALSE(InputMessageIsTyping(0x0005));
}

TEST(InputQueue, KeepsOrderAcrossThreadsAndDropsWhatCameBeforeAnOpening) {
    // The queue is shared by the whole process, so each test that uses it starts from a reset.
    InputFrameReset();
    const InputEvent before = Char('x');
    InputQueuePush(&before, 1);
    InputQueuePushShown();
    // The window thread pushes while the frame drains.
    std::thread window([] {
        for (uint32_t c = 0; c < 2000; ++c) {
            const InputEvent e = Char(c);
            InputQueuePush(&e, 1);
        }
    });
    // Drain adds to the vector rather than replacing it. The loop runs until all 2002 records are
    // there: the 'x', the opening marker and the thread's 2000 characters.
    std::vector<InputEvent> got;
    while (got.size() < 2002) InputQueueDrain(&got);
    // Only after the join is it certain that no further push can come, so the queue can be checked
    // for being empty.
    window.join();
    EXPECT_TRUE(InputQueueEmpty());
    // Removes the 'x' and the marker itself, which leaves exactly 2000 records and nothing for a
    // second call to find.
    EXPECT_TRUE(InputDropBeforeShown(&got));
    ASSERT_EQ(got.size(), 2000u);
    for (uint32_t c = 0; c < 2000; ++c) ASSERT_EQ(got[c].code, c);
    EXPECT_FALSE(InputDropBeforeShown(&got)) << "no second opening";
}

TEST(InputFrameBatches, EachFrameTakesOnlyWhatDearImGuiSeesInOrder) {
    // batches holds the record count of each successive frame, so its numbers add up to the case's
    // events. In the Enter case the first frame takes 'a' and the press (2), the second '\r', the
    // release and 'b' (3).
    const struct {
        const char* what;
        std::vector<InputEvent> events;
        std::vector<size_t> batches;
    } cases[] = {
        {"letters: a whole word in one frame",
         {Key(ImGuiKey_E, true), Char('e'), Key(ImGuiKey_E, false), Key(ImGuiKey_C, true),
          Char('c'), Key(ImGuiKey_C, false), Key(ImGuiKey_E, true), Char('e'),
          Key(ImGuiKey_E, false)},
         {9}},
        {"a command key's press and release: a frame each",
         {Key(ImGuiKey_Backspace, true), Key(ImGuiKey_Backspace, false),
          Key(ImGuiKey_Backspace, true), Key(ImGuiKey_Backspace, false)},
         {1, 1, 1, 1}},
        {"no character shares a frame after Enter went down",
         {Char('a'), Key(ImGuiKey_Enter, true), Char('\r'), Key(ImGuiKey_Enter, false), Char('b')},
         {2, 3}},
        {"one command key a frame", {Key(ImGuiKey_Tab, true), Key(ImGuiKey_UpArrow, true)}, {1, 1}},
        {"a letter with Ctrl is a command",
         {Key(ImGuiMod_Ctrl, true), Key(ImGuiKey_A, true), Char('a')},
         {2, 1}},
        {"a modifier change after a command key waits",
         {Key(ImGuiMod_Ctrl, true), Key(ImGuiKey_C, true), Key(ImGuiMod_Ctrl, false),
          Key(ImGuiKey_C, false)},
         {2, 2}},
        {"Shift with letters shares their frame",
         {Key(ImGuiMod_Shift, true), Key(ImGuiKey_A, true), Char('A'), Key(ImGuiKey_A, false),
          Key(ImGuiMod_Shift, false)},
         {5}},
        {"a button's press and release: two frames; a move after either: the next",
         {Pos(1, 1), Button(0, true), Button(0, false), Pos(2, 2)},
         {2, 1, 1}},
        {"a focus change ends the frame",
         {Key(ImGuiKey_A, true), Focus(false), Key(ImGuiKey_A, false)},
         {2, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(Batches(c.events), c.batches) << c.what;
}

TEST(InputFrameBatches, HeldKeyboardWaitsButMouseBeforeItGoesOn) {
    const std::vector<InputEvent> pending = {Pos(5, 5), Char('a'), Pos(6, 6)};
    // The batch is a prefix of the pending records: the character stops it at one, and the later
    // move waits behind it.
    EXPECT_EQ(InputFrameBatch(pending, true), 1u) << "the move before the character";
    EXPECT_EQ(InputFrameBatch({Char('a'), Pos(6, 6)}, true), 0u) << "order is kept";
    EXPECT_EQ(InputFrameBatch({}, false), 0u);
    // The third argument gives the modifiers already down. Without Ctrl the two letters would be
    // plain typing, which may share a frame.
    EXPECT_EQ(InputFrameBatch({Key(ImGuiKey_A, true), Key(ImGuiKey_B, true)}, false, kInputModCtrl),
              1u)
        << "Ctrl held from an earlier frame makes a letter a command";
}

TEST(OverlayFrame, OneFrameAtATimeAndNoDrawAfterAReleaseFromAnotherThread) {
    ASSERT_TRUE(TryBeginOverlayFrame());
    // Starts as true so that the check below passes only if the other thread really was refused.
    bool other_got_it = true;
    std::thread([&] { other_got_it = TryBeginOverlayFrame(); }).join();
    EXPECT_FALSE(other_got_it) << "a second presenting thread passes by";
    EXPECT_FALSE(TryBeginOverlayFrame()) << "the frame's own thread coming back too";

    // A frame notes the generation when it begins and compares it again before drawing.
    const uint64_t ticket = OverlayRendererGeneration();
    EXPECT_EQ(OverlayRendererGeneration(), ticket) << "nothing released: the frame draws";
    // The generation advances while this thread still holds the frame, so a release does not wait
    // for the frame to end.
    std::thread([] { AdvanceOverlayRendererGeneration(); }).join();
    EXPECT_NE(OverlayRendererGeneration(), ticket) << "released meanwhile: the frame skips drawing";
    EndOverlayFrame();

    std::thread([&] {
        other_got_it = TryBeginOverlayFrame();
        // The thread that got the frame must end it, or it would stay taken for everything that
        // follows.
        if (other_got_it) EndOverlayFrame();
    }).join();
    EXPECT_TRUE(other_got_it) << "free again once the frame ended";
}

TEST(InputFeed, LosingFocusOrReopeningLetsGoOfEveryKey) {
    HeadlessImgui ui;
    // With trickling on, Dear ImGui may spread queued events over several frames. Off, a single
    // frame applies everything fed before it.
    ImGui::GetIO().ConfigInputTrickleEventQueue = false;
    const auto nothing = [] {};
    const InputEvent held[] = {Key(ImGuiMod_Ctrl, true), Key(ImGuiKey_A, true)};

    InputFeedImGui(held, 2);
    ui.Frame(nothing);
    EXPECT_TRUE(ImGui::IsKeyDown(ImGuiKey_A));
    // No key release is fed here: the focus loss alone has to lift both A and Ctrl.
    const InputEvent lost = Focus(false);
    InputFeedImGui(&lost, 1);
    ui.Frame(nothing);
    EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_A)) << "the player alt-tabbed away holding A";
    EXPECT_FALSE(ImGui::GetIO().KeyCtrl);

    // The same through the queue: held when the overlay closed, let go when
    // it opens again.
    InputFrameReset();
    InputQueuePush(held, 2);
    InputFeedFrame();
    ui.Frame(nothing);
    EXPECT_TRUE(ImGui::IsKeyDown(ImGuiKey_A));
    // Only the marker is queued, so A can come up through nothing but the opening.
    InputQueuePushShown();
    InputFeedFrame();
    ui.Frame(nothing);
    EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_A));
    InputFrameReset();
}

// A long stall with the overlay shown (no frame) while the mouse moves fills
// the queue. What overflows must never leave a key down: releases, focus
// changes and the opening marker stay, moves are merged first, and a LetGo
// ends what was kept.
TEST(InputQueue, AnOverflowKeepsReleasesAndTheOpeningAndMergesMovesFirst) {
    InputFrameReset();
    // Both presses come before the opening marker, so they are expected to be gone from the queue
    // at the end.
    std::vector<InputEvent> stall = {Key(ImGuiMod_Ctrl, true), Button(0, true)};
    for (int i = 0; i < 30000; ++i) stall.push_back(Pos(float(i % 800), float(i % 600)));
    stall.push_back({InputEventKind::Shown, true, 0, 0, 0});
    for (int i = 0; i < 20000; ++i) stall.push_back(Pos(float(i % 700), 5));
    stall.push_back(Key(ImGuiMod_Ctrl, false));
    stall.push_back(Button(0, false));
    stall.push_back(Focus(false));
    stall.push_back(Focus(true));
    for (int i = 0; i < 30000; ++i) stall.push_back(Pos(float(i % 500), 7));
    bool overflowed = false;
    // The records go in one at a time, 80,037 in all against a limit of 65,536, so the overflow
    // falls within the last run of moves. The |= calls the push every time, where || would stop
    // pushing after the first overflow.
    for (const InputEvent& e : stall) overflowed |= InputQueuePush(&e, 1);
    const InputEvent typed[] = {Key(ImGuiKey_A, true), Char('a'), Key(ImGuiKey_A, false)};
    InputQueuePush(typed, 3);
    EXPECT_TRUE(overflowed);

    std::vector<InputEvent> queued;
    InputQueueDrain(&queued);
    EXPECT_LE(queued.size(), size_t{1} << 16);
    const std::string text = Describe(queued);
    // The opening is first (what came before it is the frame's to drop), the
    // releases and focus changes follow, moves only where they are last
    // before a button change or the overflow, then the LetGo, then what came
    // after the overflow, the newest last.
    const std::string ctrl_up = K(ImGuiMod_Ctrl, false);
    // rfind with position 0 tests only the start of the text, so this asks whether the marker is
    // the first record.
    ASSERT_EQ(text.rfind("S ", 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find(ctrl_up + " B-0 F- F+ "), std::string::npos) << text.substr(0, 200);
    EXPECT_EQ(text.find(K(ImGuiMod_Ctrl, true)), std::string::npos);
    const std::string tail = " " + K(ImGuiKey_A, true) + " C97 " + K(ImGuiKey_A, false);
    // Keeps the subtraction below from wrapping around when the text is shorter than the tail.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    size_t moves_kept = 0, let_go = 0;
    for (const InputEvent& e : queued) {
        if (e.kind == InputEventKind::LetGo) ++let_go;
        // Counts only moves ahead of the LetGo. Two may remain: the last one before Ctrl's release
        // and the last one before the overflow.
        if (e.kind == InputEventKind::MousePos && let_go == 0) ++moves_kept;
    }
    EXPECT_EQ(let_go, 1u);
    EXPECT_LE(moves_kept, 2u) << "moves are merged before anything else goes";
    InputFrameReset();
}

// The same through Dear ImGui: Ctrl let go during the stall is up after it
// (typing a gives a, not Ctrl+A), and a key whose release never came (the
// player let go of it in another window) is let go at the overflow.
TEST(InputFeed, AfterAnOverflowNoKeyOrButtonStaysDown) {
    HeadlessImgui ui;
    ImGui::GetIO().ConfigInputTrickleEventQueue = false;
    InputFrameReset();
    bool ctrl_with_a = false, a_pressed = false;
    // The frame in which A went down, or its character came.
    const auto frame = [&] {
        const ImGuiIO& io = ImGui::GetIO();
        // The key press and its character may arrive in different frames, so either one marks the
        // frame, and Ctrl is looked at in each such frame.
        bool typed_a = ImGui::IsKeyPressed(ImGuiKey_A, false);
        for (ImWchar c : io.InputQueueCharacters) typed_a |= c == 'a';
        if (typed_a) {
            a_pressed = true;
            ctrl_with_a |= io.KeyCtrl;
        }
    };
    const InputEvent held[] = {Key(ImGuiMod_Ctrl, true), Key(ImGuiKey_B, true), Button(1, true)};
    InputQueuePush(held, 3);
    // The presses may need more than one frame, as a command key or a button can end a batch. The
    // count keeps the loop bounded.
    for (int i = 0; i < 5 && InputPendingForFrame(); ++i) {
        InputFeedFrame();
        ui.Frame(frame);
    }
    // Ctrl and B must really be down before the stall, or the checks at the end would pass without
    // showing anything.
    ASSERT_TRUE(ImGui::GetIO().KeyCtrl);
    ASSERT_TRUE(ImGui::IsKeyDown(ImGuiKey_B));

    // The stall: 10,000 moves, Ctrl released, 70,000 more; no frame.
    for (int i = 0; i < 10000; ++i) {
        const InputEvent move = Pos(float(i % 900), 3);
        InputQueuePush(&move, 1);
    }
    // The release lies deep in the queue, with 10,000 moves before it and 70,000 after, so the
    // overflow comes after it and has to keep it.
    const InputEvent up = Key(ImGuiMod_Ctrl, false);
    InputQueuePush(&up, 1);
    for (int i = 0; i < 70000; ++i) {
        const InputEvent move = Pos(float(i % 900), 4);
        InputQueuePush(&move, 1);
    }
    const InputEvent typed[] = {Key(ImGuiKey_A, true), Char('a'), Key(ImGuiKey_A, false)};
    InputQueuePush(typed, 3);

    int frames = 0;
    for (; frames < 100 && InputPendingForFrame(); ++frames) {
        InputFeedFrame();
        ui.Frame(frame);
    }
    ASSERT_FALSE(InputPendingForFrame()) << "the queue was not taken within 100 frames";
    EXPECT_TRUE(a_pressed);
    EXPECT_FALSE(ctrl_with_a) << "Ctrl's release was dropped: a became Ctrl+A";
    EXPECT_FALSE(ImGui::GetIO().KeyCtrl);
    // No release of B or of button 1 was ever pushed, so only the LetGo from the overflow can have
    // lifted them.
    EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_B));
    EXPECT_FALSE(ImGui::IsMouseDown(1));
    InputFrameReset();
}
