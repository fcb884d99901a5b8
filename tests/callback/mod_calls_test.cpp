// Calls into mods: a fault switches that mod off (and only it), its message
// and the re-enable button take its place, Dear ImGui's stacks are unwound,
// the log has the line once.
#include "callback/callback.h"
#include "callback/mod_calls.h"
#include "simple_draw/simple_draw.h"
#include "support/headless_imgui.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace {

int g_draws = 0;
int g_good_draws = 0;
int g_hotkeys = 0;
int g_configs = 0;

// Faults the way the build can catch: a null write under Windows, a C++
// exception in the host build.
void Fault() {
#if defined(_WIN32)
    *static_cast<volatile int*>(nullptr) = 1;
#else
    throw std::runtime_error("fault");
#endif
}

// Leaves a child window, a style variable, a colour, an ID, a group and a
// tab bar open when it faults.
void FaultyDraw(void*) {
    ++g_draws;
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 0, 0, 255));
    ImGui::BeginChild("faulty child", ImVec2(100, 100), true);
    ImGui::PushID("inner");
    ImGui::BeginGroup();
    ImGui::BeginTabBar("faulty tabs");
    ImGui::Text("about to fault");
    Fault();
}
void GoodDraw(void*) {
    ++g_good_draws;
    ImGui::Button("good button");
}
void DividesByZero(uint64_t userdata) {
    ++g_hotkeys;
#if defined(_WIN32)
    volatile int zero = static_cast<int>(userdata);
    volatile int result = 10 / zero;
    static_cast<void>(result);
#else
    static_cast<void>(userdata);
    throw 1;
#endif
}
void ThrowingConfig(ConfigAction) {
    ++g_configs;
    throw std::logic_error("bad setting");
}

// A clipper whose memory the test owns: after the fault it is dead, and the
// test fills it with a pattern that later frames must leave alone. (Placed
// in static memory, it is not destroyed by the host build's unwinding
// either, just as a faulted frame's clipper is not under Windows.)
alignas(ImGuiListClipper) unsigned char g_clipper_memory[sizeof(ImGuiListClipper)];

// Leaves a list clipper and the window's other per-item stacks open.
void FaultsInsideAClipper(void*) {
    ++g_draws;
    auto* clipper = new (g_clipper_memory) ImGuiListClipper;
    clipper->Begin(1000);
    clipper->Step();
    ImGui::PushItemWidth(50.0f);
    ImGui::PushTextWrapPos(200.0f);
    ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(10.0f);
    ImGui::SetNextWindowPos(ImVec2(5, 5));
    ImGui::TreeNodeEx("open node", ImGuiTreeNodeFlags_DefaultOpen);
    ImGui::GetWindowDrawList()->PushTextureID(reinterpret_cast<ImTextureID>(1));
    ImGui::PushClipRect(ImVec2(1, 1), ImVec2(9, 9), true);
    ImGui::Text("row");
    Fault();
}

// A plain-C mod's list callback that faults while OrvelConsole's own list
// holds its clipper (between the guard and the fault).
const char* FaultyItemText(void*, uint32_t, char*, uint32_t) {
    Fault();
    return "never";
}
void FaultsInsideOurList(void*) {
    ++g_draws;
    uint32_t selected = 0;
    simple_draw::SelectionList(&selected, nullptr, 50, FaultyItemText);
}

struct ImGuiSizes {
    ImGuiWindow* window;
    int windows, ids, colours, style_vars, groups, tab_bars;
    bool operator==(const ImGuiSizes&) const = default;
};

ImGuiSizes SizesNow() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    return {g.CurrentWindow,          g.CurrentWindowStack.Size, g.CurrentWindow->IDStack.Size,
            g.ColorStack.Size,        g.StyleVarStack.Size,      g.GroupStack.Size,
            g.CurrentTabBarStack.Size};
}

class ModCalls : public testing::Test {
  protected:
    void SetUp() override {
        saved_ = ModCodeIsOwn;
        ModCodeIsOwn = [](const void*) { return false; };
    }
    void TearDown() override { ModCodeIsOwn = saved_; }
    bool (*saved_)(const void*) = nullptr;
};

} // namespace

TEST_F(ModCalls, AFaultingTabIsSwitchedOffUnwoundAndCanBeSwitchedOnAgain) {
    const ModHandle faulty = RegisterMod("Faulty Mod");
    RegisterDrawCallback(faulty, FaultyDraw);
    const ModHandle good = RegisterMod("Good Mod");
    RegisterDrawCallback(good, GoodDraw);
    const size_t log_start = DebugLogSize();

    HeadlessImgui ui;
    bool balanced = false;
    // Both tabs' content inside a tab bar of the window, as in the main
    // window: the faulting tab's child window must not end that tab bar.
    auto frame = [&] {
        ImGui::BeginTabBar("mod tabs");
        if (ImGui::BeginTabItem("Faulty Mod")) {
            const ImGuiSizes before = SizesNow();
            ImGuiTabBar* const bar = ImGui::GetCurrentTabBar();
            CallDrawCallback(faulty, ImGui::GetCurrentContext());
            balanced = SizesNow() == before && ImGui::GetCurrentTabBar() == bar;
            CallDrawCallback(good, ImGui::GetCurrentContext());
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Other tab")) ImGui::EndTabItem();
        ImGui::EndTabBar();
    };
    ui.Frame(frame);
    EXPECT_TRUE(balanced);
    EXPECT_EQ(g_draws, 1);
    EXPECT_EQ(g_good_draws, 1); // the other mod draws in the same frame
    EXPECT_TRUE(ModIsStopped(faulty));
    EXPECT_FALSE(ModIsStopped(good));

    char message[400];
    ASSERT_TRUE(ModStopMessage(faulty, message, sizeof message));
    const std::string text = message;
#if defined(_WIN32)
    EXPECT_EQ(text.rfind("Faulty Mod stopped: access violation writing 0x0 in DrawCallback at ", 0),
              0u)
        << text;
    EXPECT_NE(text.find(".exe+0x"), std::string::npos) << text;
#else
    EXPECT_EQ(text.rfind("Faulty Mod stopped: C++ exception in DrawCallback at ", 0), 0u) << text;
#endif
    // Later frames: the message and the button, not the callback.
    ui.Frame(frame);
    ui.Frame(frame);
    EXPECT_EQ(g_draws, 1);
    EXPECT_EQ(g_good_draws, 3);
    EXPECT_TRUE(balanced);
    EXPECT_TRUE(ui.HasLabel("Re-enable"));
    EXPECT_TRUE(ui.HasLabel("good button"));

    const std::string log = DebugLogSince(log_start);
    size_t lines = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << log;

    // Re-enabled, it runs again, and its next fault switches it off again.
    ASSERT_TRUE(ui.ClickLabel("Re-enable", frame));
    EXPECT_FALSE(ModIsStopped(faulty));
    ui.Frame(frame);
    EXPECT_EQ(g_draws, 2);
    EXPECT_TRUE(balanced);
    EXPECT_TRUE(ModIsStopped(faulty));
}

TEST_F(ModCalls, AFaultingHotkeyStopsItsHotkeysFromFiring) {
    const ModHandle mod = RegisterMod("Hotkey Mod");
    RegisterHotkeyCallback(mod, DividesByZero);
    EXPECT_TRUE(CallHotkeyCallback(mod, 0)); // consumed: it fired, and faulted
    EXPECT_EQ(g_hotkeys, 1);
    EXPECT_FALSE(CallHotkeyCallback(mod, 0)); // switched off: passed on
    EXPECT_EQ(g_hotkeys, 1);
    char message[400];
    ASSERT_TRUE(ModStopMessage(mod, message, sizeof message));
#if defined(_WIN32)
    EXPECT_NE(std::string(message).find(
                  "Hotkey Mod stopped: integer division by zero in HotkeyCallback at "),
              std::string::npos)
        << message;
#endif
    ModReenable(mod);
    EXPECT_TRUE(CallHotkeyCallback(mod, 0));
    EXPECT_EQ(g_hotkeys, 2);
}

#if defined(_WIN32)
// A mod built against a newer header calls a slot past the end of its table:
// the word there is no code, and no module holds it.
void CallsPastTheTable(uint64_t word) {
    reinterpret_cast<void (*)()>(static_cast<uintptr_t>(word))();
}

TEST_F(ModCalls, ACallToAnAddressOutsideEveryModuleSaysSo) {
    const ModHandle mod = RegisterMod("Newer Mod");
    RegisterHotkeyCallback(mod, CallsPastTheTable);
    EXPECT_TRUE(CallHotkeyCallback(mod, 0xBF800000u));
    char message[600];
    ASSERT_TRUE(ModStopMessage(mod, message, sizeof message));
    EXPECT_STREQ(message, "Newer Mod stopped: access violation executing 0xBF800000 in "
                          "HotkeyCallback at 0xBF800000 (called an address outside every "
                          "module: a slot this version lacks?)");
    // A fault inside a module keeps its module+offset and no such note.
    const ModHandle other = RegisterMod("Older Mod");
    RegisterHotkeyCallback(other, DividesByZero);
    EXPECT_TRUE(CallHotkeyCallback(other, 0));
    ASSERT_TRUE(ModStopMessage(other, message, sizeof message));
    EXPECT_EQ(std::string(message).find("outside every module"), std::string::npos) << message;
}
#endif

TEST_F(ModCalls, AnExceptionFromTheSettingsIsCaughtAndItsEditPaneShowsTheMessage) {
    const ModHandle mod = RegisterMod("Settings Mod");
    RegisterConfigCallback(mod, ThrowingConfig);
    EXPECT_FALSE(CallConfigCallback(mod, ConfigAction_Write));
    EXPECT_FALSE(CallConfigCallback(mod, ConfigAction_Read));
    EXPECT_EQ(g_configs, 1);
    char message[400];
    ASSERT_TRUE(ModStopMessage(mod, message, sizeof message));
    EXPECT_EQ(
        std::string(message).rfind("Settings Mod stopped: C++ exception in ConfigCallback at ", 0),
        0u)
        << message;

    HeadlessImgui ui;
    ui.Frame([&] { CallConfigCallback(mod, ConfigAction_Edit); });
    EXPECT_TRUE(ui.HasLabel("Re-enable"));
    EXPECT_EQ(g_configs, 1);
}

// The stacks a tab can leave open that the end-of-frame recovery does not
// know: list clippers above all, whose End() in any later frame wrote through
// the dead clipper; also item widths, text wrap, disabled blocks, tree nodes,
// texture IDs and the next item's settings.
TEST_F(ModCalls, AFaultInsideAListClipperLeavesNoStackOpenForLaterFrames) {
    const ModHandle faulty = RegisterMod("Clipper Mod");
    RegisterDrawCallback(faulty, FaultsInsideAClipper);
    const ModHandle good = RegisterMod("Good Lister");
    RegisterDrawCallback(good, [](void*) {
        ImGuiListClipper clipper;
        clipper.Begin(100);
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                ImGui::PushID(i);
                ImGui::Button("item");
                ImGui::PopID();
            }
        }
    });
    struct Per {
        int clippers, item_widths, text_wraps, disabled, tree_depth, texture_ids, clip_rects;
        float item_width, text_wrap, clip_min_x, clip_max_x;
        bool next_item_width;
        bool operator==(const Per&) const = default;
    };
    auto now = [] {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        ImGuiWindow* w = g.CurrentWindow;
        return Per{g.ClipperTempDataStacked,
                   w->DC.ItemWidthStack.Size,
                   w->DC.TextWrapPosStack.Size,
                   g.DisabledStackSize,
                   w->DC.TreeDepth,
                   w->DrawList->_TextureIdStack.Size,
                   w->DrawList->_ClipRectStack.Size,
                   w->DC.ItemWidth,
                   w->DC.TextWrapPos,
                   w->ClipRect.Min.x,
                   w->ClipRect.Max.x,
                   (g.NextItemData.Flags & ImGuiNextItemDataFlags_HasWidth) != 0};
    };
    HeadlessImgui ui;
    bool balanced = false;
    Per before{}, after{};
    auto frame = [&] {
        before = now();
        CallDrawCallback(faulty, ImGui::GetCurrentContext());
        after = now();
        balanced = before == after;
        CallDrawCallback(good, ImGui::GetCurrentContext());
    };
    ui.Frame(frame);
    ASSERT_TRUE(ModIsStopped(faulty));
    EXPECT_TRUE(balanced) << "clippers " << before.clippers << " -> " << after.clippers
                          << ", item widths " << before.item_widths << " -> " << after.item_widths
                          << ", text wraps " << before.text_wraps << " -> " << after.text_wraps
                          << ", disabled " << before.disabled << " -> " << after.disabled;
    EXPECT_FALSE(ImGui::GetCurrentContext()->NextWindowData.Flags & ImGuiNextWindowDataFlags_HasPos);

    unsigned char pattern[sizeof g_clipper_memory];
    memset(pattern, 0xA5, sizeof pattern);
    memcpy(g_clipper_memory, pattern, sizeof pattern);
    for (int i = 0; i < 3; ++i) {
        ui.Frame(frame);
        EXPECT_EQ(memcmp(g_clipper_memory, pattern, sizeof pattern), 0)
            << "a later frame wrote into the abandoned clipper (frame " << i + 1 << ")";
        EXPECT_EQ(ImGui::GetCurrentContext()->ClipperTempDataStacked, 0);
    }
    EXPECT_TRUE(ui.HasLabel("item"));
}

// Our own list, called by the mod, holds a clipper when the mod's callback
// faults. The clipper further out (the one the frame holds around the tab)
// stays usable: a nested Begin may have moved the clipper stack's storage.
TEST_F(ModCalls, AFaultInAListCallbackForgetsOurClipperAndKeepsTheOuterOne) {
    const ModHandle faulty = RegisterMod("Lister Mod");
    RegisterDrawCallback(faulty, FaultsInsideOurList);
    HeadlessImgui ui;
    int stacked_after = -1;
    bool outer_intact = false;
    ui.Frame([&] {
        ImGuiListClipper outer;
        outer.Begin(10);
        outer.Step();
        CallDrawCallback(faulty, ImGui::GetCurrentContext());
        ImGuiContext& g = *ImGui::GetCurrentContext();
        stacked_after = g.ClipperTempDataStacked;
        outer_intact = outer.TempData == &g.ClipperTempData[0] &&
                       g.ClipperTempData[0].ListClipper == &outer;
        outer.End();
    });
    EXPECT_TRUE(ModIsStopped(faulty));
    EXPECT_EQ(stacked_after, 1);
    EXPECT_TRUE(outer_intact);
    EXPECT_EQ(ImGui::GetCurrentContext()->ClipperTempDataStacked, 0);
}
