// The console tab.
#include "console/console.h"

#include "debug_log/debug_log.h"
#include "log_buffer/log_buffer.h"
#include "main/deferred_work.h"

#include <imgui.h>

#include <cstring>
#include <string>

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

// The line counts of the two buffers as last seen: a buffer whose count falls
// was cleared (by "Clear" or by a mod), and its match list goes with it.
uint32_t g_output_matched_count = 0;
uint32_t g_history_matched_count = 0;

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
    output_matches.clear();
    history_matches.clear();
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

int history_callback(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackHistory) {
        const int32_t count = static_cast<int32_t>(console_logs->LogBufferGetLineCount(console_history));
        if (data->EventKey == ImGuiKey_UpArrow) --history_cursor;
        if (data->EventKey == ImGuiKey_DownArrow) ++history_cursor;
        if (history_cursor < 0) history_cursor = 0;
        if (history_cursor >= count) history_cursor = count - 1;
        if (count > 0) {
            // The line is copied under the store's lock before it goes in.
            static char line[kConsoleInputSize];
            LogBufferCopyLine(console_history, static_cast<uint32_t>(history_cursor), line, sizeof line);
            data->DeleteChars(0, data->BufTextLen);
            data->InsertChars(0, line);
        }
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackCompletion) {
        cycle_command_mode(data);
    }
    return 0;
}

// The lines of buffer that match the search text, found over the buffer's
// text in one pass.
void RebuildMatches(LogBufferHandle buffer, std::vector<uint32_t>* matches, uint32_t* matched_count) {
    matches->clear();
    LogBufferSearchLines(buffer, console_input, matches, matched_count);
}

// Empties a match list whose buffer was cleared since the last frame (its
// line count fell), so the view is never given a line the buffer lost.
void ForgetClearedMatches(LogBufferHandle buffer, std::vector<uint32_t>* matches, uint32_t* seen_count) {
    const uint32_t count = console_logs->LogBufferGetLineCount(buffer);
    if (count < *seen_count) matches->clear();
    *seen_count = count;
}

void ClearButton(LogBufferHandle buffer, std::vector<uint32_t>* matches, uint32_t* matched_count) {
    console_draw->SameLine();
    if (console_draw->Button("Clear")) {
        console_logs->LogBufferClear(buffer);
        matches->clear();
        *matched_count = 0;
    }
}

void SearchMode(const char* label, LogBufferHandle buffer, std::vector<uint32_t>* matches,
                uint32_t* matched_count) {
    if (ImGui::InputText(label, console_input, kConsoleInputSize, ImGuiInputTextFlags_CallbackCompletion,
                         cycle_command_mode, nullptr)) {
        RebuildMatches(buffer, matches, matched_count);
    }
    NoteFieldState();
    ClearButton(buffer, matches, matched_count);
    ForgetClearedMatches(buffer, matches, matched_count);
    console_draw->ShowFilteredLogBuffer(buffer, matches->data(), static_cast<uint32_t>(matches->size()),
                                        console_scroll_request);
}

} // namespace

void ConsoleOverlayOpened() { RequestFieldFocus(); }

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
        while (k < rest_length && p[1 + k] != '\0' && AsciiLower(p[1 + k]) == AsciiLower(rest[k])) ++k;
        if (k == rest_length) return true;
    }
    return false;
}

void draw_console_window(void*) {
    if (!console_game->IsConsoleReady()) {
        console_draw->Text("Waiting for console to become ready...");
        return;
    }
    const bool paused = console_game->IsGamePaused();
    if (console_draw->Button(paused ? "Resume Game" : "Pause Game")) console_game->SetGamePaused(!paused);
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

    switch (command_mode) {
    case 0: {
        const ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue |
                                          ImGuiInputTextFlags_CallbackCompletion |
                                          ImGuiInputTextFlags_CallbackHistory;
        if (ImGui::InputText("Command Mode  " CONSOLE_FIELD_ID, console_input, kConsoleInputSize,
                             flags, history_callback, nullptr)) {
            history_cursor = static_cast<int32_t>(console_logs->LogBufferGetLineCount(console_history));
            // The game's command runs after the frame, outside every lock: it
            // may wait for the game's other threads.
            DeferUntilAfterFrame([command = std::string(console_input)] {
                console_game->RunCommand(command.c_str());
            });
            console_input[0] = '\0';
            RequestFieldFocus();
        }
        NoteFieldState();
        ClearButton(console_output, &output_matches, &g_output_matched_count);
        console_draw->ShowLogBuffer(console_output, console_scroll_request);
        break;
    }
    case 1:
        SearchMode("Search Output " CONSOLE_FIELD_ID, console_output, &output_matches,
                   &g_output_matched_count);
        break;
    case 2:
        SearchMode("Search History" CONSOLE_FIELD_ID, console_history, &history_matches,
                   &g_history_matched_count);
        break;
    default:
        ASSERT(false && "Invalid command mode");
    }

    if (console_scroll_request) {
        ImGui::SetScrollHereY(1.0f);
        console_scroll_request = false;
    }
}
