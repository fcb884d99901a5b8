// The console tab.
//
// Index of this file:
// [SECTION] State
// [SECTION] Line selection and copying
// [SECTION] Line view
// [SECTION] Source filters
// [SECTION] Searches
// [SECTION] Search modes
// [SECTION] Command field
// [SECTION] Reverse search of the history
// [SECTION] Tab

#include "console/console.h"

#include "console/console_lines.h"
#include "console/console_look.h"
#include "debug_log/debug_log.h"
#include "frame/deferred_work.h"
#include "game_hooks/print_sources.h"
#include "log_buffer/log_buffer.h"
#include "log_buffer/log_search.h"
#include "log_buffer/unicode_fold.h"
#include "main_window/game_functions_help.h"
#include "simple_draw/field_text.h"
#include "simple_draw/text_field.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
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

// The field asks for the keyboard at the next frame (Searches).
void RequestFieldFocus();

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
LogBufferHandle g_copy_buffer = 0; // the buffer of the copy under way
std::string g_timed_text;          // a copy with times, put together at once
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
    const size_t budget = LogSearchFrameBudget(g_copy_buffer) / 4;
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

// The lines with their arrival times in front, as the view shows them.
void AppendTimedLines(LogBufferHandle buffer, const uint32_t* lines, uint32_t count,
                      std::string* text) {
    std::vector<LogLineInfo> infos(count);
    LogBufferLineInfos(buffer, lines, 0, count, infos.data());
    std::string line;
    char time[kTimeTextSize];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = lines ? lines[i] : i;
        CopyLineText(buffer, index, &line);
        FormatArrivalTime(infos[i].time, time);
        text->append(time);
        text->push_back(' ');
        text->append(line);
        text->push_back('\n');
    }
}

// The selected lines, or with none every line the view shows, to the
// clipboard: one line feed after each line (and the time before it, when the
// view shows times).
void CopyLines(const ViewRows& rows, const LineSelection& selection, bool times = false) {
    EndCopy(); // a copy under way gives way to the new one
    g_copy_buffer = rows.buffer;
    const bool selected = !selection.lines.empty();
    const uint32_t* lines = selected ? selection.lines.data() : rows.lines;
    const uint32_t count = selected ? static_cast<uint32_t>(selection.lines.size()) : rows.count;
    if (times) {
        // With the times the text is put together at once, then handed over
        // as a stepped copy's is.
        g_timed_text.clear();
        AppendTimedLines(rows.buffer, lines, count, &g_timed_text);
        console_clipboard.begin(g_timed_text);
        g_handing_over = true;
    } else {
        g_copy.Start(rows.buffer, lines, count);
    }
    StepCopy();
}

//-----------------------------------------------------------------------------
// [SECTION] Line view
//-----------------------------------------------------------------------------

// The rule colour of each drawn line, kept across frames: the same lines are
// drawn frame after frame, and a line's text never changes while its buffer
// is not cleared. Presenting thread only.
struct KeptColour {
    LogBufferHandle buffer = 0;
    uint32_t line = 0;
    uint32_t clears = 0;
    uint32_t rules = 0;
    uint32_t colour = 0;
};
KeptColour g_kept_colours[256];
uint32_t g_rules_version = 0; // read once a frame, by the first view drawn

uint32_t RuleColourOf(LogBufferHandle buffer, uint32_t clears, uint32_t line, const char* text) {
    KeptColour& kept = g_kept_colours[line % 256];
    if (kept.buffer != buffer || kept.line != line || kept.clears != clears ||
        kept.rules != g_rules_version) {
        kept = {buffer, line, clears, g_rules_version, HighlightColourOf(text)};
    }
    return kept.colour;
}

// Lines of up to 4095 bytes are shown whole, longer ones cut; the row's label
// is "##" and the line, which names the row without drawing anything.
constexpr size_t kShownLineBytes = 4096;

struct ViewLook {
    const SearchQuery* highlight = nullptr; // terms to highlight, or none
    int64_t marked_line = -1;
    bool scroll_to_bottom = false;
    bool times = false; // each line's arrival time in front of it
    bool rules = false; // the highlight rules colour the lines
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
    static char label[kShownLineBytes + kTimeTextSize + 2] = "##";
    // The row shows the time (and a blank) before the line when asked to.
    const size_t time_width = look.times ? kTimeTextSize : 0;
    char* const shown = label + 2;
    char* const text = shown + time_width;

    const uint32_t clears = look.rules ? LogBufferClearCount(rows.buffer) : 0;
    if (look.rules) g_rules_version = HighlightRulesVersion();
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.count), row_height);
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            // Copied under the store's lock: a game thread may append to the
            // buffer now. A line cleared since the count was taken shows empty.
            const uint32_t line = rows.LineAt(static_cast<uint32_t>(row));
            LogLineInfo info;
            LogBufferCopyLineInfo(rows.buffer, line, text, kShownLineBytes, &info);
            if (look.times) {
                FormatArrivalTime(info.time, shown);
                shown[kTimeTextSize - 1] = ' ';
            }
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
                    const float x0 = ImGui::CalcTextSize(shown, text + range.begin).x;
                    const float x1 = ImGui::CalcTextSize(shown, text + range.end).x;
                    draw->AddRectFilled(ImVec2(at.x + x0, min.y + 1.0f),
                                        ImVec2(at.x + x1, max.y - 1.0f), kConsoleHighlightColour);
                }
            }
            if (look.times) {
                draw->AddText(at, ImGui::GetColorU32(ImGuiCol_TextDisabled), shown,
                              shown + kTimeTextSize);
            }
            // A cut line (past kShownLineBytes) is coloured by what is shown.
            const ImU32 rule_colour = look.rules ? RuleColourOf(rows.buffer, clears, line, text) : 0;
            const float time_x = look.times ? ImGui::CalcTextSize(shown, text).x : 0.0f;
            draw->AddText(ImVec2(at.x + time_x, at.y), rule_colour ? rule_colour : text_colour,
                          text);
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
            CopyLines(rows, *selection, look.times);
    }
    ImGui::EndChild();
    return double_clicked;
}

//-----------------------------------------------------------------------------
// [SECTION] Source filters
//-----------------------------------------------------------------------------

// Search Output's row of sources (the game, each module that printed): a
// source switched off leaves its lines out of the matches shown. All are on
// at every opening of the mode, so no line stays hidden by a filter the
// player forgot. While all are on the search's own matches are shown as
// they are; otherwise the shown ones follow the matches, a frame's share at
// a time.
struct SourceFilters {
    bool hidden[kLogSourceCount] = {};
    bool any_hidden = false;
    std::vector<uint32_t> shown; // the matches of the sources that are on
    size_t looked_at = 0;        // matches looked at so far
    uint32_t last_looked = 0;    // the last of them
};
SourceFilters g_filters;

// Matches a frame looks up the sources of, at most (one lock, one pass).
constexpr size_t kFilterFrameLines = size_t{1} << 18;

void ResetSourceFilters() {
    g_filters.any_hidden = false;
    std::fill(std::begin(g_filters.hidden), std::end(g_filters.hidden), false);
    g_filters.shown.clear();
    g_filters.looked_at = 0;
}

void RefilterMatches() {
    g_filters.shown.clear();
    g_filters.looked_at = 0;
}

// Brings the shown matches up to date with the search's; true once every
// match was looked at.
bool FollowMatches(LogBufferHandle buffer, const std::vector<uint32_t>& matches) {
    if (!g_filters.any_hidden) return true;
    SourceFilters& f = g_filters;
    // A search that started over (a clear, a narrower text) rewrote its list.
    if (matches.size() < f.looked_at ||
        (f.looked_at > 0 && matches[f.looked_at - 1] != f.last_looked)) {
        RefilterMatches();
    }
    const size_t end = std::min(matches.size(), f.looked_at + kFilterFrameLines);
    if (end == f.looked_at) return true;
    static std::vector<LogLineInfo> infos; // presenting thread only
    infos.resize(end - f.looked_at);
    LogBufferLineInfos(buffer, matches.data() + f.looked_at, 0,
                       static_cast<uint32_t>(end - f.looked_at), infos.data());
    for (size_t i = f.looked_at; i < end; ++i) {
        if (!f.hidden[infos[i - f.looked_at].source]) f.shown.push_back(matches[i]);
    }
    f.looked_at = end;
    f.last_looked = matches[end - 1];
    return end == matches.size();
}

// "10,412"
std::string WithThousands(uint32_t value) {
    std::string digits = std::to_string(value);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// The row of checkboxes, "Game 10,412 · Example Mod 37 · ...".
void DrawSourceFilters(BufferViews* views) {
    uint32_t counts[kLogSourceCount];
    LogBufferSourceCounts(*views->buffer, counts);
    bool first = true;
    for (uint32_t source = 0; source < kLogSourceCount; ++source) {
        if (counts[source] == 0 && !g_filters.hidden[source]) continue;
        if (!first) {
            ImGui::SameLine();
            ImGui::TextUnformatted("\xC2\xB7"); // a middle dot
            ImGui::SameLine();
        }
        first = false;
        const std::string label = std::string(PrintSourceName(static_cast<uint8_t>(source))) +
                                  " " + WithThousands(counts[source]) + "###source" +
                                  std::to_string(source);
        bool on = !g_filters.hidden[source];
        if (ImGui::Checkbox(label.c_str(), &on)) {
            console_show_source(static_cast<uint8_t>(source), on);
            views->context = false;
            views->match_selection.Clear();
            ++g_view_changes;
            RequestFieldFocus(); // typing goes on in the field
        }
    }
}

// "Show times" beside "Copy" in the views of the output.
void ShowTimesSwitch() {
    ImGui::SameLine();
    console_draw->Checkbox("Show times", &console_show_times);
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
void StepMatch(BufferViews* views, const std::vector<uint32_t>& matches, bool forward) {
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
        ResetSourceFilters();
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

void CountText(const BufferViews& views, const std::vector<uint32_t>& matches, bool complete) {
    const size_t count = matches.size();
    const char* running = complete ? "" : " (searching)";
    char text[128];
    if (views.context && views.marked_line >= 0) {
        const auto at = std::lower_bound(matches.begin(), matches.end(),
                                         static_cast<uint32_t>(views.marked_line));
        snprintf(text, sizeof text, "Match %u of %u%s (F3 next, Shift+F3 previous)",
                 static_cast<unsigned>(at - matches.begin() + 1),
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

//-----------------------------------------------------------------------------
// [SECTION] Search modes
//-----------------------------------------------------------------------------

void SearchMode(const char* label, BufferViews* views) {
    const uint32_t mode = command_mode;
    const bool entered =
        TextField(label, console_input, kConsoleInputSize,
                  ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackCompletion,
                  search_callback, nullptr);
    NoteFieldState();
    ClearButton(views);
    if (command_mode != mode) return; // Tab left the mode this frame

    const bool output = views == &g_output_views;
    SyncWithClears(views);
    if (views->searched != console_input) {
        views->searched = console_input;
        views->ForgetLines(false);
        RefilterMatches();
    }
    step_search(views);
    if (output) DrawSourceFilters(views);
    const bool filtered = output && g_filters.any_hidden;
    const bool filter_complete = !filtered || FollowMatches(*views->buffer, *views->matches);
    const std::vector<uint32_t>& matches = filtered ? g_filters.shown : *views->matches;
    if (entered) {
        if (!matches.empty()) ChooseMatch(views, matches.front());
        RequestFieldFocus();
    }
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
        ImGui::IsKeyPressed(ImGuiKey_F3, false)) {
        StepMatch(views, matches, !ImGui::GetIO().KeyShift);
    }

    const ViewRows full = {*views->buffer, nullptr,
                           console_logs->LogBufferGetLineCount(*views->buffer)};
    const ViewRows found = {*views->buffer, matches.data(), static_cast<uint32_t>(matches.size())};
    const ViewRows& rows = views->context ? full : found;
    LineSelection* selection = views->context ? &views->full_selection : &views->match_selection;
    const bool times = output && console_show_times;
    if (console_draw->Button("Copy")) CopyLines(rows, *selection, times);
    if (output) ShowTimesSwitch();
    if (views->context) {
        ImGui::SameLine();
        if (console_draw->Button("Matches")) {
            views->context = false;
            ++g_view_changes;
        }
    }
    CountText(*views, matches, views->search.complete() && filter_complete);

    ViewLook look;
    look.highlight = &views->search.query();
    look.marked_line = views->context ? views->marked_line : -1;
    look.scroll_to_bottom = !views->context && console_scroll_request;
    look.times = times;
    look.rules = output;
    const int64_t chosen = DrawLineView(rows, selection, look);
    if (chosen >= 0 && !views->context)
        ChooseMatch(views, rows.LineAt(static_cast<uint32_t>(chosen)));
}

//-----------------------------------------------------------------------------
// [SECTION] Command field
//-----------------------------------------------------------------------------

// Replaces the field's text with text (the real text; stand-ins go in).
void PutInField(ImGuiInputTextCallbackData* data, const char* text) {
    data->DeleteChars(0, data->BufTextLen);
    const std::string field = FieldTextOf(text, {});
    const size_t length = Utf8WholeLength(field, static_cast<size_t>(data->BufSize) - 1);
    data->InsertChars(0, field.data(), field.data() + length);
}

// What Up and Down with an empty field last put in it: while the field still
// holds it, they walk on through the whole history.
std::string g_walk_shown;

// Puts history line cursor into the field, or empties it for the fresh field.
void RecallHistory(ImGuiInputTextCallbackData* data, uint32_t cursor, uint32_t count) {
    // The line is copied under the store's lock before it goes in.
    static char line[kConsoleInputSize];
    line[0] = '\0';
    if (cursor < count) LogBufferCopyLine(console_history, cursor, line, sizeof line);
    history_cursor = cursor < count ? static_cast<int32_t>(cursor) : -1;
    PutInField(data, line);
    g_walk_shown = line;
}

// Recall by beginning: with text typed, Up and Down walk only the commands
// that begin with it, newest first, each distinct one once; Down past the
// newest and Escape give the typed text back.
struct PrefixRecall {
    bool active = false;
    std::string typed; // what the player had typed
    int64_t line = -1; // the history line shown
    std::string shown; // its text, as put in the field
};
PrefixRecall g_recall;

void ShowRecalled(ImGuiInputTextCallbackData* data, int64_t line) {
    std::string text;
    CopyLineText(console_history, static_cast<uint32_t>(line), &text);
    g_recall.line = line;
    PutInField(data, text.c_str());
    g_recall.shown = TextOfField(data->Buf);
}

// Up or Down with text in the field; false when the plain walk has it.
bool RecallByPrefix(ImGuiInputTextCallbackData* data, bool up) {
    const std::string text = TextOfField(data->Buf);
    if (g_recall.active && text != g_recall.shown) g_recall.active = false; // edited since
    if (!g_recall.active) {
        if (text.empty() || (history_cursor >= 0 && text == g_walk_shown)) return false;
        if (!up) return true; // nothing newer than what was typed
        const int64_t line = g_suggester.Older(console_history, text, INT64_MAX);
        if (line < 0) return true;
        g_recall.active = true;
        g_recall.typed = text;
        ShowRecalled(data, line);
        return true;
    }
    const int64_t line = up ? g_suggester.Older(console_history, g_recall.typed, g_recall.line)
                            : g_suggester.Newer(console_history, g_recall.typed, g_recall.line);
    if (line >= 0) {
        ShowRecalled(data, line);
    } else if (!up) {
        PutInField(data, g_recall.typed.c_str());
        g_recall.active = false;
    }
    return true;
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

//-----------------------------------------------------------------------------
// [SECTION] Reverse search of the history
//-----------------------------------------------------------------------------

// Ctrl+R: the field takes a search text and the newest command holding it is
// shown below the field, its text highlighted; Ctrl+R again steps to older
// ones. Enter runs the shown command, Right or End takes it into the field,
// Escape puts back what the field held before. The search is the output
// search's (LogSearch), advanced by a frame's share of the work at a time.
struct ReverseSearch {
    bool active = false;
    std::string saved;         // the field's text before Ctrl+R
    std::vector<uint32_t> matches;
    LogSearch search{&matches};
    int64_t before = INT64_MAX; // the shown command is the newest match before this line
    int64_t shown_line = -1;
    std::string shown;          // its text
    std::string query;          // the search text the shown command is for
    std::vector<std::string> seen; // the commands shown for this text, each shown once
};
ReverseSearch g_reverse;

void EndReverseSearch() {
    g_reverse.active = false;
    g_reverse.search.Reset();
    g_reverse.matches.clear();
    g_reverse.shown_line = -1;
    g_reverse.shown.clear();
    g_reverse.seen.clear();
}

// The newest match before g_reverse.before whose text was not shown yet for
// this search text (each command once while stepping).
void FindReverseMatch(bool older) {
    const std::vector<uint32_t>& matches = g_reverse.matches;
    if (g_reverse.query.empty() || g_reverse.search.query().terms.empty()) {
        g_reverse.shown_line = -1;
        g_reverse.shown.clear();
        return;
    }
    auto at = g_reverse.before == INT64_MAX
                  ? matches.end()
                  : std::lower_bound(matches.begin(), matches.end(),
                                     static_cast<uint32_t>(g_reverse.before));
    std::string text;
    while (at != matches.begin()) {
        --at;
        CopyLineText(console_history, *at, &text);
        if (older && std::find(g_reverse.seen.begin(), g_reverse.seen.end(), text) !=
                         g_reverse.seen.end()) {
            continue;
        }
        g_reverse.shown_line = *at;
        g_reverse.shown = text;
        if (older || g_reverse.seen.empty()) {
            g_reverse.seen.push_back(text);
        } else {
            g_reverse.seen.back() = text; // the newest match so far, while the search runs
        }
        return;
    }
    // Nothing (older): a step past the oldest keeps what is shown.
    if (!older) {
        g_reverse.shown_line = -1;
        g_reverse.shown.clear();
    }
}

// Inside the field's callback, every frame: Ctrl+R, Right and End.
void ReverseSearchKeys(ImGuiInputTextCallbackData* data) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool ctrl_r = io.KeyCtrl && !io.KeyShift && ImGui::IsKeyPressed(ImGuiKey_R, true);
    if (!g_reverse.active) {
        if (!ctrl_r) return;
        g_reverse.active = true;
        g_reverse.saved = TextOfField(data->Buf);
        g_reverse.before = INT64_MAX;
        g_reverse.query.clear();
        g_reverse.shown_line = -1;
        g_reverse.shown.clear();
        g_recall.active = false;
        data->DeleteChars(0, data->BufTextLen);
        return;
    }
    if (ctrl_r) {
        if (g_reverse.shown_line >= 0) {
            g_reverse.before = g_reverse.shown_line;
            FindReverseMatch(true);
        }
        return;
    }
    const bool take = !io.KeyShift && !io.KeyCtrl &&
                      (ImGui::IsKeyPressed(ImGuiKey_RightArrow, false) ||
                       ImGui::IsKeyPressed(ImGuiKey_End, false));
    if (take && g_reverse.shown_line >= 0) {
        const std::string command = g_reverse.shown;
        EndReverseSearch();
        PutInField(data, command.c_str());
    }
}

// Each frame while the search is on: the search follows the field's text.
void StepReverseSearch() {
    if (!g_reverse.active) return;
    if (g_reverse.query != console_input) {
        g_reverse.query = console_input;
        g_reverse.before = INT64_MAX;
        g_reverse.shown.clear();
        g_reverse.seen.clear();
    }
    g_reverse.search.Update(console_history, console_input);
    // A new text's first step also plans the search, from a few kilobytes
    // of sample: little next to a frame's share, so it gets the same one.
    if (!g_reverse.search.complete())
        g_reverse.search.Step(ReverseSearchFrameBudget(console_history));
    // The newest match may still be ahead while the search runs; what it has
    // found so far is shown meanwhile.
    if (g_reverse.before == INT64_MAX || g_reverse.shown_line < 0) FindReverseMatch(false);
}

// The shown command under the field, with the search's text highlighted.
void DrawReverseMatch() {
    if (!g_reverse.active) return;
    const char* hint = g_reverse.search.complete() ? "" : " (searching)";
    if (g_reverse.shown_line < 0) {
        ImGui::TextDisabled("%s%s", g_reverse.query.empty() ? "Type to search the history"
                                                            : "No command holds this",
                            hint);
        g_status_text = "";
        return;
    }
    const std::string text = FieldTextOf(g_reverse.shown, {});
    const ImVec2 at = ImGui::GetCursorScreenPos();
    static std::vector<SearchHighlight> ranges; // presenting thread only
    SearchQueryHighlights(g_reverse.search.query(), g_reverse.shown.c_str(), &ranges);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float height = ImGui::GetTextLineHeight();
    for (const SearchHighlight& range : ranges) {
        const float x0 = ImGui::CalcTextSize(g_reverse.shown.c_str(), g_reverse.shown.c_str() + range.begin).x;
        const float x1 = ImGui::CalcTextSize(g_reverse.shown.c_str(), g_reverse.shown.c_str() + range.end).x;
        draw->AddRectFilled(ImVec2(at.x + x0, at.y), ImVec2(at.x + x1, at.y + height),
                            kConsoleHighlightColour);
    }
    ImGui::TextUnformatted(g_reverse.shown.c_str());
    ImGui::SameLine();
    ImGui::TextDisabled("  Ctrl+R older, Enter runs, Right edits, Escape cancels%s", hint);
    g_status_text = g_reverse.shown;
}

int history_callback(ImGuiInputTextCallbackData* data) {
    if (g_reverse.active && data->EventFlag != ImGuiInputTextFlags_CallbackAlways) {
        return 0; // Up, Down and Tab wait while the history is searched
    }
    if (data->EventFlag == ImGuiInputTextFlags_CallbackHistory) {
        const uint32_t count = console_logs->LogBufferGetLineCount(console_history);
        if (count == 0) return 0;
        if (RecallByPrefix(data, data->EventKey == ImGuiKey_UpArrow)) return 0;
        if (data->EventKey == ImGuiKey_UpArrow) {
            RecallHistory(data, HistoryUp(console_history, history_cursor), count);
        } else if (data->EventKey == ImGuiKey_DownArrow && history_cursor >= 0) {
            RecallHistory(data, HistoryDown(console_history, history_cursor), count);
        }
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackCompletion) {
        cycle_command_mode(data);
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
        if (g_recall.active && TextOfField(data->Buf) != g_recall.shown) g_recall.active = false;
        const bool searching = g_reverse.active;
        ReverseSearchKeys(data);
        if (!searching && !g_reverse.active) TakeSuggestion(data);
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

void CommandView();

void CommandMode() {
    g_status_text.clear();
    // The index takes in the history a frame's budget at a time.
    g_suggester.Follow(console_history, LogSearchFrameBudget(console_history));
    const ImGuiInputTextFlags flags =
        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackCompletion |
        ImGuiInputTextFlags_CallbackHistory | ImGuiInputTextFlags_CallbackAlways;
    // The label has the width of the others: "Clear" stays where it is.
    const bool reverse = g_reverse.active;
    const bool entered = TextField(reverse ? "Reverse Search" CONSOLE_FIELD_ID
                                           : "Command Mode  " CONSOLE_FIELD_ID,
                                   console_input, kConsoleInputSize, flags, history_callback,
                                   nullptr);
    if (reverse && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        // Escape leaves the field as it was before the search.
        snprintf(console_input, kConsoleInputSize, "%s", g_reverse.saved.c_str());
        EndReverseSearch();
        RequestFieldFocus();
    } else if (reverse && entered) {
        // Enter runs the command shown; without one it does nothing.
        if (g_reverse.shown_line >= 0) {
            DeferUntilAfterFrame([command = g_reverse.shown] {
                console_game->RunCommand(command.c_str());
            });
            console_input[0] = '\0';
            history_cursor = -1;
            EndReverseSearch();
        }
        RequestFieldFocus();
        NoteFieldState();
        ClearButton(&g_output_views);
        return CommandView();
    }
    StepReverseSearch();
    if (!entered && g_recall.active && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        // Escape gives back what was typed before the walk (the field lets
        // go of the keyboard on Escape: it asks for it again).
        snprintf(console_input, kConsoleInputSize, "%s", g_recall.typed.c_str());
        g_recall.active = false;
        RequestFieldFocus();
    }
    if (entered) {
        g_recall.active = false;
        history_cursor = -1;
        // The game's command runs after the frame, outside every lock: it
        // may wait for the game's other threads.
        DeferUntilAfterFrame(
            [command = std::string(console_input)] { console_game->RunCommand(command.c_str()); });
        console_input[0] = '\0';
        RequestFieldFocus();
    } else if (!g_reverse.active) {
        DrawSuggestion("Command Mode  ");
    }
    NoteFieldState();
    ClearButton(&g_output_views);
    DrawReverseMatch();
    CommandView();
}

// Command Mode's view of the whole output.
void CommandView() {
    SyncWithClears(&g_output_views);
    const ViewRows rows = {console_output, nullptr,
                           console_logs->LogBufferGetLineCount(console_output)};
    if (console_draw->Button("Copy"))
        CopyLines(rows, g_output_views.full_selection, console_show_times);
    ShowTimesSwitch();
    ViewLook look;
    look.marked_line = g_output_views.marked_line;
    look.scroll_to_bottom = console_scroll_request;
    look.times = console_show_times;
    look.rules = true;
    DrawLineView(rows, &g_output_views.full_selection, look);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Tab
//-----------------------------------------------------------------------------

size_t ReverseSearchFrameBudget(LogBufferHandle history) {
    return std::max(LogBufferTextBytes(history) / 64, size_t{128} << 10);
}

void console_show_source(uint8_t source, bool shown) {
    g_filters.hidden[source] = !shown;
    g_filters.any_hidden = std::any_of(std::begin(g_filters.hidden), std::end(g_filters.hidden),
                                       [](bool hidden) { return hidden; });
    RefilterMatches();
}

void ConsoleOverlayOpened() {
    RequestFieldFocus();
    ResetSourceFilters();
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
    const size_t input_length = strlen(console_input);
    if (FoldsBeyondAscii(console_input, input_length)) {
        size_t spans = 0;
        return FindFolded(line, FoldedText(std::string(console_input, input_length)), &spans) !=
               nullptr;
    }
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
    g_recall = PrefixRecall();
    EndReverseSearch();
    ResetSourceFilters();
    g_walk_shown.clear();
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
    if (ImGui::GetFrameCount() != g_last_drawn_frame + 1) {
        RequestFieldFocus();
        ResetSourceFilters();
    }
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
