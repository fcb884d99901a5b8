// The console tab as a player uses it: typing, Enter, Up and Down, Tab
// through the three modes, searches, "Clear", the pause button and the
// waiting text; and the console's hotkey commands.
#include "console/console.h"
#include "console/console_lines.h"
#include "console/console_look.h"
#include "frame/deferred_work.h"
#include "game_hooks/console_bridge.h"
#include "game_hooks/print_sources.h"
#include "log_buffer/log_buffer.h"
#include "settings/config_bindings.h"
#include "settings/settings_fixture.h"
#include "simple_draw/simple_draw.h"
#include "support/headless_imgui.h"
#include "support/portable_api.h"
#include "support/vector_levels.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <regex>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_commands; // what the stand-in game ran
std::string g_clipboard;

void SetClipboard(void*, const char* text) {
    g_clipboard = text;
}
const char* GetClipboard(void*) {
    return g_clipboard.c_str();
}

void StandInRun(void*, char* command) {
    g_commands.push_back(command);
}

// The quads of one colour in the last frame's draw lists, as [x0, x1) spans.
std::vector<std::pair<float, float>> QuadsOfColour(uint32_t colour) {
    std::vector<std::pair<float, float>> quads;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (int v = 0; v + 3 < list->VtxBuffer.Size; ++v) {
            const ImDrawVert* q = &list->VtxBuffer[v];
            if (q[0].col == colour && q[1].col == colour && q[2].col == colour && q[3].col == colour) {
                quads.push_back({q[0].pos.x, q[1].pos.x});
                v += 3;
            }
        }
    }
    return quads;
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
        ResetConsoleLook();
        PrintSourcesReset();
        setup_console(PortableApi());
        ui_ = std::make_unique<HeadlessImgui>();
        ImGui::GetIO().SetClipboardTextFn = SetClipboard;
        ImGui::GetIO().GetClipboardTextFn = GetClipboard;
        g_clipboard = "(untouched)";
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
    // A key with modifiers held (ImGuiMod_Ctrl, ImGuiMod_Shift).
    void Chord(ImGuiKeyChord mods, ImGuiKey key) {
        Draw();
        ImGuiIO& io = ImGui::GetIO();
        if (mods & ImGuiMod_Ctrl) io.AddKeyEvent(ImGuiMod_Ctrl, true);
        if (mods & ImGuiMod_Shift) io.AddKeyEvent(ImGuiMod_Shift, true);
        ui_->Key(key, draw_);
        if (mods & ImGuiMod_Ctrl) io.AddKeyEvent(ImGuiMod_Ctrl, false);
        if (mods & ImGuiMod_Shift) io.AddKeyEvent(ImGuiMod_Shift, false);
        Draw();
    }
    // The lines the view drew this frame, top to bottom (each row is labelled
    // with "##" and its text).
    std::vector<std::string> DrawnRows() const {
        std::vector<std::string> rows;
        for (const HeadlessImgui::Item& item : ui_->items()) {
            if (item.label.rfind("##", 0) == 0 && item.max.y > item.min.y) rows.push_back(item.label.substr(2));
        }
        return rows;
    }
    const HeadlessImgui::Item* Row(const std::string& text) const { return ui_->FindLabel("##" + text); }
    // A click on the row showing text, with modifiers held.
    void ClickRow(const std::string& text, ImGuiKeyChord mods = 0, bool twice = false) {
        // Long enough after the last click not to make a double click of it.
        for (int i = 0; i < 20; ++i) Draw();
        const HeadlessImgui::Item* row = Row(text);
        ASSERT_NE(row, nullptr) << text;
        const ImVec2 at((row->min.x + row->max.x) / 2, (row->min.y + row->max.y) / 2);
        ImGuiIO& io = ImGui::GetIO();
        if (mods & ImGuiMod_Ctrl) io.AddKeyEvent(ImGuiMod_Ctrl, true);
        if (mods & ImGuiMod_Shift) io.AddKeyEvent(ImGuiMod_Shift, true);
        ui_->Click(at, draw_);
        if (twice) ui_->Click(at, draw_);
        if (mods & ImGuiMod_Ctrl) io.AddKeyEvent(ImGuiMod_Ctrl, false);
        if (mods & ImGuiMod_Shift) io.AddKeyEvent(ImGuiMod_Shift, false);
        Draw();
        Draw();
    }
    // The field's text replaced as a player does it: select all, delete, type.
    void Retype(const char* text) {
        console_focus_request = true;
        Draw();
        Chord(ImGuiMod_Ctrl, ImGuiKey_A);
        Key(ImGuiKey_Backspace);
        if (text[0] != '\0') Type(text);
        Draw();
    }
    // A later start of the game: the history is read from its file again.
    void RestartConsole() {
        console_input_handle = 0;
        console_output_handle = 0;
        ResetRegistryAndConfig();
        command_mode = 0;
        history_cursor = -1;
        setup_console(PortableApi());
        Draw();
    }
    void WriteHistoryFile(const std::string& bytes) {
        FILE* file = fopen((dir_ + "OrvelConsoleInput.txt").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }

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
    EXPECT_STREQ(console_input, "b") << "Up recalls the command just run";
    Key(ImGuiKey_UpArrow);
    EXPECT_STREQ(console_input, "a");
    Key(ImGuiKey_UpArrow);
    EXPECT_STREQ(console_input, "a") << "the cursor stops at the oldest command";
    Key(ImGuiKey_DownArrow);
    EXPECT_STREQ(console_input, "b");
    Key(ImGuiKey_DownArrow);
    EXPECT_STREQ(console_input, "") << "Down past the newest gives the empty field";
    Key(ImGuiKey_DownArrow);
    EXPECT_STREQ(console_input, "");
    EXPECT_EQ(ReadFileBytes(dir_ + "OrvelConsoleInput.txt"), "a\nb\n");
}

TEST_F(ConsoleTab, EnterOnAnEmptyFieldRunsTheEmptyCommand) {
    Key(ImGuiKey_Enter);
    EXPECT_EQ(g_commands, (std::vector<std::string>{""}));
    EXPECT_EQ(LogBufferGetLineCount(console_history), 1u);
}

// With text in the field, Up and Down walk only the commands that begin with
// it (letters of either case), newest first, each distinct one once.
TEST_F(ConsoleTab, UpAndDownWithTextTypedWalkTheCommandsThatBeginWithIt) {
    for (const char* command : {"set fov 90", "help", "set fov 70", "sEt speed 5", "set fov 90",
                                "player.additem 1"}) {
        Submit(command);
    }
    Type("set");
    struct Step {
        ImGuiKey key;
        const char* field;
    };
    const Step walk[] = {
        {ImGuiKey_UpArrow, "set fov 90"},  {ImGuiKey_UpArrow, "sEt speed 5"},
        {ImGuiKey_UpArrow, "set fov 70"},  {ImGuiKey_UpArrow, "set fov 70"}, // the older 90 came already
        {ImGuiKey_DownArrow, "sEt speed 5"}, {ImGuiKey_DownArrow, "set fov 90"},
        {ImGuiKey_DownArrow, "set"},       {ImGuiKey_DownArrow, "set"},
        {ImGuiKey_UpArrow, "set fov 90"},  {ImGuiKey_UpArrow, "sEt speed 5"},
        {ImGuiKey_Escape, "set"},          {ImGuiKey_UpArrow, "set fov 90"},
    };
    int step = 0;
    for (const Step& s : walk) {
        Key(s.key);
        EXPECT_STREQ(console_input, s.field) << "step " << step;
        ++step;
    }
    // An edit ends the walk: the edited text is what the next Up begins from.
    Key(ImGuiKey_Backspace);
    Key(ImGuiKey_Backspace);
    Key(ImGuiKey_UpArrow);
    EXPECT_STREQ(console_input, "set fov 90") << "set fov 70 is older, but 90 begins with set fov";
    Key(ImGuiKey_UpArrow);
    EXPECT_STREQ(console_input, "set fov 70");
    Retype("nothing begins so");
    Key(ImGuiKey_UpArrow);
    EXPECT_STREQ(console_input, "nothing begins so");
    EXPECT_EQ(g_commands.size(), 6u) << "recalling runs nothing";
    // With an empty field Up walks the whole history, and goes on walking it.
    Retype("");
    Key(ImGuiKey_UpArrow);
    EXPECT_STREQ(console_input, "player.additem 1");
    Key(ImGuiKey_UpArrow);
    EXPECT_STREQ(console_input, "set fov 90");
    Key(ImGuiKey_UpArrow);
    EXPECT_STREQ(console_input, "sEt speed 5");
}

// Ctrl+R searches the history as the shells do: the newest command holding
// the text, highlighted; Ctrl+R again for older ones; Enter runs it, Right or
// End takes it into the field, Escape puts the field back as it was.
TEST_F(ConsoleTab, CtrlRFindsTheNewestCommandHoldingTheTextAndStepsToOlderOnes) {
    for (const char* command : {"set fov 90", "help", "tgm", "set FOV 70", "tgm", "set fov 90",
                                "player.additem 1"}) {
        Submit(command);
    }
    Type("half typed");
    Chord(ImGuiMod_Ctrl, ImGuiKey_R);
    EXPECT_TRUE(ui_->HasLabel("Reverse Search"));
    EXPECT_STREQ(console_input, "") << "the field takes the search text";
    Type("fov");
    Draw();
    EXPECT_EQ(console_status_text(), "set fov 90");
    EXPECT_EQ(QuadsOfColour(kConsoleHighlightColour).size(), 1u) << "the found text is marked";
    Chord(ImGuiMod_Ctrl, ImGuiKey_R);
    EXPECT_EQ(console_status_text(), "set FOV 70") << "older, either case";
    Chord(ImGuiMod_Ctrl, ImGuiKey_R);
    EXPECT_EQ(console_status_text(), "set FOV 70") << "the older set fov 90 came already";
    Key(ImGuiKey_Escape);
    Draw();
    EXPECT_STREQ(console_input, "half typed") << "Escape leaves the field as it was";
    EXPECT_TRUE(ui_->HasLabel("Command Mode  "));
    EXPECT_EQ(g_commands.size(), 7u);

    // Enter runs what is shown.
    Chord(ImGuiMod_Ctrl, ImGuiKey_R);
    Type("tg");
    Draw();
    EXPECT_EQ(console_status_text(), "tgm");
    Key(ImGuiKey_Enter);
    Draw();
    ASSERT_EQ(g_commands.size(), 8u);
    EXPECT_EQ(g_commands.back(), "tgm");
    EXPECT_STREQ(console_input, "");
    EXPECT_TRUE(ui_->HasLabel("Command Mode  "));

    // Right takes it into the field for editing; nothing runs.
    Chord(ImGuiMod_Ctrl, ImGuiKey_R);
    Type("additem");
    Draw();
    Key(ImGuiKey_RightArrow);
    Draw();
    EXPECT_STREQ(console_input, "player.additem 1");
    EXPECT_TRUE(ui_->HasLabel("Command Mode  "));
    Type(" 5");
    EXPECT_STREQ(console_input, "player.additem 1 5");
    EXPECT_EQ(g_commands.size(), 8u);

    // Text no command holds shows none, and Enter runs nothing.
    Retype("");
    Chord(ImGuiMod_Ctrl, ImGuiKey_R);
    Type("zzz");
    Draw();
    EXPECT_EQ(console_status_text(), "");
    Key(ImGuiKey_Enter);
    EXPECT_EQ(g_commands.size(), 8u);
    Key(ImGuiKey_Escape);
}

// Beyond ASCII too, upper and lower case are alike wherever the console
// compares typed text: the output search, the history search, the inline
// suggestion, recall by beginning and Ctrl+R.
TEST_F(ConsoleTab, EveryComparisonOfTypedTextFoldsCaseBeyondAscii) {
    Submit("ÉPÉE longue");
    Submit("help");
    Print("мой ДОМ");
    Print("нет");
    Type("épée");
    Draw();
    EXPECT_EQ(console_suggestion(), " longue");
    Key(ImGuiKey_UpArrow);
    EXPECT_STREQ(console_input, "ÉPÉE longue");
    Retype("");
    Chord(ImGuiMod_Ctrl, ImGuiKey_R);
    Type("épée");
    Draw();
    EXPECT_EQ(console_status_text(), "ÉPÉE longue");
    Key(ImGuiKey_Escape);
    Retype("дом");
    Key(ImGuiKey_Tab); // Search Output
    Retype("дом");
    EXPECT_EQ(DrawnRows(), (std::vector<std::string>{"мой ДОМ"}));
    Key(ImGuiKey_Tab); // Search History
    Retype("Épée");
    EXPECT_EQ(DrawnRows(), (std::vector<std::string>{"ÉPÉE longue"}));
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

TEST_F(ConsoleTab, SearchingIgnoresCaseAndFollowsNewOutput) {
    Print("an error here");
    Print("Error: no such form");
    Print("ERROR!");
    Print("all fine");
    Key(ImGuiKey_Tab); // Search Output
    Type("ERROR");
    EXPECT_EQ(output_matches, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(DrawnRows(), (std::vector<std::string>{"an error here", "Error: no such form", "ERROR!"}));
    EXPECT_EQ(console_status_text(), "3 matching lines");
    Print("another error");
    Draw();
    EXPECT_EQ(output_matches, (std::vector<uint32_t>{0, 1, 2, 4})) << "new output joins the result";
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
    HotkeysRebuild(); // the registry takes the requests at its next use
    EXPECT_STREQ(Hotkeys[0].name, "HotkeyCommand 0");
    EXPECT_STREQ(Hotkeys[15].name, "HotkeyCommand 15");
    SaveSettingsRegistry();
    const std::string saved = ConfigText();
    EXPECT_NE(saved.find("OrvelConsole:Hotkey Command0!\"\"\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("OrvelConsole:Hotkey Command15!\"\"\n"), std::string::npos);
}

// The glyph quads drawn in a colour in the last frame (a text's visible
// characters).
size_t GlyphsOfColour(uint32_t colour) {
    return QuadsOfColour(colour).size();
}

// Search Output names every source with its count; a source switched off
// leaves its lines out, and every opening of the mode shows all again.
TEST_F(ConsoleTab, SourceFiltersCountTheLinesAndHideASourceUntilTheNextOpening) {
    PrintSourceImageOf = [](const void*, ModuleImage* image) {
        *image = {0x1000, 0x2000, "ExampleMod"};
        return true;
    };
    const uint8_t mod = PrintSourceOf(reinterpret_cast<const void*>(0x1800));
    for (int i = 0; i < 1230; ++i) Print("game filler");
    Print("game error a");
    LogBufferAppendFrom(console_output, "mod error 1", mod);
    Print("game b");
    LogBufferAppendFrom(console_output, "mod 2", mod);
    Key(ImGuiKey_Tab); // Search Output
    Type("error");
    EXPECT_TRUE(ui_->HasLabel("Game 1,232"));
    EXPECT_TRUE(ui_->HasLabel("ExampleMod 2"));
    EXPECT_EQ(DrawnRows(), (std::vector<std::string>{"game error a", "mod error 1"}));
    ASSERT_TRUE(ui_->ClickLabel("ExampleMod 2", draw_));
    Draw();
    EXPECT_EQ(DrawnRows(), (std::vector<std::string>{"game error a"}));
    EXPECT_EQ(console_status_text(), "1 matching line");
    ASSERT_TRUE(ui_->ClickLabel("Game 1,232", draw_));
    Draw();
    EXPECT_TRUE(DrawnRows().empty()) << "both sources off";
    ASSERT_TRUE(ui_->ClickLabel("ExampleMod 2", draw_));
    Draw();
    EXPECT_EQ(DrawnRows(), (std::vector<std::string>{"mod error 1"}));
    // Lines arriving meanwhile are filtered as they match.
    LogBufferAppendFrom(console_output, "mod error 3", mod);
    Print("game error c");
    Draw();
    EXPECT_EQ(DrawnRows(), (std::vector<std::string>{"mod error 1", "mod error 3"}));
    Key(ImGuiKey_Enter);
    Draw();
    EXPECT_EQ(console_status_text(), "Match 1 of 2 (F3 next, Shift+F3 previous)")
        << "the matches stepped through are the shown ones";
    Key(ImGuiKey_F3);
    Draw();
    EXPECT_EQ(console_status_text(), "Match 2 of 2 (F3 next, Shift+F3 previous)");
    ASSERT_TRUE(ui_->ClickLabel("Matches", draw_));
    console_focus_request = true; // the player clicks the field again
    // Round the modes and back: every source is on again.
    Key(ImGuiKey_Tab);
    Key(ImGuiKey_Tab);
    Key(ImGuiKey_Tab);
    Draw();
    EXPECT_EQ(DrawnRows(), (std::vector<std::string>{"game error a", "mod error 1", "mod error 3",
                                                      "game error c"}));
    EXPECT_TRUE(ui_->HasLabel("Game 1,233"));
}

// "Show times" puts each output line's local arrival time in front of it, on
// screen and in what is copied; it is off at first and saved.
TEST_F(ConsoleTab, ShowTimesPutsTheArrivalTimeInFrontOfEachLineAndInTheCopy) {
    LoadSettingsRegistry(); // no file yet: the defaults
    EXPECT_FALSE(console_show_times);
    Print("first line");
    Draw();
    EXPECT_EQ(DrawnRows(), (std::vector<std::string>{"first line"}));
    ASSERT_TRUE(ui_->ClickLabel("Show times", draw_));
    EXPECT_TRUE(console_show_times);
    Draw();
    const std::vector<std::string> rows = DrawnRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(std::regex_match(rows[0], std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d first line)")))
        << rows[0];
    char text[64];
    LogLineInfo info;
    ASSERT_TRUE(LogBufferCopyLineInfo(console_output, 0, text, sizeof text, &info));
    char time[kTimeTextSize];
    FormatArrivalTime(info.time, time);
    EXPECT_EQ(rows[0], std::string(time) + " first line");
    // The hour is the local one.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    const int hour = std::stoi(rows[0].substr(0, 2));
    EXPECT_TRUE(hour == local.tm_hour || (hour + 1) % 24 == local.tm_hour) << rows[0];
    ASSERT_TRUE(ui_->ClickLabel("Copy", draw_));
    EXPECT_EQ(g_clipboard, rows[0] + "\n");
    // A line without a time (restored, or from before times were kept) has
    // blanks of the same width.
    FormatArrivalTime(kLogTimeNone, time);
    EXPECT_EQ(std::string(time), std::string(12, ' '));
    // Searching with times on: the time stands in front of each match.
    Key(ImGuiKey_Tab);
    Type("first");
    ASSERT_EQ(DrawnRows().size(), 1u);
    EXPECT_EQ(DrawnRows()[0], rows[0]);
    SaveSettingsRegistry();
    EXPECT_NE(ConfigText().find("OrvelConsole:Show times!1\n"), std::string::npos);
    // Search History shows no times: commands have none.
    Key(ImGuiKey_Tab);
    Submit("x");
    Type("");
}

// Output lines that hold a rule's text, in either case, are drawn in its
// colour; the defaults mark errors and warnings, and the player's rules
// replace them.
TEST_F(ConsoleTab, HighlightRulesColourTheLinesHoldingTheirText) {
    LoadSettingsRegistry();
    Print("An ERROR here");
    Print("a Warning");
    Print("plain");
    Draw();
    EXPECT_EQ(GlyphsOfColour(kHighlightErrorColour), 11u) << "An ERROR here: 11 glyphs";
    EXPECT_EQ(GlyphsOfColour(kHighlightWarningColour), 8u);
    // The Settings tab removes a rule; the one after moves up.
    ui_->Frame([] { console_config_callback(ConfigAction_Edit); });
    ui_->Frame([] { console_config_callback(ConfigAction_Edit); });
    ASSERT_TRUE(ui_->ClickLabel("Remove", [] { console_config_callback(ConfigAction_Edit); }));
    EXPECT_STREQ(highlight_rules[0].text, "error");
    EXPECT_STREQ(highlight_rules[1].text, "") << "the last Remove drawn is the warning's";
    Draw();
    EXPECT_EQ(GlyphsOfColour(kHighlightWarningColour), 0u);
    SaveSettingsRegistry();
    const std::string saved = ConfigText();
    EXPECT_NE(saved.find("OrvelConsole:Highlight Rule0!\"error\"\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("OrvelConsole:Highlight Rule1!\"\"\n"), std::string::npos) << saved;
    // A configuration of the player's own: its rules, and no defaults.
    WriteConfig("OrvelConsole:Highlight Rules!8\n"
                "OrvelConsole:Highlight Rule0!\"Plain\"\n"
                "OrvelConsole:Highlight Rule0 Colour!4278255360\n");
    RestartConsole();
    LoadSettingsRegistry();
    Print("plain");
    EXPECT_STREQ(highlight_rules[0].text, "Plain");
    EXPECT_STREQ(highlight_rules[1].text, "");
    Draw();
    EXPECT_EQ(GlyphsOfColour(0xFF00FF00u), 5u);
    EXPECT_EQ(GlyphsOfColour(kHighlightErrorColour), 0u);
    // A configuration from before rules existed keeps the defaults.
    ResetConsoleLook();
    WriteConfig("OrvelConsole:Hotkey Command0!\"\"\n");
    RestartConsole();
    LoadSettingsRegistry();
    EXPECT_STREQ(highlight_rules[0].text, "error");
    EXPECT_STREQ(highlight_rules[1].text, "warning");
}

TEST(SearchMatches, FastSearchAgreesWithTheLineByLineDefinition) {
    for (VectorLevel level : VectorLevelsHere()) {
        const ScopedVectorLevel forced(level);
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
                                  << " (" << VectorLevelName(level) << ")";
            EXPECT_EQ(count, lines.size());
        }
    }
    console_input[0] = '\0';
}

TEST_F(ConsoleTab, TheFirstUpAfterAStartRecallsTheNewestCommand) {
    WriteHistoryFile("oldest\nmiddle\nnewest\n");
    RestartConsole();
    Key(ImGuiKey_UpArrow);
    EXPECT_STREQ(console_input, "newest");
    Key(ImGuiKey_DownArrow);
    EXPECT_STREQ(console_input, "") << "Down from the newest gives the empty field";
    Key(ImGuiKey_DownArrow);
    EXPECT_STREQ(console_input, "");
    Key(ImGuiKey_UpArrow);
    Key(ImGuiKey_UpArrow);
    EXPECT_STREQ(console_input, "middle");
}

TEST_F(ConsoleTab, RepeatedCommandsAreRecalledOnce) {
    struct Case {
        const char* history;
        std::vector<std::pair<ImGuiKey, const char*>> keys; // key, then the field
    };
    const ImGuiKey up = ImGuiKey_UpArrow, down = ImGuiKey_DownArrow;
    const Case cases[] = {
        {"ls\nls\nls\ndir\ndir\nls\n",
         {{up, "ls"}, {up, "dir"}, {up, "ls"}, {up, "ls"}, {down, "dir"}, {down, "ls"}, {down, ""}}},
        {"same\nsame\nsame\n", {{up, "same"}, {up, "same"}, {down, ""}}},
        {"a\nb\nb\n", {{up, "b"}, {up, "a"}, {down, "b"}, {down, ""}}},
    };
    for (const Case& c : cases) {
        WriteHistoryFile(c.history);
        RestartConsole();
        for (const auto& [key, field] : c.keys) {
            Key(key);
            EXPECT_STREQ(console_input, field) << c.history;
        }
    }
    EXPECT_EQ(ReadFileBytes(dir_ + "OrvelConsoleInput.txt"), "a\nb\nb\n") << "the file keeps every command";
}

TEST_F(ConsoleTab, TheSuggestionIsTheNewestCommandBeginningWithTheText) {
    WriteHistoryFile("echo hello\nplayer.additem f 1\necho world\nEcho World\nx\n");
    RestartConsole();
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"echo w", "orld"},    // the newest of two, case folded; what was typed stays
        {"echo h", "ello"},    // an older one when the newer do not begin so
        {"ECHO HE", "llo"},    // letters A to Z fold
        {"pl", "ayer.additem f 1"},
        {"x", ""},             // a command exactly as typed has nothing to add
        {"zz", ""},
        {"echo hello!", ""},
    };
    for (const auto& c : cases) {
        console_input[0] = '\0';
        console_focus_request = true;
        Type(c.typed);
        Draw();
        EXPECT_EQ(console_suggestion(), c.shown) << c.typed;
        Key(ImGuiKey_Escape); // empties nothing; the next case types anew
        memset(console_input, 0, 64);
        console_focus_request = true;
        Draw();
        Draw();
    }
}

TEST_F(ConsoleTab, RightOrEndAtTheEndTakesTheSuggestionAndEnterRunsOnlyTheTyped) {
    WriteHistoryFile("echo hello\n");
    RestartConsole();
    Type("echo h");
    EXPECT_EQ(console_suggestion(), "ello");
    Key(ImGuiKey_LeftArrow);
    EXPECT_EQ(console_suggestion(), "") << "shown only with the cursor at the end";
    Key(ImGuiKey_RightArrow);
    EXPECT_STREQ(console_input, "echo h") << "Right that reaches the end only moves the cursor";
    Key(ImGuiKey_RightArrow);
    EXPECT_STREQ(console_input, "echo hello");
    Key(ImGuiKey_Backspace);
    Key(ImGuiKey_Backspace);
    Key(ImGuiKey_End);
    EXPECT_STREQ(console_input, "echo hello") << "End takes it too";
    Key(ImGuiKey_Backspace);
    Key(ImGuiKey_Enter);
    EXPECT_EQ(g_commands, (std::vector<std::string>{"echo hell"})) << "Enter runs what is typed";
}

// Many commands that begin alike (the walk then looks near the line first):
// the walk up and down still agrees with a newest-first scan, however far
// apart the distinct commands lie.
TEST(HistorySuggester, RecallOverManyCommandsBeginningAlikeAgreesWithAScan) {
    std::mt19937 random(3);
    const LogBufferHandle history = LogBufferCreate("recall", nullptr);
    std::vector<std::string> lines;
    for (int i = 0; i < 20000; ++i) {
        // Mostly repeats of a few commands, now and then a rare one.
        std::string line = random() % 500 == 0 ? "a rare " + std::to_string(i)
                                                 : std::string("a") + "bcd"[random() % 3];
        if (random() % 3 == 0) line = "b" + line;
        lines.push_back(line);
        LogBufferAppend(history, line.c_str());
    }
    HistorySuggester suggester;
    suggester.Follow(history);
    for (const char* typed : {"a", "A", "a rare", "ab", "b"}) {
        std::vector<int64_t> walk;
        std::vector<std::string> seen;
        const std::string lower = std::string(typed) == "A" ? "a" : typed;
        for (size_t i = lines.size(); i-- > 0;) {
            if (lines[i].compare(0, lower.size(), lower) != 0) continue;
            if (std::find(seen.begin(), seen.end(), lines[i]) != seen.end()) continue;
            seen.push_back(lines[i]);
            walk.push_back(static_cast<int64_t>(i));
        }
        std::vector<int64_t> up;
        for (int64_t line = suggester.Older(history, typed, INT64_MAX); line >= 0;
             line = suggester.Older(history, typed, line)) {
            up.push_back(line);
        }
        EXPECT_EQ(up, walk) << typed;
        std::vector<int64_t> down;
        for (int64_t line = up.empty() ? -1 : up.back(); line >= 0;
             line = suggester.Newer(history, typed, line)) {
            down.push_back(line);
        }
        std::reverse(down.begin(), down.end());
        EXPECT_EQ(down, up) << typed;
    }
}

TEST(HistorySuggester, AgreesWithANewestFirstScanWhateverTheEdits) {
    std::mt19937 random(11);
    const char alphabet[] = "abAB ";
    for (int round = 0; round < 200; ++round) {
        const LogBufferHandle history = LogBufferCreate("suggest", nullptr);
        HistorySuggester suggester;
        std::vector<std::string> lines;
        std::string typed;
        for (int step = 0; step < 60; ++step) {
            const uint32_t action = random() % 11;
            if (action == 10) {
                // A batch, as a restore or a busy hotkey brings them.
                const size_t batch = 60 + random() % 20;
                for (size_t b = 0; b < batch; ++b) {
                    std::string line(random() % 12, 'a');
                    for (char& c : line) c = alphabet[random() % (sizeof alphabet - 1)];
                    lines.push_back(line);
                    LogBufferAppend(history, line.c_str());
                }
            } else if (action == 0) {
                std::string line(random() % 6, 'a');
                for (char& c : line) c = alphabet[random() % (sizeof alphabet - 1)];
                lines.push_back(line);
                LogBufferAppend(history, line.c_str());
            } else if (action == 1) {
                lines.clear();
                LogBufferClear(history);
            } else if (action < 4 && !typed.empty()) {
                typed.resize(random() % typed.size());
            } else {
                typed.push_back(alphabet[random() % (sizeof alphabet - 1)]);
            }
            std::string want;
            for (size_t i = lines.size(); i-- > 0 && !typed.empty();) {
                const std::string& line = lines[i];
                bool begins = line.size() > typed.size();
                for (size_t k = 0; begins && k < typed.size(); ++k)
                    begins = AsciiLower(line[k]) == AsciiLower(typed[k]);
                if (begins) {
                    want = line.substr(typed.size());
                    break;
                }
            }
            ASSERT_EQ(suggester.Suggest(history, typed.c_str()), want)
                << "typed '" << typed << "' round " << round << " step " << step;
            // Recall by beginning: the whole walk up, and back down, against
            // a newest-first scan that offers each text (either case) once.
            if (typed.empty()) continue;
            std::vector<int64_t> walk;
            std::vector<std::string> seen;
            for (size_t i = lines.size(); i-- > 0;) {
                std::string folded = lines[i];
                for (char& c : folded) c = AsciiLower(c);
                bool begins = folded.size() >= typed.size();
                for (size_t k = 0; begins && k < typed.size(); ++k)
                    begins = folded[k] == AsciiLower(typed[k]);
                if (!begins || std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
                seen.push_back(folded);
                walk.push_back(static_cast<int64_t>(i));
            }
            std::vector<int64_t> up;
            for (int64_t line = suggester.Older(history, typed, INT64_MAX); line >= 0;
                 line = suggester.Older(history, typed, line)) {
                up.push_back(line);
            }
            ASSERT_EQ(up, walk) << "typed '" << typed << "' round " << round << " step " << step;
            if (!up.empty()) {
                std::vector<int64_t> down;
                for (int64_t line = up.back(); line >= 0; line = suggester.Newer(history, typed, line))
                    down.push_back(line);
                std::reverse(down.begin(), down.end());
                ASSERT_EQ(down, up);
            }
        }
    }
}

// The newest of lines [0, upto) longer than typed that begin with it, less
// typed: the suggestion's definition.
std::string NewestBeginningWith(const std::vector<std::string>& lines, size_t upto,
                                const std::string& typed) {
    for (size_t i = upto; i-- > 0 && !typed.empty();) {
        const std::string& line = lines[i];
        bool begins = line.size() > typed.size();
        for (size_t k = 0; begins && k < typed.size(); ++k)
            begins = AsciiLower(line[k]) == AsciiLower(typed[k]);
        if (begins) return line.substr(typed.size());
    }
    return "";
}

// A long history indexed a small budget at a time, with commands arriving
// and now and then a batch while the sort is under way: meanwhile a
// suggestion is what the history up to some earlier line would give (none
// before the first order is done), and once Follow says it is done, exactly
// the definition for every text.
TEST(HistorySuggester, AnIndexBuiltInStepsAgreesOnceDoneAndOffersOnlyOlderSuggestionsMeanwhile) {
    std::mt19937 random(23);
    const char alphabet[] = "abAB c";
    const auto random_line = [&] {
        std::string line(1 + random() % 14, 'a');
        for (char& c : line) c = alphabet[random() % (sizeof alphabet - 1)];
        return line;
    };
    for (int round = 0; round < 12; ++round) {
        const LogBufferHandle history = LogBufferCreate("suggest steps", nullptr);
        std::vector<std::string> lines;
        const auto add = [&](size_t count) {
            for (size_t i = 0; i < count; ++i) {
                lines.push_back(random_line());
                LogBufferAppend(history, lines.back().c_str());
            }
        };
        // Several sorted blocks and merge passes, and a last run of its own.
        add(5000 + random() % 9000);
        HistorySuggester suggester;
        const std::string typed = random_line().substr(0, 1 + random() % 3);
        int steps = 0;
        bool offered = false;
        while (!suggester.Follow(history, 1 + random() % 40000)) {
            ASSERT_LT(++steps, 100000) << "the index was never done, round " << round;
            const std::string got = suggester.Suggest(history, typed.c_str(), 1);
            bool possible = got.empty() && !offered;
            for (size_t upto = lines.size(); !possible && upto > 0; --upto)
                possible = got == NewestBeginningWith(lines, upto, typed);
            ASSERT_TRUE(possible) << "'" << got << "' for '" << typed << "', round " << round;
            offered = offered || !got.empty();
            const uint32_t arrive = random() % 200;
            if (arrive < 3) add(1);
            if (arrive == 3) add(65 + random() % 100); // more than are put in one by one
        }
        EXPECT_GT(steps, 10) << "a small budget spreads the index over many steps";
        for (int check = 0; check < 30; ++check) {
            const std::string text = random_line().substr(0, 1 + random() % 4);
            ASSERT_EQ(suggester.Suggest(history, text.c_str(), 1),
                      NewestBeginningWith(lines, lines.size(), text))
                << "'" << text << "', round " << round;
        }
    }
}

// The console tab with a long history: its first frame leaves most of the
// index for later frames, and the suggestion comes once it is done.
TEST_F(ConsoleTab, TheSuggestionOfALongHistoryComesAfterTheIndexIsBuiltOverFrames) {
    std::string file = "zz the oldest command\n";
    for (int i = 0; i < 300000; ++i) file += "player.additem " + std::to_string(i) + " 1\n";
    WriteHistoryFile(file);
    RestartConsole();
    Type("zz");
    int frames = 0;
    while (console_suggestion() != " the oldest command") {
        ASSERT_LT(++frames, 2000) << "the suggestion never came";
        Draw();
    }
    EXPECT_GT(frames, 3) << "the index of 300,001 lines was built in one frame";
}

TEST_F(ConsoleTab, ASearchViewDrawsExactlyItsMatches) {
    Print("alpha");
    Print("beta");
    Print("alphabet");
    const struct {
        const char* text;
        std::vector<std::string> rows;
        const char* status;
    } cases[] = {
        {"zzz", {}, "0 matching lines"},
        {"alpha", {"alpha", "alphabet"}, "2 matching lines"},
        {"bet", {"beta", "alphabet"}, "2 matching lines"},
        {"beta", {"beta"}, "1 matching line"},
        {"-alpha", {"beta"}, "1 matching line"},
        {"", {"alpha", "beta", "alphabet"}, "3 matching lines"},
    };
    Key(ImGuiKey_Tab); // Search Output, before any search found anything
    for (const auto& c : cases) {
        Retype(c.text);
        EXPECT_EQ(DrawnRows(), c.rows) << "'" << c.text << "'";
        EXPECT_EQ(console_status_text(), c.status) << "'" << c.text << "'";
    }
}

TEST_F(ConsoleTab, TabWithATextNothingMatchesShowsNoLine) {
    Print("one");
    Print("two");
    Type("zzz");
    EXPECT_EQ(DrawnRows(), (std::vector<std::string>{"one", "two"})) << "Command Mode shows every line";
    Key(ImGuiKey_Tab);
    EXPECT_EQ(DrawnRows(), std::vector<std::string>{});
    Key(ImGuiKey_Tab); // Search History
    EXPECT_EQ(DrawnRows(), std::vector<std::string>{});
}

TEST_F(ConsoleTab, AClearFollowedByAsManyLinesForgetsTheOldResult) {
    Print("match one");
    Print("other");
    Key(ImGuiKey_Tab);
    Type("match");
    ASSERT_EQ(output_matches, (std::vector<uint32_t>{0}));
    LogBufferClear(console_output); // another mod's doing, between two frames
    Print("something else");
    Print("a match again");
    Draw();
    EXPECT_EQ(output_matches, (std::vector<uint32_t>{1}));
    EXPECT_EQ(DrawnRows(), (std::vector<std::string>{"a match again"}));

    // A chosen line and a selection go with the clear too.
    Key(ImGuiKey_Enter);
    ASSERT_EQ(QuadsOfColour(kConsoleMarkColour).size(), 1u);
    ClickRow("something else");
    LogBufferClear(console_output);
    Print("third");
    Print("fourth");
    Draw();
    EXPECT_TRUE(QuadsOfColour(kConsoleMarkColour).empty());
    EXPECT_EQ(DrawnRows(), std::vector<std::string>{}) << "back to the (empty) matches";
    ASSERT_TRUE(ui_->ClickLabel("Copy", draw_));
    EXPECT_EQ(g_clipboard, "") << "no selected line survived";
}

// Lines "line 0" to "line 399"; lines 50, 150, 250 and 350 also say "hit".
class ConsoleSteps : public ConsoleTab {
  protected:
    void SetUp() override {
        ConsoleTab::SetUp();
        for (int i = 0; i < 400; ++i) {
            char line[32];
            snprintf(line, sizeof line, i % 100 == 50 ? "line %d hit" : "line %d", i);
            Print(line);
        }
        Key(ImGuiKey_Tab);
        Type("hit");
    }
    // The marked row is drawn, and about the middle of the view.
    void ExpectMarkedInTheMiddle(int line) {

        char text[32];
        snprintf(text, sizeof text, "line %d hit", line);
        const HeadlessImgui::Item* row = Row(text);
        ASSERT_NE(row, nullptr) << text;
        const auto rows = DrawnRows();
        ASSERT_GT(rows.size(), 10u) << "the full view";
        const size_t at = std::find(rows.begin(), rows.end(), text) - rows.begin();
        EXPECT_NEAR(static_cast<double>(at), rows.size() / 2.0, rows.size() / 6.0 + 1) << text;
    }
};

const std::vector<std::string> kHits = {"line 50 hit", "line 150 hit", "line 250 hit", "line 350 hit"};

TEST_F(ConsoleSteps, EnterAndF3StepThroughTheMatchesInTheFullView) {
    EXPECT_EQ(DrawnRows(), kHits);
    Key(ImGuiKey_Enter);
    Draw();
    ExpectMarkedInTheMiddle(50);
    EXPECT_EQ(console_status_text(), "Match 1 of 4 (F3 next, Shift+F3 previous)");
    const struct {
        bool shift;
        int line;
        const char* status;
    } steps[] = {
        {false, 150, "Match 2 of 4 (F3 next, Shift+F3 previous)"},
        {false, 250, "Match 3 of 4 (F3 next, Shift+F3 previous)"},
        {false, 350, "Match 4 of 4 (F3 next, Shift+F3 previous)"},
        {false, 50, "Match 1 of 4 (F3 next, Shift+F3 previous)"}, // round the end
        {true, 350, "Match 4 of 4 (F3 next, Shift+F3 previous)"},
        {true, 250, "Match 3 of 4 (F3 next, Shift+F3 previous)"},
    };
    for (const auto& step : steps) {
        Chord(step.shift ? ImGuiMod_Shift : 0, ImGuiKey_F3);
        ExpectMarkedInTheMiddle(step.line);
        EXPECT_EQ(console_status_text(), step.status);
    }
    Type("!"); // the next search
    EXPECT_EQ(console_status_text(), "0 matching lines");
    EXPECT_EQ(DrawnRows(), std::vector<std::string>{});
    Key(ImGuiKey_Backspace);
    EXPECT_EQ(DrawnRows(), kHits) << "the mark lasted until the next search";
}

TEST_F(ConsoleSteps, ADoubleClickOnAMatchShowsItInTheFullView) {
    ClickRow("line 250 hit", 0, true);
    ExpectMarkedInTheMiddle(250);
    ASSERT_TRUE(ui_->ClickLabel("Matches", draw_));
    console_focus_request = true; // the player clicks the field again
    Draw();
    EXPECT_EQ(DrawnRows(), kHits);
    Chord(ImGuiMod_Shift, ImGuiKey_F3); // on from the marked line
    ExpectMarkedInTheMiddle(150);
}

TEST_F(ConsoleTab, SelectedLinesAreCopiedOneLineFeedEach) {
    for (const char* line : {"a", "b", "c", "d", "e", "f"}) Print(line);
    struct Click {
        const char* row;
        ImGuiKeyChord mods;
    };
    const struct {
        std::vector<Click> clicks;
        bool select_all;
        const char* copied;
    } cases[] = {
        {{{"c", 0}}, false, "c\n"},
        {{{"b", 0}, {"e", ImGuiMod_Shift}}, false, "b\nc\nd\ne\n"},
        {{{"e", 0}, {"b", ImGuiMod_Shift}}, false, "b\nc\nd\ne\n"},
        {{{"a", 0}, {"c", ImGuiMod_Ctrl}, {"f", ImGuiMod_Ctrl}, {"c", ImGuiMod_Ctrl}}, false, "a\nf\n"},
        {{{"d", 0}}, true, "a\nb\nc\nd\ne\nf\n"},
    };
    for (const auto& c : cases) {
        for (const Click& click : c.clicks) ClickRow(click.row, click.mods);
        if (c.select_all) Chord(ImGuiMod_Ctrl, ImGuiKey_A);
        Chord(ImGuiMod_Ctrl, ImGuiKey_C);
        EXPECT_EQ(g_clipboard, c.copied);
    }
    // "Copy" copies the selection, and with none every line shown.
    ClickRow("b");
    ASSERT_TRUE(ui_->ClickLabel("Copy", draw_));
    EXPECT_EQ(g_clipboard, "b\n");
    ASSERT_TRUE(ui_->ClickLabel("Command Mode  ", draw_)); // the keyboard back to the field
    Key(ImGuiKey_Tab);
    Type("c");
    ASSERT_EQ(DrawnRows(), (std::vector<std::string>{"c"}));
    ASSERT_TRUE(ui_->ClickLabel("Copy", draw_));
    EXPECT_EQ(g_clipboard, "c\n");
    Retype("-c");
    ClickRow("a");
    ClickRow("e", ImGuiMod_Shift);
    Chord(ImGuiMod_Ctrl, ImGuiKey_C);
    EXPECT_EQ(g_clipboard, "a\nb\nd\ne\n") << "a range of a filtered view holds only its lines";
}

// A copy put together in steps of any budget gives the text a copy in one go
// gives, for every line, listed lines in runs and apart, and a list that
// names no line; lines that arrive during the copy are not in it; a clear
// during the copy drops it.
TEST(LinesTextCopy, InStepsTheTextOfTheLinesNamedWhenItBegan) {
    std::mt19937 random(31);
    for (int round = 0; round < 60; ++round) {
        const LogBufferHandle buffer = LogBufferCreate("copy steps", nullptr);
        // Small chunks, so that runs cross from one to the next.
        const uint32_t count = 1 + random() % 3000;
        for (uint32_t i = 0; i < count; ++i) {
            std::string line(random() % 3 == 0 ? random() % 300 : random() % 12, 'x');
            for (char& c : line) c = static_cast<char>('a' + random() % 26);
            LogBufferAppend(buffer, line.c_str());
        }
        std::vector<uint32_t> listed;
        for (uint32_t i = 0; i < count; ++i) {
            if (random() % 3 != 0) listed.push_back(i);
        }
        const struct {
            const uint32_t* lines;
            uint32_t count;
        } cases[] = {{nullptr, count},
                     {nullptr, static_cast<uint32_t>(random() % count)},
                     {listed.data(), static_cast<uint32_t>(listed.size())},
                     {listed.data(), 0}};
        for (const auto& c : cases) {
            std::string want;
            AppendLinesText(buffer, c.lines, c.count, &want);
            LinesTextCopy copy;
            copy.Start(buffer, c.lines, c.count);
            int steps = 0;
            while (!copy.Step(1 + random() % 4000)) {
                ASSERT_LT(++steps, 1000000) << "the copy never ended";
                if (random() % 20 == 0) LogBufferAppend(buffer, "arrived during the copy");
            }
            ASSERT_TRUE(copy.whole());
            ASSERT_EQ(copy.text(), want) << "round " << round << ", " << c.count << " lines"
                                         << (c.lines ? " listed" : "");
        }
        LinesTextCopy copy;
        copy.Start(buffer, nullptr, LogBufferGetLineCount(buffer));
        copy.Step(1);
        LogBufferClear(buffer);
        LogBufferAppend(buffer, "after the clear");
        EXPECT_TRUE(copy.Step(0));
        EXPECT_FALSE(copy.whole()) << "a copy of lines that a clear took went on";
    }
}

// Copying a long output: the frame of the click leaves most of the text for
// later frames, and the clipboard then gets exactly every line.
TEST_F(ConsoleTab, ALongCopySpreadsOverFramesAndGivesExactlyTheLines) {
    std::string want;
    for (int i = 0; i < 200000; ++i) {
        const std::string line = "[" + std::to_string(i) + "] Item added: ammo to the inventory";
        Print(line.c_str());
        want += line + "\n";
    }
    ASSERT_TRUE(ui_->ClickLabel("Copy", draw_));
    EXPECT_EQ(g_clipboard, "(untouched)") << "the copy of 200,000 lines was done in one frame";
    int frames = 0;
    while (g_clipboard == "(untouched)") {
        ASSERT_LT(++frames, 2000) << "the copy never reached the clipboard";
        Print("printed during the copy");
        Draw();
    }
    const int printed = frames;
    EXPECT_EQ(g_clipboard.size(), want.size());
    EXPECT_TRUE(g_clipboard == want) << "the clipboard holds other text than the lines shown";

    // Closed right after the click (or on another tab): the frames that do
    // not draw the tab carry the copy on.
    g_clipboard = "(untouched)";
    Draw();
    Draw();
    ASSERT_TRUE(ui_->ClickLabel("Copy", draw_));
    ASSERT_EQ(g_clipboard, "(untouched)");
    for (frames = 0; g_clipboard == "(untouched)";) {
        ASSERT_LT(++frames, 2000) << "the copy stopped with the tab";
        ConsoleFrameEnded();
    }
    for (int i = 0; i < printed; ++i) want += "printed during the copy\n";
    EXPECT_EQ(g_clipboard.size(), want.size());
    EXPECT_TRUE(g_clipboard == want) << "the second copy holds other text than the lines shown";
}

TEST_F(ConsoleTab, AnyTextReachesTheGameTheFileAndComesBackAfterARestart) {
    const char* const texts[] = {
        "say \xc3\xa9t\xc3\xa9 \xc3\x9f",            // Latin
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",      // CJK
        "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", // Cyrillic
        "\xe2\x82\xac 5 \xe2\x80\x94 \xe2\x84\xa2",       // symbols
    };
    for (const char* text : texts) Submit(text);
    ASSERT_EQ(g_commands.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(g_commands[i], texts[i]);
    EXPECT_EQ(ReadFileBytes(dir_ + "OrvelConsoleInput.txt"),
              std::string(texts[0]) + "\n" + texts[1] + "\n" + texts[2] + "\n" + texts[3] + "\n");
    RestartConsole();
    for (size_t i = 4; i-- > 0;) {
        Key(ImGuiKey_UpArrow);
        EXPECT_STREQ(console_input, texts[i]);
    }
    Key(ImGuiKey_Tab);
    Key(ImGuiKey_Tab);
    Retype("\xe6\x97\xa5");
    EXPECT_EQ(DrawnRows(), std::vector<std::string>{texts[1]});
}

TEST_F(ConsoleTab, ACommandCutToTheGamesLengthKeepsWholeCharacters) {
    const struct {
        size_t ascii; // bytes before the two-byte character
        size_t kept;
    } cases[] = {{509, 511}, {510, 510}, {511, 511}, {100, 106}};
    for (const auto& c : cases) {
        g_commands.clear();
        const std::string command = std::string(c.ascii, 'a') + "\xc3\xa9" + "tail";
        console_game->RunCommand(command.c_str());
        ASSERT_EQ(g_commands.size(), 1u);
        EXPECT_EQ(g_commands[0], command.substr(0, c.kept)) << c.ascii;
    }
}

TEST_F(ConsoleTab, MatchedTextIsHighlightedInEveryShownLine) {
    Print("alpha");
    Print("an alphabet of alpha");
    Print("ALPHA beta");
    Key(ImGuiKey_Tab);
    const struct {
        const char* text;
        size_t highlights;
    } cases[] = {{"alpha", 4}, {"alpha beta", 2}, {"zzz", 0}, {"alpha -beta", 3}};
    for (const auto& c : cases) {
        Retype(c.text);
        EXPECT_EQ(QuadsOfColour(kConsoleHighlightColour).size(), c.highlights) << c.text;
    }
    // Each span covers the matched characters of its line.
    Retype("bet");
    const auto quads = QuadsOfColour(kConsoleHighlightColour);
    ASSERT_EQ(quads.size(), 2u);
    const float glyph = ImGui::CalcTextSize("x").x;
    for (const auto& [x0, x1] : quads) EXPECT_NEAR(x1 - x0, 3 * glyph, 0.5f);
    EXPECT_TRUE(QuadsOfColour(kConsoleMarkColour).empty()) << "no line is chosen yet";
    Key(ImGuiKey_Enter);
    EXPECT_EQ(QuadsOfColour(kConsoleMarkColour).size(), 1u) << "the chosen line is marked";
}
