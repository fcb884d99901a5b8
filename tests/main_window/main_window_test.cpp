// The main window: first placement and font scale, the initial tab choice
// with one, two and three mod tabs, tabs of equal names, and the Mod Menu
// pages.
#include "input/ui_toggle.h"
#include "main_window/main_window.h"
#include "settings/settings_fixture.h"
#include "settings/settings_tab.h"
#include "hotkeys/hotkeys_tab.h"
#include "simple_draw/simple_draw.h"
#include "support/headless_imgui.h"

#include <imgui_internal.h>

#include <string>
#include <vector>

namespace {

// Draws the main window without a real display and checks its placement, tabs, links and pad
// control through Dear ImGui's own state. The Draw functions stand in for mods and put a letter
// into g_drawn, which Frame clears, fills by drawing one frame and reads back, so a test sees
// which mod tab was open. Placement, tab choice and font scale live in globals that outlast a
// test, so SetUp puts them back before mods are registered and frames drawn. Clicks, key presses
// and changed globals mostly show a frame or more later, hence the extra Frame calls.
std::vector<std::string> g_drawn; // whose content each frame drew

void DrawP(void*) { g_drawn.push_back("P"); }
void DrawQ(void*) { g_drawn.push_back("Q"); }
void DrawR(void*) { g_drawn.push_back("R"); }

class MainWindow : public SettingsTest {
  protected:
    // The base class goes first, then the window's own globals. InitialTabChoice also calls this
    // in its loop, so it must stay fit to run several times within one test.
    void SetUp() override {
        SettingsTest::SetUp();
        MainWindowPlaced = false;
        ModTabShown = false;
        FontScaleOverride = 0;
        SettingsSelectedMod = 0;
        HotkeysSelectedMod = 0xFFFFFFFF;
        HotkeysFirstRow = 0;
        HotkeysRowCount = 0;
        g_drawn.clear();
    }
    // Frames with the window drawn on its own, as the overlay draws it.
    std::string Frame(HeadlessImgui& ui) {
        g_drawn.clear();
        ui.Frame(DrawMainWindow, true);
        // "-" means that no mod callback ran, as when the Mod Menu is open or the tab choice has
        // not settled. If several ran in one frame, the last one counts.
        return g_drawn.empty() ? "-" : g_drawn.back();
    }
};

} // namespace

TEST_F(MainWindow, FirstUsePlacementAndFontScale) {
    HeadlessImgui ui(1920, 1080);
    Frame(ui);
    ImGuiWindow* window = ImGui::FindWindowByName("OrvelConsole");
    ASSERT_NE(window, nullptr);
    // The first placement takes half the display and centres it: 1920 / 2 = 960 wide and (1920 -
    // 960) / 2 = 480 from the left, 1080 / 2 = 540 high and (1080 - 540) / 2 = 270 from the top.
    EXPECT_EQ(window->Pos.x, 480);
    EXPECT_EQ(window->Pos.y, 270);
    EXPECT_EQ(window->Size.x, 960);
    EXPECT_EQ(window->Size.y, 540);
    // SetUp left 0, which stands for no stored scale; the first frame turns it into 100 percent, a
    // factor of 1.0.
    EXPECT_EQ(FontScaleOverride, 100u);
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 1.0f);

    // Later the window stays where the player put it.
    ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
    ImGui::SetWindowPos("OrvelConsole", ImVec2(10, 20));
    Frame(ui);
    EXPECT_EQ(window->Pos.x, 10);
    EXPECT_EQ(window->Pos.y, 20);
}

TEST_F(MainWindow, AStoredFontScaleIsUsed) {
    FontScaleOverride = 150;
    HeadlessImgui ui;
    Frame(ui);
    EXPECT_EQ(FontScaleOverride, 150u);
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 1.5f);
}

TEST_F(MainWindow, InitialTabChoice) {
    // Frame 1 draws no mod. With several tabs the last registered one shows in frame 2 and the one
    // before it from frame 3 on, so three mods give "-", R, Q, Q. A single mod has no such step
    // and stays on P.
    struct Case {
        std::vector<DrawCallback> tabs;
        std::vector<std::string> frames; // content drawn in frames 1, 2, 3, 4
    } cases[] = {
        {{}, {"-", "-", "-", "-"}},
        {{DrawP}, {"-", "P", "P", "P"}},
        {{DrawP, DrawQ}, {"-", "Q", "P", "P"}},
        {{DrawP, DrawQ, DrawR}, {"-", "R", "Q", "Q"}},
    };
    for (const Case& c : cases) {
        // gtest runs SetUp once per test, not per case; without this call the placement and tab
        // flags of the case before would carry over.
        SetUp();
        const char* names[] = {"ModP", "ModQ", "ModR"};
        for (size_t i = 0; i < c.tabs.size(); ++i) RegisterDrawCallback(RegisterMod(names[i]), c.tabs[i]);
        HeadlessImgui ui;
        std::vector<std::string> frames;
        for (int frame = 0; frame < 4; ++frame) frames.push_back(Frame(ui));
        EXPECT_EQ(frames, c.frames) << c.tabs.size() << " mod tabs";
        EXPECT_TRUE(ui.HasLabel("Mod Menu"));
    }
}

TEST_F(MainWindow, EqualNamesStillMakeTwoTabs) {
    RegisterDrawCallback(RegisterMod("Twin"), DrawP);
    RegisterDrawCallback(RegisterMod("Twin"), DrawQ);
    HeadlessImgui ui;
    std::vector<std::string> frames;
    for (int frame = 0; frame < 4; ++frame) frames.push_back(Frame(ui));
    // This is the sequence of two tabs with different names. Dear ImGui derives a tab's identity
    // from its label, so two plain "Twin" labels would clash and could not show P and Q in turn.
    EXPECT_EQ(frames, (std::vector<std::string>{"-", "Q", "P", "P"})) << "two tabs, each its own";
    int twins = 0;
    for (const auto& item : ui.items()) twins += item.label == "Twin";
    EXPECT_EQ(twins, 2);
}

TEST_F(MainWindow, ModMenuChosenByThePlayerStaysChosen) {
    RegisterDrawCallback(RegisterMod("ModP"), DrawP);
    HeadlessImgui ui;
    for (int frame = 0; frame < 3; ++frame) Frame(ui);
    ASSERT_TRUE(ui.ClickLabel("Mod Menu", DrawMainWindow, true));
    // Several frames are looked at because the automatic choice runs over more than one frame; a
    // late step of it would bring P back.
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(Frame(ui), "-");
    EXPECT_TRUE(ui.HasLabel("Settings"));
    EXPECT_TRUE(ui.HasLabel("Hotkeys"));
    EXPECT_TRUE(ui.HasLabel("Help"));
}

TEST_F(MainWindow, HelpTabLinks) {
    std::vector<std::string> opened;
    // A lambda without captures cannot reach the local vector, but it can name a static, so this
    // pointer leads it there. It is set again on each run because its initialiser runs only once.
    static std::vector<std::string>* sink = nullptr;
    sink = &opened;
    simple_draw::OpenLink = [](const char* link) { sink->push_back(link); };
    HeadlessImgui ui;
    for (int frame = 0; frame < 3; ++frame) Frame(ui);
    ASSERT_TRUE(ui.ClickLabel("Help", DrawMainWindow, true));
    Frame(ui);
    ASSERT_TRUE(ui.ClickLabel("Open Read-Me", DrawMainWindow, true));
    ASSERT_TRUE(ui.ClickLabel("Open Log File", DrawMainWindow, true));
    ASSERT_TRUE(ui.ClickLabel("Open Config File", DrawMainWindow, true));
    ASSERT_TRUE(ui.ClickLabel("Open OrvelConsole Folder", DrawMainWindow, true));
    EXPECT_EQ(opened, (std::vector<std::string>{dir_ + "OrvelConsole-ReadMe.txt", dir_ + "OrvelConsoleLog.txt",
                                                 dir_ + "OrvelConsoleConfig.txt", dir_}));
    // The default build names no web address: nothing leads off-line.
    EXPECT_STREQ(kProjectUrl, "");
    EXPECT_FALSE(ui.HasLabel("Project Home"));
    simple_draw::OpenLink = simple_draw::OpenLinkWithShell;
}

TEST_F(MainWindow, FitInsideMovesAndShrinksOnlyWhatDoesNotShow) {
    const ImVec2 display(1280, 720);
    // A size is cut to the display first, then the position is held between 0 and display minus
    // size on each axis. In the last row 2000 becomes 1280, so x is 0, while the height 200 stays
    // and y goes from 600 to 720 - 200 = 520.
    const struct {
        ImVec2 pos, size, want_pos, want_size;
        bool moved;
    } cases[] = {
        {{100, 100}, {640, 360}, {100, 100}, {640, 360}, false},
        {{0, 0}, {1280, 720}, {0, 0}, {1280, 720}, false},
        {{5000, 5000}, {640, 360}, {640, 360}, {640, 360}, true},
        {{-300, 200}, {640, 360}, {0, 200}, {640, 360}, true},
        {{900, -40}, {640, 360}, {640, 0}, {640, 360}, true},
        {{200, 100}, {1920, 1080}, {0, 0}, {1280, 720}, true},
        {{-9000, 600}, {2000, 200}, {0, 520}, {1280, 200}, true},
    };
    for (const auto& c : cases) {
        ImVec2 pos, size;
        // Both outputs are checked for the unmoved rows too, so they must be filled with the input
        // values when the result is false.
        EXPECT_EQ(MainWindowFitInside(c.pos, c.size, display, &pos, &size), c.moved)
            << c.pos.x << "," << c.pos.y;
        EXPECT_EQ(pos.x, c.want_pos.x);
        EXPECT_EQ(pos.y, c.want_pos.y);
        EXPECT_EQ(size.x, c.want_size.x);
        EXPECT_EQ(size.y, c.want_size.y);
    }
}

// A window the player left partly outside stays so while shown, also when
// the display shrinks; the next opening puts all of it back on the display.
TEST_F(MainWindow, TheWindowComesBackInsideTheDisplayWhenTheOverlayOpens) {
    HeadlessImgui ui(1920, 1080);
    Frame(ui);
    ImGuiWindow* window = ImGui::FindWindowByName("OrvelConsole");
    ASSERT_NE(window, nullptr);
    ImGui::SetWindowPos("OrvelConsole", ImVec2(1700, 900));
    Frame(ui);
    EXPECT_EQ(window->Pos.x, 1700) << "while shown the player's place stands";
    // Raising the counter stands for the overlay being opened again; the next frame drawn does the
    // fitting.
    OverlayOpenings.fetch_add(1);
    Frame(ui);
    EXPECT_EQ(window->Pos.x, 1920 - 960);
    EXPECT_EQ(window->Pos.y, 1080 - 540);

    ImGui::GetIO().DisplaySize = ImVec2(800, 600); // a new resolution
    Frame(ui);
    EXPECT_GT(window->Pos.x + window->Size.x, 800) << "while shown it is not fitted";
    OverlayOpenings.fetch_add(1);
    Frame(ui);
    EXPECT_EQ(window->Pos.x, 0);
    // The width 960 is cut to 800, which leaves x = 0. The height 540 still fits into 600, so only
    // y is held back, to 600 - 540 = 60.
    EXPECT_EQ(window->Pos.y, 60);
    EXPECT_EQ(window->Size.x, 800);
    EXPECT_EQ(window->Size.y, 540);
}

TEST_F(MainWindow, ResetWindowLayoutPlacesTheWindowAsAtItsFirstOpening) {
    HeadlessImgui ui(1920, 1080);
    for (int frame = 0; frame < 3; ++frame) Frame(ui);
    ImGui::SetWindowPos("OrvelConsole", ImVec2(10, 10));
    ImGui::SetWindowSize("OrvelConsole", ImVec2(700, 400));
    Frame(ui);
    ASSERT_TRUE(ui.ClickLabel("Help", DrawMainWindow, true));
    // The Help page's button must have been drawn before the next click can find it by its label.
    Frame(ui);
    ASSERT_TRUE(ui.ClickLabel("Reset window layout", DrawMainWindow, true));
    Frame(ui);
    const ImGuiWindow* window = ImGui::FindWindowByName("OrvelConsole");
    EXPECT_EQ(window->Pos.x, 480);
    EXPECT_EQ(window->Pos.y, 270);
    EXPECT_EQ(window->Size.x, 960);
    EXPECT_EQ(window->Size.y, 540);
}

// The pad's shoulders walk the top tab bar (both ways, round its ends);
// its triggers walk the Mod Menu's pages.
TEST_F(MainWindow, ThePadsShouldersSwitchTabs) {
    const ModHandle p = RegisterMod("ModP");
    RegisterDrawCallback(p, DrawP);
    RegisterConfigCallback(p, [](ConfigAction) {}); // the Settings page lists it
    RegisterDrawCallback(RegisterMod("ModQ"), DrawQ);
    HeadlessImgui ui;
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad; // a pad is read
    for (int frame = 0; frame < 3; ++frame) Frame(ui);
    // Two mods settle on P from frame 3, which gives the shoulder presses below a known starting
    // tab.
    ASSERT_EQ(Frame(ui), "P");
    auto press = [&](ImGuiKey key) {
        ui.Key(key, DrawMainWindow, true);
        Frame(ui);
        return Frame(ui);
    };
    EXPECT_EQ(press(ImGuiKey_GamepadR1), "Q");
    EXPECT_EQ(press(ImGuiKey_GamepadR1), "-") << "past the last tab: Mod Menu";
    EXPECT_TRUE(ui.HasLabel("Save Configuration")) << "the Settings page";
    press(ImGuiKey_GamepadR2);
    // The Hotkeys page is recognised by what is absent: neither the Settings page's button nor the
    // Help page's is there.
    EXPECT_FALSE(ui.HasLabel("Save Configuration") || ui.HasLabel("Open Log File"))
        << "the Hotkeys page";
    press(ImGuiKey_GamepadR2);
    EXPECT_TRUE(ui.HasLabel("Open Log File")) << "the Help page";
    press(ImGuiKey_GamepadL2);
    press(ImGuiKey_GamepadL2);
    EXPECT_TRUE(ui.HasLabel("Save Configuration")) << "back to Settings";
    EXPECT_EQ(press(ImGuiKey_GamepadL1), "Q") << "Mod Menu back to the last mod tab";
}
