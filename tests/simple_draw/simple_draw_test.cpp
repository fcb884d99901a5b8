// The widget set's rules that a mod relies on: the button bar's wrapping,
// radio numbering, selection-list clicks, the tab bar's active index, the log
// views, and sliders without a range.
#include "log_buffer/log_buffer.h"
#include "simple_draw/simple_draw.h"
#include "simple_draw/text_field.h"
#include "support/headless_imgui.h"

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace simple_draw;

TEST(SimpleDraw, ButtonBarWrapsWhenTheRunningWidthReachesTheEdge) {
    HeadlessImgui ui(400, 300);
    ui.Frame([] { EXPECT_EQ(ButtonBar(nullptr, 0), -1); });
    EXPECT_TRUE(ui.items().empty() || ui.items().back().label == "test") << "count 0 draws nothing";
    const char* labels[] = {
        "one", "two", "three",
        "a label far too wide for the window to hold at all, even with its whole width left to it",
        "x"};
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
    const SelectionListCallback text = [](void*, uint32_t index, char*, uint32_t) {
        return kItems[index];
    };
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

namespace {

// The text of each row a log view draws, top to bottom, as Dear ImGui's log
// capture records the read-only fields ("{ text }" per row).
std::vector<std::string> RowTexts(HeadlessImgui& ui, const std::function<void()>& view) {
    std::string captured;
    ui.Frame([&] {
        ImGui::LogToBuffer();
        view();
        ImGuiContext& g = *ImGui::GetCurrentContext();
        captured.assign(g.LogBuffer.begin(), g.LogBuffer.end());
        ImGui::LogFinish();
    });
    std::vector<std::string> rows;
    for (size_t open = captured.find('{'); open != std::string::npos;
         open = captured.find('{', open + 1)) {
        const size_t close = captured.find('}', open);
        if (close == std::string::npos) break;
        std::string row = captured.substr(open + 1, close - open - 1);
        if (!row.empty() && row.front() == ' ') row.erase(0, 1);
        if (!row.empty() && row.back() == ' ') row.pop_back();
        rows.push_back(row);
        open = close;
    }
    return rows;
}

} // namespace

// Each row of a filtered view shows the line its list names, in the list's
// order, and a stale number shows an empty row where it stands.
TEST(SimpleDraw, AFilteredViewShowsTheLinesItsListNames) {
    const LogBufferHandle handle = LogBufferCreate("filtered view", nullptr);
    for (int i = 0; i < 6; ++i) LogBufferAppend(handle, ("line " + std::to_string(i)).c_str());
    using Rows = std::vector<std::string>;
    struct Case {
        std::vector<uint32_t> lines;
        Rows expected;
    } cases[] = {
        {{4, 1}, {"line 4", "line 1"}},
        {{0}, {"line 0"}},
        {{5, 5, 2}, {"line 5", "line 5", "line 2"}},
        {{3, 99, 0}, {"line 3", "", "line 0"}},
    };
    HeadlessImgui ui;
    for (const Case& c : cases) {
        const Rows rows = RowTexts(ui, [&] {
            ShowFilteredLogBuffer(handle, c.lines.data(), static_cast<uint32_t>(c.lines.size()),
                                  false);
        });
        EXPECT_EQ(rows, c.expected) << "list of " << c.lines.size() << " starting " << c.lines[0];
    }
    // Without a list: every line in order.
    const Rows all = RowTexts(ui, [&] { ShowFilteredLogBuffer(handle, nullptr, 0, false); });
    EXPECT_EQ(all, (Rows{"line 0", "line 1", "line 2", "line 3", "line 4", "line 5"}));
    EXPECT_EQ(RowTexts(ui, [&] { ShowLogBuffer(handle, false); }), all);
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

namespace {

// Whether a tooltip window was drawn in the last frame.
bool TooltipShown() {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if ((window->Flags & ImGuiWindowFlags_Tooltip) && window->WasActive) return true;
    }
    return false;
}

// Rests the mouse at a point for long enough that a tooltip opens.
void Hover(HeadlessImgui& ui, ImVec2 at, const std::function<void()>& draw) {
    ImGui::GetIO().AddMousePosEvent(at.x, at.y);
    for (int frame = 0; frame < 60; ++frame) ui.Frame(draw);
}

ImVec2 Centre(const HeadlessImgui::Item& item) {
    return ImVec2((item.min.x + item.max.x) / 2, (item.min.y + item.max.y) / 2);
}

std::string g_opened;

} // namespace

// Stacked panes: the top one takes its fraction of the height, at least its
// lines; what follows VBoxBottom lies below it.
TEST(SimpleDraw, StackedPanesShareTheHeight) {
    struct Case {
        float fraction, min_lines;
    } cases[] = {{0.5f, 0.0f}, {0.25f, 0.0f}, {0.0f, 6.0f}, {0.1f, 20.0f}};
    for (const Case& c : cases) {
        HeadlessImgui ui(800, 600);
        float available = 0, line = 0;
        const auto draw = [&] {
            available = ImGui::GetContentRegionAvail().y;
            line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
            VBoxTop(c.fraction, c.min_lines);
            Button("in the top pane");
            VBoxBottom();
            Button("in the bottom pane");
            PaneEnd();
        };
        ui.Frame(draw);
        ui.Frame(draw);
        const HeadlessImgui::Item* top = ui.FindLabel("in the top pane");
        const HeadlessImgui::Item* bottom = ui.FindLabel("in the bottom pane");
        ASSERT_TRUE(top && bottom) << c.fraction;
        const float height = std::max(available * c.fraction, c.min_lines * line);
        // The top pane has a border and the padding inside it; the bottom
        // pane begins one item spacing below the top pane's end.
        const ImVec2 padding = ImGui::GetStyle().WindowPadding;
        EXPECT_NEAR(bottom->min.y - (top->min.y - padding.y),
                    height + ImGui::GetStyle().ItemSpacing.y, 2.0f)
            << c.fraction << " " << c.min_lines;
        EXPECT_NEAR(bottom->min.x, top->min.x - padding.x, 2.0f);
    }
}

TEST(SimpleDraw, HelpMarkerAndLinkButtonShowTheirTextOnHover) {
    HeadlessImgui ui;
    ImVec2 marker;
    const auto draw = [&] {
        marker = ImGui::GetCursorScreenPos();
        HelpMarker("what this setting does");
        LinkButton("Project Home", "https://example.org/home");
    };
    ui.Frame(draw);
    EXPECT_FALSE(TooltipShown());
    Hover(ui, ImVec2(marker.x + 3, marker.y + 3), draw);
    EXPECT_TRUE(TooltipShown()) << "the marker explains itself";
    Hover(ui, ImVec2(5, 700), draw);
    EXPECT_FALSE(TooltipShown());

    const HeadlessImgui::Item* link = ui.FindLabel("Project Home");
    ASSERT_NE(link, nullptr);
    Hover(ui, Centre(*link), draw);
    EXPECT_TRUE(TooltipShown()) << "the link shows where it leads";
    const auto saved = OpenLink;
    OpenLink = [](const char* target) { g_opened = target; };
    g_opened.clear();
    ASSERT_TRUE(ui.ClickLabel("Project Home", draw));
    OpenLink = saved;
    EXPECT_EQ(g_opened, "https://example.org/home");
}

// Dragging moves a value by the mouse's travel and keeps it in its range;
// a ranged slider takes the value under the mouse.
TEST(SimpleDraw, DragFieldsAndRangedSlidersKeepTheirRange) {
    HeadlessImgui ui;
    int32_t integer = 10;
    float real = 0.5f;
    int32_t slid = 50;
    const auto draw = [&] {
        DragInt("drag int", &integer, 0, 20);
        DragFloat("drag float", &real, -1.0f, 1.0f);
        SliderInt("ranged", &slid, 0, 100, nullptr);
    };
    ui.Frame(draw);
    auto drag = [&](const char* label, float dx) {
        const HeadlessImgui::Item* item = ui.FindLabel(label);
        ASSERT_NE(item, nullptr) << label;
        ImGuiIO& io = ImGui::GetIO();
        const ImVec2 from = Centre(*item);
        io.AddMousePosEvent(from.x, from.y);
        // Long enough after the last press not to be a double click (which
        // opens the field for typing).
        for (int frame = 0; frame < 40; ++frame) ui.Frame(draw);
        io.AddMouseButtonEvent(0, true);
        ui.Frame(draw);
        for (int step = 1; step <= 10; ++step) {
            io.AddMousePosEvent(from.x + dx * step / 10, from.y);
            ui.Frame(draw);
        }
        io.AddMouseButtonEvent(0, false);
        ui.Frame(draw);
    };
    drag("drag int", 5);
    EXPECT_GT(integer, 10) << "moved right";
    drag("drag int", 400);
    EXPECT_EQ(integer, 20) << "held at the maximum";
    drag("drag int", -800);
    EXPECT_EQ(integer, 0) << "held at the minimum";
    drag("drag float", 400);
    EXPECT_EQ(real, 1.0f);

    const HeadlessImgui::Item* slider = ui.FindLabel("ranged");
    ASSERT_NE(slider, nullptr);
    ui.Click(ImVec2(slider->max.x - 1, Centre(*slider).y), draw);
    EXPECT_EQ(slid, 100);
    ui.Click(ImVec2(slider->min.x + 1, Centre(*slider).y), draw);
    EXPECT_EQ(slid, 0);
}

// A mod's field holds what Dear ImGui's 16-bit field cannot (an emoji put
// there by the mod, one typed), and follows the mod's own changes to its
// buffer.
TEST(SimpleDraw, InputTextHoldsAnyTextAndFollowsItsBuffer) {
    HeadlessImgui ui;
    char text[32] = "a\xF0\x9F\x99\x82";
    const auto draw = [&] { InputText("field", text, sizeof text, false); };
    ui.Frame(draw);
    ASSERT_TRUE(ui.ClickLabel("field", draw));
    ui.Key(ImGuiKey_End, draw);
    ImGui::GetIO().AddInputCharacter(TextFieldChar(0x1F600)); // as the input feed gives it
    ui.Frame(draw);
    EXPECT_STREQ(text, "a\xF0\x9F\x99\x82\xF0\x9F\x98\x80");

    ImGui::ClearActiveID();
    snprintf(text, sizeof text, "%s", "\xF0\x9F\x98\x8E"); // the mod's own change
    ui.Frame(draw);
    ASSERT_TRUE(ui.ClickLabel("field", draw));
    ui.Key(ImGuiKey_End, draw);
    ui.Type("x", draw);
    ui.Frame(draw);
    EXPECT_STREQ(text, "\xF0\x9F\x98\x8Ex");
    EXPECT_EQ(TextFieldChar('y'), static_cast<uint32_t>('y'));

    char unended[4] = {'a', 'b', 'c', 'd'}; // a mod's buffer without its NUL
    const auto draw_unended = [&] { InputText("unended", unended, sizeof unended, false); };
    ui.Frame(draw_unended);
    EXPECT_EQ(std::string(unended, 4), "abcd") << "read no further than its size, left as it was";
    ImGui::ClearActiveID();
    EXPECT_EQ(TextFieldChar(0x1F600), 0x1F600u) << "no text field active: as it is";
}

// Pasting into a field goes through its stand-ins in every context, also
// in one made where an ended one was.
TEST(SimpleDraw, InputTextPastesAnyTextInEachNewContext) {
    for (int context = 0; context < 3; ++context) {
        HeadlessImgui ui;
        char text[32] = "";
        const auto draw = [&] { InputText("field", text, sizeof text, false); };
        ui.Frame(draw);
        ImGui::SetClipboardText("p\xF0\x9F\x99\x82q");
        ASSERT_TRUE(ui.ClickLabel("field", draw));
        ImGuiIO& io = ImGui::GetIO();
        io.AddKeyEvent(ImGuiMod_Ctrl, true);
        ui.Key(ImGuiKey_V, draw);
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        ui.Frame(draw);
        EXPECT_STREQ(text, "p\xF0\x9F\x99\x82q") << "context " << context;
    }
}

TEST(SimpleDraw, InputTextReportsEditsOrEnterAndStaysInItsBuffer) {
    HeadlessImgui ui;
    char edited[8] = "";
    char entered[16] = "";
    bool edited_result = false, entered_result = false;
    const auto draw = [&] {
        edited_result = InputText("edited", edited, sizeof edited, false) || edited_result;
        entered_result = InputText("entered", entered, sizeof entered, true) || entered_result;
    };
    ui.Frame(draw);
    ASSERT_TRUE(ui.ClickLabel("edited", draw));
    ui.Type("abcdefghijk", draw);
    ui.Frame(draw);
    EXPECT_STREQ(edited, "abcdefg") << "cut to the buffer, terminated";
    EXPECT_TRUE(edited_result) << "a change reports true without Enter";

    ASSERT_TRUE(ui.ClickLabel("entered", draw));
    entered_result = false;
    ui.Type("tgm", draw);
    ui.Frame(draw);
    EXPECT_FALSE(entered_result) << "typing alone is not Enter";
    ui.Key(ImGuiKey_Enter, draw);
    EXPECT_TRUE(entered_result);
    EXPECT_STREQ(entered, "tgm");
}
