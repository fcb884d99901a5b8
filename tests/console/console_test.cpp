// The console tab as a player uses it: typing, Enter, Up and Down, Tab
// through the three modes, searches, "Clear", the pause button and the
// waiting text; and the console's hotkey commands.
#include "console/console.h"
#include "game_hooks/console_bridge.h"
#include "log_buffer/log_buffer.h"
#include "main/deferred_work.h"
#include "settings/config_bindings.h"
#include "settings/settings_fixture.h"
#include "support/portable_api.h"
#include "simple_draw/simple_draw.h"
#include "support/headless_imgui.h"

#include <cstring>
#include <functional>
#include <random>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_commands; // what the stand-in game ran

void StandInRun(void*, char* command) {
    g_commands.push_back(command);
}

class ConsoleTab : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        console_input_handle = 0;
        console_output_handle = 0;
        Game_ConsoleRun = StandInRun;
        Game_ConsolePrint = nullptr;
        is_game_paused = nullptr;
        game_paused_flag = nullptr;
        console_ready = true;
        g_commands.clear();
        command_mode = 0;
        history_cursor = -1;
        console_focus_request = true;
        console_scroll_request = false;
        last_output_count = 0;
        output_matches.clear();
        history_matches.clear();
        setup_console(PortableApi());
        ui_ = std::make_unique<HeadlessImgui>();
        Draw();
    }
    // Frames pass between a player's key presses: a field that asked for the
    // focus has it from the frame after its request on.
    void TearDown() override {
        ui_.reset();
        SettingsTest::TearDown();
    }

    void Draw() { ui_->Frame(draw_); }
    void Type(const char* text) {
        Draw();
        Draw();
        ui_->Type(text, draw_);
    }
    void Key(ImGuiKey key) {
        Draw();
        Draw();
        ui_->Key(key, draw_);
    }
    void Submit(const char* text) {
        Type(text);
        Key(ImGuiKey_Enter);
    }
    void Print(const char* text) { LogBufferAppend(console_output, text); }

    std::unique_ptr<HeadlessImgui> ui_;
    // A frame, then what it deferred (a typed command), as the frame hook runs them.
    std::function<void()> draw_ = [] {
        draw_console_window(ImGui::GetCurrentContext());
        RunDeferredWork();
    };
};

} // namespace

TEST_F(ConsoleTab, CommandsRunAndComeBackWithUpAndDown) {
    Submit("a");
    Submit("b");
    EXPECT_EQ(g_commands, (std::vector<std::string>{"a", "b"}));
    EXPECT_STREQ(console_input, "") << "a submitted command clears the field";
    Key(ImGuiKey_UpArrow);
    EXPECT_STREQ(console_input, "a");
    Key(ImGuiKey_DownArrow);
    EXPECT_STREQ(console_input, "b");
    Key(ImGuiKey_DownArrow);
    EXPECT_STREQ(console_input, "b") << "the cursor stops at the last command";
    EXPECT_EQ(ReadFileBytes(dir_ + "OrvelConsoleInput.txt"), "a\nb\n");
}

TEST_F(ConsoleTab, EnterOnAnEmptyFieldRunsTheEmptyCommand) {
    Key(ImGuiKey_Enter);
    EXPECT_EQ(g_commands, (std::vector<std::string>{""}));
    EXPECT_EQ(LogBufferGetLineCount(console_history), 1u);
}

TEST_F(ConsoleTab, UpAndDownWithAnEmptyHistoryChangeNothing) {
    Type("typed");
    Key(ImGuiKey_UpArrow);
    Key(ImGuiKey_DownArrow);
    EXPECT_STREQ(console_input, "typed");
}

TEST_F(ConsoleTab, TabCyclesTheThreeModesAndKeepsTheText) {
    Type("abc");
    Key(ImGuiKey_Tab);
    EXPECT_EQ(command_mode, 1u);
    EXPECT_STREQ(console_input, "abc");
    EXPECT_TRUE(output_matches.empty()) << "empty until the text is edited";
    EXPECT_TRUE(ui_->HasLabel("Search Output "));
    Key(ImGuiKey_Tab);
    EXPECT_EQ(command_mode, 2u);
    EXPECT_TRUE(ui_->HasLabel("Search History"));
    Key(ImGuiKey_Tab);
    EXPECT_EQ(command_mode, 0u);
    EXPECT_TRUE(ui_->HasLabel("Command Mode  "));
}

TEST_F(ConsoleTab, SearchingIgnoresCaseAndWaitsForAnEdit) {
    Print("an error here");
    Print("Error: no such form");
    Print("ERROR!");
    Print("all fine");
    Key(ImGuiKey_Tab); // Search Output
    Type("ERROR");
    EXPECT_EQ(output_matches, (std::vector<uint32_t>{0, 1, 2}));
    Print("another error");
    Draw();
    EXPECT_EQ(output_matches.size(), 3u) << "new output joins only after the next edit";
    Key(ImGuiKey_Backspace);
    EXPECT_EQ(output_matches, (std::vector<uint32_t>{0, 1, 2, 4}));
}

TEST_F(ConsoleTab, ClearInSearchHistoryEmptiesTheViewButNotTheFile) {
    Submit("first");
    Submit("second");
    Key(ImGuiKey_Tab);
    Key(ImGuiKey_Tab); // Search History
    Type("s");
    EXPECT_EQ(history_matches, (std::vector<uint32_t>{0, 1}));
    ASSERT_TRUE(ui_->ClickLabel("Clear", draw_));
    EXPECT_EQ(LogBufferGetLineCount(console_history), 0u);
    EXPECT_TRUE(history_matches.empty());
    EXPECT_EQ(ReadFileBytes(dir_ + "OrvelConsoleInput.txt"), "first\nsecond\n");
}

TEST_F(ConsoleTab, AModClearingTheOutputEmptiesTheResult) {
    Print("match one");
    Print("match two");
    Key(ImGuiKey_Tab);
    Type("match");
    ASSERT_EQ(output_matches.size(), 2u);
    LogBufferClear(console_output); // another mod's doing
    Print("x");
    Draw();
    EXPECT_TRUE(output_matches.empty()) << "no index past the line count reaches the view";
}

TEST_F(ConsoleTab, WaitingTextBeforeTheConsoleIsReady) {
    console_ready = false;
    Draw();
    EXPECT_FALSE(ui_->HasLabel("Pause Game"));
    EXPECT_FALSE(ui_->HasLabel("Command Mode  "));
    console_ready = true;
    Draw();
    EXPECT_TRUE(ui_->HasLabel("Pause Game"));
    EXPECT_TRUE(ui_->HasLabel("Command Mode  "));
}

TEST_F(ConsoleTab, ThePauseButtonFollowsTheGamesFlag) {
    // The game's pause code, and its object with the flag at offset 0x10.
    alignas(8) static uint8_t memory[64];
    static uint8_t object[32];
    uint8_t* code = memory + 16;
    const uint8_t bytes[20] = {0x48, 0x8b, 0x0d, 0,    0,    0,    0,    0x80, 0x79, 0x10,
                               0x00, 0x0f, 0x94, 0xc0, 0x88, 0x41, 0x10, 0xb0, 0x01, 0xC3};
    memcpy(code, bytes, sizeof bytes);
    const int32_t displacement = static_cast<int32_t>(memory - (code + 7));
    memcpy(code + 3, &displacement, 4);
    uint8_t* object_pointer = object;
    memcpy(memory, &object_pointer, 8);
    is_game_paused = code;
    object[0x10] = 1;
    Draw();
    ASSERT_TRUE(ui_->HasLabel("Resume Game"));
    ASSERT_TRUE(ui_->ClickLabel("Resume Game", draw_));
    EXPECT_EQ(object[0x10], 0);
    Draw(); // the label follows on the next frame
    EXPECT_TRUE(ui_->HasLabel("Pause Game"));
    EXPECT_FALSE(ui_->HasLabel("Resume Game"));
}

TEST_F(ConsoleTab, HotkeyCommandsRunTheStoredCommand) {
    WriteConfig("OrvelConsole:Hotkey Command3!\"player.additem 0000000F 100\"\n");
    LoadSettingsRegistry();
    EXPECT_STREQ(hotkey_commands[3], "player.additem 0000000F 100");
    EXPECT_STREQ(hotkey_commands[4], "");
    console_hotkey_callback(3);
    console_hotkey_callback(4); // an empty slot does nothing
    EXPECT_EQ(g_commands, (std::vector<std::string>{"player.additem 0000000F 100"}));
    EXPECT_EQ(LogBufferGetLine(console_history, 0), std::string("player.additem 0000000F 100"));

    // The sixteen hotkeys are named with a blank, the sixteen keys without.
    EXPECT_STREQ(Hotkeys[0].name, "HotkeyCommand 0");
    EXPECT_STREQ(Hotkeys[15].name, "HotkeyCommand 15");
    SaveSettingsRegistry();
    const std::string saved = ConfigText();
    EXPECT_NE(saved.find("OrvelConsole:Hotkey Command0!\"\"\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("OrvelConsole:Hotkey Command15!\"\"\n"), std::string::npos);
}

TEST(SearchMatches, FastSearchAgreesWithTheLineByLineDefinition) {
    const bool avx2 = LogBufferSearchUsesAvx2;
    for (bool wide : {false, avx2}) {
        LogBufferSearchUsesAvx2 = wide;
        std::mt19937 random(5);
        const char alphabet[] = "aAbBeErR -!\t\xc3\xa9";
        for (int round = 0; round < 300; ++round) {
            const LogBufferHandle buffer = LogBufferCreate("search", nullptr);
            std::vector<std::string> lines(random() % 40);
            for (std::string& line : lines) {
                line.resize(random() % 70);
                for (char& c : line) c = alphabet[random() % (sizeof alphabet - 1)];
                LogBufferAppend(buffer, line.c_str());
            }
            const size_t length = random() % 7;
            for (size_t i = 0; i < length; ++i)
                console_input[i] = alphabet[random() % (sizeof alphabet - 1)];
            console_input[length] = '\0';
            std::vector<uint32_t> fast;
            uint32_t count = 0;
            LogBufferSearchLines(buffer, console_input, &fast, &count);
            std::vector<uint32_t> slow;
            for (uint32_t i = 0; i < lines.size(); ++i) {
                if (search_matches(LogBufferGetLine(buffer, i))) slow.push_back(i);
            }
            ASSERT_EQ(fast, slow) << "search '" << console_input << "'"
                                  << (wide ? " (32 bytes a step)" : "");
            EXPECT_EQ(count, lines.size());
        }
    }
    LogBufferSearchUsesAvx2 = avx2;
    console_input[0] = '\0';
}
