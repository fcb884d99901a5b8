// The console tab.
//
// Index of this file:
// [SECTION] State
// [SECTION] Line selection and copying
// [SECTION] Line view
// [SECTION] Searches
// [SECTION] Command field
// [SECTION] Tab

#include "console/console.h"

#include "console/console_lines.h"
#include "debug_log/debug_log.h"
#include "frame/deferred_work.h"
#include "log_buffer/log_buffer.h"
#include "log_buffer/log_search.h"
#include "main_window/game_functions_help.h"
#include "simple_draw/field_text.h"
#include "simple_draw/text_field.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

//-----------------------------------------------------------------------------
// [SECTION] State
//-----------------------------------------------------------------------------

uint32_t command_mode = 0;
char console_input[kConsoleInputSize];
int32_t history_cursor = -1;
bool console_focus_request = true;
bool console_scroll_request = false;
uint32_t last_output_count = 0;
std::vector<uint32_t> output_matches;
std::vector<uint32_t> history_matches;
LogBufferHandle console_output = 0;
LogBufferHandle console_history = 0;

namespace {

// Counts changes of what the view shows (another mode, search, clear, the
// full view or the matches); a view that shows new rows starts at the top.
uint32_t g_view_changes = 0;
uint32_t g_view_drawn = 0;

// Selected lines of one view, by line index of the buffer (ascending), so a
// selection in a search result survives the result growing.
struct LineSelection {
    std::vector<uint32_t> lines;
    int64_t anchor_row = -1; // the row of the last click without Shift

    bool Has(uint32_t line) const { return std::binary_search(lines.begin(), lines.end(), line); }
    void Clear() {
        lines.clear();
        anchor_row = -1;
    }
};

// What one buffer's views keep: its search (mode 1 or 2), the line chosen
// from the search's matches and marked in the full view, and the selections.
struct BufferViews {
    LogBufferHandle* buffer;
    std::vector<uint32_t>* matches;
    LogSearch search;
    std::string searched; // the text the matches, the mark and the selections are for
    uint32_t clear_count = 0;
    bool context = false;     // the search mode shows the full buffer around the mark
    int64_t marked_line = -1; // the chosen match; -1: none
    LineSelection full_selection;
    LineSelection match_selection;

    BufferViews(LogBufferHandle* buffer_, std::vector<uint32_t>* matches_)
        : buffer(buffer_), matches(matches_), search(matches_) {}

    // Everything that named lines of the buffer, after a new search or a clear.
    void ForgetLines(bool selections_of_full_view) {
        ++g_view_changes;
        context = false;
        marked_line = -1;
        match_selection.Clear();
        if (selections_of_full_view) full_selection.Clear();
    }
};

BufferViews g_output_views(&console_output, &output_matches);
BufferViews g_history_views(&console_history, &history_matches);

HistorySuggester g_suggester;
std::string g_shown_suggestion;
std::string g_status_text;
bool g_cursor_was_at_end = false; // the command field's cursor, last frame
// The row the next drawn view brings to the middle; -1: none.
int64_t g_center_row = -1;

// Notices clears of the buffer (by "Clear", by a mod) however many lines
// arrive after them: the kept line indices name other lines from then on.
void SyncWithClears(BufferViews* views) {
    const uint32_t clears = LogBufferClearCount(*views->buffer);
    if (clears == views->clear_count) return;
    views->clear_count = clears;
    views->ForgetLines(true);
}

//-----------------------------------------------------------------------------
// [SECTION] Line selection and copying
//-----------------------------------------------------------------------------

// The rows a view shows: the listed lines, or with lines null every line.
struct ViewRows {
    LogBufferHandle buffer;
    const uint32_t* lines;
    uint32_t count;

    uint32_t LineAt(uint32_t row) const { return lines ? lines[row] : row; }
};

void ClickRow(const ViewRows& rows, LineSelection* selection, uint32_t row) {
    const ImGuiIO& io = ImGui::GetIO();
    const uint32_t line = rows.LineAt(row);
    if (io.KeyShift && selection->anchor_row >= 0 && selection->anchor_row < rows.count) {
        const uint32_t anchor = static_cast<uint32_t>(selection->anchor_row);
        const uint32_t first = std::min(anchor, row), last = std::max(anchor, row);
        if (!io.KeyCtrl) selection->lines.clear();
        for (uint32_t r = first; r <= last; ++r) selection->lines.push_back(rows.LineAt(r));
        std::sort(selection->lines.begin(), selection->lines.end());
        selection->lines.erase(std::unique(selection->lines.begin(), selection->lines.end()),
                               selection->lines.end());
        return;
    }
    if (io.KeyCtrl) {
        const auto at = std::lower_bound(selection->lines.begin(), selection->lines.end(), line);
        if (at != selection->lines.end() && *at == line) {
            selection->lines.erase(at);
        } else {
            selection->lines.insert(at, line);
        }
    } else {
        selection->lines.assign(1, line);
    }
    selection->anchor_row = row;
}

void SelectAll(const ViewRows& rows, LineSelection* selection) {
    selection->lines.resize(rows.count);
    for (uint32_t row = 0; row < rows.count; ++row) selection->lines[row] = rows.LineAt(row);
    selection->anchor_row = 0;
}

// Dear ImGui's clipboard, which takes a text in one call.
const std::string* g_imgui_clipboard_text = nullptr;
void ImguiClipboardBegin(const std::string& text) {
    g_imgui_clipboard_text = &text;
}
bool ImguiClipboardStep(size_t) {
    ImGui::SetClipboardText(g_imgui_clipboard_text->c_str());
    g_imgui_clipboard_text = nullptr;
    return true;
}
void ImguiClipboardDrop() {
    g_imgui_clipboard_text = nullptr;
}

} // namespace

ClipboardHandOff console_clipboard = {ImguiClipboardBegin, ImguiClipboardStep, ImguiClipboardDrop};

namespace {

// A copy to the clipboard under way: its text is put together a frame's
// budget at a time, then handed to the clipboard a frame's budget at a time.
LinesTextCopy g_copy;
bool g_handing_over = false; // the text is whole and going to the clipboard
bool g_copy_stepped = false; // in this frame, by the tab

void EndCopy() {
    if (g_handing_over) console_clipboard.drop();
    g_handing_over = false;
    g_copy.Reset();
}

void StepCopy() {
    g_copy_stepped = true;
    if (!g_copy.busy() && !g_handing_over) return;
    // A byte copied into memory touched for the first time costs about four
    // of a plain pass over the text (the unit of the frame's budget).
    const size_t budget = LogSearchFrameBudget(g_copy.buffer()) / 4;
    if (g_copy.busy()) {
        if (!g_copy.Step(budget)) return;
        if (!g_copy.whole()) {
            DEBUG(" the copy was dropped: its buffer was cleared");
            EndCopy();
            return;
        }
        console_clipboard.begin(g_copy.text());
        g_handing_over = true;
        // A text the frame's budget covers goes over in the same frame; a
        // longer one from the next frame on.
        if (g_copy.text().size() > budget / 2) return;
    }
    if (console_clipboard.step(budget)) {
        g_handing_over = false;
        g_copy.Reset();
    }
}

// The selected lines, or with none every line the view shows, to the
// clipboard: one line feed after each line.
void CopyLines(const ViewRows& rows, const LineSelection& selection) {
    EndCopy(); // a copy under way gives way to the new one
    if (!selection.lines.empty()) {
        g_copy.Start(rows.buffer, selection.lines.data(),
                     static_cast<uint32_t>(selection.lines.size()));
    } else {
        g_copy.Start(rows.buffer, rows.lines, rows.count);
    }
    StepCopy();
}

//-----------------------------------------------------------------------------
// [SECTION] Line view
//-----------------------------------------------------------------------------

// Lines of up to 4095 bytes are shown whole, longer ones cut; the row's label
// is "##" and the line, which names the row without drawing anything.
constexpr size_t kShownLineBytes = 4096;

struct ViewLook {
    const SearchQuery* highlight = nullptr; // terms to highlight, or none
    int64_t marked_line = -1;
    bool scroll_to_bottom = false;
};

// Draws the rows that are in sight (the clipper skips the rest, so a view of
// a million lines costs what one of a screenful costs), handles clicks and
// returns the row double-clicked, or -1.
int64_t DrawLineView(const ViewRows& rows, LineSelection* selection, const ViewLook& look) {
    int64_t double_clicked = -1;
    const float row_height = ImGui::GetFontSize() + 4.0f;
    // The view's size is known before it begins, so a new scroll position
    // (the end, the middle of a chosen line, the top of new rows) takes
    // effect in this frame rather than the next.
    const float content =
        static_cast<float>(rows.count) * row_height + ImGui::GetTextLineHeightWithSpacing();
    const float height = ImGui::GetContentRegionAvail().y;
    ImGui::SetNextWindowContentSize(ImVec2(0.0f, content));
    if (g_center_row >= 0) {
        const float middle = (static_cast<float>(g_center_row) + 0.5f) * row_height;
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, std::max(0.0f, middle - height * 0.5f)));
        g_center_row = -1;
    } else if (look.scroll_to_bottom) {
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, std::max(0.0f, content - height)));
    } else if (g_view_drawn != g_view_changes) {
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, 0.0f));
    }
    g_view_drawn = g_view_changes;
    ImGui::BeginChild("scrolling region", ImVec2(0, 0), false, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
    // Presenting thread only: kept from frame to frame so a search's rows
    // allocate nothing.
    static std::vector<SearchHighlight> ranges;
    static char label[kShownLineBytes + 2] = "##";
    char* const text = label + 2;

    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.count), row_height);
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            // Copied under the store's lock: a game thread may append to the
            // buffer now. A line cleared since the count was taken shows empty.
            const uint32_t line = rows.LineAt(static_cast<uint32_t>(row));
            LogBufferCopyLine(rows.buffer, line, text, kShownLineBytes);
            ImGui::PushID(row);
            const bool clicked =
                ImGui::Selectable(label, selection->Has(line),
                                  ImGuiSelectableFlags_AllowDoubleClick, ImVec2(0, row_height));
            ImGui::PopID();
            const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
            if (clicked) {
                if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
                    double_clicked = row;
                } else {
                    ClickRow(rows, selection, static_cast<uint32_t>(row));
                }
            }
            if (static_cast<int64_t>(line) == look.marked_line) {
                draw->AddRectFilled(min, max, kConsoleMarkColour);
                draw->AddRect(min, max, IM_COL32(110, 180, 255, 255));
            }
            const ImVec2 at(min.x, min.y + 2.0f);
            if (look.highlight != nullptr && !look.highlight->terms.empty()) {
                SearchQueryHighlights(*look.highlight, text, &ranges);
                for (const SearchHighlight& range : ranges) {
                    const float x0 = ImGui::CalcTextSize(text, text + range.begin).x;
                    const float x1 = ImGui::CalcTextSize(text, text + range.end).x;
                    draw->AddRectFilled(ImVec2(at.x + x0, min.y + 1.0f),
                                        ImVec2(at.x + x1, max.y - 1.0f), kConsoleHighlightColour);
                }
            }
            draw->AddText(at, text_colour, text);
        }
    }
    ImGui::PopStyleVar();
    ImGui::TextUnformatted(" ");
    // Ctrl+A and Ctrl+C act on the lines while the view (not a text field)
    // has the keyboard.
    if (ImGui::IsWindowFocused() && !ImGui::GetIO().WantTextInput) {
        if (ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(ImGuiKey_A, false))
            SelectAll(rows, selection);
        if (ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(ImGuiKey_C, false))
            CopyLines(rows, *selection);
    }
    ImGui::EndChild();
    return double_clicked;
}

//-----------------------------------------------------------------------------
// [SECTION] Searches
//-----------------------------------------------------------------------------

// The one place a search advances: each frame, with the field's text.
void step_search(BufferViews* views) {
    views->search.Update(*views->buffer, console_input);
    // A frame's share of the work: over a long buffer the matches grow
    // across frames, and the view stays usable meanwhile.
    if (!views->search.complete()) views->search.Step(LogSearchFrameBudget(*views->buffer));
}

// Marks line and shows the full buffer with it in the middle.
void ChooseMatch(BufferViews* views, uint32_t line) {
    views->context = true;
    views->marked_line = line;
    g_center_row = line;
    ++g_view_changes;
}

// F3 (forward) and Shift+F3 (backward) from the marked line to the next
// match, round the ends; without a mark, the first or the last match.
void StepMatch(BufferViews* views, bool forward) {
    const std::vector<uint32_t>& matches = *views->matches;
    if (matches.empty()) return;
    if (views->marked_line < 0) {
        ChooseMatch(views, forward ? matches.front() : matches.back());
        return;
    }
    const uint32_t marked = static_cast<uint32_t>(views->marked_line);
    uint32_t line;
    if (forward) {
        const auto next = std::upper_bound(matches.begin(), matches.end(), marked);
        line = next == matches.end() ? matches.front() : *next;
    } else {
        const auto at = std::lower_bound(matches.begin(), matches.end(), marked);
        line = at == matches.begin() ? matches.back() : *(at - 1);
    }
    ChooseMatch(views, line);
}

void ForgetSearches() {
    g_output_views.search.Reset();
    g_history_views.search.Reset();
}

// Keys typed while the field waits for the focus it asked for are held back
// by the frame (ConsoleHoldsKeyboard) until the field is active again, for at
// most this many frames (a field not on screen lets them go on).
constexpr int kFocusHoldFrames = 6;
int g_focus_hold_frames = 0;
bool g_field_active = false; // the field was active at its last draw
int g_last_drawn_frame = -2;

// The three modes share one field: its label changes, its identity does not,
// so switching the mode keeps the field active and nothing typed is lost.
#define CONSOLE_FIELD_ID "###console field"

void RequestFieldFocus() {
    console_focus_request = true;
    g_focus_hold_frames = kFocusHoldFrames;
}

// After the field's InputText: a field still waiting for its focus asks again
// at the next frame.
void NoteFieldState() {
    g_field_active = ImGui::IsItemActive();
    if (g_field_active && !console_focus_request) g_focus_hold_frames = 0;
    if (!g_field_active && g_focus_hold_frames > 0) console_focus_request = true;
}

int cycle_command_mode(ImGuiInputTextCallbackData*) {
    ForgetSearches();
    ++g_view_changes;
    RequestFieldFocus();
    if (command_mode == 0) {
        command_mode = 1;
    } else if (command_mode == 1) {
        command_mode = 2;
    } else {
        command_mode = 0;
        console_scroll_request = true;
    }
    return 0;
}

int search_callback(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCompletion) cycle_command_mode(data);
    return 0;
}

void ClearButton(BufferViews* views) {
    console_draw->SameLine();
    if (console_draw->Button("Clear")) {
        console_logs->LogBufferClear(*views->buffer);
        views->search.Reset();
        SyncWithClears(views);
    }
}

void CountText(const BufferViews& views) {
    const size_t count = views.matches->size();
    const char* running = views.search.complete() ? "" : " (searching)";
    char text[128];
    if (views.context && views.marked_line >= 0) {
        const auto at = std::lower_bound(views.matches->begin(), views.matches->end(),
                                         static_cast<uint32_t>(views.marked_line));
        snprintf(text, sizeof text, "Match %u of %u%s (F3 next, Shift+F3 previous)",
                 static_cast<unsigned>(at - views.matches->begin() + 1),
                 static_cast<unsigned>(count), running);
    } else if (count == 1) {
        snprintf(text, sizeof text, "1 matching line%s", running);
    } else {
        snprintf(text, sizeof text, "%u matching lines%s", static_cast<unsigned>(count), running);
    }
    g_status_text = text;
    ImGui::SameLine();
    ImGui::TextUnformatted(text);
}

void SearchMode(const char* label, BufferViews* views) {
    const uint32_t mode = command_mode;
    const bool entered =
        TextField(label, console_input, kConsoleInputSize,
                  ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackCompletion,
                  search_callback, nullptr);
    NoteFieldState();
    ClearButton(views);
    if (command_mode != mode) return; // Tab left the mode this frame

    SyncWithClears(views);
    if (views->searched != console_input) {
        views->searched = console_input;
        views->ForgetLines(false);
    }
    step_search(views);
    if (entered) {
        if (!views->matches->empty()) ChooseMatch(views, views->matches->front());
        RequestFieldFocus();
    }
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
        ImGui::IsKeyPressed(ImGuiKey_F3, false)) {
        StepMatch(views, !ImGui::GetIO().KeyShift);
    }

    const ViewRows full = {*views->buffer, nullptr,
                           console_logs->LogBufferGetLineCount(*views->buffer)};
    const ViewRows found = {*views->buffer, views->matches->data(),
                            static_cast<uint32_t>(views->matches->size())};
    const ViewRows& rows = views->context ? full : found;
    LineSelection* selection = views->context ? &views->full_selection : &views->match_selection;
    if (console_draw->Button("Copy")) CopyLines(rows, *selection);
    if (views->context) {
        ImGui::SameLine();
        if (console_draw->Button("Matches")) {
            views->context = false;
            ++g_view_changes;
        }
    }
    CountText(*views);

    ViewLook look;
    look.highlight = &views->search.query();
    look.marked_line = views->context ? views->marked_line : -1;
    look.scroll_to_bottom = !views->context && console_scroll_request;
    const int64_t chosen = DrawLineView(rows, selection, look);
    if (chosen >= 0 && !views->context)
        ChooseMatch(views, rows.LineAt(static_cast<uint32_t>(chosen)));
}

//-----------------------------------------------------------------------------
// [SECTION] Command field
//-----------------------------------------------------------------------------

// Puts history line cursor into the field, or empties it for the fresh field.
void RecallHistory(ImGuiInputTextCallbackData* data, uint32_t cursor, uint32_t count) {
    // The line is copied under the store's lock before it goes in.
    static char line[kConsoleInputSize];
    line[0] = '\0';
    if (cursor < count) LogBufferCopyLine(console_history, cursor, line, sizeof line);
    history_cursor = cursor < count ? static_cast<int32_t>(cursor) : -1;
    data->DeleteChars(0, data->BufTextLen);
    const std::string field = FieldTextOf(line, {});
    const size_t length = Utf8WholeLength(field, static_cast<size_t>(data->BufSize) - 1);
    data->InsertChars(0, field.data(), field.data() + length);
}

// Right arrow or End with the cursor already at the end of the text takes the
// suggestion into the field.
void TakeSuggestion(ImGuiInputTextCallbackData* data) {
    bool at_end = data->CursorPos == data->BufTextLen && !data->HasSelection();
    const ImGuiIO& io = ImGui::GetIO();
    const bool take =
        ImGui::IsKeyPressed(ImGuiKey_RightArrow, false) || ImGui::IsKeyPressed(ImGuiKey_End, false);
    if (at_end && g_cursor_was_at_end && take && !io.KeyShift && !io.KeyCtrl &&
        data->BufTextLen > 0) {
        const std::string typed = TextOfField(data->Buf);
        const std::string& rest = g_suggester.Suggest(console_history, typed.c_str(), 1);
        const std::string field = FieldTextOf(rest, data->Buf);
        if (!field.empty() &&
            data->BufTextLen + field.size() < static_cast<size_t>(data->BufSize)) {
            data->InsertChars(data->BufTextLen, field.c_str());
        }
        at_end = true;
    }
    g_cursor_was_at_end = at_end;
}

int history_callback(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackHistory) {
        const uint32_t count = console_logs->LogBufferGetLineCount(console_history);
        if (count == 0) return 0;
        if (data->EventKey == ImGuiKey_UpArrow) {
            RecallHistory(data, HistoryUp(console_history, history_cursor), count);
        } else if (data->EventKey == ImGuiKey_DownArrow && history_cursor >= 0) {
            RecallHistory(data, HistoryDown(console_history, history_cursor), count);
        }
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackCompletion) {
        cycle_command_mode(data);
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
        TakeSuggestion(data);
    }
    return 0;
}

// The suggestion in the disabled text colour right after the typed text,
// inside the field, while the cursor is at the end.
void DrawSuggestion(const char* label) {
    g_shown_suggestion.clear();
    if (!ImGui::IsItemActive() || !g_cursor_was_at_end || console_input[0] == '\0') return;
    // The frame's share of the index's work was done above.
    const std::string& rest = g_suggester.Suggest(console_history, console_input, 1);
    if (rest.empty()) return;
    g_shown_suggestion = rest;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetItemID());
    const float scroll = state ? state->ScrollX : 0.0f;
    const ImVec2 min = ImGui::GetItemRectMin();
    const float right = ImGui::GetItemRectMax().x - ImGui::CalcTextSize(label).x -
                        style.ItemInnerSpacing.x - style.FramePadding.x;
    // A stand-in in the field is as wide as the character it stands for.
    const float x = min.x + style.FramePadding.x + ImGui::CalcTextSize(console_input).x - scroll;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PushClipRect(ImVec2(min.x, min.y), ImVec2(right, ImGui::GetItemRectMax().y), true);
    draw->AddText(ImVec2(x, min.y + style.FramePadding.y),
                  ImGui::GetColorU32(ImGuiCol_TextDisabled), rest.c_str());
    draw->PopClipRect();
}

void CommandMode() {
    g_status_text.clear();
    // The index takes in the history a frame's budget at a time.
    g_suggester.Follow(console_history, LogSearchFrameBudget(console_history));
    const ImGuiInputTextFlags flags =
        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackCompletion |
        ImGuiInputTextFlags_CallbackHistory | ImGuiInputTextFlags_CallbackAlways;
    const bool entered = TextField("Command Mode  " CONSOLE_FIELD_ID, console_input,
                                   kConsoleInputSize, flags, history_callback, nullptr);
    if (entered) {
        history_cursor = -1;
        // The game's command runs after the frame, outside every lock: it
        // may wait for the game's other threads.
        DeferUntilAfterFrame(
            [command = std::string(console_input)] { console_game->RunCommand(command.c_str()); });
        console_input[0] = '\0';
        RequestFieldFocus();
    } else {
        DrawSuggestion("Command Mode  ");
    }
    NoteFieldState();
    ClearButton(&g_output_views);
    SyncWithClears(&g_output_views);
    const ViewRows rows = {console_output, nullptr,
                           console_logs->LogBufferGetLineCount(console_output)};
    if (console_draw->Button("Copy")) CopyLines(rows, g_output_views.full_selection);
    ViewLook look;
    look.marked_line = g_output_views.marked_line;
    look.scroll_to_bottom = console_scroll_request;
    DrawLineView(rows, &g_output_views.full_selection, look);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Tab
//-----------------------------------------------------------------------------

void ConsoleOverlayOpened() {
    RequestFieldFocus();
}

bool ConsoleHoldsKeyboard() {
    if (g_focus_hold_frames == 0) return false;
    if (g_field_active && !console_focus_request) {
        g_focus_hold_frames = 0;
        return false;
    }
    --g_focus_hold_frames;
    return true;
}

bool search_matches(const char* line) {
    if (console_input[0] == '\0') return true;
    // The letters A to Z match a to z; every other byte only itself (the
    // game's locale has no say).
    const char first = AsciiLower(console_input[0]);
    const char* rest = console_input + 1;
    const size_t rest_length = strlen(rest);
    for (const char* p = line; *p; ++p) {
        if (AsciiLower(*p) != first) continue;
        size_t k = 0;
        while (k < rest_length && p[1 + k] != '\0' && AsciiLower(p[1 + k]) == AsciiLower(rest[k]))
            ++k;
        if (k == rest_length) return true;
    }
    return false;
}

void reset_console_views() {
    ForgetSearches();
    for (BufferViews* views : {&g_output_views, &g_history_views}) {
        views->searched.clear();
        views->clear_count = LogBufferClearCount(*views->buffer);
        views->ForgetLines(true);
    }
    g_suggester = HistorySuggester();
    EndCopy();
    g_shown_suggestion.clear();
    g_status_text.clear();
    g_cursor_was_at_end = false;
    g_center_row = -1;
}

void ConsoleFrameEnded() {
    // A copy goes on while the overlay is closed or another tab is shown.
    if (!g_copy_stepped) StepCopy();
    g_copy_stepped = false;
}

const std::string& console_status_text() {
    return g_status_text;
}

const std::string& console_suggestion() {
    return g_shown_suggestion;
}

void draw_console_window(void*) {
    // A game function that discovery could not find says so here, not
    // only in the log.
    const std::string missing = ConsoleMissingFunctionsText();
    if (!console_game->IsConsoleReady()) {
        console_draw->Text("Waiting for console to become ready...");
        if (!missing.empty()) console_draw->Text("%s", missing.c_str());
        return;
    }
    if (!missing.empty()) console_draw->Text("%s", missing.c_str());
    const bool paused = console_game->IsGamePaused();
    if (console_draw->Button(paused ? "Resume Game" : "Pause Game"))
        console_game->SetGamePaused(!paused);
    ImGui::SameLine();
    // The field ends 12 font sizes short of the right edge: room for its
    // label and the "Clear" button.
    ImGui::SetNextItemWidth(-12.0f * ImGui::GetFontSize());

    const uint32_t output_count = console_logs->LogBufferGetLineCount(console_output);
    if (output_count != last_output_count) {
        last_output_count = output_count;
        console_scroll_request = true;
    }
    // Coming back to the tab (or to a just opened overlay), the field asks
    // for the keyboard again.
    if (ImGui::GetFrameCount() != g_last_drawn_frame + 1) RequestFieldFocus();
    g_last_drawn_frame = ImGui::GetFrameCount();
    if (console_focus_request) {
        // An active field keeps what it holds; only an inactive one is focused.
        if (!g_field_active) ImGui::SetKeyboardFocusHere();
        console_focus_request = false;
    }

    StepCopy();
    switch (command_mode) {
    case 0:
        CommandMode();
        break;
    case 1:
        SearchMode("Search Output " CONSOLE_FIELD_ID, &g_output_views);
        break;
    case 2:
        SearchMode("Search History" CONSOLE_FIELD_ID, &g_history_views);
        break;
    default:
        ASSERT(false && "Invalid command mode");
    }

    if (console_scroll_request) {
        ImGui::SetScrollHereY(1.0f);
        console_scroll_request = false;
    }
}
