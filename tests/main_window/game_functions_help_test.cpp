// The Help tab's "Game functions" section and the console tab's notice of a
// missing function: each state as the player reads it, and the report.
#include "main_window/game_functions_help.h"
#include "support/test_support.h"
#include "main_window/main_window.h"
#include "settings/settings_fixture.h"
#include "support/headless_imgui.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class GameFunctionsHelp : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // The report is a global that the functions under test read directly, so it is rebuilt
        // before each test and reset afterwards.
        game_discovery_report = GameDiscoveryReport{};
        game_discovery_report.ran = true;
        game_discovery_report.has_game_version = true;
        game_discovery_report.game_version = kNewestSupportedGame;
        // The starting point is a healthy run: every function found by the first of two built-ins.
        // A test then changes only the fields it is about.
        for (FunctionDiscovery& f : game_discovery_report.functions) {
            f.state = FunctionState::kFound;
            f.builtin = 1;
            f.builtin_count = 2;
        }
    }
    void TearDown() override {
        game_discovery_report = GameDiscoveryReport{};
        SettingsTest::TearDown();
    }
};

} // namespace

TEST_F(GameFunctionsHelp, EachStateAsThePlayerReadsIt) {
    struct Case {
        const char* state;
        // Changes the healthy entry into the state being described. A plain function pointer is
        // enough because the lambdas capture nothing.
        void (*set)(FunctionDiscovery*);
    };
    // A hook's owner is put in front of the text, and the function's state decides the ending:
    // still found, or not used. The nearest count appears only when has_nearest is set, so a bare
    // "not found" is a case of its own.
    const Case cases[] = {
        {"found: built-in 1", [](FunctionDiscovery*) {}},
        {"found: built-in 2", [](FunctionDiscovery* f) { f->builtin = 2; }},
        {"found: file line 3", [](FunctionDiscovery* f) { f->builtin = 0; f->file_line = 3; }},
        {"already hooked by OtherMod.dll+0x1234, found: built-in 1",
         [](FunctionDiscovery* f) { f->from_file = true; f->hooked_by = "OtherMod.dll+0x1234"; }},
        {"ambiguous: not used",
         [](FunctionDiscovery* f) { f->state = FunctionState::kAmbiguous; }},
        {"not found, nearest 30 of 31",
         [](FunctionDiscovery* f) {
             f->state = FunctionState::kNotFound;
             f->has_nearest = true;
             f->nearest_matching = 30;
             f->nearest_count = 31;
         }},
        {"not found", [](FunctionDiscovery* f) { f->state = FunctionState::kNotFound; }},
        {"already hooked by OtherMod.dll+0x10, not used",
         [](FunctionDiscovery* f) {
             f->state = FunctionState::kNotFound;
             f->hooked_by = "OtherMod.dll+0x10";
         }},
    };
    for (const Case& c : cases) {
        // A copy, so one case's changes don't reach the next or the shared report.
        FunctionDiscovery result = game_discovery_report.functions[0];
        c.set(&result);
        EXPECT_EQ(GameFunctionState(result), c.state);
    }
    game_discovery_report.ran = false;
    // The entry itself still says found. The report's ran flag outranks it, since without a search
    // no entry means anything.
    EXPECT_EQ(GameFunctionState(game_discovery_report.functions[0]), "not searched");
}

TEST_F(GameFunctionsHelp, VersionNoticeAndConsoleNotice) {
    EXPECT_EQ(GameVersionText(), "Game version: 1.13.61");
    EXPECT_EQ(GameVersionNotice(), "");
    EXPECT_EQ(ConsoleMissingFunctionsText(), "");
    game_discovery_report.game_version = GameVersion{{1, 14, 70, 0}};
    // The version has four parts, but only the first three are shown.
    EXPECT_EQ(GameVersionText(), "Game version: 1.14.70");
    EXPECT_EQ(GameVersionNotice(), "Not a version named above (1.11.36 - 1.13.61): the table says what works");
    // The notice must follow directly on the line after the version in the copied report.
    EXPECT_NE(GameFunctionsReport().find("Game version: 1.14.70\nNot a version named above"), std::string::npos);
    game_discovery_report.has_game_version = false;
    // The number 1.14.70 is still stored here, but without has_game_version it is neither shown
    // nor judged, so the notice is empty too.
    EXPECT_NE(GameVersionText().find("unknown"), std::string::npos);
    EXPECT_EQ(GameVersionNotice(), "");

    // The functions the console tab needs; the pause and form functions
    // only take their own features away.
    game_discovery_report.functions[kIsGamePaused].state = FunctionState::kNotFound;
    game_discovery_report.functions[kGetFormName].state = FunctionState::kNotFound;
    EXPECT_EQ(ConsoleMissingFunctionsText(), "");
    // Ambiguous counts as missing just like not found, because a function with several candidates
    // is not used.
    game_discovery_report.functions[kConsolePrint].state = FunctionState::kAmbiguous;
    EXPECT_EQ(ConsoleMissingFunctionsText(), "The game's function ConsolePrint was not found: see Mod Menu > Help");
    game_discovery_report.functions[kExecuteCommand].state = FunctionState::kNotFound;
    // With two names the sentence turns plural. ExecuteCommand comes first although it was marked
    // second, so the order does not depend on which was lost first.
    EXPECT_EQ(ConsoleMissingFunctionsText(),
              "The game's functions ExecuteCommand, ConsolePrint were not found: see Mod Menu > Help");
}

TEST_F(GameFunctionsHelp, CopyReportHoldsVersionsTableAndLog) {
    game_discovery_report.functions[kConsolePrint].state = FunctionState::kNotFound;
    game_discovery_report.functions[kConsolePrint].has_nearest = true;
    game_discovery_report.functions[kConsolePrint].nearest_matching = 29;
    game_discovery_report.functions[kConsolePrint].nearest_count = 31;
    // The log of a run as the report reads it from the DLL's folder (this
    // test's folder; the test program's own log lies elsewhere).
    ASSERT_NE(dir_ + "OrvelConsoleLog.txt", ProcessDirectory() + "OrvelConsoleLog.txt");
    // Binary mode keeps the line end as a single newline.
    if (FILE* log = fopen((dir_ + "OrvelConsoleLog.txt").c_str(), "wb")) {
        fputs("game_hook_init_win32.cpp:GameHook_Init:1> Game version: 1.13.61\n", log);
        fclose(log);
    }
    HeadlessImgui ui;
    // Draws the section once before the click, so the button has been laid out.
    ui.Frame(DrawGameFunctions);
    ASSERT_TRUE(ui.ClickLabel("Copy report", DrawGameFunctions));
    // ImGui may return null for the clipboard, and a std::string must not be built from null.
    const std::string copied = ImGui::GetClipboardText() ? ImGui::GetClipboardText() : "";
    // The button must copy exactly what the report function returns; the parts below then check
    // that text's content.
    EXPECT_EQ(copied, GameFunctionsReport());
    for (const char* part : {"OrvelConsole 1.4.3\nGame version: 1.13.61\n",
                             "ExecuteCommand: found: built-in 1 (needed for commands)\n",
                             "ConsolePrint: not found, nearest 29 of 31 (needed for output)\n",
                             "GetFormName: found: built-in 1 (needed for form lookups)\n",
                             "OrvelConsoleLog.txt, first lines:\n", "> Game version: 1.13.61\n"}) {
        EXPECT_NE(copied.find(part), std::string::npos) << part << "\nin:\n" << copied;
    }
}
