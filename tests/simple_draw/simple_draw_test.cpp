// The widget set's rules that a mod relies on: the button bar's wrapping,
// radio numbering, selection-list clicks, the tab bar's active index, the log
// views, and sliders without a range.
#include "log_buffer/log_buffer.h"
#include "simple_draw/simple_draw.h"
#include "support/headless_imgui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace simple_draw;

TEST(SimpleDraw, ButtonBarWrapsWhenTheRunningWidthReachesTheEdge) {
    HeadlessImgui ui(400, 300);
    ui.Frame([] { EXPECT_EQ(ButtonBar(nullptr, 0), -1); });
    EXPECT_TRUE(ui.items().empty() || ui.items().back().label == "test") << "count 0 draws nothing";
    const char* labels[] = {"one", "two", "three", "a label far too wide for the window to hold at all, even with its whole width left to it", "x"};
    std::vector<HeadlessImgui::Item> buttons;
    ui.Frame([&] { ButtonBar(labels, 5); });
    for (const auto& item : ui.items()) {
        for (const char* label : labels) {
            if (item.label == label) buttons.push_back(item);
        }
    }
    ASSERT_EQ(buttons.size(), 5u);
    EXPECT_EQ(buttons[0].min.y, buttons[1].min.y) << "short buttons share a line";
    EXPECT_EQ(buttons[1].min.y, buttons[2].min.y);
    EXPECT_GT(buttons[3].min.y, buttons[2].min.y) << "the wide one starts a new line";
    EXPECT_EQ(buttons[3].min.x, buttons[0].min.x);
    EXPECT_GT(buttons[4].min.y, buttons[3].min.y) << "and the next goes below it";

    int32_t clicked = -2;
    const auto draw = [&] {
        const int32_t result = ButtonBar(labels, 5);
        if (result != -1) clicked = result;
    };
    ASSERT_TRUE(ui.ClickLabel("two", draw));
    EXPECT_EQ(clicked, 1);
}

TEST(SimpleDraw, ButtonBarExactFitStartsANewLine) {
    HeadlessImgui ui(400, 300);
    // Find the available width, then make two buttons fill it exactly.
    float available = 0, extra = 0, one_width = 0;
    ui.Frame([&] {
        available = ImGui::GetContentRegionAvail().x;
        extra = 2 * ImGui::GetStyle().FramePadding.x + 1;
        one_width = ImGui::CalcTextSize("W").x;
    });
    std::string fill(static_cast<size_t>((available - extra) / one_width), 'W');
    const float first = extra + ImGui::CalcTextSize(fill.c_str()).x;
    ASSERT_LT(first, available);
    // Second label sized so that first + second reaches the width or just beyond.
    std::string second(1, 'W');
    while (first + extra + ImGui::CalcTextSize(second.c_str()).x < available) second += 'W';
    const char* labels[] = {fill.c_str(), second.c_str()};
    ui.Frame([&] { ButtonBar(labels, 2); });
    const HeadlessImgui::Item* a = ui.FindLabel(fill);
    const HeadlessImgui::Item* b = ui.FindLabel(second);
    ASSERT_TRUE(a && b);
    EXPECT_GT(b->min.y, a->min.y);
}

TEST(SimpleDraw, RadioButtonsNumberThemselvesInCallOrder) {
    HeadlessImgui ui;
    int32_t selected = 0, counter = 0;
    const auto draw = [&] {
        counter = 0;
        RadioButton("first", &selected, &counter);
        RadioButton("second", &selected, &counter);
        RadioButton("third", &selected, &counter);
    };
    ui.Frame(draw);
    EXPECT_EQ(counter, 3);
    ASSERT_TRUE(ui.ClickLabel("third", draw));
    EXPECT_EQ(selected, 2);
}

TEST(SimpleDraw, SelectionListClicks) {
    HeadlessImgui ui;
    static const char* const kItems[] = {"alpha", nullptr, "gamma"};
    const SelectionListCallback text = [](void*, uint32_t index, char*, uint32_t) { return kItems[index]; };
    uint32_t selected = 7;
    bool clicked = false;
    const auto draw = [&] { clicked = SelectionList(&selected, nullptr, 3, text) || clicked; };
    ui.Frame(draw);
    EXPECT_FALSE(clicked);
    EXPECT_EQ(selected, 7u);
    EXPECT_TRUE(ui.HasLabel("NULL")) << "an item without text";
    ASSERT_TRUE(ui.ClickLabel("gamma", draw));
    EXPECT_TRUE(clicked);
    EXPECT_EQ(selected, 2u);
    clicked = false;
    ASSERT_TRUE(ui.ClickLabel("gamma", draw));
    EXPECT_TRUE(clicked) << "clicking the selected item still reports a click";
}

TEST(SimpleDraw, TabBarWritesTheActiveIndexOnlyForTheOpenTab) {
    HeadlessImgui ui;
    const char* names[] = {"Left", "Right"};
    uint32_t active = 9;
    const auto draw = [&] { TabBar(names, 2, &active); };
    ui.Frame(draw);
    EXPECT_EQ(active, 0u);
    ui.Frame(draw);
    ASSERT_TRUE(ui.ClickLabel("Right", draw));
    ui.Frame(draw);
    EXPECT_EQ(active, 1u);
    // A collapsed window draws no tab bar: the index stays.
    const auto collapsed = [&] {
        ImGui::SetNextWindowCollapsed(true);
        if (ImGui::Begin("collapsed")) TabBar(names, 2, &active);
        ImGui::End();
    };
    ui.Frame(collapsed, true);
    active = 5;
    ui.Frame(collapsed, true);
    EXPECT_EQ(active, 5u);
}

TEST(SimpleDraw, LogViewsShowOnlyTheirLines) {
    const LogBufferHandle handle = LogBufferCreate("view", nullptr);
    for (int i = 0; i < 5; ++i) LogBufferAppend(handle, ("line " + std::to_string(i)).c_str());
    HeadlessImgui ui;
    auto rows = [&] {
        int count = 0;
        for (const auto& item : ui.items()) count += item.label == "#buffer";
        return count;
    };
    ui.Frame([&] { ShowLogBuffer(handle, true); });
    EXPECT_EQ(rows(), 5);
    const uint32_t none[] = {0};
    ui.Frame([&] { ShowFilteredLogBuffer(handle, none, 0, false); });
    EXPECT_EQ(rows(), 0) << "an empty line list shows no rows";
    const uint32_t some[] = {4, 1};
    ui.Frame([&] { ShowFilteredLogBuffer(handle, some, 2, false); });
    EXPECT_EQ(rows(), 2);
    ui.Frame([&] { ShowLogBuffer(0, true); });
    EXPECT_EQ(rows(), 0) << "handle 0 draws nothing";

    // A stale line number (its buffer cleared by another thread) shows empty.
    LogBufferAppend(handle, std::string(5000, 'L').c_str());
    const uint32_t stale[] = {5, 99};
    ui.Frame([&] { ShowFilteredLogBuffer(handle, stale, 2, false); });
    EXPECT_EQ(rows(), 2);
}

TEST(SimpleDraw, SlidersWithoutARangeAreDragFields) {
    // Without a range a slider is a drag field: a drag to the right raises
    // the value past any bound (a slider would pin it to its one value).
    struct Case {
        const char* label;
        int32_t min, max;
    } ints[] = {{"free int", 0, 0}};
    for (const Case& c : ints) {
        HeadlessImgui ui;
        int32_t value = 5;
        const auto draw = [&] { SliderInt(c.label, &value, c.min, c.max, nullptr); };
        ui.Frame(draw);
        ASSERT_TRUE(ui.HasLabel(c.label));
        ASSERT_TRUE(ui.DragLabel(c.label, ImVec2(60, 0), draw));
        EXPECT_GT(value, 5) << c.label;
    }
    for (float min : {1.0f, NAN}) {
        HeadlessImgui ui;
        float value = 2;
        const auto draw = [&] { SliderFloat("free float", &value, min, 1.0f, "%.1f"); };
        ui.Frame(draw);
        ASSERT_TRUE(ui.DragLabel("free float", ImVec2(60, 0), draw));
        EXPECT_GT(value, 2.0f) << "min " << min;
    }
    // A ranged one is still a slider: the value stays inside its range.
    HeadlessImgui ui;
    int32_t value = 5;
    const auto draw = [&] { SliderInt("ranged", &value, 0, 10, nullptr); };
    ui.Frame(draw);
    ASSERT_TRUE(ui.DragLabel("ranged", ImVec2(2000, 0), draw));
    EXPECT_EQ(value, 10);
}
