// Typing into the console at any speed: the window thread's messages go
// through the input queue and the frame's batches into the console field, as
// in the game. A whole burst lands in the queue before the first frame takes
// any of it, the hardest case for the field's focus hand-offs.
#include "console/console.h"
#include "frame/deferred_work.h"
#include "game_hooks/console_bridge.h"
#include "input/input_queue.h"
#include "log_buffer/log_buffer.h"
#include "settings/settings_fixture.h"
#include "support/headless_imgui.h"
#include "support/portable_api.h"

#include <imgui_internal.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_commands;

void StandInRun(void*, char* command) {
    g_commands.push_back(command);
}

constexpr uint32_t kKeyDown = 0x100, kKeyUp = 0x101, kChar = 0x102;

class ConsoleTyping : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        console_input_handle = 0;
        console_output_handle = 0;
        Game_ConsoleRun = StandInRun;
        Game_ConsolePrint = nullptr;
        console_ready = true;
        g_commands.clear();
        command_mode = 0;
        history_cursor = -1;
        console_input[0] = '\0';
        setup_console(PortableApi());
        InputFrameReset();
        ui_ = std::make_unique<HeadlessImgui>();
        ImGui::GetIO().ConfigInputTrickleEventQueue = false;
    }
    void TearDown() override {
        ui_.reset();
        InputFrameReset();
        SettingsTest::TearDown();
    }

    // What the window thread queues for one message.
    void Message(uint32_t message, uint64_t wparam, uint32_t modifiers = 0) {
        InputEvent events[kMaxEventsPerMessage];
        InputQueuePush(events, translator_.Translate(message, wparam, 0, modifiers, events));
    }
    // A key as Windows delivers it: down, its character, up.
    void Press(uint32_t vk, uint32_t character) {
        Message(kKeyDown, vk);
        if (character != 0) Message(kChar, character);
        Message(kKeyUp, vk);
    }
    void TypeText(const char* text) {
        for (const char* c = text; *c; ++c) {
            const uint32_t vk = *c == ' ' ? 0x20 : static_cast<uint32_t>(*c - 'a' + 'A');
            Press(vk, static_cast<unsigned char>(*c));
        }
    }
    // One frame as the frame hook runs it.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            InputFeedFrame();
            ui_->Frame(draw_);
            RunDeferredWork();
        }
    }

    InputTranslator translator_;
    std::unique_ptr<HeadlessImgui> ui_;
    std::function<void()> draw_ = [] { draw_console_window(ImGui::GetCurrentContext()); };
};

} // namespace

TEST_F(ConsoleTyping, ABurstAfterTheOpeningReachesTheFieldWhole) {
    Frames(3);        // the overlay was shown before, and closed
    TypeText("lost"); // typed while hidden: queued before the opening
    InputQueuePushShown();
    TypeText("echo a");
    Press(0x0D, '\r');
    TypeText("echo b");
    Press(0x0D, '\r');
    Press(0x09, '\t');
    TypeText("ab");
    Frames(120);
    EXPECT_EQ(g_commands, (std::vector<std::string>{"echo a", "echo b"}));
    EXPECT_EQ(command_mode, 1u) << "Tab switched to Search Output";
    EXPECT_STREQ(console_input, "ab");
}

TEST_F(ConsoleTyping, TabsBackAndForthLoseNothing) {
    InputQueuePushShown();
    TypeText("x");
    for (int i = 0; i < 3; ++i) Press(0x09, '\t'); // round the three modes
    TypeText("y");
    Press(0x0D, '\r');
    TypeText("z");
    Frames(60);
    EXPECT_EQ(g_commands, (std::vector<std::string>{"xy"}));
    EXPECT_STREQ(console_input, "z");
}

// What Dear ImGui's 16-bit field cannot hold: an emoji typed as the window
// thread gets it (two UTF-16 halves), a history line with bytes that are not
// UTF-8, text pasted and copied. Each reaches the game and the history as it
// was typed, also after an edit.
TEST_F(ConsoleTyping, TextBeyondSixteenBitCharactersComesThroughWhole) {
    const std::string smile = "\xF0\x9F\x99\x82"; // U+1F642
    InputQueuePushShown();
    TypeText("echo ");
    Message(kChar, 0xD83D);
    Message(kChar, 0xDE42);
    TypeText("x");
    Press(0x0D, '\r');
    Frames(30);
    ASSERT_EQ(g_commands, (std::vector<std::string>{"echo " + smile + "x"}));
    const uint32_t count = LogBufferGetLineCount(console_history);
    ASSERT_GT(count, 0u);
    EXPECT_EQ(LogBufferGetLine(console_history, count - 1), "echo " + smile + "x");

    const std::string odd = "say \xFF\xC0\xAF \xEF\xB7\x90 \xF0\x9D\x84\x9E";
    LogBufferAppend(console_history, odd.c_str());
    Press(0x26, 0); // Up
    Frames(10);
    EXPECT_EQ(console_input, odd) << "recalled byte for byte";
    TypeText("y");
    Press(0x0D, '\r');
    Frames(30);
    ASSERT_EQ(g_commands.size(), 2u);
    EXPECT_EQ(g_commands[1], odd + "y") << "and still after an edit";

    ImGui::SetClipboardText(("p" + smile + "q").c_str());
    Message(kKeyDown, 'V', kInputModCtrl);
    Message(kKeyUp, 'V', kInputModCtrl);
    Frames(10);
    EXPECT_EQ(console_input, "p" + smile + "q") << "pasted";
    ImGui::SetClipboardText("");
    Message(kKeyDown, 'A', kInputModCtrl);
    Message(kKeyUp, 'A', kInputModCtrl);
    Message(kKeyDown, 'C', kInputModCtrl);
    Message(kKeyUp, 'C', kInputModCtrl);
    Frames(10);
    ImGui::ClearActiveID(); // the clipboard as any other reader gets it
    EXPECT_STREQ(ImGui::GetClipboardText(), ("p" + smile + "q").c_str()) << "copied";
}
