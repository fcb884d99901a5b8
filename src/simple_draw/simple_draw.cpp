// Simple draw widgets.
//
// [SECTION] Plain widgets
// [SECTION] Panes
// [SECTION] Log views, lists and tables
// [SECTION] Bars, radio groups, links and sliders
#include "simple_draw/simple_draw.h"

#include "log_buffer/log_buffer.h"
#include "simple_draw/text_field.h"

#include <imgui.h>

#include <cmath>
#include <cstdarg>

namespace simple_draw {

// Draws each widget as one or a few Dear ImGui calls with the sizes, flags and style pushes fixed
// here, keeping no widget state of its own: selections, counters and values live behind the
// caller's pointers. Control reaches the widgets through kDrawTable at the end, or by direct calls
// within the program. The pane functions are steps of one sequence: the left or top call opens a
// child window, the right or bottom call closes it and opens the second, and PaneEnd closes that.
// Long content goes through a list clipper, so per-row work and callbacks run only for the rows
// being drawn. This pointer is the one replaceable piece, and LinkButton calls through it.
void (*OpenLink)(const char* link) = OpenLinkWithShell;

//-----------------------------------------------------------------------------
// [SECTION] Plain widgets
//-----------------------------------------------------------------------------

void Separator() {
    ImGui::Separator();
}

void Text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The format is interpreted here, so text that may contain a percent sign has to be passed as
    // an argument to "%s".
    ImGui::TextV(format, args);
    va_end(args);
}

bool Button(const char* label) {
    return ImGui::Button(label, ImVec2(0, 0));
}

bool Checkbox(const char* label, bool* value) {
    return ImGui::Checkbox(label, value);
}

bool InputText(const char* label, char* buffer, uint32_t size, bool enter_returns) {
    // Without the flag the result is true when the text was edited; with it, only when Enter is
    // pressed. TextField updates buffer in both cases.
    return TextField(label, buffer, size, enter_returns ? ImGuiInputTextFlags_EnterReturnsTrue : 0);
}

bool DragInt(const char* label, int32_t* value, int32_t min, int32_t max) {
    // Dear ImGui applies the bounds only when min is below max, so 0 and 0 leave the value
    // unbounded. A number typed in after Ctrl+click can still land outside them, as no clamping
    // flag is passed.
    return ImGui::DragInt(label, value, 1.0f, min, max, "%d");
}

bool DragFloat(const char* label, float* value, float min, float max) {
    return ImGui::DragFloat(label, value, 1.0f, min, max, "%.3f");
}

void SameLine() {
    ImGui::SameLine();
}

//-----------------------------------------------------------------------------
// [SECTION] Panes
//-----------------------------------------------------------------------------

bool HBoxLeft(float fraction, float min_width) {
    // The width is a share of the free width, but at least min_width font sizes. With 800 free,
    // fraction 0.25 and min_width 20 at font size 13, wanted is 200 and least is 260, so the pane
    // is 260 wide. The child stays open for HBoxRight to close.
    const ImVec2 available = ImGui::GetContentRegionAvail();
    const float wanted = available.x * fraction;
    const float least = min_width * ImGui::GetFontSize();
    return ImGui::BeginChild("##hbox left", ImVec2(wanted > least ? wanted : least, available.y), true, 0);
}

bool HBoxRight() {
    // Dear ImGui needs EndChild for each BeginChild, even one that returned false, so HBoxRight
    // has to be called whatever HBoxLeft returned. SameLine must come between the two children to
    // put the second beside the first.
    ImGui::EndChild();
    ImGui::SameLine();
    return ImGui::BeginChild("##hbox right", ImVec2(0, 0), false, 0);
}

void PaneEnd() {
    // Closes the second pane of either layout. It is owed even when HBoxRight or VBoxBottom
    // returned false.
    ImGui::EndChild();
}

bool VBoxTop(float fraction, float min_lines) {
    const ImVec2 available = ImGui::GetContentRegionAvail();
    const float wanted = available.y * fraction;
    // A line counts as the font size plus the vertical item spacing: min_lines 10 with font size
    // 13 and spacing 4 asks for at least 170.
    const float least = min_lines * (ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y);
    return ImGui::BeginChild("##vbox top", ImVec2(available.x, wanted > least ? wanted : least), true, 0);
}

bool VBoxBottom() {
    // Ends the top child. Without a SameLine the next child falls below it and takes the space
    // left.
    ImGui::EndChild();
    return ImGui::BeginChild("##vbox bottom", ImVec2(0, 0), false, 0);
}

//-----------------------------------------------------------------------------
// [SECTION] Log views, lists and tables
//-----------------------------------------------------------------------------

void ShowLogBuffer(LogBufferHandle handle, bool scroll_to_bottom) {
    // Null lines selects the whole buffer; the count of 0 is then not used.
    ShowFilteredLogBuffer(handle, nullptr, 0, scroll_to_bottom);
}

void ShowFilteredLogBuffer(LogBufferHandle handle, const uint32_t* lines, uint32_t count,
                           bool scroll_to_bottom) {
    // Handle 0 draws nothing, not even the child window.
    if (handle == 0) return;
    // With lines given, row n shows buffer line lines[n]; without it, row n is line n. An empty
    // filter is therefore a non-null pointer with count 0.
    const uint32_t rows = lines ? count : LogBufferGetLineCount(handle);
    ImGui::BeginChild("scrolling region", ImVec2(0, 0), false, 0);
    // Both styles hold for every row, so the rows have one height. The clipper relies on that to
    // work out which rows are visible.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 2));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    // The clipper belongs to the window it clips: it is begun inside the
    // child, and measures its row height from the first row there.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows));
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            // The line is copied under the store's lock: a print on a game
            // thread may append to this buffer at the same moment. A line
            // cleared since the count was taken shows empty; one of 4096
            // bytes or more shows cut.
            char text[4096];
            const uint32_t line = lines ? lines[row] : static_cast<uint32_t>(row);
            LogBufferCopyLine(handle, line, text, sizeof text);
            // All rows share one label, so the row number is what keeps their identities apart.
            ImGui::PushID(row);
            ImGui::SetNextItemWidth(-1);
            // A read-only field rather than plain text lets the user select and copy from a line.
            ImGui::InputText("#buffer", text, sizeof text, ImGuiInputTextFlags_ReadOnly);
            ImGui::PopID();
        }
    }
    ImGui::PopStyleVar();
    ImGui::PopStyleVar();
    // A blank line after the last row, drawn with the normal spacing again, gives the scroll below
    // an item to bring to the bottom edge.
    ImGui::TextUnformatted(" ");
    if (scroll_to_bottom) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
}

bool SelectionList(uint32_t* selected, void* user, uint32_t count, SelectionListCallback item_text) {
    // Highlighting compares with the value at entry, so a click does not change it halfway through
    // the list. If row 5 is selected and row 2 is clicked, row 5 stays highlighted this frame and
    // row 2 takes over in the next.
    const uint32_t selected_at_entry = *selected;
    bool clicked = false;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(count));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            ImGui::PushID(i);
            // The callback may build its text in scratch or return a pointer of its own. Scratch
            // lasts for one row only, which is enough because the row is drawn at once.
            char scratch[128];
            scratch[0] = '\0';
            const char* text = item_text(user, static_cast<uint32_t>(i), scratch, sizeof scratch);
            if (ImGui::Selectable(text ? text : "NULL", static_cast<uint32_t>(i) == selected_at_entry, 0,
                                  ImVec2(0, 0))) {
                *selected = static_cast<uint32_t>(i);
                clicked = true;
            }
            ImGui::PopID();
        }
    }
    return clicked;
}

void Table(const char* const* headers, uint32_t column_count, void* user, uint32_t row_count,
           TableCellCallback cell) {
    // With no fitted columns the null widths are never read.
    TableFitted(headers, column_count, user, row_count, cell, nullptr, 0);
}

void TableFitted(const char* const* headers, uint32_t column_count, void* user,
                 uint32_t row_count, TableCellCallback cell, const float* widths,
                 uint32_t fitted_columns) {
    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable |
                                  ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY;
    // EndTable may be called only when BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable("SimpleDrawTable", static_cast<int>(column_count), flags, ImVec2(0, 0), 0.0f)) return;
    ImGui::PushID("TableHeaders");
    for (uint32_t column = 0; column < column_count; ++column) {
        // A fitted column keeps the width given, frame after frame, however
        // its cells change; the others share what is left.
        if (column < fitted_columns) {
            ImGui::TableSetupColumn(headers[column],
                                    ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize,
                                    widths[column]);
        } else {
            ImGui::TableSetupColumn(headers[column], ImGuiTableColumnFlags_WidthStretch);
        }
    }
    ImGui::PopID();
    // Keeps the header row in view while the rows scroll. It has to be set before the first row is
    // begun.
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableHeadersRow();
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(row_count));
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            ImGui::PushID(row);
            ImGui::TableNextRow();
            for (uint32_t column = 0; column < column_count; ++column) {
                // False for a column that is hidden or scrolled out of view; its cell callback is
                // then skipped, so callbacks must not count on running for each column.
                if (ImGui::TableSetColumnIndex(static_cast<int>(column))) {
                    ImGui::SetNextItemWidth(-1);
                    cell(user, row, static_cast<int32_t>(column));
                }
            }
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
    clipper.End();
}

//-----------------------------------------------------------------------------
// [SECTION] Bars, radio groups, links and sliders
//-----------------------------------------------------------------------------

void TabBar(const char* const* names, uint32_t count, uint32_t* active) {
    // Each state variable gives a bar of its own.
    ImGui::PushID(active);
    if (ImGui::BeginTabBar("tabbarwidget", 0)) {
        for (uint32_t i = 0; i < count; ++i) {
            ImGui::PushID(static_cast<int>(i));
            // True only for the open tab, so active is an output: writing another index to it
            // beforehand does not switch tabs.
            if (ImGui::BeginTabItem(names[i], nullptr, 0)) {
                *active = i;
                ImGui::EndTabItem();
            }
            ImGui::PopID();
        }
        ImGui::EndTabBar();
    }
    ImGui::PopID();
}

int32_t ButtonBar(const char* const* labels, uint32_t count) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1, 1));
    const ImGuiStyle& style = ImGui::GetStyle();
    // Read after the push above, so the spacing here is 1. With a frame padding of 4 and a label
    // 91 wide, a button takes 2 * 4 + 1 + 91 = 100.
    const float extra = 2 * style.FramePadding.x + style.ItemSpacing.x;
    const float available = ImGui::GetContentRegionAvail().x;
    float running = 0;
    int32_t clicked = -1;
    for (uint32_t i = 0; i < count; ++i) {
        const float width = extra + ImGui::CalcTextSize(labels[i], nullptr, false).x;
        // With 250 available and buttons of 100, the first two share a line (running reaches 200);
        // the third would make 300, so it skips SameLine and starts a new line.
        if (running + width >= available) {
            running = 0; // this button starts a new line
        } else if (i > 0) {
            ImGui::SameLine();
        }
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Button(labels[i])) clicked = static_cast<int32_t>(i);
        running += width;
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    return clicked;
}

void HelpMarker(const char* text) {
    ImGui::TextDisabled("(?)");
    // EndTooltip is owed only when BeginTooltip returned true, so both tests guard the block.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip) && ImGui::BeginTooltip()) {
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
        ImGui::TextUnformatted(text);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

bool RadioButton(const char* label, int32_t* selected, int32_t* counter) {
    // Each button takes the counter's value as its own and moves it on, clicked or not. Three
    // calls from 0 get 0, 1 and 2, so the caller restarts the counter for each group every frame
    // and keeps the order of calls stable.
    const int32_t own = *counter;
    const bool clicked = ImGui::RadioButton(label, *selected == own);
    if (clicked) *selected = own;
    *counter = own + 1;
    return clicked;
}

void LinkButton(const char* label, const char* link) {
    if (ImGui::Button(label, ImVec2(0, 0))) OpenLink(link);
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(link);
        ImGui::EndTooltip();
    }
}

// Without a range a slider has nothing to slide over: the value is then
// edited as an unbounded drag field.
bool SliderInt(const char* label, int32_t* value, int32_t min, int32_t max, const char* format) {
    // Only the pair 0 and 0 means no range; equal bounds such as 5 and 5 still give a slider,
    // unlike in SliderFloat.
    if (min == 0 && max == 0) {
        return ImGui::DragScalar(label, ImGuiDataType_S32, value, 1.0f, nullptr, nullptr, format, 0);
    }
    return ImGui::SliderScalar(label, ImGuiDataType_S32, value, &min, &max, format, 0);
}

bool SliderFloat(const char* label, float* value, float min, float max, const char* format) {
    const bool ranged = min < max || min > max; // equal bounds and NaN give no range
    // Reversed bounds such as 10 and 0 count as a range and keep the slider.
    if (!ranged) return ImGui::DragScalar(label, ImGuiDataType_Float, value, 1.0f, nullptr, nullptr, format, 0);
    return ImGui::SliderScalar(label, ImGuiDataType_Float, value, &min, &max, format, 0);
}

} // namespace simple_draw

// Filled by position, so the order must match DrawTable's fields. Entries with the same signature,
// such as HBoxLeft and VBoxTop, could be swapped without a compile error. PaneEnd stands twice, as
// the end of both layouts.
const DrawTable kDrawTable = {
    simple_draw::Separator,     simple_draw::Text,
    simple_draw::Button,        simple_draw::Checkbox,
    simple_draw::InputText,     simple_draw::HBoxLeft,
    simple_draw::HBoxRight,     simple_draw::PaneEnd,
    simple_draw::VBoxTop,       simple_draw::VBoxBottom,
    simple_draw::PaneEnd,       simple_draw::DragInt,
    simple_draw::DragFloat,     simple_draw::ShowLogBuffer,
    simple_draw::ShowFilteredLogBuffer, simple_draw::SelectionList,
    simple_draw::Table,         simple_draw::TabBar,
    simple_draw::ButtonBar,     simple_draw::HelpMarker,
    simple_draw::SameLine,      simple_draw::RadioButton,
    simple_draw::LinkButton,    simple_draw::SliderInt,
    simple_draw::SliderFloat,
};
