// The main window.
#include "main_window/main_window.h"

#include "debug_log/debug_log.h"

#include "callback/callback.h"
#include "callback/mod_calls.h"
#include "hotkeys/hotkeys.h"
#include "hotkeys/hotkeys_tab.h"
#include "input/ui_toggle.h"
#include "main/dll_dir.h"
#include "main_window/game_functions_help.h"
#include "main_window/overlay_font.h"
#include "pipe_server/pipe_server.h"
#include "settings/settings_tab.h"
#include "simple_draw/simple_draw.h"

#include <imgui.h>
#include <imgui_internal.h>

// The project's address comes from the build (ORVEL_PROJECT_URL, empty unless
// a build sets one).
#ifndef ORVEL_PROJECT_URL
#error "ORVEL_PROJECT_URL is set by src/CMakeLists.txt"
#endif

uint32_t FontScaleOverride = 0;

const char* const kProjectUrl = ORVEL_PROJECT_URL;

bool MainWindowPlaced = false;
bool ModTabShown = false;

namespace {

// Whether tools can reach the console, and where.
void DrawExternalConsoleHelp() {
    simple_draw::Text("%s", ExternalConsoleStatusText().c_str());
}

void DrawHelpTab() {
    simple_draw::Text("OrvelConsole Version %s, Compatible with Starfield 1.11.36 - %s", "1.4.3", "1.13.61");
    // Everything a player needs lies next to the DLL, so the tab works
    // offline: the read-me shipped in the package, this run's log, the files'
    // folder.
    if (DebugLogFileUnavailable()) simple_draw::Text("The DLL's folder path is too long: running without OrvelConsoleLog.txt");
    char path[kDllPathSize];
    simple_draw::LinkButton("Open Read-Me", GetPathInDllDir(path, "OrvelConsole-ReadMe.txt"));
    simple_draw::LinkButton("Open Log File", GetPathInDllDir(path, "OrvelConsoleLog.txt"));
    simple_draw::LinkButton("Open Config File", GetPathInDllDir(path, "OrvelConsoleConfig.txt"));
    simple_draw::LinkButton("Open OrvelConsole Folder", DLL_DIR);
    if (kProjectUrl[0] != '\0') simple_draw::LinkButton("Project Home", kProjectUrl);
    DrawGameFunctions();
    DrawExternalConsoleHelp();
    // The window back where it first opened, at the size it first had.
    if (simple_draw::Button("Reset window layout")) MainWindowPlaced = false;
}

// The window is placed back inside the display when the overlay opens (after
// a new resolution, or a window saved in Dear ImGui's settings where no
// display reaches now): moved so that all of it shows, and made smaller where
// it is larger than the display. While shown, the window stays where the
// player leaves it, also across a resize of the game's window.
uint32_t g_openings_seen = 0;

void KeepWindowInsideDisplay(const ImVec2& display) {
    const uint32_t openings = OverlayOpenings.load(std::memory_order_relaxed);
    const bool due = openings != g_openings_seen;
    g_openings_seen = openings;
    if (!due || display.x <= 0 || display.y <= 0) return;
    const ImGuiWindow* window = ImGui::FindWindowByName("OrvelConsole");
    if (window == nullptr) return;
    ImVec2 pos, size;
    if (MainWindowFitInside(window->Pos, window->Size, display, &pos, &size)) {
        ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
        ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    }
}

// The pad's shoulders (or triggers) pick the tab before or after the one
// shown in the tab bar begun last, in the order the player sees.
void SwitchTabsWithPad(ImGuiKey previous, ImGuiKey next) {
    ImGuiTabBar* bar = ImGui::GetCurrentContext()->CurrentTabBar;
    if (bar == nullptr || bar->Tabs.Size == 0) return;
    const int step = (ImGui::IsKeyPressed(next, false) ? 1 : 0) -
                     (ImGui::IsKeyPressed(previous, false) ? 1 : 0);
    if (step == 0) return;
    ImGuiTabItem* current = ImGui::TabBarFindTabByID(bar, bar->SelectedTabId);
    const int order = current != nullptr ? ImGui::TabBarGetTabOrder(bar, current) : 0;
    const int count = bar->Tabs.Size;
    const int target = ((order + step) % count + count) % count;
    ImGui::TabBarQueueFocus(bar, ImGui::TabBarFindTabByOrder(bar, target));
}

} // namespace

bool MainWindowFitInside(const ImVec2& pos, const ImVec2& size, const ImVec2& display,
                         ImVec2* fitted_pos, ImVec2* fitted_size) {
    const ImVec2 fitted(size.x < display.x ? size.x : display.x,
                        size.y < display.y ? size.y : display.y);
    auto clamp = [](float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); };
    *fitted_size = fitted;
    *fitted_pos =
        ImVec2(clamp(pos.x, 0, display.x - fitted.x), clamp(pos.y, 0, display.y - fitted.y));
    return fitted_pos->x != pos.x || fitted_pos->y != pos.y || fitted.x != size.x ||
           fitted.y != size.y;
}

void DrawMainWindow() {
    ImGuiIO& io = ImGui::GetIO();
    if (!MainWindowPlaced) {
        const float w = io.DisplaySize.x, h = io.DisplaySize.y;
        ImGui::SetNextWindowPos(ImVec2(0.25f * w, 0.25f * h), ImGuiCond_Always, ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(0.5f * w, 0.5f * h), ImGuiCond_Always);
        MainWindowPlaced = true;
        if (FontScaleOverride == 0) FontScaleOverride = 100;
        io.FontGlobalScale = OverlayFontGlobalScale(FontScaleOverride);
        g_openings_seen = OverlayOpenings.load(std::memory_order_relaxed);
    } else {
        KeepWindowInsideDisplay(io.DisplaySize);
    }
    ImGui::Begin("OrvelConsole", nullptr, 0);
    ImGui::BeginTabBar("mod tabs", ImGuiTabBarFlags_Reorderable | ImGuiTabBarFlags_AutoSelectNewTabs |
                                       ImGuiTabBarFlags_FittingPolicyScroll);
    SwitchTabsWithPad(ImGuiKey_GamepadL1, ImGuiKey_GamepadR1);
    if (ImGui::BeginTabItem("Mod Menu", nullptr, 0)) {
        ImGui::BeginTabBar("mod menu tabs", 0);
        SwitchTabsWithPad(ImGuiKey_GamepadL2, ImGuiKey_GamepadR2);
        if (ImGui::BeginTabItem("Settings", nullptr, 0)) {
            DrawSettingsTab();
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Hotkeys", nullptr, 0)) {
            DrawHotkeysTab();
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Help", nullptr, 0)) {
            DrawHelpTab();
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
        ImGui::EndTabItem();
    }
    const size_t tabs = DrawCallbackOwners.size();
    for (size_t i = 0; i < tabs; ++i) {
        const ModHandle owner = DrawCallbackOwners[i];
        // Scoped by the handle: two mods of one name get two tabs.
        ImGui::PushID(static_cast<int>(owner));
        const ImGuiTabItemFlags flags = ModTabShown ? 0 : ImGuiTabItemFlags_SetSelected;
        if (ImGui::BeginTabItem(CallbackGetName(owner), nullptr, flags)) {
            ModTabShown = true;
            CallDrawCallback(owner, ImGui::GetCurrentContext());
            ImGui::EndTabItem();
        }
        ImGui::PopID();
    }
    ImGui::EndTabBar();
    ImGui::End();
    // While one of the overlay's fields takes text, keys are the player's
    // typing: the hotkey dispatch on the input side fires only the toggle.
    HotkeysTextFieldFocused.store(io.WantTextInput, std::memory_order_relaxed);
}
